#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** Loops of the live decks (by length, manual in and out, re-entered, left with the
    slip return), the slip switch and beat jumps. Message thread; a loop reaches the
    audio thread as setLoop and clearLoop commands. */
class Loops
{
public:
    explicit Loops (DecksModel& model);
    ~Loops();

    Loops (const Loops&) = delete;
    Loops& operator= (const Loops&) = delete;

    /// Marks the loop-in point (on the nearest beat with quantize).
    void setLoopIn (int deck);
    void toggleLoop (int deck, int beats);
    void loopOut (int deck);
    void reloop (int deck);
    void leaveLoop (int deck);
    void beatJump (int deck, int beats);
    /// The size of the beat jump keys, in beats.
    void setBeatJumpBeats (int deck, int beats);
    /// Slip on or off: with it on, leaving a loop returns to where the track would be.
    void toggleSlip (int deck);
    /// Notes where playback would go on, when slip is on and a loop starts on a playing deck.
    void startSlip (int deck);

private:
    DecksModel& model;
};
}
