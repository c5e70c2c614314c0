// Modulators and automation lanes moving pad and bus settings, through the callback.
#include "PadEngineFixtures.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
/// Renders until the last slice starts at sample time t and returns modulator k's output.
float modAt (test::PadRig& rig, long long t, int k = 0)
{
    // The gap up to t is rendered first, then one more 64-frame block that starts at t. Each call
    // therefore leaves the rig at t + 64, so callers must ask for ascending times. A t that is not
    // ahead of the rig reads the next block.
    if (t > rig.now)
        rig.render ((int) (t - rig.now), 64);
    rig.render (64, 64);
    return rig.engine->modValue (k);
}

LabState withMod (Modulator mod, int k = 0)
{
    auto lab = test::plainLab();
    lab.mods[(size_t) k] = mod;
    return lab;
}
}

TEST (PadModulators, SyncedSineTakesTwoSecondsPerCycleStoppedAndPlaying)
{
    Modulator mod;
    mod.shape = Modulator::Shape::sine;
    mod.sync = true;
    // Four beats in two seconds is 120 BPM. At 48 kHz a cycle lasts 96000 frames, with its peak at
    // 24000 and its trough at 72000.
    mod.beats = 4;
    mod.target = { ModTargetKind::busPan, 0 };
    {
        SCOPED_TRACE ("stopped: free-running at the kit tempo");
        test::PadRig rig;
        rig.engine->publish (withMod (mod));
        EXPECT_NEAR (modAt (rig, 24000), 1.0f, 1e-5f);
        EXPECT_NEAR (modAt (rig, 72000), -1.0f, 1e-5f);
        EXPECT_NEAR (modAt (rig, 96000 + 24000), 1.0f, 1e-5f);
    }
    {
        SCOPED_TRACE ("playing: locked to step 0");
        test::PadRig rig;
        rig.engine->publish (withMod (mod));
        // 10000 is no multiple of the cycle, so a phase still counted from frame 0 would show:
        // frame 34000 would give about 0.79 instead of the peak.
        rig.engine->setStartAt (10000);
        rig.engine->setPlaying (true);
        EXPECT_NEAR (modAt (rig, 10000 + 24000), 1.0f, 1e-5f);
        EXPECT_NEAR (modAt (rig, 10000 + 96000 + 72000), -1.0f, 1e-5f);
    }
}

TEST (PadModulators, PadRetriggerRestartsOnlyOnItsTargetPad)
{
    Modulator mod;
    mod.shape = Modulator::Shape::sine;
    // Without sync the rate comes from hz: one cycle in 48000 frames, a quarter in 12000.
    mod.sync = false;
    mod.hz = 1;
    mod.retrigger = Modulator::Retrigger::pad;
    mod.target = { ModTargetKind::padPitch, 5 };
    test::PadRig rig;
    rig.engine->publish (withMod (mod));
    rig.engine->setSound (5, test::constantSound (4800, 0.1f));
    rig.engine->setSound (6, test::constantSound (4800, 0.1f));
    EXPECT_NEAR (modAt (rig, 12000), 1.0f, 1e-3f); // a quarter cycle in
    rig.engine->push ({ Event::press, 6, 1.0f, 0 });
    EXPECT_NEAR (modAt (rig, 12064), 1.0f, 1e-3f); // another pad: no restart
    rig.engine->push ({ Event::press, 5, 1.0f, 0 });
    // Without the restart the sine would still be at about 0.9999 here. The press was queued
    // before this block and acts on its first frame, hence the tight tolerance around 0.
    EXPECT_NEAR (modAt (rig, 12128), 0.0f, 1e-6f); // restarted at phase 0
    EXPECT_NEAR (modAt (rig, 12128 + 12000), 1.0f, 1e-3f);
}

TEST (PadModulators, AmountsMovePadPitchAndBusLevel)
{
    {
        SCOPED_TRACE ("a square at full depth on pad pitch: +12 semitones on its high half");
        Modulator mod;
        mod.shape = Modulator::Shape::square;
        mod.sync = false;
        mod.hz = 0.05; // a 20 s cycle: high for the whole test
        mod.depth = 1;
        mod.target = { ModTargetKind::padPitch, 0 };
        test::PadRig rig;
        rig.engine->publish (withMod (mod));
        rig.engine->setSound (0, test::sineSound (500, 48000, 0.5f));
        // The pitch must settle before the press, or the measured tone would begin with a glide.
        rig.render (4800); // the smoother settles within 4 ms
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        const auto out = rig.render (9600);
        EXPECT_NEAR (test::measuredFrequency (out.getReadPointer (0), 9600, 48000.0), 1000.0, 3.0);
    }
    {
        SCOPED_TRACE ("two modulators on one bus level add");
        auto lab = test::plainLab();
        for (int k = 0; k < 2; ++k)
        {
            auto& mod = lab.mods[(size_t) k];
            mod.shape = Modulator::Shape::steps;
            // With every step at -1 the output is constant, so the result does not depend on where
            // the modulator stands in its cycle.
            mod.steps.fill (-1.0);
            mod.depth = 0.4;
            mod.target = { ModTargetKind::busLevel, 0 };
        }
        test::PadRig rig;
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (48000, 0.5f));
        rig.render (4800);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        const auto out = rig.render (512);
        // 1 − 2 × 0.4 × 0.5 = 0.6 of the bus level.
        EXPECT_NEAR (out.getSample (0, 300), 0.5f * 0.6f, 1e-4f);
    }
}

TEST (PadModulators, AutomationLanesSetTheirTargetWhilePlaying)
{
    test::PadRig rig;
    // One press has to sound through the whole test, about 37000 frames, so the sample is much
    // longer than that.
    rig.engine->setSound (0, test::constantSound (200000, 0.5f));
    std::array<float, maxSteps> values {};
    values.fill (0.5f);
    values[4] = 0.0f;
    values[5] = 1.0f;
    rig.engine->setAutomation (0, 3, { ModTargetKind::padLevel, 0 }, values);
    rig.render (64);
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    auto out = rig.render (512);
    EXPECT_NEAR (out.getSample (0, 300), 0.5f, 1e-6f) << "stopped: no automation";
    EXPECT_EQ (rig.engine->automationStep(), -1.0);

    // Starting at the current time puts step 0 on the first frame of the next buffer, so sample
    // 6000 × n is the start of step n.
    rig.engine->setStartAt (rig.now);
    rig.engine->setPlaying (true);
    out = rig.render (6000 * 6);
    EXPECT_NEAR (out.getSample (0, 6000 * 2), 0.25f, 1e-6f);        // value 0.5
    // The lane ramps between step values. 64 frames into step 4 it has climbed only about 0.01
    // towards 1, which the tolerance covers.
    EXPECT_NEAR (out.getSample (0, 6000 * 4 + 64), 0.0f, 0.01f);    // value 0
    EXPECT_NEAR (out.getSample (0, 6000 * 4 + 3000), 0.25f, 0.01f); // halfway to 1
    EXPECT_GT (rig.engine->automationStep(), 5.9);

    // A lane switched off leaves the pad at its own level.
    rig.engine->setAutomation (0, 3, {}, values);
    // The transport is still running here, so the full level comes from the emptied target and not
    // from a stop.
    out = rig.render (512);
    EXPECT_NEAR (out.getSample (0, 300), 0.5f, 1e-6f);
}
