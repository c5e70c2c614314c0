#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <functional>
#include <memory>

namespace ombrex::sampler
{
/** The audio of a groove take: two channels of a number of frames, held in parts of
    partFrames so that a take of minutes can start recording into its first parts, made
    at once, while another thread makes the rest (allocating and clearing a few hundred
    megabytes would hold the message thread for a second). Parts are made first to last
    and each is published once made; a frame whose part is not made yet reads as silence
    and is not written.

    Audio thread: write (the take's feed). The making thread: makeRemainingParts through
    a Maker. The owner's thread (the message thread, or the writer a completed take is
    handed to): everything else. Moving a TakeAudio moves its parts; the
    last owner of the parts (the take or a Maker still at work) frees them. */
class TakeAudio
{
public:
    /// Frames in one part: about 1.4 s at 48 kHz, 512 KB of both channels.
    static constexpr int partFrames = 1 << 16;

    TakeAudio() = default;
    /// Audio of `frames` frames (at least one) whose first `madeFrames` (rounded up to
    /// whole parts, all of them when negative) are made here, silent.
    explicit TakeAudio (int frames, int madeFrames = -1);
    ~TakeAudio();
    TakeAudio (TakeAudio&&) noexcept;
    TakeAudio& operator= (TakeAudio&&) noexcept;
    TakeAudio (const TakeAudio&) = delete;
    TakeAudio& operator= (const TakeAudio&) = delete;

    /// Frames of each channel.
    int getNumSamples() const noexcept;
    /// Whether every part is made.
    bool isComplete() const noexcept;
    /// A sample; 0 where its part is not made.
    float getSample (int channel, int frame) const noexcept;
    /// Copies frames [from, from + count) of both channels into dest (two channels) at
    /// destStart; frames of parts not made are silent.
    void copyTo (juce::AudioBuffer<float>& dest, int destStart, int from, int count) const;
    /// A complete copy (for a take the audio thread may still be writing).
    TakeAudio copy() const;

    /** Makes the parts a TakeAudio was made without, on the thread that calls make; it
        shares the parts, so they outlive the take when the take goes first. */
    class Maker
    {
    public:
        /// Makes the parts not made yet, first to last, publishing each; stops early (the
        /// rest unmade) when the take is gone or shouldStop says so before a part.
        void make (const std::function<bool()>& shouldStop);
        /// Drops the parts it shares (on its own thread, when it is their last owner).
        void release() noexcept { parts.reset(); }

    private:
        friend class TakeAudio;
        struct Parts;
        std::shared_ptr<Parts> parts;
    };
    /// What makes the remaining parts, to hand to another thread.
    Maker remainingMaker() const;

    /// Audio thread: writes one frame; false when its part is not made yet (dropped).
    bool write (int frame, float left, float right) noexcept;

    /// Bytes of every take's audio parts alive in the process now.
    static long long bytesAlive() noexcept;

private:
    std::shared_ptr<Maker::Parts> parts;
};
}
