#pragma once
#include "analysis/BeatGrid.h"
#include "analysis/Waveform.h"
#include "core/JuceIncludes.h"
#include "library/Track.h"
#include <optional>

/** Drawing shared by the library, the decks, the side panel, the mix editor and the
    timeline: a track's detailed three-band waveform with beat lines and a marker, the
    glowing overview outline, the preview button, the M:SS clock and the drag card.
    Message thread (paint routines and drag starts). The only state is the overview's
    small cache of measured peaks. */
namespace LibraryDrawing
{
/** Gains of the low, mid and high bands; 1 leaves a band as it is. */
struct BandLevels
{
    float low = 1.0f, mid = 1.0f, high = 1.0f;
};

/** Colours of the low, mid and high layers of waveform(). */
struct BandColours
{
    juce::Colour low, mid, high;
};

/// The waveform between start and start + length seconds (the whole track when length
/// is 0 or less) as one-pixel column bars per band, beat lines behind them when a grid
/// is given and a beat is at least 3 px wide, and a red marker: at the centre when a
/// length is given, else at marker seconds of the whole track. Without points and
/// without a length it draws only a faint centre line.
void waveform (juce::Graphics& g, const ombrex::Waveform& waveform, juce::Rectangle<float> area, juce::Colour colour,
               double start, double length, const std::optional<ombrex::BeatGrid>& grid, std::optional<double> marker,
               BandLevels levels = {}, const std::optional<BandColours>& colours = std::nullopt);

/// A smoothed three-band outline of start .. start + length seconds, scaled against the
/// waveform's 97th-percentile peak; palette 0 is orange, any other green. Draws nothing
/// without points or without a positive length. The peak of a waveform is measured
/// once per waveform revision and kept for the last hundred or so drawn.
void overviewWaveform (juce::Graphics& g, const ombrex::Waveform& waveform, juce::Rectangle<float> area, int palette,
                       double start, double length, BandLevels levels = {});

/// The outline of overviewWaveform() with its columns on a fixed time grid: column k
/// covers k .. k + 1 times columnSeconds of the track wherever the window starts, so two
/// windows a whole number of pixels apart draw the same pixels, shifted (a scrolling
/// view can draw a wide strip once and show parts of it). Clipped to the area plus the
/// glow's reach; nothing without points or a positive length.
void overviewStrip (juce::Graphics& g, const ombrex::Waveform& waveform, juce::Rectangle<float> area, int palette, double start,
                    double length, double columnSeconds, BandLevels levels = {});

/// The round play (or, while playing, pause) button of a track preview.
void previewButton (juce::Graphics& g, juce::Rectangle<float> area, bool playing, bool hovered);

/// Whole minutes and two-digit seconds ("3:07"); "0:00" for 0 or less.
juce::String clock (double seconds);

/// The 240 x 40 card that follows the pointer while a track is dragged, at the primary
/// display's scale (1 when there is no display).
juce::ScaledImage dragImage (const ombrex::Track& track);

/// How many peaks the overview has measured since the process started (tests, benchmarks).
int peakMeasurements() noexcept;
}
