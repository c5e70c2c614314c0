#include "app/TopBar.h"
#include "ui/Theme.h"

TopBar::TopBar (AppState& s) : state (s)
{
    static const char* const titles[] = { "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };
    for (int i = 0; i < numScreens; ++i)
    {
        auto& t = tabs[(size_t) i];
        t = std::make_unique<juce::TextButton> (titles[i]);
        t->setTitle (titles[i]);
        t->setClickingTogglesState (false);
        t->setColour (juce::TextButton::buttonOnColourId, Theme::accentBlue);
        t->onClick = [this, i] { state.setScreen ((Screen) i); };
        t->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*t);
    }

    gear.setTooltip ("Settings (Ctrl+,)");
    gear.onClick = [this] { if (state.onOpenSettings) state.onOpenSettings(); };
    importButton.setTooltip ("Add music files or folders to the library");
    importButton.onClick = [this] { state.chooseImport(); };
    collapseButton.onClick = [this] { setCollapsed (! collapsed); };
    for (auto* b : { &gear, &importButton, &collapseButton })
    {
        b->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*b);
    }

    collapsed = state.settings()->getBoolValue ("ui.topBarCollapsed", false);
    collapseButton.setTooltip (collapsed ? "Show the full top bar" : "Minimise the top bar");
    update();
}

TopBar::~TopBar() = default;

void TopBar::setCollapsed (bool shouldCollapse)
{
    if (collapsed == shouldCollapse)
        return;
    collapsed = shouldCollapse;
    state.settings()->setValue ("ui.topBarCollapsed", collapsed);
    collapseButton.setTooltip (collapsed ? "Show the full top bar" : "Minimise the top bar");
    if (onCollapseChanged)
        onCollapseChanged();
}

void TopBar::update()
{
    for (int i = 0; i < numScreens; ++i)
    {
        tabs[(size_t) i]->setToggleState (i == (int) state.screen, juce::dontSendNotification);
        tabs[(size_t) i]->repaint();
    }
}

void TopBar::paint (juce::Graphics& g)
{
    g.setColour (Theme::face);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
    if (! collapsed)
    {
        g.setColour (Theme::textPrimary);
        g.setFont (juce::Font (24.0f, juce::Font::bold | juce::Font::italic));
        g.drawText ("Tamberlo", getLocalBounds().reduced (16, 0).removeFromLeft (140), juce::Justification::centredLeft);
    }
}

void TopBar::resized()
{
    auto row = getLocalBounds().reduced (16, collapsed ? 4 : 10);
    collapseButton.setBounds (row.removeFromRight (30));
    row.removeFromRight (10);
    importButton.setBounds (row.removeFromRight (90));
    row.removeFromRight (10);
    gear.setBounds (row.removeFromRight (80));
    if (! collapsed)
        row.removeFromLeft (160);
    const int tabWidth = juce::jmin (140, row.getWidth() / numScreens);
    for (auto& t : tabs)
        t->setBounds (row.removeFromLeft (tabWidth).reduced (2, 0));
}
