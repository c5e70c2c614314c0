// The step sequencer and song, heard through the engine callback.
#include "PadEngineFixtures.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
/// Every step of pad 0 of bank A holds a hit; the pad plays an impulse.
void everyStep (PadEngine& e, int bank = 0, int pad = 0, int length = 16)
{
    // Only the steps and the bank length are written here; the caller loads the pad's sound.
    // Velocity 127 is the full level.
    for (int s = 0; s < length; ++s)
        e.setStep (bank, pad, s, 127);
    e.setBankLength (bank, length);
}

void start (test::PadRig& rig, long long at)
{
    // The origin is set before the transport starts, so step 0 falls on the absolute sample time
    // at, and anything rendered before it is lead-in.
    rig.engine->setStartAt (at);
    rig.engine->setPlaying (true);
}
}

TEST (PadSequencer, HitsLandOnTheirStepFramesAtTemposAndSwings)
{
    struct Case
    {
        double bpm, swing;
        int block;
        long long origin;
    };
    // The cases mix straight and swung timing, tempos whose steps are no whole number of frames,
    // and block sizes and origins that do not line up with the steps.
    const Case cases[] = {
        { 120.0, 0.0, 512, 1000 }, { 120.0, 0.5, 512, 0 },     { 97.3, 0.21, 300, 777 },
        { 250.0, 0.33, 64, 5 },    { 40.0, 0.1, 1024, 48000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " BPM swing " << c.swing << " block " << c.block);
        test::PadRig rig;
        rig.engine->setSound (0, test::impulseSound());
        everyStep (*rig.engine);
        rig.engine->setBpm (c.bpm);
        rig.engine->setSwing (c.swing);
        start (rig, c.origin);

        // The expected frames come from a StepClock with the same tempo, swing and origin, so this
        // test checks that the engine agrees with the clock to the exact frame.
        StepClock clock { c.bpm, 48000.0, c.swing, c.origin };
        // Twenty steps run past the 16-step pattern, so the wrap into the second pass is checked
        // too.
        const int steps = 20;
        // The render ends 63 frames after step 20 begins, so a further hit may be heard. That is
        // why the count below is a lower bound.
        const auto frames = (int) (clock.stepTime (steps) - 1 + 64);
        const auto heard = test::onsets (rig.render (frames, c.block), 0);
        ASSERT_GE (heard.size(), (size_t) steps);
        for (int k = 0; k < steps; ++k)
            EXPECT_EQ (heard[(size_t) k], clock.stepTime (k)) << "step " << k;
    }
}

TEST (PadSequencer, RatchetsNudgesAndChance)
{
    {
        SCOPED_TRACE ("ratchet 3 at 120 BPM: three hits 2000 frames apart");
        test::PadRig rig;
        rig.engine->setSound (0, test::impulseSound());
        rig.engine->setStep (0, 0, 2, 127);
        StepLock lock;
        // Step 2 begins at 12000, and its 6000 frames split into three hits 2000 apart.
        lock.ratchet = 3;
        rig.engine->setLock (0, 0, 2, lock);
        start (rig, 0);
        const auto heard = test::onsets (rig.render (24000, 512), 0);
        EXPECT_EQ (heard, (std::vector<long long> { 12000, 14000, 16000 }));
    }
    {
        SCOPED_TRACE ("nudge -11 sounds 11 ticks early, also in the block before its step");
        test::PadRig rig;
        rig.engine->setSound (0, test::impulseSound());
        rig.engine->setStep (0, 0, 1, 127);
        StepLock lock;
        lock.nudge = -11;
        rig.engine->setLock (0, 0, 1, lock);
        start (rig, 0);
        // Step 1 is at 6000; 11 ticks of 250 frames earlier is 3250, in the block 3072..3583,
        // while the step itself lies in a later block.
        const auto heard = test::onsets (rig.render (12000, 512), 0);
        // Comparing the whole list also shows that the nudged hit does not sound a second time at
        // 6000.
        EXPECT_EQ (heard, (std::vector<long long> { 3250 }));
    }
    {
        SCOPED_TRACE ("chance 50: about half the passes, the same passes every time");
        // Each call builds a new rig, so equal results mean the chance decisions repeat from one
        // engine to the next.
        auto passes = [] {
            test::PadRig rig;
            rig.engine->setSound (0, test::impulseSound());
            everyStep (*rig.engine);
            StepLock lock;
            lock.chance = 50;
            for (int s = 0; s < 16; ++s)
                rig.engine->setLock (0, 0, s, lock);
            start (rig, 0);
            // 160 steps are ten passes of the pattern. At chance 50 about 80 hits are expected,
            // and the bounds of 50 and 110 leave wide room around that.
            return test::onsets (rig.render (6000 * 160, 512), 0);
        };
        const auto a = passes(), b = passes();
        EXPECT_EQ (a, b);
        EXPECT_GT (a.size(), 50u);
        EXPECT_LT (a.size(), 110u);
    }
}

TEST (PadSequencer, FillConditionsAndMutedPads)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound());
    rig.engine->setSound (1, test::impulseSound());
    rig.engine->setStep (0, 0, 0, 127);
    rig.engine->setStep (0, 0, 4, 127);
    StepLock onFill, withoutFill;
    // A when of 1 lets the step sound while fill is on, and 2 while it is off.
    onFill.when = 1;
    withoutFill.when = 2;
    rig.engine->setLock (0, 0, 0, onFill);
    rig.engine->setLock (0, 0, 4, withoutFill);
    rig.engine->setStep (0, 1, 8, 127);
    // Bit 1 mutes pad 1 of bank 0. Its hit on step 8 would otherwise appear at 48000.
    rig.engine->setMuteMask (0, 1 << 1);
    start (rig, 0);
    EXPECT_EQ (test::onsets (rig.render (96000), 0), (std::vector<long long> { 24000 }));
    // Exactly one 16-step pass has been rendered, so fill turns on at the bar line. In the next
    // pass step 0 sounds at 96000 and step 4 is silent.
    rig.engine->setFill (true);
    EXPECT_EQ (test::onsets (rig.render (96000), 96000), (std::vector<long long> { 96000 }));
}

TEST (PadSequencer, SongPlaysEntriesOnBarLinesThenStops)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound (64, 0, 0, 1.0f));      // bank A, pad 1
    // Sounds are numbered across banks, 16 pads to each, while setStep takes the bank and the pad
    // within it. The two amplitudes tell which bank played a step.
    rig.engine->setSound (2 * 16, test::impulseSound (64, 0, 0, 0.5f)); // bank C, pad 1
    everyStep (*rig.engine, 0, 0, 16);
    everyStep (*rig.engine, 2, 0, 8);
    // Each entry is a bank and its number of passes. Two passes of 16 steps and one of 8 make 40
    // steps, and false keeps the song from looping.
    rig.engine->setSong ({ { 0, 2 }, { 2, 1 } }, false);
    rig.engine->setSongMode (true);
    start (rig, 6000);

    std::vector<int> entryAfterStep;
    std::vector<float> levelOfStep;
    // This renders the lead-in up to the origin, so each 6000-frame buffer below begins exactly on
    // a step and its sample 0 holds that step's hit.
    rig.render (6000);
    for (int k = 0; k < 44; ++k)
    {
        const auto block = rig.render (6000, 500);
        levelOfStep.push_back (block.getSample (0, 0));
        entryAfterStep.push_back (rig.engine->songIndex());
    }
    // Entry 0 (bank A twice) over steps 0..31, entry 1 (bank C) over 32..39, then it stops.
    for (int k = 0; k < 32; ++k)
    {
        EXPECT_EQ (entryAfterStep[(size_t) k], 0) << k;
        EXPECT_FLOAT_EQ (levelOfStep[(size_t) k], 1.0f) << k;
    }
    for (int k = 32; k < 40; ++k)
    {
        EXPECT_EQ (entryAfterStep[(size_t) k], 1) << k;
        EXPECT_FLOAT_EQ (levelOfStep[(size_t) k], 0.5f) << k;
    }
    for (int k = 40; k < 44; ++k)
        EXPECT_EQ (levelOfStep[(size_t) k], 0.0f) << k;
    EXPECT_FALSE (rig.engine->isPlaying());
    EXPECT_EQ (rig.engine->songIndex(), -1);
    // The engine stays on the bank of the last entry after the song has ended.
    EXPECT_EQ (rig.engine->layerMask(), 1u << 2);
}

TEST (PadSequencer, SongOfTwoBanksSoundsTheRightPadsOnTheRightFrames)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound());
    rig.engine->setSound (16 + 3, test::sineSound (1000, 64, 0.5f)); // bank B pad 4
    rig.engine->setStep (0, 0, 0, 127);
    rig.engine->setStep (1, 3, 4, 127);
    rig.engine->setSong ({ { 0, 1 }, { 1, 1 } }, true);
    rig.engine->setSongMode (true);
    start (rig, 0);
    // Three bars plus 100 frames are enough to catch the first hit of the looped song at 192000.
    const auto heard = test::onsets (rig.render (96000 * 3 + 100), 0, 1e-6f, 100);
    // A on bar 1 step 0, B on bar 2 step 4, A on bar 3 step 0 (the song loops).
    ASSERT_GE (heard.size(), 3u);
    EXPECT_EQ (heard[0], 0);
    EXPECT_EQ (heard[1], 96000 + 4 * 6000 + 1); // the sine's first sample is 0
    EXPECT_EQ (heard[2], 192000);
}

TEST (PadSequencer, LayerSwitchWaitsForThePatternEnd)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound());
    rig.engine->setSound (16, test::impulseSound());
    rig.engine->setStep (1, 0, 0, 127); // bank B plays step 0 of each pass
    start (rig, 0);
    rig.render (5 * 6000 + 10); // into step 5
    // Bit 1 selects bank B alone. The request is made in the middle of step 5 and has to wait for
    // the end of the 16-step pattern at 96000.
    rig.engine->setPendingLayerMask (0b10);
    const auto heard = test::onsets (rig.render (96000), 5 * 6000 + 10);
    ASSERT_FALSE (heard.empty());
    EXPECT_EQ (heard[0], 16 * 6000);
    EXPECT_EQ (rig.engine->layerMask(), 0b10u);
    // The pending mask is cleared once it has been taken over.
    EXPECT_EQ (rig.engine->pendingLayerMask(), 0u);
}

TEST (PadSequencer, LayeredBanksOfDifferentLengthsMeetAgain)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound());
    rig.engine->setSound (16, test::sineSound (500, 100, 0.5f));
    rig.engine->setStep (0, 0, 0, 127);
    rig.engine->setBankLength (0, 12);
    rig.engine->setStep (1, 0, 0, 127);
    rig.engine->setLayerMask (0b11);
    start (rig, 6000);
    // Step 48 is the first common multiple of 12 and 16 steps. The 6000 frames of lead-in and 49
    // steps are needed to include it.
    const auto out = rig.render (6000 + 49 * 6000);
    // Bank A (12 steps) every 72000 frames, bank B (16 steps) every 96000: together again
    // on step 48.
    const auto a = test::onsets (out, 0, 0.9f); // the impulse alone reaches 1
    EXPECT_EQ (a, (std::vector<long long> { 6000, 78000, 150000, 222000, 294000 }));
    const auto b = test::onsets (out, 0, 1e-6f, 200);
    // The low threshold hears both sounds. Where bank B plays alone its sine starts with a 0, so
    // it is found one frame late, at 102001 and 198001. Where both banks meet, the impulse marks
    // the exact frame.
    EXPECT_EQ (b, (std::vector<long long> { 6000, 78000, 102001, 150000, 198001, 222000, 294000 }));
}

TEST (PadSequencer, TempoChangeKeepsThePlayhead)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::impulseSound());
    everyStep (*rig.engine);
    start (rig, 0);
    rig.render (6000 * 4 + 3000); // halfway into step 4
    // The playhead is at 4.5 steps here, 27000 frames at 6000 each.
    const double before = rig.engine->stepPosition (rig.now);
    rig.engine->setBpm (90.0);
    const auto heard = test::onsets (rig.render (8000 * 3), rig.now);
    // The same sample time must still read 4.5 after the change. Counting 8000-frame steps from
    // the old origin would give 3.375 instead.
    EXPECT_NEAR (rig.engine->stepPosition (rig.now - 8000 * 3), before, 1e-3);
    // Step 5 comes half a new step (4000 frames) after the change, then every 8000.
    ASSERT_GE (heard.size(), 3u);
    EXPECT_EQ (heard[0], 27000 + 4000);
    EXPECT_EQ (heard[1] - heard[0], 8000);
    EXPECT_EQ (heard[2] - heard[1], 8000);
}

TEST (PadSequencer, MetronomeAndCountInClicks)
{
    test::PadRig rig;
    rig.engine->setMetronome (true);
    // Clicks run from frame 0 although step 0 is at 96000, which gives four beats of 24000 frames
    // before the pattern. No pad has a sound, so the clicks are all there is to hear.
    rig.engine->setCountInFrom (0);
    start (rig, 96000); // one bar of count-in
    const auto out = rig.render (96000 * 2);
    // The gap of 2000 frames keeps the waves within one click from counting as further onsets.
    const auto heard = test::onsets (out, 0, 1e-5f, 2000);
    ASSERT_EQ (heard.size(), 8u);
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR ((double) heard[i], 24000.0 * (double) i, 1.0);
    // Downbeats (beats -4 and 0) at 1760 Hz, the others at 1175 Hz.
    auto freq = [&] (long long at) { return test::measuredFrequency (out.getReadPointer (0, (int) at), 1400, 48000.0); };
    EXPECT_NEAR (freq (0), 1760.0, 40.0);
    EXPECT_NEAR (freq (24000), 1175.0, 40.0);
    EXPECT_NEAR (freq (96000), 1760.0, 40.0);
}
