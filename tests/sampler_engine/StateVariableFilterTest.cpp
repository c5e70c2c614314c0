// The sampler's state-variable filter alone: the gains its responses are built to have,
// the cutoff's ceiling, and a moving cutoff that keeps the state.
#include "sampler_engine/StateVariableFilter.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex::sampler;
using Response = StateVariableFilter::Response;

namespace
{
constexpr double rate = 48000;

/// The filter's gain for a sine, from the RMS of its settled answer.
double gainAt (double hz, double cutoff, double damping, Response response)
{
    StateVariableFilter f;
    f.setCutoff (rate, cutoff, damping);
    double sum = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const double y = f.process (0, std::sin (2 * 3.141592653589793 * hz * i / rate), response);
        if (i >= 24000)
            sum += y * y;
    }
    return std::sqrt (2 * sum / 24000);
}
}

TEST (StateVariableFilter, ResponsesHaveTheirGainsAtCutoffAndFarFromIt)
{
    // At the 1 kHz cutoff the low- and high-pass give Q = 1 / damping, the band-pass 1;
    // far from it the pass band is flat and the stop band has fallen 12 dB an octave.
    struct Case
    {
        Response response;
        double hz, damping, gain, tolerance;
    };
    const Case cases[] = {
        { Response::lowPass, 1000, 1.0 / 0.7071, 0.7071, 0.005 },
        { Response::lowPass, 1000, 0.25, 4.0, 0.03 },
        { Response::lowPass, 50, 1.41, 1.0, 0.005 },
        { Response::lowPass, 10000, 1.41, 0.01, 0.01 },
        { Response::highPass, 1000, 1.0 / 0.7071, 0.7071, 0.005 },
        { Response::highPass, 1000, 0.5, 2.0, 0.02 },
        { Response::highPass, 20000, 1.41, 1.0, 0.01 },
        { Response::highPass, 100, 1.41, 0.01, 0.01 },
        { Response::bandPass, 1000, 0.3, 1.0, 0.01 },
        { Response::bandPass, 100, 0.3, 0.0, 0.04 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (int) c.response << " at " << c.hz << " Hz, damping " << c.damping);
        EXPECT_NEAR (gainAt (c.hz, 1000, c.damping, c.response), c.gain, c.tolerance);
    }
}

TEST (StateVariableFilter, CutoffStopsBelowNyquistAndMovesWithoutLosingState)
{
    StateVariableFilter ceiling, above;
    ceiling.setCutoff (rate, 0.45 * rate, 1.0);
    above.setCutoff (rate, 40000, 1.0);
    for (int i = 0; i < 256; ++i)
    {
        const double x = std::sin (i * 0.37);
        ASSERT_EQ (ceiling.process (0, x, Response::lowPass), above.process (0, x, Response::lowPass)) << i;
    }

    // A settled low-pass keeps passing DC when its cutoff moves; reset empties it.
    StateVariableFilter f;
    f.setCutoff (rate, 200, 1.0);
    double y = 0;
    for (int i = 0; i < 4800; ++i)
        y = f.process (1, 0.5, Response::lowPass);
    ASSERT_NEAR (y, 0.5, 1e-6);
    f.setCutoff (rate, 5000, 0.3);
    EXPECT_NEAR (f.process (1, 0.5, Response::lowPass), 0.5, 1e-4);
    EXPECT_NEAR (f.process (0, 0.0, Response::lowPass), 0.0, 1e-12) << "the channels are apart";
    f.reset();
    EXPECT_EQ (f.process (1, 0.0, Response::lowPass), 0.0);
}

TEST (StateVariableFilter, SweepIsOffAtTheCentreAndCoversBothSides)
{
    struct Case
    {
        float amount;
        bool on;
        Response response;
        double cutoff;
    };
    const Case cases[] = {
        { 0.5f, false, Response::lowPass, 0 },    { 0.481f, false, Response::lowPass, 0 },
        { 0.519f, false, Response::lowPass, 0 },  { 0.0f, true, Response::lowPass, 200 },
        { 0.25f, true, Response::lowPass, 2000 }, { 1.0f, true, Response::highPass, 8000 },
        { 0.75f, true, Response::highPass, 400 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        const auto s = FilterSweep::at (c.amount);
        EXPECT_EQ (s.on, c.on);
        if (c.on)
        {
            EXPECT_EQ (s.response, c.response);
            EXPECT_NEAR (s.cutoff, c.cutoff, c.cutoff * 1e-9);
        }
    }
}
