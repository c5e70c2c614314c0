/*
 * Reduces free text to a name that stands for one entry in a folder, and builds file paths by
 * joining strings. fileInFolder passes its name through fileNameFor first, while siblingFile takes
 * the name unchanged and isPlainFileName only tests one.
 */
#include "core/FileNames.h"

namespace ombrex
{
namespace
{
bool isControl (juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f;
}
}

bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~'))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '/' || *p == '\\' || isControl (*p))
            return false;
    return true;
}

juce::String fileNameFor (const juce::String& name, const juce::String& fallback)
{
    juce::String kept;
    kept.preallocateBytes (name.getNumBytesAsUTF8());
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControl (*p))
            kept += *p;
    // Trimming comes after the removal, which can expose spaces at the ends: "/ mix" becomes "
    // mix", then "mix".
    auto plain = kept.removeCharacters ("\"#@,;:<>*^|?\\/").trim();

    // Cut on a character boundary; what the cut leaves at the end is trimmed again.
    if (plain.getNumBytesAsUTF8() > (size_t) maxFileNameBytes)
    {
        auto p = plain.getCharPointer();
        size_t bytes = 0;
        int characters = 0;
        while (! p.isEmpty())
        {
            // With 100 letters of two bytes each, the 91st brings the sum to 182, so the loop
            // stops with 90 characters kept.
            bytes += juce::CharPointer_UTF8::getBytesRequiredFor (*p);
            if (bytes > (size_t) maxFileNameBytes)
                break;
            ++p;
            ++characters;
        }
        plain = plain.substring (0, characters).trimEnd();
    }

    // Each leading mark becomes one "_", so "..a" gives "__a" and the byte length stays within the
    // limit set above.
    int leading = 0;
    while (leading < plain.length() && (plain[leading] == '~' || plain[leading] == '.'))
        ++leading;
    if (leading > 0)
        plain = juce::String::repeatedString ("_", leading) + plain.substring (leading);

    // The second call has an empty fallback, so it can't recurse again.
    if (plain.isEmpty() && fallback.isNotEmpty())
        return fileNameFor (fallback, {});
    return plain;
}

juce::File fileInFolder (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    // A path of our own making: the framework's child look-up would read the name.
    return juce::File (folder.getFullPathName() + "/" + fileNameFor (name) + extension);
}

juce::File siblingFile (const juce::File& file, const juce::String& name)
{
    jassert (! name.containsAnyOf ("/"));
    return juce::File (file.getParentDirectory().getFullPathName() + "/" + name);
}
}
