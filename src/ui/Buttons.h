#pragma once
#include "ui/Icons.h"
#include "ui/Restyle.h"
#include "ui/Theme.h"
#include <functional>
#include <optional>
#include <utility>

/** The base of every button of the program's own: a framework button with the
    pointing-hand cursor; subclasses paint. Clicks, toggling, tooltips and
    enablement are the framework button's. Message thread. */
class PressButton : public juce::Button
{
public:
    PressButton();
    ~PressButton() override;

    /// The drawing rectangle while pressed: shrunk by 3.5 % of its width on the
    /// left and right and 3.5 % of its height at the top and bottom.
    static juce::Rectangle<float> pressedInset (juce::Rectangle<float> r, bool down);

protected:
    /// Stores a value the paint reads and repaints when it changed.
    template <typename T, typename V>
    void restyle (T& field, V&& newValue)
    {
        ui::restyle (*this, field, std::forward<V> (newValue));
    }
};

/** A rounded toolbar button with a title, an optional icon and an accent colour.
    A light grey or white accent gives a neutral grey key; any other colour fills
    the key with it. */
class ChromeButton : public PressButton
{
public:
    ChromeButton (const juce::String& title, std::optional<Icons::Name> icon, juce::Colour colour);
    ~ChromeButton() override;

    /// Replaces the title and the accessibility title.
    void setTitle (const juce::String& newTitle);
    const juce::String& getTitleText() const noexcept { return title; }

    /// The width in whole pixels that fits the icon, the title and the margins.
    int idealWidth() const;

    /// True for a light grey or white accent (largest channel above 0.8 x 255, nearly unsaturated).
    static bool isNeutral (juce::Colour c);
    /// The content colour on a coloured accent: dark ink on bright accents.
    static juce::Colour contentOn (juce::Colour accent);

    /// Each of these stores the style and repaints when it changed.
    ChromeButton& setAccent (juce::Colour c);
    ChromeButton& setIcon (std::optional<Icons::Name> i);
    ChromeButton& setTextHeight (float h);
    /// On: upper case, ExtraBold, letter-spaced; off: the title as is in SemiBold.
    ChromeButton& setCaps (bool c);
    juce::Colour getAccent() const noexcept { return accent; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::Colour accent;
    std::optional<Icons::Name> icon;
    float textHeight = 11.0f;
    bool caps = true;
    juce::String title;
    float textWidth() const;
};

/** A bare icon, optionally inside a coloured disc. */
class IconButton : public PressButton
{
public:
    IconButton();
    ~IconButton() override;

    /// Each of these stores the style and repaints when it changed.
    IconButton& setIcon (Icons::Name i);
    IconButton& setIconColour (juce::Colour c);
    /// On: the icon in the face colour on a disc of the icon colour.
    IconButton& setFilled (bool f);

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    Icons::Name icon = Icons::Plus;
    juce::Colour colour { Theme::label };
    bool filled = false;
};

/** A glossy round key with an icon; lit adds a glow, ring an outline. Hover does not change it. */
class RoundButton : public PressButton
{
public:
    RoundButton();
    ~RoundButton() override;

    /// Each of these stores the style and repaints when it changed.
    RoundButton& setIcon (Icons::Name i);
    RoundButton& setKeyColour (juce::Colour c);
    RoundButton& setLit (bool l);
    RoundButton& setRing (bool r);
    bool isLit() const noexcept { return lit; }
    Icons::Name getIcon() const noexcept { return icon; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    Icons::Name icon = Icons::Play;
    juce::Colour colour { Theme::deckA };
    bool lit = false;
    bool ring = false;
};

/** A round question mark that opens a help page below the vendor's web site. */
class HelpButton : public PressButton
{
public:
    explicit HelpButton (const juce::String& topic);
    ~HelpButton() override;

    /// Changes the page and sets the tooltip again.
    void setTopic (const juce::String& newTopic);
    const juce::String& getTopic() const noexcept { return topic; }
    /// The address the button opens: the site, "/" and the topic.
    juce::String helpAddress() const;

    void clicked() override;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::String topic;
};

/** A text-only button. */
class LinkButton : public PressButton
{
public:
    LinkButton();
    ~LinkButton() override;

    /// Each of these stores the style and repaints when it changed.
    LinkButton& setText (const juce::String& t);
    LinkButton& setTextColour (juce::Colour c);
    LinkButton& setTextHeight (float h);
    const juce::String& getText() const noexcept { return text; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::String text;
    juce::Colour colour { Theme::transport };
    float textHeight = 11.0f;
};

/** An up/down key: a press in the upper half steps +1, in the lower half -1. */
class Stepper : public PressButton
{
public:
    Stepper();
    ~Stepper() override;

    std::function<void (int)> onStep;

    void mouseDown (const juce::MouseEvent&) override;
    void clicked() override;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    bool up = true; ///< the direction of the last press
};
