#pragma once
#include "ui/Buttons.h"

/** A deck transport key (Cue, Play, Sync, Loop ...): a rounded key with an
    upper-case, letter-spaced title, an optional icon and menu chevron, that fills
    with its lit colour while active. Owners set the fields and repaint. */
class TransportButton : public PressButton
{
public:
    TransportButton (const juce::String& title, Icons::Name icon, juce::Colour colour);
    ~TransportButton() override;

    juce::String title;
    Icons::Name icon;
    juce::Colour accent;
    juce::Colour litColour { Theme::deckA };
    bool lit = false;
    bool strong = false; ///< lit: add a glow; not lit: fill with the accent
    bool ring = false;
    bool showIcon = true;
    bool menuChevron = false; ///< a small down chevron for keys that open a menu
    float textHeight = 12.0f;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

/** A square performance pad, drawn as a glowing coloured pad or, in key style, as
    a raised key; with a title, an optional second line and an optional icon. */
class PadButton : public PressButton
{
public:
    PadButton (const juce::String& title, juce::Colour colour);
    ~PadButton() override;

    juce::String title;
    juce::String secondLine;
    juce::Colour colour;
    bool on = false;
    double level = 0; ///< 0..1, the on strength when levelDriven
    bool levelDriven = false;
    float textHeight = 10.0f;
    float inset = 6.0f; ///< room around the pad for its glow
    std::optional<Icons::Name> icon;
    bool keyStyle = false;

    /// The on strength: the level when level-driven, 1 when on, 0 when off.
    double strength() const noexcept;
    /// The title's colour on a pad of that colour and on strength.
    static juce::Colour contentColour (juce::Colour colour, float strength) noexcept;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};
