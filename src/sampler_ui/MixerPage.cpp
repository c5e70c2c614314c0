/*
 * Draws one channel strip for each pad of the current bank and turns mouse actions on it into pad
 * edits. `resized` works out the rectangles of the strips once, and painting, hit-testing and
 * meter repaints share them, so the picture and the click areas cannot drift apart. Gain, pan,
 * mute, solo and bus are read from the bank at each paint, not kept here. The page's own state is
 * the meter levels with the bars last shown, and the drag in progress. `feedMeters` has to be
 * called repeatedly for the meters to move, and repaints just those whose bar changed.
 */
#include "sampler_ui/MixerPage.h"
#include "sampler_engine/PadEngine.h"
#include "sampler_ui/PadEqBox.h"
#include "sampler_ui/SamplerWidgets.h"
#include "studio/PadEdits.h"
#include "studio/PadMeters.h"
#include "studio/PadSelection.h"
#include "ui/TextFit.h"
#include "ui/WindowPlacement.h"
#include <algorithm>
#include <cmath>

namespace sm = ombrex::sampler;

namespace samplerui
{
namespace
{
// Cuts a slice off `r` and shrinks it, so the order of the calls sets the layout. It takes no more
// than is left: on a very low page the later parts come out empty.
juce::Rectangle<float> stripTop (juce::Rectangle<float>& r, float h)
{
    return r.removeFromTop (juce::jmin (h, r.getHeight()));
}

juce::Rectangle<float> stripBottom (juce::Rectangle<float>& r, float h)
{
    return r.removeFromBottom (juce::jmin (h, r.getHeight()));
}

// The square root lifts quiet levels: 0.25 on a meter 100 high gives 50 pixels, not 25. Rounding
// up leaves at least one pixel for a level above zero. feedMeters and paintStrip both use this, so
// the change test and the drawing agree.
int meterBarHeight (float level, float meterHeight)
{
    return (int) std::ceil (juce::jmin (1.0f, std::sqrt (juce::jmax (0.0f, level))) * meterHeight);
}
}

MixerPage::MixerPage (const Parts& s) : studio (s) {}

MixerPage::~MixerPage() = default;

// Name from the top; EQ, bus, keys and pan from the bottom up; fader and meter share what remains.
// At W = 800 a column is 50 wide: strip 2 starts at 102, is 46 wide and has 40 inside its margin.
MixerPage::StripParts MixerPage::partsFor (int i, float W, float H)
{
    const float c = W / 16.0f;
    StripParts p;
    p.strip = { i * c + 2.0f, 0.0f, juce::jmax (0.0f, c - 4.0f), juce::jmax (0.0f, H) };
    auto inner = p.strip.reduced (3.0f);
    p.name = stripTop (inner, 13.0f);
    stripTop (inner, 2.0f);
    p.eq = stripBottom (inner, 14.0f);
    stripBottom (inner, 2.0f);
    p.bus = stripBottom (inner, 14.0f);
    stripBottom (inner, 2.0f);
    auto keys = stripBottom (inner, 15.0f);
    // Half the inner width less 1 leaves room for the 2-pixel gap: 40 splits into 19, 2 and 19.
    p.mute = keys.removeFromLeft (juce::jmin (keys.getWidth(), inner.getWidth() * 0.5f - 1.0f));
    keys.removeFromLeft (juce::jmin (2.0f, keys.getWidth()));
    p.solo = keys;
    stripBottom (inner, 3.0f);
    p.pan = stripBottom (inner, 8.0f);
    stripBottom (inner, 3.0f);
    p.meter = inner.removeFromRight (juce::jmin (5.0f, inner.getWidth()));
    inner.removeFromRight (juce::jmin (3.0f, inner.getWidth()));
    p.fader = inner;
    return p;
}

void MixerPage::resized()
{
    for (int i = 0; i < sm::padsPerBank; ++i)
        geometry[(size_t) i] = partsFor (i, (float) getWidth(), (float) getHeight());
}

bool MixerPage::metersLit() const
{
    return std::any_of (shownBars.begin(), shownBars.end(), [] (const auto& shown) { return ! shown.rests(); });
}

int MixerPage::feedMeters (bool rendering)
{
    auto& meters = studio.meters;
    const int bank = studio.selection.currentBank();
    int repainted = 0;
    // Every pad's peak is taken: a bank shown later starts from what it plays then.
    std::array<float, sm::padsPerBank> peaks {};
    // The peak is taken in the `if` initialiser, so it is taken for pads of other banks too, and
    // the condition decides merely whether it is kept. With 16 pads to a bank, slot 35 is pad 3 of
    // bank 2.
    for (int slot = 0; slot < sm::padCount; ++slot)
        if (const float peak = meters.takePadPeak (slot); slot / sm::padsPerBank == bank)
            peaks[(size_t) (slot % sm::padsPerBank)] = peak;
    for (int j = 0; j < sm::padsPerBank; ++j)
    {
        const float peak = peaks[(size_t) j];
        // Without rendering the level drops straight to zero instead of going on from its last
        // value.
        levels[(size_t) j] = rendering ? nextLevel (levels[(size_t) j], peak) : 0.0f;
        const auto& meter = geometry[(size_t) j].meter;
        const int bar = meterBarHeight (levels[(size_t) j], meter.getHeight());
        const bool red = levels[(size_t) j] > 0.95f;
        // Height and colour are packed into one number so that a change of colour alone is
        // noticed. On a meter 60 high, 0.95 and 0.96 both give a bar of 59, but 118 and 119 here.
        const int shown = bar * 2 + (red ? 1 : 0);
        if (shownBars[(size_t) j].show (shown))
        {
            repaint (meter.getSmallestIntegerContainer());
            ++repainted;
        }
    }
    return repainted;
}

void MixerPage::visibilityChanged()
{
    if (! isVisible())
        return;
    // Peaks gathered while the page was hidden are thrown away, and levels and shown bars start
    // from rest, so old sound does not flash up when the page appears.
    studio.meters.dropPadPeaks();
    levels.fill (0.0f);
    shownBars = {};
    repaint();
}

juce::StringArray MixerPage::stripNames() const
{
    const auto& bank = studio.selection.bank();
    juce::StringArray names;
    for (const auto& pad : bank.pads)
        names.add (playable (pad) ? pad.name : juce::String ("-"));
    // Every name gets the room the widest number leaves, measured as squeezed as it may be drawn.
    const auto font = nameFont().withHorizontalScale (nameSqueeze);
    // The number's room is taken off before the names are fitted, because it is put in front of
    // them afterwards. In a very narrow strip the rest would go negative, hence the floor of 0
    // below.
    const float room = (float) geometry[0].name.toNearestInt().getWidth() - font.getStringWidthFloat ("16 ");
    const auto fitted = TextFit::apart (names, font, juce::jmax (0.0f, room));
    juce::StringArray out;
    for (int i = 0; i < names.size(); ++i)
        out.add (juce::String (i + 1) + " " + fitted[i]);
    return out;
}

void MixerPage::paint (juce::Graphics& g)
{
    paintedStrips = 0;
    // Names are fitted for the whole bank even if one strip needs painting, since the fitting
    // takes them as a set.
    const auto names = stripNames();
    for (int i = 0; i < sm::padsPerBank; ++i)
        if (g.clipRegionIntersects (geometry[(size_t) i].strip.getSmallestIntegerContainer()))
        {
            paintStrip (g, i, names[i]);
            ++paintedStrips;
        }
}

void MixerPage::paintStrip (juce::Graphics& g, int i, const juce::String& name)
{
    const auto& kit = studio.kit;
    const auto& bank = studio.selection.bank();
    const auto& pad = bank.pads[(size_t) i];
    const auto& p = geometry[(size_t) i];
    const bool sound = playable (pad);
    // Mute and solo are bit masks over the bank, with pad i at bit i: pad 3 is 8.
    const int bit = 1 << i;

    g.setColour (sound ? Theme::raised : Theme::raised.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (p.strip, 6.0f);
    if (i == studio.selection.selectedPad())
    {
        g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xcc));
        const auto r = p.strip.translated (0.5f, 0.5f);
        g.drawRoundedRectangle (r.withSize (juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f)),
                                6.0f, 1.5f);
    }
    g.setFont (nameFont());
    g.setColour (sound ? Theme::textPrimary : Theme::textMuted);
    g.drawFittedText (name, p.name.toNearestInt(), juce::Justification::centredLeft, 1, nameSqueeze);

    // Fader.
    const auto track = juce::Rectangle<float> (6.0f, p.fader.getHeight()).withCentre (p.fader.getCentre());
    g.setColour (Theme::background);
    g.fillRoundedRectangle (track, 3.0f);
    const float line = p.fader.getBottom() - (float) pad.gain * p.fader.getHeight();
    if (track.getBottom() - line > 0)
    {
        g.setColour (Theme::deckA.withAlpha ((juce::uint8) (sound ? 0xb2 : 0x40)));
        g.fillRoundedRectangle (track.withTop (line), 3.0f);
    }
    g.setColour (sound ? Theme::textPrimary : Theme::raisedHigh);
    g.fillRoundedRectangle (p.fader.getX() + 2.0f, line - 3.0f, juce::jmax (0.0f, p.fader.getWidth() - 4.0f), 6.0f, 2.0f);

    // Meter.
    g.setColour (Theme::background);
    g.fillRect (p.meter);
    // The bar the meter's feed measured: what the timer last saw is what is drawn.
    const float level = levels[(size_t) i];
    const int h = meterBarHeight (level, p.meter.getHeight());
    g.setColour (level > 0.95f ? Theme::actionRed : Theme::deckB);
    if (h > 0)
        g.fillRect (p.meter.withTop (p.meter.getBottom() - (float) h));

    // Pan.
    g.setColour (Theme::background);
    g.fillRoundedRectangle (p.pan, 3.0f);
    // The bar grows from the centre towards the pan side: -0.5 on a width of 40 reaches 10 pixels
    // left. The minimum width below keeps a mark visible at pan 0.
    const float x0 = p.pan.getX() + p.pan.getWidth() / 2, at = x0 + (float) pad.pan * p.pan.getWidth() / 2;
    g.setColour (Theme::deckA.withAlpha ((juce::uint8) 0xcc));
    g.fillRect (juce::jmin (at, x0), p.pan.getY() + 1.0f, juce::jmax (std::abs (at - x0), 1.5f), p.pan.getHeight() - 2.0f);

    // Keys.
    const auto key = [&g] (juce::Rectangle<float> r, const juce::String& caption, bool on, juce::Colour onColour) {
        g.setColour (on ? onColour : Theme::raisedHigh);
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (on ? Theme::background : Theme::textSecondary);
        g.setFont (Theme::font (8.0f, Theme::ExtraBold));
        g.drawText (caption, r, juce::Justification::centred, false);
    };
    key (p.mute, "M", (bank.mixMute & bit) != 0, Theme::actionRed);
    key (p.solo, "S", (bank.solo & bit) != 0, Theme::fx);
    key (p.bus, kit.buses[(size_t) juce::jlimit (0, sm::busCount - 1, pad.bus)].name.toUpperCase(), false, Theme::raisedHigh);
    key (p.eq, "EQ", pad.eq.low != 0 || pad.eq.mid != 0 || pad.eq.high != 0, Theme::deckB);

    // Dims a strip that is muted, or left out while another pad is soloed. With pad 2 alone
    // soloed, it stays bright unless muted and the other sounding pads dim.
    if (sound && ((bank.mixMute & bit) != 0 || (bank.solo != 0 && (bank.solo & bit) == 0)))
    {
        g.setColour (Theme::background.withAlpha ((juce::uint8) 0x73));
        g.fillRoundedRectangle (p.fader.getUnion (p.meter), 3.0f);
    }
}

void MixerPage::openEq (int i)
{
    auto* top = getTopLevelComponent();
    // The call-out is placed in the top-level component, so the EQ key's rectangle is converted to
    // its coordinates.
    const auto area = top->getLocalArea (this, geometry[(size_t) i].eq.toNearestInt());
    WindowPlacement::callOut (std::make_unique<PadEqBox> (PadEqBox::Parts { studio.changes, studio.selection, studio.edits }, i),
                              area, top);
}

void MixerPage::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press on a key or in the gap between strips leaves the following drag
    // without effect.
    dragged = -1;
    const auto at = e.position;
    int i = 0;
    while (i < sm::padsPerBank && ! geometry[(size_t) i].strip.contains (at))
        ++i;
    if (i == sm::padsPerBank)
        return;
    auto& sel = studio.selection;
    if (i != sel.selectedPad())
        sel.select (i);
    const auto& p = geometry[(size_t) i];
    auto& edits = studio.edits;
    // Mute and solo come before the test for a sound, so they work on empty pads too; bus, EQ,
    // fader and pan do not.
    if (p.mute.contains (at))
        return edits.toggleMixMute (i);
    if (p.solo.contains (at))
        return edits.toggleSolo (i);
    const auto& pad = sel.bank().pads[(size_t) i];
    if (! playable (pad))
    {
        repaint();
        return;
    }
    if (p.bus.contains (at))
        return edits.editShape (i, [] (sm::Pad& x) { x.bus = (x.bus + 1) % sm::busCount; });
    if (p.eq.contains (at))
        return openEq (i);
    if (p.faderZone().contains (at) || p.meter.contains (at))
    {
        dragged = i;
        dragKind = 1;
        // The fader is absolute: the press itself already sets the level, and the meter beside it
        // counts as part of the fader.
        mouseDrag (e);
    }
    else if (p.panZone().contains (at))
    {
        dragged = i;
        dragKind = 2;
        // Pan is relative: the value at the press is remembered, so pressing alone does not move
        // it.
        dragStart = pad.pan;
    }
    repaint();
}

void MixerPage::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged < 0)
        return;
    const auto& p = geometry[(size_t) dragged];
    auto& edits = studio.edits;
    if (dragKind == 1)
    {
        const double v = juce::jlimit (0.0, 1.0, (double) ((p.fader.getBottom() - e.position.y) / p.fader.getHeight()));
        edits.setLevel (dragged, v);
    }
    else if (dragKind == 2)
    {
        const double d = std::round (e.position.x - e.mouseDownPosition.x);
        // Half the bar's width is the way from centre to one side: on a width of 40, 10 pixels
        // right of a centred start gives 0.5. The distance is measured from the press, not from
        // the last move, so the snap to centre below cannot hold the drag there.
        double v = juce::jlimit (-1.0, 1.0, dragStart + d / (p.pan.getWidth() / 2.0));
        if (std::abs (v) < 0.04)
            v = 0;
        edits.editShape (dragged, [v] (sm::Pad& x) { x.pan = v; });
    }
    repaint (p.strip.getSmallestIntegerContainer());
}

void MixerPage::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto& bank = studio.selection.bank();
    for (int i = 0; i < sm::padsPerBank; ++i)
    {
        if (! playable (bank.pads[(size_t) i]))
            continue;
        const auto& p = geometry[(size_t) i];
        // Back to the defaults, gain 0.8 or pan centre. The press before it has already set the
        // level at the pointer, which this overwrites.
        if (p.faderZone().contains (e.position))
            studio.edits.setLevel (i, 0.8);
        else if (p.panZone().contains (e.position))
            studio.edits.editShape (i, [] (sm::Pad& x) { x.pan = 0; });
    }
    repaint();
}
}
