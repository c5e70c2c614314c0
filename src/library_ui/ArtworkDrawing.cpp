/*
 * Paints cover art clipped to a rounded shape, or a drawn record when the image is null. Sizes are
 * fractions of the rectangle, so thumbnails and large covers keep the same look. drawTrack looks
 * the image up in the cache and hands it to draw.
 */
#include "library_ui/ArtworkDrawing.h"
#include "artwork/ArtworkCache.h"
#include "ui/Theme.h"

namespace Artwork
{
void draw (juce::Graphics& g, juce::Rectangle<float> r, const juce::Image& image)
{
    const float corner = 0.12f * r.getWidth();
    if (image.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (r, corner);
        g.reduceClipRegion (clip);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImage (image, r, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        return;
    }

    // A stylised record: a ring, an inner ring and the spindle hole.
    g.setColour (Theme::faceRaised);
    g.fillRoundedRectangle (r, corner);
    g.setColour (Theme::labelDim);
    const auto q = r.withSizeKeepingCentre (r.getWidth() * 0.5f, r.getHeight() * 0.5f);
    // A thirtieth of the width but at least 1: a ring 3 thick at width 90, and 1 rather than 0.8
    // at width 24.
    const float t = juce::jmax (r.getWidth() / 30.0f, 1.0f);
    g.drawEllipse (q, t);
    g.drawEllipse (q.withSizeKeepingCentre (q.getWidth() * 0.62f, q.getHeight() * 0.62f), 0.6f * t);
    g.fillEllipse (q.withSizeKeepingCentre (q.getWidth() * 0.16f, q.getHeight() * 0.16f));
}

void drawTrack (juce::Graphics& g, juce::Rectangle<float> r, ArtworkCache& cache, const juce::String& trackId)
{
    draw (g, r, cache.forTrack (trackId));
}
}
