/*
 * Tests whether each showing viewport can scroll by pushing it towards its end, comparing
 * positions and putting it back, then logs the result.
 */
#include "automation/DemoScroll.h"
#include "core/Log.h"

namespace
{
void collectViewports (juce::Component& c, juce::Array<juce::Viewport*>& out)
{
    // A hidden parent ends the walk here, since none of its children can be showing either.
    if (! c.isShowing())
        return;
    if (auto* v = dynamic_cast<juce::Viewport*> (&c))
        out.add (v);
    for (auto* child : c.getChildren())
        collectViewports (*child, out);
}
}

namespace automation
{
void scrollCheck (juce::Component& root)
{
    juce::Array<juce::Viewport*> viewports;
    collectViewports (root, viewports);
    int scrolled = 0;
    for (auto* v : viewports)
    {
        const auto start = v->getViewPosition();
        // Overshoots on purpose: setViewPosition() limits the value to the last valid position.
        v->setViewPosition (0, juce::jmax (0, v->getViewedComponent() != nullptr ? v->getViewedComponent()->getHeight() : 0));
        const bool moved = v->getViewPosition() != start;
        v->setViewPosition (start);
        ombrex::log ("scroll", (v->getName().isEmpty() ? juce::String ("list") : v->getName()) + (moved ? " scrolls" : " fits"));
        scrolled += moved ? 1 : 0;
    }
    ombrex::log ("scroll", "done: " + juce::String (viewports.size()) + " lists, " + juce::String (scrolled) + " scrolled");
}
}
