#pragma once
#include "ui/TransportButtons.h"
#include <functional>

/** A momentary deck key with a text label: lit while its owner's predicate says so,
    optionally dimmed or with a menu chevron; when onRightClick is set the right
    mouse button belongs to it. Message thread. */
class KeyButton : public PressButton
{
public:
    KeyButton (const juce::String& label, juce::Colour colour);
    ~KeyButton() override;

    std::function<void()> onRightClick; ///< when set, a right release runs it and never clicks

    /// The key is lit while the predicate says so, asked on every refresh and paint;
    /// without one it is never lit.
    void setLitWhen (std::function<bool()> predicate) { litWhen = std::move (predicate); }
    bool isLit() const { return litWhen && litWhen(); }

    const juce::String& label() const noexcept { return caption; }
    /// A new label shows at the next refresh (or paint).
    void setLabel (const juce::String& text) { caption = text; }
    /// A dimmed key shows at the next refresh (or paint).
    void setDimmed (bool on) noexcept { dimmed = on; }
    void setFontSize (float size) noexcept { fontSize = size; }
    /// Extra space between the label's letters; 0 for none.
    void setTracking (float amount) noexcept { tracking = amount; }
    /// Draws a menu chevron after the label.
    void setMenuArrow (bool on) noexcept { menuArrow = on; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /// Repaints when the label, the dimming or the predicate's answer differ from what
    /// the key last painted (its owner's tick).
    void refresh();

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    std::function<bool()> litWhen;
    juce::String caption;
    juce::Colour colour;
    float fontSize = 11.0f;
    float tracking = 0.0f;
    bool dimmed = false;
    bool menuArrow = false;
    bool shownLit = false, shownDimmed = false;
    juce::String shownLabel;
};

/** The square headphone-cue key: glows while its channel is cued, greys its glyph
    while no headphone output runs. Message thread. */
class CueKey : public PressButton
{
public:
    CueKey();
    ~CueKey() override;

    /// The key glows while the predicate says so; without one it never does.
    void setOnWhen (std::function<bool()> predicate) { onWhen = std::move (predicate); }
    /// The glyph greys while the predicate says no; without one it never does.
    void setAvailableWhen (std::function<bool()> predicate) { availableWhen = std::move (predicate); }

    /// Repaints when the predicates' answers differ from what the key last painted.
    void refresh();

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    std::function<bool()> onWhen, availableWhen;
    bool shownOn = false, shownAvailable = true;
};

/** A stem pad that reports every press and every release, so its owner can tell a
    tap from a hold. Message thread. */
class StemPad : public PadButton
{
public:
    StemPad (const juce::String& title, juce::Colour colour);
    ~StemPad() override;

    std::function<void()> onPress;
    std::function<void()> onRelease;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
