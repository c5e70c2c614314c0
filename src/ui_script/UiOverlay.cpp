/*
 * Draws click rings and a caption on a child component that covers the window. addClick() stamps a
 * mark with the time and starts a timer, which drops old marks and repaints until none is left;
 * paint() derives each ring's size and fade from its age alone. The caption doesn't depend on the
 * timer and stays until it is changed. overlayFor() hands out one overlay per window, which
 * deletes itself when the window goes.
 */
#include "ui_script/UiOverlay.h"
#include "ui/Theme.h"
#include <algorithm>

namespace
{
juce::Colour withOpacity (juce::Colour c, double opacity)
{
    const auto alpha = opacity <= 0.0 ? 0 : opacity >= 1.0 ? 255 : juce::roundToInt (opacity * 255.0);
    return c.withAlpha ((juce::uint8) alpha);
}
}

namespace uiscript
{
UiOverlay::UiOverlay (juce::Component& window) : owner (&window)
{
    // Lets clicks through to the controls underneath.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    window.addComponentListener (this);
}

UiOverlay::~UiOverlay()
{
    if (owner != nullptr)
        owner->removeComponentListener (this);
}

void UiOverlay::componentBeingDeleted (juce::Component& window)
{
    // The window keeps no owning pointer to its overlay: it goes when the window goes.
    window.removeComponentListener (this);
    // Cleared so that the destructor doesn't remove the listener a second time; no member may be
    // touched after the delete.
    owner = nullptr;
    delete this;
}

void UiOverlay::addClick (juce::Point<float> p)
{
    clicks.push_back ({ p, juce::Time::getMillisecondCounterHiRes() });
    startTimer (16);
}

void UiOverlay::setCaption (const juce::String& text)
{
    captionText = text;
    repaint();
}

void UiOverlay::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Marks outlive the 550 ms fade by a little, so a ring has faded to nothing before it is
    // removed.
    clicks.erase (std::remove_if (clicks.begin(), clicks.end(), [now] (const Mark& m) { return now - m.time > 600.0; }),
                  clicks.end());
    if (clicks.empty())
        stopTimer();
    repaint();
}

void UiOverlay::paint (juce::Graphics& g)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (auto& m : clicks)
    {
        // After 275 ms p is 0.5: the radius is 21, the ring's opacity 0.425 and the dot's 0.175.
        const double p = (now - m.time) / 550.0;
        double r = 10.0, ring = 0.85, fade = 1.0;
        if (p > 1.0)
        {
            r = 32.0;
            fade = 0.0;
            ring = 0.0;
        }
        else if (p >= 0.0)
        {
            r = 10.0 + 22.0 * p;
            fade = 1.0 - p;
            ring = 0.85 * fade;
        }
        const auto x = m.position.x, y = m.position.y;
        const auto rf = (float) r;
        g.setColour (withOpacity (juce::Colours::white, ring));
        g.drawEllipse (x - rf, y - rf, 2.0f * rf, 2.0f * rf, 3.0f);
        g.setColour (withOpacity (Theme::actionRed, 0.35 * fade));
        g.fillEllipse (x - 10.0f, y - 10.0f, 20.0f, 20.0f);
    }

    if (captionText.isEmpty())
        return;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto font = Theme::font (20.0f, Theme::SemiBold);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, captionText, 0.0f, 0.0f);
    const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
    // Keeps 40 pixels free on each side: in a 1280 pixel window a 300 pixel text gives a 348 pixel
    // bar, a very long one 1200.
    const float b = juce::jmin (textWidth + 48.0f, w - 80.0f);
    const float x = w / 2.0f - b / 2.0f, y = h - 86.0f;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd1));
    g.fillRoundedRectangle (x, y, b, 52.0f, 14.0f);
    g.setColour (Theme::actionRed);
    g.fillRoundedRectangle (x + 10.0f, y + 12.0f, juce::jmax (0.0f, juce::jmin (5.0f, b)), 28.0f, 2.5f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawFittedText (captionText, juce::roundToInt (x + 27.0f), juce::roundToInt (y + 4.0f),
                      juce::jmax (0, juce::roundToInt (b - 49.0f)), 44, juce::Justification::centred, 2);
}

UiOverlay* overlayFor (juce::Component* window)
{
    if (window == nullptr)
        return nullptr;
    for (auto* child : window->getChildren())
        if (auto* overlay = dynamic_cast<UiOverlay*> (child))
        {
            // The overlay doesn't follow the window's size by itself, so it is refitted at each
            // request.
            overlay->setBounds (window->getLocalBounds());
            overlay->toFront (false);
            return overlay;
        }
    // Adding a child doesn't pass ownership in the framework; componentBeingDeleted() is what
    // frees it.
    auto* overlay = new UiOverlay (*window);
    window->addAndMakeVisible (overlay);
    overlay->setBounds (0, 0, window->getWidth(), window->getHeight());
    return overlay;
}
}
