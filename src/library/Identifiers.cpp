#include "library/Identifiers.h"
#include <algorithm>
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

size_t IdentifierTable::slotOf (const IdentifierBits& bits) const noexcept
{
    return bits.hash() & (slots.size() - 1);
}

void IdentifierTable::reset (size_t expected)
{
    // At most half full, a power of two in size.
    size_t size = 16;
    while (size < expected * 2)
        size *= 2;
    slots.assign (size, {});
    count = 0;
}

void IdentifierTable::add (const IdentifierBits& bits, uint32_t position)
{
    if ((count + 1) * 2 > slots.size())
    {
        // Double the size, so growing one by one costs little per element.
        auto old = std::move (slots);
        reset (std::max<size_t> (old.size(), 8));
        for (const auto& slot : old)
            if (slot.position != unused)
                add (slot.bits, slot.position);
    }
    const auto mask = slots.size() - 1;
    for (auto i = slotOf (bits);; i = (i + 1) & mask)
    {
        auto& slot = slots[i];
        if (slot.position == unused)
        {
            slot = { bits, position };
            ++count;
            return;
        }
        if (slot.bits == bits)
            return; // the first of equal identifiers wins
    }
}

size_t IdentifierTable::indexOf (const IdentifierBits& bits) const noexcept
{
    if (slots.empty())
        return npos;
    const auto mask = slots.size() - 1;
    for (auto i = slotOf (bits);; i = (i + 1) & mask)
    {
        const auto& slot = slots[i];
        if (slot.position == unused)
            return npos;
        if (slot.bits == bits)
            return i;
    }
}

uint32_t IdentifierTable::find (const IdentifierBits& bits) const noexcept
{
    const auto i = indexOf (bits);
    return i != npos ? slots[i].position : unused;
}

bool IdentifierTable::erase (const IdentifierBits& bits) noexcept
{
    auto hole = indexOf (bits);
    if (hole == npos)
        return false;
    const auto mask = slots.size() - 1;
    // Backward shift: every later slot of the run whose home is not cyclically
    // between the hole and itself moves into the hole, so no probe ever stops early.
    for (auto j = (hole + 1) & mask; slots[j].position != unused; j = (j + 1) & mask)
    {
        const auto home = slotOf (slots[j].bits);
        const bool staysPut = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (! staysPut)
        {
            slots[hole] = std::move (slots[j]);
            hole = j;
        }
    }
    slots[hole] = {};
    --count;
    return true;
}
}
