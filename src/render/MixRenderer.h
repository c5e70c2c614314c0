#pragma once
#include "audio/TimeStretcher.h"
#include "stems/StemCache.h"
#include "mix/MixTimeline.h"
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Renders a mix timeline to stereo audio at a chosen rate: the one sound source of
    the mix editor's player, the export and the bounce.

    Every item plays from its track's audio file, or from its cached stems when the
    track has some (summed with their gains, then stretched once), time-stretched
    so the track's tempo follows the mix tempo with its pitch kept, through its
    gains and the voice effects; two voices (the timeline's two lanes) are summed.
    Rendering goes on for tailSeconds() past the end of the timeline, so echo tails
    ring out. Gains and lane values change once per block: blocks lie on a grid of
    512 frames counted from the last seek and also end where an item starts (and
    where a call ends), so calls that ask for multiples of 512 frames all get the
    same audio, whatever their size.

    No thread of its own unless asked to stretch ahead: built on any thread
    (the stem lookup is called there), then render and seek are called by one thread at
    a time. status() may be read from any thread.

    stretchAhead() hands each item's stretched audio to a pool of threads: the items
    stretch independently of each other (each starts from a fresh stretcher), so
    render() then only runs the effects and sums the lanes, and writes the samples a
    render without it writes for the same calls. */
class MixRenderer
{
public:
    /** What one voice did in the last block of the last render call. */
    struct VoiceStatus
    {
        int item = -1;              ///< the timeline item playing, -1 when idle
        double ratio = 1.0;         ///< the item's tempo-matching ratio
        double gain = 0.0;          ///< the voice's overall gain
        double sourceSeconds = 0.0; ///< read position in the source file
        double echo = 0.0;          ///< the echo's wet share
    };

    static constexpr int blockFrames = 512;
    static constexpr int maxStems = 6;

    /// Given a track's audio file, the stem files cached for that track, or nothing.
    using StemLookup = std::function<std::optional<std::vector<ombrex::StemFile>> (const juce::File&)>;
    /// files maps each item's entry id to its track's audio file; stems finds the stems an
    /// item plays from instead (by default the stem cache's, for the tracks the stem service
    /// registered; empty: none).
    MixRenderer (ombrex::MixTimeline timeline, std::map<std::string, juce::File> files, double sampleRate,
                 ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher,
                 StemLookup stems = ombrex::StemCache::filesForAudio);
    ~MixRenderer();

    /// Renders up to numFrames into channels 0 and 1 from startFrame; returns the frames
    /// written, fewer than asked (possibly 0) once the end plus the tail is reached.
    int render (juce::AudioBuffer<float>& output, int startFrame, int numFrames);
    /// Moves to a time in seconds from the timeline's origin (negative means 0) and
    /// silences every voice and tail.
    void seek (double seconds);
    /// Seconds from the timeline's origin of the next frame to render.
    double position() const noexcept;
    /// Seconds from the timeline's origin at which rendering stops.
    double endSeconds() const noexcept;
    /// Frames left to render before the end plus the tail.
    juce::int64 framesLeft() const noexcept;

    /** From the current position (just after construction or a seek), stretches the
        audio of the next `frames` frames on `threads` threads of its own, each item's
        stretched audio spooled to an unnamed file in `folder` until render() takes it.
        render() then returns at most those frames; it gives the same samples as
        without stretching ahead when its calls ask for multiples of blockFrames (all
        but the last). While render() waits for a thread it asks `cancelled` (may be
        empty) and returns early when it says so, as it does when a spool file cannot
        be made or written (failure() then says why). A seek ends the stretching
        ahead. While stretching ahead, status() gives no gain or source position. */
    void stretchAhead (int threads, juce::int64 frames, const juce::File& folder, std::function<bool()> cancelled = {});
    /// Why stretching ahead failed (the system's words), empty while it has not.
    juce::String failure() const;

    /// The mean gain of the stems (vocals, drums, bass and other when empty) of an
    /// item at a bar: the gain a track playing from its full mix gets.
    static double fullMixGain (const ombrex::MixTimeline& timeline, int item, double bar,
                               const std::vector<ombrex::StemKind>& stems);

    /// The voices' status after the last render call. Any thread.
    std::array<VoiceStatus, 2> status() const;

    /// Rendering goes on this long after the timeline's end (the export uses 2 s).
    double tailSeconds() const noexcept { return tail; }
    /// Sets how long rendering goes on after the timeline's end; before the first render.
    void setTailSeconds (double seconds) noexcept { tail = seconds; }

private:
    double tail = 3.0;
    struct Voice;
    struct Ahead;

    const ombrex::MixTimeline timeline;
    const double sampleRate;
    const std::map<std::string, juce::File> files;
    std::map<std::string, std::vector<ombrex::StemFile>> stems;
    ombrex::TimeStretcherFactory makeStretcher;
    std::array<std::unique_ptr<Voice>, 2> voices;
    std::vector<double> itemStarts;           ///< audible start of each item, seconds from the origin
    std::vector<juce::int64> itemStartFrames; ///< the same in frames from the last seek
    std::vector<double> spanStarts, spanEnds; ///< audible span of each item, in bars
    juce::AudioBuffer<float> scratch;
    double originSeconds = 0.0; ///< the timeline's seconds at its first bar
    double seekSeconds = 0.0;
    juce::int64 framesSinceSeek = 0;

    std::unique_ptr<Ahead> ahead;

    std::array<VoiceStatus, 2> published;
    mutable juce::SpinLock statusLock;

    void startItem (size_t lane, int item, double bar);
    // The source side of a voice: readers, stem gains and the stretcher. These read
    // only what is fixed at construction, so pool threads call them on voices of their own.
    void startSource (Voice& voice, int item, double bar) const;
    void stretchBlock (Voice& voice, int n, double bar, double seconds, float* const* out) const;
    void readSource (Voice& voice, int frames, double gainBar) const;
    bool playsAtUnity (int item) const;
    double barAt (double secondsFromOrigin) const noexcept;
    double secondsAt (juce::int64 frame) const noexcept;
    juce::int64 endFrame() const noexcept;
    /// The length of the block at a frame since the last seek, at most `left` frames.
    int blockAt (juce::int64 frame, juce::int64 left) const noexcept;
    /// The item each lane plays at a frame and bar (the latest one covering it), -1 for none.
    std::array<int, 2> wantedAt (juce::int64 frame, double bar) const noexcept;
    void runEffects (Voice& voice, int n, double bar);

    JUCE_DECLARE_NON_COPYABLE (MixRenderer)
};
