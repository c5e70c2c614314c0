#pragma once
#include <optional>
#include <string>

namespace ombrex
{
/** A musical key: tonic pitch class (0 = C … 11 = B) and mode (0 major, 1 minor).
    Converts to and from Camelot text ("8A" A minor, "8B" C major). A plain value;
    safe on any thread. */
struct MusicalKey
{
    int pitchClass = 0;
    int mode = 0;

    /// Parses Camelot text; empty when the text is not Camelot notation.
    static std::optional<MusicalKey> fromCamelot (const std::string& text);

    /// The Camelot number 1..12 of this key (C major and A minor are 8).
    int camelotNumber() const noexcept;
    /// The Camelot text, such as "8A".
    std::string camelot() const;
    /// The pitch name, followed by "m" for a minor key ("C#m", "Bb").
    std::string name() const;
    /// Whether the two keys mix harmonically: same mode and at most one step apart
    /// on the Camelot wheel, or relative major and minor.
    bool isCompatible (const MusicalKey& other) const noexcept;

    bool operator== (const MusicalKey&) const = default;
};
}
