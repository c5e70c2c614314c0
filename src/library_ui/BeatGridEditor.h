#pragma once
#include "core/JuceIncludes.h"
#include "library/Library.h"
#include <optional>

/** The waveform panel of the track info sheet: a 12-second zoom window with the beat
    grid over the waveform, where a drag slides the whole grid and an Alt-drag pins one
    beat onto its kick (a flexible grid with anchors), and below it the whole track with
    a marker at the zoom position, where a drag moves through the track. Hot cues show
    as flags. A drag changes a copy of the track's grid, shown as it goes, and the
    library's track takes it on release (saved and announced). Message thread. */
class BeatGridEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    BeatGridEditor (ombrex::Library& library, const juce::String& trackId);
    ~BeatGridEditor() override;

    /// The centre of the zoom window, in seconds of the track; where a new hot cue goes
    /// when the track is not being previewed.
    double position() const noexcept { return centre; }
    /// Moves the zoom window's centre there (seconds) and repaints on a change.
    void setPosition (double seconds);

    /// The zoom window: (10, 10, width - 20, 120).
    juce::Rectangle<int> zoomArea() const;
    /// The whole-track strip below it.
    juce::Rectangle<int> stripArea() const;

    /// The pin rule: beat 0 moves the first beat; another beat loses its anchors within
    /// half a beat and gets a new one when it stays more than 0.05 s inside its
    /// neighbours (first beat and other anchors); beats before 0 are never pinned.
    static void pinBeat (ombrex::Track& track, double beat, double time);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    enum Mode
    {
        none = 0,
        gridDrag = 1,
        scrub = 2,
        pin = 3
    };

    ombrex::Library& library;
    juce::String trackId;
    int mode = none;
    double centre = 30.0;
    double firstBeatAtPress = 0.0;
    std::vector<ombrex::BeatGrid::Anchor> anchorsAtPress;
    double pinnedBeat = 0.0;
    double pinnedTimeAtPress = 0.0;
    std::optional<ombrex::Track> draft; ///< the track with its grid as dragged, during a drag

    double trackLength (const ombrex::Track&) const;
    float zoomX (double time) const;
};
