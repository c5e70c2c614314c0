#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>

/** Decoding of text bytes from files that other programs wrote. Every
    function accepts any bytes: malformed sequences never reach juce::String. */
namespace ombrex::TextBytes
{
/// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isWellFormedUTF8 (const uint8_t* data, size_t size) noexcept;

/// UTF-8 text; each malformed sequence becomes U+FFFD.
juce::String fromUTF8 (const uint8_t* data, size_t size);

/// ISO-8859-1 text, one character per byte.
juce::String fromLatin1 (const uint8_t* data, size_t size);

/// UTF-16 text of size / 2 code units (a last odd byte is ignored); pairs give one
/// character, lone surrogates become U+FFFD. Stops at a zero unit when stopAtZero is set.
juce::String fromUTF16 (const uint8_t* data, size_t size, bool bigEndian, bool stopAtZero);
}
