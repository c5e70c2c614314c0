// The beat's cover picture: the waveform's columns and the written PNG.
#include "TestSupport.h"
#include "store_ui/BeatCover.h"
#include "ui/Theme.h"
#include <gtest/gtest.h>

TEST (BeatCover, ColumnsTakeThePeakOfTheirSlice)
{
    juce::AudioBuffer<float> b (2, 560);
    b.clear();
    b.setSample (0, 0, -0.5f);  // column 0
    b.setSample (0, 3, 0.25f);  // column 1
    b.setSample (1, 5, 0.9f);   // second channel: not looked at
    b.setSample (0, 559, 1.0f); // the last column
    const auto peaks = BeatCover::columnPeaks (b);
    EXPECT_FLOAT_EQ (peaks[0], 0.5f);
    EXPECT_FLOAT_EQ (peaks[1], 0.25f);
    EXPECT_FLOAT_EQ (peaks[2], 0.0f);
    EXPECT_FLOAT_EQ (peaks[279], 1.0f);

    // Fewer samples than columns: every column still covers one sample.
    juce::AudioBuffer<float> shortOne (1, 3);
    shortOne.clear();
    shortOne.setSample (0, 2, 0.7f);
    EXPECT_FLOAT_EQ (BeatCover::columnPeaks (shortOne)[279], 0.7f);

    juce::AudioBuffer<float> cleared (1, 1000);
    cleared.clear();
    EXPECT_FLOAT_EQ (BeatCover::columnPeaks (cleared)[10], 0.0f);
}

TEST (BeatCover, ASilentBeatDrawsEqualFlatBarsAndThePNGIsWritten)
{
    test::TempDataFolder data;
    ombrex::sampler::Audio silent;
    silent.rate = 48000.0;
    silent.buffer.setSize (2, 48000);
    silent.buffer.clear();
    const auto image = BeatCover::draw (silent, "Night Drive", "DJ Test");
    ASSERT_EQ (image.getWidth(), 1400);
    ASSERT_EQ (image.getHeight(), 1400);
    for (int j : { 0, 139, 279 })
    {
        const int x = 2 + 5 * j; // inside the bar
        const auto bar = image.getPixelAt (x, 980);
        const auto above = image.getPixelAt (x, 970);
        EXPECT_GT (bar.getRed(), above.getRed() + 100) << j;
        EXPECT_LT (image.getPixelAt (x, 976).getRed(), above.getRed() + 10) << j; // 4 pixels tall, from 978
    }

    // A loud beat: the tallest column reaches 238 pixels above the middle.
    ombrex::sampler::Audio loud = silent;
    loud.buffer.setSample (0, 100, 1.0f);
    const auto drawn = BeatCover::draw (loud, "T", "A");
    EXPECT_GT (drawn.getPixelAt (2, 980 - 230).getRed(), 150);
    EXPECT_LT (drawn.getPixelAt (7, 980 - 230).getRed(), 100);

    const auto file = data.file ("Cover.png");
    ASSERT_TRUE (BeatCover::write (file, loud, "Night Drive", "DJ Test"));
    const auto back = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (back.getWidth(), 1400);
    EXPECT_EQ (back.getHeight(), 1400);
    EXPECT_FALSE (BeatCover::write (data.file ("no/such/Cover.png"), loud, "T", "A"));
}
