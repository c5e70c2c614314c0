#pragma once
#include "ui/Buttons.h"

/** A deck transport key (Cue, Play, Sync, Loop ...): a rounded key with an
    upper-case, letter-spaced title, an optional icon and menu chevron, that fills
    with its lit colour while active. The painted title is apart from the component's
    title, which screen readers and the UI script use. */
class TransportButton : public PressButton
{
public:
    TransportButton (const juce::String& title, Icons::Name icon, juce::Colour colour);
    ~TransportButton() override;

    /// Each of these stores the style and repaints when it changed.
    TransportButton& setTitleText (const juce::String& t);
    TransportButton& setIcon (Icons::Name i);
    TransportButton& setAccent (juce::Colour c);
    TransportButton& setLitColour (juce::Colour c);
    TransportButton& setLit (bool l);
    /// Lit: add a glow; not lit: fill with the accent.
    TransportButton& setStrong (bool s);
    TransportButton& setRing (bool r);
    TransportButton& setShowIcon (bool s);
    /// A small down chevron for keys that open a menu.
    TransportButton& setMenuChevron (bool c);
    TransportButton& setTextHeight (float h);

    const juce::String& getTitleText() const noexcept { return title; }
    bool isLit() const noexcept { return lit; }
    bool hasRing() const noexcept { return ring; }
    float getTextHeight() const noexcept { return textHeight; }

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::String title;
    Icons::Name icon;
    juce::Colour accent;
    juce::Colour litColour { Theme::deckA };
    bool lit = false;
    bool strong = false;
    bool ring = false;
    bool showIcon = true;
    bool menuChevron = false;
    float textHeight = 12.0f;
};

/** A square performance pad, drawn as a glowing coloured pad or, in key style, as
    a raised key; with a title, an optional second line and an optional icon. */
class PadButton : public PressButton
{
public:
    PadButton (const juce::String& title, juce::Colour colour);
    ~PadButton() override;

    /// Each of these stores the style and repaints when it changed.
    PadButton& setTitleText (const juce::String& t);
    PadButton& setSecondLine (const juce::String& t);
    PadButton& setPadColour (juce::Colour c);
    PadButton& setOn (bool o);
    /// 0..1, the on strength when level-driven.
    PadButton& setLevel (double l);
    PadButton& setLevelDriven (bool d);
    PadButton& setTextHeight (float h);
    /// Room around the pad for its glow.
    PadButton& setInset (float i);
    PadButton& setIcon (std::optional<Icons::Name> i);
    PadButton& setKeyStyle (bool k);

    const juce::String& getTitleText() const noexcept { return title; }
    juce::Colour getPadColour() const noexcept { return colour; }
    bool isOn() const noexcept { return on; }
    double getLevel() const noexcept { return level; }
    bool isLevelDriven() const noexcept { return levelDriven; }

    /// The on strength: the level when level-driven, 1 when on, 0 when off.
    double strength() const noexcept;
    /// The title's colour on a pad of that colour and on strength.
    static juce::Colour contentColour (juce::Colour colour, float strength) noexcept;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    juce::String title;
    juce::String secondLine;
    juce::Colour colour;
    bool on = false;
    double level = 0;
    bool levelDriven = false;
    float textHeight = 10.0f;
    float inset = 6.0f;
    std::optional<Icons::Name> icon;
    bool keyStyle = false;
};
