#include "library_ui/LibraryDrawing.h"
#include "ui/Theme.h"
#include "../ui/TestImages.h"
#include <gtest/gtest.h>

namespace
{
/** 10 s at 50 points per second: a full low band for the first 5 s, silence after,
    a half-level mid band throughout and no high band. */
ombrex::Waveform halfLoud()
{
    ombrex::Waveform w;
    w.pointsPerSecond = 50.0;
    for (int i = 0; i < 500; ++i)
    {
        w.low.push_back (i < 250 ? 1.0f : 0.0f);
        w.mid.push_back (0.5f);
        w.high.push_back (0.0f);
    }
    return w;
}

juce::Image canvas (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

/** Rows [first, last] of one column with alpha above the threshold, or {-1, -1}. */
std::pair<int, int> litRowsIn (const juce::Image& image, int x, int threshold = 40)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > threshold)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return { first, last };
}

bool isReddish (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80;
}
}

TEST (LibraryDrawing, WaveformDrawsEachBandAtItsShareOfTheHeightAndTheMarker)
{
    auto image = canvas (200, 40);
    {
        juce::Graphics g (image);
        LibraryDrawing::waveform (g, halfLoud(), { 0, 0, 200, 40 }, Theme::deckA, 0.0, 0.0, std::nullopt, 7.5);
    }
    // Loud half: the low bar spans 0.95 of the half height around the centre (19 px each way).
    EXPECT_EQ (litRowsIn (image, 50), std::make_pair (1, 38));
    EXPECT_LT (test::colourDistance (image.getPixelAt (50, 3).withAlpha (1.0f), Theme::deckA), 40);
    // Quiet half: only the mid bar, 0.70 x 0.5 of the half height (7 px each way), whitish.
    EXPECT_EQ (litRowsIn (image, 120), std::make_pair (13, 26));
    const auto mid = image.getPixelAt (120, 20);
    EXPECT_GT (mid.getRed(), 200);
    EXPECT_GT (mid.getBlue(), 200);
    // The marker at 7.5 s of 10 s: two red pixels wide at x 150.
    EXPECT_TRUE (isReddish (image.getPixelAt (149, 2)));
    EXPECT_TRUE (isReddish (image.getPixelAt (150, 2)));
    EXPECT_EQ (image.getPixelAt (152, 2).getAlpha(), 0);
}

TEST (LibraryDrawing, WaveformWindowsBeatLinesAndEmptyData)
{
    // A 4-second window from 5 s (the quiet half) with a 120 BPM grid: a beat every 25 px.
    ombrex::BeatGrid grid;
    grid.bpm = 120.0;
    grid.firstBeat = 0.0;
    auto image = canvas (200, 40);
    {
        juce::Graphics g (image);
        LibraryDrawing::waveform (g, halfLoud(), { 0, 0, 200, 40 }, Theme::deckA, 5.0, 4.0, grid, 123.0);
    }
    // Beat 10 (5.0 s) at x 0, beat 12 (a bar, 6 s) at x 50; lines run the full height over silence.
    EXPECT_EQ (litRowsIn (image, 25, 10), std::make_pair (0, 39));
    EXPECT_GT (image.getPixelAt (50, 2).getAlpha(), image.getPixelAt (25, 2).getAlpha()); // bars are brighter
    EXPECT_EQ (image.getPixelAt (37, 2).getAlpha(), 0);
    // With a length given the marker stands in the middle whatever its value.
    EXPECT_TRUE (isReddish (image.getPixelAt (100, 2)));

    // A beat narrower than 3 px draws no lines.
    auto dense = canvas (200, 40);
    {
        juce::Graphics g (dense);
        LibraryDrawing::waveform (g, halfLoud(), { 0, 0, 200, 40 }, Theme::deckA, 5.0, 4.0 * 10, grid, std::nullopt);
    }
    EXPECT_EQ (litRowsIn (dense, 190, 10), std::make_pair (-1, -1));

    // No points and no length: only the faint centre line, even with a grid and a marker.
    auto empty = canvas (100, 21);
    {
        juce::Graphics g (empty);
        LibraryDrawing::waveform (g, ombrex::Waveform(), { 0, 0, 100, 21 }, Theme::deckA, 0.0, 0.0, grid, 1.0);
    }
    EXPECT_EQ (test::litRows (empty, 5), std::make_pair (10, 10));
    EXPECT_LT (empty.getPixelAt (50, 10).getAlpha(), 0x20);
}

TEST (LibraryDrawing, OverviewIsScaledToThePeakMeasuredOncePerWaveform)
{
    auto loud = halfLoud();
    auto image = canvas (150, 40);
    const int before = LibraryDrawing::peakMeasurements();
    {
        juce::Graphics g (image);
        LibraryDrawing::overviewWaveform (g, loud, { 0, 0, 150, 40 }, 0, 0.0, 10.0);
    }
    EXPECT_EQ (LibraryDrawing::peakMeasurements(), before + 1);
    // The loud half reaches nearly the full height in orange; the quiet half is narrower.
    // (The glow around the outline is fainter than the threshold.)
    const auto loudRows = litRowsIn (image, 30, 100);
    const auto quietRows = litRowsIn (image, 120, 100);
    EXPECT_LE (loudRows.first, 3);
    EXPECT_GT (quietRows.first, loudRows.first + 3);
    const auto centre = image.getPixelAt (30, 20);
    EXPECT_GT (centre.getRed(), 200);
    EXPECT_LT (centre.getBlue(), 120);

    // Another waveform drawn in between does not make the first one measured again.
    auto other = halfLoud();
    {
        juce::Graphics g (image);
        LibraryDrawing::overviewWaveform (g, other, { 0, 0, 150, 40 }, 1, 0.0, 10.0);
        LibraryDrawing::overviewWaveform (g, loud, { 0, 0, 150, 40 }, 0, 0.0, 10.0);
        LibraryDrawing::overviewWaveform (g, other, { 0, 0, 150, 40 }, 1, 0.0, 10.0);
    }
    EXPECT_EQ (LibraryDrawing::peakMeasurements(), before + 2);

    // A new waveform in the same object, with the same point count, is measured afresh:
    // a quieter track must not be drawn against the old peak.
    auto quiet = halfLoud();
    for (auto& v : quiet.low)
        v *= 0.1f;
    for (auto& v : quiet.mid)
        v *= 0.1f;
    loud = quiet;
    auto rescaled = canvas (150, 40);
    {
        juce::Graphics g (rescaled);
        LibraryDrawing::overviewWaveform (g, loud, { 0, 0, 150, 40 }, 0, 0.0, 10.0);
    }
    EXPECT_EQ (LibraryDrawing::peakMeasurements(), before + 3);
    EXPECT_EQ (litRowsIn (rescaled, 30, 100), loudRows);

    // Nothing for an empty waveform or no length.
    auto blank = canvas (50, 20);
    {
        juce::Graphics g (blank);
        LibraryDrawing::overviewWaveform (g, ombrex::Waveform(), { 0, 0, 50, 20 }, 0, 0.0, 10.0);
        LibraryDrawing::overviewWaveform (g, loud, { 0, 0, 50, 20 }, 0, 0.0, 0.0);
    }
    EXPECT_TRUE (test::isBlank (blank));
}

TEST (LibraryDrawing, ClockPreviewButtonAndDragCard)
{
    struct Case
    {
        double seconds;
        const char* text;
    };
    for (const auto c :
         { Case { 0, "0:00" }, Case { -5, "0:00" }, Case { 59.99, "0:59" }, Case { 61.9, "1:01" }, Case { 3600, "60:00" } })
        EXPECT_EQ (LibraryDrawing::clock (c.seconds), c.text) << c.seconds;

    const auto discAlpha = [] (bool playing, bool hovered) {
        auto image = canvas (26, 26);
        juce::Graphics g (image);
        LibraryDrawing::previewButton (g, { 0, 0, 26, 26 }, playing, hovered);
        return image.getPixelAt (4, 13).getAlpha(); // on the disc, off the glyph
    };
    EXPECT_GT (discAlpha (true, false), discAlpha (false, true));
    EXPECT_GT (discAlpha (false, true), discAlpha (false, false));

    // Headless there is no display: the card is drawn at scale 1.
    ombrex::Track t;
    t.title = "Night Drive";
    const auto card = LibraryDrawing::dragImage (t);
    EXPECT_EQ (card.getScale(), 1.0);
    EXPECT_EQ (card.getImage().getWidth(), 240);
    EXPECT_EQ (card.getImage().getHeight(), 40);
    EXPECT_EQ (card.getImage().getPixelAt (0, 0).getAlpha(), 0);      // outside the rounded card
    EXPECT_GT (card.getImage().getPixelAt (120, 38).getAlpha(), 200); // the card itself
    EXPECT_FALSE (test::isBlank (card.getImage()));
}
