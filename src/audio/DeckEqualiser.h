#pragma once
#include "audio/Biquad.h"
#include <array>

/** A deck's three-band equaliser: a low shelf, a mid peak and a high shelf whose
    gains follow the knobs slice by slice. Audio thread: process (prepare runs at
    device start). */
class DeckEqualiser
{
public:
    void prepare (double deviceRate) noexcept;
    /// Runs n frames in place, the band gains (dB) moving toward these knob values.
    void process (float* left, float* right, int n, float lowDb, float midDb, float highDb) noexcept;

private:
    static constexpr double lowShelfHz = 120.0;
    static constexpr double midPeakHz = 1000.0, midPeakOctaves = 1.5;
    static constexpr double highShelfHz = 6000.0;
    /// Each slice a band's gain covers this fraction of the way to its knob...
    static constexpr double glidePerSlice = 0.35;
    /// ...unless the knob is further than this away (a kill): then it jumps there.
    static constexpr double jumpDb = 30.0;
    /// Smaller moves keep the coefficients; a gain this close lands on the knob.
    static constexpr double recomputeDb = 0.001, snapDb = 0.01;
    /// A gain no knob reaches: forces fresh coefficients after prepare.
    static constexpr double unsetDb = 99.0;

    double fs = 44100.0;
    std::array<double, 3> gains { unsetDb, unsetDb, unsetDb };
    std::array<std::array<ombrex::mic::Biquad, 2>, 3> bands {};

    void setBand (int band, double gainDb) noexcept;
};
