#pragma once
#include "stems/RendererStemHook.h"
#include "audio/TimeStretcher.h"
#include "mix/MixTimeline.h"
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** Renders a mix timeline to stereo audio at a chosen rate: the one sound source of
    the mix editor's player, the export and the bounce.

    Every item plays from its track's audio file, or from its cached stems when the
    track has some (summed with their gains, then stretched once), time-stretched
    so the track's tempo follows the mix tempo with its pitch kept, through its
    gains and the voice effects; two voices (the timeline's two lanes) are summed.
    Rendering goes on for tailSeconds past the end of the timeline, so echo tails
    ring out. Gains and lane values change once per block: blocks lie on a grid of
    512 frames counted from the last seek and also end where an item starts (and
    where a call ends), so calls that ask for multiples of 512 frames all get the
    same audio, whatever their size.

    No thread of its own: built on any thread (stemLookup is called there), then
    render and seek are called by one thread at a time. status() may be read from
    any thread. */
class MixRenderer : public MixRendererStemHook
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

    /// files maps each item's entry id to its track's audio file.
    MixRenderer (ombrex::MixTimeline timeline, std::map<std::string, juce::File> files, double sampleRate,
                 ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);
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

    /// The mean gain of the stems (vocals, drums, bass and other when empty) of an
    /// item at a bar: the gain a track playing from its full mix gets.
    static double fullMixGain (const ombrex::MixTimeline& timeline, int item, double bar,
                               const std::vector<ombrex::StemKind>& stems);

    /// The voices' status after the last render call. Any thread.
    std::array<VoiceStatus, 2> status() const;

    /// Rendering goes on this long after the timeline's end (the export uses 2 s).
    double tailSeconds = 3.0;

private:
    struct Voice;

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

    std::array<VoiceStatus, 2> published;
    mutable juce::SpinLock statusLock;

    void startItem (Voice& voice, int item, double bar);
    void renderVoice (Voice& voice, int n, double bar);
    void readSource (Voice& voice, int frames, double gainBar);
    bool playsAtUnity (int item) const;
    double barAt (double secondsFromOrigin) const noexcept;
    void runEffects (Voice& voice, int n, double bar);

    JUCE_DECLARE_NON_COPYABLE (MixRenderer)
};
