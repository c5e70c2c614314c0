#pragma once
#include "core/JuceIncludes.h"
#include "library/Library.h"
#include "ui/NamedParts.h"

class BeatGridEditor;
class PreviewPlayer;

/** The eight hot cue pads of the track info sheet. A click on a set pad moves the grid
    editor to the cue and previews from there; a click on an empty pad stores a cue at
    the preview position (or the grid editor's), snapped to the beat; a right click
    offers jump, set or move, rename and clear. Edits go into the library's track and
    are saved at once. Message thread. */
class HotCuePads : public juce::Component, public juce::SettableTooltipClient, public NamedParts
{
public:
    HotCuePads (ombrex::Library& library, PreviewPlayer& preview, const juce::String& trackId, BeatGridEditor* editor);
    ~HotCuePads() override;

    /// Where a new cue goes: the preview position while this track is previewed, else
    /// the grid editor's, snapped to the nearest beat (never before 0).
    double currentPosition() const;
    /// Stores the current position in the slot (its name and loop length stay).
    void set (int slot);
    /// Removes the slot's cue, name and loop length.
    void clear (int slot);
    /// Moves the grid editor to the slot's cue and previews from there.
    void jump (int slot);
    /// Asks for the slot's name in a small window.
    void rename (int slot);
    /// What the rename window's closing does: with result 1 the trimmed text becomes the name.
    void finishRename (int slot, int result, const juce::String& text);

    /// The pad under a point, -1 in the gaps and outside.
    int padAt (juce::Point<int> p) const;
    /// The pad's rectangle.
    juce::Rectangle<float> padBounds (int slot) const;
    /// The pads as "Hot cue 1" to "Hot cue 8", for the UI script.
    std::vector<NamedPart> namedParts() const override;
    /// The right-click menu of a pad (walked by tests).
    juce::PopupMenu buildMenu (int slot);
    int hoveredPad() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /// A cue time as minutes, two-digit seconds and tenths ("1:23.3").
    static juce::String cueClock (double seconds);

private:
    ombrex::Library& library;
    PreviewPlayer& preview;
    juce::String trackId;
    BeatGridEditor* editor;
    int hovered = -1;
    std::unique_ptr<juce::AlertWindow> renameWindow;

    float padWidth() const;
    /// Repaints the pads and the grid editor once the library took a change (saved and announced).
    void showChange (bool changed);
};
