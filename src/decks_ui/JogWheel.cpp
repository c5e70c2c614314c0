#include "decks_ui/JogWheel.h"
#include <cmath>

JogWheel::JogWheel() = default;
JogWheel::~JogWheel() = default;

double JogWheel::radius (int width, int height) noexcept
{
    return (juce::jmin (width, height) - 26) / 2.0;
}

std::optional<double> JogWheel::pointerAngle (juce::Point<float> p, int width, int height) noexcept
{
    const double dx = p.x - width / 2.0, dy = p.y - height / 2.0;
    if (std::hypot (dx, dy) < 6.0)
        return std::nullopt;
    return std::atan2 (dy, dx) * 180.0 / juce::MathConstants<double>::pi;
}

double JogWheel::wrap (double d) noexcept
{
    while (d > 180.0)
        d -= 360.0;
    while (d < -180.0)
        d += 360.0;
    return d;
}

void JogWheel::mouseDown (const juce::MouseEvent& e)
{
    const auto a = pointerAngle (e.position, getWidth(), getHeight());
    referenceValid = a.has_value();
    if (a)
        lastAngle = *a;
    if (onTouch)
        onTouch (true);
}

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    const auto a = pointerAngle (e.position, getWidth(), getHeight());
    if (! a)
        return;
    if (referenceValid && onTurn)
    {
        const double d = wrap (*a - lastAngle);
        if (d != 0.0)
            onTurn (d, d * juce::MathConstants<double>::pi / 180.0 * radius (getWidth(), getHeight()));
    }
    lastAngle = *a;
    referenceValid = true;
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    referenceValid = false;
    if (onTouch)
        onTouch (false);
}

void JogWheel::paint (juce::Graphics& g)
{
    if (radius (getWidth(), getHeight()) <= 0.0)
        return;
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    if (! platterImage.isValid() || platterImage.getWidth() != w || platterImage.getHeight() != h
        || std::abs (scale - cacheScale) > 0.01f || colour != cacheColour)
    {
        for (const bool ring : { true, false })
        {
            auto& image = ring ? ringImage : platterImage;
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
            juce::Graphics cg (image);
            cg.addTransform (juce::AffineTransform::scale (scale));
            drawPlatter (cg, ring, 0.0f);
        }
        cacheScale = scale;
        cacheColour = colour;
    }
    // Everything inside the ring turns with the platter; the ring itself is round.
    const auto toLocal = juce::AffineTransform::scale (1.0f / scale);
    g.setOpacity (1.0f);
    g.drawImageTransformed (ringImage, toLocal);
    const float theta = (float) (angle * juce::MathConstants<double>::pi / 180.0);
    g.drawImageTransformed (platterImage, toLocal.rotated (theta, (float) getWidth() / 2.0f, (float) getHeight() / 2.0f));
}

void JogWheel::drawPlatter (juce::Graphics& g, bool ringOnly, float theta) const
{
    const float cx = getWidth() / 2.0f, cy = getHeight() / 2.0f;
    const float R = (float) radius (getWidth(), getHeight());
    if (R <= 0.0f)
        return;
    const float twoPi = juce::MathConstants<float>::twoPi;
    auto circle = [cx, cy] (float r) { return juce::Rectangle<float> (2 * r, 2 * r).withCentre ({ cx, cy }); };

    if (ringOnly)
    {
        juce::Path ring;
        ring.addEllipse (circle (R + 9.0f));
        const float widths[] = { 11.0f, 8.0f, 5.0f }, alphas[] = { 0.07f, 0.14f, 0.21f };
        for (int i = 0; i < 3; ++i)
        {
            g.setColour (colour.withAlpha (alphas[i]));
            g.strokePath (ring, juce::PathStrokeType (widths[i]));
        }
        g.setColour (colour.withAlpha ((juce::uint8) 0xf2));
        g.strokePath (ring, juce::PathStrokeType (2.2f));
        return;
    }

    g.setColour (juce::Colour (0xff0b0b0d));
    g.fillEllipse (circle (R + 9.0f - 1.5f));
    for (int k = 0; k < 64; ++k)
    {
        const float a = theta + (float) k * twoPi / 64.0f;
        const bool major = k % 16 == 0;
        const float r0 = (major ? 0.8f : 0.83f) * R, r1 = 0.95f * R;
        g.setColour (major ? juce::Colour (0xffd9d9d9) : juce::Colour (0xcc8c8c8c));
        g.drawLine (cx + r0 * std::cos (a), cy + r0 * std::sin (a), cx + r1 * std::cos (a), cy + r1 * std::sin (a),
                    major ? 2.0f : 1.3f);
    }

    const float L = 0.76f * R;
    g.setColour (juce::Colour (0xff050506));
    g.fillEllipse (circle (L + 2.0f));
    for (int k = 0; k < 96; ++k)
    {
        const float a0 = theta + twoPi * (float) k / 96.0f, a1 = theta + twoPi * (float) (k + 1) / 96.0f + 0.01f;
        const double level =
            0.11 + 0.17 * (0.5 + 0.5 * std::cos (2.0 * (2.0 * juce::MathConstants<double>::pi * k / 96.0 - 0.8)));
        const auto byte = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (level * 255.0));
        juce::Path wedge;
        wedge.startNewSubPath (cx, cy);
        wedge.lineTo (cx + L * std::cos (a0), cy + L * std::sin (a0));
        wedge.lineTo (cx + L * std::cos (a1), cy + L * std::sin (a1));
        wedge.closeSubPath();
        g.setColour (juce::Colour (byte, byte, byte));
        g.fillPath (wedge);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, cx, cy,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x8c), cx + L, cy, true));
    g.fillEllipse (circle (L));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawEllipse (circle (L - 1.0f), 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f)
                       .withCentre ({ cx + 0.86f * L * std::sin (theta), cy - 0.86f * L * std::cos (theta) }));
}
