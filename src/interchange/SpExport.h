#pragma once
#include "library/Track.h"
#include <functional>
#include <optional>
#include <vector>

/** Stems of split tracks as 16-bit stereo WAV clips for Roland SP samplers: the
    per-model table, the plan of files, folders and suggested pads, the clip writer
    and the read-me that lists the pads. Planning is pure; writing runs on the export
    job's thread. */
namespace ombrex::SP
{
/** The sampler families; settings and usage events name them by key. */
enum class Model : int32_t
{
    mk2 = 0,
    sx = 1,
    sp808 = 2
};

/** One model's fixed facts. */
struct ModelFacts
{
    Model model;
    const char* key;
    const char* displayName;
    double sampleRate;
    int bits;
    int padsPerBank; ///< 0: no pad suggestions
    int banks;
    int importLimit; ///< most files one import takes; 0: no limit
    int nameLength;  ///< longest file name before ".wav"
    const char* importFolder;
};

/// The model's row; row 0 for a value outside the table.
const ModelFacts& modelFacts (Model model);

/// A file name for the card: folded to ASCII, the eleven characters FAT or the unit
/// reject turned into "-", at most maxLength characters, "Untitled" when empty.
juce::String fileName (const juce::String& text, int maxLength);

/** A cut of a source, in seconds. */
struct Range
{
    double start = 0;
    double end = 0;
};

/** The part labels of one track's files, in order. */
struct TrackParts
{
    juce::String title;
    juce::String artist;
    juce::StringArray parts;
};

/** One file of the export and where it goes. */
struct Placed
{
    juce::String track;  ///< the track's display name
    juce::String part;   ///< "Vocals".."Piano" or "Full"
    juce::String folder; ///< below the destination, "/" between levels
    juce::String file;   ///< ends ".wav"
    int bank = -1;       ///< 0 is bank A; -1 without a pad
    int pad = 0;         ///< 1-based; 0 without a pad
};

/// Writes one clip: the reader's audio (cut to the range when given) at the model's
/// rate as 16-bit stereo WAV. Written under a temporary name: on failure, or when
/// `stop` answers true between blocks, out is as it was. A failure's cause goes to `why`.
bool writeClip (juce::AudioFormatReader& reader, std::optional<Range> range, Model model, const juce::File& out,
                const juce::String& title, const juce::String& artist, const std::function<bool()>& stop = {},
                juce::String* why = nullptr);

/// The read-me's file name for the model ("Tamberlo SP-404MK2 pads.txt").
juce::String readMeName (Model model);
}

namespace SpExport
{
/** What the user chose. */
struct Options
{
    juce::File dest;
    ombrex::SP::Model model = ombrex::SP::Model::mk2;
    bool full = true;   ///< also each track's full mix
    double length = 0;  ///< bars; 0 for whole tracks
    double fromBar = 1; ///< 1-based bar where a clip starts
};

/** The audio behind one placed file. */
struct Source
{
    juce::File file;
    juce::String title;
    juce::String artist;
    std::optional<ombrex::SP::Range> range;
};

/** The files of one export: placed and sources are parallel. */
struct Plan
{
    std::vector<ombrex::SP::Placed> placed;
    std::vector<Source> sources;
    int wentWhole = 0;     ///< tracks asked for bars that went whole
    juce::int64 bytes = 0; ///< estimated size of all clips
};

/// The plan for split tracks in the order given (stems from the stem cache).
Plan planFor (const std::vector<ombrex::Track>& tracks, const Options& options);
/// "whole tracks", or "8 bars from bar 17".
juce::String lengthText (const Options& options);
/// The read-me's text for a plan (CR LF line ends).
juce::String readMe (const Plan& plan, const Options& options);

/** Writes the clips of a plan and then the read-me; used by the export job on its
    thread. Stops before the next clip once `stop` answers true. */
class Writer
{
public:
    Writer (Plan plan, Options options);

    /// Writes every clip and the read-me; false on failure (error set) or when stopped (error empty).
    bool run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress);

    const Plan& plan() const noexcept { return thePlan; }
    const juce::String& error() const noexcept { return failure; }
    /// Clips written so far.
    int written() const noexcept { return clips; }
    /// False when the read-me could not be written.
    bool readMeWritten() const noexcept { return readMeDone; }

private:
    Plan thePlan;
    Options options;
    juce::String failure;
    int clips = 0;
    bool readMeDone = false;
};

/// The result box's text for a finished export (names the read-me only when it was written).
juce::String resultMessage (const Writer& writer, const Options& options);
}
