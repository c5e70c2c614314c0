#pragma once
#include "render/MixTracklist.h"
#include "audio/TimeStretcher.h"
#include "interchange/Interop.h"
#include "mix/MixTimeline.h"
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** Turns a mix timeline into a finished audio file in two passes: the mix is
    rendered into a temporary 32-bit float WAV while its loudness and sample peak
    are measured, then read back with one gain (normalised to a loudness target,
    never above -1 dBFS) into a 24-bit WAV, AIFF or FLAC, or an AAC file made by
    ffmpeg. The output is written under a temporary name in its own folder and
    renamed over the target only when everything succeeded, so a failed or
    cancelled export leaves the user's earlier file as it was.

    Also writes an export's side files: CUE sheet and text tracklist, rekordbox XML
    and M3U8 playlist. Everything runs on the calling thread, except that the tracks'
    stretched audio is made on a pool of threads when more than one is asked for. */
class MixExporter
{
public:
    enum class Format
    {
        wav = 0,
        aiff = 1,
        flac = 2,
        aac = 3
    };

    struct Options
    {
        Format format = Format::wav;
        double sampleRate = 44100.0;
        bool normalise = true;
        double targetLufs = -14.0;
        double start = 0.0; ///< seconds of mix time; 0 or less is the beginning
        double end = -1.0;  ///< seconds of mix time when greater than start, else the end of the mix
        /// Threads that stretch the tracks (the same samples whatever the number); 0: one per core.
        int threads = 0;
    };

    struct Result
    {
        juce::File file;
        double seconds = 0.0;                                       ///< length of the written audio
        double loudness = -std::numeric_limits<double>::infinity(); ///< LUFS before any gain
        double gainDb = 0.0;                                        ///< the gain applied
        std::optional<double> target; ///< the loudness asked for (LUFS), when normalising a mix that isn't silent

        /// The loudness of the written audio, LUFS.
        double reached() const noexcept { return loudness + gainDb; }
        /// How many dB the peak limit kept the file below the target; 0 when it got there or had none.
        double shortOfTarget() const noexcept;
        /// The loudness the file holds, for the user: with the level before normalising, and,
        /// when the peak limit kept it below the target or turned it down, that it did and by how much.
        juce::String loudnessText() const;
    };

    /// The formats offered: WAV, AIFF, FLAC, and AAC when ffmpeg was found at start.
    static const std::vector<Format> formats;

    /// Exports the mix (files: entry id to audio file) to `out`. progress gets 0..1,
    /// cancelled is asked between blocks (either may be empty). On failure returns
    /// nothing and sets error to a sentence for the user.
    static std::optional<Result> run (const ombrex::MixTimeline& timeline, const std::map<std::string, juce::File>& files,
                                      const juce::File& out, const Options& options, const std::function<void (double)>& progress,
                                      const std::function<bool()>& cancelled, juce::String& error,
                                      ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);

    /// Writes `out` with the extension ".cue" (the CUE sheet) and then ".txt" (the
    /// tracklist), CR LF line ends, each replaced whole; true when both were written.
    static bool writeTracklists (const juce::File& out, const juce::String& title,
                                 const std::vector<ombrex::MixTrackInfo>& tracks, const std::vector<double>& cueTimes);

    /// Writes a rekordbox XML with the tracks and one playlist named after the title,
    /// then an M3U8 playlist, into the folder of `out`, named after the title made a
    /// legal file name ("Mix" when nothing of it is left) with ".xml" and ".m3u8"
    /// appended; LF line ends, each replaced whole. True when both were written.
    static bool writePlaylists (const juce::File& out, const juce::String& title,
                                const std::vector<ombrex::Interop::TrackInfo>& tracks);

    /// The base name of the playlist files for a title.
    static juce::String playlistName (const juce::String& title);
};
