/*
 * Works out an arpeggio step from its inputs alone: notesAt lays the held notes out over the
 * octaves and turns the step number into an index by the pattern, so no position is kept between
 * calls and any step can be asked for in any order. snapToScale is a separate stage that moves a
 * single note using the scale table. State::remove closes the gap a released note leaves in the
 * parallel arrays.
 */
#include "sampler_engine/Arpeggiator.h"
#include <algorithm>

namespace ombrex::sampler::arp
{
namespace
{
// Bit d stands for the pitch class d semitones above the root. The position in the table is the
// scale number snapToScale takes, so the order must not change on its own.
constexpr std::array<uint16_t, scaleCount> scaleMasks {
    0xfff,                                                         // chromatic
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 11, // major
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 10, // minor
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 10, // dorian
    1 << 0 | 1 << 1 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 10, // phrygian
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 6 | 1 << 7 | 1 << 9 | 1 << 11, // lydian
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 10, // mixolydian
    1 << 0 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 10,                   // minor pentatonic
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 7 | 1 << 9,                    // major pentatonic
    1 << 0 | 1 << 3 | 1 << 5 | 1 << 6 | 1 << 7 | 1 << 10,          // blues
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 11, // harmonic minor
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 11, // melodic minor
};

// The % of C++ keeps the sign of a negative step, so the period is added back: wrap (-1, 6) gives
// 5.
long long wrap (long long step, long long period) noexcept
{
    return ((step % period) + period) % period;
}
}

// Triplets last two thirds of the straight value: an eighth is 2 sixteenths, its triplet 4/3.
double rateFactor (Rate rate) noexcept
{
    switch (rate)
    {
        case Rate::quarter:
            return 4;
        case Rate::eighth:
            return 2;
        case Rate::sixteenth:
            return 1;
        case Rate::thirtySecond:
            return 0.5;
        case Rate::quarterTriplet:
            return 8.0 / 3.0;
        case Rate::eighthTriplet:
            return 4.0 / 3.0;
        case Rate::sixteenthTriplet:
            return 2.0 / 3.0;
    }
    return 1;
}

// Notes past maxHeld are ignored, and out needs room for all the notes used, as the chord pattern
// fills that many.
int notesAt (const int* held, int count, Pattern pattern, int octaves, long long step, unsigned seed, int* out) noexcept
{
    const int n = std::min (count, maxHeld);
    if (n <= 0 || (int) pattern < 0 || (int) pattern >= patternCount)
        return 0;
    const int O = std::clamp (octaves, 1, 3);
    const int m = n * O;
    std::array<int, maxHeld> sorted {};
    std::copy (held, held + n, sorted.begin());
    std::sort (sorted.begin(), sorted.begin() + n);
    std::array<int, maxHeld * 3> U {}, V {};
    for (int o = 0; o < O; ++o)
        for (int i = 0; i < n; ++i)
        {
            // U stacks the sorted notes, V the notes as added: 60 64 67 over two octaves becomes
            // 60 64 67 72 76 79.
            U[(size_t) (o * n + i)] = sorted[(size_t) i] + 12 * o;
            V[(size_t) (o * n + i)] = held[i] + 12 * o;
        }
    auto u = [&U] (long long i) { return U[(size_t) i]; };
    const long long im = wrap (step, m);
    int note = 0;
    switch (pattern)
    {
        case Pattern::up:
            note = u (im);
            break;
        case Pattern::down:
            note = u (m - 1 - im);
            break;
        case Pattern::updown:
        {
            // With one note the period 2m − 2 would be 0 and wrap would divide by zero.
            if (m == 1)
            {
                note = u (0);
                break;
            }
            // The end notes sound once per turn: four notes give indices 0 1 2 3 2 1.
            const long long i = wrap (step, 2 * m - 2);
            note = i < m ? u (i) : u (2 * (m - 1) - i);
            break;
        }
        case Pattern::updown_ends:
        {
            // Both ends sound twice: three notes give 0 1 2 2 1 0.
            const long long i = wrap (step, 2 * m);
            note = i < m ? u (i) : u (2 * m - 1 - i);
            break;
        }
        case Pattern::random:
        {
            // A hash of seed and step instead of a running generator: the same pair gives the same
            // note again.
            uint64_t h = ((uint64_t) seed << 32) ^ (uint64_t) step;
            h ^= h >> 33;
            h *= 0xFF51AFD7ED558CCDull;
            h ^= h >> 33;
            h *= 0xC4CEB9FE1A85EC53ull;
            h ^= h >> 33;
            note = u ((long long) (h % (uint64_t) m));
            break;
        }
        case Pattern::played:
            note = V[(size_t) im];
            break;
        case Pattern::chord:
        {
            // Each step lifts the whole chord an octave, starting over after O steps.
            const int shift = 12 * (int) wrap (step, O);
            for (int i = 0; i < n; ++i)
                out[i] = sorted[(size_t) i] + shift;
            return n;
        }
        case Pattern::converge:
            // Alternates low and high towards the middle: five notes give 0 4 1 3 2.
            note = im % 2 == 0 ? u (im / 2) : u (m - 1 - im / 2);
            break;
        case Pattern::diverge:
        {
            // Converge read backwards: five notes give 2 3 1 4 0.
            const long long j = m - 1 - im;
            note = j % 2 == 0 ? u (j / 2) : u (m - 1 - j / 2);
            break;
        }
        case Pattern::pinky:
        {
            if (m == 1)
            {
                note = u (0);
                break;
            }
            const long long i = wrap (step, 2 * m - 2);
            // The top note answers each lower one: four notes give 0 3 1 3 2 3.
            note = i % 2 == 0 ? u (i / 2) : u (m - 1);
            break;
        }
        case Pattern::thumb:
        {
            if (m == 1)
            {
                note = u (0);
                break;
            }
            const long long i = wrap (step, 2 * m - 2);
            // The bottom note comes before each higher one: four notes give 0 1 0 2 0 3.
            note = i % 2 == 0 ? u (0) : u (i / 2 + 1);
            break;
        }
    }
    out[0] = note;
    return 1;
}

int snapToScale (int note, int base, int scale, int root) noexcept
{
    const uint16_t mask = scaleMasks[(size_t) std::clamp (scale, 0, scaleCount - 1)];
    auto inScale = [mask] (int d) { return (mask >> (((d % 12) + 12) % 12) & 1) != 0; };
    // The scale is tested on the sounding pitch, but the note is returned without the base: base
    // 60, root 0, major, note 1 tests 61 and returns 0.
    const int d = note + base - root;
    if (inScale (d))
        return note;
    for (int k = 1; k <= 11; ++k)
    {
        // Down is tried before up at each distance, which settles ties downwards.
        if (inScale (d - k))
            return note - k;
        if (inScale (d + k))
            return note + k;
    }
    return note;
}

// Moves the three arrays together and keeps the order of the remaining notes. The index must be
// below count, which drops in any case.
void State::remove (int index) noexcept
{
    for (int i = index; i + 1 < count; ++i)
    {
        notes[(size_t) i] = notes[(size_t) (i + 1)];
        releaseAt[(size_t) i] = releaseAt[(size_t) (i + 1)];
        keyDown[(size_t) i] = keyDown[(size_t) (i + 1)];
    }
    --count;
}
}
