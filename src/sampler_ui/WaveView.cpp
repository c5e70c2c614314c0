/*
 * Draws peak columns as bars around a middle line and lets the mouse move one edge of the played
 * region at a time. A press picks a handle, drags move it, and the release reports the region
 * through onChange; until then only this view's own copy changes. The region is kept as fractions
 * of the width, so hit testing and painting agree at any size.
 */
#include "sampler_ui/WaveView.h"

namespace samplerui
{
WaveView::WaveView() = default;
WaveView::~WaveView() = default;

void WaveView::show (std::vector<float> peakColumns, double regionStart, double regionEnd, bool isReversed)
{
    peaks = std::move (peakColumns);
    start = regionStart;
    end = regionEnd;
    reversed = isReversed;
    repaint();
}

void WaveView::setRegionColour (juce::Colour c)
{
    colour = c;
    repaint();
}

void WaveView::mouseDown (const juce::MouseEvent& e)
{
    if (peaks.empty())
        return;
    const double p = e.position.x / juce::jmax (getWidth(), 1);
    // The nearer handle is taken, and a tie goes to the start. With a region of 0.2 to 0.6, a
    // press at 0.5 is 0.1 from the end and 0.3 from the start, so it takes the end.
    handle = std::abs (p - end) >= std::abs (p - start) ? Handle::start : Handle::end;
    // A plain click already moves the chosen handle to the pointer.
    mouseDrag (e);
}

void WaveView::mouseDrag (const juce::MouseEvent& e)
{
    // A press on an empty view takes no handle, so the drag that follows it must change nothing.
    if (handle == Handle::none)
        return;
    // The moved handle stops half a percent short of the other, which never moves.
    const double q = juce::jlimit (0.0, 1.0, (double) e.position.x / juce::jmax (getWidth(), 1));
    if (handle == Handle::start)
        start = juce::jmin (end - 0.005, q);
    else
        end = juce::jmax (start + 0.005, q);
    repaint();
}

void WaveView::mouseUp (const juce::MouseEvent&)
{
    const bool held = handle != Handle::none;
    // Cleared before the callback, so the view is already idle if the owner calls back into it.
    handle = Handle::none;
    if (held && onChange)
        onChange (start, end);
}

void WaveView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x0 = b.getX(), y0 = b.getY(), W = b.getWidth(), H = b.getHeight();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (b, 8);
    if (peaks.empty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f));
        g.drawText ("Drop a track, a stem or an audio file on a pad", b, juce::Justification::centred, true);
        return;
    }
    const auto n = (float) peaks.size();
    const float s = x0 + (float) start * W, e = x0 + (float) end * W;
    // Bars leave a gap of 0.4 but never get thinner than one pixel, so they overlap when there are
    // more columns than pixels. 100 columns over 400 pixels give bars of 3.6.
    const float barWidth = juce::jmax (W / n - 0.4f, 1.0f);
    juce::Path inside, outside;
    for (size_t j = 0; j < peaks.size(); ++j)
    {
        const float X = x0 + (float) j * W / n;
        // F is half a bar's height. With H = 100, a peak of 1 gives F = 42 and a bar from 8 to 92.
        // A silent column still gets a line one pixel high on the middle.
        const float F = 0.42f * H * peaks[j];
        const float top = y0 + H / 2 - juce::jmax (F, 0.5f);
        (s <= X && X <= e ? inside : outside).addRectangle (X, top, barWidth, F > 0.5f ? 2 * F : 1.0f);
    }
    g.setColour (Theme::textMuted.withAlpha ((juce::uint8) 0x59));
    g.fillPath (outside);
    g.setColour (colour);
    g.fillPath (inside);

    auto drawHandle = [&] (float X, const char* letter) {
        g.setColour (Theme::textPrimary);
        g.fillRect (X - 1, y0, 2.0f, H);
        // Keeps the 14-wide letter tab inside the view: a handle at the left edge has its tab
        // centred at 7. The inner jmax stops the upper limit from falling below the lower one in a
        // view narrower than the tab.
        const float c = juce::jlimit (x0 + 7, juce::jmax (x0 + 7, x0 + W - 7), X);
        const juce::Rectangle<float> tab (c - 7, y0 + 1, 14, 14);
        g.fillRoundedRectangle (tab, 3);
        g.setColour (Theme::background);
        g.setFont (Theme::font (9.0f, Theme::ExtraBold));
        g.drawText (letter, tab, juce::Justification::centred, false);
    };
    drawHandle (s, "S");
    drawHandle (e, "E");
    if (reversed)
    {
        g.setColour (Theme::fx);
        g.setFont (Theme::font (9.0f, Theme::ExtraBold));
        g.drawText ("REVERSED", b.reduced (6), juce::Justification::bottomRight, false);
    }
}
}
