#pragma once
#include "audio/LoopCapture.h"
#include "audio/QueuedAudioWriter.h"
#include "audio/RealtimeHandoff.h"
#include "sampler_engine/BusEffect.h"
#include "sampler/Groove.h"
#include "sampler_engine/Limiter.h"
#include "sampler_engine/TakeAudio.h"
#include "sampler_engine/TakeSpool.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace ombrex::sampler
{
/** The real-time player of the groove: an added source of the live engine that loops
    an immutable Arrangement (up to 12 lanes of clip plays) on engine sample time, mixes
    the lanes with their gains and meters, passes a monitored input through a lane,
    records takes from the microphones or the line input, and runs the XY effect, the
    master volume and the limiter. A private instance renders arrangements offline.

    Audio thread: getNextAudioBlock and feedInput (from the live engine's input taps).
    Every other member runs on the message thread, which hands over arrangements and
    takes by pointer exchange and everything else through single atomic values; a
    replaced arrangement or take is freed only once the audio thread is past it. */
class GrooveEngine : public juce::AudioSource
{
public:
    /// One clip as the engine plays it; positions in samples at the arrangement's rate.
    struct ClipPlay
    {
        long long start = 0;                             ///< first sample within the loop
        long long length = 0;                            ///< length on the lane
        const juce::AudioBuffer<float>* audio = nullptr; ///< owned by the arrangement's holders
        float gain = 1.0f;
        long long offset = 0;    ///< audio sample at the clip's first sample
        long long trimStart = 0; ///< silent samples at the clip's start
        long long end = -1;      ///< end of the audible part; -1: length
        int fadeIn = 0;          ///< counted from trimStart
        int fadeOut = 0;         ///< ending at end
    };

    struct Lane
    {
        std::vector<ClipPlay> clips;
        float left = 1.0f, right = 1.0f;
    };

    struct Arrangement
    {
        long long length = 0; ///< loop length in samples
        double bpm = 120;
        double rate = 44100; ///< the rate it was built for
        float masterVolume = 0.85f;
        bool limiter = true;
        std::vector<Lane> lanes;
        std::vector<std::shared_ptr<juce::AudioBuffer<float>>> holders;
    };

    /// One armed recording; the engine only fills it.
    struct Take
    {
        long long start = 0;      ///< engine time of the first pass
        long long passLength = 0; ///< distance between two pass starts
        long long latency = 0;    ///< subtracted from the input's time
        int perPass = 0;          ///< samples recorded per pass, from its start
        int passes = 1;
        int input = 0;                               ///< 0 the microphones, 1 the line input
        bool stereo = false;                         ///< else the mean of left and right on both channels
        TakeAudio audio;                             ///< perPass × passes frames, passes back to back
        std::atomic<long long> stopAt { LLONG_MAX }; ///< engine time the take ends early at
        std::atomic<long long> fed { 0 };            ///< latest input time fed; starts at `start`
        /// Where each frame recorded is queued for the disk too, or null; set before the take is armed.
        std::shared_ptr<TakeSpool> spool;

        /// A silent take of two channels sized for its passes, with its first `madeFrames`
        /// frames made (rounded up to whole parts; all of them when negative): the rest are
        /// made through audio.remainingMaker() on another thread.
        static std::unique_ptr<Take> make (long long start, long long passLength, int perPass, int passes, int input, bool stereo,
                                           long long latency = 0, int madeFrames = -1);
    };

    static constexpr int laneCount = maxTracks;
    static constexpr int ringSize = 8192;

    /// `clock` gives the live engine's sample time of the piece being rendered;
    /// `waitForCallback` blocks until the device has run callbacks past the call (null:
    /// the engine waits for its own callbacks); the engine and its capture use it.
    GrooveEngine (std::function<long long()> clock, std::function<void()> waitForCallback);
    ~GrooveEngine() override;

    //==============================================================================
    // Message thread.

    /// Installs a new arrangement (null allowed): its lane gains first, then the pointer.
    void setArrangement (std::unique_ptr<Arrangement> next);
    /// Arms a take (null drops the armed one) and hands back the one it replaces once
    /// feedInput is past it (after the engine's wait). Should the wait time out, the old
    /// take stays on a retire list and a copy of it is handed back instead.
    std::unique_ptr<Take> swapTake (std::unique_ptr<Take> next);
    /// Ends the armed take at engine time `time` (nothing is written from then on).
    void stopTakeAt (long long time) noexcept
    {
        if (ownedTake != nullptr)
            ownedTake->stopAt.store (time);
    }
    /// The armed take (to read `fed`), or null.
    const Take* armedTake() const noexcept { return take.load(); }
    /// From now on every block of the final master is written to `writer` (null: none),
    /// which `owner` keeps alive. The owner it replaces is released once no callback can
    /// still be writing to its writer: here, after the engine's wait, or else by a later
    /// collectRetired. True when it was released here.
    bool setRecorder (QueuedAudioWriter* writer, std::shared_ptr<void> owner);
    /// The writer blocks go to, or null.
    const QueuedAudioWriter* currentRecorder() const noexcept { return writer.load(); }
    /// Frees replaced arrangements, takes and recorders once the audio thread has moved past them.
    void collectRetired();
    int retiredCount() const noexcept { return handoff.retiredCount(); }

    /// Any thread: renders the arrangement from loop position 0 in a private engine;
    /// two channels of max(1, length) samples.
    static juce::AudioBuffer<float> renderOffline (std::unique_ptr<Arrangement> arrangement, long long length);
    /// The same render handed to `sink` block by block (at most 512 frames, valid during
    /// the call), so a long groove never sits in memory whole; false when the sink stopped it.
    static bool renderOfflineBlocks (std::unique_ptr<Arrangement> arrangement, long long length,
                                     const std::function<bool (const juce::AudioBuffer<float>&, int)>& sink);

    //==============================================================================
    // Shared words: the studio writes them on the message thread, the audio thread reads
    // them and the screens read them through a const engine. Each is one atomic word.

    // Transport.
    void setPlaying (bool on) noexcept { playing.store (on); }
    bool isPlaying() const noexcept { return playing.load(); }
    /// The engine time the loop starts at, taken by the next block (-1: none).
    void setStartAt (long long time) noexcept { startAt.store (time); }

    // Master.
    void setMasterVolume (float volume) noexcept { masterLevel.store (volume); }
    float masterVolume() const noexcept { return masterLevel.load(); }
    void setLimiter (bool on) noexcept { limiter.store (on); }
    bool isLimiterOn() const noexcept { return limiter.load(); }

    // The XY performance effect.
    void setXYOn (bool on) noexcept { xyOn.store (on); }
    bool isXYOn() const noexcept { return xyOn.load(); }
    /// The pad's position, 0..1 each: x first, then y.
    void setXYPosition (float x, float y) noexcept
    {
        xyX.store (x);
        xyY.store (y);
    }
    struct XYPosition
    {
        float x, y;
    };
    XYPosition xyPosition() const noexcept { return { xyX.load(), xyY.load() }; }

    // Lanes: their gains and the monitored input.
    void setLaneLeft (int lane, float gain) noexcept { leftGains[(size_t) lane].store (gain); }
    void setLaneRight (int lane, float gain) noexcept { rightGains[(size_t) lane].store (gain); }
    float laneLeft (int lane) const noexcept { return leftGains[(size_t) lane].load(); }
    float laneRight (int lane) const noexcept { return rightGains[(size_t) lane].load(); }
    /// Passes an input (0 the microphones, 1 the line input; stereo, or the mean of left and
    /// right) through a lane, -1 none. The lane is stored last, so a lane that starts being
    /// monitored starts with its own input.
    void setMonitor (int lane, int input, bool stereo) noexcept
    {
        monitorInput.store (input);
        monitorStereo.store (stereo);
        monitorLane.store (lane);
    }
    int monitoredLane() const noexcept { return monitorLane.load(); }
    int monitoredInput() const noexcept { return monitorInput.load(); }
    bool monitorsStereo() const noexcept { return monitorStereo.load(); }

    //==============================================================================
    /// The final master, captured every block for resampling.
    const lumo::LoopCapture& capture() const noexcept { return outputCapture; }
    /// Message thread: captures `frames` frames from engine time `start` (see LoopCapture::arm).
    void armCapture (long long start, int frames) { outputCapture.arm (start, frames); }
    /// Message thread: the finished capture, handed over; empty until one finished.
    juce::AudioBuffer<float> takeCapture() { return outputCapture.takeResult(); }

    //==============================================================================
    // Words published by the audio thread.

    /// The device's rate, set by prepareToPlay.
    double sampleRate() const noexcept { return rate.load(); }
    /// Raised when prepareToPlay brought another rate (the arrangement must be rebuilt);
    /// takeRateChanged lowers it and tells whether it was raised.
    bool rateChanged() const noexcept { return rateChange.load(); }
    bool takeRateChanged() noexcept { return rateChange.exchange (false); }
    /// Where the loop plays, 0..1 of its length.
    double loopPosition() const noexcept { return position.load(); }
    /// The engine time of the playing loop's start and its length (0: none plays).
    long long loopOrigin() const noexcept { return playOrigin.load(); }
    long long loopLength() const noexcept { return playLength.load(); }
    /// The master's held peak and the limiter's gain (1: not limiting).
    float masterMeter() const noexcept { return meter.load(); }
    float limiterGain() const noexcept { return publishedLimiterGain.load(); }
    float laneMeter (int lane) const noexcept { return laneMeters[(size_t) lane].load(); }
    /// Whether the XY effect's echo and reverb still ring out after it was switched off.
    bool hasXYTail() const noexcept { return xyTail.load(); }

    //==============================================================================
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    /// Audio thread: adds the groove's master into the region.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /// Audio thread: one block of an input tap at engine time `time`; kind 0 the
    /// microphones, 1 the line input.
    void feedInput (const juce::AudioBuffer<float>& input, long long time, int kind) noexcept;

private:
    // Shared words (see the operations above).
    lumo::LoopCapture outputCapture;
    std::atomic<bool> playing { false }, xyOn { false }, limiter { true }, rateChange { false }, xyTail { false };
    std::atomic<long long> startAt { -1 };
    std::atomic<float> xyX { 0.5f }, xyY { 0.0f }, masterLevel { 0.85f };
    std::atomic<float> meter { 0.0f }, publishedLimiterGain { 1.0f };
    std::atomic<double> position { 0.0 };
    std::atomic<double> rate { 44100.0 };
    std::array<std::atomic<float>, laneCount> leftGains, rightGains, laneMeters;
    std::atomic<int32_t> monitorLane { -1 }, monitorInput { 0 };
    std::atomic<bool> monitorStereo { false };
    std::atomic<long long> playOrigin { 0 }, playLength { 0 };

    void mixLanes (int lanes, int n) noexcept;
    void renderLane (const Lane& lane, int channel, int skip, int n, long long loopPosition, long long length) noexcept;
    void addMonitor (int lane, int n) noexcept;
    void applyXY (int n, double tempo) noexcept;

    std::function<long long()> clock;
    /// Counts both kinds of callback (the source's blocks and the input feeds): a
    /// replaced arrangement or take is past once neither can hold it.
    RealtimeHandoff handoff;
    RealtimeHandoff::Slot<Arrangement> arrangement;
    std::atomic<Take*> take { nullptr };
    std::unique_ptr<Take> ownedTake;
    std::atomic<QueuedAudioWriter*> writer { nullptr };
    std::shared_ptr<void> writerOwner;

    // Audio-thread state.
    juce::AudioBuffer<float> lanes, master, filtered, send, echo;
    std::array<float, laneCount> previousLeft {}, previousRight {}, laneHolds {};
    bool previousSet = false;
    long long origin = 0, rememberedLength = 0;
    float previousMaster = -1.0f, masterHold = 0.0f;
    std::array<BusEffect, 3> xyEffects; // filter, echo, reverb
    Limiter masterLimiter;
    float xyWet = 0, sendLevel = 0, heldY = 0;
    bool wasOn = false, tail = false, fresh = false;
    int silence = 0;
    juce::AudioBuffer<float> ring;
    int ringWrite = 0, ringPending = 0;
};
}
