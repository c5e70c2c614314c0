// The arpeggiator's patterns and scales, and its stepping through the engine callback.
#include "PadEngineFixtures.h"
#include "sampler_engine/Arpeggiator.h"
#include <gtest/gtest.h>
#include <set>

using namespace ombrex::sampler;

namespace
{
// Runs steps 0 to steps - 1 with the fixed seed 1 and joins what notesAt writes into one flat
// list. The result is longer than the step count when a pattern gives several notes per step, and
// empty when no note is held.
std::vector<int> sequence (std::vector<int> held, arp::Pattern pattern, int octaves, int steps)
{
    std::vector<int> result;
    for (int k = 0; k < steps; ++k)
    {
        int out[arp::maxHeld] {};
        const int n = arp::notesAt (held.data(), (int) held.size(), pattern, octaves, k, 1, out);
        result.insert (result.end(), out, out + n);
    }
    return result;
}
}

TEST (PadArpeggiator, PatternsAsATable)
{
    using P = arp::Pattern;
    // One row of the table. The expected list is flat, so the chord row's 4 steps of 3 notes make
    // 12 numbers.
    struct Case
    {
        std::vector<int> held;
        P pattern;
        int octaves, steps;
        std::vector<int> expected;
    };
    // Two octaves of 0, 4, 7 make a ladder of six notes. Updown doesn't repeat its ends, so it is
    // back at the start after 10 steps, while updown_ends repeats both and needs 12. The single
    // held note covers a ladder with no way to turn, and the empty one must give nothing.
    const Case cases[] = {
        { { 0, 4, 7 }, P::up, 2, 7, { 0, 4, 7, 12, 16, 19, 0 } },
        { { 0, 4, 7 }, P::down, 2, 7, { 19, 16, 12, 7, 4, 0, 19 } },
        { { 0, 4, 7 }, P::updown, 2, 11, { 0, 4, 7, 12, 16, 19, 16, 12, 7, 4, 0 } },
        { { 0, 4, 7 }, P::updown_ends, 2, 13, { 0, 4, 7, 12, 16, 19, 19, 16, 12, 7, 4, 0, 0 } },
        { { 0, 4, 7 }, P::converge, 1, 3, { 0, 7, 4 } },
        { { 0, 4, 7 }, P::diverge, 1, 3, { 4, 7, 0 } },
        { { 0, 4, 7 }, P::pinky, 1, 4, { 0, 7, 4, 7 } },
        { { 0, 4, 7 }, P::thumb, 1, 4, { 0, 4, 0, 7 } },
        { { 0, 4, 7 }, P::chord, 3, 4, { 0, 4, 7, 12, 16, 19, 24, 28, 31, 0, 4, 7 } },
        { { 0, 7, 4 }, P::played, 1, 3, { 0, 7, 4 } },
        { { 5 }, P::updown, 1, 3, { 5, 5, 5 } },
        { {}, P::up, 1, 3, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pattern " << (int) c.pattern << " octaves " << c.octaves);
        EXPECT_EQ (sequence (c.held, c.pattern, c.octaves, c.steps), c.expected);
    }
    // Random: always one of the held notes, the same for the same seed and step.
    const int held[] = { 0, 3, 9 };
    int a[16], b[16];
    std::set<int> seen;
    // The 64 steps of a fixed seed give the same notes on every run. The set compared below
    // therefore needs all six values, 0, 3, 9 and the same plus 12, to turn up and no others.
    for (int k = 0; k < 64; ++k)
    {
        arp::notesAt (held, 3, P::random, 2, k, 7920, a);
        arp::notesAt (held, 3, P::random, 2, k, 7920, b);
        EXPECT_EQ (a[0], b[0]);
        seen.insert (a[0]);
    }
    EXPECT_EQ (seen, (std::set<int> { 0, 3, 9, 12, 15, 21 }));
}

TEST (PadArpeggiator, SnapsToTheScale)
{
    // The first argument and the result are semitone offsets from the base note 48, not note
    // numbers. Offset 1 is note 49, one semitone from both C and D, and the tie goes down to 0.
    EXPECT_EQ (arp::snapToScale (1, 48, 1, 0), 0); // C# is not in C major: down to C
    EXPECT_EQ (arp::snapToScale (6, 48, 1, 0), 5); // F# to F (the lower one on a tie)
    EXPECT_EQ (arp::snapToScale (4, 48, 1, 0), 4);
    EXPECT_EQ (arp::snapToScale (1, 48, 0, 0), 1); // chromatic keeps everything
    EXPECT_EQ (arp::snapToScale (1, 48, 7, 9), 0); // A minor pentatonic: C# → C
}

namespace
{
// A plain parameter block with the arpeggiator on for pad 0 alone. The gate is a percentage of the
// step. The octave range keeps its default, and the tests below expect two held notes to repeat
// from the third step.
LabState arpLab (arp::Rate rate, int gate, bool hold = false)
{
    auto lab = test::plainLab();
    auto& a = lab.pads[0].arp;
    a.on = true;
    a.rate = rate;
    a.gate = gate;
    a.hold = hold;
    a.pattern = arp::Pattern::up;
    return lab;
}
}

TEST (PadArpeggiator, StepsAtItsRateWithItsGate)
{
    test::PadRig rig;
    rig.engine->publish (arpLab (arp::Rate::sixteenthTriplet, 50));
    rig.engine->setSound (0, test::constantSound (48000, 0.3f, 0));
    // Moves the clock to 64 before the press, which is why the first onset is expected at 64.
    rig.render (64);
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    const auto out = rig.render (20000);
    // 1/16T at 120 BPM: a note every 4000 frames, 2000 frames long plus a 10 ms release.
    EXPECT_EQ (test::onsets (out, 64, 1e-6f, 200), (std::vector<long long> { 64, 4064, 8064, 12064, 16064 }));
    // The gate closes at 2000 and the release takes 480 frames, so frame 3000 is silent although
    // the sound itself lasts 48000 frames.
    EXPECT_EQ (out.getSample (0, 3000), 0.0f);
    EXPECT_GT (out.getSample (0, 1900), 0.2f);
    rig.engine->push ({ Event::release, 0, 1.0f, 0 });
    const auto after = rig.render (8000);
    // Without the release another note would fall due inside this window, which covers frames 2000
    // to 7999.
    EXPECT_EQ (after.getMagnitude (0, 2000, 6000), 0.0f);
}

TEST (PadArpeggiator, PlaysTheHeldNotesInTuneAndHoldLatches)
{
    test::PadRig rig;
    rig.engine->publish (arpLab (arp::Rate::eighth, 100, true));
    rig.engine->setSound (0, test::sineSound (440, 48000, 0.3f, 0));
    rig.render (64);
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    rig.engine->push ({ Event::press, 0, 1.0f, 7 });
    rig.engine->push ({ Event::release, 0, 1.0f, 0 }); // hold keeps both notes latched
    const auto out = rig.render (12000 * 4);
    // An eighth at 120 BPM is 12000 frames. Each window starts 500 frames into its step and ends
    // at 10500, so it never reaches into the next note.
    auto hz = [&] (int step) { return test::measuredFrequency (out.getReadPointer (0, step * 12000 + 500), 10000, 48000.0); };
    EXPECT_NEAR (hz (0), 440.0, 2.0);
    EXPECT_NEAR (hz (1), 440.0 * std::pow (2.0, 7 / 12.0), 3.0);
    EXPECT_NEAR (hz (2), 440.0, 2.0);
    // A new press after all keys went up starts a new set.
    rig.engine->push ({ Event::press, 0, 1.0f, 12 });
    const auto next = rig.render (12000 * 2);
    EXPECT_NEAR (test::measuredFrequency (next.getReadPointer (0, 12000 + 500), 10000, 48000.0), 880.0, 4.0);
}

TEST (PadArpeggiator, PressesSnapToTheGridWhilePlaying)
{
    // The grid is 6000 frames and 96000 lies on it. A press 60 frames late still sounds at once,
    // one 600 frames late waits for the next line at 102000.
    for (const auto& [lateBy, expectedStart] : { std::pair<int, long long> { 60, 96000 + 60 }, { 600, 96000 + 6000 } })
    {
        SCOPED_TRACE (lateBy);
        test::PadRig rig;
        rig.engine->publish (arpLab (arp::Rate::sixteenth, 50));
        rig.engine->setSound (0, test::impulseSound (64));
        rig.engine->setStartAt (0);
        rig.engine->setPlaying (true);
        rig.render (96000 + lateBy);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        const auto heard = test::onsets (rig.render (12000), 96000 + lateBy);
        ASSERT_FALSE (heard.empty());
        EXPECT_EQ (heard[0], expectedStart);
    }
}

TEST (PadArpeggiator, SequencerStepsFeedTheArpeggiator)
{
    test::PadRig rig;
    rig.engine->publish (arpLab (arp::Rate::thirtySecond, 50));
    rig.engine->setSound (0, test::impulseSound (64));
    rig.engine->setStep (0, 0, 0, 127);
    StepLock lock;
    // One step is 24 units, so 48 units hold the note for 2 * 6000 = 12000 frames. A fifth note
    // would fall on 12000, where the hold has ended.
    lock.len = 48; // two steps
    rig.engine->setLock (0, 0, 0, lock);
    rig.engine->setStartAt (0);
    rig.engine->setPlaying (true);
    const auto heard = test::onsets (rig.render (24000), 0);
    // 1/32 notes every 3000 frames for the 12000 frames the step holds the note.
    EXPECT_EQ (heard, (std::vector<long long> { 0, 3000, 6000, 9000 }));
}
