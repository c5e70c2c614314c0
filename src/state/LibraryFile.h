#pragma once
#include "state/Track.h"
#include "mix/Mix.h"
#include <vector>

namespace ombrex
{
/// One track record of library.json, members in the file's order.
juce::var trackToVar (const Track& track);
/// Reads one track record leniently: never fails; missing, null and mistyped
/// members give the track's defaults.
Track trackFromVar (const juce::var& value);

/// One mix record of library.json.
juce::var mixToVar (const Mix& mix);
/// Reads one mix record leniently: never fails.
Mix mixFromVar (const juce::var& value);

/** library.json as a whole: {"version": 1, "tracks": [...], "mixes": [...]}. */
struct LibraryFile
{
    struct Contents
    {
        std::vector<Track> tracks;
        std::vector<Mix> mixes;
        /// Set when the file exists but could not be read whole; the lists then
        /// hold what could be read, and the file must be kept.
        bool damaged = false;
        juce::String problem;
    };

    /// Reads the file. A missing or blank file gives empty lists; a damaged one
    /// gives what could be read and says so. Never throws.
    static Contents read (const juce::File& file);

    /// The whole document as text (UTF-8, CR LF line ends).
    static void write (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

    /// Replaces the file whole through a temporary file beside it. Returns an
    /// empty text on success, else why it failed; the old file is then untouched.
    static juce::String save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes);

    /// Time text: ISO 8601 local time with dividers, milliseconds and offset.
    static juce::String timeText (juce::Time time);
    /// Parses time text; the epoch when it does not parse.
    static juce::Time timeFromText (const juce::String& text);
};

/// Lenient conversions of parsed JSON values, shared by the record readers.
namespace jsonread
{
    /// The member's value converted to text; empty when missing, null or a container.
    juce::String text (const juce::var& object, const juce::Identifier& key);
    /// As the framework converts a parsed value to a number; 0 when missing or null.
    double number (const juce::var& value);
    double number (const juce::var& object, const juce::Identifier& key);
    /// As an integer, without undefined conversions of huge or non-finite numbers.
    int integer (const juce::var& value);
    int integer (const juce::var& object, const juce::Identifier& key);
    bool boolean (const juce::var& object, const juce::Identifier& key);
    /// The object has a member of that name, whatever its value.
    bool present (const juce::var& object, const juce::Identifier& key);
}
}
