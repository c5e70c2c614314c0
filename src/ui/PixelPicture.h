#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** A picture drawn once at the device pixel size of the context it is shown in and
    then copied pixel for pixel: a component under a scale transform (the decks row is
    drawn scaled to fit) would otherwise resample a cached image on every paint, which
    costs more than the drawing it saves. Redrawn when the area's size, the context's
    scale or the owner's key changes. Message thread. */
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

    /// Forgets the picture: the next draw paints it afresh.
    void clear() noexcept { image = {}; }
    bool isValid() const noexcept { return image.isValid(); }

private:
    juce::Image image;
    juce::Rectangle<int> bounds;
    float scale = 0.0f;
    juce::int64 pictureKey = 0;
};
