#include "app/TopBar.h"
#include "ui/Theme.h"

ScreenTab::ScreenTab (const juce::String& t, Icons::Name i) : title (t), icon (i)
{
    setTitle (t);
}

ScreenTab::~ScreenTab() = default;

int ScreenTab::idealWidth() const
{
    if (compact)
        return 52;
    return (int) (Theme::font (15, Theme::SemiBold).getStringWidthFloat (title) + 66);
}

void ScreenTab::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const auto plate = pressedInset ({ b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1, b.getHeight() - 1 }, down);
    const float radius = 10.0f;
    const juce::Rectangle<float> rim (plate.getX() + 0.5f, plate.getY() + 0.5f, plate.getWidth() - 1, plate.getHeight() - 1);

    if (selected)
    {
        juce::Path glow;
        glow.addRoundedRectangle (plate.reduced (1.0f), radius);
        juce::DropShadow (Theme::actionRed.withAlpha ((juce::uint8) 0x73), 10, {}).drawForPath (g, glow);
        g.setGradientFill (juce::ColourGradient (Theme::actionRed.brighter (0.1f), 0, plate.getY(),
                                                 Theme::actionRed.darker (0.35f), 0, plate.getBottom(), false));
        g.fillRoundedRectangle (plate, radius);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    }
    else
    {
        g.setColour (over ? Theme::raisedHigh : Theme::raised.darker (0.15f));
        g.fillRoundedRectangle (plate, radius);
        g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.09f));
    }
    g.drawRoundedRectangle (rim, radius, 1.0f);

    const auto content = (selected || over) ? Theme::textPrimary : Theme::textPrimary.withAlpha ((juce::uint8) 0xd9);
    const auto font = Theme::font (15, Theme::SemiBold);
    if (compact)
    {
        Icons::draw (g, icon, juce::Rectangle<float> (20, 20).withCentre (plate.getCentre()), content, 1.4f);
        return;
    }
    const float titleWidth = font.getStringWidthFloat (title);
    const float left = plate.getCentreX() - (20 + 10 + titleWidth) / 2;
    Icons::draw (g, icon, { left, plate.getCentreY() - 10, 20, 20 }, content, 1.4f);
    g.setColour (content);
    g.setFont (font);
    g.drawText (title, juce::Rectangle<float> (left + 30, plate.getY(), titleWidth + 4, plate.getHeight()),
                juce::Justification::centredLeft, false);
}

SettingsGearButton::SettingsGearButton() = default;
SettingsGearButton::~SettingsGearButton() = default;

void SettingsGearButton::paintButton (juce::Graphics& g, bool over, bool)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    g.setColour (juce::Colours::white.withAlpha (over ? 0.16f : 0.08f));
    g.fillEllipse (juce::Rectangle<float> (22, 22).withCentre (centre));
    Icons::draw (g, Icons::Gear, juce::Rectangle<float> (13, 13).withCentre (centre), Theme::label, 1.5f);
}

//==============================================================================
TopBar::TopBar (AppState& s) : state (s)
{
    static const char* const titles[] = { "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };
    static const Icons::Name icons[] = { Icons::Music, Icons::Waveform, Icons::Broadcast, Icons::Grid, Icons::Block };
    for (int i = 0; i < numScreens; ++i)
    {
        auto& t = tabs[(size_t) i];
        t = std::make_unique<ScreenTab> (titles[i], icons[i]);
        t->onClick = [this, i] { state.setScreen ((Screen) i); };
        addAndMakeVisible (*t);
    }
    importButton.caps = false;
    importButton.textHeight = 14.0f;

    gear.setTooltip ("Settings (Ctrl+,)");
    gear.onClick = [this] { if (state.onOpenSettings) state.onOpenSettings(); };
    importButton.setTooltip ("Add music files or folders to the library");
    importButton.onClick = [this] { state.chooseImport(); };
    collapseButton.onClick = [this] { setCollapsed (! collapsed); };
    collapseButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    for (auto* b : std::initializer_list<juce::Button*> { &gear, &importButton, &collapseButton })
        addAndMakeVisible (*b);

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
        tabs[(size_t) i]->selected = i == (int) state.screen;
        tabs[(size_t) i]->setToggleState (i == (int) state.screen, juce::dontSendNotification);
        tabs[(size_t) i]->repaint();
    }
}

void TopBar::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 12.0f);
    if (! collapsed)
    {
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (24.0f, Theme::Black, true));
        g.drawText ("Tamberlo", getLocalBounds().reduced (16, 0).removeFromLeft (140), juce::Justification::centredLeft);
    }
}

void TopBar::resized()
{
    auto row = getLocalBounds().reduced (16, collapsed ? 4 : 10);
    collapseButton.setBounds (row.removeFromRight (30));
    row.removeFromRight (10);
    importButton.setBounds (row.removeFromRight (importButton.idealWidth()));
    row.removeFromRight (10);
    gear.setBounds (row.removeFromRight (32));
    if (! collapsed)
        row.removeFromLeft (160);
    const int tabWidth = juce::jmin (140, row.getWidth() / numScreens);
    for (auto& t : tabs)
        t->setBounds (row.removeFromLeft (tabWidth).reduced (2, 0));
}
