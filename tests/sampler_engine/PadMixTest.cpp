// The bus equaliser and sidechain ducking of the pad engine's buses.
#include "GoldenRender.h"
#include "PadEngineFixtures.h"
#include "sampler_engine/BusEffect.h"
#include "sampler_engine/BusEq.h"
#include <set>
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
// The default level of 0.25 is also the divisor in eqGain, so the two have to change together.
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
    // Works in slices of 64 frames, which divide 48000 exactly, so no slice runs past the end of
    // the buffers.
    for (int at = 0; at < 48000; at += 64)
        eq.process (l.data() + at, r.data() + at, 64, bus, lowOffset, 0, 0);
    float peak = 0;
    // The first half second is left out so that the filters have settled before the peak is taken.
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
        // Different tones on the two sides would reveal a swap or a leak between the channels.
        auto l = sine (440, 512), r = sine (660, 512);
        const auto l0 = l, r0 = r;
        eq.process (l.data(), r.data(), 512, neutral, 0, 0, 0);
        EXPECT_EQ (l, l0);
        EXPECT_EQ (r, r0);
    }
    Bus lowBoost = neutral;
    lowBoost.low = 15;
    // 15 dB is a factor of about 5.6 at 30 Hz, while 5000 Hz lies far above the low band and keeps
    // its level.
    EXPECT_NEAR (eqGain (lowBoost, 30), std::pow (10.0f, 15.0f / 20), 0.6f);
    EXPECT_NEAR (eqGain (lowBoost, 5000), 1.0f, 0.05f);
    // Offsets reach beyond the settings' ±15 dB but stop at ±24 dB.
    EXPECT_FLOAT_EQ (eqGain (lowBoost, 30, 20), eqGain (lowBoost, 30, 9));
    // An offset of 9 gives 15 + 9 = 24 dB and one of 5 gives 20 dB. The 4 dB between them are a
    // factor of about 1.58, so offsets are shown to work below the limit too.
    EXPECT_GT (eqGain (lowBoost, 30, 9), eqGain (lowBoost, 30, 5) * 1.3f);
    Bus cuts = neutral;
    cuts.lowCut = 1000;
    cuts.highCut = 2000;
    // 100 Hz lies well below the low cut and 15000 Hz well above the high cut. 1400 Hz sits
    // between the two and has to survive both.
    EXPECT_LT (eqGain (cuts, 100), 0.02f);
    EXPECT_LT (eqGain (cuts, 15000), 0.03f);
    EXPECT_GT (eqGain (cuts, 1400), 0.6f);
}

TEST (PadMix, DuckingFollowsItsSource)
{
    struct Case
    {
        // What bus 1 listens to, and the gain it should then have. The source plays at -6 dB, 18
        // dB above the threshold. A ratio of 4 would take off 13.5 dB, so the amount of 12 sets
        // the result.
        int fromKind, fromIndex;
        float expectedGain;
    };
    // A steady −6 dB source with threshold −24 dB, ratio 4 and amount 12: 12 dB less.
    const Case cases[] = {
        { Duck::fromPad, 0, std::pow (10.0f, -12.0f / 20) },
        { Duck::fromBus, 0, std::pow (10.0f, -12.0f / 20) },
        { Duck::fromBus, 1, 1.0f }, // a bus never ducks from itself
        { Duck::noSource, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "from kind " << c.fromKind << " index " << c.fromIndex);
        test::PadRig rig;
        auto lab = test::plainLab();
        // Pad 1 goes to the ducked bus and pad 0 stays on bus 0, so pad 0 can be the source
        // without being ducked itself.
        lab.pads[1].bus = 1;
        lab.buses[1].duck = { c.fromKind, c.fromIndex, -24, 4, 5, 150, 12 };
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (48000, 0.5011872f));
        rig.engine->setSound (1, test::constantSound (48000, 0.1f));
        rig.render (64);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        rig.engine->push ({ Event::press, 1, 1.0f, 0 });
        // Frame 9000 is 187.5 ms after the presses, which gives the ducking time to settle. Taking
        // pad 0's level off the output and dividing by 0.1 leaves the gain of bus 1.
        const auto out = rig.render (9600);
        // The output is pad 0 plus the ducked pad 1.
        EXPECT_NEAR ((out.getSample (0, 9000) - 0.5011872f) / 0.1f, c.expectedGain, 2e-3f);
        if (c.expectedGain < 1)
            EXPECT_NEAR (rig.engine->duckReduction (1), -12.0f, 1e-3f);
        else
            EXPECT_EQ (rig.engine->duckReduction (1), 0.0f);
    }
}

TEST (PadMix, RackEffects)
{
    {
        SCOPED_TRACE ("a filter within 0.02 of the centre leaves the sound untouched");
        BusEffect e;
        // The second argument says whether the effect gets delay lines. Only the echo cases below
        // ask for them.
        e.prepare (48000, false);
        auto l = sine (440, 256), r = l;
        const auto l0 = l;
        e.process (l.data(), r.data(), 256, FxKind::filter, 0.51f, 120, false);
        EXPECT_EQ (l, l0);
    }
    struct EchoCase
    {
        double bpm;
        int delay;
    };
    // The delay is a dotted eighth: 18000 frames at 120 BPM and 54000 at 40. At 30 BPM it would be
    // 72000, but it stops at 54000.
    for (const auto& c : { EchoCase { 120, 18000 }, EchoCase { 40, 54000 }, EchoCase { 30, 54000 } })
    {
        SCOPED_TRACE (testing::Message() << "echo at " << c.bpm << " BPM");
        BusEffect e;
        e.prepare (48000, true);
        std::vector<float> l (60000, 0.0f), r (60000, 0.0f);
        l[0] = r[0] = 1;
        // 60000 isn't a multiple of 64, so the last slice has only 32 frames. With the last
        // argument true the impulse itself doesn't come through, which lets the search below find
        // the echo first.
        for (int at = 0; at < 60000; at += 64)
            e.process (l.data() + at, r.data() + at, std::min (64, 60000 - at), FxKind::echo, 1.0f, c.bpm, true);
        int first = -1;
        for (int i = 0; i < 60000 && first < 0; ++i)
            if (std::abs (l[(size_t) i]) > 1e-6f)
                first = i;
        EXPECT_EQ (first, c.delay);
        EXPECT_FLOAT_EQ (l[(size_t) c.delay], 1.0f);
    }
    {
        SCOPED_TRACE ("an echo without delay lines passes the sound");
        BusEffect e;
        e.prepare (48000, false);
        auto l = sine (440, 256), r = l;
        const auto l0 = l;
        e.process (l.data(), r.data(), 256, FxKind::echo, 1.0f, 120, false);
        EXPECT_EQ (l, l0);
    }
    {
        SCOPED_TRACE ("a reverb at amount 0 passes the sound at its own level");
        BusEffect e;
        e.prepare (48000, false);
        std::vector<float> l (4800, 0.3f), r (4800, 0.3f);
        e.process (l.data(), r.data(), 4800, FxKind::reverb, 0.0f, 120, false);
        EXPECT_NEAR (l[4000], 0.3f, 1e-4f);
    }
    {
        SCOPED_TRACE ("crush at full amount: 16 levels held for 16 samples");
        BusEffect e;
        e.prepare (48000, false);
        auto l = sine (50, 480, 0.9f), r = l;
        e.process (l.data(), r.data(), 480, FxKind::crush, 1.0f, 120, false);
        std::set<float> values (l.begin(), l.end());
        // Values are held for 16 frames, so 480 frames can hold about 30 different ones. An
        // uncrushed sine would have far more.
        EXPECT_LE (values.size(), 31u);
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ (l[(size_t) i], l[0]);
        // Every value has to be a whole number of sixteenths.
        for (float v : values)
            EXPECT_FLOAT_EQ (v * 16, std::round (v * 16));
    }
}

TEST (PadMix, RackFilterMatchesItsGoldenRender)
{
    // The test signal in 64-frame slices, the amount moved halfway (the state stays).
    struct Case
    {
        // The amount for the first half of the signal. The second half uses 0.1 more, so 0.2 and
        // 0.8 each stay on their own side of the centre.
        float amount;
        bool drive;
        test::Fingerprint golden;
    };
    const Case cases[] = {
        { 0.2f,
          false,
          { { 0.225515365322, 0.214861126366, 0.237502037294, 0.237889200747, 0.227212216256, 0.21623353054, 0.238430576836,
              0.23723266982 },
            { -0.0819442123f, 0.353763610f, 0.268910438f, -0.358454734f, -0.169389784f, 0.0498982444f, 0.328565955f,
              -0.403299630f } } },
        { 0.2f,
          true,
          { { 0.172347687375, 0.159060038229, 0.179073536704, 0.179163676925, 0.172499099812, 0.159756066993, 0.179624442364,
              0.178888196976 },
            { -0.0664050132f, 0.233313814f, 0.219532475f, -0.258273393f, -0.131814480f, 0.0355756581f, 0.250069946f,
              -0.275727749f } } },
        { 0.8f,
          false,
          { { 0.133275965532, 0.166652421103, 0.137630741505, 0.137027768376, 0.133501193239, 0.166711326984, 0.13787672051,
              0.136832962984 },
            { -0.159238204f, 0.0376117975f, 0.0400792286f, 0.241979793f, -0.142956838f, -0.272753149f, 0.0279561039f,
              0.263442099f } } },
        { 0.8f,
          true,
          { { 0.0955256386608, 0.116332382109, 0.0980938731098, 0.0975325061661, 0.0952593603451, 0.1153216832, 0.0982132361501,
              0.0975824502619 },
            { -0.122882552f, 0.0334335603f, -0.00216623023f, 0.165799156f, -0.107480802f, -0.232380405f, -0.00977397803f,
              0.161393076f } } },
    };
    for (const auto& c : cases)
    {
        const auto name = "rack filter " + juce::String (c.amount) + (c.drive ? " driven" : "");
        SCOPED_TRACE (name);
        BusEffect e;
        e.setDrive (c.drive);
        e.prepare (48000, false);
        const int n = 24000;
        auto l = test::richSignal (n, 0), r = test::richSignal (n, 1);
        // The amount changes between slices, never inside one. The slice at 11968 still has the
        // old amount, and the first with the new one starts at 12032. One BusEffect runs
        // throughout, so a reset of its state at the change would alter the fingerprint.
        for (int at = 0; at < n; at += 64)
            e.process (l.data() + at, r.data() + at, std::min (64, n - at), FxKind::filter,
                       at < n / 2 ? c.amount : c.amount + 0.1f, 120, false);
        // The right channel goes behind the left, so one fingerprint covers both. The stored
        // values depend on this order.
        l.insert (l.end(), r.begin(), r.end());
        test::expectGolden (l, c.golden, name);
    }
}

TEST (PadMix, PadRackEchoesOnlyItsPad)
{
    test::PadRig rig;
    auto lab = test::plainLab();
    lab.pads[0].fxRack.slots[1] = { true, 1.0 }; // echo at full level
    lab.pads[0].rackSlot = 0;
    lab.rackPads[0] = 0;
    rig.engine->publish (lab);
    rig.engine->setSound (0, test::impulseSound (64, 0, 0, 0.5f));
    rig.engine->setSound (1, test::impulseSound (64, 0, 0, 0.25f));
    rig.render (64);
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    // The echo expected at frame 18000 is tanh(3 * 0.5) / 3, about 0.302, from an impulse of 0.5.
    auto out = rig.render (20000);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-6f);
    // The rack's echo a dotted eighth later, through the echo's soft saturation.
    EXPECT_NEAR (out.getSample (0, 18000), std::tanh (1.5f) / 3, 1e-3f);
    // Pad 1 has no rack, so nothing may follow its impulse. A further repeat of pad 0's echo would
    // come 36000 frames after its press, which is frame 16000 of this render and away from the
    // frame that is checked.
    rig.engine->push ({ Event::press, 1, 1.0f, 0 });
    out = rig.render (20000);
    EXPECT_NEAR (out.getSample (0, 0), 0.25f, 1e-6f);
    EXPECT_LT (std::abs (out.getSample (0, 18000)), 0.01f);
}

TEST (PadMix, XYEffectFadesInAndOut)
{
    test::PadRig rig;
    // A long looping constant makes any gain or filter directly readable from a single sample.
    rig.engine->setSound (0, test::constantSound (200000, 0.4f, 2));
    rig.render (64);
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    auto out = rig.render (4800);
    EXPECT_NEAR (out.getSample (0, 4000), 0.4f, 1e-6f);
    // The position is set before the effect is switched on, so it fades in with the filter already
    // in place.
    rig.engine->setXYPosition (0.0f, 0.0f); // the filter far down: a constant still passes a low-pass
    rig.engine->setXYOn (true);
    out = rig.render (4800);
    EXPECT_NEAR (out.getSample (0, 4000), 0.4f, 0.01f);
    rig.engine->setXYPosition (1.0f, 0.0f); // a high-pass removes the constant
    // A longer render than the others, because the high-pass needs time to bring the constant down
    // to nothing.
    out = rig.render (9600);
    EXPECT_LT (std::abs (out.getSample (0, 9000)), 0.01f);
    rig.engine->setXYOn (false);
    out = rig.render (4800);
    EXPECT_NEAR (out.getSample (0, 128), 0.4f, 1e-6f) << "faded out within one slice";
}

TEST (PadMix, CaptureGetsTheKitWithoutTheClick)
{
    // Plays one press from clock 0 in a new rig each time, so two runs differ only in the click
    // and the capture. The capture is armed before the render and ends at frame 3100, inside the
    // 4096 that are rendered.
    auto run = [] (bool click, juce::AudioBuffer<float>* captured) {
        test::PadRig rig;
        rig.engine->setSound (0, test::sineSound (300, 48000, 0.5f));
        rig.engine->setMetronome (click);
        rig.engine->setStartAt (0);
        rig.engine->setPlaying (true);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        if (captured != nullptr)
            rig.engine->armCapture (100, 3000);
        auto out = rig.render (4096);
        if (captured != nullptr)
            *captured = rig.engine->takeCapture();
        return out;
    };
    juce::AudioBuffer<float> captured;
    const auto withClick = run (true, &captured);
    const auto kitAlone = run (false, nullptr);
    // Ends the test here if the capture is too short, since the loop below reads 3000 frames of
    // it.
    ASSERT_EQ (captured.getNumSamples(), 3000);
    int differing = 0, clicked = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // The capture starts at time 100, so its frame i belongs to frame 100 + i of the render.
        // It has to match the run without a click exactly, although its own run had the click on.
        differing += captured.getSample (0, i) != kitAlone.getSample (0, 100 + i) ? 1 : 0;
        clicked += withClick.getSample (0, 100 + i) != kitAlone.getSample (0, 100 + i) ? 1 : 0;
    }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (clicked, 100) << "the live output did carry the click";
}
