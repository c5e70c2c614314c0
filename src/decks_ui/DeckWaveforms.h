#pragma once
#include "decks_ui/DeckKeys.h"
#include "decks/DecksModel.h"
#include "library_ui/LibraryDrawing.h"
#include "ui/PixelPicture.h"
#include <array>
#include <optional>

/** The strip above the decks row: two scrolling waveform rows (deck A above deck B)
    centred on each deck's play position, in playback time, with beat lines, bar markers
    and numbers, the running loop, hot cues, the cue point, a playhead, a deck badge and
    two zoom keys. It reads
    everything from the decks' model and the library at paint time; a horizontal drag
    on a row moves that deck. Message thread; the screen calls refresh() every tick, which
    repaints only the rows whose picture changed. Each row's waveform is drawn once into
    a strip wider than the row and blitted at the scroll offset; as the deck plays the
    strip is shifted and only the newly exposed part drawn. */
class DeckWaveforms : public juce::Component
{
public:
    /** The parts of the live decks controller the waveforms read and move. */
    struct Parts
    {
        const live::DecksModel& model;
        live::Transport& transport;
        const live::Loops& loops;
        const live::Tempo& tempo;
        const live::Mixer& mixer;
        live::DeckLibrary& library;
        /// Where the strip keeps its zoom.
        juce::PropertiesFile& settings;
    };

    explicit DeckWaveforms (const Parts& decks);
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

    /** What a row shows, rounded to what can be seen: the window's start in whole
        pixels, and everything else it draws from. Equal states paint equal rows. */
    struct RowState
    {
        juce::String trackId;
        std::uint64_t revision = 0; ///< the waveform's
        long long scroll = 0;       ///< the window's start in device pixels of the track
        double span = 0.0;          ///< seconds of the track across the row
        std::array<float, 3> levels {};
        std::array<double, ombrex::Track::numHotCues> cues {}; ///< -1 where unset
        double cue = 0.0;
        double loopStart = -1.0, loopEnd = -1.0;
        double bpm = 0.0, firstBeat = 0.0;
        bool operator== (const RowState&) const = default;
    };
    /// The state a deck's row shows now.
    RowState rowState (int deck) const;
    /// The areas to repaint to go from what was shown to what is to be shown, given the
    /// rows' rectangles; empty when nothing changed.
    static juce::RectangleList<int> changedAreas (const std::array<RowState, 2>& shown, const std::array<RowState, 2>& now,
                                                  const std::array<juce::Rectangle<float>, 2>& rows);
    /// Repaints the rows whose state changed since the last call (the screen's tick).
    void refresh();

    /// Draws each waveform straight into its row (false) instead of blitting a cached
    /// strip (tests compare the two).
    void setStripCache (bool on) noexcept { stripCache = on; }

    /// Starts making the strip's rounded face for the scale it will be shown at on a thread
    /// of its own, so that its first paint only copies it (the owner calls it once laid out).
    void preparePictures();
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    KeyButton zoomOut { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), Theme::ledGreen };
    KeyButton zoomIn { "+", Theme::ledGreen };
    bool stripCache = true;
    int zoomStep = 2;
    juce::Rectangle<int> spanArea;
    const Parts decks;
    int dragDeck = -1;
    double dragStart = 0.0;
    PixelPicture background;

    /** A row's waveform drawn for a wider window than the row, at the display's pixel
        scale: column 0 of the image is the track's pixel first (in units of the key's
        seconds per pixel), and the image's top is the row's top less one logical pixel. */
    struct Strip
    {
        juce::Image image;
        juce::String trackId;
        std::uint64_t revision = 0;
        size_t points = 0;
        double span = 0.0;
        float scale = 0.0f;
        int rowWidth = 0, rowHeight = 0;
        std::array<float, 3> levels {};
        long long first = 0;
    };
    std::array<Strip, 2> strips;
    std::array<RowState, 2> shown;
    float shownScale = 1.0f; ///< the pixel scale of the last paint, for rounding scroll positions

    void zoom (int step);
    /// Paints a deck's row showing S seconds of its track.
    void paintRow (juce::Graphics& g, int deck, double S);
    /// The waveform of a row over [t0, t0 + S), t0 on a whole device pixel.
    void paintWave (juce::Graphics& g, int deck, juce::Rectangle<float> area, double t0, double S,
                    const LibraryDrawing::BandLevels& levels, float scale);
};
