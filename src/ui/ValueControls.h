#pragma once
#include "ui/Theme.h"
#include <functional>
#include <optional>

/** The small value controls of the mixer, inspectors and sampler pages. Each is a
    plain component with setters, its own mouse handling and one change callback
    that fires on the message thread only when the user really changed the value;
    a setter called from code fires nothing unless it says so. */

/** A rotary knob turning through 270 degrees; dragging up by 150 px sweeps the range. */
class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob (const juce::String& label, juce::Range<double> range);
    ~Knob() override;

    /// Clamps into the range, stores and repaints; calls onChange only with notify.
    void setValue (double newValue, bool notify);
    /// The value as its owner words it ("250 ms"), shown between the dial and the label;
    /// empty shows none. Repaints when it changed.
    void setValueText (const juce::String& text);
    const juce::String& getValueText() const noexcept { return valueText; }
    /// The line the value text is drawn in (empty without one).
    juce::Rectangle<float> valueArea() const;
    double getValue() const noexcept { return value; }
    const juce::String& getLabel() const noexcept { return label; }

    /// Each of these stores the style and repaints when it changed.
    Knob& setLabel (const juce::String& l);
    Knob& setMaxDiameter (float d);
    /// Opaque: show the value arc.
    Knob& setAccent (juce::Colour c);
    /// Where a double-click returns to (none: the range's zero, or its minimum).
    Knob& setDefaultValue (std::optional<double> v);

    std::function<void (double)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String label;
    float maxDiameter = 34.0f;
    juce::Colour accent { juce::Colours::transparentBlack };
    std::optional<double> defaultValue;
    double minimum = 0, maximum = 1, value = 0, dragStart = 0;
    juce::String valueText;
    void change (double v);
};

/** A vertical channel fader, 0 (bottom) to 1 (top), with 11 px of travel margin at each end. */
class ChannelFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChannelFader();
    ~ChannelFader() override;

    /// Stores the value and repaints when it changed; calls nothing.
    void setValue (double v);
    double getValue() const noexcept { return value; }
    /// Where a double-click returns to (none: a double-click does nothing).
    ChannelFader& setDefaultValue (std::optional<double> v);
    /// Each of these stores the style and repaints when it changed.
    ChannelFader& setCapColour (juce::Colour c);
    ChannelFader& setTicks (bool t);

    std::function<void (double)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::optional<double> defaultValue;
    juce::Colour capColour { Theme::label };
    bool ticks = false;
    double value = 0;
};

/** The horizontal crossfader, -1 fully left to 1 fully right; a double-click centres it. */
class Crossfader : public juce::Component
{
public:
    Crossfader();
    ~Crossfader() override;

    /// Stores the value and repaints when it changed; calls nothing.
    void setValue (double v);
    double getValue() const noexcept { return value; }
    /// Stores the colour and repaints when it changed.
    Crossfader& setCapColour (juce::Colour c);

    std::function<void (double)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Colour capColour { Theme::label };
    double value = 0;
};

/** A single-choice row of segments; a click selects the segment under the pointer. */
class Segmented : public juce::Component
{
public:
    explicit Segmented (const juce::StringArray& items);
    ~Segmented() override;

    /// Each of these stores and repaints when it changed; neither calls onChange.
    Segmented& setItems (const juce::StringArray& newItems);
    Segmented& setSelected (int index);
    int getSelected() const noexcept { return selected; }

    std::function<void (int)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::StringArray items;
    int selected = 0;
};

/** A thin 0..1 amount bar with a thumb. Unlike the other controls it reports every
    press and drag step, changed or not. */
class AmountBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    AmountBar();
    ~AmountBar() override;

    /// Stores the value and repaints when it changed; calls nothing.
    void setValue (double v);
    double getValue() const noexcept { return value; }
    /// Where a double-click returns to.
    AmountBar& setDefaultValue (double v);
    /// Each of these stores the style and repaints when it changed; inactive dims the bar.
    AmountBar& setActive (bool a);
    AmountBar& setBarColour (juce::Colour c);
    bool isActive() const noexcept { return active; }

    std::function<void (double)> onChange;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseDown (e); }
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    double value = 0;
    double defaultValue = 0;
    bool active = true;
    juce::Colour colour { Theme::accentBlue };
};

/// Draws a fader cap with a horizontal or vertical grip line (shared by both faders).
void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> area, bool horizontalGrip, juce::Colour colour);
