#pragma once
#include "audio/DeckClock.h"
#include "audio/DeckCommandQueue.h"
#include "audio/DeckMedia.h"

/** A deck's playhead on the audio thread: the media it plays, play and pause, seeks,
    loops, the armed start, the brake and the scrub glide. Positions are frames of
    the media.

    Audio thread: every method but prepare, which runs at device start. */
class DeckTransport
{
public:
    explicit DeckTransport (DeckClock& published) noexcept : clock (published) {}

    void prepare (double deviceRate) noexcept;
    /// Applies one command from the queue.
    void apply (const DeckCommand& c) noexcept;
    /// After the commands of a callback: a pending seek and pending loop frames
    /// take effect once the media is ready.
    void settle() noexcept;
    /// Publishes the clock for the callback starting at sampleTime.
    void publish (juce::int64 sampleTime, double rateControl) noexcept;
    /// The armed-start test for a slice of n frames against the leading deck;
    /// rates are the two decks' rate controls.
    void testArmedStart (const DeckTransport& leader, double leaderRate, double ownRate, int n) noexcept;

    DeckMedia* media() const noexcept { return current; }
    bool mediaReady() const noexcept { return current != nullptr && current->ready.load (std::memory_order_acquire); }
    bool isPlaying() const noexcept { return playing; }
    bool isScrubbing() const noexcept { return scrubTarget >= 0.0; }
    bool isBraking() const noexcept { return brakeRemaining > 0.0; }
    double position() const noexcept { return playhead; }
    double deviceRate() const noexcept { return fs; }

    /// Frames of this slice before an armed start (the slice's silent head); read once.
    int takeStartOffset (int n) noexcept;
    /// The next read does not continue the last one (a seek, a mode change...).
    void markJump() noexcept { jumped = true; }
    /// True once after a jump.
    bool takeJump() noexcept;

    /// Varispeed: moves one output frame on by step media frames (slower while
    /// braking). False when the brake has just stopped the deck.
    bool advanceFrame (double step) noexcept;
    /// Key lock: moves on by `frames` media frames, wrapping around the loop.
    void advance (double frames) noexcept;
    /// Scrub: glides one frame toward the scrub target at most maxScrubSpeed times
    /// normal speed (r = media rate ÷ device rate); returns the frame's gain.
    float scrubFrame (double r) noexcept;
    /// Ends the scrub once the glide has settled on its target.
    void endScrubIfSettled (double r) noexcept;
    /// Stops at the end of the media.
    void stopAtEnd() noexcept;

    bool hasLoop() const noexcept { return loopStartFrame >= 0 && loopStartFrame < loopEndFrame; }
    juce::int64 loopStart() const noexcept { return loopStartFrame; }
    juce::int64 loopEnd() const noexcept { return loopEndFrame; }

private:
    /// Seconds the scrub takes to close a distance at its top speed, roughly.
    static constexpr double scrubResponseSeconds = 0.025;
    /// Share of the wanted speed change the scrub makes per frame.
    static constexpr double scrubSmoothing = 0.004;
    static constexpr double maxScrubSpeed = 4.0;
    /// The scrub is at full level from a third of normal speed.
    static constexpr double scrubGainPerSpeed = 3.0;
    /// Closer than this (frames) and slower than this (times normal speed), the scrub ends.
    static constexpr double scrubSettleFrames = 2.0, scrubSettleSpeed = 0.01;

    DeckClock& clock;
    DeckMedia* current = nullptr;
    double fs = 44100.0; ///< the device rate
    bool playing = false, armed = false;
    double armLeaderPosition = 0.0, armOwnStart = 0.0;
    double playhead = 0.0;
    bool seekPending = false;
    double pendingSeek = 0.0;
    bool jumped = true;
    double loopStartSeconds = -1.0, loopEndSeconds = -1.0;
    juce::int64 loopStartFrame = -1, loopEndFrame = -1;
    double brakeTotal = 0.0, brakeRemaining = 0.0;
    double scrubTarget = -1.0, scrubVelocity = 0.0;
    int startOffset = 0;

    void wrapLoopOnce() noexcept;
    /// Plays `next` from here on: same place, play state, loop, scrub and brake.
    void changeMedia (DeckMedia* next) noexcept;
};
