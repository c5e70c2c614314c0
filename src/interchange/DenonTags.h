#pragma once
#include "core/JuceIncludes.h"
#include <optional>

namespace ombrex
{
struct Track;
}

/** Tags and file conversion for older Denon media players, which build their track
    database from ID3 tags and read MP3 and 16-bit 44.1 kHz WAV: a fresh ID3v2.3 tag
    in front of the untouched MP3 frames and a 128-byte ID3v1 tag behind them. Pure
    functions and file writers for the export job's thread. */
namespace ombrex::Denon
{
/** The values written into one exported MP3. */
struct Tags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String genre;
    juce::String comment;
    std::optional<double> bpm;
    juce::String key; ///< key name ("Am", "C#")

    /// A library track's values: no placeholder artist, the Camelot key in the
    /// comment (never empty), the key's name for TKEY.
    static Tags of (const Track& track);
};

/// True when no character is above U+00FF (the text fits ISO-8859-1).
bool isLatin1 (const juce::String& text);
/// Appends the text as ISO-8859-1 (encoding 0) or as FF FE and UTF-16LE (encoding 1).
void encodedText (juce::MemoryOutputStream& out, const juce::String& text);
/// Appends a frame: id, plain 32-bit big-endian body size, two zero flag bytes, body.
void frame (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body);
/// Appends a text frame (encoding byte and text, no terminator); nothing for an empty text.
void textFrame (juce::MemoryOutputStream& out, const char* id, const juce::String& text);

/// The new ID3v2.3 tag: our frames, the frames worth keeping from the old tag
/// (other frames of a v2.3 tag; PRIV and GEOB of a v2.4 tag), 1024 bytes of padding.
juce::MemoryBlock id3v23 (const Tags& tags, const juce::MemoryBlock& oldTag);
/// The 128-byte ID3v1 tag: title, artist and album folded to ASCII, no genre.
juce::MemoryBlock id3v1 (const Tags& tags);

/// Copies an MP3 to out with new tags, its audio frames byte for byte. The file is
/// written under a temporary name and renamed into place: on failure out is as it was,
/// and the cause goes to `why`.
bool rewriteMp3 (const juce::File& source, const juce::File& out, const Tags& tags, juce::String* why = nullptr);
}

namespace DenonExport
{
/// Converts any readable audio file to 16-bit 44.1 kHz stereo WAV with its title,
/// artist and "Ombrex" in the INFO chunk (mono is doubled, other rates resampled).
/// Written under a temporary name and renamed into place: on failure, or when
/// `shouldStop` answers true between blocks, out is as it was. A failure's cause goes to `why`.
bool toWav16 (const juce::File& source, const juce::File& out, const juce::String& title, const juce::String& artist,
              const std::function<bool()>& shouldStop = {}, juce::String* why = nullptr);
}
