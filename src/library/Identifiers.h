#pragma once
#include "core/JuceBase.h"
#include <cstdint>
#include <optional>
#include <vector>

namespace ombrex
{
/// A fresh random (version 4) UUID as upper-case dashed text, the only form of
/// track, mix and entry identifiers the program writes.
juce::String newIdentifier();

/// True when the text is an upper-case dashed UUID (8-4-4-4-12 hex digits).
/// Identifiers name files and folders (waveforms, covers, stems), so anything
/// else is never used to build a path.
bool isIdentifier (const juce::String& text) noexcept;

/** The 128 bits an identifier's text spells, for keys that hash and compare as
    two words instead of 36 characters. */
struct IdentifierBits
{
    uint64_t high = 0, low = 0;

    bool operator== (const IdentifierBits&) const = default;
    /// Mixes both words; spelled-out identifiers need not be random.
    size_t hash() const noexcept
    {
        auto x = high ^ (low * 0x9e3779b97f4a7c15ull);
        x ^= x >> 32;
        x *= 0xd6e8feb86659fd93ull;
        x ^= x >> 32;
        return (size_t) x;
    }

    struct Hash
    {
        size_t operator() (const IdentifierBits& bits) const noexcept { return bits.hash(); }
    };
};

/// The bits of an identifier in the form isIdentifier accepts; nothing for any other text.
std::optional<IdentifierBits> identifierBits (const juce::String& text) noexcept;

/** Open addressing with linear probing from identifier bits to a position in a list:
    the key and the position share one 32-byte slot, so a probe reads a single cache
    line. At most half full; it doubles as it fills. The first of equal identifiers
    is kept. */
class IdentifierTable
{
public:
    static constexpr uint32_t unused = ~(uint32_t) 0;

    /// Empties the table, sized for `expected` entries.
    void reset (size_t expected);
    /// Adds the position unless the bits are already there.
    void add (const IdentifierBits& bits, uint32_t position);
    /// Removes the bits' entry; false when there was none.
    bool erase (const IdentifierBits& bits) noexcept;
    /// The bits' position, or unused.
    uint32_t find (const IdentifierBits& bits) const noexcept;

    size_t size() const noexcept { return count; }
    size_t capacity() const noexcept { return slots.size(); }

private:
    struct alignas (32) Slot
    {
        IdentifierBits bits;
        uint32_t position = unused;
    };

    std::vector<Slot> slots;
    size_t count = 0;

    static constexpr size_t npos = ~(size_t) 0;
    size_t slotOf (const IdentifierBits& bits) const noexcept;
    size_t indexOf (const IdentifierBits& bits) const noexcept;
};
}
