// The groove's XY effect pad and its master strip (volume, meter and limiter).
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePlayer.h"
#include <cmath>

GrooveScreen::XYPad::XYPad (GroovePlayer& p) : player (p)
{
    setComponentID ("xyPad");
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

// Sets `held` before handing over to mouseDrag, so a plain press already places the point and
// turns the effect on, and paint draws the dot instead of the hint.
void GrooveScreen::XYPad::mouseDown (const juce::MouseEvent& e)
{
    held = true;
    mouseDrag (e);
}

void GrooveScreen::XYPad::mouseDrag (const juce::MouseEvent& e)
{
    // Both axes are stored as 0..1 of the pad, not pixels, so a resize keeps the point's relative
    // place. On a pad 200 wide, a pointer at 150 gives 0.75. A drag that leaves the pad is pinned
    // to its edge, and the divisor of at least 1 covers a pad with no size yet.
    x = juce::jlimit (0.0f, 1.0f, e.position.x / (float) juce::jmax (1, getWidth()));
    // Screen y grows downwards, so it is flipped to make the top edge 1: at 20 on a pad 100 high
    // this gives 0.8. The dot's position in paint undoes the same flip, so the two must change
    // together.
    y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) juce::jmax (1, getHeight()));
    player.setXY (true, x, y);
    repaint();
}

void GrooveScreen::XYPad::mouseUp (const juce::MouseEvent&)
{
    held = false;
    // The release sends the last point again with the flag off, leaving x and y as they were.
    player.setXY (false, x, y);
    repaint();
}

void GrooveScreen::XYPad::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (b, 12);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1), 12, 1);
    // Grid lines at each quarter, the centre ones brighter. The int casts drop the fraction of the
    // offset so the one-pixel lines stay sharp.
    for (int j = 1; j <= 3; ++j)
    {
        g.setColour (juce::Colours::white.withAlpha (j == 2 ? 0.12f : 0.05f));
        g.fillRect (b.getX() + (float) (int) (w * (float) j / 4), b.getY(), 1.0f, h);
        g.fillRect (b.getX(), b.getY() + (float) (int) (h * (float) j / 4), w, 1.0f);
    }
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    const auto labels = b.reduced (10);
    g.drawText ("LOW-PASS", labels, juce::Justification::bottomLeft, false);
    g.drawText ("HIGH-PASS", labels, juce::Justification::bottomRight, false);
    g.drawText ("ECHO + REVERB", labels, juce::Justification::centredTop, false);
    if (held)
    {
        const juce::Point<float> at (b.getX() + w * x, b.getY() + (1 - y) * h);
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (juce::Rectangle<float> (54, 54).withCentre (at));
        g.setColour (Theme::actionRed);
        g.fillEllipse (juce::Rectangle<float> (18, 18).withCentre (at));
    }
    else
    {
        g.setFont (Theme::font (12.0f));
        g.drawFittedText ("Hold and move to play the effect on the groove", b.reduced (30).toNearestInt(),
                          juce::Justification::centred, 3);
    }
}

//==============================================================================
// Master strip

GrooveScreen::MasterStrip::MasterStrip (const Parts& s) : studio (s)
{
    setComponentID ("masterStrip");
    setTooltip ("Master volume: drag across, double-click for the default");
    limit.setTooltip ("Limiter: the groove never goes past -1 dBFS (in recordings and exports too)");
    // Toggles from the groove's stored state, not from how the key looks. The key's light follows
    // later, through showLevel.
    limit.onClick = [this] { studio.grooveEdits.setLimiter (! studio.groove.limiter); };
    addAndMakeVisible (limit);
}

juce::String GrooveScreen::MasterStrip::volumeText (double volume)
{
    // The logarithm has no finite value at zero, so volumes down here get a fixed text. Above it,
    // 0.5 reads "-6.0 dB" and 0.85 reads "-1.4 dB".
    if (volume <= 0.0001)
        return "-inf";
    return juce::String (juce::jmax (-100.0, 20 * std::log10 (volume)), 1) + " dB";
}

// Segment j lights from 2(j + 1) - 50 dB, so the first needs -48 dB and the last -2 dB. A peak of
// 0.5 is about -6.02 dB and lights 21 of the 24; a peak near zero counts as -100 dB and lights
// none.
int GrooveScreen::MasterStrip::litSegments (float peak)
{
    const double L = peak > 0.00001f ? juce::jmax (-100.0, 20 * std::log10 ((double) peak)) : -100.0;
    int lit = 0;
    for (int j = 0; j < 24; ++j)
        lit += L >= 2.0 * (j + 1) - 50 ? 1 : 0;
    return lit;
}

void GrooveScreen::MasterStrip::showLevel (float peak, bool limiterOn, bool isLimiting)
{
    limit.setLit (limiterOn);
    const auto accent = isLimiting ? Theme::fx : Theme::deckB;
    if (limit.getPadColour() != accent)
    {
        limit.setPadColour (accent);
        limit.repaint();
    }
    // What is drawn is the segments lit: a level that lights others is shown at once.
    if (litSegments (peak) != litSegments (level) || isLimiting != limiting)
    {
        // The level is stored just when it changes the picture, so `level` may lag the true peak
        // by less than a segment.
        level = peak;
        limiting = isLimiting;
        repaint();
        limit.repaint();
    }
}

void GrooveScreen::MasterStrip::setVolume (float v)
{
    // The strip keeps no volume of its own: paint reads it back from the groove after this edit.
    studio.grooveEdits.setMasterVolume (v);
    repaint();
}

void GrooveScreen::MasterStrip::mouseDown (const juce::MouseEvent& e)
{
    // The band from 26 to 46 surrounds the bar and its handle. A press elsewhere leaves `dragging`
    // false, so the moves that follow change nothing.
    if (e.position.y < 26 || e.position.y >= 46 || e.position.x < 0 || e.position.x >= (float) getWidth())
        return;
    dragging = true;
    mouseDrag (e);
}

void GrooveScreen::MasterStrip::mouseDrag (const juce::MouseEvent& e)
{
    // Once begun, a drag may leave the band: y is ignored and x is clamped to the ends.
    if (dragging && getWidth() > 0)
        setVolume (juce::jlimit (0.0f, 1.0f, e.position.x / (float) getWidth()));
}

void GrooveScreen::MasterStrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void GrooveScreen::MasterStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The presses of the double-click have already gone through mouseDown and moved the volume to
    // the pointer; this replaces that with the default.
    if (e.position.y >= 26 && e.position.y < 46 && e.position.x >= 0 && e.position.x < (float) getWidth())
        setVolume (0.85f);
}

void GrooveScreen::MasterStrip::resized()
{
    limit.setBounds (getWidth() - 58, 0, 58, 22);
}

void GrooveScreen::MasterStrip::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const double volume = studio.groove.masterVolume;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    Theme::tracked (g, "MASTER", { 0, 0, 80, 22 }, juce::Justification::centredLeft, 1.2f);
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::mono (11.0f, Theme::Bold));
    g.drawText (volumeText (volume), juce::Rectangle<float> (70, 0, juce::jmax (0.0f, W - 140), 22),
                juce::Justification::centredRight, false);
    g.setColour (Theme::background);
    g.fillRoundedRectangle (0, 32, W, 8, 4);
    g.setColour (Theme::textSecondary);
    g.fillRoundedRectangle (0, 32, juce::jmax (0.0f, (float) volume * W), 8, 4);
    g.setColour (Theme::textPrimary);
    g.fillRoundedRectangle ((float) volume * W - 2.5f, 29, 5, 14, 2);

    const int lit = litSegments (level);
    // The 24 segments have 23 gaps of 2 pixels between them, 46 in all: a strip 286 wide gets
    // segments of 10.
    const float s = (W - 46) / 24;
    for (int j = 0; j < 24; ++j)
    {
        // By the thresholds in litSegments, green ends with the segment at -14 dB, the middle
        // colour covers -12 to -6 dB and red starts at -4 dB.
        const auto colour = j < 18 ? Theme::ledGreen : j < 22 ? Theme::fx : Theme::actionRed;
        g.setColour (j < lit ? colour : colour.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle ((float) j * (s + 2), 52, juce::jmax (0.0f, s), 7, 1.5f);
    }
    g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xb2));
    // With 2 dB to a segment the width spans 48 dB up to 0, so 47/48 of it marks -1 dB, the limit
    // named in the limiter's tooltip.
    g.fillRect (W * 47 / 48 - 0.5f, 49.0f, 1.0f, 13.0f);
}
