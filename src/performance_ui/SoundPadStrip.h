#pragma once
#include "core/JuceIncludes.h"
#include "ui/Icons.h"
#include "ui/ValueControls.h"
#include <array>

class OmbrexLumo;

namespace LumoUI
{
/** The row of six sound pads on the live decks screen: a title block, six pads that
    sound while the mouse holds them (right-click for their menu, drop a file to assign
    it) and the pads' level knob. Repaints on the pad bank's change messages and when
    the owner's timer sees the held pads change. Message thread. */
class SoundPadStrip : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::FileDragAndDropTarget,
                      private juce::ChangeListener
{
public:
    explicit SoundPadStrip (OmbrexLumo& owner);
    ~SoundPadStrip() override;

    void showMenu (int pad);
    void rename (int pad);
    /// The pad under a point, or -1.
    int padAt (juce::Point<int> p) const;
    /// The pad's colour: its built-in sound's, else the file colour.
    juce::Colour padColour (int pad) const;
    /// The glyph for a pad name.
    static Icons::Name glyphFor (const juce::String& name);
    /// The second line of a pad: "1 · 0:01", "2 · empty".
    juce::String secondLine (int pad) const;
    /// Stores a new name (trimmed, at most 40 characters; blank keeps the old) and saves.
    void applyName (int pad, const juce::String& text);
    /// A pad's area as laid out by the last resized (empty outside 0..5).
    juce::Rectangle<float> padArea (int pad) const
    {
        return pad >= 0 && pad < (int) pads.size() ? pads[(size_t) pad] : juce::Rectangle<float>();
    }
    /// The pad under the pointer, the pad a dragged file would go to; -1 for none.
    int hoveredPad() const noexcept { return hoverPad; }
    int dropTarget() const noexcept { return dropPad; }
    /// Whether the pad was drawn held the last time the strip painted (the owner's timer
    /// repaints when the engine's held flags differ).
    bool paintedHeld (int pad) const noexcept { return pad >= 0 && pad < (int) heldCopies.size() && heldCopies[(size_t) pad]; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragMove (const juce::StringArray&, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    Knob knob { {}, { 0.0, 1.0 } };
    std::array<juce::Rectangle<float>, 6> pads;
    juce::Rectangle<float> titleArea;
    int heldPad = -1, hoverPad = -1, dropPad = -1;
    /// The engine's held flags as last painted.
    std::array<bool, 6> heldCopies {};

    OmbrexLumo& owner;
};
}
