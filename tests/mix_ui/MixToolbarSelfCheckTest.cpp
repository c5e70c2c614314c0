// The toolbar's self-check over a real controller: every printed step against what
// the controller and the mix hold, and the mix left as the check promises.
#include "../mix_edit/MixEditorFixture.h"
#include "mix_ui/MixToolbar.h"
#include "../ui_script/UiControls.h"

namespace
{
class MixToolbarSelfCheckTest : public test::MixEditorTest
{
protected:
    /// A current mix of n tracks of 240 s at 120 BPM, with its toolbar.
    void build (int n, double masterBPM)
    {
        // The mix must be filled and made current before the toolbar is built on the controller.
        // The tempo is written straight into the library's mix, so an off-step value such as 123.7
        // goes in unrounded.
        auto& m = state.library().newMix ("Check", {});
        for (int i = 0; i < n; ++i)
            state.library().append (m, addTrack ("T" + juce::String (i), [] (ombrex::Track& t) { t.duration = 240.0; }));
        m.masterBPM = masterBPM;
        state.setCurrentMix (m.id);
        toolbar.emplace (*controller);
        toolbar->setSize (1200, 58);
    }

    /// The check's "[toolbar]" lines, without the tag.
    juce::StringArray check()
    {
        ::testing::internal::CaptureStdout();
        // The steps are read back from stdout, so capture starts before the check and ends before
        // the lines are split.
        toolbar->selfCheck();
        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (::testing::internal::GetCapturedStdout().c_str()));
        lines.removeEmptyStrings();
        for (auto& l : lines)
        {
            EXPECT_TRUE (l.startsWith ("[toolbar] ")) << l;
            l = l.fromFirstOccurrenceOf ("[toolbar] ", false, false);
        }
        return lines;
    }

    std::optional<MixToolbar> toolbar;
};

juce::String fixed (double v, int decimals)
{
    return juce::String::formatted ("%.*f", decimals, v);
}
}

TEST_F (MixToolbarSelfCheckTest, EveryStepPrintsWhatTheControllerHolds)
{
    build (3, 123.7);
    state.settings()->setValue ("mix.clockBars", true);
    // A copy, like the timeline and the transition starts below: the check reorders the mix and
    // changes its tempo, and the expected texts need the state it started from.
    const auto order = current().entries;
    const auto tl = controller->timeline();
    const auto starts = controller->transitionStarts();
    ASSERT_EQ (starts.size(), 2u);

    const auto lines = check();
    ASSERT_EQ (lines.size(), 18) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "transitions at 2 points, first " + fixed (starts[0].first, 2) + " s");
    EXPECT_EQ (lines[1], "next -> " + fixed (starts[0].first, 2) + " s, selected " + starts[0].second);
    EXPECT_EQ (lines[2], "next -> " + fixed (starts[1].first, 2) + " s");
    EXPECT_EQ (lines[3], "prev -> " + fixed (starts[0].first, 2) + " s");

    const char* samples[] { "1:30", "57", "57.3", "bar 9", "x" };
    for (int k = 0; k < 5; ++k)
    {
        // The expected value comes from parseClock itself, so this loop ties the printed text to
        // the parser. The two fixed lines after it pin real answers: 1:30 is 60 + 30 = 90 s, and x
        // is no time at all.
        const auto t = MixToolbarMath::parseClock (samples[k], tl);
        EXPECT_EQ (lines[4 + k],
                   "clock '" + juce::String (samples[k]) + "' -> " + (t ? fixed (*t, 2) + " s" : juce::String ("ignored")));
    }
    EXPECT_EQ (lines[8], "clock 'x' -> ignored");
    EXPECT_EQ (lines[4], "clock '1:30' -> 90.00 s");

    // The clock was in bars before the check: the typed time shows as a bar, the same
    // the bars clock step then shows.
    const auto bar = tl.bar (120.0) - tl.firstBar();
    // Shown bars count from 1, so an offset of 61.85 bars reads "62.". The small addition keeps an
    // offset that rounding left just under a whole bar, such as 61.9999999, from showing one bar
    // too low.
    const auto shown = juce::String ((int) std::floor (bar + 1.0e-6) + 1) + ".";
    EXPECT_TRUE (lines[9].startsWith ("typed 2:00 -> 120.00 s, shows " + shown)) << lines[9];
    EXPECT_TRUE (lines[10].startsWith ("bars clock: " + lines[9].fromFirstOccurrenceOf ("shows ", false, false) + " / "))
        << lines[10];
    EXPECT_TRUE (lines[10].endsWith (" bars")) << lines[10];
    EXPECT_EQ (lines[11], "typed BPM 124.3 -> 124.3");
    EXPECT_EQ (lines[12], "nudge up -> 125.0");

    // Fitting leaves 24 px of the view free and holds the scale between 0.4 and 60 px a bar, so a
    // very short or very long mix gets the nearer limit.
    const auto fit = juce::jlimit (0.4, 60.0, (controller->viewWidth() - 24) / tl.totalBars());
    EXPECT_EQ (lines[13],
               "fit -> " + fixed (fit, 2) + " px/bar for " + fixed (tl.totalBars(), 1) + " bars in "
                   + juce::String (controller->viewWidth()) + " px");
    EXPECT_EQ (lines[14], "zoom in -> " + fixed (fit * 1.4, 2));
    EXPECT_NEAR (controller->pixelsPerBar(), fit * 1.4, 1e-9);
    EXPECT_EQ (lines[15], "applied order, undo offered: yes");
    EXPECT_EQ (lines[16], "undone, back to reversed: yes");
    EXPECT_EQ (lines[17], "check done");

    // Left behind: the order as before, the tempo to the nearest half, the clock in time.
    EXPECT_EQ (current().entries, order);
    // 123.7 lies between 123.5 and 124.0 and is nearer to 123.5, so the check does not give back
    // an off-step tempo exactly.
    EXPECT_DOUBLE_EQ (current().masterBPM, 123.5);
    // The default is true, so a setting that had been removed would fail here too; the check has
    // to leave a stored false.
    EXPECT_FALSE (state.settings()->getBoolValue ("mix.clockBars", true));
    EXPECT_NEAR (controller->currentSeconds(), 120.0, 1e-9);
    EXPECT_FALSE (uitest::named<MixToolbar::FieldEditor> (*toolbar, "Type a time").isVisible());
    EXPECT_FALSE (uitest::named<MixToolbar::FieldEditor> (*toolbar, "Type a tempo").isVisible());
}

// One track has no transition, so the first start falls back to -1.00. Its tempo of 124.0 is
// already on a half step and comes back unchanged.
TEST_F (MixToolbarSelfCheckTest, AMixWithoutTransitionsStartsFromMinusOne)
{
    build (1, 124.0);
    const auto lines = check();
    ASSERT_GE (lines.size(), 1);
    EXPECT_EQ (lines[0], "transitions at 0 points, first -1.00 s");
    EXPECT_EQ (lines[lines.size() - 1], "check done");
    EXPECT_DOUBLE_EQ (current().masterBPM, 124.0);
    EXPECT_EQ (current().entries.size(), 1u);
}
