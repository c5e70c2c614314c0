#pragma once
#include "sampler/Kit.h"
#include <array>
#include <cstdint>

/** The arpeggiator's note choice and scale snapping, and the held-note state of one pad.
    Plain functions and a value type without allocation: the pad engine runs them on the
    audio thread, offline prints of arpeggios on the message thread. */
namespace ombrex::sampler::arp
{
constexpr int maxHeld = 16;

/// The notes to play at a step of the pattern over the held notes (in the order they
/// were added), spread over 1..3 octaves; returns how many were written to out (the
/// chord pattern writes every held note, the others one; 0 with nothing held).
int notesAt (const int* held, int count, Pattern pattern, int octaves, long long step, unsigned seed, int* out) noexcept;

/// Moves a note by the smallest offset (the lower one on a tie) that puts base + note
/// on a pitch class of the scale above the root.
int snapToScale (int note, int base, int scale, int root) noexcept;

/// Sixteenth-note steps per arpeggiator step for a rate (1 for a value outside the list).
double rateFactor (Rate rate) noexcept;

/// The held notes of one pad and where its pattern stands.
struct State
{
    std::array<int, maxHeld> notes {};
    std::array<long long, maxHeld> releaseAt {}; ///< -1 = held by a key
    std::array<bool, maxHeld> keyDown {};
    int count = 0;
    float velocity = 1.0f;
    long long next = -1; ///< sample time of the next step, -1 idle
    long long step = 0;

    void remove (int index) noexcept;
    void reset() noexcept { count = 0, next = -1, step = 0; }
};
}
