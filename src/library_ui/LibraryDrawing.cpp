/*
 * Paints waveforms, preview buttons and the picture of a dragged track, and formats clock times.
 * waveform draws each band as bars one pixel wide over the beat lines, while overviewWaveform and
 * overviewStrip gather the points into an Outline, which then draws itself as nested filled
 * shapes. Both overviews scale by a loudness peak from one static PeakCache, keyed by the
 * waveform's revision and shared without a lock, so they must be drawn on one thread.
 */
#include "library_ui/LibraryDrawing.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace LibraryDrawing
{
namespace
{
/// The points column j of c covers over [start, start + length): [p0, p1), or an empty
/// range when it lies outside the n points.
std::pair<long long, long long> columnPoints (int j, int c, double start, double length, double pps, size_t n)
{
    auto p0 = (long long) ((start + (double) j / c * length) * pps);
    auto p1 = (long long) ((start + (double) (j + 1) / c * length) * pps);
    // When zoomed in, a column can be narrower than one point; it still gets one, so no gaps
    // appear. Over 10 seconds in 100 columns at 5 points a second, column 0 runs from 0 to 0.5,
    // both cut to 0, and is widened to [0, 1).
    p1 = std::max (p1, p0 + 1);
    if (p1 <= 0 || p0 >= (long long) n)
        return { 0, 0 };
    return { std::max (p0, 0LL), std::min (p1, (long long) n) };
}

// Gives 0 for an empty range. The band isn't checked, so the range must lie within it.
float maxOf (const std::vector<float>& band, long long from, long long to)
{
    float m = 0.0f;
    for (auto i = from; i < to; ++i)
        m = std::max (m, band[(size_t) i]);
    return m;
}

/// The peaks of the waveforms the overview drew last, by revision; the oldest goes first.
/// Room for every block of a long mix seen whole, so a full-mix paint never re-measures.
struct PeakCache
{
    struct Entry
    {
        // Revision 0 marks an unused entry. A waveform that carries revision 0 is therefore never
        // found and is measured at each call.
        std::uint64_t revision = 0;
        size_t count = 0;
        float peak = 1.0f;
    };
    std::array<Entry, 128> entries {};
    // The entry to overwrite next; going round the array replaces the oldest measurement.
    size_t next = 0;
    int measured = 0;

    float peakOf (const ombrex::Waveform& w)
    {
        for (const auto& e : entries)
            if (e.revision == w.revision && e.count == w.size() && e.revision != 0)
                return e.peak;

        const size_t n = w.size();
        std::vector<float> values (n);
        // Each point counts with its loudest band; a mid or high band that is too short adds 0.
        for (size_t i = 0; i < n; ++i)
            values[i] = std::max ({ w.low[i], i < w.mid.size() ? w.mid[i] : 0.0f, i < w.high.size() ? w.high[i] : 0.0f });
        // The 97th percentile rather than the maximum, so a few spikes don't flatten the rest: of
        // 1000 points it takes index 969 in sorted order. At least one point is needed, or n - 1
        // wraps round; drawable ensures that for both callers.
        const auto at = (size_t) ((double) (n - 1) * 0.97);
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        // The floor keeps near silence from being blown up to full height, and keeps the later
        // division away from 0.
        const float peak = std::max (values[at], 0.02f);

        entries[next] = { w.revision, n, peak };
        next = (next + 1) % entries.size();
        ++measured;
        return peak;
    }
};

PeakCache& peakCache()
{
    static PeakCache cache;
    return cache;
}

float shaped (float v)
{
    // The power lifts quiet passages: 0.25 becomes about 0.47. The clamp is needed because points
    // above the 97th percentile exceed 1 after the division by the peak.
    return std::pow (juce::jlimit (0.0f, 1.0f, v), 0.55f);
}
}

void waveform (juce::Graphics& g, const ombrex::Waveform& wf, juce::Rectangle<float> area, juce::Colour colour, double start,
               double length, const std::optional<ombrex::BeatGrid>& grid, std::optional<double> marker, BandLevels levels,
               const std::optional<BandColours>& colours)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const size_t n = wf.size();
    const double pps = wf.pointsPerSecond;
    const double duration = (n > 0 && pps > 0) ? (double) n / pps : 0.0;
    // A length of 0 or less asks for the whole track, and start is then ignored.
    const bool windowGiven = length > 0;

    if (! windowGiven)
    {
        if (duration <= 0)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            g.fillRect (juce::Rectangle<float> (x, y + (h - 1.0f) * 0.5f, w, 1.0f));
            return;
        }
        start = 0.0;
        length = duration;
    }

    // Beat lines first, so the bands cover them.
    if (grid.has_value() && grid->bpm > 0)
    {
        // Beat lines less than 3 pixels apart would merge into a haze and are left out. At 120 BPM
        // in 800 pixels, a 10 second window spaces them 40 pixels apart, while 180 seconds gives
        // about 2.2 and draws none.
        const double beatWidth = grid->secondsPerBeatAt (start + length * 0.5) / length * w;
        if (beatWidth >= 3.0)
        {
            const double end = start + length;
            // Begins with the beat at or before the window's start. The loop has no other end than
            // the test below, which is written negated so that a NaN time stops it too.
            for (auto i = (long long) std::floor (grid->beatAt (start));; ++i)
            {
                const double t = grid->beatTime ((double) i);
                if (! (t < end))
                    break;
                // Bars of 16 beats strongest, bars of 4 next; negative beats by their residues.
                const bool phrase = i % 16 == 0, bar = i % 4 == 0;
                g.setColour (juce::Colours::white.withAlpha (phrase ? 0.4f : (bar ? 0.28f : 0.1f)));
                g.fillRect (x + (float) ((t - start) / length * w), y, bar ? 1.5f : 1.0f, h);
            }
        }
    }

    // One bar per column and band, gathered per band and filled with one call each.
    if (n > 0 && pps > 0)
    {
        const float a = h * 0.5f;
        const float cy = y + a;
        const int c = (int) w;
        juce::RectangleList<float> bars[3];
        // Each higher band reaches less far and is filled later, so it lies inside the lower ones
        // and leaves their tips visible. In an area 100 high, full bands reach 47.5, 35 and 22.5
        // pixels to either side of the middle.
        const float factors[3] = { 0.95f, 0.70f, 0.45f };
        const float gains[3] = { levels.low, levels.mid, levels.high };
        const std::vector<float>* bands[3] = { &wf.low, &wf.mid, &wf.high };
        // Column ranges are bounded by the low band's size alone, so shorter mid or high bands
        // would be read past their end; no bars are drawn then.
        const bool complete = wf.mid.size() >= n && wf.high.size() >= n;
        for (int j = 0; j < c && complete; ++j)
        {
            const auto [p0, p1] = columnPoints (j, c, start, length, pps, n);
            if (p1 <= p0)
                continue;
            for (int b = 0; b < 3; ++b)
            {
                const float peak = maxOf (*bands[b], p0, p1) * gains[b];
                // The gain is applied before the cap, so a raised band flattens at its full height
                // instead of leaving the area.
                const float amplitude = factors[b] * a * std::min (peak, 1.0f);
                if (amplitude > 0.25f)
                    bars[b].addWithoutMerging ({ x + (float) j, cy - amplitude, 1.0f, 2.0f * amplitude });
            }
        }

        const juce::Colour layer[3] = {
            colours ? colours->low : colour.withAlpha ((juce::uint8) 0xe6),
            colours ? colours->mid : juce::Colours::white.withAlpha ((juce::uint8) 0x8c),
            colours ? colours->high : Theme::transport.withAlpha ((juce::uint8) 0xcc),
        };
        for (int b = 0; b < 3; ++b)
        {
            g.setColour (layer[b]);
            g.fillRectList (bars[b]);
        }
    }

    if (marker.has_value())
    {
        // With a window the marker's value isn't read: the line stands in the middle, so the
        // caller must centre the window on it. For the whole track it is placed by time, 45 of 180
        // seconds at a quarter of the width.
        const float mx = windowGiven ? x + 0.5f * w : x + (float) (*marker / duration) * w;
        g.setColour (Theme::ledRed);
        g.fillRect (mx - 1.0f, y, 2.0f, h);
    }
}

namespace
{
/// The three layers of an overview outline, one value (0..1) per column.
struct Outline
{
    // All three keep the same length, as add appends one value to each even for an empty range;
    // draw relies on it and on the index as the column's place.
    std::vector<float> body, upper, top;

    void add (const ombrex::Waveform& wf, std::pair<long long, long long> points, BandLevels levels, float peak)
    {
        const auto [p0, p1] = points;
        if (p1 <= p0)
        {
            for (auto* v : { &body, &upper, &top })
                v->push_back (0.0f);
            return;
        }
        const float lo = maxOf (wf.low, p0, p1) * levels.low;
        const float mi = maxOf (wf.mid, p0, p1) * levels.mid;
        const float hi = maxOf (wf.high, p0, p1) * levels.high;
        // Each layer drops the lowest band of the one before and is scaled down, so top lies
        // within upper and upper within body. With a peak of 0.8 and bands of 0.8, 0.4 and 0.2
        // they come to 1, 0.49 and 0.20. The peak is measured without the levels, so turning a
        // band down shrinks the shape.
        body.push_back (shaped (std::max ({ lo, mi, hi }) / peak));
        upper.push_back (0.72f * shaped (std::max (mi, hi) / peak));
        top.push_back (0.42f * shaped (hi / peak));
    }

    /// Draws the layers with column i at x0 + i * step, clipped to the area.
    void draw (juce::Graphics& g, juce::Rectangle<float> area, int palette, float x0, float step) const
    {
        const size_t c = body.size();
        if (c < 2)
            return;
        const float y = area.getY(), h = area.getHeight();
        const float cy = y + h * 0.5f;
        const float a = h * 0.5f - 1.0f;
        const auto outline = [&] (const std::vector<float>& v) {
            juce::Path p;
            // A path stores three floats for each of its 2c points, and a little for closing.
            p.preallocateSpace ((int) (6 * c + 4));
            p.startNewSubPath (x0, cy - a * v[0]);
            for (size_t i = 1; i < c; ++i)
                p.lineTo (x0 + (float) i * step, cy - a * v[i]);
            // Returns along the mirrored lower edge from right to left. The decrement sits inside
            // the test so that the unsigned index reaches 0 without wrapping.
            for (size_t i = c; i-- > 0;)
                p.lineTo (x0 + (float) i * step, cy + a * v[i]);
            p.closeSubPath();
            return p;
        };

        // The software renderer sizes each path's edge table by the clip, not by the path:
        // under a tall clip (a whole timeline or deck view) a spiky outline makes it grow
        // and copy a table hundreds of rows high many times over. Clipping to the strip
        // (plus the glow's reach) keeps that table as small as the strip itself.
        juce::Graphics::ScopedSaveState save (g);
        // The glow's 5 pixel stroke reaches 2.5 pixels beyond the outline, hence the 3.
        g.reduceClipRegion (area.expanded (3.0f).getSmallestIntegerContainer());

        const bool orange = palette == 0;
        const juce::Colour glow (orange ? 0x2eff7a2e : 0x2e2fe08a);
        const juce::Colour edge (orange ? 0xffe8402a : 0xff1fbf6a);
        const juce::Colour centre (orange ? 0xffff7a2e : 0xff2fe08a);
        const juce::Colour upperFill (orange ? 0xd9ffc04a : 0xd94ff0d0);

        // The glow is stroked first, so the body's fill covers its inner half and only the outer
        // rim shows.
        const auto bodyPath = outline (body);
        g.setColour (glow);
        g.strokePath (bodyPath, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        juce::ColourGradient gradient (edge, 0.0f, y, edge, 0.0f, y + h, false);
        gradient.addColour (0.5, centre);
        g.setGradientFill (gradient);
        g.fillPath (bodyPath);
        g.setColour (upperFill);
        g.fillPath (outline (upper));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
        g.fillPath (outline (top));
    }
};

bool drawable (const ombrex::Waveform& wf, double length)
{
    const size_t n = wf.size();
    return n > 0 && length > 0 && wf.pointsPerSecond > 0 && wf.mid.size() >= n && wf.high.size() >= n;
}
}

void overviewWaveform (juce::Graphics& g, const ombrex::Waveform& wf, juce::Rectangle<float> area, int palette, double start,
                       double length, BandLevels levels)
{
    if (! drawable (wf, length))
        return;
    const float peak = peakCache().peakOf (wf);
    const float w = area.getWidth();
    // About one column per 1.5 pixels, and at least two, as an outline needs two and the step
    // divides by c - 1. With 300 pixels there are 200 columns at a step of 300 / 199, which puts
    // the last one on the right edge.
    const int c = std::max (2, (int) (w / 1.5f));
    Outline outline;
    for (int i = 0; i < c; ++i)
        outline.add (wf, columnPoints (i, c, start, length, wf.pointsPerSecond, wf.size()), levels, peak);
    outline.draw (g, area, palette, area.getX(), w / (float) (c - 1));
}

void overviewStrip (juce::Graphics& g, const ombrex::Waveform& wf, juce::Rectangle<float> area, int palette, double start,
                    double length, double columnSeconds, BandLevels levels)
{
    // Written negated so that a NaN column width is refused as well.
    if (! drawable (wf, length) || ! (columnSeconds > 0.0))
        return;
    const float peak = peakCache().peakOf (wf);
    const double pps = wf.pointsPerSecond;
    const auto n = (long long) wf.size();
    // Columns six pixels beyond each end, so that the outline's closing edges and their
    // glow fall outside the area and its clip.
    const double pixelsPerSecond = area.getWidth() / length;
    // With 800 pixels for 80 seconds and columns of 0.2 seconds, a column is 2 pixels wide, so 6
    // pixels take 3 columns and one more is added for rounding.
    const auto beyond = (long long) std::ceil (6.0 / (columnSeconds * pixelsPerSecond)) + 1;
    const auto first = (long long) std::floor (start / columnSeconds) - beyond;
    const auto last = (long long) std::ceil ((start + length) / columnSeconds) + beyond;
    Outline outline;
    for (auto k = first; k <= last; ++k)
    {
        // Columns sit at multiples of columnSeconds in the track, not in the view, so column k
        // covers the same points wherever the view begins and the shape stays steady while
        // scrolling. Columns before or after the track become flat.
        auto p0 = (long long) std::floor ((double) k * columnSeconds * pps);
        auto p1 = std::max ((long long) std::floor ((double) (k + 1) * columnSeconds * pps), p0 + 1);
        p0 = std::max (p0, 0LL);
        p1 = std::min (p1, n);
        outline.add (wf, p1 > p0 ? std::pair { p0, p1 } : std::pair { 0LL, 0LL }, levels, peak);
    }
    // The first column usually lies left of the area: in the same example a start of 10.1 makes it
    // column 46, at 9.2 seconds, which is 9 pixels before the edge.
    outline.draw (g, area, palette, area.getX() + (float) (((double) first * columnSeconds - start) * pixelsPerSecond),
                  (float) (columnSeconds * pixelsPerSecond));
}

void previewButton (juce::Graphics& g, juce::Rectangle<float> area, bool playing, bool hovered)
{
    const float d = std::min (area.getWidth(), area.getHeight());
    const auto disc = area.withSizeKeepingCentre (d, d);
    g.setColour (Theme::transport.withAlpha (playing ? 1.0f : (hovered ? 0.7f : 0.55f)));
    g.fillEllipse (disc);

    // The icon keeps 0.3 of the disc free on each side: a disc of 20 leaves 8. The play triangle
    // moves 1 pixel right, as its weight lies to the left.
    const float side = std::max (0.0f, d - 2.0f * 0.3f * d);
    const float gx = disc.getX() + 0.3f * d + (playing ? 0.0f : 1.0f);
    const float gy = disc.getY() + 0.3f * d;
    Icons::draw (g, playing ? Icons::Pause : Icons::Play, { gx, gy, side, side },
                 juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 1.6f);
}

juce::String clock (double seconds)
{
    if (! (seconds > 0) || ! std::isfinite (seconds))
        return "0:00";
    // Seconds are cut, not rounded, so 59.9 still reads "0:59"; the cap keeps the conversion
    // within range.
    const auto s = (long long) std::min (seconds, 1.0e15);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::ScaledImage dragImage (const ombrex::Track& track)
{
    // No display (a headless run) counts as scale 1.
    double k = 1.0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        k = display->scale > 1.0 ? display->scale : 1.0;

    // The picture is made in physical pixels but drawn in units of 240 by 40 through the
    // transform: at scale 2 it has 480 by 80 pixels. The returned ScaledImage carries the scale,
    // so it appears at its normal size and stays sharp.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (240.0 * k), juce::roundToInt (40.0 * k), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) k));

    g.setColour (Theme::faceRaised.withAlpha ((juce::uint8) 0xf2));
    g.fillRoundedRectangle (1.0f, 1.0f, 238.0f, 38.0f, 8.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (1.5f, 1.5f, 237.0f, 37.0f, 8.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    g.drawText (track.title, juce::Rectangle<float> (13.0f, 5.0f, 214.0f, 17.0f), juce::Justification::bottomLeft, true);

    // Without an artist the second line shows the tempo to one decimal, or a dash when that is
    // unknown too.
    const auto second = track.artist.isNotEmpty()
        ? track.artist
        : (track.bpm ? juce::String (*track.bpm, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));
    g.setColour (Theme::label);
    g.setFont (Theme::font (11.0f));
    g.drawText (second, juce::Rectangle<float> (13.0f, 22.0f, 214.0f, 13.0f), juce::Justification::topLeft, true);

    return juce::ScaledImage (image, k);
}

int peakMeasurements() noexcept
{
    // Rises only when a peak wasn't in the cache, so repainting cached waveforms leaves it
    // unchanged.
    return peakCache().measured;
}
}
