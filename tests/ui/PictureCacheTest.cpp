// The picture cache: equal keys share a picture, keys of different looks never do, a new
// size or scale paints again, the copy lands pixel for pixel, and a paint's end drops what
// it did not draw.
#include "ui/PictureCache.h"
#include <gtest/gtest.h>

namespace
{
PictureCache::Key keyOf (const juce::String& a, const juce::String& b, int n)
{
    PictureCache::Key key;
    key.add (a).add (b).add (n);
    return key;
}
}

TEST (PictureCache, KeysShareOnlyEqualLooksAndPaintsFollowSizeAndScale)
{
    PictureCache cache;
    juce::Image target (juce::Image::ARGB, 200, 100, true);
    int paints = 0;
    auto draw = [&] (float scale, juce::Rectangle<float> area, const PictureCache::Key& key) {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        cache.draw (g, area, key, [&] (juce::Graphics& pg) {
            ++paints;
            pg.setColour (juce::Colours::white);
            pg.fillRect (juce::Rectangle<float> (0, 0, area.getWidth(), area.getHeight()));
        });
    };
    const juce::Rectangle<float> area (10, 10, 20, 10);
    struct Step
    {
        const char* what;
        float scale;
        juce::Rectangle<float> area;
        PictureCache::Key key;
        int paintsAfter;
    };
    const Step steps[] = {
        { "first", 1.0f, area, keyOf ("ab", "c", 1), 1 },
        { "the same look elsewhere", 1.0f, area.translated (40, 20), keyOf ("ab", "c", 1), 1 },
        { "texts split elsewhere", 1.0f, area, keyOf ("a", "bc", 1), 2 },
        { "another number", 1.0f, area, keyOf ("ab", "c", 2), 3 },
        { "a wider area", 1.0f, area.withWidth (21), keyOf ("ab", "c", 1), 4 },
        { "another scale", 1.5f, area.withWidth (21), keyOf ("ab", "c", 1), 5 },
        { "that scale again", 1.5f, area.withWidth (21).translated (2, 0), keyOf ("ab", "c", 1), 5 },
    };
    for (const auto& s : steps)
    {
        draw (s.scale, s.area, s.key);
        EXPECT_EQ (paints, s.paintsAfter) << s.what;
    }
    EXPECT_EQ (cache.size(), 3u);

    // Copied without resampling: the picture's edges land on whole pixels.
    target.clear (target.getBounds());
    draw (1.0f, { 50, 40, 20, 10 }, keyOf ("ab", "c", 1));
    EXPECT_EQ (target.getPixelAt (50, 40).getAlpha(), 255);
    EXPECT_EQ (target.getPixelAt (69, 49).getAlpha(), 255);
    EXPECT_EQ (target.getPixelAt (49, 40).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (70, 49).getAlpha(), 0);

    // The paint ends: only what it drew stays, and after an empty paint nothing.
    cache.endPaint();
    EXPECT_EQ (cache.size(), 3u) << "everything was drawn since the last end";
    draw (1.0f, area, keyOf ("a", "bc", 1));
    cache.endPaint();
    EXPECT_EQ (cache.size(), 1u);
    cache.endPaint();
    EXPECT_EQ (cache.size(), 0u);
}
