/*
 * Turns pointer drags into signed angle steps and paints a platter whose marks turn with the
 * angle. A press stores a reference angle, each drag reports the change from it and moves it on,
 * and a release clears it. Painting is split into a still picture and a one-channel mask of the
 * marks, which is turned into a third picture only when the angle changes and then laid over the
 * still one. The pictures belong to one size, colour and scale; prepare() can have them made
 * ahead, and paint() makes them itself when none are ready.
 */
#include "decks_ui/JogWheel.h"
#include "ui/PixelPicture.h"
#include <cmath>

JogWheel::JogWheel() = default;
JogWheel::~JogWheel() = default;

double JogWheel::radius (int width, int height) noexcept
{
    // The shorter side less 13 pixels at each end, which leaves room for the ring outside the
    // platter: 226 by 300 gives 100. A side of 26 pixels or less gives zero or less, on which
    // painting and preparing stop.
    return (juce::jmin (width, height) - 26) / 2.0;
}

std::optional<double> JogWheel::pointerAngle (juce::Point<float> p, int width, int height) noexcept
{
    const double dx = p.x - width / 2.0, dy = p.y - height / 2.0;
    // Close to the centre a movement of one pixel swings the angle widely, so no angle is given
    // there. Elsewhere it is 0 to the right and grows clockwise, as y runs downwards.
    if (std::hypot (dx, dy) < 6.0)
        return std::nullopt;
    return std::atan2 (dy, dx) * 180.0 / juce::MathConstants<double>::pi;
}

double JogWheel::wrap (double d) noexcept
{
    // Takes the short way round where atan2 jumps: from 179 to -179 degrees the difference is
    // -358, which becomes 2.
    while (d > 180.0)
        d -= 360.0;
    while (d < -180.0)
        d += 360.0;
    return d;
}

void JogWheel::mouseDown (const juce::MouseEvent& e)
{
    const auto a = pointerAngle (e.position, getWidth(), getHeight());
    // A press at the centre gives no reference; the first drag outside it then only sets one and
    // reports no turn.
    referenceValid = a.has_value();
    if (a)
        lastAngle = *a;
    if (onTouch)
        onTouch (true);
}

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    const auto a = pointerAngle (e.position, getWidth(), getHeight());
    // The old reference is kept while the pointer crosses the centre, so the next step is measured
    // from the angle at which it went in.
    if (! a)
        return;
    if (referenceValid && onTurn)
    {
        const double d = wrap (*a - lastAngle);
        // The second value is the arc in pixels at the platter's edge, wherever the pointer is: 90
        // degrees at radius 100 gives about 157.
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

namespace
{
/** Turns a one-channel picture by theta (radians, clockwise on screen) about (cx, cy) into
    to, with bilinear filtering, inside the circle of radius r (device pixels) only. Both
    pictures have the same size and the circle lies a pixel inside them. */
void turnMask (const juce::Image& from, juce::Image& to, float cx, float cy, float r, float theta)
{
    const juce::Image::BitmapData in (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (to, juce::Image::BitmapData::writeOnly);
    const int w = in.width, h = in.height;
    const float c = std::cos (theta), s = std::sin (theta);
    // Source positions in 16.16 fixed point, stepping along a destination row.
    const auto stepX = (int) std::lround (c * 65536.0f), stepY = (int) std::lround (-s * 65536.0f);
    const int top = juce::jmax (0, (int) std::floor (cy - r)), bottom = juce::jmin (h, (int) std::ceil (cy + r));
    for (int y = top; y < bottom; ++y)
    {
        const float dy = (float) y + 0.5f - cy;
        // Half the circle's chord on this row. Pixels beyond it are not written and keep the level
        // they had, so the target must start out cleared.
        const float half = std::sqrt (juce::jmax (0.0f, r * r - dy * dy));
        const int left = juce::jmax (0, (int) std::floor (cx - half)), right = juce::jmin (w, (int) std::ceil (cx + half));
        // The source point of the pixel's centre, less half a pixel: pixel centres sit at k + 0.5.
        const float dx = (float) left + 0.5f - cx;
        // The start is worked out afresh for each row, so the rounding of the steps adds up along
        // one row only.
        auto fx = (int) std::lround ((c * dx + s * dy + cx - 0.5f) * 65536.0f);
        auto fy = (int) std::lround ((-s * dx + c * dy + cy - 0.5f) * 65536.0f);
        auto* line = out.getLinePointer (y);
        for (int x = left; x < right; ++x, fx += stepX, fy += stepY)
        {
            // Stopping at w - 2 and h - 2 keeps the right and lower neighbours read below inside
            // the picture.
            const int ix = juce::jlimit (0, w - 2, fx >> 16), iy = juce::jlimit (0, h - 2, fy >> 16);
            // The top eight bits of the fraction are the weight: 0x18000 is pixel 1 with weight
            // 128, halfway to pixel 2.
            const auto ax = (juce::uint32) ((fx >> 8) & 255), ay = (juce::uint32) ((fy >> 8) & 255);
            const auto* p = in.getLinePointer (iy) + ix;
            const auto* q = p + in.lineStride;
            const juce::uint32 upper = p[0] * (256 - ax) + p[1] * ax, lower = q[0] * (256 - ax) + q[1] * ax;
            // The weights of the four pixels add up to 65536, so the shift brings the sum back to
            // 0..255 and 32768 rounds it; four pixels of 255 give 255 again.
            line[x] = (juce::uint8) ((upper * (256 - ay) + lower * ay + 32768) >> 16);
        }
    }
}
}

// Works from the kind alone and touches no member of a wheel, so that it can run away from the
// message thread.
JogWheel::Pictures JogWheel::makePictures (const Kind& kind)
{
    const int width = kind.width, height = kind.height;
    const auto colour = kind.colour;
    const float scale = kind.scale;
    Pictures p;
    const int w = juce::jmax (1, juce::roundToInt ((float) width * scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) height * scale));
    const float R = (float) radius (width, height), L = 0.76f * R;
    const auto centre = juce::Point<float> ((float) width / 2.0f, (float) height / 2.0f);
    auto circle = [centre] (float r) { return juce::Rectangle<float> (2 * r, 2 * r).withCentre (centre); };

    // Software images: they may be drawn on another thread, which the framework allows for
    // those when nothing else touches them.
    p.still = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Image whole (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics sg (p.still), wg (whole);
        // Both pictures get the same ring first, and then the discs over it. Only the whole one
        // gets ticks, wedges and dot, so what differs between the two is the marks.
        for (auto* g : { &sg, &wg })
        {
            g->addTransform (juce::AffineTransform::scale (scale));
            drawPlatter (*g, width, height, colour, true, 0.0f);
        }
        drawPlatter (wg, width, height, colour, false, 0.0f);
        // The platter's discs without their marks, as drawPlatter lays them.
        sg.setColour (juce::Colour (0xff0b0b0d));
        // These radii and colours must stay equal to those in drawPlatter, or the difference
        // between the discs ends up in the marks and turns with them.
        sg.fillEllipse (circle (R + 9.0f - 1.5f));
        sg.setColour (juce::Colour (0xff050506));
        sg.fillEllipse (circle (L + 2.0f));
    }

    // The platter is grey: where both pictures are opaque, the marks are white laid over the
    // bare disc with the coverage that turns its level into the whole picture's.
    p.marks = juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData base (p.still, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData full (whole, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (p.marks, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto b = base.getPixelColour (x, y), v = full.getPixelColour (x, y);
                // White can only lighten, so pixels that are no brighter than the bare disc get no
                // coverage. This also keeps the level below 255 and the divisor below above zero.
                if (b.getAlpha() < 255 || v.getAlpha() < 255 || v.getGreen() <= b.getGreen())
                    continue;
                const int level = b.getGreen();
                // Solves level + (255 - level) * coverage / 255 = wanted, rounded: from 11 to 133
                // is (255 * 122 + 122) / 244 = 128.
                out.getPixelPointer (x, y)[0] =
                    (juce::uint8) ((255 * (v.getGreen() - level) + (255 - level) / 2) / (255 - level));
            }
    }
    // The outer ends of the ticks, with their width and edge.
    p.marksRadius = (0.95f * R + 3.0f) * scale;
    return p;
}

void JogWheel::adopt (Pictures p, const Kind& kind)
{
    still = std::move (p.still);
    marks = std::move (p.marks);
    turned = juce::Image (juce::Image::SingleChannel, marks.getWidth(), marks.getHeight(), true, juce::SoftwareImageType());
    // NaN is unequal to every angle, so the next paint has to fill the new, empty turned picture.
    turnedAngle = std::nan ("");
    marksRadius = p.marksRadius;
    cacheScale = kind.scale;
    cacheColour = kind.colour;
}

bool JogWheel::picturesFit (float scale) const noexcept
{
    // The sizes are rounded and held to at least 1 just as in makePictures; otherwise pictures
    // would never fit and each paint would make them again.
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    return still.isValid() && still.getWidth() == juce::jmax (1, w) && still.getHeight() == juce::jmax (1, h)
        && std::abs (scale - cacheScale) <= 0.001f && colour == cacheColour;
}

void JogWheel::prepare (float scale)
{
    // Written as a negation so that a NaN scale is turned away too.
    if (radius (getWidth(), getHeight()) <= 0.0 || ! (scale > 0.0f) || picturesFit (scale))
        return;
    const Kind kind { getWidth(), getHeight(), colour, scale };
    // The kind is captured by value, so the job does not read the wheel while it runs.
    ahead.make (kind, [kind] { return makePictures (kind); });
}

void JogWheel::paint (juce::Graphics& g)
{
    if (radius (getWidth(), getHeight()) <= 0.0)
        return;
    const float scale = PixelPicture::deviceScale (g);
    if (! picturesFit (scale))
    {
        const Kind kind { getWidth(), getHeight(), colour, scale };
        if (auto made = ahead.take (kind))
            adopt (std::move (*made), kind);
        else
        {
            // Nothing made ahead matches this size, colour and scale, so the pictures are made
            // within this paint, and paintMade counts it.
            ahead.drop();
            adopt (makePictures (kind), kind);
            ++paintMade;
        }
    }
    // An unchanged angle needs no new turn, so such a repaint costs two blits.
    if (angle != turnedAngle)
    {
        turnMask (marks, turned, (float) getWidth() / 2.0f * scale, (float) getHeight() / 2.0f * scale, marksRadius,
                  (float) (angle * juce::MathConstants<double>::pi / 180.0));
        turnedAngle = angle;
    }
    PixelPicture::blit (g, still, scale, {});
    // A one-channel picture draws as white with its level as coverage.
    PixelPicture::blit (g, turned, scale, {});
}

void JogWheel::drawPlatter (juce::Graphics& g, bool ringOnly, float theta) const
{
    drawPlatter (g, getWidth(), getHeight(), colour, ringOnly, theta);
}

void JogWheel::drawPlatter (juce::Graphics& g, int width, int height, juce::Colour colour, bool ringOnly, float theta)
{
    const float cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    const float R = (float) radius (width, height);
    if (R <= 0.0f)
        return;
    const float twoPi = juce::MathConstants<float>::twoPi;
    auto circle = [cx, cy] (float r) { return juce::Rectangle<float> (2 * r, 2 * r).withCentre ({ cx, cy }); };

    // One call draws either the ring or the platter. A caller that wants both draws the ring
    // first, because the platter's disc covers the inner part of its glow.
    if (ringOnly)
    {
        juce::Path ring;
        ring.addEllipse (circle (R + 9.0f));
        const float widths[] = { 11.0f, 8.0f, 5.0f }, alphas[] = { 0.07f, 0.14f, 0.21f };
        // The strokes share one centre line and get narrower, so their alphas add up towards it
        // and make a soft glow.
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
    // The disc ends at R + 7.5, just short of the ring line, whose inner edge is at R + 7.9.
    g.fillEllipse (circle (R + 9.0f - 1.5f));
    for (int k = 0; k < 64; ++k)
    {
        const float a = theta + (float) k * twoPi / 64.0f;
        // Every sixteenth of the 64 ticks is a long one, which puts four of them a quarter turn
        // apart.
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
        // Each wedge reaches 0.01 radians into the next, which hides the seams that smoothed edges
        // would leave.
        const float a0 = theta + twoPi * (float) k / 96.0f, a1 = theta + twoPi * (float) (k + 1) / 96.0f + 0.01f;
        // Gives greys from 28 to 71 with two bright and two dark sectors per turn. It depends on k
        // and not on theta, so the sheen turns with the platter. The marks are read from the green
        // channel, so the wedges must stay grey.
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
    // The shade darkens evenly from the centre outwards, so it looks the same at any angle even
    // though it is part of the turning mask.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, cx, cy,
                                             juce::Colours::black.withAlpha ((juce::uint8) 0x8c), cx + L, cy, true));
    g.fillEllipse (circle (L));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.drawEllipse (circle (L - 1.0f), 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    // At theta 0 the dot is straight above the centre; a quarter turn moves it to the right,
    // clockwise like the ticks.
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f)
                       .withCentre ({ cx + 0.86f * L * std::sin (theta), cy - 0.86f * L * std::cos (theta) }));
}
