// Pad voices: starting, cutting, stealing, releasing and rendering, through the callback.
#include "PadEngineFixtures.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
void press (test::PadRig& rig, int pad, float velocity = 1.0f, double note = 0)
{
    rig.engine->push ({ Event::press, pad, velocity, note });
}

void release (test::PadRig& rig, int pad)
{
    rig.engine->push ({ Event::release, pad, 1.0f, 0 });
}
}

TEST (PadVoices, PlaysTheSampleAtItsPitchAndLevel)
{
    struct Case { double padPitch, note; double expectHz; };
    const Case cases[] = { { 0, 0, 1000 }, { 12, 0, 2000 }, { 0, -12, 500 }, { 7, 0, 1000 * std::pow (2.0, 7 / 12.0) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pitch " << c.padPitch << " note " << c.note);
        test::PadRig rig;
        auto sound = test::sineSound (1000, 48000, 0.5f);
        sound->pitch = c.padPitch;
        rig.engine->setSound (3, std::move (sound));
        rig.render (64); // the bus has faded in
        press (rig, 3, 1.0f, c.note);
        const auto out = rig.render (8192);
        EXPECT_NEAR (test::measuredFrequency (out.getReadPointer (0, 256), 7000, 48000.0), c.expectHz, c.expectHz * 0.002);
        EXPECT_NEAR (out.getMagnitude (0, 256, 4000), 0.5f, 0.01f);
    }
}

TEST (PadVoices, VelocityPanMutesAndSolo)
{
    test::PadRig rig;
    auto lab = test::plainLab();
    lab.pads[1].pan = 0.5f;
    lab.pads[1].velLevel = 1.0;
    rig.engine->publish (lab);
    rig.engine->setSound (1, test::constantSound (4800, 0.5f, 0));
    rig.render (64);
    press (rig, 1, 0.5f);
    auto out = rig.render (512);
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * 0.5f * 0.5f, 1e-6f); // velocity × (1 − pan)
    EXPECT_NEAR (out.getSample (1, 100), 0.5f * 0.5f, 1e-6f);

    rig.engine->soloMask[0].store (1 << 2);          // another pad soloed
    out = rig.render (512);
    EXPECT_EQ (out.getSample (0, 200), 0.0f);
    EXPECT_EQ (rig.voicesOf (1), 1);                 // silenced, still running
    rig.engine->soloMask[0].store (0);
    rig.engine->mixMuteMask[0].store (1 << 1);
    out = rig.render (512);
    EXPECT_EQ (out.getSample (1, 200), 0.0f);
}

TEST (PadVoices, RetriggerChokeAndStealing)
{
    {
        SCOPED_TRACE ("retrigger fades the old voice over 512 frames");
        test::PadRig rig;
        rig.engine->setSound (0, test::constantSound (48000, 0.25f));
        rig.render (64);
        press (rig, 0);
        rig.render (512);
        press (rig, 0);
        rig.render (256);
        EXPECT_EQ (rig.voicesOf (0), 2);
        rig.render (512);
        EXPECT_EQ (rig.voicesOf (0), 1);
    }
    {
        SCOPED_TRACE ("choke groups cut within a bank only");
        test::PadRig rig;
        for (int pad : { 0, 1, 16 })
            rig.engine->setSound (pad, test::constantSound (48000, 0.25f, 0, 1));
        rig.render (64);
        press (rig, 0);
        press (rig, 16);
        rig.render (512);
        press (rig, 1);
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (0), 0);
        EXPECT_EQ (rig.voicesOf (1), 1);
        EXPECT_EQ (rig.voicesOf (16), 1);
    }
    {
        SCOPED_TRACE ("a 33rd voice takes the oldest at once");
        test::PadRig rig;
        for (int pad = 0; pad < 33; ++pad)
            rig.engine->setSound (pad, test::constantSound (48000, 0.01f));
        for (int pad = 0; pad < 32; ++pad)
        {
            press (rig, pad);
            rig.render (64, 64);
        }
        press (rig, 32);
        rig.render (64, 64);
        EXPECT_EQ (rig.voicesOf (0), 0);
        EXPECT_EQ (rig.voicesOf (1), 1);
        EXPECT_EQ (rig.voicesOf (32), 1);
    }
    {
        SCOPED_TRACE ("a ninth note of an instrument pad fades its oldest");
        test::PadRig rig;
        auto s = std::make_unique<Sound>();
        s->instrument = true;
        s->engine = ombrex::inst::Engine::poly;
        rig.engine->setSound (5, std::move (s));
        for (int i = 0; i < 9; ++i)
            press (rig, 5, 1.0f, i);
        rig.render (64, 64);
        EXPECT_EQ (rig.voicesOf (5), 9);
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (5), 8);
    }
}

TEST (PadVoices, ModesReleaseAndLoop)
{
    {
        SCOPED_TRACE ("One-shot ignores the release, Gate enters it");
        test::PadRig rig;
        rig.engine->setSound (0, test::constantSound (24000, 0.25f, 0));
        rig.engine->setSound (1, test::constantSound (24000, 0.25f, 1));
        press (rig, 0);
        press (rig, 1);
        rig.render (1024);
        release (rig, 0);
        release (rig, 1);
        rig.render (1024); // release 10 ms = 480 frames
        EXPECT_EQ (rig.voicesOf (0), 1);
        EXPECT_EQ (rig.voicesOf (1), 0);
    }
    {
        SCOPED_TRACE ("Loop wraps from the last frame to the first until released");
        test::PadRig rig;
        auto s = std::make_unique<Sound>();
        s->audio.setSize (2, 101);
        for (int i = 0; i < 101; ++i)
            for (int c = 0; c < 2; ++c)
                s->audio.setSample (c, i, (float) (i % 100) / 100.0f);
        s->gain = 1.0f;
        s->mode = 2;
        rig.engine->setSound (0, std::move (s));
        rig.render (64);
        press (rig, 0);
        const auto out = rig.render (1000);
        // A 100-frame sawtooth: frame i after the press plays sample i mod 100.
        for (int i : { 0, 50, 99, 100, 150, 250, 899 })
            EXPECT_NEAR (out.getSample (0, i), (float) (i % 100) / 100.0f, 1e-5f) << i;
        EXPECT_EQ (rig.voicesOf (0), 1);
        release (rig, 0);
        rig.render (2048);
        EXPECT_EQ (rig.voicesOf (0), 0);
    }
    {
        SCOPED_TRACE ("sustain 0 ends the voice after its decay, even while held");
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.pads[0].sustain = 0;
        lab.pads[0].decay = 0.01;
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (48000, 0.25f, 1));
        press (rig, 0);
        rig.render (1024);
        EXPECT_EQ (rig.voicesOf (0), 0);
    }
}

TEST (PadVoices, FilterFromAStepLockFilterWhenThePadHasNone)
{
    // -50 gives a low-pass at about 1.8 kHz, +50 a high-pass at about 224 Hz.
    struct Case { int lockFilter; double hz; float lowGain, highGain; };
    for (const auto& c : { Case { -50, 100, 0.95f, 1.05f }, Case { -50, 12000, 0.0f, 0.1f },
                           Case { 50, 60, 0.0f, 0.3f }, Case { 50, 5000, 0.95f, 1.05f } })
    {
        SCOPED_TRACE (testing::Message() << "lock " << c.lockFilter << " at " << c.hz << " Hz");
        test::PadRig rig;
        rig.engine->setSound (0, test::sineSound (c.hz, 48000, 0.5f));
        rig.engine->setStep (0, 0, 0, 127);
        StepLock lock;
        lock.filter = c.lockFilter;
        rig.engine->setLock (0, 0, 0, lock);
        rig.engine->startAt.store (64);
        rig.engine->playing.store (true);
        const auto out = rig.render (24000);
        const float gain = out.getMagnitude (0, 12000, 8000) / 0.5f;
        EXPECT_GE (gain, c.lowGain);
        EXPECT_LE (gain, c.highGain);
    }
}

TEST (PadVoices, EveryInstrumentEngineSoundsFiniteAndInTune)
{
    for (int e = 0; e < ombrex::inst::engineCount; ++e)
    {
        SCOPED_TRACE (testing::Message() << "engine " << e);
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.pads[0].patch = ombrex::inst::defaultPatch ((ombrex::inst::Engine) e);
        rig.engine->publish (lab);
        auto s = std::make_unique<Sound>();
        s->instrument = true;
        s->engine = (ombrex::inst::Engine) e;
        s->gain = 0.8f;
        rig.engine->setSound (0, std::move (s));
        rig.render (64);
        press (rig, 0, 1.0f, 9); // note 57: A3, 220 Hz
        const auto out = rig.render (24000);
        bool finite = true;
        for (int i = 0; i < out.getNumSamples(); ++i)
            finite = finite && std::isfinite (out.getSample (0, i));
        EXPECT_TRUE (finite);
        EXPECT_GT (out.getMagnitude (0, 0, 24000), 1e-3f);
        if (e <= (int) ombrex::inst::Engine::wave)
        {
            // Pitched engines: the fundamental of A3 from the autocorrelation peak.
            const float* x = out.getReadPointer (0, 2400);
            const int n = 9600;
            int best = 0;
            double bestValue = -1e30;
            for (int lag = 100; lag < 400; ++lag)
            {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += (double) x[i] * x[i + lag];
                if (sum > bestValue)
                    bestValue = sum, best = lag;
            }
            EXPECT_NEAR (48000.0 / best, 220.0, 2.0);
        }
    }
}
