#pragma once
#include "state/AppState.h"
#include "ui/Buttons.h"
#include <array>

/** A screen's tab in the top bar: icon and title, or the icon alone when compact. */
class ScreenTab : public PressButton
{
public:
    ScreenTab (const juce::String& title, Icons::Name icon);
    ~ScreenTab() override;

    /// 52 when compact, otherwise the title's width plus 66.
    int idealWidth() const;

    bool selected = false;
    bool compact = false;
    juce::String title;
    Icons::Name icon;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

/** The round settings gear of the top bar. */
class SettingsGearButton : public PressButton
{
public:
    SettingsGearButton();
    ~SettingsGearButton() override;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

/** The strip above the screens: one tab per screen, the settings gear and the Import button. */
class TopBar : public juce::Component
{
public:
    explicit TopBar (AppState& state);
    ~TopBar() override;

    /** Marks the current screen's tab. */
    void update();

    bool isCollapsed() const noexcept { return collapsed; }
    void setCollapsed (bool shouldCollapse);

    /** Called when the bar is collapsed or expanded. */
    std::function<void()> onCollapseChanged;

    /** The tab of a screen (tests and layout). */
    juce::Button& tab (int index) { return *tabs[(size_t) index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    AppState& state;
    bool collapsed = false;
    std::array<std::unique_ptr<ScreenTab>, numScreens> tabs;
    SettingsGearButton gear;
    ChromeButton importButton { "Import", Icons::Import, juce::Colour (0xffebebeb) };
    juce::TextButton collapseButton { "-" };
};
