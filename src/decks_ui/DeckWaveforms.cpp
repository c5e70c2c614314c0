/*
 * Draws the two decks' scrolling waveforms one above the other, with beats, bars, loops and cues
 * over them, and lets the user drag a waveform to move its deck. Each row maps a window of track
 * time, centred on the play position, to its width, and that mapping also serves the beat grid,
 * the dragging and the cached waveform strips. refresh compares a snapshot of what each row shows
 * with the last one and repaints just the rows that differ; paint then reads the decks afresh. The
 * display scale found by paint feeds back into the next snapshot, so scrolling is counted in
 * device pixels.
 */
#include "decks_ui/DeckWaveforms.h"
#include "audio/DeckEngine.h"
#include "decks/DeckLibrary.h"
#include "decks/Loops.h"
#include "decks/Mixer.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "library/Library.h"
#include "library_ui/LibraryDrawing.h"
#include <cmath>
#include <tuple>

DeckWaveforms::DeckWaveforms (const Parts& d) : decks (d)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The setting holds seconds rather than a step number, so it is matched to a step with a small
    // tolerance. A value that fits no step leaves zoomStep at its initial value.
    const double stored = decks.settings.getDoubleValue ("decks.overviewSeconds", 10.0);
    for (int i = 0; i < (int) spans.size(); ++i)
        if (std::abs (spans[(size_t) i] - stored) <= 0.01)
            zoomStep = i;
    zoomIn.onClick = [this] { zoom (zoomStep - 1); };
    zoomOut.onClick = [this] { zoom (zoomStep + 1); };
    zoomIn.setTooltip ("Zoom in: show fewer seconds of both waveforms");
    zoomOut.setTooltip ("Zoom out: show more seconds of both waveforms");
    for (auto* k : { &zoomOut, &zoomIn })
    {
        k->setFontSize (16.0f);
        k->setWantsKeyboardFocus (false); // the screen keeps the keyboard for its shortcuts
        addAndMakeVisible (*k);
    }
}

DeckWaveforms::~DeckWaveforms() = default;

void DeckWaveforms::zoom (int step)
{
    // The buttons pass zoomStep - 1 or + 1 unchecked, so the ends are held here. A click at an end
    // changes nothing and neither writes the setting nor repaints.
    step = juce::jlimit (0, (int) spans.size() - 1, step);
    if (step == zoomStep)
        return;
    zoomStep = step;
    decks.settings.setValue ("decks.overviewSeconds", span());
    repaint();
}

// The rows leave 52 px on the left for the deck badge and 84 px on the right for the zoom column.
// Heights are whole pixels, with 8 px above and below and 6 px between: a height of 142 gives two
// rows of 60 at y 8 and 74. Too small a component gives empty rows rather than negative sizes,
// which the callers test for.
juce::Rectangle<float> DeckWaveforms::row (int deck) const
{
    const int W = getWidth(), H = getHeight();
    if (H <= 16)
        return { 52.0f, 8.0f + (float) deck * 3.0f, (float) juce::jmax (0, W - 136), 0.0f };
    const int h = (H - 16 - 6) / 2;
    return { 52.0f, (float) (8 + deck * (h + 6)), (float) juce::jmax (0, W - 136), (float) juce::jmax (0, h) };
}

double DeckWaveforms::trackSpan (int deck) const
{
    return span() * live::DecksModel::clampRate (1.0 + decks.tempo.state (deck).pitch / 100.0);
}

// Gives the width of four beats and the distance from the centre line to the nearest beat, both in
// pixels, the distance negative when that beat has passed. At 120 bpm, with 10 s across 1000 px,
// the width is 200, and a beat 0.1 s ahead lies at +10. There is none without a track, a usable
// grid or a row width.
std::optional<DeckWaveforms::GridPlace> DeckWaveforms::gridPlace (int deck) const
{
    const auto* track = decks.model.track (deck);
    const auto grid = track != nullptr ? track->grid() : std::nullopt;
    const double rw = row (deck).getWidth(), span = trackSpan (deck);
    if (! grid || ! (grid->bpm > 0.0) || rw <= 0.0 || span <= 0.0)
        return std::nullopt;
    const double p = decks.model.deck (deck).position;
    const double beat = std::round (grid->beatAt (p));
    return GridPlace { 4.0 * grid->secondsPerBeatAt (p) / span * rw, (grid->beatTime (beat) - p) / span * rw };
}

// Turns an EQ knob and the gain into a factor for drawing one band. The knob is held to -1..1 and
// is uneven around its centre: down to -26 dB, up to +6 dB. Gain adds 12 dB per unit. For example
// k = -0.5 with trim 0 is -13 dB, a factor of about 0.22.
float DeckWaveforms::bandLevel (double k, double trim) noexcept
{
    const double db = k < -1.0 ? -26.0 : k > 1.0 ? 6.0 : k < 0.0 ? k * 26.0 : k * 6.0;
    return (float) std::pow (10.0, (db + 12.0 * trim) / 20.0);
}

void DeckWaveforms::resized()
{
    // The face picture was made for the old size.
    background.clear();
    const int a = juce::jmax (0, getWidth() - 20), b = juce::jmax (0, getHeight() - 20);
    // The column at the right edge is up to 64 px wide, just what two 30 px buttons and their 4 px
    // gap take. The buttons are centred in its upper half, the seconds label in its lower half.
    const int c = juce::jmin (a, 64), x0 = 10 + a - c, half = b / 2;
    const int ky = 10 + (half - 28) / 2, kx = x0 + (c - 64) / 2;
    zoomOut.setBounds (kx, ky, 30, 28);
    zoomIn.setBounds (kx + 34, ky, 30, 28);
    spanArea = { x0 + (c - 56) / 2, 10 + half + ((b - half) - 26) / 2, 56, 26 };
}

// Collects what a row's picture depends on, so that two equal states mean the row needs no
// repaint. Whatever new thing paintRow draws from the decks must be added here too, or it will not
// appear until something else changes. An empty deck gives the default state.
DeckWaveforms::RowState DeckWaveforms::rowState (int d) const
{
    RowState r;
    const auto* track = decks.model.track (d);
    if (track == nullptr)
        return r;
    const auto& s = decks.model.deck (d);
    r.trackId = s.trackId;
    r.revision = decks.library.waveform (s.trackId).revision;
    r.span = trackSpan (d);
    const double rw = row (d).getWidth();
    // The window's left edge in whole device pixels, so playing counts as a change only once the
    // picture moves. With 10 s across 1000 px at scale 2, that is one step per 5 ms of track.
    if (rw > 0.0 && r.span > 0.0)
        r.scroll = std::llround ((s.position - r.span / 2.0) / r.span * rw * shownScale);
    const auto& mix = decks.mixer.state (d);
    r.levels = { bandLevel (mix.eqLow, mix.gain), bandLevel (mix.eqMid, mix.gain), bandLevel (mix.eqHigh, mix.gain) };
    const auto& cues = decks.transport.state (d).hotCues;
    // -1 stands for an unset hot cue, which keeps the states comparable as plain numbers.
    for (size_t c = 0; c < r.cues.size(); ++c)
        r.cues[c] = cues[c] ? *cues[c] : -1.0;
    r.cue = decks.transport.cueTime (d);
    if (const auto loop = decks.loops.region (d))
        std::tie (r.loopStart, r.loopEnd) = *loop;
    if (const auto grid = track->grid())
    {
        r.bpm = grid->bpm;
        r.firstBeat = grid->firstBeat;
    }
    return r;
}

juce::RectangleList<int> DeckWaveforms::changedAreas (const std::array<RowState, 2>& before, const std::array<RowState, 2>& now,
                                                      const std::array<juce::Rectangle<float>, 2>& rows)
{
    juce::RectangleList<int> areas;
    for (size_t d = 0; d < 2; ++d)
        if (! (before[d] == now[d]))
            // The cue boxes reach 28 px right of a cue at the row's end; the bar numbers and
            // the row's rounded background a pixel above it.
            areas.addWithoutMerging (rows[d].expanded (30.0f, 3.0f).getSmallestIntegerContainer());
    return areas;
}

// The new snapshot is stored before the repaint is asked for, so each change is reported once.
void DeckWaveforms::refresh()
{
    const std::array<RowState, 2> now { rowState (0), rowState (1) };
    const auto areas = changedAreas (shown, now, { row (0), row (1) });
    shown = now;
    for (const auto& r : areas)
        repaint (r);
}

void DeckWaveforms::paintWave (juce::Graphics& g, int d, juce::Rectangle<float> area, double t0, double S,
                               const LibraryDrawing::BandLevels& levels, float scale)
{
    const auto& s = decks.model.deck (d);
    const auto& wf = decks.library.waveform (s.trackId);
    // One drawn waveform column covers 1.5 logical pixels.
    const double columnSeconds = 1.5 * S / area.getWidth();
    if (! stripCache)
    {
        LibraryDrawing::overviewStrip (g, wf, area, d, t0, S, columnSeconds, levels);
        return;
    }

    // Device pixels of the track: pixel k starts at k * perPixel seconds.
    const double perPixel = S / ((double) area.getWidth() * scale);
    // The row's first device pixel, counted from the start of the track. paintRow has already put
    // t0 on a whole pixel, so rounding here only removes floating-point error.
    const auto k = std::llround (t0 / perPixel);
    const int rowPx = juce::roundToInt (area.getWidth() * scale), reach = (int) std::ceil (3.0f * scale);
    // The strip holds three row widths plus a margin of 3 logical pixels at each end, and 3 above
    // and below the wave.
    const int W = 3 * rowPx + 2 * reach, H = (int) std::ceil ((area.getHeight() + 6.0f) * scale);
    auto& strip = strips[(size_t) d];
    const std::array<float, 3> lv { levels.low, levels.mid, levels.high };
    // Everything that alters the drawn pixels, apart from the scroll position, is compared here. A
    // pitch or zoom change alters S, an EQ or gain change the levels, and either redraws the whole
    // strip.
    const bool same = strip.image.isValid() && strip.trackId == s.trackId && strip.revision == wf.revision
        && strip.points == wf.size() && strip.span == S && strip.scale == scale && strip.rowWidth == rowPx
        && strip.image.getHeight() == H && strip.levels == lv;

    // Draws the strip's device columns [from, to) afresh.
    auto render = [&] (int from, int to) {
        strip.image.clear ({ from, 0, to - from, H }); // the strip is a layer over the row's background
        juce::Graphics cg (strip.image);
        cg.reduceClipRegion (from, 0, to - from, H);
        cg.addTransform (juce::AffineTransform::scale (scale));
        const float left = (float) from / scale, width = (float) (to - from) / scale;
        const double start = (double) (strip.first + from) * perPixel;
        LibraryDrawing::overviewStrip (cg, wf, { left, 3.0f, width, area.getHeight() }, d, start, width * S / area.getWidth(),
                                       columnSeconds, levels);
    };
    // Puts the visible row in the middle third, leaving one row width to scroll either way. With
    // rowPx 1000, reach 6 and k 5000 the strip starts at 3994 and lasts until k passes 6000 or
    // drops below 4000.
    const long long wantFirst = k - rowPx - reach;
    if (! same)
    {
        if (! strip.image.isValid() || strip.image.getWidth() != W || strip.image.getHeight() != H)
            strip.image = juce::Image (juce::Image::ARGB, W, H, true);
        // render reads strip.first, so the new position must be in place before it runs. The image
        // is reused when its size still fits.
        strip = Strip { strip.image, s.trackId, wf.revision, wf.size(), S, scale, rowPx, (int) area.getHeight(), lv, wantFirst };
        render (0, W);
    }
    else if (k - reach < strip.first || k + rowPx + reach > strip.first + W)
    {
        // Scrolled near an end: shift what is drawn and draw only what comes into view.
        const long long shift = wantFirst - strip.first;
        // Set before render, which takes its start time from it. In the example above, k = 6001
        // gives a shift of 1001: 2011 of the 3012 columns are moved left and 1001 are drawn. A
        // jump of a whole strip or more leaves nothing to keep.
        strip.first = wantFirst;
        if (shift > 0 && shift < W)
        {
            strip.image.moveImageSection (0, 0, (int) shift, 0, W - (int) shift, H);
            render (W - (int) shift, W);
        }
        else if (shift < 0 && -shift < W)
        {
            strip.image.moveImageSection ((int) -shift, 0, 0, 0, W + (int) shift, H);
            render (0, (int) -shift);
        }
        else
            render (0, W);
    }

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (area.expanded (3.0f).getSmallestIntegerContainer());
    const float dx = area.getX() + (float) (strip.first - k) / scale, dy = area.getY() - 3.0f;
    PixelPicture::blit (g, strip.image, scale, { dx, dy });
}

namespace
{
// The returned function holds its rectangle by value and touches no component, so it can run away
// from the message thread.
std::function<void (juce::Graphics&)> faceShapes (juce::Rectangle<int> bounds)
{
    return [area = bounds.withZeroOrigin().toFloat()] (juce::Graphics& g) { Theme::faceplate (g, area, 14.0f); };
}
}

void DeckWaveforms::preparePictures()
{
    // The key 0 and the shapes must match those paint passes to draw, or the prepared picture
    // would not be the one it looks for.
    background.prepare (getLocalBounds(), PixelPicture::expectedScale (*this), 0, faceShapes (getLocalBounds()));
}

void DeckWaveforms::paint (juce::Graphics& g)
{
    // The rounded panel is drawn once at the display's pixel size (or ahead, see
    // preparePictures) and copied after.
    shownScale = juce::jmax (1.0f, PixelPicture::deviceScale (g));
    Theme::markPanel (*this, 14.0f);
    background.draw (g, getLocalBounds(), 0, faceShapes (getLocalBounds()), {});

    const double S = span();
    // The 40 px margin takes in the deck badge, which reaches up to 37 px left of its row.
    for (int d = 0; d < 2; ++d)
        if (g.clipRegionIntersects (row (d).expanded (40.0f, 3.0f).getSmallestIntegerContainer()))
            paintRow (g, d, trackSpan (d));

    g.setColour (Theme::raised);
    g.fillRoundedRectangle (spanArea.toFloat(), 6.0f);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (12.0f, Theme::SemiBold));
    g.drawText (juce::String ((int) S) + " s", spanArea, juce::Justification::centred);
}

void DeckWaveforms::paintRow (juce::Graphics& g, int d, double S)
{
    const float scale = shownScale;
    const auto r = row (d);
    const float rx = r.getX(), ry = r.getY(), rw = r.getWidth(), rh = r.getHeight();
    const auto deckColour = d == 0 ? Theme::deckA : Theme::deckB;
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (rx, ry - 1.0f, juce::jmax (0.0f, rw), juce::jmax (0.0f, rh + 2.0f), 5.0f);

    const auto& s = decks.model.deck (d);
    const auto* track = decks.model.track (d);
    if (track != nullptr && rw > 0.0f)
    {
        // The window starts on a whole device pixel, so that the waveform scrolls by whole
        // pixels and everything drawn over it moves with it.
        const double perPixel = S / ((double) rw * scale);
        // p is the centre of the snapped window, not the exact position. With 0.005 s per device
        // pixel, a position of 30.002 in a 10 s window gives t0 = 25.0 and p = 30.0.
        const double t0 = (double) std::llround ((s.position - S / 2.0) / perPixel) * perPixel, p = t0 + S / 2.0;
        auto x = [&] (double t) { return (float) ((t - t0) / S * rw + rx); };
        const auto& mix = decks.mixer.state (d);
        const LibraryDrawing::BandLevels levels { bandLevel (mix.eqLow, mix.gain), bandLevel (mix.eqMid, mix.gain),
                                                  bandLevel (mix.eqHigh, mix.gain) };
        const auto grid = track->grid();
        // Beats closer than 4 px would merge into a grey area, so they are left out.
        const bool beats = grid && grid->bpm > 0.0 && grid->secondsPerBeatAt (p) / S * rw >= 4.0;

        auto forBeats = [&] (auto&& draw) {
            // Starts at the beat at or before the left edge; beats that fall outside the row are
            // skipped.
            for (auto k = (long long) std::floor (grid->beatAt (t0)); grid->beatTime ((double) k) < t0 + S; ++k)
            {
                const float bx = x (grid->beatTime ((double) k));
                if (bx >= rx && bx <= rx + rw)
                    draw (k, bx);
            }
        };
        if (beats)
            forBeats ([&] (long long k, float bx) {
                // Negative multiples of 4 also leave no remainder, so bars before beat 0 are
                // marked too.
                const bool bar = k % 4 == 0;
                g.setColour (juce::Colours::white.withAlpha (k % 16 == 0 ? 0.32f : bar ? 0.22f : 0.09f));
                if (bar)
                    g.fillRect (bx - 0.75f, ry, 1.5f, rh);
                else
                    g.fillRect (bx - 0.5f, ry, 1.0f, rh);
                const float tick = bar ? 6.0f : 3.5f;
                g.setColour (juce::Colours::white.withAlpha (bar ? 0.85f : 0.5f));
                g.fillRect (bx - 0.75f, ry, 1.5f, tick);
                g.fillRect (bx - 0.75f, ry + rh - tick, 1.5f, tick);
            });

        // The tint is cut to the row, but an edge line is drawn only where that end of the loop is
        // really in view.
        if (const auto loop = decks.loops.region (d); loop && loop->second > t0 && loop->first < t0 + S)
        {
            const float lx = juce::jmax (rx, x (loop->first)), lr = juce::jmin (rx + rw, x (loop->second));
            g.setColour (Theme::ledGreen.withAlpha ((juce::uint8) 0x30));
            g.fillRect (lx, ry, juce::jmax (0.0f, lr - lx), rh);
            g.setColour (Theme::ledGreen.withAlpha ((juce::uint8) 0xcc));
            for (const double edge : { loop->first, loop->second })
                if (const float ex = x (edge); ex >= rx && ex <= rx + rw)
                    g.fillRect (ex - 1.0f, ry, 2.0f, rh);
        }

        // Painted after the beat lines and the loop tint, so both show only where the wave leaves
        // them free. The darker beat lines that follow are drawn again on top to stay visible
        // across it.
        if (rh > 4.0f)
            paintWave (g, d, { rx, ry + 2.0f, rw, rh - 4.0f }, t0, S, levels, scale);

        if (beats)
            forBeats ([&] (long long k, float bx) {
                g.setColour (juce::Colours::black.withAlpha (k % 4 == 0 ? 0.45f : 0.25f));
                g.fillRect (bx - 0.5f, ry + 6.0f, 1.0f, rh - 12.0f);
            });

        if (grid && grid->bpm > 0.0)
        {
            // L is a bar of four beats in seconds: 240 / 120 bpm = 2 s, or 200 px with 10 s across
            // 1000 px. Triangles need bars of 14 px, numbers on every fourth bar 34 px, and
            // numbers on all bars 60 px.
            const double L = 240.0 / grid->bpm, F = grid->firstBeat;
            const double barPx = L / S * rw;
            if (barPx >= 14.0)
            {
                juce::Graphics::ScopedSaveState save (g);
                g.reduceClipRegion (r.toNearestInt());
                g.setFont (Theme::font (9.0f, Theme::ExtraBold));
                for (auto j = (long long) std::floor ((t0 - F) / L); (double) j * L + F < t0 + S; ++j)
                {
                    // Bars are numbered from the first beat, so those before it get neither a
                    // triangle nor a number.
                    if (j < 0)
                        continue;
                    const float bx = x ((double) j * L + F);
                    const bool strong = j % 4 == 0;
                    juce::Path tri;
                    tri.addTriangle (bx - 4.0f, ry, bx + 4.0f, ry, bx, ry + 7.0f);
                    g.setColour (juce::Colours::white.withAlpha (j == 0 ? 0.95f : strong ? 0.75f : 0.45f));
                    g.fillPath (tri);
                    if (barPx >= 34.0 && (strong || barPx >= 60.0))
                    {
                        g.setColour (juce::Colours::white.withAlpha (strong ? 0.85f : 0.5f));
                        g.drawText (juce::String (j + 1), juce::Rectangle<float> (bx + 5.0f, ry - 1.0f, 40.0f, 11.0f),
                                    juce::Justification::centredLeft);
                    }
                }
            }
        }

        g.setFont (Theme::font (8.0f, Theme::ExtraBold));
        for (int c = 0; c < live::DecksModel::numHotCues; ++c)
            if (const auto t = decks.transport.state (d).hotCues[(size_t) c]; t && *t >= t0 && *t <= p + S / 2.0)
            {
                const float cx = x (*t);
                g.setColour (deckColour.withAlpha ((juce::uint8) 0xcc));
                g.fillRect (cx - 0.5f, ry, 1.0f, rh);
                g.setColour (deckColour);
                g.fillRoundedRectangle (cx + 1.0f, ry + 9.0f, 12.0f, 11.0f, 2.0f);
                g.setColour (juce::Colours::black);
                g.drawText (juce::String (c + 1), juce::Rectangle<float> (cx + 1.0f, ry + 9.0f, 12.0f, 11.0f),
                            juce::Justification::centred);
            }
        if (const double cue = decks.transport.cueTime (d); cue >= t0 && cue <= p + S / 2.0)
        {
            const float cx = x (cue);
            g.setColour (Theme::fx);
            g.fillRect (cx - 1.0f, ry, 2.0f, rh);
            g.fillRoundedRectangle (cx + 2.0f, ry + rh - 13.0f, 26.0f, 12.0f, 3.0f);
            g.setColour (juce::Colours::black);
            g.drawText ("CUE", juce::Rectangle<float> (cx + 2.0f, ry + rh - 13.0f, 26.0f, 12.0f), juce::Justification::centred);
        }
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (rx, ry + std::floor ((rh - 1.0f) / 2.0f), rw, 1.0f);
    }

    // The play position stays at the row's centre while the track moves under it; it is drawn late
    // to lie over the wave and the cues.
    g.setColour (Theme::actionRed);
    g.fillRect (rx + rw / 2.0f - 1.0f, ry, 2.0f, rh);

    const float size = juce::jmin (rh - 4.0f, 30.0f);
    if (size > 0.0f)
    {
        const juce::Rectangle<float> badge (rx - 22.0f - size / 2.0f, ry + rh / 2.0f - size / 2.0f, size, size);
        g.setColour (deckColour);
        g.fillRoundedRectangle (badge, 6.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
        g.setFont (Theme::font (size * 0.55f, Theme::Black));
        g.drawText (d == 0 ? "A" : "B", badge, juce::Justification::centred);
    }
}

void DeckWaveforms::mouseDown (const juce::MouseEvent& e)
{
    // A press outside the rows, or on a deck without a track, leaves -1 and the drag then does
    // nothing. Rows accept 2 px above and below, which cannot overlap across their 6 px gap.
    dragDeck = -1;
    for (int d = 0; d < 2 && dragDeck < 0; ++d)
    {
        const auto r = row (d);
        if (e.position.x >= r.getX() && e.position.x < r.getRight() && e.position.y >= r.getY() - 2.0f
            && e.position.y < r.getBottom() + 2.0f && decks.model.track (d) != nullptr)
        {
            dragDeck = d;
            dragStart = decks.model.deck (d).position;
        }
    }
}

void DeckWaveforms::mouseDrag (const juce::MouseEvent& e)
{
    // The track may have been unloaded since the press.
    if (dragDeck < 0 || decks.model.track (dragDeck) == nullptr)
        return;
    const float rw = row (dragDeck).getWidth();
    const double perPixel = rw > 1.0f ? trackSpan (dragDeck) / rw : trackSpan (dragDeck);
    // Measured from the press rather than the previous event, so rounding does not add up.
    // Dragging right pulls earlier audio to the centre: 50 px, with 10 s across 1000 px, goes back
    // 0.5 s from dragStart.
    const double target = dragStart - (double) juce::roundToInt (e.position.x - e.mouseDownPosition.x) * perPixel;
    decks.transport.moveTo (dragDeck, target);
    repaint();
}

void DeckWaveforms::mouseUp (const juce::MouseEvent&)
{
    dragDeck = -1;
}
