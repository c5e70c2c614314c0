#include "library/Identifiers.h"
#include <array>
#include <cstring>

namespace ombrex
{
juce::String newIdentifier()
{
    // juce::Uuid is random with the version 4 bits set; its dashed form is lower case.
    return juce::Uuid().toDashedString().toUpperCase();
}

bool isIdentifier (const juce::String& text) noexcept
{
    return identifierBits (text).has_value();
}

namespace
{
// Hex digit values of bytes; 16 marks every other byte.
constexpr auto hexValues = [] {
    std::array<uint8_t, 256> values {};
    values.fill (16);
    for (int c = '0'; c <= '9'; ++c)
        values[(size_t) c] = (uint8_t) (c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        values[(size_t) c] = (uint8_t) (c - 'A' + 10);
    return values;
}();
}

std::optional<IdentifierBits> identifierBits (const juce::String& text) noexcept
{
    // The text's own bytes: 36 ASCII characters, dashes at 8, 13, 18 and 23. The
    // length is checked first, so the digits are then read without a branch each.
    const auto* s = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    if (strnlen (reinterpret_cast<const char*> (s), 37) != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return std::nullopt;

    auto digits = [s] (int from, int count, uint64_t& word, unsigned& invalid) {
        for (int i = from; i < from + count; ++i)
        {
            const auto value = hexValues[s[i]];
            invalid |= value;
            word = (word << 4) | (value & 15u);
        }
    };
    IdentifierBits bits;
    unsigned invalid = 0;
    digits (0, 8, bits.high, invalid);
    digits (9, 4, bits.high, invalid);
    digits (14, 4, bits.high, invalid);
    digits (19, 4, bits.low, invalid);
    digits (24, 12, bits.low, invalid);
    if ((invalid & 16u) != 0)
        return std::nullopt;
    return bits;
}
}
