/*
 * Checks the engine's sample-exact behaviour by calling its device callback by hand: h.run renders
 * blocks and appends them to h.outputs, so no sound hardware is involved. A deck test loads a
 * generated WAV, waits for the decode while pumping messages, posts commands and renders; the
 * commands take effect in the next callback, so an effect on the audio side is checked after a
 * run. Taps see the mix slice by slice and fill locals of the test. Sources and taps refer to such
 * locals, which is why sources are removed before a test ends.
 */
#include "EngineHarness.h"
#include "audio/Deck.h"
#include "audio/PreviewPlayer.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using test::EngineHarness;

namespace
{
/** A constant-value source that counts its blocks. */
struct ConstantSource : juce::AudioSource
{
    explicit ConstantSource (float v) : value (v) {}
    void prepareToPlay (int block, double) override { prepared = block; }
    void releaseResources() override { ++released; }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // Fills just the region asked for, from startSample on, and leaves the rest of the buffer
        // alone.
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (info.buffer->getWritePointer (c, info.startSample), value, info.numSamples);
        ++blocks;
    }
    float value;
    int prepared = 0, released = 0, blocks = 0;
};

// Puts a four-second sine on deck 0 and returns with it decoded but not played. The check is an
// EXPECT because gtest's ASSERT macros need a function that returns void, so after a failed decode
// the caller still runs on.
Deck& loadTrack (EngineHarness& h)
{
    auto& deck = h.engine.deck (0);
    deck.load (test::writeSine (h.file ("a.wav"), 48000.0, 440.0, 4.0), std::nullopt, std::nullopt);
    EXPECT_TRUE (h.waitDecoded (deck));
    return deck;
}
}

TEST (EngineFrame, SlicesBlocksAndAdvancesTheClocks)
{
    EngineHarness h;
    std::vector<std::pair<int, juce::int64>> slices;
    // The tap runs inside the callback; with this room its push_backs never reallocate there.
    slices.reserve (64);
    h.engine.setMasterTap (3, [&] (const juce::AudioBuffer<float>& b, juce::int64 t) {
        slices.push_back ({ b.getNumSamples(), t });
    });
    h.run (700, 700);
    h.run (1024, 1024);
    // The engine works in slices of at most 512 frames and starts slicing afresh in each callback:
    // 700 gives 512 + 188, 1024 gives 512 + 512. The second number is the clock at the start of
    // the slice, so the last slice starts at 1212 and the clock ends at 1724.
    const std::vector<std::pair<int, juce::int64>> expected { { 512, 0 }, { 188, 512 }, { 512, 700 }, { 512, 1212 } };
    EXPECT_EQ (slices, expected);
    EXPECT_EQ (h.engine.sampleClock(), 1724);
    EXPECT_EQ (h.engine.callbackCount(), 2);
}

TEST (EngineFrame, TapsReceiveExactlyWhatTheMasterPlaysWithItsSampleTime)
{
    EngineHarness h;
    auto file = test::writeSine (h.file ("sine.wav"), 48000.0, 440.0, 3.0);
    auto& deck = h.engine.deck (0);
    deck.load (file, std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    std::vector<float> tapped;
    tapped.reserve (48000 * 2);
    juce::int64 expectedTime = 0;
    bool timesRight = true;
    h.engine.setMasterTap (0, [&] (const juce::AudioBuffer<float>& b, juce::int64 t) {
        // Once false it stays false, so a single wrong time in the run is still seen after it.
        timesRight = timesRight && t == expectedTime;
        expectedTime += b.getNumSamples();
        tapped.insert (tapped.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    });
    deck.play();
    // 68 callbacks of 700 frames and a last one of 400, so full, short and final slices all have
    // to join without a gap.
    h.run (48000, 700);
    EXPECT_TRUE (timesRight);
    ASSERT_EQ (tapped.size(), h.outputs[0].size());
    EXPECT_EQ (tapped, h.outputs[0]);
    // A sine of amplitude 0.5 has an rms of 0.354, and 0.85 of that is 0.30; the bound leaves room
    // for a quiet start.
    EXPECT_GT (test::rms (tapped.data(), (int) tapped.size()), 0.2); // the default fader of 0.85
}

TEST (EngineFrame, SourcesPlayInTheMasterOrOnlyInTheHeadphones)
{
    EngineHarness h (48000.0, 4);
    ConstantSource a (0.25f), b (0.5f);
    h.engine.addSource (&a);
    // If the duplicate counted, a would be mixed twice and the master would read 0.5 instead of
    // 0.25.
    h.engine.addSource (&a); // twice: ignored
    h.engine.addSource (&b);
    // No block has run yet: a source added to a running engine is prepared at once, with the
    // device's block size.
    EXPECT_EQ (a.prepared, 512);
    h.engine.cue().channel.store (2);
    h.engine.cue().volume.store (1.0f);
    std::vector<float> program;
    program.reserve (4096);
    h.engine.setMasterTap (1, [&] (const juce::AudioBuffer<float>& buf, juce::int64) {
        program.insert (program.end(), buf.getReadPointer (0), buf.getReadPointer (0) + buf.getNumSamples());
    });
    h.engine.setSourceInHeadphones (&b, true);
    h.run (512);
    EXPECT_FLOAT_EQ (h.outputs[0][100], 0.25f); // only a in the master
    EXPECT_FLOAT_EQ (h.outputs[2][100], 0.5f);  // b alone in the headphones (cueMix 0)
    EXPECT_FLOAT_EQ (program[100], 0.25f);      // and absent from the program

    h.engine.removeSource (&a);
    EXPECT_EQ (a.released, 1);
    const int blocksBefore = a.blocks;
    // run appends to the outputs, so without this index 100 would still be a sample of the first
    // block.
    h.clearOutputs();
    h.run (512);
    EXPECT_EQ (a.blocks, blocksBefore);
    EXPECT_FLOAT_EQ (h.outputs[0][100], 0.0f);
    // b is declared after the harness and so destroyed before it; the engine must not keep a
    // pointer to it until then.
    h.engine.removeSource (&b);

    // Channel 2 worked above as the first headphone output of four; with 1 the cue must report
    // that it is not running, with no further block needed.
    h.engine.cue().channel.store (1);
    EXPECT_FALSE (h.engine.cueRunning());
}

TEST (EngineFrame, CrossfaderLaw)
{
    EngineHarness h;
    struct Case
    {
        float position, a, b;
    };
    // The values fit an equal-power curve scaled by √2 and capped at 1. At 0.5 the angle is 1.5 ×
    // π/4, so a gets √2 × cos(3π/8) = 0.541 and b would get 1.307, held at 1. At the centre both
    // are exactly 1, and a position of -2 counts as -1.
    for (auto c :
         { Case { -1.0f, 1.0f, 0.0f }, Case { 0.0f, 1.0f, 1.0f }, Case { 0.5f, 0.5411961f, 1.0f }, Case { -2.0f, 1.0f, 0.0f } })
    {
        h.engine.setCrossfader (c.position);
        EXPECT_NEAR (h.engine.deck (0).controls().crossfaderGain.load(), c.a, 1e-6);
        EXPECT_NEAR (h.engine.deck (1).controls().crossfaderGain.load(), c.b, 1e-6);
    }
}

TEST (EngineFrame, AReplacedTapIsFreedOnlyAfterAStalledCallbackHasFinished)
{
    EngineHarness h;
    std::atomic<bool> inTap { false }, release { false };
    auto marker = std::make_shared<int> (1);
    std::weak_ptr<int> watch = marker;
    h.engine.setMasterTap (0, [&, marker] (const juce::AudioBuffer<float>&, juce::int64) {
        inTap.store (true);
        while (! release.load())
            std::this_thread::yield();
    });
    // From here the tap's own capture is the sole owner, so watch expires just when the engine
    // destroys the tap.
    marker.reset();
    // Rendering needs a second thread, as the tap blocks until release is set and this thread has
    // to set it.
    std::thread audio ([&] { h.run (512); });
    while (! inTap.load())
        std::this_thread::yield();

    // The callback is stuck inside the old tap: the grace period runs out, but the
    // old tap (and what it holds) must survive.
    h.engine.setMasterTap (0, {});
    // An EXPECT on purpose: leaving the test here would destroy a thread that can still be joined,
    // which ends the whole process.
    EXPECT_FALSE (watch.expired());

    release.store (true);
    audio.join();
    h.engine.setMasterTap (1, {}); // any later hand-off frees what is due
    EXPECT_TRUE (watch.expired());
}

TEST (DeckCommands, TheQueueHolds127CommandsAndAppliesThemInOrder)
{
    EngineHarness h;
    auto& deck = loadTrack (h);
    // Lets the audio side take the load off the queue, so the count below starts from an empty
    // one.
    h.run (512);
    int accepted = 0;
    for (int i = 0; i < 128; ++i)
        accepted += deck.post ({ Deck::CommandType::seek, 0.01 * i, 0.0, 0, nullptr });
    EXPECT_EQ (accepted, 127);
    h.run (512);
    // The last accepted command is i = 126, and 0.01 × 126 = 1.26. The deck is not playing, so the
    // position stays where that seek put it.
    EXPECT_NEAR (deck.position(), 1.26, 1e-9);
}

TEST (DeckCommands, LoadWithAFullQueueKeepsTheMediaInUseAlive)
{
    EngineHarness h;
    auto& deck = loadTrack (h);
    // This copy keeps the media in memory, so the test judges its release by the cancel flag and
    // not by its lifetime.
    auto first = deck.currentMedia();
    deck.play();
    h.run (2048);
    // Nothing is rendered in between, so the queue only fills, until post refuses a command.
    while (deck.post ({ Deck::CommandType::nudge, 0.0, 0.0, 0, nullptr }))
        ;
    deck.load (test::writeSine (h.file ("other.wav"), 48000.0, 880.0, 1.0), std::nullopt, std::nullopt);
    EXPECT_EQ (deck.currentMedia(), first);
    EXPECT_FALSE (first->cancel.load());
    h.run (2048);
    for (int i = 0; i < 4; ++i) // later posts release nothing the audio thread still plays
        deck.post ({ Deck::CommandType::nudge, 0.0, 0.0, 0, nullptr });
    EXPECT_FALSE (first->cancel.load());
    EXPECT_TRUE (deck.isPlaying());
    EXPECT_GT (test::rms (h.outputs[0].data() + h.outputs[0].size() - 1024, 1024), 0.1);
}

TEST (DeckCommands, ReplacedMediaIsReleasedOnceTheLoadWasConsumed)
{
    EngineHarness h;
    auto& deck = loadTrack (h);
    // A weak pointer, as a strong one would itself keep the old media alive.
    std::weak_ptr<Deck::Media> first = deck.currentMedia();
    deck.load (test::writeSine (h.file ("other.wav"), 48000.0, 880.0, 1.0), std::nullopt, std::nullopt);
    deck.pause();
    EXPECT_FALSE (first.expired()); // not consumed yet: the audio thread may use it
    h.run (512);
    // The run has consumed the load; the next post is what lets the old media go.
    deck.pause();
    EXPECT_TRUE (first.expired());
}

TEST (DeckCommands, PlayWithoutMediaDoesNothingAndSeekBeforeReadyIsReported)
{
    EngineHarness h;
    auto& deck = h.engine.deck (1);
    deck.play();
    h.run (512);
    EXPECT_FALSE (deck.isPlaying());
    EXPECT_EQ (deck.position(), 0.0);
    deck.load (test::writeSine (h.file ("s.wav"), 48000.0, 440.0, 4.0), std::nullopt, std::nullopt);
    deck.seek (1.5);
    EXPECT_DOUBLE_EQ (deck.position(), 1.5);
    ASSERT_TRUE (h.waitDecoded (deck));
    h.run (512);
    // Also shows that the early play was not remembered: a deck that had started would have moved
    // past 1.5.
    EXPECT_DOUBLE_EQ (deck.position(), 1.5);
}

TEST (DeckCommands, MutesAndSoloSetTheVoiceGains)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    std::vector<ombrex::StemFile> stems;
    for (auto kind : ombrex::stemList (6))
        stems.push_back (
            { kind, test::writeSine (h.file (juce::String (ombrex::stemRawValue (kind)) + ".wav"), 48000.0, 440.0, 0.5) });
    deck.load (stems[0].file, stems, std::nullopt);
    deck.setMuted (2, true);
    deck.setSoloVoice (4);
    deck.applyVoiceGains();
    // Stem v has its gain at index v + 1. The solo on stem 4 silences the rest, whether muted or
    // not.
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ (deck.controls().voiceGains[(size_t) v + 1].load(), v == 4 ? 1.0f : 0.0f);
    // Ending the solo brings the mute of stem 2 back into force, at index 3; the drums take their
    // 0.5 at index 2.
    deck.setSoloVoice (-1);
    deck.setStemGain (ombrex::StemKind::drums, 0.5);
    deck.applyVoiceGains();
    EXPECT_EQ (deck.controls().voiceGains[0].load(), 0.0f);
    EXPECT_EQ (deck.controls().voiceGains[2].load(), 0.5f);
    EXPECT_EQ (deck.controls().voiceGains[3].load(), 0.0f);
    EXPECT_EQ (deck.controls().voiceGains[5].load(), 1.0f);
}

TEST (Microphones, DefaultChainAtLevelPointEightIsUnityAndTalkoverDucksTheDecks)
{
    EngineHarness h (48000.0, 2, 2);
    h.inputSignal = [] (int, juce::int64 i) { return 0.05f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / 48000.0); };
    auto& deck = h.engine.deck (0);
    test::unity (deck);
    deck.load (test::writeSine (h.file ("s.wav"), 48000.0, 300.0, 4.0), std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    deck.controls().keyLock.store (false);
    deck.play();

    auto& mic = h.engine.mic (0);
    DeckEngine::MicParams flat;
    flat.gate = false;
    flat.compressor = false;
    flat.lowCut = false;
    mic.setParams (flat);
    mic.setInputLeft (0);
    mic.setOn (true);
    std::vector<float> micTap;
    micTap.reserve (48000);
    h.engine.setMicTap (0, [&] (const juce::AudioBuffer<float>& b, juce::int64) {
        micTap.insert (micTap.end(), b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples());
    });
    h.run (24000);
    EXPECT_TRUE (mic.hasSignal());
    // Fader gain 1.25 × 0.8 = 1 with everything else flat: the mic tap hears the input as it is.
    EXPECT_NEAR (micTap[20000], h.inputSignal (0, 20000), 1e-6);
    // Speech above −38 dBFS ducks the decks towards −12 dB.
    EXPECT_NEAR (h.engine.talkover().gain.load(), std::pow (10.0, -12.0 / 20.0), 1e-3);
    // The microphone goes to the show only, not to the speakers: the master holds the ducked deck.
    EXPECT_NEAR (test::rms (h.outputs[0].data() + 20000, 4000), 0.5 / std::sqrt (2.0) * 0.2512, 0.01);
}

TEST (Preview, PlaysPausesAndStops)
{
    EngineHarness h;
    PreviewPlayer preview (h.engine);
    int changes = 0;
    preview.onChange = [&] { ++changes; };
    auto file = test::writeSine (h.file ("p.wav"), 44100.0, 440.0, 2.0);

    preview.play ("t1", h.file ("missing.wav"), 0.0);
    EXPECT_TRUE (preview.previewedId().isEmpty());
    EXPECT_EQ (changes, 1);

    preview.toggle ("t1", file);
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_EQ (preview.previewedId(), "t1");
    // The transport reads ahead on its own thread; give it a bounded time to fill.
    auto lastBlock = [&] { return test::rms (h.outputs[0].data() + h.outputs[0].size() - 512, 512); };
    // One block first, since lastBlock reads the final 512 samples and needs that many to exist.
    h.run (512);
    for (int i = 0; i < 200 && lastBlock() < 0.1; ++i)
    {
        test::pumpMessages (2);
        h.run (512);
    }
    EXPECT_GT (test::rms (h.outputs[0].data() + h.outputs[0].size() - 512, 512), 0.1);

    preview.toggle ("t1", file);
    EXPECT_FALSE (preview.isPlaying());
    const double at = preview.positionSeconds();
    preview.toggle ("t1", file);
    EXPECT_TRUE (preview.isPlaying());
    // No block ran between pause and resume, so the position must match exactly.
    EXPECT_DOUBLE_EQ (preview.positionSeconds(), at);

    preview.play ("t1", file, 1.5);
    // The start is a fraction of the length held at 1: 1.5 lands at the end of the two-second
    // file, not at 1.5 seconds.
    EXPECT_NEAR (preview.positionSeconds(), preview.lengthSeconds(), 1e-6);
    preview.stop();
    EXPECT_TRUE (preview.previewedId().isEmpty());
    EXPECT_FALSE (preview.isPlaying());
}

TEST (EngineFrame, SilentOutputsStillFeedTheTapsAndAMonoDeviceGetsHalfTheSum)
{
    {
        EngineHarness h;
        ConstantSource s (0.3f);
        h.engine.addSource (&s);
        h.engine.setSilent (true);
        float tapped = 0.0f;
        h.engine.setMasterTap (2, [&] (const juce::AudioBuffer<float>& b, juce::int64) { tapped = b.getSample (1, 10); });
        h.run (512);
        EXPECT_EQ (h.outputs[0][10], 0.0f);
        EXPECT_FLOAT_EQ (tapped, 0.3f);
        h.engine.removeSource (&s);
    }
    {
        EngineHarness h (48000.0, 1);
        ConstantSource s (0.3f);
        h.engine.addSource (&s);
        h.run (512);
        EXPECT_FLOAT_EQ (h.outputs[0][10], 0.3f); // 0.5 × (0.3 + 0.3)
        h.engine.removeSource (&s);
    }
}

TEST (Microphones, LimiterAndCompressorLevels)
{
    struct Case
    {
        const char* name;
        float input, gainDb;
        bool compressor;
        float expected;
    };
    // A gain of 24 dB lifts 0.5 to about 7.9, far over the ceiling. The make-up is 5 dB. In the
    // last case -8 dBFS is 12 dB over the threshold, of which 4 remain (3:1), giving -8 - 8 + 5 =
    // -11 dBFS, about 0.28.
    const Case cases[] = {
        { "the limiter holds a hot input at -1 dBFS", 0.5f, 24.0f, false, 0.8912509f },
        { "below -20 dBFS only the make-up applies", 0.05f, 0.0f, true, 0.05f * 1.7782794f },
        { "12 dB over the threshold loses 8 dB before the make-up", 0.3981072f, 0.0f, true,
          0.3981072f * std::pow (10.0f, -8.0f / 20.0f) * 1.7782794f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness h (48000.0, 2, 2);
        h.inputSignal = [&c] (int, juce::int64) { return c.input; };
        auto& mic = h.engine.mic (1);
        DeckEngine::MicParams p;
        // The test input is a constant, which a low cut would remove.
        p.lowCut = false;
        p.gate = false;
        p.compressor = c.compressor;
        p.gainDb = c.gainDb;
        mic.setParams (p);
        mic.setInputLeft (1);
        mic.setOn (true);
        float last = 0.0f, highest = 0.0f;
        h.engine.setMicTap (1, [&] (const juce::AudioBuffer<float>& b, juce::int64) {
            last = b.getSample (0, b.getNumSamples() - 1);
            // Covers the onset too, where the input jumps from silence to full level; last only
            // shows the settled value.
            highest = std::max (highest, b.getMagnitude (0, 0, b.getNumSamples()));
        });
        h.run (48000);
        EXPECT_NEAR (last, c.expected, 2e-4f);
        EXPECT_LE (highest, 0.8912509f); // never above the ceiling, not even for one sample
    }
}
