#include "render/MixAudition.h"
#include "audio/EngineHarness.h"
#include "RenderTestSupport.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
/** A library with a two-track mix of 12 s tones at 120 BPM, auditioned through a
    test-driven engine. */
struct AuditionFixture
{
    test::TempDataFolder data;
    test::EngineHarness harness { 44100.0 };
    ombrex::Library library;
    juce::String mixId;
    std::optional<MixAudition> audition;
    juce::StringArray selected;
    int changes = 0;

    AuditionFixture()
    {
        for (const auto* id : { "one", "two" })
        {
            ombrex::Track t;
            t.id = id;
            t.path = test::writeSignal (data.file (juce::String (id) + ".wav"), 44100.0, (int) (12.0 * 44100.0), [] (int i) {
                         return 0.3f * (float) std::sin (i * 0.05);
                     }).getFullPathName();
            t.duration = 12.0;
            t.bpm = 120.0;
            library.addTrack (t);
        }
        auto& mix = library.newMix ("Set", { "one", "two" });
        mixId = mix.id;
        mix.entries[0].transition =
            ombrex::TransitionSpec (ombrex::TransitionPreset::blend, 2, ombrex::TempoMatcher::RampMode::ramp);
        audition.emplace (library, harness.engine, nullptr,
                          MixAudition::Source { [this] { return static_cast<const ombrex::Mix*> (library.mix (mixId)); }, {} });
        audition->onSelectTransition = [this] (const juce::String& id) { selected.add (id); };
        audition->onChange = [this] { ++changes; };
    }

    ~AuditionFixture()
    {
        audition.reset();
        library.flush();
    }

    /// Plays `seconds` of audio through the engine, following after every callback.
    void listen (double seconds)
    {
        auto& player = audition->mixPlayer();
        const auto target = (int) (seconds * 44100.0);
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        for (int heard = 0; heard < target && juce::Time::getMillisecondCounter() < deadline;)
        {
            if (player.bufferedFrames() >= 512 || player.isRenderDone() || ! player.isPlaying())
            {
                harness.run (512);
                heard += 512;
                audition->follow();
            }
            else
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    }
};
}

TEST (MixAudition, PlaysPausesSeeksAndJumps)
{
    AuditionFixture fx;
    EXPECT_FALSE (fx.audition->isPlaying());
    fx.audition->play (2.0);
    EXPECT_TRUE (fx.audition->isPlaying());
    EXPECT_EQ (fx.audition->positionMixId(), fx.mixId);
    fx.listen (1.0);
    EXPECT_NEAR (fx.audition->currentSeconds(), 3.0, 0.02);

    fx.audition->pause();
    EXPECT_FALSE (fx.audition->isPlaying());
    const double paused = fx.audition->currentSeconds();
    fx.listen (0.5);
    EXPECT_EQ (fx.audition->currentSeconds(), paused);

    // A seek while paused only moves the position.
    fx.audition->seek (-4.0);
    EXPECT_EQ (fx.audition->currentSeconds(), 0.0);
    EXPECT_FALSE (fx.audition->isPlaying());

    // The one transition: A's 6 bars less the 2-bar overlap, bar 4 = 8 s.
    const auto starts = fx.audition->transitionStarts();
    ASSERT_EQ (starts.size(), 1u);
    EXPECT_NEAR (starts[0].first, 8.0, 1.0e-9);
    fx.audition->jumpTransition (1);
    EXPECT_EQ (fx.selected.size(), 1);
    EXPECT_NEAR (fx.audition->currentSeconds(), 8.0, 1.0e-9);
    fx.audition->jumpTransition (-1); // within a second of it: back to the start
    EXPECT_EQ (fx.audition->currentSeconds(), 0.0);

    // A seek while playing restarts there.
    fx.audition->play (0.0);
    fx.audition->seek (5.0);
    EXPECT_TRUE (fx.audition->isPlaying());
    fx.listen (0.5);
    EXPECT_NEAR (fx.audition->currentSeconds(), 5.5, 0.02);
    EXPECT_GT (fx.changes, 0);
}

TEST (MixAudition, LoopsReplaysAfterEditsAndRewindsAtTheEnd)
{
    AuditionFixture fx;
    fx.audition->play (1.0);
    fx.audition->setLoop (1.0, 1.5);
    fx.listen (1.2);
    // The loop wrapped: the position is back inside it.
    EXPECT_GE (fx.audition->currentSeconds(), 1.0);
    EXPECT_LT (fx.audition->currentSeconds(), 1.6);
    ASSERT_TRUE (fx.audition->currentLoop().has_value());

    // An edit replays from the current position 250 ms after the last one.
    fx.audition->pause();
    fx.audition->play (3.0);
    fx.listen (0.25);
    const double before = fx.audition->currentSeconds();
    const int changesBefore = fx.changes;
    fx.audition->edited();
    for (int waited = 0; waited < 30000 && fx.changes == changesBefore; waited += 10)
        test::pumpMessages (10);
    EXPECT_GT (fx.changes, changesBefore);
    // The replay started a new renderer at the same place.
    EXPECT_NEAR (fx.audition->mixPlayer().positionSeconds(), before, 0.02);
    EXPECT_TRUE (fx.audition->isPlaying());

    // Played to the end (mix, tail and limiter delay), the audition stops at 0.
    fx.audition->seek (19.0);
    fx.listen (6.0);
    EXPECT_FALSE (fx.audition->isPlaying());
    EXPECT_EQ (fx.audition->currentSeconds(), 0.0);
}
