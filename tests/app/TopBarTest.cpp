// The top bar without a display: collapsing, compact tabs, the buttons, the version
// label and a found update.
#include "app/TopBar.h"
#include "ui_script/UiControls.h"
#include "../app_state/FakeHosts.h"
#include "core/Opener.h"
#include "core/Version.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
// Drives a real TopBar on a real AppState, with a fake host in place of the program and no window
// on the desktop. Tests lay the bar out with setSize, find its parts by type or title, and click
// them with triggerClick followed by a pump of the message loop, since such clicks arrive later.
// Some tests replace the bar while keeping the state, to show what a new bar takes from the
// settings. The bar refers to the state and the state to the host, so they are taken down in that
// order.
class TopBarTest : public ::testing::Test
{
protected:
    test::TempDataFolder data;
    test::FakeAppHost host;
    std::unique_ptr<AppState> state = std::make_unique<AppState> (AppState::Notifier {}, &host);
    std::unique_ptr<TopBar> bar = std::make_unique<TopBar> (*state, nullptr);

    void TearDown() override
    {
        // The bar was built on *state, so it has to go first; the host and the data folder are
        // members declared earlier and outlast both.
        bar.reset();
        state.reset();
    }

    // Searches the present bar at each call, so it stays right after a test has replaced `bar`.
    TopBar::VersionLabel& version() { return uitest::first<TopBar::VersionLabel> (*bar); }

    // Asks whether all tabs agree with the argument: allCompact (false) means that no tab is
    // compact, not merely that some tab isn't.
    bool allCompact (bool compact)
    {
        for (int i = 0; i < numScreens; ++i)
            if (bar->tab (i).isCompact() != compact)
                return false;
        return true;
    }
};
}

TEST_F (TopBarTest, WideBarShowsTitledTabsCentredRightOfTheVersion)
{
    bar->setSize (1404, 56);
    EXPECT_TRUE (allCompact (false));
    EXPECT_TRUE (version().isVisible());
    // The plain label's width; with an update badge the same label is 146 wide.
    EXPECT_EQ (version().getWidth(), 46);
    // The tabs may not come closer than 12 pixels to the version label, nor may the last of the
    // five reach the gear.
    EXPECT_GE (bar->tab (0).getX(), version().getRight() + 12);
    EXPECT_LE (bar->tab (4).getRight(), uitest::named<SettingsGearButton> (*bar, "Settings").getX());
    for (int i = 1; i < numScreens; ++i)
        EXPECT_EQ (bar->tab (i).getX(), bar->tab (i - 1).getRight() + 6);
    // The buttons from the right: collapse, Export, Broadcast Live, Import, help, gear.
    EXPECT_LT (uitest::named<ChromeButton> (*bar, "Export").getRight(), uitest::first<TopBar::CollapseButton> (*bar).getX());
    EXPECT_LT (uitest::named<ChromeButton> (*bar, "Broadcast Live").getRight(),
               uitest::named<ChromeButton> (*bar, "Export").getX());
    EXPECT_LT (uitest::named<ChromeButton> (*bar, "Import").getRight(),
               uitest::named<ChromeButton> (*bar, "Broadcast Live").getX());
    EXPECT_LT (uitest::first<HelpButton> (*bar).getRight(), uitest::named<ChromeButton> (*bar, "Import").getX());
    EXPECT_EQ (uitest::named<SettingsGearButton> (*bar, "Settings").getRight() + 6, uitest::first<HelpButton> (*bar).getX());
    // A tab that shows its title has no tooltip; the tooltip stands in for the title when only the
    // icon is left.
    EXPECT_TRUE (bar->tab (0).getTooltip().isEmpty());

    // Too narrow for the titles: icon-only tabs with their titles as tooltips, and back.
    bar->setSize (980, 56);
    EXPECT_TRUE (allCompact (true));
    EXPECT_EQ (bar->tab (2).getTooltip(), "Live Decks");
    EXPECT_GE (bar->tab (0).getX(), version().getRight() + 12);
    bar->setSize (1404, 56);
    // Widening again must undo both the compact form and the tooltips, so neither may stick from
    // the narrow layout.
    EXPECT_TRUE (allCompact (false));
    EXPECT_TRUE (bar->tab (2).getTooltip().isEmpty());
}

TEST_F (TopBarTest, CollapsingHidesTheButtonsStoresTheFlagAndCentresIconTabs)
{
    int calls = 0;
    bar->onCollapseChanged = [&] { ++calls; };
    bar->setSize (1404, 56);
    bar->toggleCollapsed();
    // Toggling reports through onCollapseChanged; the height is the owner's business, so the test
    // sets the lower one itself.
    bar->setSize (1404, 36);
    EXPECT_TRUE (bar->isCollapsed());
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (state->settings()->getBoolValue ("ui.topBarCollapsed"));
    EXPECT_EQ (uitest::first<TopBar::CollapseButton> (*bar).getTooltip(), "Show the full top bar");
    // The casts give the list one element type, which the loop needs because the parts are of
    // different classes.
    for (juce::Component* c : { (juce::Component*) &version(), (juce::Component*) &uitest::first<HelpButton> (*bar),
                                (juce::Component*) &uitest::named<SettingsGearButton> (*bar, "Settings"),
                                (juce::Component*) &uitest::named<ChromeButton> (*bar, "Import"),
                                (juce::Component*) &uitest::named<ChromeButton> (*bar, "Export"),
                                (juce::Component*) &uitest::named<ChromeButton> (*bar, "Broadcast Live") })
        EXPECT_FALSE (c->isVisible());
    EXPECT_TRUE (allCompact (true));
    // Five icon tabs of 52 with four gaps of 6 make 284. Centred on the whole bar, the first
    // starts at 702 - 142 = 560.
    const int total = 5 * 52 + 4 * 6;
    EXPECT_EQ (bar->tab (0).getX(), 1404 / 2 - total / 2);
    EXPECT_EQ (uitest::first<TopBar::CollapseButton> (*bar).getHeight(), 26);

    // A new bar starts collapsed from the setting; expanding restores everything.
    bar = std::make_unique<TopBar> (*state, nullptr);
    // The new bar has had no toggle of its own, so the collapsed state can only come from the
    // stored flag.
    EXPECT_TRUE (bar->isCollapsed());
    bar->toggleCollapsed();
    bar->setSize (1404, 56);
    EXPECT_TRUE (uitest::named<SettingsGearButton> (*bar, "Settings").isVisible());
    EXPECT_EQ (uitest::first<TopBar::CollapseButton> (*bar).getTooltip(), "Minimise the top bar");
    // The default given is true, so this passes only if false was really stored; a missing key
    // would fail.
    EXPECT_FALSE (state->settings()->getBoolValue ("ui.topBarCollapsed", true));
}

TEST_F (TopBarTest, ButtonsCallTheirCallbacksAndHelpFollowsTheScreen)
{
    int settings = 0, exports = 0;
    uitest::named<SettingsGearButton> (*bar, "Settings").triggerClick();
    uitest::named<ChromeButton> (*bar, "Export").triggerClick();
    // Pumping here delivers the first two clicks while the host has no callbacks. Left queued,
    // they would reach the callbacks set below and make the counts 2.
    test::pumpMessages (20); // nothing installed: nothing happens
    host.onOpenSettings = [&] (const juce::String&) { ++settings; };
    host.onExportMix = [&] { ++exports; };
    uitest::named<SettingsGearButton> (*bar, "Settings").triggerClick();
    uitest::named<ChromeButton> (*bar, "Export").triggerClick();
    // The bar was built with a null second argument, so this click has no controller to act on and
    // must simply do nothing.
    uitest::named<ChromeButton> (*bar, "Broadcast Live").triggerClick(); // no live decks controller: nothing
    test::pumpMessages (20);
    EXPECT_EQ (settings, 1);
    EXPECT_EQ (exports, 1);

    struct Case
    {
        Screen screen;
        bool findMusic;
        const char* topic;
    };
    // The library screen has two help topics, chosen by the find music flag; the others have one
    // each.
    const Case cases[] = { { Screen::library, false, "library" },
                           { Screen::library, true, "find-music" },
                           { Screen::mixEditor, false, "mix-editor" },
                           { Screen::liveDecks, false, "live-decks" },
                           { Screen::pads, false, "pads" },
                           { Screen::groove, false, "groove" } };
    for (auto& c : cases)
    {
        state->setScreen (c.screen);
        // Set in each case, so that the true of the second case does not carry over into the next.
        state->setFindMusicShown (c.findMusic);
        bar->update();
        EXPECT_EQ (uitest::first<HelpButton> (*bar).getTopic(), c.topic);
        // The tab index is the Screen value, and exactly one tab may be selected.
        for (int i = 0; i < numScreens; ++i)
            EXPECT_EQ (bar->tab (i).isSelected(), i == (int) c.screen);
    }
    // The last case left the groove screen showing, so arriving at pads is a real change made by
    // the click.
    bar->tab (3).triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (state->screen(), Screen::pads);
}

TEST_F (TopBarTest, AFoundUpdateShowsTheBadgeAndAsksOncePerVersion)
{
    juce::StringArray asked, opened;
    // Takes the place of the question's dialog: it records title and message joined by "|" and
    // never answers.
    const auto ask = [&] (const juce::String& title, const juce::String& message, const juce::String&, juce::Component*) {
        asked.add (title + "|" + message);
    };
    bar = std::make_unique<TopBar> (*state, nullptr, ask);
    ombrex::setOpener ([&] (const juce::String& target) { opened.add (target); });
    bar->setSize (1404, 56);

    bar->updateFound ("0.3.0", "https://example.org/get", "Notes here");
    // The badge makes the label 100 pixels wider than its plain 46.
    EXPECT_EQ (version().getWidth(), 146);
    const auto own = juce::String (ombrex::appVersion);
    EXPECT_TRUE (version().getTooltip().contains ("0.3.0 is available (you have " + own + ")"));
    // Asserted rather than expected, since the lines below index the first entry.
    ASSERT_EQ (asked.size(), 1);
    EXPECT_TRUE (asked[0].startsWith ("Tamberlo 0.3.0 is available|You have " + own + "."));
    EXPECT_TRUE (asked[0].endsWith ("\n\nNotes here"));
    // Reads the file on disk and not the settings object, so an answer still waiting to be written
    // would fail.
    EXPECT_TRUE (data.file ("settings.xml").loadFileAsString().contains ("name=\"update.asked\" val=\"0.3.0\"")); // saved at once

    // Clicking the badge opens the download page.
    const auto centre = version().getLocalBounds().getCentre().toFloat();
    // There is no display to click on, so a mouse event at the label's centre is built by hand and
    // handed straight to mouseUp.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::MouseEvent up (source, centre, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                         juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                         juce::MouseInputSource::defaultTiltY, &version(), &version(), juce::Time::getCurrentTime(), centre,
                         juce::Time::getCurrentTime(), 1, false);
    version().mouseUp (up);
    EXPECT_EQ (opened, juce::StringArray ({ "https://example.org/get" }));

    // The same version on a later start: badge, but no second question.
    bar = std::make_unique<TopBar> (*state, nullptr, ask);
    bar->setSize (1404, 56);
    // The new bar shares nothing with the old one but the state, so it knows from the
    // "update.asked" setting that 0.3.0 was already asked about.
    bar->updateFound ("0.3.0", "https://example.org/get", {});
    EXPECT_EQ (version().getWidth(), 146);
    EXPECT_EQ (asked.size(), 1);

    // The opener writes to the local `opened`, so it is removed before that list goes out of
    // scope.
    ombrex::setOpener (nullptr);
}

TEST (TopBarUpdateRule, ChecksWithAFeedAddressOrOnDirectChannelsWithoutADataFolder)
{
    {
        // Both variables are set, and the feed address decides: a data folder alongside it does
        // not stop the check.
        test::ScopedEnv feed ("OMBREX_UPDATE_URL", "http://127.0.0.1:9/feed.json");
        test::ScopedEnv data ("OMBREX_DATA", "/tmp/somewhere");
        EXPECT_TRUE (TopBar::shouldCheckForUpdates());
    }
    {
        test::ScopedEnv feed ("OMBREX_UPDATE_URL", "");
        // The data folder is the same in both blocks, so the different answer comes from the feed
        // variable.
        test::ScopedEnv data ("OMBREX_DATA", "/tmp/somewhere");
        EXPECT_FALSE (TopBar::shouldCheckForUpdates());
    }
}
