#pragma once

namespace ombrex::sampler
{
/** The sampler's one state-variable filter: two trapezoidal integrators per channel
    (the topology-preserving form), so the cutoff can move every slice without clicks
    or blow-ups. One update gives the low-, high- and band-pass outputs; the band-pass
    is scaled by the damping so it peaks at unity. Coefficients are double, the
    integrators float. Stereo: the pad voices, the rack filter and the bus chain's
    filter each own one.

    Audio thread: setCutoff, process and reset; nothing allocates. setCutoff leaves the
    integrators alone. */
class StateVariableFilter
{
public:
    enum class Response
    {
        lowPass,
        highPass,
        bandPass
    };

    /// Cutoff in Hz (held at or below 0.45 of the rate) and damping 1 ÷ Q.
    void setCutoff (double rate, double cutoff, double damping) noexcept;

    /// One sample of channel 0 or 1 through the filter.
    double process (int channel, double x, Response response) noexcept
    {
        float& s1 = state[channel][0];
        float& s2 = state[channel][1];
        const double d = x - s2;
        const double band = a1 * s1 + a2 * d;
        const double low = s2 + a2 * s1 + a3 * d;
        s1 = (float) (2 * band - s1);
        s2 = (float) (2 * low - s2);
        switch (response)
        {
            case Response::lowPass:
                return low;
            case Response::highPass:
                return x - k * band - low;
            case Response::bandPass:
                return k * band;
        }
        return low;
    }

    void reset() noexcept { state[0][0] = state[0][1] = state[1][0] = state[1][1] = 0; }

private:
    double a1 = 0, a2 = 0, a3 = 0, k = 0;
    float state[2][2] {};
};

/// The one-knob filter sweep of the rack filter and the bus chain's filter, from an
/// amount 0..1: within 0.02 of the centre off; below it a low-pass from 20 kHz down to
/// 200 Hz, above it a high-pass from 20 Hz up to 8 kHz.
struct FilterSweep
{
    bool on;
    StateVariableFilter::Response response;
    double cutoff;

    static FilterSweep at (float amount) noexcept;
};
}
