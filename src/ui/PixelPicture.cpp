/*
 * Keeps one image at device resolution and copies it to the context, making it again only when
 * size, scale or key no longer fit. prepare can have the shapes drawn on another thread
 * beforehand; draw takes that result if it matches, otherwise paints the shapes itself, then adds
 * the second layer and blits. Both describe a picture through kindOf, so their pixel sizes round
 * alike.
 */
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
    // The determinant is the factor for areas, so its root is the factor for lengths: a transform
    // to half size has 0.25 and gives 0.5. Nested transforms multiply.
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
    // At scale 2 an image 200 pixels wide is drawn at 0.5, as 100 logical units, which a context
    // scale of 2 turns back into 200 pixels.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (topLeft));
}

PixelPicture::Kind PixelPicture::kindOf (juce::Rectangle<int> area, float s, juce::int64 key) noexcept
{
    // At least one pixel each way, so an empty area still gets a valid image. 33 units at 1.25 are
    // 41.25, so 41 pixels.
    return { juce::jmax (1, juce::roundToInt ((float) area.getWidth() * s)),
             juce::jmax (1, juce::roundToInt ((float) area.getHeight() * s)), key, s };
}

bool PixelPicture::fits (juce::Rectangle<int> area, float s, juce::int64 key) const noexcept
{
    // Position is not compared, so a picture whose area only moved is reused.
    return image.isValid() && bounds.getWidth() == area.getWidth() && bounds.getHeight() == area.getHeight()
        && std::abs (s - scale) <= 0.001f && key == pictureKey;
}

void PixelPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key,
                         const std::function<void (juce::Graphics&)>& paint)
{
    draw (g, area, key, paint, {});
}

void PixelPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 key,
                         const std::function<void (juce::Graphics&)>& shapes, const std::function<void (juce::Graphics&)>& over)
{
    const float s = deviceScale (g);
    if (! fits (area, s, key))
    {
        const auto kind = kindOf (area, s, key);
        if (auto made = ahead.take (kind))
            image = std::move (*made);
        else
        {
            ahead.drop();
            image = juce::Image (juce::Image::ARGB, kind.width, kind.height, true);
            juce::Graphics cg (image);
            cg.addTransform (juce::AffineTransform::scale (s));
            shapes (cg);
            ++paintedHere;
        }
        // Runs for a picture taken from prepare as well, since that one holds only the shapes.
        if (over)
        {
            juce::Graphics cg (image);
            cg.addTransform (juce::AffineTransform::scale (s));
            over (cg);
        }
        scale = s;
        pictureKey = key;
    }
    bounds = area;
    blit (g, image, scale, area.getPosition().toFloat());
}

void PixelPicture::prepare (juce::Rectangle<int> area, float s, juce::int64 key, std::function<void (juce::Graphics&)> shapes)
{
    if (area.isEmpty() || ! (s > 0.0f) || fits (area, s, key))
        return;
    const auto kind = kindOf (area, s, key);
    // The lambda holds its own kind and shapes and does not capture this, so the drawing reads no
    // member of this object.
    ahead.make (kind, [kind, shapes = std::move (shapes)] {
        // A software image: the framework allows drawing one on another thread when
        // nothing else touches it.
        juce::Image made (juce::Image::ARGB, kind.width, kind.height, true, juce::SoftwareImageType());
        juce::Graphics cg (made);
        cg.addTransform (juce::AffineTransform::scale (kind.scale));
        shapes (cg);
        return made;
    });
}
