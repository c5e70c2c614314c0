/*
 * Converts between pitch classes and Camelot numbers by arithmetic modulo 12, where one step on
 * the wheel is a fifth, or 7 semitones. Minor keys go through their relative major, so both modes
 * share one formula, and isCompatible compares the resulting numbers.
 */
#include "analysis/MusicalKey.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>

namespace ombrex
{
namespace
{
int wrap12 (int v) noexcept
{
    return ((v % 12) + 12) % 12;
}
}

std::optional<MusicalKey> MusicalKey::fromCamelot (const std::string& text)
{
    if (text.size() <= 1)
        return std::nullopt;

    const auto letter = (char) std::toupper ((unsigned char) text.back());
    const std::string numberText = text.substr (0, text.size() - 1);

    // Read like strtol: leading blanks and a sign accepted, stops at the first
    // non-digit, no digits at all reads as 0.
    errno = 0;
    const long n = std::strtol (numberText.c_str(), nullptr, 10);
    // The range check comes before n is narrowed to int below.
    if (errno == ERANGE || n < 1 || n > 12)
        return std::nullopt;

    // For 9, 9 + 4 wraps to 1 and 7 · 1 is 7, G major; 9A then adds 9 and wraps to 4, E minor.
    const int major = wrap12 (7 * wrap12 ((int) n + 4));
    if (letter == 'B')
        return MusicalKey { major, 0 };
    if (letter == 'A')
        return MusicalKey { wrap12 (major + 9), 1 };
    return std::nullopt;
}

int MusicalKey::camelotNumber() const noexcept
{
    const int relativeMajor = mode == 1 ? wrap12 (pitchClass + 3) : wrap12 (pitchClass);
    // Multiplying by 7 undoes itself modulo 12, since 49 leaves 1. G major: 49 wraps to 1, plus 7
    // plus 1 is 9.
    return wrap12 (wrap12 (7 * relativeMajor) + 7) + 1;
}

std::string MusicalKey::camelot() const
{
    return std::to_string (camelotNumber()) + (mode == 1 ? "A" : "B");
}

std::string MusicalKey::name() const
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return std::string (names[wrap12 (pitchClass)]) + (mode == 1 ? "m" : "");
}

bool MusicalKey::isCompatible (const MusicalKey& other) const noexcept
{
    const int h1 = camelotNumber() - 1;
    const int h2 = other.camelotNumber() - 1;
    const int diff = std::abs (h1 - h2);
    // Takes the shorter way round the wheel: 12 and 1 differ by 11, which becomes 1.
    const int d = std::min (diff, 12 - diff);
    if ((mode == 1) == (other.mode == 1))
        return d <= 1;
    return d == 0;
}
}
