/*
 * Turns bytes in UTF-8, Latin-1 or UTF-16 into juce::String. The UTF-8 check and the UTF-8 decoder
 * both step through the data with sequenceAt, so they agree on what is malformed. Where characters
 * must be dropped, replaced or converted, the decoders write code points to a memory stream as
 * UTF-8 and build the string from it at the end.
 */
#include "core/TextBytes.h"

namespace ombrex::TextBytes
{
namespace
{
// Length of the well-formed sequence at data[i], or 0 when it is malformed; its code point in cp.
size_t sequenceAt (const uint8_t* data, size_t size, size_t i, juce::juce_wchar& cp) noexcept
{
    const uint8_t b0 = data[i];
    if (b0 < 0x80)
    {
        cp = b0;
        return 1;
    }

    size_t n;
    uint32_t value, minimum;
    if ((b0 & 0xe0) == 0xc0)
    {
        n = 2;
        value = b0 & 0x1fu;
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        // C0 80 decodes to 0, below 0x80, and is refused.
        minimum = 0x80;
    }
    else if ((b0 & 0xf0) == 0xe0)
    {
        n = 3;
        value = b0 & 0x0fu;
        minimum = 0x800;
    }
    else if ((b0 & 0xf8) == 0xf0)
    {
        n = 4;
        value = b0 & 0x07u;
        minimum = 0x10000;
    }
    else
        return 0;

    // Callers keep i below size, so the subtraction cannot wrap; the test comes before any
    // continuation byte is read.
    if (size - i < n)
        return 0;
    for (size_t k = 1; k < n; ++k)
    {
        if ((data[i + k] & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (data[i + k] & 0x3fu);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    cp = (juce::juce_wchar) value;
    return n;
}
}

bool isWellFormedUTF8 (const uint8_t* data, size_t size) noexcept
{
    for (size_t i = 0; i < size;)
    {
        juce::juce_wchar cp;
        const auto n = sequenceAt (data, size, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::String fromUTF8 (const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};
    if (isWellFormedUTF8 (data, size))
        return juce::String::fromUTF8 ((const char*) data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    juce::MemoryOutputStream out (size + 16);
    for (size_t i = 0; i < size;)
    {
        juce::juce_wchar cp;
        auto n = sequenceAt (data, size, i, cp);
        if (n == 0)
        {
            cp = 0xfffd;
            // Only one byte is passed over, so decoding resumes at the very next one: E2 82 41
            // gives two U+FFFD, then "A".
            n = 1;
        }
        if (cp == 0)
            cp = 0xfffd; // juce::String cannot hold a zero character
        out.appendUTF8Char (cp);
        i += n;
    }
    return out.toUTF8();
}

juce::String fromLatin1 (const uint8_t* data, size_t size)
{
    // A byte from 0x80 up takes two bytes in UTF-8, so twice the input holds the longest result.
    // Zero bytes are left out below.
    juce::MemoryOutputStream out (size * 2 + 1);
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            out.appendUTF8Char ((juce::juce_wchar) data[i]);
    return out.toUTF8();
}

juce::String fromUTF16 (const uint8_t* data, size_t size, bool bigEndian, bool stopAtZero)
{
    const size_t units = size / 2;
    auto unitAt = [&] (size_t k) -> uint32_t {
        const uint8_t a = data[2 * k], b = data[2 * k + 1];
        return bigEndian ? (uint32_t) ((a << 8) | b) : (uint32_t) ((b << 8) | a);
    };

    // One unit gives at most three bytes of UTF-8; a surrogate pair gives four for its two units.
    juce::MemoryOutputStream out (units * 3 + 1);
    for (size_t k = 0; k < units; ++k)
    {
        uint32_t u = unitAt (k);
        if (u == 0)
        {
            if (stopAtZero)
                break;
            continue;
        }
        juce::juce_wchar cp = (juce::juce_wchar) u;
        if (u >= 0xd800 && u <= 0xdbff)
        {
            // A high surrogate in the last unit gets 0 as its partner, which fails the range test
            // and ends as U+FFFD.
            const uint32_t low = k + 1 < units ? unitAt (k + 1) : 0;
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra step of k then passes over the low half.
                cp = (juce::juce_wchar) (0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
                ++k;
            }
            else
            {
                // The following unit is not consumed; the next turn decodes it by itself.
                cp = 0xfffd;
            }
        }
        else if (u >= 0xdc00 && u <= 0xdfff)
        {
            cp = 0xfffd;
        }
        out.appendUTF8Char (cp);
    }
    return out.toUTF8();
}
}
