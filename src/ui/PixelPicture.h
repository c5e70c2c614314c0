#pragma once
#include "core/JuceIncludes.h"
#include "ui/MadeAhead.h"
#include <functional>

/** A picture drawn once at the device pixel size of the context it is shown in and
    then copied pixel for pixel: a component under a scale transform (the decks row is
    drawn scaled to fit) would otherwise resample a cached image on every paint, which
    costs more than the drawing it saves. Redrawn when the area's size, the context's
    scale or the owner's key changes. Its shapes can be drawn ahead of the first paint on
    a thread of their own (prepare), and its text over them when it is first shown.
    Message thread. */
class PixelPicture
{
public:
    /// Device pixels per logical pixel of the context (its transform's scale).
    static float deviceScale (juce::Graphics& g);
    /// The device scale a component's paint is likely to see, before it paints: its own
    /// and its parents' transforms, the interface scale and the main display's.
    static float expectedScale (const juce::Component& component);

    /// Copies image, drawn at scale device pixels per logical pixel, into g with its top
    /// left at topLeft (logical), without resampling when g's own scale is that scale:
    /// the copy lands on the nearest whole device pixel.
    static void blit (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> topLeft);

    /// Draws the picture of area in g, first painting it afresh through paint (in the
    /// area's logical coordinates, origin at the area's top left) when it is missing or
    /// its size, g's scale or key changed.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key, const std::function<void (juce::Graphics&)>& paint);

    /// As draw, for a picture in two layers: shapes, which prepare may have drawn ahead,
    /// and over them what only the message thread draws (text), drawn when the picture is
    /// made or taken from prepare.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key, const std::function<void (juce::Graphics&)>& shapes,
               const std::function<void (juce::Graphics&)>& over);

    /// Starts drawing the shapes of the picture of an area of that size, at scale device
    /// pixels per pixel and for that key, on a thread of their own, so that the first draw
    /// that fits only copies them. shapes runs on that thread: it draws shapes and images
    /// only, no text, and reads nothing the message thread changes (it gets values, not a
    /// component). Nothing when that picture is shown or being made already.
    void prepare (juce::Rectangle<int> area, float scale, juce::int64 key, std::function<void (juce::Graphics&)> shapes);

    /// Forgets the picture: the next draw paints it afresh.
    void clear() noexcept { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }
    /// How many times a draw painted the shapes itself (none was made ahead that fits).
    int paintedAtDraw() const noexcept { return paintedHere; }

private:
    juce::Image image;
    juce::Rectangle<int> bounds;
    float scale = 0.0f;
    juce::int64 pictureKey = 0;
    int paintedHere = 0;

    /** What a picture is drawn for: its device pixel size and key. */
    struct Kind
    {
        int width = 0, height = 0;
        juce::int64 key = 0;
        float scale = 0.0f;
        bool operator== (const Kind& other) const noexcept
        {
            return width == other.width && height == other.height && key == other.key && std::abs (scale - other.scale) <= 0.001f;
        }
    };
    MadeAhead<juce::Image, Kind> ahead { "panel picture" };
    static Kind kindOf (juce::Rectangle<int> area, float scale, juce::int64 key) noexcept;
    bool fits (juce::Rectangle<int> area, float scale, juce::int64 key) const noexcept;
};
