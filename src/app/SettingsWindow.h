#pragma once
#include "app_state/AppState.h"
#include "core/Liveness.h"
#include "library_ui/SearchField.h"
#include "ui/Buttons.h"
#include "app_state/SettingsRegistry.h"
#include "ui/ValueControls.h"

class SheetOverlay;

/** The settings sheet: the General and MIDI tabs, a search over every section's
    keywords, and a scrolling column of the sections that the registry's factories
    build (only while they are shown). It floats over the window in a SheetOverlay that
    a SettingsOpener keeps. Message thread. */
class SettingsWindow : public juce::Component
{
public:
    /** The scrolling column: a title above a card per section. */
    class Sections : public juce::Component
    {
    public:
        struct Item
        {
            juce::String title;
            std::unique_ptr<juce::Component> component;
            juce::Rectangle<int> bounds;
        };

        /// Lays the cards out at a width and sizes the column to hold them.
        void layout (int width);
        void paint (juce::Graphics&) override;

        /// The cards shown, in order.
        const std::vector<Item>& cards() const noexcept { return items; }
        /// What the column says while it has no cards.
        const juce::String& emptyNote() const noexcept { return emptyText; }

    private:
        friend class SettingsWindow; // the sheet fills the column
        std::vector<Item> items;
        juce::String emptyText;
    };

    /// sections: the sections the sheet shows and searches.
    SettingsWindow (AppState& state, const SettingsRegistry& sections);
    ~SettingsWindow() override;

    /// What the Done key does (the opener closes the sheet).
    std::function<void()> onDone;

    /// Shows every section of a tab ("MIDI", anything else means "General").
    void showTab (const juce::String& tab);
    /// Shows the sections whose tab, title or keywords hold every word of the text.
    void filter (const juce::String& text);

    /// The titles of the cards shown, in order (tests).
    juce::StringArray shownTitles() const;
    /// The section component under a shown title, or null (tests).
    juce::Component* section (const juce::String& title) const;
    const juce::String& currentTab() const noexcept { return tabName; }
    /// Puts a text in the search box and shows what it finds.
    void search (const juce::String& text);
    /// Scrolls the column to its last card.
    void scrollToEnd();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SearchField searchBox { "Search settings" };
    Segmented tabs { { "General", "MIDI" } };
    juce::Viewport viewport;
    Sections column;
    juce::TextButton done { "Done" };
    HelpButton help { "getting-started" };
    juce::String tabName { "General" };
    AppState& state;
    const SettingsRegistry& sections;

    void rebuild (const std::vector<SettingsRegistry::Section>& list, bool prefixMidi);
};

/** Where the settings sheet opens: over the window that holds the parent, at most one at a
    time, kept until it is closed or the opener goes. The root component owns the one the
    program uses. Message thread. */
class SettingsOpener
{
public:
    SettingsOpener (juce::Component& parent, AppState& state, const SettingsRegistry& sections);
    ~SettingsOpener();

    /** Opens the sheet, replacing an open one, and returns it. target: a tab, optionally
        ":bottom", optionally ":find=" and a search text. */
    SettingsWindow& show (const juce::String& target);
    /** Closes the open sheet on a later turn of the message loop (Done, Escape). */
    void close();
    /** Closes the open sheet at once. */
    void closeNow();
    bool isOpen() const noexcept { return overlay != nullptr; }

private:
    juce::Component& parent;
    AppState& state;
    const SettingsRegistry& sections;
    std::unique_ptr<SheetOverlay> overlay;
    ombrex::Liveness alive;

    JUCE_DECLARE_NON_COPYABLE (SettingsOpener)
};
