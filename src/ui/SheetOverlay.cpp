#include "ui/SheetOverlay.h"
#include "ui/Theme.h"
#include <cmath>

SheetOverlay::SheetOverlay (juce::Component& over, std::unique_ptr<juce::Component> content)
    : host (over.getTopLevelComponent()), owned (std::move (content))
{
    setWantsKeyboardFocus (true);
    if (owned != nullptr)
    {
        natural = owned->getLocalBounds();
        addAndMakeVisible (*owned);
    }
    if (host != nullptr)
    {
        host->addAndMakeVisible (this);
        host->addComponentListener (this);
        setBounds (host->getLocalBounds());
    }
    toFront (true);
}

SheetOverlay::~SheetOverlay()
{
    if (host != nullptr)
    {
        host->removeComponentListener (this);
        host->removeChildComponent (this);
    }
    owned.reset();
}

void SheetOverlay::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && host != nullptr)
        setBounds (host->getLocalBounds());
}

void SheetOverlay::resized()
{
    if (owned == nullptr)
        return;
    // The content keeps its own size and layout, centred. In a window too small for it,
    // it is drawn scaled down to fit rather than cut off, so that every control stays
    // reachable; its size, and so its layout, never change (a window that grows again
    // shows it whole).
    const auto area = getLocalBounds().reduced (12).toFloat();
    float scale = 1.0f;
    if (! natural.isEmpty())
        scale = juce::jmax (
            0.1f,
            juce::jmin (1.0f, area.getWidth() / (float) natural.getWidth(), area.getHeight() / (float) natural.getHeight()));
    const auto shown = area.withSizeKeepingCentre ((float) natural.getWidth() * scale, (float) natural.getHeight() * scale);
    owned->setBounds (natural);
    owned->setTransform (juce::AffineTransform::scale (scale).translated (std::round (shown.getX()), std::round (shown.getY())));
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    if (owned != nullptr)
        Theme::faceplate (g, owned->getBoundsInParent().toFloat(), 18.0f);
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::escapeKey) && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        if (onEscape)
            onEscape();
    return true;
}
