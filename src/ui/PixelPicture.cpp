#include "ui/PixelPicture.h"
#include <cmath>

float PixelPicture::deviceScale (juce::Graphics& g)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    return s > 0.0f ? s : 1.0f;
}

float PixelPicture::expectedScale (const juce::Component& component)
{
    float s = 1.0f;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        s *= std::sqrt (std::abs (c->getTransform().getDeterminant()));
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    return s * desktop.getGlobalScaleFactor() * (display != nullptr ? (float) display->scale : 1.0f);
}

void PixelPicture::blit (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> topLeft)
{
    if (! image.isValid() || ! (scale > 0.0f))
        return;
    juce::Graphics::ScopedSaveState save (g);
    // With the context's scale undone the image's pixels map one to one onto the device's;
    // low quality makes the framework copy at the nearest whole pixel instead of filtering
    // a fractional offset.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f); // images take the alpha of the current colour
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (topLeft));
}

void PixelPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key,
                         const std::function<void (juce::Graphics&)>& paint)
{
    const float s = deviceScale (g);
    if (! image.isValid() || bounds.getWidth() != area.getWidth() || bounds.getHeight() != area.getHeight()
        || std::abs (s - scale) > 0.001f || key != pictureKey)
    {
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * s)),
                             juce::jmax (1, juce::roundToInt ((float) area.getHeight() * s)), true);
        juce::Graphics cg (image);
        cg.addTransform (juce::AffineTransform::scale (s));
        paint (cg);
        scale = s;
        pictureKey = key;
    }
    bounds = area;
    blit (g, image, scale, area.getPosition().toFloat());
}
