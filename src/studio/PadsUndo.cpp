// The pads undo history: whole-bank snapshots with label merging.
#include "studio/PadsUndo.h"
#include "core/UsageEvents.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadSelection.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"

using namespace ombrex::sampler;

namespace
{
/// Whether two pads differ in anything their engine sound is built from or played with
/// (the level is published with the parameters, not built into the sound).
bool soundDiffers (const Pad& a, const Pad& b)
{
    // Engine and parameters count only when both pads are instruments, so leftover engine settings
    // on a sampled pad don't force a rebuild. If just one of the two is an instrument, the
    // comparison of the instrument flags below finds the difference.
    if (a.instrument && b.instrument && (a.engine != b.engine || a.params != b.params))
        return true;
    return a.name != b.name || a.sample != b.sample || a.start != b.start || a.end != b.end || a.mode != b.mode
        || a.pitch != b.pitch || a.reverse != b.reverse || a.choke != b.choke || a.bus != b.bus || a.pan != b.pan
        || ! (a.shape == b.shape) || a.sync != b.sync || a.sourceBpm != b.sourceBpm || a.sourceKey != b.sourceKey
        || a.sampled != b.sampled || a.instrument != b.instrument || ! (a.eq == b.eq) || ! (a.arp == b.arp)
        || ! (a.fxRack == b.fxRack);
}

template <typename Stack>
void pushBounded (Stack& stack, typename Stack::value_type item, int depth)
{
    // The newest step sits at the back and the oldest falls off the front: with a depth of 12, a
    // 13th push drops the first one.
    stack.push_back (std::move (item));
    while ((int) stack.size() > depth)
        stack.pop_front();
}
}

PadsUndo::PadsUndo (StudioContext& c, Kit& k, PadEngine& e, PadSelection& s, SampleStore& st)
    : context (c), kit (k), padEngine (e), selection (s), store (st)
{
}

PadsUndo::Snapshot PadsUndo::snapshot() const
{
    return { kit.banks, selection.currentBank(), selection.selectedPad() };
}

void PadsUndo::checkpoint (const juce::String& label)
{
    const auto t = context.now();
    // The unsigned 32-bit difference stays right when the clock wraps: 5 after 4294967290 gives
    // 11. An empty label never merges.
    if (label.isNotEmpty() && label == lastPadsLabel && (uint32_t) (t - lastPadsTime) <= 999)
    {
        // Moving the time forward lets a long drag with a checkpoint every 500 ms stay one step,
        // whose snapshot is the one from before the drag. The redo stack is already empty here,
        // since undo and redo both reset the label.
        lastPadsTime = t;
        return;
    }
    lastPadsLabel = label;
    lastPadsTime = t;
    pushBounded (undoStack, snapshot(), undoDepth);
    redoStack.clear();
}

void PadsUndo::undo()
{
    if (undoStack.empty())
        return;
    auto previous = std::move (undoStack.back());
    undoStack.pop_back();
    // The present state goes to the other stack before it is replaced, so redo can come back to
    // it.
    pushBounded (redoStack, snapshot(), undoDepth);
    restore (std::move (previous));
}

void PadsUndo::redo()
{
    if (redoStack.empty())
        return;
    auto next = std::move (redoStack.back());
    redoStack.pop_back();
    pushBounded (undoStack, snapshot(), undoDepth);
    restore (std::move (next));
}

void PadsUndo::clear()
{
    undoStack.clear();
    redoStack.clear();
    // Without this the next edit with the same label could merge into a step that is gone, and
    // would have no undo.
    lastPadsLabel = {};
}

void PadsUndo::restore (Snapshot s)
{
    // The outgoing banks are kept until the end of the method, to compare each pad with what its
    // slot was built from.
    auto replaced = std::move (kit.banks);
    kit.banks = std::move (s.banks);
    if (kit.banks.empty())
        kit.banks.emplace_back();
    selection.restore (s.bank, s.pad);

    // Only the sounds that differ are rebuilt, all in one batch.
    const double rate = padEngine.getRate();
    std::vector<std::pair<int, std::unique_ptr<Sound>>> batch;
    const int banks = std::min ((int) kit.banks.size(), maxBanks);
    for (int j = 0; j < banks; ++j)
        for (int p = 0; p < padsPerBank; ++p)
        {
            const auto& pad = kit.banks[(size_t) j].pads[(size_t) p];
            if (j >= (int) replaced.size() || soundDiffers (pad, replaced[(size_t) j].pads[(size_t) p]))
                batch.emplace_back (j * padsPerBank + p, store.makeSound (pad, rate));
        }
    // Slots of banks that the restored kit lacks are emptied: going from 3 banks to 2, this runs
    // for index 2 alone.
    for (int j = banks; j < std::min ((int) replaced.size(), maxBanks); ++j)
        for (int p = 0; p < padsPerBank; ++p)
            batch.emplace_back (j * padsPerBank + p, nullptr);
    if (! batch.empty())
        store.installSounds (std::move (batch));

    lastPadsLabel = {};
    // Steps, locks and levels are not part of the sound comparison, so the pattern and settings
    // are published whether or not a sound was rebuilt. The selection is restored before this
    // because the layer mask depends on the current bank.
    store.applyPattern();
    store.pushLab();
    context.markChanged();
    if (! padsUndoReported)
    {
        padsUndoReported = true;
        Analytics::event ("pads_undo", {});
    }
}
