#include "ui/SheetOverlay.h"
#include "ui/Theme.h"

SheetOverlay::SheetOverlay (juce::Component& over, std::unique_ptr<juce::Component> content)
    : host (over.getTopLevelComponent()), owned (std::move (content))
{
    setWantsKeyboardFocus (true);
    if (owned != nullptr)
        addAndMakeVisible (*owned);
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
    // The content keeps its own size while it fits, centred; a smaller window shrinks it.
    const auto area = getLocalBounds().reduced (12);
    const int w = juce::jmin (owned->getWidth(), area.getWidth());
    const int h = juce::jmin (owned->getHeight(), area.getHeight());
    owned->setBounds (area.withSizeKeepingCentre (juce::jmax (0, w), juce::jmax (0, h)));
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    if (owned != nullptr)
        Theme::faceplate (g, owned->getBounds().toFloat(), 18.0f);
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::escapeKey) && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        if (onEscape)
            onEscape();
    return true;
}
