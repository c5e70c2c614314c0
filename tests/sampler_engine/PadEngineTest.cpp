// The pad engine's hand-offs, its callback and its mix: queue, parameter block, sound
// replacement, buses, master and the live engine.
#include "PadEngineFixtures.h"
#include "audio/DeckEngine.h"
#include "core/ThreadStop.h"
#include "sampler_engine/GrooveEngine.h"
#include "../audio/EngineHarness.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace ombrex::sampler;

// Fills the queue without a callback in between, then checks that a release gets through while a
// press doesn't. Pad 0 would sound on forever if its release were lost, since it loops.
TEST (PadEngine, QueueKeepsOrderAndNeverLosesARelease)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::constantSound (48000, 0.1f, 2)); // Loop pads sound until released
    rig.engine->setSound (2, test::constantSound (48000, 0.1f, 2));
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    // Together with the press of pad 0 these make 255 waiting events. Pad 9 has no sound, so they
    // take up room in the queue but start no voice.
    for (int i = 0; i < 254; ++i)
        rig.engine->push ({ Event::press, 9, 1.0f, 0 }); // a silent pad; the queue is now full
    rig.engine->push ({ Event::release, 0, 1.0f, 0 });   // finds no room
    rig.engine->push ({ Event::press, 2, 1.0f, 0 });     // dropped
    rig.render (512);
    // The first block takes the events in. This longer render outlasts the 480 frames of release,
    // so a released voice has ended before it is counted.
    rig.render (4096);
    EXPECT_EQ (rig.voicesOf (0), 0) << "the release that found the queue full still arrived";
    EXPECT_EQ (rig.voicesOf (2), 0) << "a press that found the queue full is dropped";

    // A released note of a chromatically played pad finds the overflow too.
    rig.engine->setSound (3, test::constantSound (48000, 0.1f, 1));
    // The press and its later releaseNote carry the same note, 5. What is kept of a release that
    // found no room must therefore still end this note's voice.
    rig.engine->push ({ Event::press, 3, 1.0f, 5 });
    for (int i = 0; i < 254; ++i)
        rig.engine->push ({ Event::press, 9, 1.0f, 0 });
    rig.engine->push ({ Event::releaseNote, 3, 1.0f, 5 });
    rig.render (512);
    rig.render (4096);
    EXPECT_EQ (rig.voicesOf (3), 0);
}

// One thread pushes 16000 pairs of press and release while another pulls blocks of 64 frames as
// fast as it can. Presses may be dropped on the way, but each pad's last event is a release, so no
// voice may remain.
TEST (PadEngine, QueueStressFromAnotherThreadLeavesNoStuckNote)
{
    test::PadRig rig;
    for (int pad = 0; pad < 8; ++pad)
        rig.engine->setSound (pad, test::constantSound (48000, 0.01f, 1)); // Gate
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 64);
        while (! done.load())
        {
            b.clear();
            rig.engine->getNextAudioBlock (juce::AudioSourceChannelInfo (b));
        }
    });
    for (int round = 0; round < 2000; ++round)
        for (int pad = 0; pad < 8; ++pad)
        {
            rig.engine->push ({ Event::press, pad, 1.0f, 0 });
            rig.engine->push ({ Event::release, pad, 1.0f, 0 });
        }
    // The order matters: the audio thread must have ended before render() pulls the same engine
    // from this thread. That render then takes in what is still queued and lets the releases run
    // out.
    done.store (true);
    audio.join();
    rig.render (4096);
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_EQ (rig.voicesOf (pad), 0) << pad;
}

TEST (PadEngine, FadeAllWithAnyPadFadesEveryVoice)
{
    test::PadRig rig;
    // Looping sounds don't end by themselves, so only the fade can bring the voice count to zero.
    for (int pad : { 0, 20, 415 })
        rig.engine->setSound (pad, test::constantSound (48000, 0.1f, 2));
    for (int pad : { 0, 20, 415 })
        rig.engine->push ({ Event::press, pad, 1.0f, 0 });
    rig.render (512);
    // The pad number means nothing for fadeAll. A range check made before the event's kind is
    // looked at would drop this one, while the press of pad -1 below has to be dropped.
    rig.engine->push ({ Event::fadeAll, 9999, 1.0f, 0 });
    rig.engine->push ({ Event::press, -1, 1.0f, 0 }); // out of range: ignored
    const auto out = rig.render (1024);
    EXPECT_EQ (rig.voicesOf (0) + rig.voicesOf (20) + rig.voicesOf (415), 0);
    // Sound at frame 100 and exact silence at frame 600 show a fade with a length, neither a cut
    // nor a voice that goes on.
    EXPECT_GT (std::abs (out.getSample (0, 100)), 0.0f);
    EXPECT_EQ (out.getSample (0, 600), 0.0f);
}

TEST (PadEngine, LastPublishedParameterBlockWins)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::constantSound (48000, 0.5f, 0));
    rig.render (64);
    // Three blocks are published with no callback between them. Only the last may count: 0.5 * 0.6
    // = 0.3, where the first would give 0.1 and the second 0.2.
    for (double level : { 0.2, 0.4, 0.6 })
    {
        auto lab = test::plainLab();
        lab.buses[0].level = level;
        rig.engine->publish (lab);
    }
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    const auto out = rig.render (512);
    EXPECT_NEAR (out.getSample (0, 300), 0.5f * 0.6f, 1e-6f);
}

TEST (PadEngine, ABlockLongerThanScratchRendersNothing)
{
    test::PadRig rig;
    // Prepares for blocks of up to 4096 frames, so the buffer of 4097 below is one frame too long.
    rig.engine->prepareToPlay (4096, 48000);
    rig.engine->setSound (0, test::constantSound (48000, 0.5f));
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    juce::AudioBuffer<float> big (2, 4097);
    big.clear();
    // The refused block must leave the buffer untouched and the queue unread. If it took the press
    // out of the queue, the next block of normal length would stay silent.
    rig.engine->getNextAudioBlock (juce::AudioSourceChannelInfo (big));
    EXPECT_EQ (big.getMagnitude (0, 4097), 0.0f);
    EXPECT_EQ (rig.voicesOf (0), 0);
    EXPECT_GT (rig.render (256).getMagnitude (0, 256), 0.0f) << "the press waited in the queue";
}

// The live kit's engine waits for its first sound: the device's start gives it only the
// rate; the first press makes its buffers and effects (before the press is queued), and
// from then on it sounds exactly as an engine prepared at once, a rack's echo included.
TEST (PadEngine, AnEngineWaitingForItsFirstSoundSoundsFromItsFirstPress)
{
    // The pad and the rack name each other: rackSlot gives pad 0 its rack, and rackPads gives rack
    // 0 its pad. Both engines share this block, so only the moment of preparation differs between
    // them.
    auto lab = test::plainLab();
    lab.pads[0].fxRack.slots[1] = { true, 1.0 }; // echo at full level: a delay line
    lab.pads[0].rackSlot = 0;
    lab.rackPads[0] = 0;
    const auto setUp = [&lab] (PadEngine& e) {
        e.setVolume (1.0f);
        e.publish (lab);
        e.setSound (0, test::impulseSound (64, 0, 0, 0.5f));
    };

    test::PadRig waiting;
    // The rig's constructor prepares its engine at once, so it is replaced by a new one.
    // waitForFirstSound() has to come before prepareToPlay(), which would otherwise make
    // everything straight away.
    waiting.engine = std::make_unique<PadEngine> ([&waiting] { return waiting.now; }, [] {});
    waiting.engine->waitForFirstSound();
    waiting.engine->prepareToPlay (512, 48000);
    setUp (*waiting.engine);
    EXPECT_FALSE (waiting.engine->isReady());
    EXPECT_EQ (waiting.engine->getRate(), 48000.0) << "the rate is known before the first sound";
    EXPECT_EQ (waiting.render (1024).getMagnitude (0, 1024), 0.0f);

    test::PadRig atOnce;
    setUp (*atOnce.engine);
    atOnce.now = waiting.now; // the same clock, the same untouched state
    for (auto* rig : { &waiting, &atOnce })
        rig->engine->push ({ Event::press, 0, 1.0f, 0 });
    // Pushing the press is enough to make the engine ready, as no callback has run since the check
    // above.
    EXPECT_TRUE (waiting.engine->isReady());
    const auto heard = waiting.render (20000), expected = atOnce.render (20000);
    // A dotted eighth at 120 BPM is 24000 * 0.75 = 18000 frames. Without this check the comparison
    // below could pass with no echo in either engine.
    EXPECT_GT (std::abs (heard.getSample (0, 18000)), 0.1f) << "the rack's echo";
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ (heard.getSample (0, i), expected.getSample (0, i)) << i;

    // Asked to sound before any device: the device's start makes everything at once.
    PadEngine early ([] { return 0ll; }, [] {});
    // No rate is known yet, so prepareForSound() can't make anything and the engine isn't ready.
    // The request is remembered, and prepareToPlay() carries it out.
    early.waitForFirstSound();
    early.prepareForSound();
    EXPECT_FALSE (early.isReady());
    early.prepareToPlay (512, 44100);
    EXPECT_TRUE (early.isReady());
}

TEST (PadEngine, ReplacedSoundStopsItsVoiceAndIsFreedOnlyAfterTheCallback)
{
    test::PadRig rig;
    rig.engine->setSound (0, test::constantSound (48000, 0.5f, 2));
    rig.engine->push ({ Event::press, 0, 1.0f, 0 });
    rig.render (512);
    EXPECT_EQ (rig.voicesOf (0), 1);

    // A callback stalls inside the engine while the sound is replaced: the wait times out,
    // so the old sound must be kept.
    std::atomic<bool> inside { false }, resume { false };
    // The engine reads its clock inside the callback, so a clock that doesn't return holds the
    // callback there. The second function is the owner's wait, which here returns at once as if it
    // had timed out.
    PadEngine stalled (
        [&] {
            inside.store (true);
            while (! resume.load())
                std::this_thread::yield();
            return 0ll;
        },
        [] {});
    stalled.setSound (0, test::constantSound (4800, 0.5f));
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        b.clear();
        stalled.getNextAudioBlock (juce::AudioSourceChannelInfo (b));
    });
    // Waits until the callback is known to be inside the engine. Without this, setSound() could
    // run before the callback and would have no reason to keep the old sound.
    while (! inside.load())
        std::this_thread::yield();
    // The old sound goes to the retired list, because the callback may still be reading it.
    // collectRetired() may free it only after that callback has ended, which the two counts below
    // check from both sides.
    stalled.setSound (0, test::constantSound (4800, 0.25f));
    EXPECT_EQ (stalled.retiredCount(), 1);
    stalled.collectRetired();
    EXPECT_EQ (stalled.retiredCount(), 1) << "still inside the callback";
    resume.store (true);
    audio.join();
    stalled.collectRetired();
    EXPECT_EQ (stalled.retiredCount(), 0);

    // With no callback running the old sound goes at once, and the voice that played it
    // stops at the next callback without a fade.
    rig.engine->setSound (0, test::constantSound (48000, 0.25f, 2));
    EXPECT_EQ (rig.engine->retiredCount(), 0);
    const auto out = rig.render (64);
    // The loop was sounding at 0.5, so a zero on the very first frame means the voice was cut. A
    // fade would still have to read samples that are already freed.
    EXPECT_EQ (out.getSample (0, 0), 0.0f);
    EXPECT_EQ (rig.voicesOf (0), 0);
}

// Stopping a recording while a callback runs late (its wait gives up): the writer the
// callback may be writing to stays alive until that callback has ended.
TEST (PadEngine, AStoppedRecordersWriterOutlivesALateCallback)
{
    juce::TimeSliceThread writerThread ("test recorder");
    writerThread.startThread();
    for (const bool groove : { false, true })
    {
        SCOPED_TRACE (groove ? "groove engine" : "pad engine");
        juce::WaitableEvent inside, resume;
        // Holds the callback at the point where it reads the time. The wait ends after 60 seconds
        // in any case, so a failing test doesn't hang for good.
        const auto stallingClock = [&] {
            inside.signal();
            resume.wait (60000);
            return 0ll;
        };
        const auto noWait = [] {}; // the owner's wait gives up at once
        std::unique_ptr<PadEngine> pads;
        std::unique_ptr<GrooveEngine> grooves;
        if (groove)
            grooves = std::make_unique<GrooveEngine> (stallingClock, noWait);
        else
            pads = std::make_unique<PadEngine> (stallingClock, noWait);
        // Both engines are audio sources, so one audio thread function can drive either of them.
        // Only the one chosen for this round exists.
        juce::AudioSource& source = groove ? (juce::AudioSource&) *grooves : *pads;
        const auto setRecorder = [&] (QueuedAudioWriter* w, std::shared_ptr<void> owner) {
            return groove ? grooves->setRecorder (w, std::move (owner)) : pads->setRecorder (w, std::move (owner));
        };
        const auto collect = [&] { groove ? grooves->collectRetired() : pads->collectRetired(); };

        std::atomic<bool> freed { false };
        auto* wav = juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream(), 48000.0, 2, 24, {}, 0);
        // The deleter records the moment the writer is destroyed, which is how the test sees who
        // still holds it.
        std::shared_ptr<QueuedAudioWriter> writer (new QueuedAudioWriter (wav, writerThread, 48000),
                                                   [&freed] (QueuedAudioWriter* w) {
                                                       delete w;
                                                       freed = true;
                                                   });
        EXPECT_TRUE (setRecorder (writer.get(), writer));
        // Gives up the test's own share, so the engine's is the last one. Otherwise the writer
        // would outlive the engine's release and freed could never become true.
        writer.reset();

        std::thread audio ([&source] {
            juce::AudioBuffer<float> b (2, 256);
            b.clear();
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (b));
        });
        ASSERT_TRUE (inside.wait (60000));
        // False tells the caller that the old writer is still held. The collect() after it has to
        // leave the writer alone as well, because the callback hasn't returned yet.
        EXPECT_FALSE (setRecorder (nullptr, nullptr)) << "kept: the late callback may hold it";
        collect();
        EXPECT_FALSE (freed.load());
        resume.signal();
        audio.join();
        collect();
        EXPECT_TRUE (freed.load());
    }
    // Stopped only after the loop, since the writers of both rounds are built on this thread.
    ombrex::stopThreadPatiently (writerThread, "the test's recorder");
}

TEST (PadEngine, KitLoadSwapsAllSoundsWithOneWait)
{
    int waits = 0;
    std::atomic<bool> inside { false }, resume { false };
    std::atomic<bool> stall { false };
    // The clock returns at once until stall is set and then holds the callback. The second
    // function only counts how often the owner waits, and doesn't wait for anything.
    PadEngine engine (
        [&] {
            if (stall.load())
            {
                inside.store (true);
                while (! resume.load())
                    std::this_thread::yield();
            }
            return 0ll;
        },
        [&] { ++waits; });
    std::vector<std::pair<int, std::unique_ptr<Sound>>> first;
    for (int pad = 0; pad < padCount; ++pad)
        first.emplace_back (pad, test::impulseSound());
    engine.setSounds (std::move (first));
    EXPECT_EQ (waits, 0) << "nothing was replaced";

    // Set before the audio thread starts, so its first reading of the clock is sure to stall.
    stall.store (true);
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (b));
    });
    while (! inside.load())
        std::this_thread::yield();
    std::vector<std::pair<int, std::unique_ptr<Sound>>> second;
    for (int pad = 0; pad < padCount; ++pad)
        second.emplace_back (pad, test::impulseSound());
    engine.setSounds (std::move (second));
    // One wait serves the whole kit. Waiting for each pad would give padCount waits, and a
    // callback that runs late would then delay the load once per pad.
    EXPECT_EQ (waits, 1);
    // The wait returned with the callback still inside, so none of the replaced sounds may be
    // freed yet.
    EXPECT_EQ (engine.retiredCount(), padCount);
    resume.store (true);
    audio.join();
    engine.collectRetired();
    EXPECT_EQ (engine.retiredCount(), 0);
}

TEST (PadEngine, BusesPanMuteAndTheMasterLimiter)
{
    {
        SCOPED_TRACE ("bus level, pan and mute");
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.buses[0].level = 0.5;
        lab.buses[0].pan = -0.5;
        lab.buses[1].mute = true;
        lab.pads[1].bus = 1;
        rig.engine->publish (lab);
        rig.engine->setSound (0, test::constantSound (4800, 0.5f));
        rig.engine->setSound (1, test::constantSound (4800, 0.5f));
        rig.render (64);
        rig.engine->push ({ Event::press, 0, 1.0f, 0 });
        rig.engine->push ({ Event::press, 1, 1.0f, 0 });
        const auto out = rig.render (512);
        // The bus level gives 0.5 * 0.5 = 0.25 on the left. Pan -0.5 leaves the near side alone
        // and halves the far one to 0.125. Pad 1 adds nothing, as its bus is muted.
        EXPECT_NEAR (out.getSample (0, 200), 0.25f, 1e-6f);
        EXPECT_NEAR (out.getSample (1, 200), 0.125f, 1e-6f);
        EXPECT_GT (rig.engine->takeBusPeak (0), 0.2f);
        EXPECT_EQ (rig.engine->busPeak (1), 0.0f);
    }
    {
        SCOPED_TRACE ("the limiter never lets a sample above its ceiling");
        test::PadRig rig;
        auto lab = test::plainLab();
        lab.master.limiter = true;
        lab.master.glue = true;
        rig.engine->publish (lab);
        // Eight sines of 0.9 together go far above full scale, so the limiter has real work to do.
        for (int pad = 0; pad < 8; ++pad)
        {
            auto s = test::sineSound (110.0 * (pad + 1), 48000, 0.9f);
            rig.engine->setSound (pad, std::move (s));
            rig.engine->push ({ Event::press, pad, 1.0f, 0 });
        }
        const auto out = rig.render (48000);
        EXPECT_LE (out.getMagnitude (0, 48000), Limiter::ceiling);
        EXPECT_LE (out.getMagnitude (1, 48000), Limiter::ceiling);
        // Keeps the test from passing on silence or on a limiter that turns the mix down much too
        // far.
        EXPECT_GT (out.getMagnitude (0, 48000), 0.8f);
    }
}

TEST (PadEngine, LimiterHoldsASquareAtTheCeilingAndRecovers)
{
    Limiter limiter;
    limiter.prepare (48000);
    std::vector<float> l (4800), r (4800);
    // A square wave of full scale with a period of 100 frames. The check below includes frame 0,
    // so the gain has to be right from the first sample, with no attack that lets a peak through.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    limiter.process (l.data(), r.data(), (int) l.size());
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR (std::abs (l[i]), Limiter::ceiling, 1e-6f) << i;
    // At 0.1 the signal stays far below the ceiling, so the gain only recovers during these
    // frames.
    std::vector<float> quiet (2880, 0.1f), quietR (2880, 0.1f);
    limiter.process (quiet.data(), quietR.data(), 2880); // 60 ms: 1 − e^−1 of the way back
    EXPECT_NEAR (limiter.getGain(), 1.0f - (1.0f - Limiter::ceiling) * std::exp (-1.0f), 2e-3f);
}

namespace
{
/** Passes the pad engine's output to the live engine and keeps a copy of it. */
struct Recording : juce::AudioSource
{
    // Keeps a reference only, so the engine has to outlive this object.
    explicit Recording (PadEngine& e) : engine (e) {}
    void prepareToPlay (int block, double rate) override { engine.prepareToPlay (block, rate); }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // The engine may leave a buffer untouched, as it does with a block that is too long.
        // Clearing first keeps old samples from being recorded as its output.
        info.clearActiveBufferRegion();
        engine.getNextAudioBlock (info);
        // Copies the left channel until kept is full and ignores the rest, so the last callback
        // may run past the end.
        for (int i = 0; i < info.numSamples && written < kept.size(); ++i)
            kept[written++] = info.buffer->getSample (0, info.startSample + i);
    }
    PadEngine& engine;
    std::vector<float> kept = std::vector<float> (96000);
    size_t written = 0;
};

// Fills pattern 0 with a different rhythm for each pad: pad 0 plays every step, pad 1 steps 1, 3,
// 5 and so on, pad 2 steps 2, 5, 8, 11 and 14. The locks vary too: pad 3 gets ratchet 4, pan -20
// and filter 40.
void densePattern (PadEngine& e, int pads)
{
    for (int p = 0; p < pads; ++p)
    {
        for (int s = p % 3; s < 16; s += 1 + p % 3)
            e.setStep (0, p, s, (unsigned char) (60 + 4 * p));
        StepLock lock;
        lock.ratchet = 1 + p % 4;
        lock.pan = -50 + 10 * p;
        lock.filter = p % 2 == 0 ? -30 : 40;
        e.setLock (0, p, 4, lock);
    }
}
}

// Plays the same setup through the live engine in callbacks of 1024 frames and offline in blocks
// of 512, then compares them sample for sample. Any state that depends on where a block begins
// shows up as a difference.
TEST (PadEngine, RenderThroughTheLiveEngineEqualsAnOfflineRender)
{
    auto setUp = [] (PadEngine& e) {
        auto lab = test::plainLab();
        lab.master.limiter = true;
        lab.master.glue = true;
        lab.pads[2].eq.low = 6;
        lab.pads[3].filter = 1;
        lab.pads[3].cutoff = 0.4;
        lab.pads[3].resonance = 0.5;
        e.publish (lab);
        for (int p = 0; p < 6; ++p)
            e.setSound (p, test::sineSound (150.0 + 70 * p, 9000, 0.6f, p % 3));
        densePattern (e, 6);
        e.setSwing (0.2);
        e.setVolume (0.9f);
        // An absolute time on the engine's own clock, so the two clocks have to agree for the
        // renders to match. 700 isn't a multiple of 512, which puts the start inside a block.
        e.setStartAt (700);
        e.setPlaying (true);
    };

    test::EngineHarness live (48000.0, 2);
    PadEngine realtime ([&] { return (long long) live.engine.sliceTime(); }, [&] { live.engine.waitForCallback(); });
    setUp (realtime);
    Recording recording (realtime);
    live.engine.addSource (&recording);
    std::vector<float> l (1024), r (1024);
    float* outs[2] = { l.data(), r.data() };
    // 96000 frames need 94 callbacks of 1024, the last one only partly kept.
    while (recording.written < recording.kept.size())
        live.engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 1024, {});
    // The recording and its engine are destroyed before the live engine, because they were
    // declared after it. The source has to be taken out first, or the live engine would keep a
    // pointer to a dead object.
    live.engine.removeSource (&recording);

    test::PadRig offline;
    setUp (*offline.engine);
    const auto out = offline.render (96000, 512);
    int differing = 0;
    for (int i = 0; i < 96000; ++i)
        differing += out.getSample (0, i) != recording.kept[(size_t) i] ? 1 : 0;
    EXPECT_EQ (differing, 0);
    EXPECT_GT (out.getMagnitude (0, 96000), 0.1f);
}
