/*
 * Shows settings as a column of titled cards inside a modal-style sheet, and opens and closes that
 * sheet. The opener sizes a new sheet, picks its tab or search from a target string, then hands
 * ownership to the overlay. Tab clicks and typed searches both end in rebuild, which destroys the
 * old cards and creates new ones from the registry's factories. Since rebuild only fills the
 * column, its callers set the empty text, lay out through resized and scroll to the top
 * afterwards.
 */
#include "app/SettingsWindow.h"
#include "core/Log.h"
#include "ui/SettingsForm.h"
#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

namespace
{
// A form's height follows from the width it is given. Other components keep the height they
// already have, so their factory must have sized them.
int cardHeight (juce::Component& c, int width)
{
    if (auto* form = dynamic_cast<SettingsForm*> (&c))
        return juce::jmax (10, form->heightFor (width));
    return juce::jmax (10, c.getHeight());
}
}

// Each card has 30 pixels above it for its title and 22 below. A first card 100 high sits at y 34,
// leaves y at 156, and puts the next card at 186.
void SettingsWindow::Sections::layout (int width)
{
    int y = 4;
    for (auto& item : items)
    {
        const int top = y + 30;
        const int h = cardHeight (*item.component, width);
        item.bounds = { 0, top, width, h };
        item.component->setBounds (item.bounds);
        y = top + h + 22;
    }
    setSize (width, items.empty() ? 60 : juce::jmax (60, y));
}

void SettingsWindow::Sections::paint (juce::Graphics& g)
{
    for (auto& item : items)
    {
        const auto& b = item.bounds;
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, Theme::SemiBold));
        g.drawText (item.title, b.getX() + 4, b.getY() - 28, juce::jmax (0, b.getWidth() - 4), 24,
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0e));
        g.fillRoundedRectangle (b.toFloat(), 10.0f);
    }
    if (items.empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (14.0f, Theme::Regular));
        g.drawFittedText (emptyText, getLocalBounds().reduced (20), juce::Justification::centredTop, 3);
    }
}

//==============================================================================
SettingsWindow::SettingsWindow (AppState& s, const SettingsRegistry& r) : state (s), sections (r)
{
    addAndMakeVisible (tabs);
    tabs.onChange = [this] (int index) {
        searchBox.setText ({}, false);
        showTab (index == 1 ? "MIDI" : "General");
    };
    searchBox.setBoxed (true);
    addAndMakeVisible (searchBox);
    searchBox.onChange = [this] (const juce::String& text) { filter (text); };

    // The false keeps the viewport from deleting the column, which is a member here.
    viewport.setViewedComponent (&column, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (12);
    addAndMakeVisible (viewport);

    done.setColour (juce::TextButton::buttonColourId, Theme::accentBlue);
    done.onClick = [this] {
        if (onDone)
            onDone();
    };
    addAndMakeVisible (done);
    addAndMakeVisible (help);
}

SettingsWindow::~SettingsWindow()
{
    // Destroys the section components while the sheet's other members still exist.
    column.items.clear();
}

void SettingsWindow::showTab (const juce::String& text)
{
    // Unknown names become General here, so the saved setting and tabName hold one of two values.
    tabName = text == "MIDI" ? "MIDI" : "General";
    tabs.setSelected (tabName == "MIDI" ? 1 : 0);
    tabs.repaint();
    state.settings()->setValue ("settingsTab", tabName);
    help.setTopic (tabName == "MIDI" ? "midi-controllers" : "getting-started");
    rebuild (sections.forTab (tabName), false);
    column.emptyText = tabName == "MIDI" ? "MIDI controller mapping isn't in this version yet." : "No settings yet.";
    resized();
    viewport.setViewPosition (0, 0);
}

void SettingsWindow::filter (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
    {
        // A search leaves tabName alone, so clearing the text brings back the tab shown before it.
        showTab (tabName);
        return;
    }
    rebuild (sections.search (trimmed), true);
    // The results come from both tabs: no tab is lit while they show.
    tabs.setSelected (-1);
    tabs.repaint();
    column.emptyText = "No settings match \"" + trimmed + "\"";
    resized();
    viewport.setViewPosition (0, 0);
}

void SettingsWindow::search (const juce::String& text)
{
    searchBox.setText (text, false);
    filter (text);
}

void SettingsWindow::scrollToEnd()
{
    // The viewport limits the position to its range, so the full column height lands on the last
    // screenful.
    viewport.setViewPosition (0, column.getHeight());
}

void SettingsWindow::rebuild (const std::vector<SettingsRegistry::Section>& list, bool prefixMidi)
{
    column.items.clear();
    column.removeAllChildren();
    for (auto& s : list)
    {
        if (! s.create)
            continue;
        auto component = s.create (state);
        if (component == nullptr)
            continue;
        // Adding a child takes no ownership; the item below holds the component until the next
        // rebuild.
        column.addAndMakeVisible (*component);
        SettingsWindow::Sections::Item item;
        // Search results mix both tabs, so MIDI titles get a prefix, and section() then finds them
        // only with it.
        item.title = (prefixMidi && s.tab == "MIDI") ? "MIDI: " + s.title : s.title;
        item.component = std::move (component);
        column.items.push_back (std::move (item));
    }
    ombrex::log ("settings", "sections: " + shownTitles().joinIntoString (", "));
}

juce::StringArray SettingsWindow::shownTitles() const
{
    juce::StringArray titles;
    for (auto& item : column.items)
        titles.add (item.title);
    return titles;
}

// Returns the first match. The pointer lasts until the next rebuild, which any tab change or
// search causes.
juce::Component* SettingsWindow::section (const juce::String& title) const
{
    for (auto& item : column.items)
        if (item.title == title)
            return item.component.get();
    return nullptr;
}

void SettingsWindow::resized()
{
    const int W = getWidth(), H = getHeight();
    const int a = juce::jmax (0, W - 48);
    const int d = juce::jmax (0, H - 40);
    const int e = juce::jmin (30, d);
    tabs.setBounds (24 + (a - 220) / 2, 20 + (e - 28) / 2, 220, 28);
    const int slot = a;
    searchBox.setBounds (24 + slot - 150 + (slot < 150 ? (150 - slot) / 2 : 0), 20 + (e - 28) / 2, 150, 28);

    // Height is handed out in order: header, gap, footer, gap, and the viewport gets the rest.
    // Each share is capped by what remains, so a tiny sheet gives zero heights, not negative ones.
    // At 600 by 760 the viewport starts at 64 and is 632 high, ending 14 above the footer at 710.
    int top = 20 + e;
    int remaining = d - e;
    const int gap1 = juce::jmin (14, remaining);
    top += gap1;
    remaining -= gap1;
    const int footer = juce::jmin (30, remaining);
    const int footerY = 20 + d - footer;
    const int doneWidth = juce::jmin (80, a);
    done.setBounds (24 + a - doneWidth, footerY, doneWidth, footer);
    help.setBounds (24, footerY, juce::jmin (30, a - doneWidth), footer);
    remaining -= footer;
    const int gap2 = juce::jmin (14, remaining);
    remaining -= gap2;
    viewport.setBounds (24, top, a, juce::jmax (0, remaining));
    // Leaves 14 pixels at the right, enough for the 12 pixel scroll bar.
    column.layout (juce::jmax (0, a - 14));
}

void SettingsWindow::paint (juce::Graphics& g)
{
    const int a = juce::jmax (0, getWidth() - 48);
    const int e = juce::jmin (30, juce::jmax (0, getHeight() - 40));
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, Theme::SemiBold));
    g.drawText ("Settings", 24, 20, a, e, juce::Justification::centredLeft, true);
    g.setColour (Theme::faceLine);
    // The line runs through the middle of the 14 pixel gap above the viewport, so resized must
    // have placed it first.
    g.fillRect (24, viewport.getY() - 7, juce::jmax (0, getWidth() - 48), 1);
}

//==============================================================================
SettingsOpener::SettingsOpener (juce::Component& p, AppState& s, const SettingsRegistry& r) : parent (p), state (s), sections (r)
{
}

SettingsOpener::~SettingsOpener()
{
    // A close may still be queued with this captured, so it is revoked before the members go.
    alive.revoke();
    closeNow();
}

SettingsWindow& SettingsOpener::show (const juce::String& target)
{
    overlay.reset();

    auto sheet = std::make_unique<SettingsWindow> (state, sections);
    auto* raw = sheet.get();
    raw->onDone = [this] { close(); };
    const int hostHeight = parent.getTopLevelComponent()->getHeight();
    // The size is set before any tab is shown, so the first layout has real bounds. A 700 high
    // window gives a 620 high sheet.
    raw->setSize (600, juce::jmin (760, juce::jmax (420, hostHeight - 80)));

    const auto tab = target.upToFirstOccurrenceOf (":", false, false);
    // "MIDI:find=clock" picks MIDI and then searches for "clock"; an empty target or ":find=clock"
    // starts from the saved tab.
    raw->showTab (tab.isNotEmpty() ? tab : state.settings()->getValue ("settingsTab", "General"));
    if (target.endsWith (":bottom"))
        raw->scrollToEnd();
    const auto find = target.fromFirstOccurrenceOf (":find=", false, false);
    if (find.isNotEmpty())
        raw->search (find);

    // The move changes the owner but not the object, so raw stays valid until the overlay is
    // reset.
    overlay = std::make_unique<SheetOverlay> (parent, std::move (sheet));
    overlay->onEscape = [this] { close(); };
    overlay->grabKeyboardFocus();
    ombrex::log ("settings", "opened");
    return *raw;
}

void SettingsOpener::close()
{
    // Never inside the key handler or the button that asked: the sheet goes on a later turn.
    alive.post ([this] { closeNow(); });
}

void SettingsOpener::closeNow()
{
    // Does nothing when no sheet is open, so several queued closes are harmless.
    if (overlay != nullptr)
    {
        overlay.reset();
        ombrex::log ("settings", "closed");
    }
}
