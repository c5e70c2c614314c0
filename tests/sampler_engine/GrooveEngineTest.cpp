// The groove engine: looping clip lanes on engine time, lane gains, monitoring, takes,
// the XY tail, the master capture, hand-overs and offline renders.
#include "audio/EngineHarness.h"
#include "sampler_engine/GrooveEngine.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;
using Arrangement = GrooveEngine::Arrangement;
using ClipPlay = GrooveEngine::ClipPlay;

namespace
{
constexpr double rate = 48000;

/// A buffer whose every sample tells where it came from: value (i + 1) / 1e6.
std::shared_ptr<juce::AudioBuffer<float>> ramp (int frames)
{
    // Values start at 1e-6 rather than 0, so the first frame of a clip can be told from silence.
    // The right channel is negated to expose swapped channels.
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            b->setSample (c, i, (float) (i + 1) * 1e-6f * (c == 0 ? 1.0f : -1.0f));
    return b;
}

std::shared_ptr<juce::AudioBuffer<float>> constant (int frames, float level)
{
    // With a flat level the output shows gains, fades and edges directly.
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b->getWritePointer (c), level, frames);
    return b;
}

/// An arrangement of one loop length at 48 kHz, unity volume, no limiter, `lanes` empty lanes.
std::unique_ptr<Arrangement> arrangement (long long length, int lanes = 1)
{
    // The rate must equal the engine's, or the arrangement stays silent; one test changes it for
    // that reason.
    auto a = std::make_unique<Arrangement>();
    a->length = length;
    a->rate = rate;
    a->masterVolume = 1.0f;
    a->limiter = false;
    a->lanes.resize ((size_t) lanes);
    return a;
}

// The clip only borrows its audio through a raw pointer, while the arrangement's holders own it.
// So the clip must go into the same arrangement it was made with, and the pointer has to be taken
// before the shared pointer is moved away.
ClipPlay clip (Arrangement& a, std::shared_ptr<juce::AudioBuffer<float>> audio, long long start, long long length)
{
    ClipPlay c;
    c.start = start;
    c.length = length;
    c.audio = audio.get();
    a.holders.push_back (std::move (audio));
    return c;
}

/** A groove engine at 48 kHz pulled block by block with its own clock. */
struct GrooveRig
{
    // Engine time in samples. It is declared before the engine, whose clock reads it, and only
    // render moves it on, so a test knows the exact time of each output frame.
    long long now = 0;
    GrooveEngine engine { [this] { return now; }, [] {} };

    GrooveRig()
    {
        // Unity volume and no limiter let tests compare the output with clip samples without any
        // correction.
        engine.prepareToPlay (512, rate);
        engine.setMasterVolume (1.0f);
        engine.setLimiter (false);
    }

    // Continues from where the last call stopped. The clock advances only after a block is done,
    // so the engine sees the time of the block's first frame. The last block may be shorter: 1000
    // frames come as 512 and 488.
    juce::AudioBuffer<float> render (int frames, int block = 512)
    {
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
            now += n;
        }
        return out;
    }

    // Playing is switched on last, when both the arrangement and its start time are in place.
    void play (std::unique_ptr<Arrangement> a, long long at)
    {
        engine.setArrangement (std::move (a));
        engine.setStartAt (at);
        engine.setPlaying (true);
    }
};

// The left value depends on nothing but the frame's time, so a test can recompute the sample
// expected for a given moment: time 5300 gives 0.053. The right channel is a constant 0.5.
juce::AudioBuffer<float> feedBlock (long long time, int n)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample (0, i, (float) ((time + i) % 100000) * 1e-5f);
        b.setSample (1, i, 0.5f);
    }
    return b;
}
}

TEST (GrooveEngine, LoopsAClipInTimeAtAnyBlockSize)
{
    // A 4800-sample loop with one 300-sample clip at 1200: each pass plays the clip's
    // samples exactly at origin + 1200 + k × 4800, whatever the device's block size.
    for (int block : { 64, 512, 700, 4096 })
    {
        // 700 and 4096 exceed the 512 announced in prepareToPlay, and none of the sizes but 64
        // divides the 4800-sample loop, so wraps fall inside blocks.
        SCOPED_TRACE (block);
        GrooveRig rig;
        auto a = arrangement (4800);
        auto audio = ramp (300);
        a->lanes[0].clips.push_back (clip (*a, audio, 1200, 300));
        rig.play (std::move (a), 1000);
        const auto out = rig.render (1000 + 3 * 4800, block);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // Output frame 7000 is 6000 samples after the start, which is position 1200 of the
            // second pass and so the clip's first sample, 1e-6. Frames before the start get
            // position -1 and must be silent.
            const long long e = i - 1000;
            const long long p = e < 0 ? -1 : e % 4800;
            const float expected = p >= 1200 && p < 1500 ? (float) (p - 1200 + 1) * 1e-6f : 0.0f;
            ASSERT_EQ (out.getSample (0, i), expected) << i;
            ASSERT_EQ (out.getSample (1, i), -expected) << i;
        }
    }
}

// The first two blocks cover 0 to 511 and 512 to 1023, so a start at 1000 falls 1000 - 512 = 488
// frames into the second.
TEST (GrooveEngine, StartInsideALaterBlockAndSeamlessWrap)
{
    GrooveRig rig;
    auto a = arrangement (2000);
    a->lanes[0].clips.push_back (clip (*a, ramp (2000), 0, 2000));
    rig.play (std::move (a), 1000);
    const auto first = rig.render (512);
    EXPECT_EQ (first.getMagnitude (0, 512), 0.0f) << "the start lies beyond the first block";
    const auto second = rig.render (512);
    EXPECT_EQ (second.getSample (0, 487), 0.0f);
    EXPECT_EQ (second.getSample (0, 488), 1e-6f) << "the lanes start 488 samples into the next block";
    // The clip fills the whole loop, so the ramp must step from 2000e-6 straight back to 1e-6,
    // which happens at i = 1976.
    const auto more = rig.render (4000);
    // Engine time 1024 + i is loop position (24 + i) mod 2000: no gap or repeat at the wrap.
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (more.getSample (0, i), (float) ((24 + i) % 2000 + 1) * 1e-6f) << i;
    EXPECT_EQ (rig.engine.loopOrigin(), 1000);
    EXPECT_EQ (rig.engine.loopLength(), 2000);
}

TEST (GrooveEngine, ClipEdgesTrimsAndFades)
{
    GrooveRig rig;
    auto a = arrangement (10000, 2);
    // Lane 0: audio shorter than the clip falls silent where the audio ends.
    a->lanes[0].clips.push_back (clip (*a, constant (3000, 0.5f), 0, 5000));
    // Lane 1: trimStart 1000 and fadeIn 100 from frame 6000, with an offset of 10.
    auto c = clip (*a, ramp (5000), 6000, 4000);
    // The trim hides the first 1000 frames without delaying the rest: sound begins at 6000 + 1000
    // = 7000, and the fade-in counts from there.
    c.trimStart = 1000;
    c.fadeIn = 100;
    c.offset = 10;
    c.gain = 2.0f;
    a->lanes[1].clips.push_back (c);
    rig.play (std::move (a), 0);
    const auto out = rig.render (10000);
    EXPECT_EQ (out.getSample (0, 2999), 0.5f);
    EXPECT_EQ (out.getSample (0, 3000), 0.0f);
    // Covers frames 3000 to 6999: the end of lane 0's clip, the gap, and the trimmed part of lane
    // 1's clip.
    EXPECT_EQ (out.getMagnitude (0, 3000, 4000), 0.0f) << "nothing before the trim";
    EXPECT_EQ (out.getSample (0, 7000), 0.0f) << "the first audible sample of a fade-in is 0";
    // Frame 7050 is 1050 frames into the clip and halfway through the fade. With the offset it
    // reads index 1060, whose ramp value is 1061e-6; gain 2 and fade 0.5 cancel out.
    EXPECT_FLOAT_EQ (out.getSample (0, 7050), 2.0f * 0.5f * (10 + 1050 + 1) * 1e-6f);
    EXPECT_FLOAT_EQ (out.getSample (0, 7100), 2.0f * (10 + 1100 + 1) * 1e-6f) << "the 101st is at full gain";
}

// A change of gain is spread over one block to avoid a step, but a gain that arrives with a new
// arrangement has to apply from its first sample.
TEST (GrooveEngine, LaneGainsRampOverOneBlockAndNewLanesStartAtTheirGain)
{
    GrooveRig rig;
    auto a = arrangement (48000);
    a->lanes[0].clips.push_back (clip (*a, constant (48000, 1.0f), 0, 48000));
    a->lanes[0].left = 0.25f; // published before the arrangement: no ramp from 1
    rig.play (std::move (a), 0);
    auto out = rig.render (512);
    EXPECT_EQ (out.getSample (0, 0), 0.25f);
    rig.engine.setLaneLeft (0, 0.0f);
    out = rig.render (512);
    // The ramp reaches its target on the block's last sample: the first is already at 511/512 of
    // the old gain and the last is exactly 0.
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.25f * (1.0f - (float) (i + 1) / 512.0f)) << i;
    out = rig.render (512);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (out.getSample (1, 100), 1.0f) << "the right side kept its gain";
    // The left side is silent by now, so a reading this high has to come from the right.
    EXPECT_GT (rig.engine.laneMeter (0), 0.9f);
}

// The switch comes after 57600 of 76800 samples, or 0.75 of the loop. The same fraction of the
// 38400-sample loop is 28800, the start of bar 6, where the ramp reads 28801e-6.
TEST (GrooveEngine, AShorterArrangementKeepsTheLoopPhase)
{
    // 16 bars replaced by 8 at bar 12 continue at bar 6: the same fraction of the loop.
    const long long bar = 4800;
    GrooveRig rig;
    auto longer = arrangement (16 * bar);
    longer->lanes[0].clips.push_back (clip (*longer, ramp ((int) (16 * bar)), 0, 16 * bar));
    rig.play (std::move (longer), 0);
    // 57600 isn't a multiple of 512; the shorter last block puts the clock exactly on the bar
    // line.
    rig.render ((int) (12 * bar));
    auto shorter = arrangement (8 * bar);
    shorter->lanes[0].clips.push_back (clip (*shorter, ramp ((int) (8 * bar)), 0, 8 * bar));
    rig.engine.setArrangement (std::move (shorter));
    const auto out = rig.render (512);
    EXPECT_EQ (out.getSample (0, 0), (float) (6 * bar + 1) * 1e-6f);
    // Still exactly 0.75 after a block was rendered, so the reported position is that of the
    // block's start.
    EXPECT_NEAR (rig.engine.loopPosition(), 0.75, 1e-9);
    EXPECT_EQ (rig.engine.loopLength(), 8 * bar);
}

TEST (GrooveEngine, ArrangementForAnotherRateIsSilentAndRaisesRateChanged)
{
    GrooveRig rig;
    EXPECT_TRUE (rig.engine.rateChanged()) << "44100 → 48000";
    auto a = arrangement (4800);
    // Samples laid out for 44100 Hz would play at the wrong speed and tempo at 48000, so silence
    // is expected, and a loop length of 0, even though the clip is at full level.
    a->rate = 44100;
    a->lanes[0].clips.push_back (clip (*a, constant (4800, 1.0f), 0, 4800));
    rig.play (std::move (a), 0);
    EXPECT_EQ (rig.render (4800).getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (rig.engine.loopLength(), 0);
}

// Live input on a monitored lane has to be heard without an arrangement or playback, at that
// lane's gains.
TEST (GrooveEngine, MonitoredLaneWhileStopped)
{
    GrooveRig rig;
    rig.engine.setLaneLeft (3, 0.5f);
    rig.engine.setLaneRight (3, 0.5f);
    // Lane 3 listens to input 1 only.
    rig.engine.setMonitor (3, 1, true);
    rig.render (512); // the lanes' gains are taken once before the input arrives
    // Stamped 512 because the block rendered above has moved the clock there.
    const auto input = feedBlock (512, 512);
    // Carries the same samples as input 1, so mixing it in by mistake would double the output.
    rig.engine.feedInput (input, 512, 0); // the microphones: not monitored
    rig.engine.feedInput (input, 512, 1);
    const auto out = rig.render (512);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.5f * input.getSample (0, i)) << i;
        ASSERT_FLOAT_EQ (out.getSample (1, i), 0.25f) << i;
    }
    // Lanes that monitor nothing must not meter the input.
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (rig.engine.laneMeter (j), 0.0f);
    EXPECT_EQ (rig.render (512).getMagnitude (0, 512), 0.0f) << "consumed input is not heard twice";
}

TEST (GrooveEngine, TakeRecordsExactlyWhatWasPlayed)
{
    // Input carries its own time; a take with 2 passes of 4000 samples records the input
    // of its window back to back, shifted by the latency, and stops at stopAt.
    struct Case
    {
        // The latency is how much later the input arrives than the playback it belongs to. stopAt
        // is in engine time, compared after the latency is taken off; LLONG_MAX means no stop.
        long long latency, stopAt;
        // perPass is how many frames of each 4000-sample pass are kept. With 2500 the passes cover
        // 5000 to 7499 and 9000 to 11499, stored with no gap between them.
        int perPass, block;
        bool stereo;
    };
    const Case cases[] = {
        { 0, LLONG_MAX, 4000, 512, true },
        { 300, LLONG_MAX, 4000, 333, false },
        { 0, 5000 + 4000 + 1500, 4000, 512, true }, // stopped during the second pass
        { 0, LLONG_MAX, 2500, 480, true },          // a shorter window in each pass
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.latency * 1000 + c.perPass + c.block);
        GrooveRig rig;
        // Two passes of input 1, the first starting at engine time 5000 and the second 4000
        // samples later.
        auto take = GrooveEngine::Take::make (5000, 4000, c.perPass, 2, 1, c.stereo, c.latency);
        take->stopAt = c.stopAt;
        rig.engine.swapTake (std::move (take));
        // Feeding goes on far beyond the end of the second pass, so a take that ran on too long
        // would show.
        for (long long t = 0; t < 20000; t += c.block)
        {
            rig.engine.feedInput (feedBlock (t, c.block), t, 0); // the other input: ignored
            rig.engine.feedInput (feedBlock (t, c.block), t, 1);
        }
        // The loop feeds whole blocks, so the total is 20000 rounded up to a block: for 333 that
        // is 61 × 333 = 20313, less the latency of 300. It is read before the take is swapped out.
        EXPECT_EQ (rig.engine.armedTake()->fed.load(), ((20000 + c.block - 1) / c.block) * c.block - c.latency)
            << "fed advances even after stopAt";
        // Swapping in nothing disarms the take and hands it back.
        const auto done = rig.engine.swapTake (nullptr);
        ASSERT_NE (done, nullptr);
        ASSERT_EQ (done->audio.getNumSamples(), 2 * c.perPass);
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < c.perPass; ++j)
            {
                // Inverts the recording: frame 0 of the second pass at latency 300 holds the input
                // stamped 5000 + 4000 + 300 = 9300.
                const long long inputTime = 5000 + pass * 4000 + j + c.latency;
                // With stopAt 10500 the second pass, which starts at 9000, keeps 1500 frames. The
                // rest of the buffer keeps its length and must read as zero.
                const bool kept = inputTime - c.latency < c.stopAt;
                const auto in = feedBlock (inputTime, 1);
                const float l = in.getSample (0, 0), r = in.getSample (1, 0);
                // A mono take puts the mean of both inputs on each side: 0.053 and 0.5 become
                // 0.2765.
                const float wantL = ! kept ? 0.0f : c.stereo ? l : (l + r) * 0.5f;
                const float wantR = ! kept ? 0.0f : c.stereo ? r : (l + r) * 0.5f;
                ASSERT_EQ (done->audio.getSample (0, pass * c.perPass + j), wantL) << pass << " " << j;
                ASSERT_EQ (done->audio.getSample (1, pass * c.perPass + j), wantR) << pass << " " << j;
            }
    }
}

TEST (GrooveEngine, XYTailRingsOutAndIsCutWhenXYReturns)
{
    // A 2000-sample clip at the start of a one-second loop; the rest is silence.
    auto setUp = [] (GrooveRig& rig) {
        // Leaves both scopes with XY just switched off at frame 4096, long after the clip's end at
        // 2000 and long before it returns at 48000. Sound heard in between can only be the tail.
        auto a = arrangement (48000);
        a->lanes[0].clips.push_back (clip (*a, constant (2000, 0.5f), 0, 2000));
        rig.play (std::move (a), 0);
        rig.engine.setXYPosition (0.5f, 1.0f);
        rig.engine.setXYOn (true);
        rig.render (4096);
        rig.engine.setXYOn (false);
    };
    {
        SCOPED_TRACE ("released: the echo and reverb ring out, then are reset");
        GrooveRig rig;
        setUp (rig);
        const auto ringing = rig.render (4096);
        EXPECT_TRUE (rig.engine.hasXYTail());
        EXPECT_GT (ringing.getMagnitude (0, 0, 4096), 1e-3f) << "the dry loop is silent here";
        // Echo repeats every 3/4 beat and lose more than half each time: well within 30 s.
        int blocks = 0;
        // 3000 blocks of 480 are 30 seconds, a limit that keeps a tail that never ends from
        // hanging the test.
        for (; blocks < 3000 && rig.engine.hasXYTail(); ++blocks)
            rig.render (480);
        EXPECT_FALSE (rig.engine.hasXYTail());
        // 50 blocks are 24000 samples, so the tail isn't dropped at the first quiet moment between
        // echoes.
        EXPECT_GT (blocks, 50) << "half a second of silence at least";
    }
    {
        SCOPED_TRACE ("turned on again while the tail rings: the old tail fades within one block");
        GrooveRig rig;
        setUp (rig);
        rig.render (1024);
        ASSERT_TRUE (rig.engine.hasXYTail());
        // At this position XY adds nothing audible of its own, so what remains in the output must
        // come from the old tail.
        rig.engine.setXYPosition (0.5f, 0.0f);
        rig.engine.setXYOn (true);
        rig.render (512);
        EXPECT_FALSE (rig.engine.hasXYTail());
        // This block ends at frame 6144, still within the silent part of the loop.
        EXPECT_LT (rig.render (512).getMagnitude (0, 0, 512), 1e-6f);
    }
}

TEST (GrooveEngine, CaptureReceivesTheFinalMaster)
{
    GrooveRig rig;
    auto a = arrangement (3000);
    a->lanes[0].clips.push_back (clip (*a, ramp (3000), 0, 3000));
    // A volume other than 1 shows that the capture is taken after the master volume.
    rig.engine.setMasterVolume (0.5f);
    rig.play (std::move (a), 0);
    // The window runs from 700 to 2699, so it opens and closes in the middle of blocks. Playback
    // starts at 0, which makes output frames and engine time the same.
    rig.engine.armCapture (700, 2000);
    // Asking too early must return nothing and leave the capture armed, as the full result below
    // shows.
    EXPECT_TRUE (rig.engine.takeCapture().getNumSamples() == 0) << "not finished yet";
    const auto out = rig.render (4000);
    const auto captured = rig.engine.takeCapture();
    ASSERT_EQ (captured.getNumSamples(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (captured.getSample (0, i), out.getSample (0, 700 + i)) << i;
    EXPECT_EQ (rig.engine.takeCapture().getNumSamples(), 0) << "handed over once";
}

TEST (GrooveEngine, AReplacedArrangementWaitsWhileTheCallbackMayHoldIt)
{
    // The replacement happens inside a callback and the wait returns at once (as on a
    // timeout): the old arrangement goes on the retire list, not to the allocator.
    std::unique_ptr<Arrangement> next = arrangement (4800);
    // Watches the old clip audio without keeping it alive, so it expires at the moment the old
    // arrangement is freed.
    std::weak_ptr<juce::AudioBuffer<float>> watched;
    GrooveEngine* self = nullptr;
    long long now = 0;
    bool replace = false;
    // The engine reads this clock during its callback, which lets the test replace the arrangement
    // at the very time the old one may be in use.
    GrooveEngine engine (
        [&] {
            // Moving leaves next null, so the swap happens once however often the clock is read.
            if (replace && next != nullptr)
                self->setArrangement (std::move (next));
            return now;
        },
        [] {});
    self = &engine;
    engine.prepareToPlay (512, rate);
    auto first = arrangement (4800);
    auto audio = constant (4800, 0.1f);
    watched = audio;
    // Moving the pointer in leaves the arrangement's holders as the only owner; a copy kept here
    // would stop watched from expiring.
    first->lanes[0].clips.push_back (clip (*first, std::move (audio), 0, 4800));
    engine.setArrangement (std::move (first));
    engine.setStartAt (0);
    engine.setPlaying (true);
    juce::AudioBuffer<float> out (2, 512);
    replace = true;
    engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (engine.retiredCount(), 1);
    EXPECT_FALSE (watched.expired()) << "still held while the callback may read it";
    replace = false;
    // Another callback runs from start to end with the new arrangement, after which nothing can
    // still be reading the old one and collecting may free it.
    engine.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    engine.collectRetired();
    EXPECT_EQ (engine.retiredCount(), 0);
    EXPECT_TRUE (watched.expired());
}

namespace
{
/** Passes the groove engine's output to the live engine and keeps a copy of it. */
struct Recording : juce::AudioSource
{
    // The storage is sized up front, so the callback never allocates.
    explicit Recording (GrooveEngine& e, size_t frames) : engine (e), kept (frames) {}
    void prepareToPlay (int block, double r) override { engine.prepareToPlay (block, r); }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // Clearing first keeps older buffer contents out of the copy.
        info.clearActiveBufferRegion();
        engine.getNextAudioBlock (info);
        // Keeps the left channel only and stops when the storage is full, so a last callback that
        // runs over the end is harmless.
        for (int i = 0; i < info.numSamples && written < kept.size(); ++i)
            kept[written++] = info.buffer->getSample (0, info.startSample + i);
    }
    GrooveEngine& engine;
    std::vector<float> kept;
    size_t written = 0;
};

/// Twelve lanes of overlapping clips, loud enough for the limiter to work.
std::unique_ptr<Arrangement> busyArrangement()
{
    auto a = arrangement (96000, 12);
    a->limiter = true;
    a->masterVolume = 0.9f;
    for (int j = 0; j < 12; ++j)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 30000);
        for (int i = 0; i < 30000; ++i)
            for (int c = 0; c < 2; ++c)
                audio->setSample (c, i, 0.3f * (float) std::sin (i * 0.01 * (j + 1) + c));
        // Starts are 7000 apart and clips 30000 long, so up to five sound at once. The last two,
        // at 70000 and 77000, reach past the loop's end at 96000.
        auto c = clip (*a, audio, 7000 * j % 90000, 30000);
        c.fadeIn = 200;
        c.fadeOut = 500;
        c.gain = 0.8f;
        a->lanes[(size_t) j].clips.push_back (c);
        // Left gains fall from 1.0 to 0.45 across the lanes while right gains rise from 0.6 to
        // 0.93, so mixed-up lanes or sides change the result.
        a->lanes[(size_t) j].left = 1.0f - 0.05f * (float) j;
        a->lanes[(size_t) j].right = 0.6f + 0.03f * (float) j;
    }
    return a;
}
}

TEST (GrooveEngine, OfflineRenderEqualsTheLiveEngineSampleForSample)
{
    // Two passes, so the comparison includes a wrap.
    const auto offline = GrooveEngine::renderOffline (busyArrangement(), 2 * 96000);
    ASSERT_EQ (offline.getNumSamples(), 2 * 96000);

    test::EngineHarness live (rate, 2);
    // Unlike in the rig, the clock and the wait are those of the live engine that runs the
    // callbacks.
    GrooveEngine realtime ([&] { return (long long) live.engine.sliceTime(); }, [&] { live.engine.waitForCallback(); });
    Recording recording (realtime, 2 * 96000);
    live.engine.addSource (&recording);
    auto a = busyArrangement();
    // The live engine gets volume and limiter through its setters, so they are copied from the
    // arrangement, and this has to happen before it is moved away.
    realtime.setMasterVolume (a->masterVolume);
    realtime.setLimiter (a->limiter);
    realtime.setArrangement (std::move (a));
    // Starting at the current slice time lines up the loop's first frame with the first recorded
    // one.
    realtime.setStartAt ((long long) live.engine.sliceTime());
    realtime.setPlaying (true);
    std::vector<float> l (1024), r (1024);
    float* outs[2] = { l.data(), r.data() };
    while (recording.written < recording.kept.size())
        live.engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 1024, {});
    // The source is a local object that is destroyed before the harness, so it has to be taken out
    // first.
    live.engine.removeSource (&recording);

    // Counting reports the extent of a mismatch in one failure instead of stopping at the first
    // sample.
    int differing = 0;
    for (int i = 0; i < 2 * 96000; ++i)
        differing += offline.getSample (0, i) != recording.kept[(size_t) i] ? 1 : 0;
    EXPECT_EQ (differing, 0);
    // Guards against a hollow pass: two silent renders would be equal as well.
    EXPECT_GT (offline.getMagnitude (0, 0, 2 * 96000), 0.5f);
    EXPECT_LE (offline.getMagnitude (0, 0, 2 * 96000), Limiter::ceiling);
}

TEST (GrooveEngine, OfflineRenderLengths)
{
    // A request for 0 frames still yields a buffer of one sample, and a null arrangement is
    // accepted.
    EXPECT_EQ (GrooveEngine::renderOffline (nullptr, 0).getNumSamples(), 1);
    const auto silent = GrooveEngine::renderOffline (nullptr, 1234);
    EXPECT_EQ (silent.getNumSamples(), 1234);
    EXPECT_EQ (silent.getMagnitude (0, 1234), 0.0f);
    auto bar = arrangement (96000);
    bar->lanes[0].clips.push_back (clip (*bar, constant (96000, 0.25f), 0, 96000));
    const auto out = GrooveEngine::renderOffline (std::move (bar), 96000);
    EXPECT_EQ (out.getNumSamples(), 96000);
    // The very last sample is still at full level: the render adds no fade and loses no frame at
    // its end.
    EXPECT_EQ (out.getSample (1, 95999), 0.25f);
}
