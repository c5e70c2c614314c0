#include "ui/Theme.h"

namespace Theme
{
std::function<void()> onPanelsChanged;

namespace
{
void firePanelsChanged()
{
    if (onPanelsChanged)
        onPanelsChanged();
}

/** The one listener attached to every marked panel. */
struct PanelWatcher final : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool) override { firePanelsChanged(); }
    void componentVisibilityChanged (juce::Component&) override       { firePanelsChanged(); }
    void componentParentHierarchyChanged (juce::Component&) override  { firePanelsChanged(); }
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        firePanelsChanged();
    }
};

PanelWatcher& watcher()
{
    static PanelWatcher w;
    return w;
}
}

const juce::Identifier& panelRadiusKey()
{
    static const juce::Identifier id ("ombrexPanelRadius");
    return id;
}

const juce::Identifier& panelGlowKey()
{
    static const juce::Identifier id ("ombrexPanelGlow");
    return id;
}

void markPanel (juce::Component& c, float radius)
{
    auto& props = c.getProperties();
    if (radius > 0)
        props.set (panelRadiusKey(), radius);
    else
        props.remove (panelRadiusKey());
    // addComponentListener ignores a listener that is already attached.
    c.addComponentListener (&watcher());
    firePanelsChanged();
}

void collect (juce::Component& root, juce::Component& parent, std::vector<PanelShape>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        const auto radius = (float) static_cast<double> (child->getProperties().getWithDefault (panelRadiusKey(), 0.0));
        if (radius > 0)
        {
            auto area = root.getLocalArea (child, child->getLocalBounds().toFloat());
            PanelShape shape;
            shape.x = area.getX();
            shape.y = area.getY();
            shape.width = area.getWidth();
            shape.height = area.getHeight();
            shape.radius = radius;
            shape.glow = (juce::uint32) static_cast<juce::int64> (child->getProperties().getWithDefault (panelGlowKey(), 0));
            out.push_back (shape);
        }
        collect (root, *child, out);
    }
}
}
