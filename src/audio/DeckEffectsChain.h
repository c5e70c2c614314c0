#pragma once
#include "audio/DeckControls.h"
#include "audio/DeckCrush.h"
#include "audio/DeckEcho.h"
#include "audio/DeckEqualiser.h"
#include "audio/DeckFilterSweep.h"
#include "audio/DeckReverb.h"
#include "audio/DeckTransitionEcho.h"

/** A deck's effects in their order. With no stems masked the whole deck runs
    through equaliser, filter, transition echo, crush, echo and reverb. With masked
    stems only those voices run through filter, crush, echo and reverb; then they
    join the other voices for the equaliser and the transition echo.

    Audio thread: process, trackLoaded (prepare runs at device start). */
class DeckEffectsChain
{
public:
    /// Sizes the delay lines and the reverb (allocates).
    void prepare (double deviceRate);
    /// A new track starts: the transition echo forgets the old one.
    void trackLoaded() noexcept;
    /// Runs one slice of n frames in place on dry; with `masked`, fx holds the
    /// masked voices, which end up added into dry.
    void process (float* const* dry, float* const* fx, int n, bool masked, const DeckControls& controls) noexcept;

private:
    DeckEqualiser equaliser;
    DeckFilterSweep filter;
    DeckTransitionEcho transitionEcho;
    DeckCrush crush;
    DeckEcho echo;
    DeckReverb reverb;
};
