#pragma once
#include "sampler/Kit.h"
#include "audio/Biquad.h"

namespace ombrex::sampler
{
/** A bus's equaliser: low cut, low shelf, mid peak, high shelf and high cut. The
    coefficients are recomputed only when the settings change; a neutral bus passes
    untouched. Audio thread: process; prepare on the message thread. */
class BusEq
{
public:
    void prepare (double sampleRate) noexcept;
    /// Applies the bus's cuts and bands, each band's gain being the setting plus its offset in dB.
    void process (float* left, float* right, int n, const Bus& bus, double lowOffset, double midOffset,
                  double highOffset) noexcept;

private:
    double rate = 44100;
    mic::Biquad stages[2][5];
    double cached[6] { -1, -1, 99, 99, -1, 99 };
};
}
