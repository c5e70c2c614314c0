#pragma once
#include "sampler/Kit.h"
#include <deque>

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;
class PadSelection;
class SampleStore;

/** The pads undo history: copies of the banks and the selection taken before edits, the
    same label within a second merging into one step; taking one back rebuilds only the
    sounds that differ. Message thread. */
class PadsUndo
{
public:
    PadsUndo (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine, PadSelection& selection,
              SampleStore& store);

    /// A copy of the banks and the selection, taken before an edit.
    struct Snapshot
    {
        std::vector<ombrex::sampler::Bank> banks;
        int bank = 0;
        int pad = 0;
    };
    static constexpr int undoDepth = 12;

    /// Remembers the banks before an edit; the same non-empty label again within 999 ms
    /// merges into the step before.
    void checkpoint (const juce::String& label);
    void undo();
    void redo();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    /// Forgets every step (another kit was loaded).
    void clear();

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    PadSelection& selection;
    SampleStore& store;
    std::deque<Snapshot> undoStack, redoStack;
    juce::String lastPadsLabel;
    uint32_t lastPadsTime = 0;
    bool padsUndoReported = false;

    Snapshot snapshot() const;
    void restore (Snapshot snapshot);
};
