#pragma once
#include "core/JuceBase.h"
#include <cstdint>
#include <optional>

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
}
