#include "ui/PixelPicture.h"
#include "ui/TestImages.h"
#include "ui/Theme.h"
#include <gtest/gtest.h>

namespace
{
/** A panel face with a rim, a line and a label: the kind of picture the decks screen caches. */
void paintFace (juce::Graphics& g, juce::Rectangle<int> area)
{
    Theme::faceplate (g, area.toFloat(), 16.0f);
    g.setColour (Theme::deckA.withAlpha ((juce::uint8) 0xd9));
    g.drawRoundedRectangle (area.toFloat().reduced (0.75f), 16.0f, 1.5f);
    g.setColour (Theme::faceLine);
    g.fillRect (16, 60, area.getWidth() - 32, 1);
    Theme::silk (g, "Hot cues", { 20.0f, 20.0f, 140.0f, 14.0f }, juce::Justification::centred, Theme::label, 11.0f);
}

/** An image of the context size of a logical area at scale, drawn by draw under that scale
    moved by offset logical pixels. */
juce::Image drawnAt (float scale, juce::Point<float> offset, juce::Rectangle<int> area,
                     const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) area.getRight() * scale) + 8,
                       juce::roundToInt ((float) area.getBottom() * scale) + 8, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale).translated (offset * scale));
    draw (g);
    return image;
}
}

TEST (PixelPicture, CopiedPictureMatchesADirectDrawAtEachScale)
{
    // Drawn once into its own image and then composited, a picture rounds its 8-bit levels
    // in a different order from drawing each layer straight onto the target, so a channel
    // may differ by a few levels; the shapes and their positions must not.
    struct Case
    {
        float scale;
        juce::Point<float> offset;
    };
    const juce::Rectangle<int> area (0, 0, 180, 90);
    for (const auto& c : { Case { 1.0f, {} }, Case { 0.9f, {} }, Case { 0.9f, { 10.0f, 20.0f } }, Case { 1.5f, { 4.0f, 2.0f } },
                           Case { 2.0f, {} } })
    {
        PixelPicture picture;
        const auto cached = drawnAt (c.scale, c.offset, area, [&] (juce::Graphics& g) {
            picture.draw (g, area, 0, [&] (juce::Graphics& pg) { paintFace (pg, area); });
        });
        const auto direct = drawnAt (c.scale, c.offset, area, [&] (juce::Graphics& g) { paintFace (g, area); });
        int worst = 0;
        for (int y = 0; y < cached.getHeight(); ++y)
            for (int x = 0; x < cached.getWidth(); ++x)
                worst = juce::jmax (worst, test::colourDistance (cached.getPixelAt (x, y), direct.getPixelAt (x, y)),
                                    std::abs (cached.getPixelAt (x, y).getAlpha() - direct.getPixelAt (x, y).getAlpha()));
        EXPECT_LE (worst, 6) << "scale " << c.scale << " offset " << c.offset.toString();
    }
}

TEST (PixelPicture, CopiesWithoutResamplingAndRedrawsWhenScaleSizeOrKeyChange)
{
    // A picture of alternating device pixels: any filtering on the way turns it grey.
    int paints = 0;
    auto checker = [&paints] (juce::Graphics& g) {
        ++paints;
        g.addTransform (juce::AffineTransform::scale (1.0f / PixelPicture::deviceScale (g)));
        const auto bounds = g.getClipBounds();
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            {
                g.setColour ((x + y) % 2 == 0 ? juce::Colours::white : juce::Colours::black);
                g.fillRect (x, y, 1, 1);
            }
    };
    PixelPicture picture;
    const juce::Rectangle<int> area (3, 5, 40, 30);
    for (const float scale : { 0.9f, 1.25f })
    {
        const auto image = drawnAt (scale, {}, area, [&] (juce::Graphics& g) { picture.draw (g, area, 7, checker); });
        const auto inside = juce::Rectangle<float> (area.toFloat() * scale).reduced (1.0f).getSmallestIntegerContainer();
        int grey = 0;
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                if (const auto level = image.getPixelAt (x, y).getGreen(); level != 0 && level != 255)
                    ++grey;
        EXPECT_EQ (grey, 0) << "scale " << scale;
    }
    EXPECT_EQ (paints, 2); // the scale changed

    auto drawAt = [&] (juce::Rectangle<int> a, juce::int64 key) {
        drawnAt (1.25f, {}, a, [&] (juce::Graphics& g) { picture.draw (g, a, key, checker); });
    };
    drawAt (area, 7);
    EXPECT_EQ (paints, 2); // nothing changed
    drawAt (area.translated (10, 0), 7);
    EXPECT_EQ (paints, 2); // only moved
    drawAt (area.withWidth (41), 7);
    EXPECT_EQ (paints, 3);
    drawAt (area.withWidth (41), 8);
    EXPECT_EQ (paints, 4);
    picture.clear();
    drawAt (area.withWidth (41), 8);
    EXPECT_EQ (paints, 5);
}

TEST (PixelPicture, ShapesMadeAheadAreTakenByTheDrawThatFitsAndLookTheSame)
{
    // prepare draws the shapes on another thread for a size, scale and key; a draw with the
    // same three takes them and draws the text over them, any other draw paints its own.
    // Either way the picture equals one painted whole at the draw.
    const juce::Rectangle<int> area (4, 6, 180, 90);
    auto shapes = [w = area.getWidth(), h = area.getHeight()] (juce::Graphics& g) {
        Theme::faceplate (g, { 0.0f, 0.0f, (float) w, (float) h }, 16.0f);
        g.setColour (Theme::deckA.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (juce::Rectangle<float> ((float) w, (float) h).reduced (0.75f), 16.0f, 1.5f);
    };
    auto text = [] (juce::Graphics& g) {
        Theme::silk (g, "Hot cues", { 20.0f, 20.0f, 140.0f, 14.0f }, juce::Justification::centred, Theme::label, 11.0f);
    };
    struct Case
    {
        float preparedAt, drawnAt;
        juce::Rectangle<int> prepared;
        juce::int64 preparedKey;
        int paintedAtDraw;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, area, 3, 0 },
        { 1.3f, 1.3f, area, 3, 0 },
        { 0.85f, 0.85f, area.translated (20, 0), 3, 0 }, // only moved
        { 1.0f, 2.0f, area, 3, 1 },
        { 1.0f, 1.0f, area.withWidth (181), 3, 1 },
        { 1.0f, 1.0f, area, 4, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preparedAt) + " -> " + juce::String (c.drawnAt) + " " + c.prepared.toString() + " key "
                      + juce::String (c.preparedKey));
        PixelPicture ahead, atDraw;
        ahead.prepare (c.prepared, c.preparedAt, c.preparedKey, shapes);
        const auto shown = drawnAt (c.drawnAt, {}, area, [&] (juce::Graphics& g) { ahead.draw (g, area, 3, shapes, text); });
        const auto expected = drawnAt (c.drawnAt, {}, area, [&] (juce::Graphics& g) { atDraw.draw (g, area, 3, shapes, text); });
        EXPECT_EQ (ahead.paintedAtDraw(), c.paintedAtDraw);
        EXPECT_EQ (atDraw.paintedAtDraw(), 1);
        int differing = 0, inked = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                inked += shown.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
            }
        EXPECT_EQ (differing, 0);
        EXPECT_GT (inked, 20) << "the text was drawn over the shapes";
        // A second draw copies what the first one took.
        drawnAt (c.drawnAt, {}, area, [&] (juce::Graphics& g) { ahead.draw (g, area, 3, shapes, text); });
        EXPECT_EQ (ahead.paintedAtDraw(), c.paintedAtDraw);
    }
}
