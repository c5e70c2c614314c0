#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** Where playback would have gone on when a loop began in slip mode. */
struct SlipOrigin
{
    double position = 0.0; ///< seconds
    double time = 0.0;     ///< high-resolution milliseconds
    double rate = 1.0;
};

/** A deck's loop, its loop-in mark, slip and the beat jump size. Only Loops changes it. */
struct LoopState
{
    int loopBeats = 0;
    bool beatLoop = false;                             ///< loopBeats is known
    std::optional<double> loopStart;                   ///< engaged exactly while a loop is active
    std::optional<double> loopEnd;                     ///< explicit end (manual, hot-cue and re-entered loops)
    std::optional<double> loopIn;                      ///< the loop-in mark waiting for loop out
    std::optional<std::pair<double, double>> lastLoop; ///< for reloop
    bool slip = false;
    SlipOrigin slipOrigin;
    bool slipActive = false;
    int beatJumpBeats = 4;
};

/** Loops of the live decks (by length, manual in and out, re-entered, from a hot cue,
    left with the slip return), the slip switch and beat jumps. The one owner of each
    deck's loop state and the one sender of loops to the engine. Message thread; a loop
    reaches the audio thread as setLoop and clearLoop commands. */
class Loops
{
public:
    explicit Loops (DecksModel& model);
    ~Loops();

    Loops (const Loops&) = delete;
    Loops& operator= (const Loops&) = delete;

    /// Without a grid, beats are counted at 120 BPM.
    static constexpr double secondsPerBeatWithoutGrid = 0.5;

    /// A deck's loop state (deck & 1).
    const LoopState& state (int deck) const noexcept { return decks[(size_t) (deck & 1)]; }
    /// The active loop's start and end (seconds of the track), or empty without a loop.
    std::optional<std::pair<double, double>> region (int deck) const;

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

    /// A hot cue's saved loop: beats long from start (seconds), engaged at once.
    void playSavedLoop (int deck, double start, double beats);
    /// Ends the loop where the deck is, without the slip return (a jump to the cue point).
    void cancelLoop (int deck);
    /// A new track went onto the deck: no loop, no loop-in mark, nothing to reloop.
    void reset (int deck);
    /// Sends the active loop again, to media the deck took since it started.
    void resend (int deck);
    /// The tick's loop part: a slip return ends with the loop.
    void tick (int deck);

private:
    DecksModel& model;
    std::array<LoopState, DecksModel::numDecks> decks;

    LoopState& at (int deck) noexcept { return decks[(size_t) (deck & 1)]; }
    /// The time `beats` beats after `time` on the deck's track (at 120 BPM without a grid).
    double beatsAfter (int deck, double time, double beats) const;
    /// Notes where playback would go on, when slip is on and a loop starts on a playing deck.
    void startSlip (int deck);
    /// The one place a loop goes to the engine.
    void send (int deck, double start, double end);
};
}
