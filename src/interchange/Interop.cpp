#include "interchange/Interop.h"
#include "core/TextBytes.h"
#include <cstring>
#include <cwctype>

namespace ombrex::Interop
{
namespace
{
int hexValue (uint8_t c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%" and two hexadecimal digits becomes that byte; everything else is copied.
juce::String percentDecode (const juce::String& text)
{
    const auto* src = (const uint8_t*) text.toRawUTF8();
    const size_t size = std::strlen (text.toRawUTF8()); // the stored bytes, even when they are not UTF-8
    juce::MemoryBlock bytes;
    bytes.ensureSize (size);
    size_t out = 0;
    auto* dst = (uint8_t*) bytes.getData();
    for (size_t i = 0; i < size; ++i)
    {
        if (src[i] == '%' && i + 2 < size)
        {
            const int hi = hexValue (src[i + 1]), lo = hexValue (src[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                dst[out++] = (uint8_t) (hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        dst[out++] = src[i];
    }
    // A decoded zero byte would end the text early; keep it visible instead.
    for (size_t i = 0; i < out; ++i)
        if (dst[i] == 0)
            dst[i] = '?';
    return TextBytes::fromUTF8 (dst, out);
}
}

juce::String pathFromFileURL (const juce::String& url)
{
    auto text = url.trim();
    if (text.startsWithIgnoreCase ("file://localhost/"))
        text = text.substring (16);
    else if (text.startsWithIgnoreCase ("file:///"))
        text = text.substring (7);
    else if (text.startsWithIgnoreCase ("file://"))
        text = "//" + text.substring (7);
    else if (text.startsWithIgnoreCase ("file:"))
        text = text.substring (5);

    text = percentDecode (text);

    if (text.startsWithChar ('/') && isDrivePath (text.substring (1)))
        return text.substring (1).replaceCharacter ('/', '\\');
    if (text.startsWith ("//") && ! text.startsWith ("///"))
        return text.replaceCharacter ('/', '\\');
    return text;
}

bool isDrivePath (const juce::String& text)
{
    return text.length() >= 2 && std::iswalpha ((wint_t) text[0]) != 0 && text[1] == ':';
}
}
