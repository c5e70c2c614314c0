#pragma once
#include "sampler/Kit.h"
#include <utility>

/** Edits of one bank's step pattern, for the chosen pad rows (bit p of `pads` = pad p):
    quantise, shift, reverse, doubling and halving, humanise and transpose. A hit moves with its lock and knob locks; when two hits
    land on one step the louder stays (at equal velocity the one from the earlier step).
    Every row a tool moves keeps its slots at or beyond the pattern length empty. They
    change only the model and allocate nothing; the studio calls them on the message thread. */
namespace ombrex::sampler::tools
{
/// Quantise grids; the value is also the index a caller passes (see gridFromIndex).
enum class Grid : int
{
    quarter,
    eighth,
    sixteenth,
    thirtySecond,
    eighthTriplet,
    sixteenthTriplet
};

/// The grid of an index clamped to 0..5.
Grid gridFromIndex (int index) noexcept;
/// Grid spacing in steps: 4, 2, 1, 0.5, 4/3, 2/3.
double spacing (Grid grid) noexcept;

/// Moves every hit of the chosen rows to the nearest grid point (stored as step and nudge).
void quantise (Bank& bank, unsigned short pads, Grid grid) noexcept;
/// Moves every hit of the chosen rows `steps` later (negative: earlier), wrapping at the length.
void shift (Bank& bank, unsigned short pads, int steps) noexcept;
/// Mirrors the chosen rows in time over the pattern length.
void reverse (Bank& bank, unsigned short pads) noexcept;

/// Repeats the pattern after itself in every row and doubles the length; false (nothing
/// changed) when the doubled length would pass 64 steps.
bool doubleLength (Bank& bank) noexcept;
/// Halves the length and empties every row from the new length on; false (nothing
/// changed) unless the length is 32 or 64.
bool halveLength (Bank& bank) noexcept;
/// Random nudges (from an amount of 3 on) and velocity offsets of up to `amount`
/// (1..30) on the chosen rows' hits; the same bank index, amount and pattern always
/// give the same result. Nudges move all rows of a step together.
void humanise (Bank& bank, unsigned short pads, int amount, int bankIndex) noexcept;
/// Adds semitones to the pitch locks of the chosen rows' hits (kept within -12..12).
void transpose (Bank& bank, unsigned short pads, int semitones) noexcept;

/// Where a hit at `position` steps from the pattern start is stored in a pattern of
/// `length` steps: the step and the nudge in ticks (-11..11) of 1/24 step.
std::pair<int, int> placeAt (double position, int length) noexcept;
}
