#pragma once
#include "library/Library.h"
#include "ui/Buttons.h"
#include <optional>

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

    /// Draws the preview anew: another track, a pause, a resume.
    void previewChanged();
    /// Repaints what moved since the last look (the marker's column, the elapsed time),
    /// as the library screen's timer calls it while the preview plays; whether anything did.
    bool followPreview();
    /// Where the bar draws the preview: the marker's column in the bar and whole seconds.
    struct Position
    {
        int marker = 0, seconds = 0;
        bool operator== (const Position& o) const { return marker == o.marker && seconds == o.seconds; }
    };
    /// The preview's position now, as the bar would draw it; none without a previewed track.
    std::optional<Position> position() const;
    /// The elapsed time's place in the bar.
    juce::Rectangle<int> elapsedArea() const;
    /// The marker's place in the bar at a column.
    juce::Rectangle<int> markerArea (int column) const;

private:
    ombrex::Library& library;
    PreviewPlayer& preview;
    IconButton close;
    juce::Rectangle<int> seek;
    bool dragging = false;
    /// The position drawn, as followPreview last saw it (the paint draws this one, so
    /// that what a repaint of any part shows matches what the next look repaints).
    std::optional<Position> shown;

    juce::Rectangle<int> buttonSquare() const;
    double totalSeconds (const ombrex::Track&) const;
    void seekTo (int x);
};
