#include "interchange/M3UPlaylist.h"
#include "interchange/Interop.h"
#include "core/TextBytes.h"
#include <cstring>

namespace ombrex::M3UPlaylist
{
juce::StringArray parse (const juce::MemoryBlock& bytes, const juce::File& playlistFolder)
{
    auto* data = static_cast<const uint8_t*> (bytes.getData());
    size_t size = bytes.getSize();
    if (size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf)
        data += 3, size -= 3;
    // The text ends at the first zero byte, as it would for any C string reader.
    if (const void* zero = size > 0 ? std::memchr (data, 0, size) : nullptr)
        size = (size_t) (static_cast<const uint8_t*> (zero) - data);

    const auto text =
        TextBytes::isWellFormedUTF8 (data, size) ? TextBytes::fromUTF8 (data, size) : TextBytes::fromLatin1 (data, size);

    juce::StringArray paths;
    juce::StringArray lines;
    lines.addLines (text); // LF, CR LF and CR
    for (const auto& raw : lines)
    {
        auto line = raw.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithIgnoreCase ("file:"))
        {
            paths.add (Interop::pathFromFileURL (line));
            continue;
        }
        if (Interop::isDrivePath (line))
        {
            paths.add (line);
            continue;
        }
        line = line.replaceCharacter ('\\', '/');
        if (line.startsWithChar ('/') || line.startsWithChar ('~'))
            paths.add (line);
        else
            paths.add (playlistFolder.getChildFile (line).getFullPathName());
    }
    return paths;
}
}
