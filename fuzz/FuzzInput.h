#pragma once
#include "library/TagReader.h"
#include <unistd.h>

/** Hands one fuzz input to the tag reader as a file: prefix + data in a file of this process. */
inline void readAsFile (const void* prefix, size_t prefixSize, const uint8_t* data, size_t size)
{
    // One file per process, removed when the run ends.
    static const struct ScratchFile
    {
        juce::File file =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tamberlo-fuzz-" + juce::String (getpid()));
        ~ScratchFile() { file.deleteFile(); }
    } scratch;
    const auto& file = scratch.file;
    {
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        if (prefixSize > 0)
            out.write (prefix, prefixSize);
        if (size > 0)
            out.write (data, size);
    }
    ombrex::TrackTags tags;
    juce::StringPairArray metadata;
    ombrex::TagReader::readEmbedded (file, tags, metadata);
    // A cover is only ever a whole JPEG or PNG file.
    if (! tags.cover.isEmpty())
    {
        const auto* c = static_cast<const uint8_t*> (tags.cover.getData());
        if (tags.cover.getSize() <= 8 || ! (c[0] == 0xff || c[0] == 0x89))
            __builtin_trap();
    }
}
