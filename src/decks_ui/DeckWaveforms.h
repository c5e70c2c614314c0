#pragma once
#include "decks_ui/DeckKeys.h"
#include "decks/DecksModel.h"
#include <array>
#include <optional>

/** The strip above the decks row: two scrolling waveform rows (deck A above deck B)
    centred on each deck's play position, in playback time, with beat lines, bar markers
    and numbers, the running loop, hot cues, the cue point, a playhead, a deck badge and
    two zoom keys. It reads
    everything from the decks' model and the library at paint time; a horizontal drag
    on a row moves that deck. Message thread; the screen repaints it every tick. */
class DeckWaveforms : public juce::Component
{
public:
    DeckWaveforms (const live::DecksModel& model, live::Transport& transport);
    ~DeckWaveforms() override;

    /// The shown spans in seconds; the zoom step indexes it.
    static constexpr std::array<double, 6> spans { 4.0, 6.0, 10.0, 16.0, 24.0, 32.0 };

    /// The rectangle of a deck's waveform row.
    juce::Rectangle<float> row (int deck) const;
    /// The seconds of playback shown across a row now.
    double span() const noexcept { return spans[(size_t) zoomStep]; }
    /// The seconds of a deck's track its row shows: the span played at the deck's rate, so
    /// that two synced decks show their bars equally wide.
    double trackSpan (int deck) const;

    /** Where a deck's grid falls in its row now, in pixels. */
    struct GridPlace
    {
        double barWidth = 0.0;   ///< the bar at the play position
        double beatOffset = 0.0; ///< the nearest beat line's distance from the playhead (negative: left of it)
    };
    /// The grid's place in a deck's row; empty without a track, a grid or a row.
    std::optional<GridPlace> gridPlace (int deck) const;
    /// The gain of an EQ band for a knob (-1..1) and the trim (-1..1, ±12 dB).
    static float bandLevel (double knob, double trim) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    KeyButton zoomOut { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), Theme::ledGreen };
    KeyButton zoomIn { "+", Theme::ledGreen };

private:
    int zoomStep = 2;
    juce::Rectangle<int> spanArea;
    const live::DecksModel& model;
    live::Transport& transport;
    int dragDeck = -1;
    double dragStart = 0.0;
    juce::Image background;
    juce::Rectangle<int> cacheBounds;
    float cacheScale = 0.0f;

    void zoom (int step);
    /// Paints a deck's row showing S seconds of its track.
    void paintRow (juce::Graphics& g, int deck, double S);
};
