#pragma once
#include "state/AppState.h"
#include <array>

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
    std::array<std::unique_ptr<juce::TextButton>, numScreens> tabs;
    juce::TextButton gear { "Settings" }, importButton { "Import" }, collapseButton { "-" };
};
