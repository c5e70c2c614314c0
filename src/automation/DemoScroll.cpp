#include "app/RootComponent.h"
#include <cstdio>

namespace
{
void collectViewports (juce::Component& c, juce::Array<juce::Viewport*>& out)
{
    if (! c.isShowing())
        return;
    if (auto* v = dynamic_cast<juce::Viewport*> (&c))
        out.add (v);
    for (auto* child : c.getChildren())
        collectViewports (*child, out);
}
}

void RootComponent::demoScroll()
{
    juce::Array<juce::Viewport*> viewports;
    collectViewports (*this, viewports);
    int scrolled = 0;
    for (auto* v : viewports)
    {
        const auto start = v->getViewPosition();
        v->setViewPosition (0, juce::jmax (0, v->getViewedComponent() != nullptr ? v->getViewedComponent()->getHeight() : 0));
        const bool moved = v->getViewPosition() != start;
        v->setViewPosition (start);
        std::printf ("[scroll] %s %s\n", v->getName().isEmpty() ? "list" : v->getName().toRawUTF8(), moved ? "scrolls" : "fits");
        scrolled += moved ? 1 : 0;
    }
    std::printf ("[scroll] done: %d lists, %d scrolled\n", viewports.size(), scrolled);
    std::fflush (stdout);
}
