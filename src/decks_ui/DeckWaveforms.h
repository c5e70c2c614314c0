#pragma once
#include "decks_ui/DeckKeys.h"
#include "decks/DecksModel.h"
#include <array>

/** The strip above the decks row: two scrolling waveform rows (deck A above deck B)
    centred on each deck's play position, with beat lines, bar markers and numbers,
    hot cues, the cue point, a playhead, a deck badge and two zoom keys. It reads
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
    /// The seconds shown across a row now.
    double span() const noexcept { return spans[(size_t) zoomStep]; }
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
    void paintRow (juce::Graphics& g, int deck, double S);
};
