#pragma once
#include "render/MixExporter.h"
#include "mix/TransitionPreset.h"
#include <optional>
#include <vector>

/** How the mix editor's demo hooks read their OMBREX_DEMO_ variables: numbers and
    integers from the text's start (0 when there is none), lists split at "," and
    fields at ":", flags compared exactly. Pure functions; any thread. */
namespace MixDemoValues
{
/// The text's leading number (0 when there is none).
double number (const juce::String& text);
/// The text's leading integer (0 when there is none).
int integer (const juce::String& text);
/// The entry index a text names, when it lies within 0..entries-1.
std::optional<int> entryIndex (const juce::String& text, int entries);
/// Every valid entry index of a ","-separated list, in list order.
std::vector<int> entryIndices (const juce::String& list, int entries);

/** A repeat: entry, first track bar and bar count. */
struct Repeat
{
    int entry = 0;
    double startBar = 0.0;
    int bars = 0;
};
/// Exactly three ":"-separated fields; nothing otherwise.
std::optional<Repeat> repeat (const juce::String& text);

/** The beat-grid flag check's target: item, bar after its anchor, seconds to move. */
struct Grid
{
    int item = 0;
    double bar = 0.0;
    double seconds = 0.0;
    bool free = false; ///< a fourth field "free": every event carries Ctrl
};
/// At least three ":"-separated fields; nothing otherwise.
std::optional<Grid> grid (const juce::String& text);

/** A selection: a track (the value begins with "track") or the transition after an entry. */
struct Select
{
    bool track = false;
    int entry = 0;
};
Select select (const juce::String& text);

/** Where playing starts: "dots", "t" and a transition index, or seconds. */
struct PlayFrom
{
    enum class Kind
    {
        seconds,
        dots,
        transition
    } kind = Kind::seconds;
    double seconds = 0.0; ///< for seconds
    int transition = 0;   ///< for transition
};
PlayFrom playFrom (const juce::String& text);

/// The export format an output file's extension asks for (any case): "aiff" or
/// "aif" AIFF, "flac" FLAC, "m4a", "aac" or "mp4" AAC, anything else WAV.
MixExporter::Format exportFormat (const juce::File& file);
}

/** The text of the demo hooks' report lines. Any thread. */
namespace MixDemoText
{
/// printf into a UTF-8 text (titles may hold any character).
juce::String formatted (const char* format, ...) __attribute__ ((format (printf, 1, 2)));
/// A transition style's name as the summary prints it ("Blend", ..., "Bass swap").
const char* styleName (ombrex::TransitionPreset preset) noexcept;
/// A number with a fixed count of decimals ("0.50", "-1.00").
juce::String fixed (double value, int decimals);
}
