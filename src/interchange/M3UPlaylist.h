#pragma once
#include <juce_core/juce_core.h>

namespace ombrex::M3UPlaylist
{
/** The entries of an M3U or M3U8 file as absolute paths, in order (repeats kept).
    The bytes are UTF-8 when they are well-formed UTF-8, otherwise ISO-8859-1;
    "#" lines are skipped; file URLs are decoded; drive paths, "/" and "~" paths
    are kept as they are; other lines are resolved against the playlist's folder.
    Pure: it does not look at the file system. */
juce::StringArray parse (const juce::MemoryBlock& bytes, const juce::File& playlistFolder);
}
