#pragma once
#include <juce_core/juce_core.h>

namespace ombrex
{
/** The texts, year and embedded cover read from one audio file. */
struct TrackTags
{
    juce::String title;
    juce::String artist;
    juce::String album;
    juce::String albumArtist;
    juce::String label;
    juce::String isrc;
    juce::String genre;
    juce::String composer;
    juce::String comment;
    int year = 0;
    /** The complete bytes of one JPEG or PNG file; empty when there is no cover. */
    juce::MemoryBlock cover;
};

/** Reads tags and covers. Stateless: safe on any thread, several files at once. */
namespace TagReader
{
/// Tags and cover of one file: the embedded ID3v2, MP4 and FLAC structures
/// first, then the framework reader's metadata for fields still empty. Never throws.
TrackTags read (const juce::File& file);

/// The embedded parsers alone (ID3v2 at the start or in a RIFF/AIFF chunk, the
/// MP4 cover, FLAC pictures), without opening an audio reader. Text blocks the
/// framework reads badly or not at all here (FLAC and Ogg Vorbis comments, MP4
/// text atoms, the RIFF INFO list) are added to fileMetadata as key/value pairs.
void readEmbedded (const juce::File& file, TrackTags& tags, juce::StringPairArray& fileMetadata);

/// Fills fields that are still empty from key/value metadata (keys compared without regard to case).
void applyMetadata (TrackTags& tags, const juce::StringPairArray& metadata);
}
}
