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

void keepADisplay()
{
    auto& desktop = juce::Desktop::getInstance();
    // The list is the framework's, which hands it out read-only; filling it is what the
    // framework's own reading of the displays does.
    auto& displays = const_cast<juce::Displays&> (desktop.getDisplays());
    if (! displays.displays.isEmpty())
        return;
    juce::Displays::Display standIn;
    standIn.totalArea = standIn.userArea = noDisplayArea;
    standIn.isMain = true;
    // A display's scale holds the desktop's, so points map to pixels as they did without one.
    standIn.scale = desktop.getGlobalScaleFactor();
    standIn.dpi = 96.0;
    displays.displays.add (standIn);
}

juce::CallOutBox& callOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component* parent)
{
    // Inside a parent the box places itself there; on the desktop it looks a display up first.
    if (parent == nullptr)
        keepADisplay();
    return juce::CallOutBox::launchAsynchronously (std::move (content), area, parent);
}
}
