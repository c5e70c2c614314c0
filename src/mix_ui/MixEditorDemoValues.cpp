/*
 * Turns short demo texts into typed values and builds report text. The structured readers split a
 * text into fields and pass them to the same two number readers, so a number field without a
 * leading number becomes 0 rather than an error. A wrong field count or an index out of range
 * gives nullopt instead.
 */
#include "mix_ui/MixEditorDemoValues.h"
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace MixDemoValues
{
double number (const juce::String& text)
{
    return text.getDoubleValue();
}

int integer (const juce::String& text)
{
    return text.getIntValue();
}

std::optional<int> entryIndex (const juce::String& text, int entries)
{
    const auto i = integer (text);
    if (i < 0 || i >= entries)
        return std::nullopt;
    return i;
}

// Items out of range are dropped and duplicates stay: with 4 entries, "2,9,2" gives 2 and 2.
std::vector<int> entryIndices (const juce::String& list, int entries)
{
    std::vector<int> out;
    juce::StringArray items;
    items.addTokens (list, ",", {});
    for (const auto& item : items)
        if (const auto i = entryIndex (item, entries))
            out.push_back (*i);
    return out;
}

namespace
{
juce::StringArray fields (const juce::String& text)
{
    juce::StringArray out;
    out.addTokens (text, ":", {});
    return out;
}
}

std::optional<Repeat> repeat (const juce::String& text)
{
    const auto f = fields (text);
    if (f.size() != 3)
        return std::nullopt;
    return Repeat { integer (f[0]), number (f[1]), integer (f[2]) };
}

std::optional<Grid> grid (const juce::String& text)
{
    const auto f = fields (text);
    if (f.size() < 3)
        return std::nullopt;
    // The fourth field counts only when it is exactly "free"; further fields are ignored.
    return Grid { integer (f[0]), number (f[1]), number (f[2]), f.size() >= 4 && f[3] == "free" };
}

Select select (const juce::String& text)
{
    // "track:3" gives track 3; without a ":" the entry is 0.
    return { text.startsWith ("track"), integer (text.fromFirstOccurrenceOf (":", false, false)) };
}

PlayFrom playFrom (const juce::String& text)
{
    PlayFrom p;
    // The whole word is tested before the leading "t": "t3" means transition 3, "42.5" means 42.5
    // seconds.
    if (text == "dots")
        p.kind = PlayFrom::Kind::dots;
    else if (text.startsWith ("t"))
    {
        p.kind = PlayFrom::Kind::transition;
        p.transition = integer (text.substring (1));
    }
    else
        p.seconds = number (text);
    return p;
}

MixExporter::Format exportFormat (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase().trimCharactersAtStart (".");
    if (ext == "aiff" || ext == "aif")
        return MixExporter::Format::aiff;
    if (ext == "flac")
        return MixExporter::Format::flac;
    if (ext == "m4a" || ext == "aac" || ext == "mp4")
        return MixExporter::Format::aac;
    return MixExporter::Format::wav;
}
}

namespace MixDemoText
{
juce::String formatted (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy (again, args);
    const auto n = std::vsnprintf (nullptr, 0, format, args);
    va_end (args);
    juce::String out;
    if (n > 0)
    {
        // The measured length leaves out the closing zero, hence the extra byte.
        std::vector<char> buffer ((size_t) n + 1);
        std::vsnprintf (buffer.data(), buffer.size(), format, again);
        out = juce::String::fromUTF8 (buffer.data(), n);
    }
    va_end (again);
    return out;
}

const char* styleName (ombrex::TransitionPreset preset) noexcept
{
    return ombrex::presetTitle (preset);
}

juce::String fixed (double value, int decimals)
{
    return formatted ("%.*f", decimals, value);
}
}
