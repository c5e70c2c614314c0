/*
 * Holds the current bank, pad and queued switch, and mirrors them to the engine as masks. While a
 * pattern plays, selectBank only queues: it hands the engine a pending mask, and landQueuedBank,
 * called regularly, moves the current bank once that mask reads 0. Otherwise the switch happens at
 * once.
 */
#include "studio/PadSelection.h"
#include "core/UsageEvents.h"
#include "sampler_engine/PadEngine.h"
#include "studio/StudioContext.h"

using namespace ombrex::sampler;

PadSelection::PadSelection (StudioContext& c, const Kit& k, PadEngine& e) : context (c), kit (k), padEngine (e) {}

bool PadSelection::validStep (int step) const noexcept
{
    return step >= 0 && step < maxSteps && step < kit.banks[(size_t) bankIndex].length;
}

void PadSelection::selectBank (int requested, bool immediately)
{
    const int b = juce::jlimit (0, (int) kit.banks.size() - 1, requested);
    // Choosing the current bank while another is queued skips this branch, and so cancels the
    // queue below.
    if (padEngine.isPlaying() && ! immediately && b != bankIndex)
    {
        if (b == queued)
        {
            queued = -1;
            padEngine.setPendingLayerMask (0);
        }
        else
        {
            queued = b;
            padEngine.setPendingLayerMask (kit.patternBanks (b));
        }
        // The switch waits on the length of the bank now playing, not the requested one.
        padEngine.setSwitchLength (std::max (1, bank().length));
        context.sendChangeMessage();
        return;
    }
    queued = -1;
    padEngine.setSwitchLength (16);
    padEngine.setPendingLayerMask (0);
    bankIndex = b;
    padEngine.setLayerMask (kit.patternBanks (b));
    context.sendChangeMessage();
}

void PadSelection::select (int pad)
{
    padIndex = juce::jlimit (0, padsPerBank - 1, pad);
    publishFocus();
    context.sendChangeMessage();
}

void PadSelection::toggleSoloHold()
{
    solo = ! solo;
    publishFocus();
    if (solo && ! soloReported)
    {
        soloReported = true;
        Analytics::event ("pads_solo_hold", {});
    }
    context.sendChangeMessage();
}

void PadSelection::publishFocus()
{
    // A mask of 0 means no focus; with the hold on, pad 3 gives 8.
    padEngine.setFocusMask (solo ? (uint16_t) (1u << padIndex) : (uint16_t) 0);
}

int PadSelection::targetPad() const
{
    const auto& b = kit.banks[(size_t) bankIndex];
    for (int k = 0; k < padsPerBank; ++k)
    {
        // The search wraps: from pad 14 it tries 14, 15, then 0 to 13.
        const int p = (padIndex + k) % padsPerBank;
        const auto& pad = b.pads[(size_t) p];
        if (pad.sample.isEmpty() && ! pad.instrument)
            return p;
    }
    return -1;
}

void PadSelection::restore (int bank, int pad)
{
    bankIndex = juce::jlimit (0, (int) kit.banks.size() - 1, bank);
    padIndex = juce::jlimit (0, padsPerBank - 1, pad);
    publishFocus();
}

void PadSelection::reset()
{
    // Dropped first, or landQueuedBank could later move the new kit to a bank queued for the old
    // one.
    queued = -1;
    restore (0, 0);
}

void PadSelection::landQueuedBank()
{
    // Until the engine clears the pending mask the old bank is still sounding, so it stays current
    // for edits and recording.
    if (queued >= 0 && padEngine.pendingLayerMask() == 0)
    {
        bankIndex = juce::jlimit (0, (int) kit.banks.size() - 1, queued);
        queued = -1;
        context.sendChangeMessage();
    }
}
