// The mix editor's demo hooks and gesture checks on a headless screen: the variables
// build and shape a mix of the library's tracks, the checks drive the real timeline
// canvas, and every printed line is compared with what the mix holds afterwards.
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/MixEditorScreen.h"
#include <algorithm>
#include <map>
#include <regex>

namespace
{
/** The screen over the fixture's application state (the fixture's own controller is
    dropped: the screen owns one), with tracks of 240 s at 120 BPM (120 bars each). */
class MixDemoHooksTest : public test::MixEditorTest
{
protected:
    MixDemoHooksTest() { controller.reset(); }
    // This body runs before the fixture base is destroyed, so the screen goes away while the
    // application state it refers to still exists. Playback is paused first, because the tests may
    // end with the mix still playing.
    ~MixDemoHooksTest() override
    {
        if (screen)
            screen->pauseIfPlaying();
        screen.reset();
    }

    // Adds n tracks and returns their ids in the order they were added. The optional set runs
    // after the defaults, so it can override the duration and first beat as well as other fields.
    juce::StringArray addTracks (int n, std::function<void (ombrex::Track&)> set = {})
    {
        juce::StringArray ids;
        for (int i = 0; i < n; ++i)
            ids.add (addTrack ("Track " + juce::String (i), [&set] (ombrex::Track& t) {
                t.duration = 240.0;
                t.firstBeat = 0.5;
                if (set)
                    set (t);
            }));
        return ids;
    }

    // Creates the screen on first use and returns the same one afterwards, so the demo stage
    // carries over from one run() to the next. A test that needs the hooks to start again resets
    // screen first; the library stays as it was.
    MixEditorScreen& open()
    {
        if (! screen)
        {
            screen.emplace (state, nullptr);
            screen->setSize (1400, 800);
        }
        return *screen;
    }

    /// Runs one tick of the hooks with these variables set; what they printed.
    juce::String run (std::map<const char*, juce::String> variables)
    {
        // The screen is opened before the variables are set and before the capture starts, so the
        // output holds just what the hooks' tick prints.
        auto& s = open();
        // The guards live until run() returns, which keeps the variables set for the whole tick.
        // The map orders its keys by pointer and not by text, so the order of setting is
        // arbitrary; that is fine because they are all in place before the hooks run.
        std::vector<std::unique_ptr<test::ScopedEnv>> set;
        for (const auto& [name, value] : variables)
            set.push_back (std::make_unique<test::ScopedEnv> (name, value));
        ::testing::internal::CaptureStdout();
        s.runDemoHooks();
        return juce::String::fromUTF8 (::testing::internal::GetCapturedStdout().c_str());
    }

    /// The first line of the output that starts with prefix, without the prefix.
    static juce::String lineAfter (const juce::String& output, const juce::String& prefix)
    {
        juce::StringArray lines;
        lines.addLines (output);
        for (const auto& l : lines)
            if (l.startsWith (prefix))
                return l.substring (prefix.length());
        // An empty result means that no line matched or that the matching line held nothing but
        // the prefix.
        return {};
    }

    // Needs an open screen with a current mix, since both are dereferenced unchecked. After a
    // screen or mix reset it is usable again once a run has built a new mix.
    const ombrex::Mix& mix() { return *screen->editing().mix(); }
    // Returned by value, so a timeline kept by a test does not follow later edits; take it after
    // the run whose result is being compared.
    ombrex::MixTimeline timeline() { return screen->editing().timeline(); }

    // Optional so that a test can destroy the screen and have open() build a new one with the demo
    // stage back at its start.
    std::optional<MixEditorScreen> screen;
};

std::vector<double> numbersAfter (const std::string& text, const std::string& word)
{
    std::vector<double> out;
    const std::regex pattern (word + " (-?[0-9]+\\.[0-9]+)");
    for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
        out.push_back (std::stod ((*it)[1]));
    return out;
}
}

// Walks one library through the conditions for building a mix: no variable, too few analysed
// tracks, analyses pending, then all met. Stage 0 means still waiting, so the same screen can be
// ticked again as the library changes.
TEST_F (MixDemoHooksTest, TheMixVariableSwitchesOffWaitsOrBuildsNetlabelNight)
{
    addTracks (1);
    EXPECT_EQ (run ({}), "");
    EXPECT_EQ (screen->demoStage(), 100) << "no variable: off for good";
    // A screen that has reached stage 100 ignores the variable from then on, so the waiting cases
    // need a new one.
    screen.reset();

    // One analysed track (the other has no tempo): the hooks keep waiting.
    addTrack ("No tempo", [] (ombrex::Track& t) { t.bpm.reset(); });
    EXPECT_EQ (run ({ { "OMBREX_DEMO_MIX", "1" } }), "");
    EXPECT_EQ (screen->demoStage(), 0);
    EXPECT_TRUE (state.library().mixes().empty());

    // Analyses in flight hold it back too.
    const auto more = addTracks (8);
    state.library().setPendingAnalyses (1);
    run ({ { "OMBREX_DEMO_MIX", "1" } });
    EXPECT_EQ (screen->demoStage(), 0);
    state.library().setPendingAnalyses (0);

    // Nine analysed tracks with a tempo: a mix of the first six.
    const auto out = run ({ { "OMBREX_DEMO_MIX", "1" } });
    EXPECT_EQ (screen->demoStage(), 2);
    ASSERT_EQ (state.library().mixes().size(), 1u);
    EXPECT_EQ (state.currentMix(), state.library().mixes().front().id);
    EXPECT_EQ (mix().name, "Netlabel Night");
    juce::StringArray used;
    for (const auto& e : mix().entries)
        used.add (e.track);
    // Both lists are sorted because the mix may order its tracks differently from the library; the
    // check is about which tracks were picked.
    used.sort (false);
    juce::StringArray firstSix;
    // Seven library tracks are read to get six ids, because the second one has no tempo and is
    // passed over.
    for (int i = 0; i < 7; ++i) // library order: Track 0, No tempo, Track 0..7 of the second batch
        if (const auto* t = &state.library().tracks()[(size_t) i]; t->bpm)
            firstSix.add (t->id);
    firstSix.sort (false);
    EXPECT_EQ (used, firstSix);
    EXPECT_TRUE (out.startsWith ("[mix] \"Netlabel Night\" master ")) << out;
    EXPECT_TRUE (out.contains (", 6 tracks, ")) << out;

    // Later ticks set nothing up again.
    EXPECT_EQ (run ({ { "OMBREX_DEMO_MIX", "3" } }), "");
    EXPECT_EQ (state.library().mixes().size(), 1u);
}

// Sets many variables in one tick, checks each effect on the mix or the controller, then checks
// that the printed summary agrees with the timeline. A second round covers the other form of
// selection and an out-of-range zoom.
TEST_F (MixDemoHooksTest, SetUpRowsShapeTheMixAndTheSummaryTellsIt)
{
    addTracks (3);
    const auto out = run ({ { "OMBREX_DEMO_MIX", "3" },
                            { "OMBREX_DEMO_ZOOM", "30" },
                            { "OMBREX_DEMO_PRESET", "blend" },
                            { "OMBREX_DEMO_FOLLOW", "1" },
                            { "OMBREX_DEMO_CUSTOM", "1" },
                            { "OMBREX_DEMO_EXPAND", "0,2,9" },
                            { "OMBREX_DEMO_SELECT", "track:1" } });
    const auto& c = screen->editing();
    EXPECT_DOUBLE_EQ (c.pixelsPerBar(), 30.0);
    EXPECT_TRUE (mix().followTempo);
    const ombrex::TransitionSpec blend (ombrex::TransitionPreset::blend, std::nullopt, ombrex::TempoMatcher::RampMode::ramp);
    // The loop starts at 1 because the custom variable reshapes the first entry's transition,
    // which then no longer equals the plain preset. That entry is checked separately below.
    for (size_t i = 1; i < mix().entries.size(); ++i)
        EXPECT_EQ (mix().entries[i].transition, blend);
    const auto& first = mix().entries.front();
    EXPECT_EQ (first.stemGains, (std::map<ombrex::StemKind, double> { { ombrex::StemKind::bass, 0.5 } }));
    EXPECT_TRUE (first.transition.isCustom);
    const auto& vocals = first.transition.outgoing.at (ombrex::StemKind::vocals);
    // Looks for one point among possibly several, at the middle of the transition (x 0.5) with
    // gain 0.9, and compares with a tolerance because the values are doubles.
    EXPECT_TRUE (std::any_of (vocals.points.begin(), vocals.points.end(),
                              [] (const auto& p) { return std::abs (p.x - 0.5) < 1e-9 && std::abs (p.gain - 0.9) < 1e-9; }));
    // The list asked for 0, 2 and 9. A three-entry mix has no entry 9, so that index is dropped
    // without disturbing the other two.
    EXPECT_EQ (c.expandedEntries(), (std::set<juce::String> { mix().entries[0].id, mix().entries[2].id }));
    EXPECT_EQ (c.selectedEntry(), mix().entries[1].id);

    // The summary: the head line, one line per item and per transition, from the timeline.
    const auto tl = timeline();
    EXPECT_TRUE (out.contains (juce::String::formatted ("master %.1f BPM follow=1, 3 tracks, ", tl.masterBPM()))) << out;
    juce::StringArray lines;
    lines.addLines (out);
    // Lines are counted by prefix and compared with the timeline's own sizes, so a missing or
    // doubled line fails even when the text of the others is right.
    int items = 0, transitions = 0;
    for (const auto& l : lines)
    {
        items += l.startsWith ("[mix]   #") ? 1 : 0;
        transitions += l.startsWith ("[mix]   transition ") ? 1 : 0;
        if (l.startsWith ("[mix]   transition "))
        {
            // This includes transition 0: a customised transition still prints the name of the
            // preset it started from.
            EXPECT_TRUE (l.contains (" Blend ")) << l;
        }
    }
    EXPECT_EQ (items, (int) tl.items().size());
    EXPECT_EQ (transitions, (int) tl.transitions().size());
    EXPECT_TRUE (
        out.contains (juce::String::formatted ("transition 0 Blend %d bars at bar %.2f (%.2f s)", tl.transitions()[0].bars,
                                               tl.transitions()[0].startBar, tl.seconds (tl.transitions()[0].startBar))))
        << out;

    // A transition selection names the transition after the entry; a bad zoom is held in range.
    screen.reset();
    // The library outlives the screen, so the mixes are cleared too; the next run then builds a
    // fresh one instead of leaving the shaped mix in the library.
    state.library().setMixes ({});
    const auto again =
        run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_SELECT", "transition:0" }, { "OMBREX_DEMO_ZOOM", "0" } });
    // A transition is identified by the id of the entry it leaves, so transition:0 selects the id
    // of entry 0.
    EXPECT_EQ (screen->editing().selectedTransition(), mix().entries[0].id);
    EXPECT_DOUBLE_EQ (screen->editing().pixelsPerBar(), MixEditorController::minPixelsPerBar);
}

TEST_F (MixDemoHooksTest, RepeatNeedsThreeFieldsAndUnknownPresetsChangeNothing)
{
    addTracks (3);
    // Neither value is usable: the repeat has two fields where three are needed, and the preset
    // name is unknown. The mix keeps its three entries and their bassSwap transitions.
    run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_REPEAT", "0:8" }, { "OMBREX_DEMO_PRESET", "wobble" } });
    EXPECT_EQ (mix().entries.size(), 3u);
    for (const auto& e : mix().entries)
        EXPECT_EQ (e.transition.preset, ombrex::TransitionPreset::bassSwap);

    screen.reset();
    state.library().setMixes ({});
    // The fields are entry, start bar and length in bars: entry 0 from bar 8 for 4 bars, so 8 to
    // 12.
    run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_REPEAT", "0:8:4" } });
    // Two cuts turn three entries into five, and the copy makes six. Entry 0 ends at bar 8,
    // entries 1 and 2 both play 8 to 12, entry 3 is the rest of the first track, and the other two
    // tracks follow.
    ASSERT_EQ (mix().entries.size(), 6u) << "the first entry split at bars 8 and 12, plus the repeat";
    EXPECT_EQ (mix().entries[1].cueIn, 8.0);
    EXPECT_EQ (mix().entries[1].cueOut, 12.0);
    EXPECT_EQ (mix().entries[2].cueIn, 8.0);
    EXPECT_EQ (mix().entries[2].cueOut, 12.0);
    // The copy is joined to the part before it, as the later half of a split is.
    EXPECT_TRUE (mix().entries[2].joined);
}

// Covers each form of the play value and the log that goes with it. Every round starts from a new
// screen and an empty list of mixes, so the start position cannot carry over from the round
// before.
TEST_F (MixDemoHooksTest, PlayStartsWhereTheValueSaysAndLogsOnlyWithIt)
{
    addTracks (3);
    auto out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_LOG", "5" } });
    EXPECT_FALSE (screen->editing().isPlaying());
    EXPECT_EQ (screen->demoLogUntil(), 0.0) << "a log without play prints nothing";
    EXPECT_EQ (run ({}), "");

    struct Case
    {
        const char* value;
        // A function and not a number, because the expected second depends on the timeline of the
        // mix that the run has yet to build.
        std::function<double (const ombrex::MixTimeline&)> expected;
    };
    // "t1" starts four bars before transition 1, and "t9" falls back to 0 because a three-entry
    // mix has no such transition. "dots" starts 16 bars after item 1's grid begins, and a plain
    // number is taken as seconds.
    const Case cases[] {
        { "t1", [] (const ombrex::MixTimeline& tl) { return tl.seconds (tl.transitions()[1].startBar - 4.0); } },
        { "t9", [] (const ombrex::MixTimeline&) { return 0.0; } },
        { "dots", [] (const ombrex::MixTimeline& tl) { return tl.seconds (tl.items()[1].gridBar + 16.0); } },
        { "12.5", [] (const ombrex::MixTimeline&) { return 12.5; } },
    };
    for (const auto& c : cases)
    {
        screen.reset();
        state.library().setMixes ({});
        // Read before the run, on the same clock as the log's end time, so the end must be at
        // least 16 s later than this however long the set-up takes.
        const auto before = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_PLAY", c.value } });
        const auto& ctl = screen->editing();
        ASSERT_TRUE (ctl.isPlaying()) << c.value;
        EXPECT_NEAR (ctl.currentSeconds(), c.expected (timeline()), 0.05) << c.value;
        EXPECT_GE (screen->demoLogUntil(), before + 16.0) << "16 s of log by default";
        screen->pauseIfPlaying();
    }

    // While playing, a tick prints one heard line, then waits half a second.
    screen.reset();
    state.library().setMixes ({});
    run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_PLAY", "4" }, { "OMBREX_DEMO_LOG", "30" } });
    // No variables are set here: the log goes on from what the screen remembers of the earlier
    // tick.
    out = run ({});
    const auto heard = lineAfter (out, "[mix] heard ");
    EXPECT_TRUE (heard.contains ("s bar ")) << out;
    EXPECT_TRUE (heard.contains (" renderer: [")) << out;
    EXPECT_TRUE (heard.contains (" limiter ")) << out;
    EXPECT_TRUE (heard.contains (" #0 rate ")) << out;
    // Depends on this tick following the last one within half a second, so nothing slow should be
    // put between them.
    EXPECT_EQ (run ({}), "") << "the next line is half a second later";
}

// Runs the whole gesture sequence in one tick, then checks its printed line against the mix and
// the controller. The drag, the resize, the click and the two seeks all act on the same mix, so
// the state checked is the one left by the last of them.
TEST_F (MixDemoHooksTest, GestureCheckMovesResizesSelectsAndSeeks)
{
    addTracks (3);
    const auto offsetBefore = 0;
    const auto out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "20" }, { "OMBREX_DEMO_DRAG", "1" } });
    const auto line = lineAfter (out, "[gesture] ");
    ASSERT_TRUE (line.isNotEmpty()) << out;

    // The printed results are what the mix holds now.
    EXPECT_EQ (mix().entries[1].offsetBars, offsetBefore + 4);
    EXPECT_TRUE (line.contains ("drag item 1: offsetBars 0 -> 4; ")) << line;
    // Read after the gestures, so this is the resized length. The printed start must be four bars
    // longer: if 16 bars remain, the line reads 20 -> 16.
    const auto bars = mix().entries[0].transition.bars;
    EXPECT_TRUE (line.contains ("resize transition 0: " + juce::String (bars + 4) + " -> " + juce::String (bars) + " bars; "))
        << line;
    EXPECT_TRUE (line.contains ("click transition 1: selected entry 1; ")) << line;
    EXPECT_EQ (screen->editing().selectedTransition(), mix().entries[1].id);

    // Both seeks land where the ruler's and the red line's bars are.
    const auto positions = numbersAfter (line.toStdString(), "position");
    const auto expected = numbersAfter (line.toStdString(), "expected");
    ASSERT_EQ (positions.size(), 2u) << line;
    ASSERT_EQ (expected.size(), 2u) << line;
    const auto tl = timeline();
    // The bars count from the timeline's first bar, which need not be 0. The tolerances suit
    // values printed to two decimals: one rounded number is off by up to 0.005, the difference of
    // two by up to 0.01.
    EXPECT_NEAR (expected[0], tl.seconds (tl.firstBar() + 33.0), 0.006);
    EXPECT_NEAR (expected[1], tl.seconds (tl.firstBar() + 50.0), 0.006);
    EXPECT_NEAR (positions[0], expected[0], 0.011) << line;
    EXPECT_NEAR (positions[1], expected[1], 0.011) << line;
    // The second seek came last, so it decides where the position stays.
    EXPECT_NEAR (screen->editing().currentSeconds(), expected[1], 0.006);
}

TEST_F (MixDemoHooksTest, GestureAndDotChecksNeedTheirEntries)
{
    // A current mix of two entries reached by the set-up stage directly.
    mixOf (2);
    auto& s = open();
    // Goes straight to shaping the mix that is already current, so these runs need no mix variable
    // and can use mixes smaller than the hooks would build.
    s.demoOnCurrentMix();
    auto out = run ({ { "OMBREX_DEMO_DRAG", "1" } });
    EXPECT_TRUE (out.contains ("[gesture] need 3 tracks\n")) << out;

    // The dot check needs a second entry.
    screen.reset();
    state.library().setMixes ({});
    mixOf (1);
    open().demoOnCurrentMix();
    out = run ({ { "OMBREX_DEMO_DOTS", "first" } });
    EXPECT_FALSE (out.contains ("[dots]")) << out;
    EXPECT_FALSE (out.contains ("DOTS ")) << out;
    EXPECT_TRUE (out.contains ("[mix] \"Set\"")) << "the summary still prints";
}

// Draws automation through the canvas, then checks the saved points and the printed values. Five
// lanes are shown but four are saved, because a lane without points leaves no entry in the map.
TEST_F (MixDemoHooksTest, AutomationCheckDrawsFiveLanesAndPrintsTheirValues)
{
    addTracks (3);
    const auto out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "60" }, { "OMBREX_DEMO_AUTOMATION", "1" } });
    const auto line = lineAfter (out, "[automation] ");
    ASSERT_TRUE (line.startsWith ("lanes 5 (stems 4), saved 4: +4.0 filter ")) << out;

    const auto& entry = mix().entries[1];
    using P = ombrex::AutoParam;
    ASSERT_EQ (entry.automation.size(), 4u);
    EXPECT_EQ (entry.automation.at (P::filter).points.size(), 2u);
    EXPECT_EQ (entry.automation.at (P::pan).points.size(), 3u);
    EXPECT_EQ (entry.automation.at (P::echo).points.size(), 2u);
    EXPECT_GE (entry.automation.at (P::volume).points.size(), 2u);
    EXPECT_EQ (entry.automation.count (P::reverb), 0u) << "shown but not drawn";
    EXPECT_EQ (screen->editing().selectedEntry(), entry.id);

    // Every printed value is the timeline's at the anchor plus the offset.
    const auto tl = timeline();
    // Mix bar where item 1's track grid begins; the printed offsets count from here.
    const auto anchor = tl.items()[1].gridBar;
    const auto text = line.toStdString();
    const double offsets[] { 4, 8, 12, 16, 20, 24, 28.5, 32 };
    const std::pair<const char*, P> lanes[] {
        { "filter", P::filter }, { "pan", P::pan }, { "echo", P::echo }, { "vol", P::volume }
    };
    for (const auto& [word, param] : lanes)
    {
        const auto printed = numbersAfter (text, word);
        ASSERT_EQ (printed.size(), 8u) << word;
        // Allows for rounding to two decimals, which moves a value by at most 0.005.
        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (printed[k], tl.param (1, param, anchor + offsets[k]), 0.0051) << word << " +" << offsets[k];
    }
    // The drawn points sit where the clicks aimed (bars from the anchor, on the half-bar grid at 60 px).
    const auto base = tl.items()[1].gridBar - tl.items()[1].startBar;
    const auto& pan = entry.automation.at (P::pan).points;
    EXPECT_NEAR (pan[0].bar - base, 16.0, 1e-6);
    EXPECT_NEAR (pan[1].bar - base, 24.0, 1e-6);
    EXPECT_NEAR (pan[2].bar - base, 25.0, 1e-6);
    EXPECT_NEAR (pan[1].gain, 1.0, 1e-6);
}

// Draws stem dots with clicks and removes one with an alt-click, then compares the mix and the
// printed gains with the timeline.
TEST_F (MixDemoHooksTest, DotCheckDrawsClicksAndAltClickDeletes)
{
    addTracks (3);
    const auto out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "60" }, { "OMBREX_DEMO_DOTS", "1" } });
    EXPECT_TRUE (out.contains (
        "[dots] other drawn by clicks: (16.00, 0.20) (28.00, 1.00) ; vocals dot drawn 1, after alt-click deleted\n"))
        << out;

    const auto& entry = mix().entries[1];
    EXPECT_EQ (entry.stemAutomation.at (ombrex::StemKind::drums).points.size(), 4u);
    // Deleting the only vocals dot removes the lane from the map as well, so no empty lane is left
    // behind.
    EXPECT_EQ (entry.stemAutomation.count (ombrex::StemKind::vocals), 0u);

    const auto tl = timeline();
    const auto anchor = tl.items()[1].gridBar;
    const auto line = lineAfter (out, "DOTS ").toStdString();
    const int offsets[] { 18, 22, 24, 26, 28, 30 };
    const std::pair<const char*, ombrex::StemKind> lanes[] { { "drums", ombrex::StemKind::drums },
                                                             { "other", ombrex::StemKind::other },
                                                             { "vox", ombrex::StemKind::vocals } };
    for (const auto& [word, kind] : lanes)
    {
        const auto printed = numbersAfter (line, word);
        ASSERT_EQ (printed.size(), 6u) << word << " in " << line;
        // Vocals have no dots left, yet their printed gains must still match what the timeline
        // gives for that stem.
        for (size_t k = 0; k < 6; ++k)
            EXPECT_NEAR (printed[k], tl.gain (1, kind, anchor + offsets[k]), 0.0051) << word << " bar+" << offsets[k];
    }
    // Bar 22 is (22 - 20) / (24 - 20) = 0.5 of the way between the dots, so this holds the gain to
    // a straight line between them.
    EXPECT_NEAR (tl.gain (1, ombrex::StemKind::drums, anchor + 22), 0.5, 0.01) << "halfway between the dots at 20 and 24";
}

// The grid value holds item, bar of the flag to press and seconds to drag, with an optional
// "free". The test goes through values that stop before any drag, two drags that move the first
// beat, a press between flags and a track with no tempo.
TEST_F (MixDemoHooksTest, GridCheckMovesTheFirstBeatByTheFlagOrSaysWhyNot)
{
    addTracks (3);
    auto out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "60" }, { "OMBREX_DEMO_GRID", "0:0" } });
    EXPECT_FALSE (out.contains ("[grid]")) << "fewer than three fields";

    struct Case
    {
        const char* value;
        const char* printed;
    };
    // One index past the end and one below zero, so both ends of the range are covered.
    const Case misses[] { { "7:0:0.5", "[grid] no item 7\n" }, { "-1:0:0.5", "[grid] no item -1\n" } };
    for (const auto& c : misses)
    {
        screen.reset();
        state.library().setMixes ({});
        out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_GRID", c.value } });
        EXPECT_TRUE (out.contains (c.printed)) << out;
    }

    // At 60 px a bar (2 s at 120 BPM), half a second is 15 px; free placement (Ctrl) skips snapping.
    for (const auto& [value, after] : { std::pair { "0:0:0.5:free", 1.0 }, { "0:1:-0.3", 0.2 } })
    {
        screen.reset();
        state.library().setMixes ({});
        // The drag changes the library's track, which survives both resets above, so the first
        // beat is put back to 0.5 or the second case would start from the first one's result.
        state.library().editEachTrack ([] (ombrex::Track& t) {
            t.firstBeat = 0.5;
            return true;
        });
        out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "60" }, { "OMBREX_DEMO_GRID", value } });
        const auto* track = state.library().track (mix().entries[0].track);
        // The first case drags the flag at bar 0 by 0.5 s, so 0.5 becomes 1.0. The second drags
        // the flag at bar 1 by -0.3 s, which is 9 px to the left, and 0.5 becomes 0.2: pulling a
        // later flag shifts the whole grid.
        EXPECT_NEAR (track->firstBeat, after, 1e-6) << value;
        EXPECT_TRUE (out.contains (juce::String::formatted ("[grid] first beat 0.500 -> %.3f s\n", track->firstBeat))) << out;
    }

    // A press that misses every flag: no drag follows, nothing moves.
    screen.reset();
    state.library().setMixes ({});
    state.library().editEachTrack ([] (ombrex::Track& t) {
        t.firstBeat = 0.5;
        return true;
    });
    // Bar 0.5 is halfway between the flags at bars 0 and 1, 30 px from either at this zoom, so the
    // press finds none.
    out = run ({ { "OMBREX_DEMO_MIX", "3" }, { "OMBREX_DEMO_ZOOM", "60" }, { "OMBREX_DEMO_GRID", "0:0.5:1" } });
    EXPECT_TRUE (out.contains ("[grid] no flag under the mouse\n")) << out;
    EXPECT_DOUBLE_EQ (state.library().track (mix().entries[0].track)->firstBeat, 0.5);

    // A track without a tempo has no grid to drag.
    screen.reset();
    state.library().setMixes ({});
    mixOf (2);
    // The tempo is removed after the mix is made, so item 0 exists and the message is about the
    // grid, not about a missing item.
    state.library().edit (state.library().mixes().back().entries[0].track, [&] (ombrex::Track& t) { t.bpm.reset(); });
    open().demoOnCurrentMix();
    out = run ({ { "OMBREX_DEMO_GRID", "0:0:0.5" } });
    EXPECT_TRUE (out.contains ("[grid] no beat grid\n")) << out;
}
