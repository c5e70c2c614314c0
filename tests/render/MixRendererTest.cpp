#include "RenderTestSupport.h"
#include "render/MixVoiceEffects.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

using ombrex::AutoParam;
using ombrex::MixTimeline;
using ombrex::StemKind;
using ombrex::TransitionPreset;
using RampMode = ombrex::TempoMatcher::RampMode;

namespace
{
constexpr double rate = 44100.0;

// Position-coded contents: every frame of each file says where it came from.
float signalA (int i)
{
    return 0.5f * (float) (i % 1000 + 1) / 1000.0f;
}
float signalB (int i)
{
    return -0.25f * (float) (i % 777 + 1) / 777.0f;
}

struct Media
{
    test::TempDataFolder folder;
    juce::File a = writeSignalFile ("a.wav", 32.0, signalA);
    juce::File b = writeSignalFile ("b.wav", 32.0, signalB);

    juce::File writeSignalFile (const char* name, double seconds, float (*f) (int))
    {
        return test::writeSignal (folder.file (name), rate, (int) (seconds * rate), f);
    }
};

std::map<std::string, juce::File> filesOf (const Media& m)
{
    return { { "A", m.a }, { "B", m.b } };
}

// Hand-worked gains of the blend preset over x = 0..1 across the transition: three
// stems fade linearly, the bass swaps at the middle; a full mix gets their mean.
double blendOut (double x)
{
    if (x < 0.0)
        return 1.0;
    if (x > 1.0)
        return 0.0;
    return (3.0 * (1.0 - x) + (x < 0.5 ? 1.0 : 0.0)) / 4.0;
}
double blendIn (double x)
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    return (3.0 * x + (x >= 0.5 ? 1.0 : 0.0)) / 4.0;
}
}

// Two tracks at the mix tempo with a 4-bar blend: A plays bars 0..16 (0..32 s), the
// transition runs over bars 12..16 (24..32 s), B starts at 24 s. Gains change once
// per block (a 512-frame grid, split where B starts) and ramp across the block.
TEST (MixRenderer, TwoTrackBlendMatchesTheHandWorkedMix)
{
    Media media;
    auto a = test::entry ("A", 32.0, 120.0);
    a.transition = ombrex::TransitionSpec (TransitionPreset::blend, 4, RampMode::ramp);
    const MixTimeline timeline ({ a, test::entry ("B", 32.0, 120.0) }, 120.0, true);

    MixRenderer renderer (timeline, filesOf (media), rate, test::steppingStretcher());
    const auto out = test::renderAll (renderer);

    // B ends at 56 s; 3 s of tail follow.
    ASSERT_EQ (out.size(), (size_t) (59.0 * rate));

    const long long bStart = (long long) (24.0 * rate);
    std::vector<long long> blockStarts;
    for (long long f = 0; f < (long long) out.size(); f += 512)
    {
        blockStarts.push_back (f);
        if (bStart > f && bStart < f + 512)
            blockStarts.push_back (bStart);
    }
    blockStarts.push_back ((long long) out.size());

    double prevA = 0.0, prevB = 0.0;
    int mismatches = 0;
    for (size_t k = 0; k + 1 < blockStarts.size() && mismatches < 5; ++k)
    {
        const auto from = blockStarts[k], to = blockStarts[k + 1];
        const double x = ((double) from / rate - 24.0) / 8.0;
        const bool aPlays = from < (long long) (32.0 * rate);
        const bool bPlays = from >= bStart && from < (long long) (56.0 * rate);
        const double gA = aPlays ? blendOut (x) : prevA, gB = bPlays ? blendIn (x) : 0.0;
        if (from == bStart)
            prevB = 0.0; // an item starts from silence
        const int n = (int) (to - from);
        for (long long f = from; f < to; ++f)
        {
            const int j = (int) (f - from);
            double expected = 0.0;
            // Past the end of its file a track reads silence.
            const long long fileEnd = (long long) (32.0 * rate);
            if (aPlays && f < fileEnd)
                expected += signalA ((int) f) * (prevA + (j + 1) * (gA - prevA) / n);
            if (bPlays && f - bStart < fileEnd)
                expected += signalB ((int) (f - bStart)) * (prevB + (j + 1) * (gB - prevB) / n);
            if (std::abs (out.left[(size_t) f] - expected) > 2.0e-6 || out.right[(size_t) f] != out.left[(size_t) f])
            {
                ADD_FAILURE() << "frame " << f << " (" << (double) f / rate << " s): " << out.left[(size_t) f] << " instead of "
                              << expected;
                ++mismatches;
                break;
            }
        }
        prevA = aPlays ? gA : 0.0;
        prevB = bPlays ? gB : 0.0;
    }
}

// A cut leaves the outgoing track at full level until the block at the middle of the
// transition and the incoming one silent until then; B at 100 BPM in a 120 BPM mix
// plays 1.2 times faster, so its beats (64-frame pulses every 0.6 s in the file) start
// on the mix's half seconds from its first beat at bar 14 (28 s).
TEST (MixRenderer, FollowsTheMixTempoAndCutsAtTheTimelineSeam)
{
    test::TempDataFolder folder;
    const auto a = test::writeSignal (folder.file ("a.wav"), rate, (int) (32.0 * rate), [] (int) { return 0.25f; });
    const int beat = (int) (0.6 * rate);
    const auto b = test::writeSignal (folder.file ("b.wav"), rate, (int) (30.0 * rate),
                                      [beat] (int i) { return i % beat < 64 ? 0.8f : 0.0f; });
    auto ea = test::entry ("A", 32.0, 120.0);
    ea.transition = ombrex::TransitionSpec (TransitionPreset::cut, 2, RampMode::ramp);
    const MixTimeline timeline ({ ea, test::entry ("B", 30.0, 100.0) }, 120.0, false);
    ASSERT_EQ (timeline.transitions().at (0).startBar, 14.0);

    struct Case
    {
        const char* name;
        ombrex::TimeStretcherFactory stretcher;
        int tolerance;
    };
    const Case cases[] = { { "stepping", test::steppingStretcher(), 1 },
                           { "real", ombrex::makeTimeStretcher, (int) (0.005 * rate) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MixRenderer renderer (timeline, { { "A", a }, { "B", b } }, rate, c.stretcher);
        const auto out = test::renderAll (renderer, 1000);
        // B: 12.5 bars from bar 14, so the mix ends at bar 26.5 = 53 s, then the tail.
        ASSERT_EQ (out.size(), (size_t) (56.0 * rate));

        // The cut is at bar 15 = 30 s: the first block from there ramps A down and B up.
        const auto seam = (size_t) (30.0 * rate);
        const auto seamBlock = (seam + 511) / 512 * 512;
        for (size_t f = (size_t) (24.0 * rate); f < seamBlock; f += 97)
            ASSERT_NEAR (out.left[f], 0.25f, 1.0e-6) << "A before the cut, frame " << f;
        // After the cut only B's clicks sound.
        std::vector<size_t> clicks;
        for (size_t f = seamBlock + 512; f < (size_t) (53.0 * rate); ++f)
            if (std::abs (out.left[f]) > 0.4f)
            {
                clicks.push_back (f);
                f += 2000;
            }
        ASSERT_GE (clicks.size(), 40u);
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            const double expected = (30.5 + 0.5 * (double) k) * rate;
            EXPECT_NEAR ((double) clicks[k], expected, c.tolerance + 0.5) << "beat " << k;
        }
    }
}

TEST (MixRenderer, OutputDoesNotDependOnTheCallSizeAndSeeksClamp)
{
    Media media;
    auto a = test::entry ("A", 32.0, 120.0);
    a.transition = ombrex::TransitionSpec (TransitionPreset::bassSwap, 8, RampMode::ramp);
    const MixTimeline timeline ({ a, test::entry ("B", 32.0, 126.0) }, 120.0, true);

    // Its users ask for multiples of the 512-frame block (the player 2048, the
    // bounce 8192, the export 32768).
    MixRenderer big (timeline, filesOf (media), rate);
    MixRenderer small (timeline, filesOf (media), rate);
    const auto x = test::renderAll (big, 32768);
    const auto y = test::renderAll (small, 512);
    ASSERT_EQ (x.size(), y.size());
    EXPECT_TRUE (x.left == y.left && x.right == y.right);

    // A seek before the start is a seek to 0: the same audio again.
    small.seek (-2.0);
    EXPECT_EQ (small.position(), 0.0);
    const auto z = test::renderAll (small, 4096);
    EXPECT_TRUE (z.left == x.left);

    // Past the end there is nothing more to render.
    juce::AudioBuffer<float> buffer (2, 64);
    EXPECT_EQ (small.render (buffer, 0, 64), 0);
    EXPECT_EQ (small.render (buffer, 0, 0), 0);
}

// A split track plays from its stems, each with its own gain, summed; a track
// without stems in the same mix plays from its file.
TEST (MixRenderer, SumsCachedStemsWithTheirGains)
{
    Media media;
    const std::pair<StemKind, float> levels[] = {
        { StemKind::vocals, 0.1f }, { StemKind::drums, 0.2f }, { StemKind::bass, 0.05f }, { StemKind::other, 0.15f }
    };
    std::vector<ombrex::StemFile> stems;
    for (auto [kind, value] : levels)
    {
        const auto f = media.folder.file (juce::String ("stem") + juce::String ((int) kind) + ".wav");
        test::writeSignal (f, rate, (int) (32.0 * rate), [value] (int) { return value; });
        stems.push_back ({ kind, f });
    }
    const auto aPath = media.a.getFullPathName();
    const MixRenderer::StemLookup lookup ([stems, aPath] (const juce::File& f) -> std::optional<std::vector<ombrex::StemFile>> {
        if (f.getFullPathName() == aPath)
            return stems;
        return std::nullopt;
    });

    auto a = test::entry ("A", 32.0, 120.0);
    a.stemGains = { { StemKind::vocals, 0.5 }, { StemKind::bass, 0.0 } };
    const MixTimeline timeline ({ a }, 120.0, false);
    MixRenderer renderer (timeline, filesOf (media), rate, ombrex::makeTimeStretcher, lookup);
    const auto out = test::renderAll (renderer);
    ASSERT_EQ (out.size(), (size_t) (35.0 * rate));
    const float expected = 0.5f * 0.1f + 0.2f + 0.0f * 0.05f + 0.15f;
    for (size_t f = 2048; f < (size_t) (31.0 * rate); f += 1013)
    {
        ASSERT_NEAR (out.left[f], expected, 1.0e-6) << f;
        ASSERT_NEAR (out.right[f], expected, 1.0e-6) << f;
    }

    // The same mix with the lookup answering nothing plays the file itself.
    MixRenderer plain (timeline, filesOf (media), rate, ombrex::makeTimeStretcher,
                       [] (const juce::File&) { return std::optional<std::vector<ombrex::StemFile>>(); });
    const auto full = test::renderAll (plain);
    // Vocals at 0.5 and bass at 0 give the full mix the mean gain 0.625.
    EXPECT_NEAR (full.left[100000], signalA (100000) * 0.625f, 1.0e-6);
}

TEST (MixRenderer, MissingFilesPlayAsSilenceForTheirWholeLength)
{
    const MixTimeline timeline ({ test::entry ("A", 10.0, 120.0) }, 120.0, false);
    MixRenderer renderer (timeline, { { "A", juce::File ("/nonexistent/a.wav") } }, rate);
    const auto out = test::renderAll (renderer);
    EXPECT_EQ (out.size(), (size_t) (13.0 * rate));
    EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float v) { return v == 0.0f; }));
}

// Each effect lane at one steady value, on a 1 kHz tone of amplitude 0.5 that plays
// for 8 s. Levels are compared over a second in the middle; tails after the end.
TEST (MixRenderer, VoiceEffectsFollowTheirLanes)
{
    test::TempDataFolder folder;
    const auto tone = test::writeSignal (folder.file ("tone.wav"), rate, (int) (8.0 * rate), [] (int i) {
        return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
    });
    const double dry = 0.5 / std::sqrt (2.0);
    const size_t from = (size_t) (3.0 * rate), to = (size_t) (4.0 * rate);
    const size_t tailFrom = (size_t) (8.1 * rate), tailTo = (size_t) (10.0 * rate);

    struct Case
    {
        const char* name;
        AutoParam param;
        double value;
        double left, right; // expected RMS over the middle second
        double tolerance;
        bool tail; // something still sounds after the track ended
    };
    const Case cases[] = {
        { "no lane", AutoParam::volume, -1.0, dry, dry, 1.0e-6, false },
        { "volume half", AutoParam::volume, 0.5, dry * 0.5, dry * 0.5, 1.0e-4, false },
        { "volume off", AutoParam::volume, 0.0, 0.0, 0.0, 1.0e-6, false },
        { "pan hard left", AutoParam::pan, 0.0, dry, 0.0, 1.0e-4, false },
        { "pan hard right", AutoParam::pan, 1.0, 0.0, dry, 1.0e-4, false },
        { "filter centre is off", AutoParam::filter, 0.5, dry, dry, 1.0e-6, false },
        { "low-pass at 200 Hz", AutoParam::filter, 0.0, dry * 0.04, dry * 0.04, dry * 0.04, false },
        { "high-pass at 10 kHz", AutoParam::filter, 1.0, dry * 0.01, dry * 0.01, dry * 0.01, false },
        { "echo", AutoParam::echo, 1.0, dry, dry, dry * 0.8, true },
        // The reverb rings out after the track ended.
        { "reverb", AutoParam::reverb, 1.0, dry, dry, dry * 0.8, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = test::entry ("T", 8.0, 120.0);
        if (c.value >= 0.0)
            e.automation[c.param] = test::steady (c.value);
        const MixTimeline timeline ({ e }, 120.0, false);
        MixRenderer renderer (timeline, { { "T", tone } }, rate);
        const auto out = test::renderAll (renderer);
        ASSERT_EQ (out.size(), (size_t) (11.0 * rate));
        EXPECT_NEAR (test::rms (out.left, from, to), c.left, c.tolerance);
        EXPECT_NEAR (test::rms (out.right, from, to), c.right, c.tolerance);
        const double tail = test::rms (out.left, tailFrom, tailTo);
        if (c.tail)
        {
            EXPECT_GT (tail, 0.005);
        }
        else
        {
            EXPECT_LT (tail, 1.0e-6);
        }
    }

    // Crush holds each sample for crushHold frames at one of 24 levels per side.
    auto e = test::entry ("T", 8.0, 120.0);
    e.automation[AutoParam::crush] = test::steady (1.0);
    MixRenderer renderer (MixTimeline ({ e }, 120.0, false), { { "T", tone } }, rate);
    const auto out = test::renderAll (renderer);
    const int hold = MixVoiceEffects::crushHold (rate);
    int levelsOff = 0, heldRuns = 0;
    for (size_t f = from; f < to; ++f)
    {
        const float q = out.left[f] * 24.0f;
        if (std::abs (q - std::round (q)) > 1.0e-3f)
            ++levelsOff;
        if (f + 1 < to && out.left[f] == out.left[f + 1])
            ++heldRuns;
    }
    EXPECT_EQ (levelsOff, 0);
    EXPECT_GT (heldRuns, (int) ((to - from) * (size_t) (hold - 2) / (size_t) hold));
}

// A voice whose item ended lets the reverb ring out, ever quieter, then stops
// running it; a new item on the voice starts without the old tail.
TEST (MixRenderer, AnIdleVoiceReverbRingsOutThenStops)
{
    MixVoiceEffects fx;
    fx.prepare (rate);
    MixVoiceEffects::Values values;
    values.reverb = 1.0f;
    std::vector<float> left (MixVoiceEffects::maxBlock), right (MixVoiceEffects::maxBlock);
    for (int block = 0; block < 100; ++block)
    {
        for (int j = 0; j < MixVoiceEffects::maxBlock; ++j)
            left[(size_t) j] = right[(size_t) j] = 0.5f * (float) std::sin (0.1 * (block * MixVoiceEffects::maxBlock + j));
        fx.process (left.data(), right.data(), MixVoiceEffects::maxBlock, values);
    }

    auto peakOfIdleBlock = [&] {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        fx.processIdle (left.data(), right.data(), MixVoiceEffects::maxBlock);
        float peak = 0.0f;
        for (size_t j = 0; j < left.size(); ++j)
        {
            EXPECT_TRUE (std::isfinite (left[j]) && std::isfinite (right[j]));
            peak = std::max ({ peak, std::abs (left[j]), std::abs (right[j]) });
        }
        return peak;
    };
    const float first = peakOfIdleBlock();
    EXPECT_GT (first, 0.01f);
    float second = 0.0f;
    for (int block = 0; block < (int) rate / MixVoiceEffects::maxBlock; ++block)
        second = peakOfIdleBlock();
    EXPECT_LT (second, first * 0.5f);

    // A minute of silence at most: the tail has ended and the voice is quiet.
    for (int block = 0; block < 60 * (int) rate / MixVoiceEffects::maxBlock && fx.ringing(); ++block)
        peakOfIdleBlock();
    EXPECT_FALSE (fx.ringing());
    EXPECT_EQ (peakOfIdleBlock(), 0.0f);
}

namespace
{
/// Renders up to `frames` frames in calls of `block` frames (the last call shorter).
test::Stereo renderFrames (MixRenderer& renderer, juce::int64 frames, int block)
{
    test::Stereo out;
    juce::AudioBuffer<float> buffer (2, block);
    for (juce::int64 done = 0; done < frames;)
    {
        const int n = renderer.render (buffer, 0, (int) std::min<juce::int64> (block, frames - done));
        out.left.insert (out.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        out.right.insert (out.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
        if (n == 0)
            break;
        done += n;
    }
    return out;
}

size_t firstDifference (const test::Stereo& x, const test::Stereo& y)
{
    for (size_t i = 0; i < std::min (x.size(), y.size()); ++i)
        if (x.left[i] != y.left[i] || x.right[i] != y.right[i])
            return i;
    return std::min (x.size(), y.size());
}

/** A stretcher that holds every process() call until it is let go. */
struct GatedStretcher final : ombrex::TimeStretcher
{
    std::shared_ptr<std::atomic<bool>> open;
    explicit GatedStretcher (std::shared_ptr<std::atomic<bool>> o) : open (std::move (o)) {}
    void configure (double) override {}
    void setTransposeFactor (double) noexcept override {}
    void setPlaybackRate (double) noexcept override {}
    int inputLatency() const noexcept override { return 0; }
    int outputLatency() const noexcept override { return 0; }
    void outputSeek (const float* const*, int) noexcept override {}
    void process (const float* const*, int, float* const* output, int n) noexcept override
    {
        while (! open->load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        for (int c = 0; c < 2; ++c)
            std::fill (output[c], output[c] + n, 0.25f);
    }
};
}

// Stretching ahead on a pool gives the very samples of the plain render, with the
// real stretcher: tracks at other tempos and another source rate, a track played
// twice, one from its stems, effect tails running across items, a seek into the
// mix, and a stop that is not on the block grid.
TEST (MixRenderer, StretchingAheadOnAPoolGivesTheSameSamples)
{
    Media media;
    const auto c = test::writeSignal (media.folder.file ("c.wav"), 48000.0, (int) (16.0 * 48000.0),
                                      [] (int i) { return 0.3f * (float) std::sin (0.05 * i); });
    std::vector<ombrex::StemFile> stems;
    for (auto kind : { StemKind::drums, StemKind::other })
    {
        const auto f = media.folder.file (juce::String ("stem") + juce::String ((int) kind) + ".wav");
        test::writeSignal (f, rate, (int) (16.0 * rate),
                           [kind] (int i) { return 0.1f * (float) ((i + (int) kind) % 300) / 300.0f; });
        stems.push_back ({ kind, f });
    }
    const auto bPath = media.b.getFullPathName();
    const MixRenderer::StemLookup lookup ([stems, bPath] (const juce::File& f) -> std::optional<std::vector<ombrex::StemFile>> {
        if (f.getFullPathName() == bPath)
            return stems;
        return std::nullopt;
    });

    // Short tracks (16 s, 8 bars) keep the real stretcher's renders quick.
    auto a = test::entry ("A", 16.0, 120.0);
    a.transition = ombrex::TransitionSpec (TransitionPreset::blend, 4, RampMode::ramp);
    a.automation[AutoParam::echo] = test::steady (0.6);
    auto b = test::entry ("B", 16.0, 126.0);
    b.transition = ombrex::TransitionSpec (TransitionPreset::bassSwap, 4, RampMode::ramp);
    b.automation[AutoParam::reverb] = test::steady (0.5);
    auto c1 = test::entry ("C", 16.0, 112.0);
    c1.transition = ombrex::TransitionSpec (TransitionPreset::echoOut, 4, RampMode::ramp);
    const MixTimeline timeline ({ a, b, c1, test::entry ("A2", 16.0, 120.0) }, 120.0, true);
    auto files = filesOf (media);
    files["C"] = c;
    files["A2"] = media.a;

    struct Case
    {
        const char* name;
        int threads;
        double from;        // seconds of mix time to seek to first
        juce::int64 frames; // frames to render (-1: all)
    };
    const Case cases[] = {
        { "one thread, whole mix", 1, 0.0, -1 },
        { "three threads, whole mix", 3, 0.0, -1 },
        { "eight threads, whole mix", 8, 0.0, -1 },
        { "from a seek into the second track", 4, 10.3, -1 },
        { "stopping off the block grid", 2, 0.0, (juce::int64) (30.0 * rate) + 123 },
    };
    const auto folder = media.folder.file ("spool");
    folder.createDirectory();
    std::map<std::pair<double, juce::int64>, test::Stereo> plainRenders;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        MixRenderer pooled (timeline, files, rate, ombrex::makeTimeStretcher, lookup);
        if (k.from > 0.0)
            pooled.seek (k.from);
        const auto frames = k.frames >= 0 ? k.frames : pooled.framesLeft();
        auto& x = plainRenders[{ k.from, frames }];
        if (x.size() == 0)
        {
            MixRenderer plain (timeline, files, rate, ombrex::makeTimeStretcher, lookup);
            if (k.from > 0.0)
                plain.seek (k.from);
            x = renderFrames (plain, frames, 32768);
        }
        pooled.stretchAhead (k.threads, frames, folder);
        const auto y = renderFrames (pooled, frames, 32768);
        EXPECT_EQ ((juce::int64) x.size(), frames);
        EXPECT_EQ (y.size(), x.size());
        EXPECT_EQ (firstDifference (x, y), x.size());
        EXPECT_GT (test::rms (x.left, 0, x.size()), 0.01);
        EXPECT_EQ (pooled.failure(), "");
        // Rendering ahead stops where it was asked to.
        juce::AudioBuffer<float> buffer (2, 512);
        EXPECT_EQ (pooled.render (buffer, 0, 512), 0);
    }
    // The spool files are never seen in their folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// While the pool has not stretched what render needs, render waits, asking whether
// it is cancelled; a spool that cannot be made stops the render with the reason.
TEST (MixRenderer, StretchingAheadStopsWhenCancelledOrItsSpoolFails)
{
    Media media;
    const MixTimeline timeline ({ test::entry ("A", 32.0, 120.0), test::entry ("B", 32.0, 126.0) }, 120.0, true);
    auto gate = std::make_shared<std::atomic<bool>> (false);
    const auto gated = [gate] { return std::make_unique<GatedStretcher> (gate); };
    juce::AudioBuffer<float> buffer (2, 4096);

    // Cancelled while the stretcher holds the first block: nothing is rendered.
    {
        MixRenderer renderer (timeline, filesOf (media), rate, gated);
        std::atomic<int> asked { 0 };
        renderer.stretchAhead (2, renderer.framesLeft(), media.folder.file (""), [&] { return ++asked > 2; });
        EXPECT_EQ (renderer.render (buffer, 0, 4096), 0);
        EXPECT_GT (asked.load(), 2);
        EXPECT_EQ (renderer.failure(), "");
        gate->store (true); // the pool threads finish their block, then see the renderer go
    }

    // A spool folder that does not exist.
    {
        MixRenderer renderer (timeline, filesOf (media), rate, gated);
        renderer.stretchAhead (2, renderer.framesLeft(), media.folder.file ("missing"));
        EXPECT_EQ (renderer.render (buffer, 0, 4096), 0);
        EXPECT_EQ (renderer.failure(), "No such file or directory");
    }

    // A seek ends stretching ahead: the renderer renders on its own again.
    {
        MixRenderer renderer (timeline, filesOf (media), rate, gated);
        renderer.stretchAhead (2, 4096, media.folder.file (""));
        EXPECT_EQ (renderer.render (buffer, 0, 4096), 4096);
        renderer.seek (0.0);
        EXPECT_EQ (renderer.render (buffer, 0, 4096), 4096);
        EXPECT_EQ (renderer.render (buffer, 0, 4096), 4096);
    }
}
