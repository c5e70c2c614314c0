/*
 * Puts a generation result into the kit and takes it back by whole-bank snapshots. applyResult
 * saves each bank just before overwriting it, and undoEntry restores by bank index, so entries
 * have to be undone newest first to match the kit they were taken from.
 */
#include "generator/GeneratorUndo.h"

namespace ombrex::gen
{
void UndoStack::push (UndoEntry entry)
{
    entries.push_back (std::move (entry));
    while (entries.size() > limit)
        entries.pop_front();
}

UndoEntry applyResult (sampler::Kit& kit, int bankIndex, const Result& result, int& furtherWritten)
{
    UndoEntry entry;
    entry.bankCount = (int) kit.banks.size();
    furtherWritten = 0;
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size())
        return entry;

    auto& current = kit.banks[(size_t) bankIndex];
    entry.banks.emplace_back (bankIndex, current);
    const bool layer = current.layer;
    const auto muted = current.muted;
    current = result.bank;
    current.layer = layer;
    current.muted = muted;

    // The push_back below can move the banks in memory, so the reference `current` must not be
    // used from here on.
    for (const auto& further : result.banks)
    {
        const int index = bankIndex + 1 + furtherWritten;
        if (index >= sampler::maxBanks)
            break;
        if (index < (int) kit.banks.size())
        {
            entry.banks.emplace_back (index, kit.banks[(size_t) index]);
            kit.banks[(size_t) index] = further;
        }
        else
            kit.banks.push_back (further);
        ++furtherWritten;
    }
    return entry;
}

void undoEntry (sampler::Kit& kit, const UndoEntry& entry, int& currentBank)
{
    for (const auto& [index, bank] : entry.banks)
        if (index >= 0 && index < (int) kit.banks.size())
            kit.banks[(size_t) index] = bank;
    // With 3 banks, a run on the last one that adds 2 leaves 5; bankCount 3 cuts them off again.
    if (entry.bankCount >= 1 && entry.bankCount < (int) kit.banks.size())
        kit.banks.resize ((size_t) entry.bankCount);
    currentBank = juce::jlimit (0, (int) kit.banks.size() - 1, currentBank);
}
}
