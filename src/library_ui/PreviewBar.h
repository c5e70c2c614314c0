#pragma once
#include "library/Library.h"
#include "ui/Buttons.h"

class PreviewPlayer;

/** The bar at the bottom of the library panel while a library track is previewed: a
    play/pause button, title and artist, elapsed time, the track's waveform as a seek
    area, the total time and a close button. Seeking keeps the preview playing or
    paused as it was. Message thread. */
class PreviewBar : public juce::Component
{
public:
    PreviewBar (ombrex::Library& library, PreviewPlayer& preview);
    ~PreviewBar() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /// Where the waveform and the seek presses are.
    juce::Rectangle<int> seekArea() const noexcept { return seek; }

private:
    ombrex::Library& library;
    PreviewPlayer& preview;
    IconButton close;
    juce::Rectangle<int> seek;
    bool dragging = false;

    juce::Rectangle<int> buttonSquare() const;
    double totalSeconds (const ombrex::Track&) const;
    void seekTo (int x);
};
