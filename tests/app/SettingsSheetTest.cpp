// The settings form's layout, the registry and its search, and the sheet opened over a
// window-sized component, all without a display.
#include "app/AudioSettings.h"
#include "app/SettingsSections.h"
#include "app/SettingsWindow.h"
#include "ui_script/UiControls.h"
#include "app/StemSettings.h"
#include "ui/SettingsForm.h"
#include "app_state/SettingsRegistry.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/// The MIDI sections that the controller pages register, as plain cards.
void registerMidiStandIns (SettingsRegistry& registry)
{
    const char* titles[] = { "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" };
    // Orders 0 to 40 in steps of ten keep the cards in the sequence of the titles. They bring no
    // search words of their own, so a match on something like "learn" has to come from what the
    // registry knows.
    for (int i = 0; i < 5; ++i)
        registry.add ({ "MIDI", titles[i], i * 10, [] (AppState&) -> std::unique_ptr<juce::Component> {
                           auto c = std::make_unique<juce::Component>();
                           // A new component is 0 x 0, so it is given a size to be laid out with.
                           c->setSize (520, 80);
                           return c;
                       } });
}

/// Every section the root component adds, the MIDI ones as stand-ins and without live decks.
void registerEverything (SettingsRegistry& registry)
{
    StemSettings::registerSection (registry);
    AudioSettings::registerSection (registry, nullptr);
    AudioSettings::registerMicSection (registry, nullptr);
    SettingsSections::registerAll (registry);
    registerMidiStandIns (registry);
}

juce::StringArray titlesOf (const std::vector<SettingsRegistry::Section>& list)
{
    juce::StringArray titles;
    for (auto& s : list)
        titles.add (s.title);
    return titles;
}
}

// Rows stack from the top at 0, 44, 88, 132 and 172. Labelled rows keep their control at the right
// with 7 pixels above and below, so 44 leaves 30; controls without a label start at the left and
// keep 4, so 40 leaves 32 and 28 leaves 20.
TEST (SettingsForm, RowsAreLaidOutByKindWidthAndCap)
{
    SettingsForm form;
    juce::Component a, b, c, d, e;
    form.addRow ("Switch", a, 60, 44);
    form.addRow ("Default width", b, 0, 44);
    form.addRow ("Too wide", c, 400, 44);
    form.addControl (d, 40, 0);
    form.addControl (e, 28, 900);
    form.setSize (548, 400); // inner width 520
    struct Case
    {
        juce::Component* control;
        juce::Rectangle<int> expected;
    };
    // With an inner width of 520, the width 60 starts at 548 - 14 - 60 = 474. Width 0 gives 260 in
    // a labelled row but the full 520 for a control on its own.
    const Case cases[] = {
        { &a, { 548 - 14 - 60, 7, 60, 30 } },
        { &b, { 548 - 14 - 260, 44 + 7, 260, 30 } },
        { &c, { 548 - 14 - 320, 88 + 7, 320, 30 } }, // capped at half the inner width + 60
        { &d, { 14, 132 + 4, 520, 32 } },
        { &e, { 14, 172 + 4, 520, 20 } }, // capped at the inner width
    };
    for (auto& k : cases)
        EXPECT_EQ (k.control->getBounds(), k.expected);
    EXPECT_EQ (form.heightFor (548), 44 * 3 + 40 + 28);
}

TEST (SettingsForm, NoteRowsWrapTallerWhenNarrowerAndAnEmptyFormPlacesNothing)
{
    SettingsForm form;
    form.addNote (
        "A long explanation that needs several lines when the form is narrow, and fewer when it is wide enough to hold it.");
    // rowHeight works from a row and a width alone, so one row can be measured at two widths
    // without resizing the form.
    const int wide = SettingsForm::rowHeight (form.allRows()[0], 900);
    const int narrow = SettingsForm::rowHeight (form.allRows()[0], 200);
    EXPECT_GT (wide, 16);
    EXPECT_GT (narrow, wide);

    SettingsForm empty;
    empty.setSize (500, 100);
    EXPECT_EQ (empty.heightFor (500), 0);
    // The image starts cleared, so a pixel with any alpha was painted by the form. Every ninth
    // pixel each way is sampled.
    juce::Image image (juce::Image::ARGB, 500, 100, true);
    juce::Graphics g (image);
    empty.paint (g);
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 500; x += 9)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (SettingsRegistry, ReRegisteringReplacesInPlaceAndTheTabIsSortedByOrder)
{
    SettingsRegistry registry;
    registry.add ({ "Test tab", "One", 5, {} });
    registry.add ({ "Test tab", "Two", 1, {} });
    // The count is compared with itself later, so the test doesn't depend on how many sections a
    // new registry holds.
    const auto before = registry.sections().size();
    // The same tab and title replace the first entry. Its order drops from 5 to 0, which puts it
    // ahead of "Two" at 1, and its empty create function is replaced too.
    registry.add ({ "Test tab", "One", 0, [] (AppState&) { return std::make_unique<juce::Component>(); } });
    EXPECT_EQ (registry.sections().size(), before);
    const auto tab = registry.forTab ("Test tab");
    ASSERT_EQ (tab.size(), 2u);
    EXPECT_EQ (tab[0].title, "One"); // its new order 0 now comes first
    EXPECT_TRUE ((bool) tab[0].create);
    EXPECT_EQ (SettingsRegistry::subjects ("Unknown"), "");
}

TEST (SettingsRegistry, SearchMatchesEveryWordInTabTitleOrKeywords)
{
    SettingsRegistry registry;
    registerEverything (registry);
    struct Case
    {
        const char* text;
        juce::StringArray titles;
    };
    // Each word must match somewhere, but not in the same place: in "general size" the tab
    // supplies the first word. Case is ignored, blank text finds nothing, and results from the
    // General tab come before those from MIDI.
    const Case cases[] = {
        { "midi learn", { "Deck A", "Deck B", "Mapping" } },
        { "output", { "Audio" } },
        { "MICROPHONE", { "Microphone" } },
        { "  ", {} },
        { "cue", { "Audio", "Library", "Deck A", "Deck B", "Mixer and library" } },
        { "general size", { "Interface" } },
        { "nothing like this", {} },
    };
    for (auto& c : cases)
        EXPECT_EQ (titlesOf (registry.search (c.text)), c.titles) << c.text;
}

class SettingsSheet : public ::testing::Test
{
protected:
    test::TempDataFolder data;
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    juce::Component host;
    SettingsRegistry sections;
    SettingsOpener opener { host, *state, sections };

    void SetUp() override
    {
        registerEverything (sections);
        host.setSize (1440, 900);
    }
    void TearDown() override
    {
        // This also runs after a test that has already closed the sheet. The state must outlive
        // any sheet still open, so it is reset second.
        opener.closeNow();
        state.reset();
    }
    /// Types into the search box; the editor reports changes on a later turn.
    void type (const juce::String& text)
    {
        searchEditor().setText (text, true);
        test::pumpMessages (30);
    }
    /// Opens the sheet as the shell does and keeps it to look at.
    void open (const juce::String& target) { shown = &opener.show (target); }
    // Throws instead of following a null pointer when the sheet was never opened or has since been
    // deleted.
    SettingsWindow& sheet()
    {
        if (shown == nullptr)
            throw std::runtime_error ("no sheet");
        return *shown;
    }

    // The sheet's controls as a UI script finds them: the search box by its name, the
    // column, the tabs and the help key by kind.
    juce::TextEditor& searchEditor() { return uitest::named<juce::TextEditor> (sheet(), "Search settings"); }
    SettingsWindow::Sections& column() { return uitest::first<SettingsWindow::Sections> (sheet()); }
    Segmented& tabs() { return uitest::first<Segmented> (sheet()); }
    HelpButton& help()
    {
        // Looks at the sheet's direct children only, so a help key inside a card is never mistaken
        // for the sheet's own.
        for (auto* child : sheet().getChildren())
            if (auto* button = dynamic_cast<HelpButton*> (child))
                return *button;
        throw std::runtime_error ("no help key");
    }

    // Becomes null by itself when the sheet is deleted, so a test can tell a closed sheet from a
    // hidden one.
    juce::Component::SafePointer<SettingsWindow> shown;
};

TEST_F (SettingsSheet, OpensSizedToTheWindowWithTheGeneralTabInOrder)
{
    struct Case
    {
        int hostHeight, height;
    };
    // The height follows the window only down to a limit: 500 and 450 both give 420.
    for (auto c : { Case { 900, 760 }, Case { 500, 420 }, Case { 450, 420 } })
    {
        host.setSize (1440, c.hostHeight);
        open ({});
        EXPECT_EQ (sheet().getWidth(), 600);
        EXPECT_EQ (sheet().getHeight(), c.height);
    }
    // Opening again must replace or reuse the sheet, never stack a second one.
    open ({});
    open ({});
    int overlays = 0;
    // Counts a sheet placed directly on the host as well as a wrapper whose single child is the
    // sheet. Each child adds at most one.
    for (auto* child : host.getChildren())
        overlays += dynamic_cast<SettingsWindow*> (child) != nullptr || child->getNumChildComponents() == 1;
    EXPECT_EQ (overlays, 1);

    EXPECT_EQ (sheet().shownTitles(),
               juce::StringArray ({ "Audio", "Microphone", "Stem separation", "Watched folder", "Find music", "Interface",
                                    "Library", "Privacy", "About" }));
    // Every card sits below its title, in order, inside the column.
    int lastBottom = 0;
    for (auto& item : column().cards())
    {
        // At least 30 pixels stay free above each card for its title.
        EXPECT_GE (item.bounds.getY(), lastBottom + 30);
        EXPECT_EQ (item.component->getBounds(), item.bounds);
        lastBottom = item.bounds.getBottom();
    }
    EXPECT_GE (column().getHeight(), lastBottom);
}

TEST_F (SettingsSheet, SearchNarrowsAcrossTabsAndTabsClearIt)
{
    // The target names both a tab and a search, so the sheet opens on General already narrowed.
    open ("General:find=Microphone");
    EXPECT_EQ (sheet().currentTab(), "General");
    EXPECT_EQ (sheet().shownTitles(), juce::StringArray ({ "Microphone" }));

    type ("midi learn");
    // These hits lie outside the current tab, so their titles carry the tab's name in front.
    EXPECT_EQ (sheet().shownTitles(), juce::StringArray ({ "MIDI: Deck A", "MIDI: Deck B", "MIDI: Mapping" }));
    EXPECT_EQ (state->settings()->getValue ("settingsTab"), "General"); // searching never changes the tab
    EXPECT_EQ (tabs().getSelected(), -1) << "no tab lit over results from both";

    type ("zzz ");
    EXPECT_TRUE (sheet().shownTitles().isEmpty());
    // The note quotes the search without its trailing space.
    EXPECT_EQ (column().emptyNote(), "No settings match \"zzz\"");

    // Spaces alone count as no search, so all nine General sections return.
    type ("   ");
    EXPECT_EQ (sheet().shownTitles().size(), 9);
    EXPECT_EQ (tabs().getSelected(), 0) << "the tab shown is lit again";

    type ("output");
    // Checked first because calling an empty std::function throws.
    ASSERT_TRUE (tabs().onChange);
    // Only the callback runs, not a real click, so the lit segment checked below must have been
    // set by the sheet.
    tabs().onChange (1);
    EXPECT_TRUE (searchEditor().getText().isEmpty());
    EXPECT_EQ (sheet().shownTitles(), juce::StringArray ({ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" }));
    EXPECT_EQ (state->settings()->getValue ("settingsTab"), "MIDI");
    EXPECT_EQ (help().getTopic(), "midi-controllers");

    EXPECT_EQ (tabs().getSelected(), 1);

    // The next opening without a tab returns to the last one, lit.
    open ({});
    EXPECT_EQ (sheet().currentTab(), "MIDI");
    EXPECT_EQ (tabs().getSelected(), 1);
}

TEST_F (SettingsSheet, EscapeInTheSearchClearsItAndOnTheOverlayClosesLater)
{
    open ("General:find=stems");
    EXPECT_EQ (sheet().shownTitles(), juce::StringArray ({ "Stem separation" }));
    ASSERT_TRUE (searchEditor().onEscapeKey);
    searchEditor().onEscapeKey(); // what the editor does with Escape
    EXPECT_TRUE (searchEditor().getText().isEmpty());
    EXPECT_EQ (sheet().shownTitles().size(), 9);
    EXPECT_TRUE (opener.isOpen());

    // The overlay is the sheet's parent and handles Escape when the search box doesn't.
    auto* overlay = sheet().getParentComponent();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (opener.isOpen()); // never inside the key handler
    // Waits in turns of 20 ms, up to about 30 seconds, and stops as soon as the sheet has closed.
    for (int i = 0; i < 1500 && opener.isOpen(); ++i)
        test::pumpMessages (20);
    EXPECT_FALSE (opener.isOpen());
    // The sheet must have been deleted, not just taken off the screen.
    EXPECT_EQ (shown.getComponent(), nullptr);
}
