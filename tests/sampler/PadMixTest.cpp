// The bus equaliser and sidechain ducking of the pad engine's buses.
#include "PadEngineFixtures.h"
#include "sampler/BusEq.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
std::vector<float> sine (double hz, int n, float level = 0.25f)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = level * (float) std::sin (2 * juce::MathConstants<double>::pi * hz * i / 48000.0);
    return v;
}

/// Gain of a bus equaliser for a sine, measured over the second half of one second.
float eqGain (const Bus& bus, double hz, double lowOffset = 0)
{
    BusEq eq;
    eq.prepare (48000);
    auto l = sine (hz, 48000), r = l;
    for (int at = 0; at < 48000; at += 64)
        eq.process (l.data() + at, r.data() + at, 64, bus, lowOffset, 0, 0);
    float peak = 0;
    for (int i = 24000; i < 48000; ++i)
        peak = std::max (peak, std::abs (l[(size_t) i]));
    return peak / 0.25f;
}
}

TEST (PadMix, BusEqualiser)
{
    Bus neutral;
    {
        SCOPED_TRACE ("a neutral bus passes bit for bit");
        BusEq eq;
        eq.prepare (48000);
        auto l = sine (440, 512), r = sine (660, 512);
        const auto l0 = l, r0 = r;
        eq.process (l.data(), r.data(), 512, neutral, 0, 0, 0);
        EXPECT_EQ (l, l0);
        EXPECT_EQ (r, r0);
    }
    Bus lowBoost = neutral;
    lowBoost.low = 15;
    EXPECT_NEAR (eqGain (lowBoost, 30), std::pow (10.0f, 15.0f / 20), 0.6f);
    EXPECT_NEAR (eqGain (lowBoost, 5000), 1.0f, 0.05f);
    // Offsets reach beyond the settings' ±15 dB but stop at ±24 dB.
    EXPECT_FLOAT_EQ (eqGain (lowBoost, 30, 20), eqGain (lowBoost, 30, 9));
    EXPECT_GT (eqGain (lowBoost, 30, 9), eqGain (lowBoost, 30, 5) * 1.3f);
    Bus cuts = neutral;
    cuts.lowCut = 1000;
    cuts.highCut = 2000;
    EXPECT_LT (eqGain (cuts, 100), 0.02f);
    EXPECT_LT (eqGain (cuts, 15000), 0.03f);
    EXPECT_GT (eqGain (cuts, 1400), 0.6f);
}

TEST (PadMix, DuckingFollowsItsSource)
{
    struct Case { int fromKind, fromIndex; float expectedGain; };
    // A steady −6 dB source with threshold −24 dB, ratio 4 and amount 12: 12 dB less.
    const Case cases[] = {
        { Duck::fromPad, 0, std::pow (10.0f, -12.0f / 20) },
        { Duck::fromBus, 0, std::pow (10.0f, -12.0f / 20) },
        { Duck::fromBus, 1, 1.0f },   // a bus never ducks from itself
        { Duck::noSource, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "from kind " << c.fromKind << " index " << c.fromIndex);
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.pads[1].bus = 1;
        lab.buses[1].duck = { c.fromKind, c.fromIndex, -24, 4, 5, 150, 12 };
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (48000, 0.5011872f));
        rig.engine->setSound (1, test::constantSound (48000, 0.1f));
        rig.render (64);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        rig.engine->push ({ Event::press, 1, 1.0f, 0 });
        const auto out = rig.render (9600);
        // The output is pad 0 plus the ducked pad 1.
        EXPECT_NEAR ((out.getSample (0, 9000) - 0.5011872f) / 0.1f, c.expectedGain, 2e-3f);
        if (c.expectedGain < 1)
            EXPECT_NEAR (rig.engine->duckReduction[1].load(), -12.0f, 1e-3f);
        else
            EXPECT_EQ (rig.engine->duckReduction[1].load(), 0.0f);
    }
}
