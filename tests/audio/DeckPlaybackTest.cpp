/*
 * Renders generated files through whole engines and measures the output: exact samples, pitch,
 * loop seams, seek timing, stem sums, filter levels and beat phase. A typical test writes a file
 * whose signal is known, loads it, waits for the decoder, sets rate and key lock, posts commands
 * and then calls h.run, which appends rendered frames to h.outputs. Position checks rely on the
 * render clock, which pairs a callback's sample time with the deck's place in the track. Two tests
 * add a second thread, one reading the clock and one rendering, to check the hand-over between
 * threads.
 */
#include "EngineHarness.h"
#include "audio/Deck.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using test::EngineHarness;

namespace
{
float quantised (float x)
{
    return (float) (int16_t) std::clamp (x * 32767.0f, -32767.0f, 32767.0f) / 32767.0f;
}

// Hashes channel and frame number without keeping any state, so a test can recompute the sample
// expected at any frame. Neighbouring frames are unrelated, which makes a slip of a single frame
// show up as mismatches.
float noise (int channel, int i)
{
    uint32_t s = (uint32_t) i * 2654435761u + (uint32_t) channel * 40503u + 12345u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    s ^= s >> 15;
    // The low 16 bits map to -0.5 to 0.5, well inside full scale, so the clamp in quantised never
    // acts on this signal.
    return ((float) (s & 0xffff) / 65535.0f - 0.5f);
}

// Writes both values twice, through the deck's setters and straight into the control atomics, so
// that the two agree before the next callback.
void setRate (Deck& deck, double rate, bool keyLock)
{
    deck.setRate (rate);
    deck.setKeyLock (keyLock);
    deck.controls().rate.store (rate);
    deck.controls().keyLock.store (keyLock);
}

/** Loads a file onto deck A at unity gain and waits for it to decode. */
Deck& loadA (EngineHarness& h, const juce::File& file)
{
    auto& deck = h.engine.deck (0);
    test::unity (deck);
    deck.load (file, std::nullopt, std::nullopt);
    // A fatal ASSERT needs a function that returns void, so a failed decode is recorded here and
    // the calling test still goes on.
    EXPECT_TRUE (h.waitDecoded (deck));
    return deck;
}

/// Amplitude of one frequency in a stretch of signal (Goertzel, Hann window).
double toneLevel (const float* x, int n, double hz)
{
    // The frequency is taken against 48000 Hz, so this measures rendered output, not the samples
    // of a 44.1 kHz file.
    const double w = 2.0 * M_PI * hz / 48000.0, c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The Hann weight is 0 at both ends and averages about one half, so a sine of amplitude A
        // at this frequency gives about A * n / 4.
        const double s0 = x[i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1))) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The floor guards the root against a tiny negative rounding result and keeps the level above
    // zero for callers that divide by it or take its logarithm.
    return std::sqrt (std::max (1e-30, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The comparison is strict, so the earliest of equal peaks wins. If from isn't below x.size() the
// loop never runs and from comes back unchanged, so callers must render past it before they use
// the result as an index.
int peakIndex (const std::vector<float>& x, size_t from)
{
    size_t best = from;
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return (int) best;
}
}

TEST (DeckPlayback, PlaysAGeneratedTrackAtRateOneSampleExactly)
{
    EngineHarness h;
    auto file = test::writeWav (h.file ("noise.wav"), 48000.0, 2, 96000, noise);
    auto& deck = loadA (h, file);
    setRate (deck, 1.0, false);
    deck.play();
    h.run (48000);

    // The first slice fades the deck in; from then on every frame is the stored sample.
    int mismatches = 0;
    // Mismatches are counted instead of asserted one by one, so a failure prints one number and
    // not thousands of lines.
    for (int c = 0; c < 2; ++c)
        for (int i = 512; i < 48000; ++i)
            mismatches += h.outputs[(size_t) c][(size_t) i] != quantised (noise (c, i));
    EXPECT_EQ (mismatches, 0);
    auto clock = deck.renderClock();
    ASSERT_TRUE (clock.has_value());
    // Deck and sample clock both began at frame 0 and advance one for one at this rate, so the
    // position in frames equals the sample time.
    EXPECT_DOUBLE_EQ (clock->position * 48000.0, (double) clock->sampleTime);
}

TEST (DeckPlayback, PitchFollowsKeyLockAndRate)
{
    struct Case
    {
        double fileRate, rate;
        bool keyLock;
        double expectedHz;
    };
    // Key lock holds 1000 Hz at either rate, while varispeed scales it: 1000 * 0.8 = 800. The 44.1
    // kHz rows catch a missing rate conversion, which would sound at about 1088 Hz.
    const Case cases[] = {
        { 48000.0, 0.8, true, 1000.0 },   { 48000.0, 1.25, true, 1000.0 }, { 48000.0, 0.8, false, 800.0 },
        { 48000.0, 1.25, false, 1250.0 }, { 44100.0, 1.0, true, 1000.0 },  { 44100.0, 1.0, false, 1000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz file, rate " + juce::String (c.rate)
                      + (c.keyLock ? " key lock" : " varispeed"));
        EngineHarness h;
        auto& deck = loadA (h, test::writeSine (h.file ("sine.wav"), c.fileRate, 1000.0, 8.0));
        setRate (deck, c.rate, c.keyLock);
        deck.play();
        h.run (96000);
        const auto& out = h.outputs[0];
        // The last 32768 of 96000 frames leave the start-up out of the measurement. They resolve
        // about 1.5 Hz, which suits the tolerance of 2 Hz.
        const int n = 32768;
        EXPECT_NEAR (test::dominantFrequency (out.data() + out.size() - n, n, 48000.0, 700.0, 1400.0), c.expectedHz, 2.0);
        // The tempo follows the rate: every second of output covers `rate` seconds of the track.
        auto clock = deck.renderClock();
        ASSERT_TRUE (clock.has_value());
        EXPECT_NEAR (clock->position, (double) clock->sampleTime / 48000.0 * c.rate, 1e-6);
        // A clock stuck at zero would pass the proportion check above, so this also demands that
        // nearly two seconds of output were covered.
        EXPECT_GT (clock->position, 1.9 * c.rate);
        EXPECT_GT (test::rms (out.data() + out.size() - n, n), 0.3);
    }
}

TEST (DeckPlayback, LoopsWrapWithoutAClick)
{
    for (bool keyLock : { false, true })
    {
        SCOPED_TRACE (keyLock ? "key lock" : "varispeed");
        EngineHarness h;
        // Half a second holds exactly 500 cycles, so a seamless loop leaves the sine intact.
        auto& deck = loadA (h, test::writeSine (h.file ("sine.wav"), 48000.0, 1000.0, 4.0));
        setRate (deck, 1.0, keyLock);
        deck.post ({ Deck::CommandType::setLoop, 0.5, 1.0, 0, nullptr });
        deck.play();
        h.run (48000 * 3);
        // The playhead first reaches 1.0 s after one second and then wraps every half second. The
        // wraps at 1.0, 1.5, 2.0 and 2.5 s are certain; one at 3.0 s falls on the end of the run,
        // hence "at least".
        EXPECT_GE (deck.loopPasses(), 4);
        const auto& out = h.outputs[0];
        float largestStep = 0.0f;
        // Starting half a second in skips the deck's fade-in and still covers every wrap.
        for (size_t i = 24000; i + 1 < out.size(); ++i)
            largestStep = std::max (largestStep, std::abs (out[i + 1] - out[i]));
        // A 1 kHz sine of amplitude 0.5 moves at most 0.065 per frame at 48 kHz.
        EXPECT_LT (largestStep, 0.08f);
        EXPECT_LT (deck.position(), 1.0);
    }
}

TEST (DeckPlayback, SeeksStartOnThePlayhead)
{
    struct Case
    {
        double fileRate;
        bool keyLock;
    };
    for (auto c : { Case { 48000.0, false }, Case { 48000.0, true }, Case { 44100.0, false }, Case { 44100.0, true } })
    {
        SCOPED_TRACE (juce::String (c.fileRate) + (c.keyLock ? " Hz, key lock" : " Hz, varispeed"));
        EngineHarness h;
        // Silence with one short click at 3 s.
        const int clickAt = (int) (3.0 * c.fileRate);
        auto file = test::writeWav (h.file ("click.wav"), c.fileRate, 2, (int) (5 * c.fileRate),
                                    [clickAt] (int, int i) { return i >= clickAt && i < clickAt + 4 ? 0.9f : 0.0f; });
        auto& deck = loadA (h, file);
        setRate (deck, 1.0, c.keyLock);
        deck.play();
        // These 20480 frames are about 0.43 s, far short of the click at 3 s, so the click can be
        // heard only if the seek works.
        h.run (512 * 40);
        const auto seekAt = h.outputs[0].size();
        deck.seek (2.9);
        // No callback has run since the seek, so the position must report the target before the
        // audio thread has acted on it.
        EXPECT_DOUBLE_EQ (deck.position(), 2.9);
        h.run (48000);
        const int click = peakIndex (h.outputs[0], seekAt);
        EXPECT_GT (std::abs (h.outputs[0][(size_t) click]), 0.3f);
        // The click sounds 0.1 s after the playhead the seek set (within a millisecond).
        EXPECT_NEAR (click - (int) seekAt, 4800, c.fileRate == 48000.0 && ! c.keyLock ? 0 : 48);
    }
}

TEST (DeckPlayback, StemsSumToTheFullMixAtUnityGains)
{
    const double tones[] = { 110.0, 330.0, 770.0, 1500.0 };
    for (bool keyLock : { false, true })
    {
        SCOPED_TRACE (keyLock ? "key lock" : "varispeed");
        std::vector<float> stemOut, mixOut;
        for (bool stems : { true, false })
        {
            EngineHarness h;
            std::vector<ombrex::StemFile> files;
            const auto kinds = ombrex::stemList (4);
            for (size_t s = 0; s < 4; ++s)
                files.push_back (
                    { kinds[s],
                      test::writeSine (h.file ("stem" + juce::String ((int) s) + ".wav"), 48000.0, tones[s], 3.0, 0.2f) });
            // The mix is summed from the same four sines as the stems. At 0.2 each the sum can't
            // exceed 0.8, so clipping can't make the two versions differ.
            auto mix = test::writeWav (h.file ("mix.wav"), 48000.0, 2, 144000, [&] (int, int i) {
                float sum = 0.0f;
                for (double t : tones)
                    sum += 0.2f * (float) std::sin (2.0 * M_PI * t * i / 48000.0);
                return sum;
            });
            auto& deck = h.engine.deck (0);
            test::unity (deck);
            deck.load (mix, stems ? std::optional (files) : std::nullopt, std::nullopt);
            ASSERT_TRUE (h.waitDecoded (deck));
            EXPECT_EQ (deck.stemMode(), stems);
            // With key lock, a rate of 0.9 makes the stretcher do real work; varispeed stays at
            // 1.0 so that output frames can be compared one by one.
            setRate (deck, keyLock ? 0.9 : 1.0, keyLock);
            deck.play();
            h.run (48000);
            (stems ? stemOut : mixOut) = h.outputs[0];
        }
        if (! keyLock)
        {
            float worst = 0.0f;
            for (size_t i = 1024; i < stemOut.size(); ++i)
                worst = std::max (worst, std::abs (stemOut[i] - mixOut[i]));
            // Cutting to 16 bits loses less than one step per file, so four stems and the mix can
            // drift apart by less than five steps.
            EXPECT_LT (worst, 5.0f / 32767.0f); // the stems are quantised one by one
        }
        else
        {
            // The stretcher's phase decisions may differ on inputs that differ in the
            // last bit, so compare what is heard: the level of every stem's tone.
            const int n = 16384;
            for (double t : tones)
            {
                // Frames 24000 to 40383 are measured, after the start has settled and inside the
                // 48000 rendered.
                const double a = toneLevel (stemOut.data() + 24000, n, t * 1.0), b = toneLevel (mixOut.data() + 24000, n, t);
                // A quarter of a decibel is a level difference of about 3 %. The extra reading 3
                // Hz above the tone serves the failure message alone.
                EXPECT_NEAR (20.0 * std::log10 (a / b), 0.0, 0.25)
                    << t << " Hz " << a << " " << b << " ref " << toneLevel (mixOut.data() + 24000, n, t + 3);
            }
        }
    }
}

TEST (DeckPlayback, EqualiserKillAndFilterSweepDoWhatTheySay)
{
    struct Case
    {
        const char* name;
        double hz;
        float eqLow, eqHigh, filter;
        double minDb, maxDb; // level change against the flat deck
    };
    const Case cases[] = {
        { "low kill removes the bass", 60.0, -40.0f, 0.0f, 0.0f, -100.0, -25.0 },
        { "low kill keeps the treble", 5000.0, -40.0f, 0.0f, 0.0f, -0.5, 0.5 },
        { "high kill removes the treble", 12000.0, 0.0f, -40.0f, 0.0f, -100.0, -20.0 },
        { "low-pass at the left end cuts 5 kHz", 5000.0, 0.0f, 0.0f, -1.0f, -100.0, -30.0 },
        { "low-pass at the left end keeps 60 Hz", 60.0, 0.0f, 0.0f, -1.0f, -1.0, 1.0 },
        { "half low-pass (2 kHz) keeps 500 Hz", 500.0, 0.0f, 0.0f, -0.5f, -1.0, 0.5 },
        { "half low-pass (2 kHz) cuts 8 kHz", 8000.0, 0.0f, 0.0f, -0.5f, -100.0, -18.0 },
        { "high-pass at the right end cuts 1 kHz", 1000.0, 0.0f, 0.0f, 1.0f, -100.0, -30.0 },
        { "high-pass at the right end keeps 18 kHz", 18000.0, 0.0f, 0.0f, 1.0f, -1.5, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double levels[2] {};
        // The same tone is rendered by a fresh engine twice, first flat and then shaped, so the
        // ratio of the two levels shows the controls' effect and nothing else.
        for (int shaped = 0; shaped < 2; ++shaped)
        {
            EngineHarness h;
            auto& deck = loadA (h, test::writeSine (h.file ("tone.wav"), 48000.0, c.hz, 2.0));
            setRate (deck, 1.0, false);
            if (shaped)
            {
                deck.controls().eqLowDb.store (c.eqLow);
                deck.controls().eqHighDb.store (c.eqHigh);
                deck.controls().filter.store (c.filter);
            }
            deck.play();
            h.run (48000);
            levels[shaped] = test::rms (h.outputs[0].data() + 24000, 24000);
        }
        // The floor keeps the logarithm finite for a silent output. Such silence still lands far
        // below -100 dB, so a deck that goes completely dead fails even the "removes" and "cuts"
        // cases.
        const double db = 20.0 * std::log10 (std::max (levels[1], 1e-9) / levels[0]);
        EXPECT_GE (db, c.minDb);
        EXPECT_LE (db, c.maxDb);
    }
}

TEST (DeckPlayback, RenderClockIsNeverTornUnderConcurrentReads)
{
    EngineHarness h;
    auto& deck = loadA (h, test::writeSine (h.file ("sine.wav"), 48000.0, 440.0, 20.0));
    setRate (deck, 1.0, false);
    deck.play();
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader ([&] {
        while (! stop.load())
            if (auto clock = deck.renderClock())
            {
                reads.fetch_add (1);
                // In an intact reading the two fields describe the same callback. A position from
                // one 64-frame block paired with a sample time from another would be at least 64
                // frames out, far above this threshold.
                if (std::abs (clock->position * 48000.0 - (double) clock->sampleTime) > 1e-3 || clock->rate != 1.0)
                    torn.fetch_add (1);
            }
    });
    // Small blocks make the clock change often: 15 s in blocks of 64 frames are 11250 callbacks.
    // The 20 s file doesn't end before the run does.
    h.run (48000 * 15, 64);
    // The reader loops until it sees this flag, so it must be set before join or join would never
    // return.
    stop.store (true);
    reader.join();
    // Without a single reading the check for torn ones would prove nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (torn.load(), 0);
}

TEST (DeckPlayback, SyncMatchesTempoAndPhase)
{
    EngineHarness h;
    auto file = test::writeSine (h.file ("sine.wav"), 48000.0, 200.0, 30.0, 0.1f);
    auto& leader = h.engine.deck (0);
    auto& follower = h.engine.deck (1);
    ombrex::BeatGrid leaderGrid { 120.0, 0.1, {} }, followerGrid { 126.0, 0.37, {} };
    leader.load (file, std::nullopt, leaderGrid);
    follower.load (file, std::nullopt, followerGrid);
    ASSERT_TRUE (h.waitDecoded (leader));
    ASSERT_TRUE (h.waitDecoded (follower));
    leader.play();
    follower.play();
    h.run (48000);

    auto m = h.engine.sync (1, 0, 8.0);
    ASSERT_TRUE (m.has_value());
    EXPECT_NEAR (m->ratio, 120.0 / 126.0, 1e-9);
    EXPECT_NEAR (follower.controls().rate.load(), 120.0 / 126.0, 1e-9);
    h.run (48000);

    auto lc = leader.renderClock();
    auto fc = follower.renderClock();
    ASSERT_TRUE (lc && fc);
    // Phases can be compared only at one moment, so both clocks must come from the same callback.
    ASSERT_EQ (lc->sampleTime, fc->sampleTime);
    const double lb = leaderGrid.beatAt (lc->position), fb = followerGrid.beatAt (fc->position);
    double d = (lb - std::floor (lb)) - (fb - std::floor (fb));
    // Brings the difference into half a beat either way: phases 0.98 and 0.01 differ by 0.97,
    // which becomes -0.03.
    d -= std::round (d);
    EXPECT_NEAR (d, 0.0, 0.01);

    // A deck without a grid changes nothing.
    auto& other = h.engine.deck (1);
    // This reloads the follower's deck; the leader keeps its grid, so the refusal comes from the
    // follower's missing one.
    other.load (file, std::nullopt, std::nullopt);
    EXPECT_FALSE (h.engine.sync (1, 0, 8.0).has_value());
}

TEST (DeckPlayback, TheEffectsMaskSendsOnlyTheChosenStemsThroughTheFilter)
{
    for (bool keyLock : { false, true })
    {
        SCOPED_TRACE (keyLock ? "key lock" : "varispeed");
        EngineHarness h;
        // Vocals at 4 kHz, drums at 6 kHz; the low-pass (200 Hz) is given the vocals only.
        std::vector<ombrex::StemFile> stems {
            { ombrex::StemKind::vocals, test::writeSine (h.file ("v.wav"), 48000.0, 4000.0, 3.0, 0.3f) },
            { ombrex::StemKind::drums, test::writeSine (h.file ("d.wav"), 48000.0, 6000.0, 3.0, 0.3f) }
        };
        auto& deck = h.engine.deck (0);
        test::unity (deck);
        deck.load (stems[0].file, stems, std::nullopt);
        ASSERT_TRUE (h.waitDecoded (deck));
        setRate (deck, 1.0, keyLock);
        // Bit 0 stands for the first stem in the list, here the vocals; the drums' bit stays
        // clear.
        deck.controls().fxMask.store (0b01);
        deck.controls().filter.store (-1.0f);
        deck.play();
        h.run (48000);
        const int n = 16384;
        const float* tail = h.outputs[0].data() + 48000 - n;
        const double reference = 0.3 * n / 4.0;                          // a full-level 0.3 sine through the Hann window
        EXPECT_LT (toneLevel (tail, n, 4000.0), reference * 0.01);       // vocals filtered away
        EXPECT_NEAR (toneLevel (tail, n, 6000.0) / reference, 1.0, 0.1); // drums untouched
    }
}

TEST (DeckCommands, NoCommandIsLostOrRepeatedWhileTheAudioThreadDrains)
{
    EngineHarness h;
    auto& deck = h.engine.deck (0);
    deck.load (test::writeSine (h.file ("s.wav"), 48000.0, 200.0, 20.0), std::nullopt, std::nullopt);
    ASSERT_TRUE (h.waitDecoded (deck));
    // The harness is run from this thread only before the audio thread starts and after it is
    // joined, so two threads never render at once.
    h.run (64, 64);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        while (! stop.load())
            h.run (64, 64);
    });
    // Every accepted nudge moves the paused deck by exactly 10 frames.
    // Keep posting, yielding while the queue is full, until enough got through (bounded).
    int accepted = 0;
    for (int i = 0; accepted < 5000 && i < 20000000; ++i)
    {
        // A false return means the command wasn't queued. Counting only accepted ones makes the
        // final position an exact tally: 5000 nudges are 50000 frames, about 1.04 s and well
        // inside the 20 s file.
        if (deck.post ({ Deck::CommandType::nudge, 10.0 / 48000.0, 0.0, 0, nullptr }))
            ++accepted;
        else
            std::this_thread::yield();
    }
    stop.store (true);
    audio.join();
    // Commands may still be queued when the audio thread stops, so one more callback drains them
    // before the position is read.
    h.run (64, 64);
    EXPECT_GT (accepted, 1000);
    EXPECT_NEAR (deck.position() * 48000.0, accepted * 10.0, 1e-6);
}
