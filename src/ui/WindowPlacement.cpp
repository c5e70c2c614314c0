#include "ui/WindowPlacement.h"

namespace WindowPlacement
{
juce::Rectangle<int> areaFor (const juce::Displays& displays, juce::Rectangle<int> near)
{
    const auto* display = near.isEmpty() ? nullptr : displays.getDisplayForRect (near);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr && ! displays.displays.isEmpty())
        display = &displays.displays.getReference (0);
    if (display == nullptr || display->userArea.isEmpty())
        return noDisplayArea;
    return display->userArea;
}

juce::Rectangle<int> centredOn (const juce::Displays& displays, juce::Point<int> size, juce::Rectangle<int> around)
{
    const auto area = areaFor (displays, around);
    const int w = juce::jlimit (1, juce::jmax (1, area.getWidth()), size.x);
    const int h = juce::jlimit (1, juce::jmax (1, area.getHeight()), size.y);
    const auto centre = around.isEmpty() ? area.getCentre() : around.getCentre();
    return juce::Rectangle<int> (w, h).withCentre (centre).constrainedWithin (area);
}

void centre (juce::Component& window, int w, int h, const juce::Component* over)
{
    if (over == nullptr)
        over = juce::TopLevelWindow::getActiveTopLevelWindow();
    // Over nothing else, the window goes in the middle of the primary display.
    const auto around = over != nullptr && over != &window ? over->getScreenBounds() : juce::Rectangle<int>();
    window.setBounds (centredOn (juce::Desktop::getInstance().getDisplays(), { w, h }, around));
}
}
