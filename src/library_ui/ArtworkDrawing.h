#pragma once
#include "core/JuceIncludes.h"

class ArtworkCache;

/** Drawing of covers and of the record-shaped placeholder. Message thread. */
namespace Artwork
{
/// The image cropped into a rounded square filling r, or the placeholder for a null image.
void draw (juce::Graphics& g, juce::Rectangle<float> r, const juce::Image& image);

/// draw with the cache's image of that track.
void drawTrack (juce::Graphics& g, juce::Rectangle<float> r, ArtworkCache& cache, const juce::String& trackId);
}
