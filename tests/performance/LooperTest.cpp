/*
 * Checks the looper from planning a recording to letting go of its loop. planRecording turns a
 * RecordRequest into a RecordPlan, armRecording hands that to the looper, and the capture advances
 * as blocks are rendered and tapped, with update() called in between. Rig runs this cycle on one
 * thread with a clock it moves itself, so a frame can be predicted from its engine time; two tests
 * use the engine harness and a real audio thread instead. In a block the looper renders first, its
 * output joins the master, the master is tapped, and only then does the clock move.
 */
#include "performance/Looper.h"
#include "TestSupport.h"
#include "audio/EngineHarness.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

using lumo::Looper;
using lumo::RecordPlan;
using lumo::RecordRequest;

namespace
{
constexpr double rate = 48000.0;

// The grid's first beat sits at position 0, so the beat follows directly from the position: 1.25 s
// at 120 BPM is beat 2.5. The clock says that the deck stood at this position, in seconds, at
// engine frame sampleTime.
RecordRequest::DeckView playingDeck (double position, long long sampleTime, double deckRate, double bpm = 120.0)
{
    RecordRequest::DeckView d;
    d.playing = true;
    ombrex::BeatGrid grid;
    grid.bpm = bpm;
    grid.firstBeat = 0.0;
    d.grid = grid;
    d.clock = std::make_tuple (position, sampleTime, deckRate);
    return d;
}

// No deck plays in this request, so a caller has to fill in a deck before it can be planned.
RecordRequest request()
{
    RecordRequest r;
    r.engineRate = r.looperRate = rate;
    return r;
}

/** A looper driven the way the engine drives it: per slice the looper renders into the
    added sources' buffer, the master is the test's signal plus that, then the master tap. */
struct Rig
{
    // The clock lambda holds this, so a Rig must stay where it was built; in a copy the looper
    // would go on reading the old object's time.
    Looper looper { [this] { return time; } };
    long long time = 0;
    std::function<float (int channel, long long t)> signal = [] (int, long long) { return 0.0f; };
    std::vector<float> out; ///< the looper's own output, channel 0, one value per engine frame

    Rig() { looper.prepareToPlay (512, rate); }

    // The last block may be shorter: 1600 frames run as 512, 512, 512 and 64. Time starts at 0 and
    // out gains one value per frame, which makes an engine time also the index into out.
    void render (long long frames, int block = 512)
    {
        juce::AudioBuffer<float> sources (2, block), master (2, block);
        for (long long done = 0; done < frames; done += block)
        {
            const int n = (int) std::min<long long> (block, frames - done);
            // Resizing keeps the storage and does not clear it, so the sources need their own
            // clear() before the looper renders. The master is overwritten in full below.
            sources.setSize (2, n, false, false, true);
            master.setSize (2, n, false, false, true);
            sources.clear();
            looper.getNextAudioBlock (juce::AudioSourceChannelInfo (&sources, 0, n));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    master.setSample (ch, i, signal (ch, time + i) + sources.getSample (ch, i));
            for (int i = 0; i < n; ++i)
                out.push_back (sources.getSample (0, i));
            // The tap gets the time of the block's first frame. Moving time before this call would
            // label the audio a whole block late.
            looper.tap (master, time);
            time += n;
        }
    }

    /// Plans and arms a recording of `bars` bars of deck A at 120 BPM from now.
    RecordPlan record (int bars)
    {
        // The deck position is tied to engine time, so beats fall on multiples of 24000 frames.
        // micOn is set so that a looper switched to the microphone is not refused. The plan is
        // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
        auto r = request();
        r.bars = bars;
        r.source = looper.getSource();
        r.micOn = true;
        r.decks[0] = playingDeck ((double) time / rate, time, 1.0);
        auto plan = lumo::planRecording (r);
        EXPECT_TRUE (plan.error.isEmpty()) << plan.error;
        looper.armRecording (plan);
        return plan;
    }

    /// Renders until the looper plays (bounded by the loop's own length and more).
    void recordUntilPlaying (const RecordPlan& plan)
    {
        // The limit keeps a capture that never completes from hanging the test. An ASSERT in here
        // ends this helper, not the test that called it.
        for (long long limit = time + plan.start + 2 * plan.length; looper.state() != Looper::playing && time < limit;)
        {
            render (1600);
            looper.update();
        }
        ASSERT_EQ (looper.state(), Looper::playing);
    }
};

// 997 does not divide the 96000 frames of a one-bar loop: 288 remain, so audio from the wrong pass
// reads 288 steps off. A slip of one frame changes the value by about 0.0005, far above the
// tolerance of 1e-5. The channels have opposite signs, so a swap can be told as well.
float ramp (int channel, long long t)
{
    return (channel == 0 ? 0.5f : -0.5f) * (float) ((t % 997) / 997.0);
}
}

// Each row edits a fresh request and states the plan it must give. For a row with an error
// fragment only the refusal is checked.
TEST (LooperPlanTest, ArmingArithmeticTable)
{
    struct Case
    {
        const char* name;
        std::function<void (RecordRequest&)> setup;
        int deck;
        long long start;  ///< -1: not checked
        long long length; ///< -1: not checked
        long long micDelay;
        const char* error; ///< a fragment of the refusal, or empty
    };
    // At 1.47 s the deck is on beat 2.94 and beat 3, 1440 frames away, is taken. At 1.48 s only
    // 960 frames remain, so the plan moves on to beat 4, 24000 frames later. At rate 1.05 the 0.25
    // s left of the track pass in 11429 frames instead of 12000, and 16 beats at 126 BPM last
    // 365714. The usual length of 384000 is 16 beats of 24000.
    const long long t0 = 1000000;
    // At 120 BPM a beat is 0.5 s = 24000 frames at rate 1.
    const std::vector<Case> cases = {
        { "no deck plays", [] (RecordRequest&) {}, -1, -1, -1, 0, "Play a deck first" },
        { "a playing deck without a grid",
          [=] (RecordRequest& r) {
              r.decks[0] = playingDeck (1.0, t0, 1.0);
              // The deck still plays and has a clock, but without beats there is nothing to align
              // a start to, so it counts as no deck at all.
              r.decks[0].grid.reset();
          },
          -1, -1, -1, 0, "Play a deck first" },
        { "deck A alone, 0.06 beat before beat 3 arms on beat 3",
          [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.5 - 0.03, t0, 1.0); }, 0, t0 + 1440, 384000, 0, "" },
        { "0.04 beat before beat 3 arms on beat 4", [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.5 - 0.02, t0, 1.0); }, 0,
          t0 + 960 + 24000, 384000, 0, "" },
        { "deck B alone", [=] (RecordRequest& r) { r.decks[1] = playingDeck (1.25, t0, 1.0); }, 1, t0 + 12000, 384000, 0, "" },
        { "both decks, crossfader centre picks A",
          [=] (RecordRequest& r) {
              // Deck A is on beat 2.5 and would start after 12000 frames, deck B on beat 2.2 and
              // after 19200. The start therefore confirms which deck was followed.
              r.decks[0] = playingDeck (1.25, t0, 1.0);
              r.decks[1] = playingDeck (1.0 + 0.1, t0, 1.0);
          },
          0, t0 + 12000, 384000, 0, "" },
        { "both decks, crossfader right of centre picks B",
          [=] (RecordRequest& r) {
              r.decks[0] = playingDeck (1.25, t0, 1.0);
              r.decks[1] = playingDeck (1.0 + 0.1, t0, 1.0);
              r.crossfader = 0.01;
          },
          1, t0 + 19200, 384000, 0, "" },
        { "rate 1.05: 4 bars at 126 BPM, the wait shortened by the rate",
          [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.25, t0, 1.05); }, 0, t0 + std::llround (48000 * 0.25 / 1.05),
          std::llround (4 * 4 * 60.0 / 126.0 * 48000), 0, "" },
        { "microphone source with no microphone on",
          [=] (RecordRequest& r) {
              r.decks[0] = playingDeck (1.25, t0, 1.0);
              // The deck alone would give a valid plan, so the refusal can only come from the
              // source.
              r.source = 1;
          },
          -1, -1, -1, 0, "Turn on a MIC first" },
        { "microphone delay: offset plus both latencies",
          [=] (RecordRequest& r) {
              r.decks[0] = playingDeck (1.25, t0, 1.0);
              r.source = 2;
              r.micOn = true;
              // 10 ms at 48 kHz are 480 frames, and the device latency adds 256, which gives 736.
              // Start and length stay as the deck sets them, since the delay is a separate field
              // of the plan.
              r.micOffsetMs = 10.0;
              r.deviceLatency = 256;
          },
          0, t0 + 12000, 384000, 480 + 256, "" },
        { "a negative offset never starts the microphone early",
          [=] (RecordRequest& r) {
              r.decks[0] = playingDeck (1.25, t0, 1.0);
              // -50 ms are -2400 frames, and a latency of 100 leaves -2300. The delay is held at 0
              // instead.
              r.micOffsetMs = -50.0;
              r.deviceLatency = 100;
          },
          0, t0 + 12000, 384000, 0, "" },
        { "a tempo above 400 BPM refuses", [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.0, t0, 1.0, 450.0); }, -1, -1, -1,
          0, "20 to 400 BPM" },
        { "a tempo below 20 BPM refuses", [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.0, t0, 0.1, 120.0); }, -1, -1, -1,
          0, "20 to 400 BPM" },
        { "a deck braking to a halt refuses", [=] (RecordRequest& r) { r.decks[0] = playingDeck (1.0, t0, 1e-9); }, -1, -1, -1, 0,
          "too slow" },
        { "a loop of hours refuses instead of allocating",
          [=] (RecordRequest& r) {
              // 20 BPM is still inside the allowed range, so it is the length that refuses this
              // plan: a bar lasts 12 s, and a million bars would need 576 billion frames.
              r.decks[0] = playingDeck (1.0, t0, 1.0, 20.0);
              r.bars = 1000000;
          },
          -1, -1, -1, 0, "longer than" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto r = request();
        c.setup (r);
        const auto plan = lumo::planRecording (r);
        if (juce::String (c.error).isNotEmpty())
        {
            EXPECT_TRUE (plan.error.contains (c.error)) << plan.error;
            continue;
        }
        ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
        EXPECT_EQ (plan.deck, c.deck);
        EXPECT_EQ (plan.start, c.start);
        EXPECT_EQ (plan.length, c.length);
        EXPECT_EQ (plan.micDelay, c.micDelay);
    }
}

TEST (LooperTest, RecordedLoopPlaysInPhaseWithTheRecording)
{
    Rig rig;
    rig.signal = ramp;
    // Arming at frame 10000 falls between two beats. The next beat is frame 24000, so the loop
    // covers 24000 to 120000 and does not begin at frame 0, where a phase mistake could hide.
    rig.render (10000);
    const auto plan = rig.record (1);
    EXPECT_EQ (rig.looper.state(), Looper::waiting);
    rig.recordUntilPlaying (plan);
    EXPECT_EQ (rig.looper.loopStartTime(), plan.start + plan.length);
    EXPECT_NEAR (rig.looper.loopSeconds(), 2.0, 1e-9);

    // The master goes quiet; the loop alone must reproduce what the master had one or
    // more loop lengths earlier, frame for frame (after the first block's gain ramp).
    rig.signal = [] (int, long long) { return 0.0f; };
    const long long from = rig.time + 512;
    // The 5000 frames beyond one loop length carry the comparison across the loop's wrap.
    rig.render (plan.length + 5000);
    int compared = 0;
    for (long long t = from; t < rig.time; t += 37)
    {
        // Folds an engine time back into the recorded span: t = 130000 is 106000 past the start,
        // 10000 after taking off one loop, so frame 34000 of the ramp is expected. The factor 0.9
        // is the level the looper begins with.
        const long long phase = (t - plan.start) % plan.length + plan.start;
        ASSERT_NEAR (rig.out[(size_t) t], 0.9f * ramp (0, phase), 1e-5f) << "engine time " << t;
        ++compared;
    }
    // Makes sure the comparison ran at all; a step of 37 over about 100000 frames gives some 2700
    // checks.
    EXPECT_GT (compared, 1000);
}

TEST (LooperTest, LateCaptureStaysInPhase)
{
    Rig rig;
    rig.signal = ramp;
    rig.render (48000);
    // A plan whose start already lies behind the engine (the arm came late).
    auto r = request();
    r.bars = 1;
    // The deck's clock reading is 30000 frames old, so a beat planned from it can lie behind the
    // engine. A start at 42000, for instance, would be 6000 frames late at engine time 48000.
    r.decks[0] = playingDeck (0.0, rig.time - 30000, 1.0);
    const auto plan = lumo::planRecording (r);
    ASSERT_TRUE (plan.error.isEmpty());
    ASSERT_LT (plan.start, rig.time);
    // Taken before the looper runs on, so plan.start + late is the engine time of the arm, the
    // first frame that could be captured.
    const long long late = rig.time - plan.start;
    rig.looper.armRecording (plan);
    rig.recordUntilPlaying (plan);
    rig.signal = [] (int, long long) { return 0.0f; };
    const long long from = rig.time + 512;
    rig.render (plan.length);
    for (long long t = from; t < rig.time; t += 53)
    {
        const long long offset = (t - rig.looper.loopStartTime()) % plan.length;
        // Frames before the late arm are silent; every other frame is in phase.
        const long long recorded = rig.looper.loopStartTime() - plan.length + offset;
        const float expected = recorded < plan.start + late ? 0.0f : 0.9f * ramp (0, recorded);
        ASSERT_NEAR (rig.out[(size_t) t], expected, 1e-5f) << t;
    }
}

TEST (LooperTest, OverdubAddsALayerWithoutRecordingTheLoopAgain)
{
    Rig rig;
    // A square wave of 0.2 that flips every 100 frames. With a layer of at most 0.1 the sum stays
    // within 0.3, well below the 0.99 limit, so limiting cannot disturb the sums.
    rig.signal = [] (int, long long t) { return (t / 100) % 2 == 0 ? 0.2f : -0.2f; };
    const auto plan = rig.record (1);
    rig.recordUntilPlaying (plan);
    // A copy, because the looper's current loop changes once the layer lands and the first samples
    // are still needed for the comparison.
    const auto first = *rig.looper.currentLoop();

    // A second signal over the loop; the master tap hears both, the layer only the new one.
    // Periodic in the loop length (96000 frames), so every pass carries the same layer.
    const auto layerSignal = [] (long long t) { return 0.1f * (float) std::sin (2.0 * M_PI * (double) t / 4800.0); };
    rig.signal = [&] (int, long long t) { return layerSignal (t); };
    ASSERT_TRUE (rig.looper.armOverdub (0));
    EXPECT_FALSE (rig.looper.armOverdub (0)) << "one pending at a time";
    for (long long limit = rig.time + 3 * plan.length; rig.looper.overdubPending() && rig.time < limit;)
    {
        rig.render (1600);
        rig.looper.update();
    }
    ASSERT_FALSE (rig.looper.overdubPending());
    EXPECT_EQ (rig.looper.layerCount(), 1);
    const auto& layered = rig.looper.currentLoop()->audio;
    const long long loopStart = rig.looper.loopStartTime();
    for (int i = 0; i < layered.getNumSamples(); i += 101)
    {
        const long long t = loopStart + i; // any engine time with loop frame i
        // The tapped master also carries the loop at 0.9. Were that captured again, a frame of 0.2
        // would gain another 0.18, far outside the tolerance of 0.0002.
        const float expected = first.audio.getSample (0, i) + layerSignal (t);
        ASSERT_NEAR (layered.getSample (0, i), expected, 2e-4f) << i;
    }

    rig.looper.undoLayer();
    EXPECT_EQ (rig.looper.layerCount(), 0);
    // Compared without a tolerance: undo has to bring back the earlier audio, since subtracting
    // the layer could leave rounding errors.
    EXPECT_EQ (rig.looper.currentLoop()->audio.getSample (0, 1234), first.audio.getSample (0, 1234));
}

TEST (LooperTest, UndoKeepsFourStepsAndLayersAreLimitedTo099)
{
    Rig rig;
    rig.signal = [] (int, long long) { return 0.3f; };
    const auto plan = rig.record (1);
    rig.recordUntilPlaying (plan);
    rig.signal = [] (int, long long) { return 0.0f; };
    // The microphone gives each layer a constant 0.3, so five layers would reach 1.8.
    rig.looper.setSource (1);
    for (int layer = 0; layer < 5; ++layer)
    {
        ASSERT_TRUE (rig.looper.armOverdub (0));
        while (rig.looper.overdubPending())
        {
            const int n = 1600;
            juce::AudioBuffer<float> mic (1, n);
            for (int i = 0; i < n; ++i)
                mic.setSample (0, i, 0.3f);
            // The microphone block must be handed over before render(), which moves rig.time on.
            // After it, the same audio would be stamped 1600 frames late and no longer match the
            // span just rendered.
            rig.looper.micTap (mic, rig.time);
            rig.render (n);
            rig.looper.update();
        }
    }
    EXPECT_EQ (rig.looper.layerCount(), 5);
    // The sums would run 0.6, 0.9, 1.2, 1.5 and 1.8, so the limit takes hold from the third layer
    // on.
    EXPECT_NEAR (rig.looper.currentLoop()->audio.getMagnitude (0, 0, plan.length), 0.99f, 1e-5f);
    float previous = rig.looper.currentLoop()->audio.getSample (0, 100);
    for (int undo = 0; undo < 4; ++undo)
    {
        rig.looper.undoLayer();
        const float now = rig.looper.currentLoop()->audio.getSample (0, 100);
        // The small allowance lets two steps be equal, because the upper layers all reach the
        // limit and taking one off need not lower the sample.
        EXPECT_LT (now, previous + 1e-6f);
        previous = now;
    }
    EXPECT_EQ (rig.looper.layerCount(), 1);
    // The pointer is compared, not the samples: with the four undo steps used up, the looper must
    // keep the very same loop with its one remaining layer.
    const auto before = rig.looper.currentLoop();
    rig.looper.undoLayer();
    EXPECT_EQ (rig.looper.currentLoop(), before) << "the fifth undo does nothing";
}

TEST (LooperTest, StopResumeClearAndLevel)
{
    Rig rig;
    rig.signal = [] (int, long long) { return 0.5f; };
    const auto plan = rig.record (1);
    rig.recordUntilPlaying (plan);
    rig.signal = [] (int, long long) { return 0.0f; };
    // Two blocks, so that the last value lies past the gain ramp: 0.5 played at the level of 0.9
    // gives 0.45.
    rig.render (1024);
    EXPECT_NEAR (rig.out.back(), 0.45f, 1e-6f);

    ASSERT_TRUE (rig.looper.armOverdub (0));
    // The overdub is still pending here. Left so, it would make a later armOverdub() refuse, as
    // only one may wait at a time.
    rig.looper.stop();
    EXPECT_EQ (rig.looper.state(), Looper::stopped);
    EXPECT_FALSE (rig.looper.overdubPending()) << "stopping cancels the overdub";
    rig.render (1024);
    EXPECT_LT (std::abs (rig.out.back()), 1e-6f) << "faded out within one block";
    rig.looper.resume();
    rig.render (1024);
    EXPECT_NEAR (rig.out.back(), 0.45f, 1e-6f);

    rig.looper.setLevel (0.0);
    // The first block ramps down to the new level; at the end of the second the output must be
    // exactly 0.
    rig.render (512);
    rig.render (512);
    EXPECT_EQ (rig.out.back(), 0.0f);
    rig.looper.setLevel (7.0);
    EXPECT_EQ (rig.looper.level(), 1.0f);

    rig.looper.clear();
    EXPECT_EQ (rig.looper.state(), Looper::empty);
    EXPECT_FALSE (rig.looper.hasLoop());
    EXPECT_EQ (rig.looper.progress(), 0.0);
}

TEST (LooperTest, WaitingWithRecordAgainRearmsAndClearCancels)
{
    Rig rig;
    const auto plan = rig.record (2);
    EXPECT_EQ (plan.length, 192000);
    // The plan's start is an engine time, so this stops 1000 frames into the recording, with audio
    // captured but the loop of 192000 frames far from complete.
    rig.render (plan.start - rig.time + 1000);
    rig.looper.update();
    EXPECT_EQ (rig.looper.state(), Looper::recording);
    EXPECT_GT (rig.looper.progress(), 0.0);
    rig.looper.clear();
    EXPECT_EQ (rig.looper.state(), Looper::empty);
    // Another full length would have carried the capture past its end, so a completion that
    // slipped through would show up in the state.
    rig.render (plan.length);
    rig.looper.update();
    EXPECT_EQ (rig.looper.state(), Looper::empty) << "a cleared capture never completes";
}

TEST (LooperTest, SaveWritesA24BitWavAndNumbersATakenName)
{
    test::TempDataFolder data;
    Rig rig;
    rig.signal = ramp;
    const auto plan = rig.record (1);
    rig.recordUntilPlaying (plan);
    const auto folder = data.folder.getChildFile ("Loops");
    // Names carry the second they were saved in: two saves in one second number the
    // second one. On a loaded machine a pair can straddle a second; it is saved again.
    juce::File first, second;
    for (int attempt = 0; attempt < 50 && ! second.getFileName().contains ("("); ++attempt)
    {
        const auto [one, error1] = rig.looper.saveLoop (folder, rate);
        const auto [two, error2] = rig.looper.saveLoop (folder, rate);
        ASSERT_TRUE (error1.isEmpty() && error2.isEmpty()) << error1 << error2;
        ASSERT_NE (one, two);
        first = one;
        second = two;
        // Both files go before the next attempt. A leftover name could otherwise make the next
        // first save a numbered one, and the name check below expects the first to be plain.
        if (! two.getFileName().contains ("("))
            one.deleteFile(), two.deleteFile();
    }
    EXPECT_EQ (second.getFileName(), first.getFileNameWithoutExtension() + " (2).wav");
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true has it deleted even when no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (first.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, plan.length);
    juce::AudioBuffer<float> back (2, 4000);
    reader->read (&back, 0, 4000, 1000, true, true);
    // Reading began at file frame 1000, so frame 10 of the buffer is loop frame 1010. Channel 1 is
    // the negative side of the ramp, which also catches swapped channels.
    EXPECT_NEAR (back.getSample (1, 10), rig.looper.currentLoop()->audio.getSample (1, 1010), 1e-5f);

    // A folder that cannot be made: a reason, no file.
    const auto blocker = data.folder.getChildFile ("file");
    // A plain file stands where the parent folder would be, so the folder cannot be created.
    blocker.replaceWithText ("x");
    const auto [none, error] = rig.looper.saveLoop (blocker.getChildFile ("Loops"), rate);
    EXPECT_EQ (none, juce::File());
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (LooperTest, LoopThroughTheEngineTapsStaysOnTheClickGrid)
{
    // Clicks every 4800 frames of engine time from an added source; the looper on
    // master tap 0 records a bar and, after the clicks stop, must keep them on the grid.
    struct Clicks : juce::AudioSource
    {
        // The source counts its own frames from 0, so clicks come at 100, 4900, 9700 and so on. A
        // bar of 96000 frames holds exactly 20 intervals, which is why the grid survives the
        // loop's wrap.
        std::atomic<long long> time { 0 };
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            const long long t = time.load();
            for (int i = 0; i < info.numSamples; ++i)
                if ((t + i) % 4800 == 100)
                    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                        info.buffer->setSample (ch, info.startSample + i, 0.5f);
            time.store (t + info.numSamples);
        }
    } clicks;

    test::EngineHarness h (rate);
    // The clock and the wait refer to the harness, so it has to outlive the looper; being declared
    // first, it does.
    Looper looper ([&] { return (long long) h.engine.sampleClock(); });
    looper.setWait ([&] { h.engine.waitForCallback(); });
    looper.prepareToPlay (512, h.engine.sampleRate());
    h.engine.addSource (&clicks);
    h.engine.addSource (&looper);
    h.engine.setMasterTap (0, [&looper] (const juce::AudioBuffer<float>& b, juce::int64 t) { looper.tap (b, t); });
    h.run (4096);

    auto r = request();
    r.bars = 1;
    // 0.3 s is beat 0.6, which puts the start 9600 frames ahead. Nothing ties that to the clicks,
    // so playback meets their grid only if its phase is right.
    r.decks[0] = playingDeck (0.3, h.engine.sampleClock(), 1.0);
    const auto plan = lumo::planRecording (r);
    ASSERT_TRUE (plan.error.isEmpty());
    looper.armRecording (plan);
    for (int i = 0; i < 400 && looper.state() != Looper::playing; ++i)
    {
        h.run (2048);
        looper.update();
    }
    ASSERT_EQ (looper.state(), Looper::playing);
    // Removed before the outputs are cleared, so that the clicks heard from here on come from the
    // loop.
    h.engine.removeSource (&clicks);
    h.clearOutputs();
    const long long from = h.engine.sampleClock();
    h.run (96000 + 4800);
    int found = 0;
    for (size_t i = 1024; i < h.outputs[0].size(); ++i)
        if (std::abs (h.outputs[0][i]) > 0.2f)
        {
            EXPECT_EQ ((from + (long long) i) % 4800, 100) << "a click off the grid at engine time " << from + (long long) i;
            ++found;
        }
    // 100800 frames hold 21 grid points. Skipping the first 1024 frames can lose one, and the
    // bound leaves another to spare; without it, silence would pass.
    EXPECT_GE (found, 19);

    // The looper is destroyed before the harness, and the engine reaches it through both the tap
    // and the source list. Both ties must be cut first.
    h.engine.setMasterTap (0, nullptr);
    h.engine.removeSource (&looper);
}

TEST (LooperTest, LoopTakenAwayFadesOutWithoutBeingReadAgain)
{
    // The engine's wait gives up at once. A loop cleared (or replaced by a new recording)
    // must not be read by the next block, which still fades it out: under AddressSanitizer
    // a block reading the freed loop fails here.
    for (const bool rearm : { false, true })
    {
        Rig rig;
        rig.looper.setWait ([] {});
        rig.signal = [] (int, long long) { return 0.5f; };
        const auto plan = rig.record (1);
        rig.recordUntilPlaying (plan);
        rig.signal = [] (int, long long) { return 0.0f; };
        rig.render (1024);
        ASSERT_NEAR (rig.out.back(), 0.45f, 1e-6f);
        if (rearm)
        {
            // A second recording replaces the loop and its undo steps once it lands.
            ASSERT_TRUE (rig.looper.armOverdub (0));
            // Two loop lengths let the overdub finish, so the new recording has a layered loop and
            // an undo step to take away.
            rig.render (plan.length * 2);
            rig.looper.update();
            rig.record (1);
        }
        else
            rig.looper.clear();
        // Index of the first frame after the loop is gone. A straight fade from 0.45 would be near
        // 0.225 at frame 256 of the block, hence the bound of 0.3.
        const size_t before = rig.out.size();
        rig.render (512);
        EXPECT_NEAR (rig.out[before], 0.45f, 1e-6f) << "the fade starts where the loop was";
        EXPECT_LT (std::abs (rig.out[before + 256]), 0.3f) << "and falls through the block";
        rig.render (512);
        EXPECT_EQ (rig.out.back(), 0.0f);
        EXPECT_EQ (rig.looper.retiredCount(), 0) << "no block was running, so the loop went at once";
    }
}

TEST (LooperTest, LoopOutlivesABlockThatRunsPastTheWait)
{
    // An audio thread renders and taps block after block while the message thread records,
    // overdubs, undoes and clears, with a wait that gives up at once: a block caught inside
    // its render when a loop is taken away keeps that loop alive on the retire list until
    // it has finished, and a later update frees it. AddressSanitizer checks the reads.
    std::atomic<long long> time { 0 };
    // The audio thread writes the time and this thread reads it through the looper's clock, so it
    // is atomic.
    Looper looper ([&] { return time.load(); });
    std::atomic<bool> running { true };
    looper.setWait ([] {});
    looper.prepareToPlay (512, rate);
    std::thread audio ([&] {
        juce::AudioBuffer<float> sources (2, 512), master (2, 512);
        while (running.load())
        {
            const long long t = time.load();
            sources.clear();
            looper.getNextAudioBlock (juce::AudioSourceChannelInfo (&sources, 0, 512));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    master.setSample (ch, i, 0.2f * (float) std::sin ((double) (t + i) * 0.01) + sources.getSample (ch, i));
            looper.tap (master, t);
            // Published after the tap, so the clock stands still while a block is rendered and
            // captured.
            time.store (t + 512);
        }
    });
    // Keeps calling update() while it waits, since finished captures are picked up and retired
    // loops freed there. After 30 s it returns the condition's last value, so a timeout reads as
    // false.
    const auto waitFor = [&] (auto done) {
        const auto limit = juce::Time::getMillisecondCounter() + 30000;
        while (! done() && juce::Time::getMillisecondCounter() < limit)
        {
            looper.update();
            std::this_thread::yield();
        }
        return done();
    };

    int kept = 0, cycles = 0;
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    // Catching a block inside its render depends on thread timing, so the cycle repeats until
    // there are three catches and five cycles, or 30 s have passed. The final check is content
    // with one catch.
    while ((kept < 3 || cycles < 5) && juce::Time::getMillisecondCounter() < limit)
    {
        auto r = request();
        r.bars = 1;
        // At 240 BPM a bar is 48000 frames, half of one at 120 BPM, which keeps a cycle short.
        r.decks[0] = playingDeck ((double) time.load() / rate, time.load(), 1.0, 240.0);
        const auto plan = lumo::planRecording (r);
        ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
        looper.armRecording (plan);
        ASSERT_TRUE (waitFor ([&] { return looper.state() == Looper::playing; }));
        ASSERT_TRUE (looper.armOverdub (0));
        ASSERT_TRUE (waitFor ([&] { return ! looper.overdubPending(); }));
        // Has to run straight after the call that takes a loop away, before another update() can
        // free it. It runs twice in a cycle, so one cycle can add two.
        const auto retired = [&] { kept += looper.retiredCount() > 0 ? 1 : 0; };
        looper.undoLayer();
        retired();
        looper.clear();
        retired();
        ++cycles;
    }
    running.store (false);
    audio.join();
    // After join() no block can be running, so nothing is left that could hold a loop on the list.
    looper.update();
    EXPECT_EQ (looper.retiredCount(), 0) << "freed once the blocks moved on";
    EXPECT_GT (kept, 0) << "in " << cycles << " cycles no block was caught inside its render";
}
