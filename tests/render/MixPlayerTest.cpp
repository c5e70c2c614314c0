#include "render/MixPlayer.h"
#include "audio/EngineHarness.h"
#include "RenderTestSupport.h"
#include <gtest/gtest.h>
#include <thread>

using ombrex::MixTimeline;
using RampMode = ombrex::TempoMatcher::RampMode;

namespace
{
/** Two tones with a tempo-following bass swap, played through a test-driven engine
    whose first master tap records what the player adds to the mix. */
struct PlayerFixture
{
    explicit PlayerFixture (double rate = 44100.0, double secondsEach = 16.0) : harness (rate)
    {
        auto tone = [] (double hz, float amp) {
            return [=] (int i) { return amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0); };
        };
        a = test::writeSignal (harness.file ("a.wav"), 44100.0, (int) (secondsEach * 44100.0), tone (440.0, 0.9f));
        b = test::writeSignal (harness.file ("b.wav"), 44100.0, (int) (secondsEach * 44100.0), tone (550.0, 0.9f));
        files = { { "A", a }, { "B", b } };
        auto ea = test::entry ("A", secondsEach, 120.0);
        ea.transition = ombrex::TransitionSpec (ombrex::TransitionPreset::bassSwap, 4, RampMode::ramp);
        timeline.emplace (std::vector<MixTimeline::Entry> { ea, test::entry ("B", secondsEach, 126.0) }, 120.0, true);
        harness.engine.setMasterTap ([this] (const juce::AudioBuffer<float>& bus, juce::int64) {
            for (int j = 0; j < bus.getNumSamples(); ++j)
            {
                heard.left.push_back (bus.getSample (0, j));
                heard.right.push_back (bus.getSample (1, j));
            }
        });
    }

    /// Runs engine callbacks of 512 frames whenever the player has a block ready,
    /// until `frames` were heard or the player finished; bounded at 60 s.
    void play (MixPlayer& player, size_t frames)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (heard.size() < frames && ! player.isFinished() && juce::Time::getMillisecondCounter() < deadline)
        {
            if (player.bufferedFrames() >= 512 || player.isRenderDone())
                harness.run (512);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    test::EngineHarness harness;
    juce::File a, b;
    std::map<std::string, juce::File> files;
    std::optional<MixTimeline> timeline;
    test::Stereo heard;
};

/// The offline render from a time, through a fresh limiter and its flush: what the
/// player should hand the engine.
test::Stereo limitedRender (const MixTimeline& timeline, const std::map<std::string, juce::File>& files, double rate, double from)
{
    MixRenderer renderer (timeline, files, rate);
    renderer.seek (from);
    auto out = test::renderAll (renderer, 2048);
    MixLimiter limiter;
    limiter.prepare (rate);
    out.left.resize (out.size() + (size_t) limiter.delayFrames(), 0.0f);
    out.right.resize (out.left.size(), 0.0f);
    limiter.process (out.left.data(), out.right.data(), (int) out.size());
    return out;
}
}

// Started at bar 6 (inside the transition), the engine hears exactly the offline
// render from there through the limiter, to the last flushed frame.
TEST (MixPlayer, PlaysTheOfflineRenderFromABarThroughTheEngine)
{
    PlayerFixture fx;
    const double from = fx.timeline->seconds (6.0) - fx.timeline->seconds (fx.timeline->firstBar());
    const auto expected = limitedRender (*fx.timeline, fx.files, 44100.0, from);

    MixPlayer player (fx.harness.engine);
    player.start (*fx.timeline, fx.files, from);
    EXPECT_TRUE (player.isPlaying());
    fx.play (player, expected.size() + 4096);

    EXPECT_TRUE (player.isFinished());
    EXPECT_FALSE (player.isPlaying());
    ASSERT_GE (fx.heard.size(), expected.size());
    size_t firstDifference = expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (fx.heard.left[i] != expected.left[i] || fx.heard.right[i] != expected.right[i])
        {
            firstDifference = i;
            break;
        }
    EXPECT_EQ (firstDifference, expected.size()) << "the first differing frame";
    // After the end the player adds nothing.
    for (size_t i = expected.size(); i < fx.heard.size(); ++i)
        ASSERT_EQ (fx.heard.left[i], 0.0f);
    // The loud tones were held at -1 dBFS.
    EXPECT_LE (*std::max_element (fx.heard.left.begin(), fx.heard.left.end()), MixLimiter::ceiling);
    EXPECT_LT (player.takePeakGain(), 1.0f);
    EXPECT_EQ (player.takePeakGain(), 1.0f);
}

TEST (MixPlayer, PauseKeepsThePositionAndStartRestartsCleanly)
{
    PlayerFixture fx;
    MixPlayer player (fx.harness.engine);

    // Negative start positions start at 0.
    player.start (*fx.timeline, fx.files, -3.0);
    EXPECT_EQ (player.positionSeconds(), 0.0);
    fx.play (player, 44100);
    EXPECT_NEAR (player.positionSeconds(), (double) fx.heard.size() / 44100.0, 1.0e-9);

    player.pause();
    const double paused = player.positionSeconds();
    EXPECT_NEAR (paused, (double) fx.heard.size() / 44100.0, 1.0e-9);
    EXPECT_FALSE (player.isPlaying());
    // Paused: the engine hears silence and the position holds.
    const auto before = fx.heard.size();
    fx.harness.run (2048);
    EXPECT_TRUE (std::all_of (fx.heard.left.begin() + (long) before, fx.heard.left.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (player.positionSeconds(), paused);

    // Resuming plays the offline render from the paused position.
    const auto expected = limitedRender (*fx.timeline, fx.files, 44100.0, paused);
    fx.heard = {};
    player.start (*fx.timeline, fx.files, paused);
    fx.play (player, 44100);
    ASSERT_GE (fx.heard.size(), 44100u);
    EXPECT_TRUE (std::equal (fx.heard.left.begin(), fx.heard.left.begin() + 44100, expected.left.begin()));

    // A start while playing restarts at once from the new place.
    const auto again = limitedRender (*fx.timeline, fx.files, 44100.0, 2.0);
    fx.heard = {};
    player.start (*fx.timeline, fx.files, 2.0);
    fx.play (player, 8192);
    EXPECT_TRUE (std::equal (fx.heard.left.begin(), fx.heard.left.begin() + 8192, again.left.begin()));
}

// The device switching to 48 kHz while playing: the player holds silent, then renders
// again at the new rate from where it was.
TEST (MixPlayer, DeviceRateChangeRendersAgainAtTheNewRate)
{
    PlayerFixture fx;
    MixPlayer player (fx.harness.engine);
    int restarts = 0;
    player.onRestarted = [&] { ++restarts; };
    player.start (*fx.timeline, fx.files, 1.0);
    fx.play (player, 22050);
    const double where = player.positionSeconds();

    fx.harness.device.rate = 48000.0;
    fx.harness.engine.audioDeviceAboutToStart (&fx.harness.device);
    const auto before = fx.heard.size();
    fx.harness.run (1024);
    EXPECT_TRUE (std::all_of (fx.heard.left.begin() + (long) before, fx.heard.left.end(), [] (float v) { return v == 0.0f; }));

    for (int waited = 0; restarts == 0 && waited < 30000; waited += 10)
        test::pumpMessages (10);
    ASSERT_EQ (restarts, 1);
    EXPECT_EQ (player.renderRate(), 48000.0);
    EXPECT_NEAR (player.positionSeconds(), where, 1.0e-9);
    EXPECT_TRUE (player.isPlaying());

    const auto expected = limitedRender (*fx.timeline, fx.files, 48000.0, where);
    fx.heard = {};
    fx.play (player, 9600);
    ASSERT_GE (fx.heard.size(), 9600u);
    EXPECT_TRUE (std::equal (fx.heard.left.begin(), fx.heard.left.begin() + 9600, expected.left.begin()));
}

TEST (MixLimiter, HoldsPeaksAtTheCeilingWithItsLookahead)
{
    struct Case
    {
        double rate;
        int lookahead;
    };
    for (const auto& c : { Case { 44100.0, 66 }, Case { 48000.0, 72 } })
    {
        MixLimiter limiter;
        limiter.prepare (c.rate);
        EXPECT_EQ (limiter.lookaheadFrames(), c.lookahead);
        EXPECT_EQ (limiter.delayFrames(), c.lookahead + 1);

        // A quiet impulse comes out unchanged, delayFrames later.
        std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
        l[10] = 0.5f;
        limiter.process (l.data(), r.data(), (int) l.size());
        EXPECT_EQ (l[(size_t) (10 + c.lookahead + 1)], 0.5f);
        EXPECT_EQ (limiter.takeLowestGain(), 1.0f);

        // A block peaking at 2.0: no sample beyond the ceiling, and the gain reached
        // about 0.4456 (-7 dB).
        std::vector<float> loud (2048);
        for (size_t i = 0; i < loud.size(); ++i)
            loud[i] = 2.0f * (float) std::sin ((double) i * 0.05);
        auto right = loud;
        limiter.process (loud.data(), right.data(), (int) loud.size());
        for (float v : loud)
            ASSERT_LE (std::abs (v), MixLimiter::ceiling);
        const float lowest = limiter.takeLowestGain();
        EXPECT_NEAR (lowest, 0.4456f, 0.01f);
        EXPECT_NEAR (MixPlayer::gainDecibels (lowest), -7.0, 0.2);
    }
    EXPECT_EQ (MixPlayer::gainDecibels (0.0f), -60.0);
}
