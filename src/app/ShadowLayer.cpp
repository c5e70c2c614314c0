#include "app/ShadowLayer.h"
#include "core/ThreadStop.h"
#include <cmath>

namespace
{
/// A vertical gradient is one colour per line of pixels: filled line by line it costs a
/// small part of a gradient fill of the whole area.
void drawGradient (juce::Graphics& g, juce::Rectangle<int> area)
{
    juce::ColourGradient gradient (Theme::background.brighter (0.08f), 0, 0, Theme::background.darker (0.15f), 0, 1, false);
    gradient.addColour (0.3, Theme::background);
    const int h = area.getHeight();
    for (int y = 0; y < h; ++y)
    {
        g.setColour (gradient.getColourAtPosition (((double) y + 0.5) / (double) h));
        g.fillRect (area.getX(), area.getY() + y, area.getWidth(), 1);
    }
}
}

ShadowLayer::ShadowLayer (std::function<void()> made) : onMade (std::move (made)) {}

ShadowLayer::~ShadowLayer()
{
    liveness.revoke();
    latest->store (-1);
    // A layer being drawn is finished (a fraction of a second); a waiting one is dropped.
    ombrex::finishPoolPatiently (pool, "the panel shadows");
}

void ShadowLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, Key key, int screen)
{
    if (shown.isValid() && shownKey == key)
    {
        g.drawImage (shown, area.toFloat());
        return;
    }
    const bool standIn = shown.isValid() && shownScreen == screen && shownKey.width == key.width && shownKey.height == key.height;
    if (! asked.has_value() || *asked != key)
        ask (std::move (key), screen);
    if (standIn)
        g.drawImage (shown, area.toFloat());
    else
        drawGradient (g, area);
}

void ShadowLayer::ask (Key key, int screen)
{
    asked = key;
    askedScreen = screen;
    const int number = latest->fetch_add (1) + 1;
    pool.addJob ([this, key = std::move (key), number, newest = latest, token = liveness.token()] {
        if (newest->load() != number || ! token.isAlive())
            return;
        auto image = render (key);
        token.post ([this, key, image] {
            if (! asked.has_value() || *asked != key)
                return;
            shown = image;
            shownKey = key;
            shownScreen = askedScreen;
            asked.reset();
            ++count;
            if (onMade)
                onMade();
        });
    });
}

juce::Image ShadowLayer::render (const Key& key)
{
    const int w = juce::jmax (1, key.width), h = juce::jmax (1, key.height);
    const float s = key.scale;
    juce::Image layerImage (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Graphics ig (layerImage);
    drawGradient (ig, { 0, 0, w, h });
    ig.addTransform (juce::AffineTransform::scale (s));
    // The panels' faces cover their insides, so no shadow is drawn there.
    auto excludeInsides = [&key] (juce::Graphics& to, float scale) {
        for (const auto& p : key.panels)
            for (const auto& inside : Theme::insides (p))
            {
                const auto r = inside * scale;
                to.excludeClipRegion (
                    juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX()), (int) std::ceil (r.getY()),
                                                              (int) std::floor (r.getRight()), (int) std::floor (r.getBottom())));
            }
    };
    excludeInsides (ig, 1.0f);

    // The shadows are soft: they are blurred at half the size into a layer and drawn
    // enlarged, a quarter of the pixels to blur at half the radius.
    juce::Image half (juce::Image::ARGB, juce::jmax (1, (w + 1) / 2), juce::jmax (1, (h + 1) / 2), true,
                      juce::SoftwareImageType());
    {
        juce::Graphics lg (half);
        const float k = s / 2.0f;
        excludeInsides (lg, k);
        for (const auto& p : key.panels)
        {
            juce::Path path;
            path.addRoundedRectangle (p.x * k, p.y * k, p.width * k, p.height * k, p.radius * k);
            auto shadow = [&] (juce::Colour c, float radius, int dy) {
                juce::DropShadow (c, juce::jmax (1, juce::roundToInt (radius * k)), { 0, juce::roundToInt ((float) dy * k) })
                    .drawForPath (lg, path);
            };
            shadow (juce::Colour (0x8c000000), 18.0f, 6);
            if (p.glow != 0)
            {
                const auto rgb = juce::Colour (p.glow);
                shadow (rgb.withAlpha ((juce::uint8) 0x52), 26.0f, 0);
                shadow (rgb.withAlpha ((juce::uint8) 0x73), 8.0f, 0);
            }
        }
    }
    ig.drawImageTransformed (half, juce::AffineTransform::scale (2.0f / s));
    return layerImage;
}
