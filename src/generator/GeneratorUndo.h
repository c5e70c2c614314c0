#pragma once
#include "generator/GenModel.h"
#include <deque>

/** Writing a generation result into the kit and taking it back. Pure edits of the kit
    value; the studio calls them on the message thread and does the rest (sounds, engine,
    change broadcast). */
namespace ombrex::gen
{
/// What one applied run overwrote: the kit's bank count before it and the banks as they were.
struct UndoEntry
{
    int bankCount = 0;
    std::vector<std::pair<int, sampler::Bank>> banks;
};

/// The newest entries last; at most `limit`, the oldest dropped first.
struct UndoStack
{
    static constexpr size_t limit = 20;
    std::deque<UndoEntry> entries;

    void push (UndoEntry entry);
    bool empty() const noexcept { return entries.empty(); }
};

/// Replaces bank `bankIndex` with the result's bank, keeping the bank's own layer flag and
/// muted mask, and writes the further banks after it (appending, never past the 26th).
/// Returns what it overwrote; `furtherWritten` receives how many further banks it wrote.
UndoEntry applyResult (sampler::Kit& kit, int bankIndex, const Result& result, int& furtherWritten);

/// Puts back the banks of an entry that still exist, removes the banks the run added and
/// brings `currentBank` within the kit.
void undoEntry (sampler::Kit& kit, const UndoEntry& entry, int& currentBank);
}
