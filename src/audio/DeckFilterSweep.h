#pragma once
#include "audio/Biquad.h"
#include <array>

/** A deck's one-knob filter: left of the centre a low-pass, right of it a
    high-pass, its cutoff gliding on a log scale. Audio thread: process (prepare
    runs at device start). */
class DeckFilterSweep
{
public:
    void prepare (double deviceRate) noexcept;
    /// Runs n frames in place for the knob at `position`, -1 (low-pass) .. +1 (high-pass).
    void process (float* left, float* right, int n, float position) noexcept;

private:
    /// Knob positions this close to the centre switch the filter off.
    static constexpr float centreDeadZone = 0.02f;
    /// The low-pass falls from 20 kHz at the centre to 200 Hz at the left end...
    static constexpr double lowPassTopHz = 20000.0, lowPassRange = 0.01;
    /// ...and the high-pass rises from 20 Hz at the centre to 10 kHz at the right end.
    static constexpr double highPassBottomHz = 20.0, highPassRange = 500.0;
    /// Each slice the cutoff covers this fraction of the (logarithmic) way to the knob.
    static constexpr double glidePerSlice = 0.35;
    static constexpr double lowestHz = 10.0, highestFractionOfRate = 0.45;
    /// alpha = sin w / 1.4142: a Butterworth-like response.
    static constexpr double sectionQ = 0.7071;

    double fs = 44100.0;
    bool active = false;
    double cutoff = 0.0; ///< Hz of the last slice, negative for the low-pass
    std::array<ombrex::mic::Biquad, 2> sections {};

    void reset() noexcept;
};
