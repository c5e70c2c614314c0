/*
 * Tests the ways audio gets into the studio: recording the master or the groove, chopping tracks,
 * and loading files, track regions and stems. The capture tests arm a recording, run the harness
 * so that the audio clock passes its end, and then call `tick()`, since the timer is what lands
 * the finished audio on a pad or as a groove phrase. Most sources are silence with short bursts at
 * known times, so the onsets found in the stored file show where a cut really began. The start and
 * length of a groove capture are also tested as plain arithmetic, without a studio.
 */
#include "StudioFixture.h"
#include "audio/Deck.h"
#include "studio/GrooveTakeTiming.h"
#include <map>

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
/// The studio fixture with a library of tracks the test registers and a stem folder,
/// recording the "source" of every usage event.
struct SamplingTest : StudioTest
{
    // The host callback looks in this map on each call, so a test can add tracks after the studio
    // has been created.
    std::map<juce::String, StudioHost::Track> tracks;
    juce::File stemFolder = harness.file ("stems");
    juce::StringArray sources;

    void SetUp() override
    {
        // The base setup has to come first, as it provides the harness and the studio that are
        // replaced below. The observer set here records the name of each event together with its
        // source.
        StudioTest::SetUp();
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            events.add (name);
            // An event without a "source" adds an empty string, so `sources` grows by one for each
            // event too. Tests that clear only `events` leave the two lists with different
            // lengths.
            sources.add (values["source"].toString());
        });
        reopenWithLibrary();
    }

    void reopenWithLibrary()
    {
        // The old studio is destroyed before the new one is built, so there are never two of them
        // working on the same folders.
        studio.reset();
        // This starts from the fixture's own host and replaces just the two lookups, so messages,
        // clock and folders keep working as in the other studio tests.
        auto h = host();
        h.track = [this] (const juce::String& id) -> std::optional<StudioHost::Track> {
            auto found = tracks.find (id);
            // An id that was never added gives no track, which the studio reports as a missing
            // file.
            if (found == tracks.end())
                return std::nullopt;
            return found->second;
        };
        h.stemFile = [this] (const juce::String& id, ombrex::StemKind kind) {
            // The path is returned whether or not the file exists. A test makes a stem available
            // by writing a file there, and gets the "not split" error by leaving it out.
            return stemFolder.getChildFile (id).getChildFile (juce::String (ombrex::stemRawValue (kind)) + ".flac");
        };
        studio = std::make_unique<SamplerStudio> (h);
    }

    /// A 32-bit float WAV of `seconds`, silent but for a 30 ms decaying 1 kHz burst at each hit.
    juce::File writeBursts (const juce::String& name, double rate, double seconds, const std::vector<double>& hits)
    {
        // The burst starts from a sine at 0, so its first frame is silent. At 48 kHz the next one
        // is already about 0.065, above the default level of `onsets`, so an onset is found one
        // frame after the hit. The channel argument is ignored, which makes both sides equal.
        return test::writeWav (harness.file (name), rate, 2, (int) (rate * seconds), [=] (int, int i) {
            float v = 0;
            for (double at : hits)
            {
                const int k = i - (int) std::llround (at * rate);
                if (k >= 0 && k < (int) (0.03 * rate))
                    v += 0.5f * (float) (std::exp (-k / (0.008 * rate)) * std::sin (2 * M_PI * 1000 * k / rate));
            }
            return v;
        });
    }

    StudioHost::Track& addTrack (const juce::String& id, const juce::File& file, double seconds, double bpm, double firstBeat = 0)
    {
        StudioHost::Track t;
        t.title = "Track " + id;
        t.file = file;
        t.duration = seconds;
        t.bpm = bpm;
        t.key = bpm > 0 ? "8A" : "";
        // A `bpm` of 0 stands for a track that was not analysed: it gets neither a grid nor a key.
        if (bpm > 0)
        {
            ombrex::BeatGrid grid;
            grid.bpm = bpm;
            grid.firstBeat = firstBeat;
            t.grid = grid;
        }
        // Adding an id again replaces the earlier track, which lets the failure test register the
        // same ids in every round.
        return tracks[id] = t;
    }

    // The result refers into the live kit, in the bank selected at the moment; copy the pad to
    // keep an earlier state for comparison.
    const Pad& pad (int p) const { return studio->kit().banks[(size_t) studio->selection().currentBank()].pads[(size_t) p]; }

    /// The decoded sample of a pad, read back from its file.
    Audio sampleOf (int p) const { return readRegion (studio->samplesFolder().getChildFile (pad (p).sample), 0, 1e9, 600); }

    /// Frames at which a burst begins: the first sample above `level` after 20 ms (at 48 kHz) below it.
    static std::vector<int> onsets (const juce::AudioBuffer<float>& b, float level = 0.05f)
    {
        std::vector<int> found;
        int lastLoud = 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (0, i)) > level)
            {
                // Within a burst the 1 kHz wave dips below the level many times, but only for a
                // few frames. Requiring more than 960 quiet frames keeps those dips from counting
                // as new onsets.
                if (found.empty() || i - lastLoud > 960)
                    found.push_back (i);
                lastLoud = i;
            }
        return found;
    }

    /// Makes the Samples folder impossible to create or write (a plain file where the folder
    /// goes; the tests run as any user, root included), keeping what was in it aside.
    void blockSamples()
    {
        // The folder is moved away first so that its name is free for the plain file. Whoever
        // calls this has to put the folder back if the studio is to save again.
        auto samples = studio->samplesFolder();
        samples.moveFileTo (samples.getSiblingFile ("Samples kept"));
        samples.replaceWithText ("not a folder");
    }
};
}

//==============================================================================
TEST_F (SamplingTest, SampleMasterCapturesTheLeadDecksNextBar)
{
    // Deck A plays bursts on every beat of a 120 BPM grid (one beat = 24000 frames).
    std::vector<double> beats;
    // 40 beats of half a second fill the 20 s file exactly, so every bar recorded from it holds
    // four bursts.
    for (int b = 0; b < 40; ++b)
        beats.push_back (b * 0.5);
    auto& deck = harness.engine.deck (0);
    test::unity (deck);
    ombrex::BeatGrid grid;
    grid.bpm = 120;
    deck.load (writeBursts ("beats.wav", 48000, 20, beats), std::nullopt, grid);
    ASSERT_TRUE (harness.waitDecoded (deck));

    // No deck is playing yet, so there is no bar to wait for: the call must give its error and
    // leave nothing pending.
    studio->sampling().sampleMaster (3, 1);
    ASSERT_EQ (errors, juce::StringArray ({ "Play a deck first: sampling starts on its next bar." }));
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
    errors.clear();

    deck.play();
    // These frames take the deck past its first beat. The next bar line is then the one at frame
    // 96000 of the track, and the status has to show waiting.
    harness.run (2048);
    studio->sampling().sampleMaster (3, 1);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    ASSERT_TRUE (studio->sampling().pendingCapture().has_value());
    EXPECT_EQ (studio->sampling().captureStatus(),
               juce::String (juce::CharPointer_UTF8 ("Waiting for the next bar to record the master\xe2\x80\xa6")));

    // The next bar is two seconds in; one bar later the capture is complete.
    harness.run (96000 + 48000);
    EXPECT_TRUE (studio->sampling().captureStatus().startsWith ("Recording the master ")) << studio->sampling().captureStatus();
    harness.run (96000);
    tick (50);

    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
    const auto& p = pad (3);
    EXPECT_EQ (p.name, "Sampled 1 bar");
    EXPECT_TRUE (p.sync);
    EXPECT_NEAR (p.sourceBpm, 120.0, 0.01);
    EXPECT_TRUE (p.sampled);
    const auto audio = sampleOf (3);
    ASSERT_EQ (audio.buffer.getNumSamples(), 96000) << "one bar, written once, never appended to";
    const auto found = onsets (audio.buffer);
    // The count is asserted before the onsets are indexed. Starting a beat late would still give
    // four bursts here, but starting between beats would move all of them away from multiples of
    // 24000.
    ASSERT_EQ (found.size(), 4u);
    for (int b = 0; b < 4; ++b)
        EXPECT_NEAR (found[(size_t) b], b * 24000, 64) << "beat " << b << " of the captured bar";
    EXPECT_TRUE (events.contains ("pads_sample"));
    EXPECT_TRUE (sources.contains ("master"));
    EXPECT_GT (pressPeak (3), 0.05f) << "the landed sample plays";

    studio->padsUndo().undo();
    EXPECT_TRUE (pad (3).sample.isEmpty()) << "one undo step takes the capture back";
}

TEST_F (SamplingTest, ResampleCapturesThePatternFromItsNextBar)
{
    loadBurstOnPad (0);
    // This gives the pad the same mark that a landed capture leaves; the pattern must still play
    // it and the recording contain it.
    studio->edits().editPad (0, [] (Pad& p) { p.sampled = true; });
    studio->edits().toggleStep (0, 0);
    studio->playing().playPattern();
    harness.run (8192); // the pattern has started and published its origin

    // A master capture armed first is replaced: only the resample lands.
    studio->sampling().masterCapture().arm (harness.engine.sampleClock(), 4800);
    studio->sampling().setPendingCapture (StudioSampling::PendingCapture { 0, 0, 0, 6, 1, 120, "Sampled 1 bar" });
    studio->sampling().resample (5, 2);
    ASSERT_TRUE (studio->sampling().pendingCapture().has_value());
    EXPECT_EQ (studio->sampling().pendingCapture()->label, "Resampled 2 bars");

    // Bars of 96000 frames at 120 BPM; the capture starts on the pattern's next bar line.
    harness.run (96000 * 3);
    // Two ticks give a capture that wrongly survived a second chance to land on pad 6.
    tick (50);
    tick (50);
    EXPECT_TRUE (pad (6).sample.isEmpty()) << "the replaced capture never lands";
    const auto& p = pad (5);
    EXPECT_EQ (p.name, "Resampled 2 bars");
    EXPECT_TRUE (p.sampled) << "a sampled pad plays in the pattern";
    const auto audio = sampleOf (5);
    ASSERT_EQ (audio.buffer.getNumSamples(), 192000);
    const auto found = onsets (audio.buffer, 0.01f);
    ASSERT_EQ (found.size(), 2u) << "one hit per bar";
    // The pad's sound fades in over its first 132 samples; the hits sit exactly a bar apart.
    EXPECT_LT (found[0], 132);
    // The distance between the hits is compared exactly, because the fade affects where a hit is
    // detected but shifts both by the same amount.
    EXPECT_EQ (found[1] - found[0], 96000);
    EXPECT_TRUE (sources.contains ("resample"));
}

TEST (GrooveCaptureTiming, StartBarAndLength)
{
    // 120 BPM at 48 kHz: bars of 96000 samples; an 8-bar groove loops every 768000.
    TakeRequest base;
    // The base request describes a stopped groove with no deck to follow; the helpers below change
    // only what a case is about.
    base.rate = 48000;
    base.bpm = 120;
    base.bars = 8;
    base.now = 1000000;
    // The request is passed by value, so each case works on its own copy and `base` stays the same
    // for the next.
    auto with = [] (TakeRequest r, auto change) {
        change (r);
        return r;
    };
    auto playingFrom = [] (TakeRequest r, long long origin, long long length) {
        r.playing = true;
        // The origin is the clock value at which the loop's first bar began. It may lie ahead of
        // `now` when the start has been scheduled but not reached.
        r.playOrigin = origin;
        r.playLength = length;
        return r;
    };
    struct Case
    {
        const char* name;
        TakeRequest request;
        int bars;
        // `start` is an absolute value of the audio clock, `frames` the length of the recording.
        long long start, frames;
        // Counted from 0 within the groove: 3 means its fourth bar.
        int bar;
        bool startsGroove;
    };
    // In the first case the groove is 250000 samples in, or 2.6 bars. The next line is at 3 *
    // 96000 = 288000, which is 38000 ahead. A line counts if it is at least 256 samples away; at
    // 255 the one after is taken. At 700000 the next line is 768000, the loop's end, so the bar
    // wraps to 0. At 123 BPM the second line is 2 * 86048.78 = 172097.56, rounded once to 172098;
    // rounding each bar first would accumulate error.
    const Case cases[] = {
        { "playing, inside bar 3: the next bar is 4", playingFrom (base, 1000000 - 250000, 768000), 2, 1000000 + 38000, 192000, 3,
          false },
        { "a bar line 256 samples ahead is still taken", playingFrom (base, 1000000 - 96000 + 256, 768000), 1, 1000000 + 256,
          96000, 1, false },
        { "one sample closer, the bar after", playingFrom (base, 1000000 - 96000 + 255, 768000), 1, 1000000 + 255 + 96000, 96000,
          2, false },
        { "in the last bar: bar 1 of the next cycle", playingFrom (base, 1000000 - 700000, 768000), 4, 1000000 + 68000, 384000, 0,
          false },
        { "a start still ahead of the clock is the next bar", playingFrom (base, 1000000 + 50000, 768000), 1, 1000000 + 50000,
          96000, 0, false },
        { "123 BPM at 44.1 kHz: bars of 86048.78 samples, rounded per bar",
          playingFrom (with (base, [] (auto& r) { r.rate = 44100, r.bpm = 123; }), 1000000 - 100000, 688390), 1,
          1000000 - 100000 + 172098, 86049, 2, false },
        { "stopped: 512 samples ahead, the groove starts with it", base, 8, 1000512, 768000, 0, true },
        { "stopped and following a deck whose next bar is later", with (base, [] (auto& r) { r.deckBar = 1030000; }), 1, 1030000,
          96000, 0, true },
        { "a deck bar before the lead is not waited for", with (base, [] (auto& r) { r.deckBar = 1000100; }), 1, 1000512, 96000,
          0, true },
        { "told to play, loop not yet published: 512 ahead, no restart", with (base, [] (auto& r) { r.playing = true; }), 1,
          1000512, 96000, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto t = planGrooveCapture (c.request, c.bars);
        EXPECT_EQ (t.start, c.start) << c.name;
        EXPECT_EQ (t.frames, c.frames) << c.name;
        EXPECT_EQ (t.bar, c.bar) << c.name;
        EXPECT_EQ (t.startsGroove, c.startsGroove) << c.name;
    }
}

TEST_F (SamplingTest, ResampleGrooveLandsTheGroovesOwnOutputOnThePad)
{
    // A two-bar loop of known samples (left and right differ), played as the groove with
    // unity gains, no limiter and full master volume: its output is exactly the audio.
    const int barLength = 96000, loopLength = 2 * barLength;
    // The multiplier and the modulus are different primes, so the values repeat only after 10007
    // frames and a recording shifted by a few frames cannot match. A bar is not a multiple of
    // 10007, so the two bars differ as well. The offset of 0.1 either way separates left from
    // right, and all values stay within 0.6.
    auto fed = [] (int channel, long long i) {
        return (float) ((i * 7919) % 10007) / 10007.0f - 0.5f + (channel == 0 ? 0.1f : -0.1f);
    };
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, loopLength);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loopLength; ++i)
            audio->setSample (c, i, fed (c, i));
    auto& engine = studio->audioSide().groove;
    // The hand-made arrangement goes in after each change of the groove, whose own
    // arrangement it replaces.
    auto install = [&] {
        engine.takeRateChanged(); // no rebuild replaces the hand-made arrangement
        auto arrangement = std::make_unique<GrooveEngine::Arrangement>();
        arrangement->length = loopLength;
        arrangement->bpm = 120;
        arrangement->rate = engine.sampleRate();
        // An ASSERT inside a lambda leaves only the lambda, not the test. It stands before the
        // arrangement is handed over, so a wrong rate means that nothing is installed.
        ASSERT_EQ (arrangement->rate, 48000);
        GrooveEngine::Lane lane;
        GrooveEngine::ClipPlay clip;
        clip.length = loopLength;
        clip.audio = audio.get();
        lane.clips.push_back (clip);
        arrangement->lanes.push_back (lane);
        // The clip holds a raw pointer to the audio. Sharing ownership here keeps the buffer alive
        // for as long as the arrangement may play it.
        arrangement->holders.push_back (audio);
        engine.setArrangement (std::move (arrangement));
        engine.setMasterVolume (1.0f);
        engine.setLimiter (false);
    };
    arrangeGroove ([] (Groove& g) {
        g.bpm = 120;
        g.bars = 2;
    });
    install();

    // Stopped with nothing placed: it says so and arms nothing.
    studio->sampling().resampleGroove (2, 1);
    EXPECT_EQ (errors.joinIntoString ("|"), "Play the groove first: resampling starts on its next bar.");
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
    EXPECT_FALSE (engine.isPlaying());
    errors.clear();

    // Each landing compared sample by sample with the loop from where the capture began.
    auto landsExactly = [&] (int target, int bars, long long loopStart, const char* what) {
        const auto expectedLabel = juce::String ("Resampled ") + juce::String (bars) + (bars == 1 ? " bar" : " bars");
        ASSERT_TRUE (studio->sampling().pendingCapture().has_value()) << what;
        EXPECT_EQ (studio->sampling().pendingCapture()->label, expectedLabel) << what;
        EXPECT_TRUE (studio->sampling().captureStatus().startsWith ("Waiting for the next bar to record the groove")) << what;
        // Half the length plus 8192 frames falls inside the recording in both uses: with one bar
        // the start is only 512 frames away, and with three bars there is room for a wait of up to
        // a bar.
        harness.run (barLength * bars / 2 + 8192);
        EXPECT_TRUE (studio->sampling().captureStatus().startsWith ("Recording the groove ")) << what;
        // Two bars more than the recording's length are enough to get past its end, wherever it
        // began.
        harness.run (barLength * (bars + 2));
        tick (50);
        ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
        const auto& p = pad (target);
        EXPECT_EQ (p.name, expectedLabel) << what;
        EXPECT_EQ (p.sourceBpm, 120) << what;
        EXPECT_TRUE (p.sync) << what;
        const auto landed = sampleOf (target);
        EXPECT_EQ (landed.rate, 48000) << what;
        ASSERT_EQ (landed.buffer.getNumSamples(), bars * barLength) << what;
        float worst = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < bars * barLength; ++i)
                worst = std::max (worst, std::abs (landed.buffer.getSample (c, i) - fed (c, (loopStart + i) % loopLength)));
        EXPECT_LT (worst, 1e-6f) << what; // the 24-bit file's rounding
        EXPECT_EQ (sources[sources.size() - 1], "resample") << what;
    };

    // Stopped with a clip placed: the groove starts with the capture, from its first bar.
    arrangeGroove ([] (Groove& g) {
        Clip placed;
        // No phrase with this id is added here. The clip only makes the groove count as filled;
        // the sound comes from the arrangement that `install` puts in next.
        placed.phrase = "any";
        g.place (0, placed);
    });
    install();
    studio->sampling().resampleGroove (4, 1);
    EXPECT_TRUE (engine.isPlaying());
    landsExactly (4, 1, 0, "stopped");

    // Playing: from the next bar, past the loop's end (three bars of a two-bar loop).
    harness.run (barLength / 3);
    const long long origin = engine.loopOrigin();
    const long long now = harness.engine.sampleClock();
    // Follows the rule of a 256-sample lead. If the loop were 200000 frames in, 200256 / 96000
    // would be 2, so the next bar would begin at 3 * 96000 = 288000; modulo the loop length that
    // is 96000, the second bar of the audio.
    const long long nextBar = ((now + 256 - origin) / barLength + 1) * barLength;
    studio->sampling().resampleGroove (5, 3);
    landsExactly (5, 3, nextBar % loopLength, "playing");
}

TEST_F (SamplingTest, ChopByHitsPutsOneSliceOnEachPadAtItsHit)
{
    // The gaps between the hits are uneven, so slices of equal length could not pass. The track
    // has no tempo, which shows that chopping by hits needs no grid.
    const std::vector<double> hits { 0.4, 0.95, 1.6, 2.3 };
    addTrack ("t1", writeBursts ("hits.wav", 44100, 3.0, hits), 3.0, 0);
    loadBurstOnPad (1);
    // This is a copy of the pad, not a reference, so it still shows the state from before the
    // chop.
    const auto untouched = pad (1);
    studio->selection().select (2);
    studio->sampling().chop ("t1", std::nullopt, StudioSampling::ChopMode::hits, 4, 0);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");

    EXPECT_EQ (pad (1), untouched) << "pads before the selected one stay";
    for (int j = 0; j < 4; ++j)
    {
        const auto& p = pad (2 + j);
        EXPECT_EQ (p.name, "Track t1 " + juce::String (j + 1));
        // All slices share one choke group, so that starting one cuts off the one before.
        EXPECT_EQ (p.choke, 1);
        EXPECT_TRUE (p.sampled);
        const auto audio = sampleOf (2 + j);
        EXPECT_EQ (audio.rate, 44100);
        // Each slice starts shortly before its hit (the detector's window) and runs to the next.
        const auto found = onsets (audio.buffer);
        ASSERT_EQ (found.size(), 1u) << "slice " << j;
        // The limit is 2624 frames, about 60 ms at 44.1 kHz.
        EXPECT_LE (found[0], (int) ((1024 + 256) * 2 + 64)) << "slice " << j;
        // The slices should last about 0.55, 0.65, 0.7 and 0.7 s; the last has no following hit
        // and runs to the end of the track at 3.0 s.
        const double length = (j < 3 ? hits[(size_t) j + 1] : 3.0) - hits[(size_t) j];
        EXPECT_NEAR (audio.buffer.getNumSamples() / 44100.0, length, 0.06) << "slice " << j;
    }
    // Four hits fill pads 2 to 5, and nothing may be written beyond them.
    EXPECT_TRUE (pad (6).sample.isEmpty());
    EXPECT_TRUE (events.contains ("pads_chop"));

    studio->padsUndo().undo();
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE (pad (2 + j).sample.isEmpty()) << "one undo step takes the whole chop back";
}

TEST_F (SamplingTest, ChopByBeatsCutsOnTheGridFromTheNextBeat)
{
    // 120 BPM, first beat at 0.25 s: a burst on every beat; the track is 4 s long.
    std::vector<double> beats;
    for (double t = 0.25; t < 4.0; t += 0.5)
        beats.push_back (t);
    addTrack ("t2", writeBursts ("grid.wav", 48000, 4.0, beats), 4.0, 120, 0.25);
    // Starting at pad 12 leaves room for just four slices, although there are seven beats left in
    // the track: the chop has to stop at the last pad.
    studio->selection().select (12);
    // The start of 0.3 s lies just after the beat at 0.25, so the first slice begins at the next
    // one, 0.75 s.
    studio->sampling().chop ("t2", std::nullopt, StudioSampling::ChopMode::beats, 1, 0.3);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    for (int j = 0; j < 4; ++j)
    {
        const auto audio = sampleOf (12 + j);
        ASSERT_EQ (audio.buffer.getNumSamples(), 24000) << "pad " << 12 + j << ": one beat";
        const auto found = onsets (audio.buffer);
        ASSERT_EQ (found.size(), 1u);
        // The burst passes the level one frame after its beat, so this allows hardly more than a
        // frame of error in the cut.
        EXPECT_LE (found[0], 2) << "each slice begins on its beat";
        EXPECT_EQ (pad (12 + j).sourceBpm, 120);
        EXPECT_EQ (pad (12 + j).sourceKey, "8A");
    }
    EXPECT_TRUE (pad (11).sample.isEmpty()) << "only the selected pad and those after it";

    // Near the end: the last slice ends at the track's end.
    studio->selection().select (0);
    // From 2.6 s the next beat is at 2.75. Four beats would reach to 4.75, but the track ends at
    // 4.0, which leaves 1.25 s or 60000 frames. Nothing remains for a second slice, so pad 1 stays
    // empty.
    studio->sampling().chop ("t2", std::nullopt, StudioSampling::ChopMode::beats, 4, 2.6);
    EXPECT_EQ (sampleOf (0).buffer.getNumSamples(), (int) std::llround ((4.0 - 2.75) * 48000));
    EXPECT_TRUE (pad (1).sample.isEmpty());
}

TEST_F (SamplingTest, LoadsPutTheFileOrTrackRegionOnThePad)
{
    // A file longer than a minute: its first 60 seconds.
    const auto longFile = test::writeWav (harness.file ("Long take.wav"), 22050, 1, 22050 * 62,
                                          [] (int, int i) { return (float) ((i % 1000) / 2000.0); });
    studio->sampling().loadFile (4, longFile);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_EQ (studio->selection().selectedPad(), 4);
    EXPECT_EQ (pad (4).name, "Long take");
    EXPECT_TRUE (pad (4).sampled);
    auto audio = sampleOf (4);
    // The count is 60 s at the file's own 22050 Hz, so the sample is stored without conversion to
    // the engine's rate.
    EXPECT_EQ (audio.buffer.getNumSamples(), 22050 * 60);
    // The file is mono, yet the second channel can be read: it holds the same signal. Frame 12345
    // has the ramp value 345 / 2000 = 0.1725.
    EXPECT_NEAR (audio.buffer.getSample (1, 12345), 345 / 2000.0, 1e-5);
    EXPECT_TRUE (sources.contains ("file"));

    // A track region, with its tempo and key; a stem adds the stem's name.
    addTrack ("t3", writeBursts ("region.wav", 48000, 3.0, { 1.0, 2.0 }), 3.0, 124);
    // The pad gets a bus and a pitch beforehand, so that what survives the load can be told from
    // what is reset.
    studio->edits().editPad (7, [] (Pad& p) {
        p.bus = 2;
        p.pitch = 5;
    });
    studio->sampling().loadTrack (7, "t3", std::nullopt, 0.9, 1.5);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_EQ (pad (7).name, "Track t3");
    EXPECT_EQ (pad (7).sourceBpm, 124);
    EXPECT_EQ (pad (7).sourceKey, "8A");
    EXPECT_EQ (pad (7).bus, 2) << "a reset pad keeps its bus";
    EXPECT_EQ (pad (7).pitch, 0) << "and nothing else";
    audio = sampleOf (7);
    EXPECT_EQ (audio.buffer.getNumSamples(), (int) std::llround (0.6 * 48000));
    const auto found = onsets (audio.buffer);
    // The region from 0.9 to 1.5 s takes in the burst at 1.0 and leaves out the one at 2.0.
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NEAR (found[0], 0.1 * 48000, 4) << "the burst at 1.0 s sits 0.1 s into the region";
    EXPECT_GT (pressPeak (7), 0.05f);

    // The path has to be the one that the host's `stemFile` callback builds for this track and
    // stem, or the studio would not find the file.
    auto stem =
        stemFolder.getChildFile ("t3").getChildFile (juce::String (ombrex::stemRawValue (ombrex::StemKind::drums)) + ".flac");
    stem.getParentDirectory().createDirectory();
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (test::writeAudio (flac, stem, 44100, 2, 44100, 16, [] (int, int i) { return i < 4410 ? 0.5f : 0.0f; }));
    studio->sampling().loadTrack (8, "t3", ombrex::StemKind::drums, 0, 0.5);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_EQ (pad (8).name, "Track t3 Drums");
    // Half a second of the one-second stem at its own rate of 44.1 kHz.
    EXPECT_EQ (sampleOf (8).buffer.getNumSamples(), 22050);
    EXPECT_TRUE (sources.contains ("stem"));
}

TEST_F (SamplingTest, FailuresShowOneErrorAndChangeNothing)
{
    struct Case
    {
        const char* what;
        bool blocked; ///< the Samples folder cannot be written
        // The fixture is passed in, so the table needs no captures and each action works on the
        // studio that was reopened for its round.
        std::function<void (SamplingTest&)> act;
        const char* error; ///< the start of the one message
    };
    // The ids used here are registered anew in each round of the loop below. The region from 5 to
    // 6 s lies wholly beyond the 3 s track, so it yields no audio and counts as unreadable. In the
    // last case the recording itself succeeds; it is the landing in the tick that fails.
    const Case cases[] = {
        { "a missing file", false, [] (SamplingTest& t) { t.studio->sampling().loadFile (0, t.harness.file ("gone.wav")); },
          "Couldn't read gone.wav" },
        { "a corrupt file", false,
          [] (SamplingTest& t) {
              auto f = t.harness.file ("bad.wav");
              f.replaceWithText ("RIFF....WAVEfmt this is not audio at all");
              t.studio->sampling().loadFile (0, f);
          },
          "Couldn't read bad.wav" },
        { "an empty file", false,
          [] (SamplingTest& t) {
              auto f = t.harness.file ("empty.wav");
              f.create();
              t.studio->sampling().loadFile (0, f);
          },
          "Couldn't read empty.wav" },
        { "a track not in the library", false,
          [] (SamplingTest& t) { t.studio->sampling().loadTrack (0, "nope", std::nullopt, 0, 1); },
          "This track's file is missing." },
        { "a track whose file is gone", false,
          [] (SamplingTest& t) {
              t.addTrack ("gone", t.harness.file ("moved.wav"), 3, 120);
              t.studio->sampling().loadTrack (0, "gone", std::nullopt, 0, 1);
          },
          "This track's file is missing." },
        { "a stem not split", false,
          [] (SamplingTest& t) { t.studio->sampling().loadTrack (0, "ok", ombrex::StemKind::vocals, 0, 1); },
          "Split this track's stems first." },
        { "an empty region", false, [] (SamplingTest& t) { t.studio->sampling().loadTrack (0, "ok", std::nullopt, 5, 6); },
          "Couldn't read ok.wav" },
        { "chop by beats without a grid", false,
          [] (SamplingTest& t) { t.studio->sampling().chop ("nogrid", std::nullopt, StudioSampling::ChopMode::beats, 1, 0); },
          "This track has no beat grid yet" },
        { "chop of a silent stretch", false,
          [] (SamplingTest& t) { t.studio->sampling().chop ("silent", std::nullopt, StudioSampling::ChopMode::hits, 4, 0); },
          "Nothing to chop there." },
        { "chop by hits of an unreadable file", false,
          [] (SamplingTest& t) { t.studio->sampling().chop ("corrupt", std::nullopt, StudioSampling::ChopMode::hits, 4, 0); },
          "Couldn't read corrupt.wav" },
        { "loadFile into an unwritable folder", true,
          [] (SamplingTest& t) { t.studio->sampling().loadFile (0, t.harness.file ("ok.wav")); }, "Couldn't save the sample" },
        { "loadTrack into an unwritable folder", true,
          [] (SamplingTest& t) { t.studio->sampling().loadTrack (0, "ok", std::nullopt, 0, 1); }, "Couldn't save the sample" },
        { "chop into an unwritable folder", true,
          [] (SamplingTest& t) { t.studio->sampling().chop ("ok", std::nullopt, StudioSampling::ChopMode::beats, 1, 0); },
          "Couldn't save the sample" },
        { "a capture landing in an unwritable folder", true,
          [] (SamplingTest& t) {
              t.studio->sampling().masterCapture().arm (t.harness.engine.sampleClock(), 4800);
              t.studio->sampling().setPendingCapture (StudioSampling::PendingCapture { 0, 0, 0, 0, 1, 120, "Sampled 1 bar" });
              t.harness.run (9600);
              t.tick (50);
          },
          "Couldn't save the recording of the master" },
    };
    for (const auto& c : cases)
    {
        reopenWithLibrary();
        addTrack ("ok", writeBursts ("ok.wav", 48000, 3.0, { 0.5, 1.0, 1.5 }), 3.0, 120);
        // This shares the readable file of "ok", so the missing grid is the only thing that can
        // make the chop fail.
        addTrack ("nogrid", harness.file ("ok.wav"), 3.0, 0);
        addTrack ("silent", writeBursts ("silent.wav", 48000, 3.0, {}), 3.0, 0);
        auto corrupt = harness.file ("corrupt.wav");
        corrupt.replaceWithText ("not audio");
        addTrack ("corrupt", corrupt, 3.0, 0);
        loadBurstOnPad (0);
        studio->selection().select (0);
        // Counted after pad 0 got its sound but before the folder is moved away, so the number
        // covers what has to survive.
        const auto samplesBefore = studio->samplesFolder().findChildFiles (juce::File::findFiles, false).size();
        if (c.blocked)
            blockSamples();
        // A copy of the whole kit, taken once everything is set up.
        const auto kitBefore = studio->kit();
        errors.clear();
        events.clear();

        c.act (*this);

        ASSERT_EQ (errors.size(), 1) << c.what << ": " << errors.joinIntoString ("; ");
        EXPECT_TRUE (errors[0].startsWith (c.error)) << c.what << ": " << errors[0];
        EXPECT_TRUE (studio->kit() == kitBefore) << c.what << ": the kit is unchanged";
        EXPECT_FALSE (events.contains ("pads_sample") || events.contains ("pads_chop")) << c.what << ": no success reported";
        // In the blocked cases the pad's file has been moved away, so its sound has to come from
        // memory.
        EXPECT_GT (pressPeak (0), 0.05f) << c.what << ": the pad still plays its sound";
        if (c.blocked)
        {
            // The real folder was set aside, so the files are counted there. The plain file is
            // then deleted and the folder moved back, as the next round needs to save again.
            auto kept = studio->samplesFolder().getSiblingFile ("Samples kept");
            EXPECT_EQ (kept.findChildFiles (juce::File::findFiles, false).size(), samplesBefore) << c.what << ": no sample lost";
            studio->samplesFolder().deleteFile();
            kept.moveFileTo (studio->samplesFolder());
        }
        else
        {
            EXPECT_EQ (studio->samplesFolder().findChildFiles (juce::File::findFiles, false).size(), samplesBefore)
                << c.what << ": no sample file left behind";
        }
        // The only step to take back should be the loading of pad 0, which leaves it empty. Had
        // the failure added a step of its own, this undo would take that one and the sound would
        // still be there.
        studio->padsUndo().undo();
        EXPECT_TRUE (pad (0).sample.isEmpty()) << c.what << ": the failure took no undo step of its own";
    }
}

TEST_F (SamplingTest, CaptureStatusCountsTheRecordedShare)
{
    EXPECT_EQ (studio->sampling().captureStatus(), "");
    struct Case
    {
        int frames; ///< recorded of 8000
        const char* status;
    };
    // 2960 of 8000 is exactly 37%, and 7488 of 8000 is 93.6%, shown as 94. The last case stops 512
    // frames early so that the recording is still running when the status is read.
    const Case cases[] = {
        { 2960, "Recording the master 37%" },
        { 3000, "Recording the master 38%" }, // 37.5 goes to the even neighbour
        { 8000 - 512, "Recording the master 94%" },
    };
    for (const auto& c : cases)
    {
        // The start lies 1024 frames ahead so that the waiting status can be seen first. Each
        // round arms over the unfinished capture of the round before.
        const auto start = harness.engine.sampleClock() + 1024;
        studio->sampling().masterCapture().arm (start, 8000);
        studio->sampling().setPendingCapture (StudioSampling::PendingCapture { 0, 0, 0, 9, 1, 120, "Sampled 1 bar" });
        EXPECT_TRUE (studio->sampling().captureStatus().startsWith ("Waiting for the next bar to record the master"));
        harness.run (1024 + c.frames);
        EXPECT_EQ (studio->sampling().captureStatus(), c.status);
    }
    // A capture taken away elsewhere: the timer drops the pending record.
    studio->sampling().masterCapture().disarm();
    // Disarming touches only the recorder; the pending record remains until the timer notices that
    // there is nothing left to wait for.
    tick (50);
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
    EXPECT_EQ (studio->sampling().captureStatus(), "");
}

TEST_F (SamplingTest, ACaptureForTheGrooveBecomesANewPhrase)
{
    auto arm = [this] {
        studio->sampling().masterCapture().arm (harness.engine.sampleClock(), 9600);
        // The 1 in second place sets this record apart from those for pads used in the other
        // tests, and this one lands as a phrase.
        studio->sampling().setPendingCapture (StudioSampling::PendingCapture { 0, 1, 0, 0, 2, 125, "Master 2 bars" });
        harness.run (9600 + 512);
        tick (50);
    };
    const auto phrasesBefore = studio->groove().phrases.size();
    arm();
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    ASSERT_EQ (studio->groove().phrases.size(), phrasesBefore + 1);
    const auto& phrase = studio->groove().phrases.back();
    EXPECT_EQ (phrase.name, "Master 2 bars");
    // Bars and tempo come from the pending record and are not measured: two bars at 125 BPM would
    // be 184320 frames, while only 9600 were recorded.
    EXPECT_EQ (phrase.bars, 2);
    EXPECT_EQ (phrase.bpm, 125);
    EXPECT_EQ (studio->grooveEdits().selectedPhrase(), phrase.id);
    const auto file = studio->grooveFolder().getChildFile ("Phrases").getChildFile (phrase.file);
    EXPECT_EQ (readRegion (file, 0, 1e9, 600).buffer.getNumSamples(), 9600);
    EXPECT_TRUE (events.contains ("groove_phrase"));

    // A Phrases folder that cannot be written: one message, no phrase, no success event.
    auto phrases = studio->grooveFolder().getChildFile ("Phrases");
    phrases.moveFileTo (phrases.getSiblingFile ("Phrases kept"));
    phrases.replaceWithText ("not a folder");
    events.clear();
    // Copied after the folder was blocked, so the comparison covers only the failed landing.
    const auto groove = studio->groove();
    arm();
    // `errors` was not cleared in between; the first landing was asserted to leave it empty, so
    // the one message belongs to the second.
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Couldn't save the recording of the master as a phrase")) << errors[0];
    EXPECT_TRUE (studio->groove() == groove);
    EXPECT_FALSE (events.contains ("groove_phrase"));
}
