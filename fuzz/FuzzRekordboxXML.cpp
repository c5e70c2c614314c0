// rekordbox collection XML: the document reader, grid rebuilding, key names and the playlist tree.
#include "interchange/Interop.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 ((const char*) data, (int) size);
    const auto result = ombrex::Interop::parseRekordboxXML (text);
    if (result.error.isNotEmpty() && (! result.tracks.empty() || ! result.playlists.empty()))
        __builtin_trap();
    return 0;
}
