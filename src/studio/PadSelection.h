#pragma once
#include "sampler/Kit.h"

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;

/** Which bank of the kit is current, which pad is selected, a bank switch queued to the
    end of the running pattern and the solo hold; publishes the playing banks and the
    focused pad to the pad engine. Message thread. */
class PadSelection
{
public:
    PadSelection (StudioContext& context, const ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine);

    int currentBank() const noexcept { return bankIndex; } ///< 0-based index into kit.banks
    int selectedPad() const noexcept { return padIndex; }  ///< 0..15
    /// A bank switch waiting for the end of the running pattern, or -1.
    int queuedBank() const noexcept { return queued; }
    /// Only the selected pad's position sounds (published at the next selection).
    bool soloHold() const noexcept { return solo; }
    void setSoloHold (bool on) noexcept { solo = on; }
    /// Switches the solo hold: only the selected pad is heard while it is on.
    void toggleSoloHold();

    /// Makes a bank current, or while the pattern plays queues the switch to the end of
    /// the running pattern (a second call with the same bank cancels it).
    void selectBank (int bank, bool now);
    /// Selects a pad of the current bank (clamped to 0..15).
    void select (int pad);
    /// The first empty pad of the current bank from the selected pad on, or -1.
    int targetPad() const;

    /// Sets the current bank as it stands, publishing nothing (the caller publishes).
    void setCurrentBank (int bank) noexcept { bankIndex = bank; }
    /// Takes a bank and pad back (clamped to the kit) and publishes the focus.
    void restore (int bank, int pad);
    /// The first pad of the first bank, nothing queued: a kit just loaded.
    void reset();
    /// The timer's step: a queued bank switch lands once the engine has taken it.
    void landQueuedBank();

    /// The current bank of the kit.
    const ombrex::sampler::Bank& bank() const { return kit.banks[(size_t) bankIndex]; }
    bool validPad (int pad) const noexcept { return pad >= 0 && pad < ombrex::sampler::padsPerBank; }
    /// A step within the current bank's pattern.
    bool validStep (int step) const noexcept;

private:
    StudioContext& context;
    const ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    int bankIndex = 0;
    int padIndex = 0;
    int queued = -1;
    bool solo = false;
    bool soloReported = false;

    void publishFocus();
};

/// The current bank of a kit that the caller changes (the studio's parts).
inline ombrex::sampler::Bank& selectedBank (ombrex::sampler::Kit& kit, const PadSelection& selection)
{
    return kit.banks[(size_t) selection.currentBank()];
}
