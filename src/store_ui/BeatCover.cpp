/*
 * Turns a beat's audio into a square cover picture and saves it as a PNG. write() opens the file
 * before it calls draw(), so a path that can't be opened costs no drawing. draw() gets one peak
 * per column from columnPeaks(), scales them to the loudest one and puts the mark and text above.
 * Nothing is shared between calls.
 */
#include "store_ui/BeatCover.h"
#include "ui/Theme.h"

namespace BeatCover
{
std::array<float, 280> columnPeaks (const juce::AudioBuffer<float>& audio)
{
    std::array<float, 280> peaks {};
    const int n = audio.getNumSamples();
    if (n == 0 || audio.getNumChannels() == 0 || audio.hasBeenCleared())
        return peaks;
    const auto* x = audio.getReadPointer (0);
    for (int j = 0; j < 280; ++j)
    {
        // The product needs 64 bits: 279 * n passes the int range from about 7.7 million samples,
        // under three minutes at 48000 Hz.
        const int from = (int) ((juce::int64) j * n / 280);
        // With fewer than 280 samples neighbouring bounds can coincide, so each column still reads
        // at least one sample.
        const int to = std::max (from + 1, (int) ((juce::int64) (j + 1) * n / 280));
        float peak = 0.0f;
        for (int i = from; i < std::min (to, n); ++i)
            peak = std::max (peak, std::abs (x[i]));
        peaks[(size_t) j] = peak;
    }
    return peaks;
}

juce::Image draw (const ombrex::sampler::Audio& beat, const juce::String& title, const juce::String& artist)
{
    juce::Image image (juce::Image::RGB, 1400, 1400, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (Theme::raised, 0.0f, 0.0f, Theme::background, 1400.0f, 1400.0f, false));
    g.fillAll();

    if (beat.buffer.getNumSamples() > 0)
    {
        const auto peaks = columnPeaks (beat.buffer);
        const float largest = *std::max_element (peaks.begin(), peaks.end());
        g.setColour (Theme::deckA.withAlpha ((juce::uint8) 0xe6));
        for (int j = 0; j < 280; ++j)
        {
            // Bars reach at most 238 pixels either side of y = 980; silence skips the division by
            // zero.
            const float h = largest > 0.0f ? peaks[(size_t) j] / largest * 238.0f : 0.0f;
            // 280 columns of 5 pixels fill 1400; 0.75 centres each 3.5-pixel bar in its column.
            const float x = 0.75f + 5.0f * (float) j;
            if (h > 2.0f)
                g.fillRoundedRectangle (x, 980.0f - h, 3.5f, 2.0f * h, 1.5f);
            else
                g.fillRoundedRectangle (x, 978.0f, 3.5f, 4.0f, 1.5f);
        }
    }

    g.setColour (Theme::actionRed);
    g.drawEllipse (juce::Rectangle<float> (110.0f, 110.0f, 120.0f, 120.0f), 14.0f);
    g.fillEllipse (155.0f, 155.0f, 30.0f, 30.0f);

    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (112.0f, Theme::Bold));
    g.drawFittedText (title, { 110, 290, 1180, 250 }, juce::Justification::topLeft, 2, 0.6f);
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::font (54.0f));
    g.drawFittedText ("Prod. " + artist, { 110, 560, 1180, 70 }, juce::Justification::left, 1);
    return image;
}

bool write (const juce::File& file, const ombrex::sampler::Audio& beat, const juce::String& title, const juce::String& artist)
{
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    // JUCE opens an existing file at its end, so an older picture must be cut away first.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (draw (beat, title, artist), out))
        return false;
    // Flushing first lets a failed write of buffered bytes show in the status.
    out.flush();
    return ! out.getStatus().failed();
}
}
