// The timeline canvas: its copy of the timeline, geometry and drawing.
#include "mix_ui/MixTimelineView.h"
#include "library_ui/LibraryDrawing.h"
#include "mix/TransitionPreset.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <algorithm>
#include <cmath>

using Canvas = MixTimelineView::Canvas;

// The timeline starts empty, so there is nothing to lay out or paint until rebuild() copies the
// controller's. The playhead is a child component and is therefore drawn over everything paint()
// draws.
Canvas::Canvas (AppState& a, MixEditorController& c, ExportSheets& sheets)
    : app (a), controller (c), exportSheets (sheets), tl ({}, ombrex::MixTimeline::defaultMasterBPM, false)
{
    addAndMakeVisible (playhead);
}

Canvas::~Canvas() = default;

// Goes from the timeline item to its id and then to the mix's entry. The timeline is a copy, so an
// item can outlive its entry; the result is then null, as it is for an index out of range. Don't
// keep the pointer across a change to the mix's entries.
const ombrex::MixEntry* Canvas::entryOf (int i) const
{
    if (i < 0 || i >= (int) tl.items().size())
        return nullptr;
    const int index = controller.entryIndex (tl.items()[(size_t) i].entryId);
    return index < 0 ? nullptr : &controller.mix()->entries[(size_t) index];
}

// Reuses the const lookup, so both versions share the same bounds and missing-entry checks.
ombrex::MixEntry* Canvas::entryOf (int i)
{
    return const_cast<ombrex::MixEntry*> (static_cast<const Canvas*> (this)->entryOf (i));
}

bool Canvas::expanded (int i) const
{
    return i >= 0 && i < (int) tl.items().size() && controller.isExpanded (tl.items()[(size_t) i].entryId);
}

// Whether the block is expanded is asked of the controller now, but the lanes come from the last
// rebuild(). After a block is expanded, rebuild() must run before its parameter lanes are counted.
int Canvas::laneCount (int i) const
{
    if (! expanded (i))
        return 0;
    return (int) (stemLanes[(size_t) i].size() + paramLanes[(size_t) i].size());
}

// Takes a fresh copy of the timeline and derives the lanes and row heights from it. The order
// matters: the lane lists run parallel to the timeline's items, and the row heights are measured
// with laneCount(), which reads both.
void Canvas::rebuild()
{
    tl = controller.timeline();
    // Block images show titles, lanes and edits that may all have changed, so they go. Waveform
    // strips are costlier to keep wrong than to check: stripImage() compares what they were made
    // from, so only those of departed entries are dropped.
    blocks.clear();
    std::erase_if (strips, [this] (const auto& entry) {
        return std::none_of (tl.items().begin(), tl.items().end(),
                             [&] (const auto& item) { return item.entryId == entry.first; });
    });
    stemLanes.clear();
    paramLanes.clear();
    for (const auto& item : tl.items())
    {
        stemLanes.push_back (controller.stemsOf (item.entryId));
        std::vector<ombrex::AutoParam> params;
        if (controller.isExpanded (item.entryId))
        {
            const auto shown = controller.paramsShown (item.entryId);
            for (int p = 0; p < 6; ++p)
            {
                const auto param = (ombrex::AutoParam) p;
                const auto lane = item.automation.find (param);
                // A lane with dots is listed even when it is not switched on, so that automation
                // in effect stays visible.
                if (shown.count (param) > 0 || (lane != item.automation.end() && ! lane->second.points.empty()))
                    params.push_back (param);
            }
        }
        paramLanes.push_back (std::move (params));
    }

    // Each of the two rows is as tall as its block with the most lanes needs. blockRect() uses 72
    // px plus the lanes, so a row of 74 px, or 80 px plus the lanes, leaves a gap below the block.
    for (int r = 0; r < 2; ++r)
    {
        int n = 0;
        for (size_t i = 0; i < tl.items().size(); ++i)
            if (tl.items()[i].lane == r)
                n = std::max (n, laneCount ((int) i));
        rows[r] = n == 0 ? 74.0f : laneStride * (float) n + 80.0f;
    }
}

// Inverse of xOf(): x = 0 is the timeline's first bar, which need not be bar 0. With firstBar -2
// and 20 px a bar, bar 3 sits at x = 100, and x = 100 gives bar 3 back. The scale must not be
// zero.
double Canvas::barAt (float x) const
{
    return x / controller.pixelsPerBar() + tl.firstBar();
}

float Canvas::xOf (double bar) const
{
    return (float) ((bar - tl.firstBar()) * controller.pixelsPerBar());
}

// i must be a valid item index; it is not checked here. A block is at least 40 px wide, so a very
// short one reaches past its true end in time. The second row starts below the first one's height:
// with rows[0] at 74 its blocks begin at y = 104, 5 px under a collapsed block that ends at 99.
juce::Rectangle<float> Canvas::blockRect (int i) const
{
    const auto& item = tl.items()[(size_t) i];
    const auto px = controller.pixelsPerBar();
    const float x = xOf (item.startBar);
    const float w = (float) std::max (40.0, item.lengthBars * px);
    const float y = item.lane == 0 ? 27.0f : rows[0] + 30.0f;
    const float h = 72.0f + laneStride * (float) laneCount (i);
    return { x, y, w, h };
}

// Lane k counts the stem lanes first and then the parameter lanes. A collapsed block has no lanes,
// so it gives an empty rectangle, as does an index out of range.
juce::Rectangle<float> Canvas::stemLaneRect (int i, int k) const
{
    if (i < 0 || i >= (int) tl.items().size() || k < 0 || k >= laneCount (i))
        return {};
    const auto r = blockRect (i);
    return { r.getX() + 6.0f, r.getY() + 70.0f + laneStride * (float) k, std::max (0.0f, r.getWidth() - 12.0f), laneHeight };
}

// Leaves 8 bars of room after the end and never gets smaller than the visible area. For bars 0 to
// 64 at 20 px a bar the width is 72 * 20 = 1440, or 1600 in a view 1600 px wide.
juce::Rectangle<int> Canvas::wantedSize (int visibleWidth, int visibleHeight) const
{
    const auto px = controller.pixelsPerBar();
    const int w = std::max (visibleWidth, (int) std::ceil ((tl.totalBars() - tl.firstBar() + 8.0) * px));
    const int h = std::max (visibleHeight, (int) (24.0f + rows[0] + rows[1] + 12.0f));
    return { 0, 0, w, h };
}

// Null when the index is out of range, the entry has left the mix or the library does not hold its
// track; callers must check.
const ombrex::Track* Canvas::trackOf (int i) const
{
    const auto* entry = entryOf (i);
    return entry == nullptr ? nullptr : controller.library().track (entry->track);
}

juce::String Canvas::laneName (int i, int k) const
{
    if (i < 0 || i >= (int) tl.items().size() || k < 0)
        return {};
    const auto& stems = stemLanes[(size_t) i];
    if (k < (int) stems.size())
        return ombrex::stemShortName (stems[(size_t) k]);
    if (const auto p = paramOf (i, k))
        return ombrex::autoParamLabel (*p);
    return {};
}

// Turns a lane number into a parameter by taking off the stem lanes above it. With 4 stem lanes
// and 2 parameters, lane 5 is the second parameter, and lane 3 gives nothing because it is a stem.
std::optional<ombrex::AutoParam> Canvas::paramOf (int i, int k) const
{
    if (i < 0 || i >= (int) tl.items().size())
        return std::nullopt;
    const int p = k - (int) stemLanes[(size_t) i].size();
    const auto& params = paramLanes[(size_t) i];
    if (p < 0 || p >= (int) params.size())
        return std::nullopt;
    return params[(size_t) p];
}

// Works out the beat and bar lines across block i, which must be a valid index. There are none
// when the track has no usable tempo or when the zoom is too small to tell lines apart.
std::vector<ombrex::BeatMarkers::Line> Canvas::gridLines (int i) const
{
    std::vector<ombrex::BeatMarkers::Line> lines;
    const auto* track = trackOf (i);
    const auto px = controller.pixelsPerBar();
    const auto& item = tl.items()[(size_t) i];
    if (track == nullptr || ! track->bpm || *track->bpm <= 0.0 || px <= 0.0 || item.lengthBars <= 0.0)
        return lines;

    const double start = item.startBar, end = start + item.lengthBars;
    double origin = item.gridBar;
    // During a grid drag the lines follow the offset before it is applied. The offset is in
    // seconds and a bar is four beats, so bars = seconds * BPM / 240: half a second at 120 BPM
    // moves the grid by 0.25 bar.
    if (grid.active && grid.item == i)
        origin += grid.offset * item.bpm / 240.0;

    // Picks the finest spacing that keeps lines at least 6 px apart. At 24 px a bar that is every
    // beat, at 10 px every bar, at 2 px every 4 bars, at 1 px every 16, and below 0.375 px there
    // are no lines.
    double step = 0.0;
    if (px * 0.25 >= 6.0)
        step = 0.25;
    else if (px >= 6.0)
        step = 1.0;
    else if (px * 4.0 >= 6.0)
        step = 4.0;
    else if (px * 16.0 >= 6.0)
        step = 16.0;
    else
        return lines;

    // Starts at the first line not before the block: with start 8, origin 7.5 and step 1, k is 1
    // and the line is at 8.5. The tolerance keeps a line lying exactly on the edge. Each position
    // is computed from the origin, so rounding errors don't add up, and the size test bounds the
    // loop.
    for (double k = std::ceil ((start - origin) / step - 1e-9);; k += 1.0)
    {
        const double bar = origin + k * step;
        if (bar > end + 1e-9 || lines.size() > 20000)
            break;
        // A line is a bar line when it lies a whole number of bars from the origin. Beats take the
        // number of the bar they fall in, also before the origin: -0.25 belongs to bar -1.
        const double d = bar - origin;
        lines.push_back ({ bar, std::abs (d - std::round (d)) < 1e-6, (int) std::floor (d + 1e-6) });
    }
    return lines;
}

//==============================================================================
void Canvas::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    if (clip.getY() < (int) rulerHeight)
        paintRuler (g, clip);
    // Transition regions go under the blocks, and their labels are drawn in a separate pass
    // afterwards so that the blocks don't cover them.
    paintTransitions (g, clip);
    for (int i = 0; i < (int) tl.items().size(); ++i)
        if (blockRect (i).intersects (clip.toFloat()))
            paintBlockItem (g, i, clip);
    paintTransitionLabels (g, clip);
}

void Canvas::paintRuler (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const auto px = controller.pixelsPerBar();
    if (px <= 0.0)
        return;
    // t is the number of bars between labelled ticks, doubled until labels are at least 40 px
    // apart or t reaches 1024. At 3 px a bar it goes 4, 8, 16, since 16 * 3 = 48. Below 4 px a bar
    // the small ticks thin out as well, to a quarter of t, here every 4 bars.
    int t = 4;
    if (4.0 * px < 40.0)
        while (t * px < 40.0 && t < 1024)
            t *= 2;
    const int m = px < 4.0 ? std::max (1, t / 4) : 1;
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    const int first = std::max (0, (int) (clip.getX() / px) - 1);
    const int last = (int) std::ceil (getWidth() / px);
    for (int i = first; i <= last; ++i)
    {
        const float x = (float) (i * px);
        if (x > (float) clip.getRight() + 1.0f)
            break;
        // Bars are shown counting from 1. With firstBar -4 the leftmost tick is number -3, and
        // labels at t = 4 fall on -3, 1, 5 and so on.
        const int n = (int) tl.firstBar() + 1 + i;
        const auto mod = [] (int a, int b) { return ((a % b) + b) % b; };
        if (mod (n - 1, t) == 0)
        {
            g.setColour (Theme::label.withAlpha (0.6f));
            g.fillRect (x, 8.0f, 1.0f, 14.0f);
            g.setColour (Theme::labelDim);
            g.drawText (juce::String (n), juce::Rectangle<float> (x + 3.0f, 2.0f, 40.0f, 11.0f), juce::Justification::centredLeft,
                        false);
        }
        else if (mod (n - 1, m) == 0)
        {
            g.setColour (Theme::label.withAlpha (0.25f));
            g.fillRect (x, 16.0f, 1.0f, 6.0f);
        }
    }
}

// Fills each region across both rows below the ruler. A region is matched to the selection by the
// id of the entry it comes from.
void Canvas::paintTransitions (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const auto px = controller.pixelsPerBar();
    const float h = rows[0] + rows[1] + 6.0f;
    for (const auto& region : tl.transitions())
    {
        const juce::Rectangle<float> r (xOf (region.startBar), rulerHeight, (float) (region.bars * px), h);
        if (! r.intersects (clip.toFloat()))
            continue;
        const bool selected = region.fromId == controller.selectedTransition();
        g.setColour (Theme::transport.withAlpha (selected ? 0.2f : 0.08f));
        g.fillRoundedRectangle (r, 8.0f);
        juce::Path outline;
        // Pulled in by half the stroke's width so the outline stays inside the region. The max
        // keeps the size from going negative on a very narrow one.
        const auto inset = juce::Rectangle<float> (r.getX() + 0.75f, r.getY() + 0.75f, std::max (0.0f, r.getWidth() - 1.5f),
                                                   std::max (0.0f, r.getHeight() - 1.5f));
        outline.addRoundedRectangle (inset, 8.0f);
        juce::Path dashed;
        const float dashes[] { 5.0f, 4.0f };
        // The dashed stroke comes back as a finished shape, which is why it is filled and not
        // stroked again.
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (Theme::transport);
        g.fillPath (dashed);
    }
}

void Canvas::paintTransitionLabels (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const auto px = controller.pixelsPerBar();
    const float h = rows[0] + rows[1] + 6.0f;
    const auto font = Theme::font (9.0f, Theme::ExtraBold);
    g.setFont (font);
    const auto centreOf = [&] (const ombrex::MixTimeline::TransitionRegion& r) {
        return xOf (r.startBar) + (float) (r.bars * px) * 0.5f;
    };
    for (size_t j = 0; j < tl.transitions().size(); ++j)
    {
        const auto& region = tl.transitions()[j];
        if (region.bars <= 0)
            continue;
        const juce::Rectangle<float> r (xOf (region.startBar), rulerHeight, (float) (region.bars * px), h);
        // A label can be wider than its region, so a region just outside the dirty area must still
        // be considered, or part of its label would be left unpainted.
        if (! r.expanded (60.0f, 0.0f).intersects (clip.toFloat()))
            continue;
        g.setColour (Theme::transport);
        const auto text = juce::String (ombrex::presetTitle (region.spec.preset)).toUpperCase()
            + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (region.bars) + " BARS";
        const float tw = font.getStringWidthFloat (text) + 8.0f;
        const float c = centreOf (region);
        // Hides the text when a neighbour's centre is closer than this label's own width plus 6
        // px. A label 100 px wide disappears if the next centre is 90 px away. Each label is
        // tested by its own width, so a shorter neighbour may still show.
        bool crowded = false;
        for (const auto neighbour : { (int) j - 1, (int) j + 1 })
            if (neighbour >= 0 && neighbour < (int) tl.transitions().size() && tl.transitions()[(size_t) neighbour].bars > 0
                && std::abs (centreOf (tl.transitions()[(size_t) neighbour]) - c) < tw + 6.0f)
                crowded = true;
        if (! crowded)
            g.drawText (text, juce::Rectangle<float> (c - tw / 2.0f, rulerHeight + h - 15.0f, tw, 13.0f),
                        juce::Justification::centred, false);
        // The bar on the region's right edge is drawn even when the label is hidden.
        g.fillRoundedRectangle (juce::Rectangle<float> (5.0f, 36.0f).withCentre ({ r.getRight(), r.getCentreY() }), 2.5f);
    }
}

// A block is laid out at its full length, and cues only hide parts of it. An uncut block is
// painted directly; a cut one is painted through a clip that covers just the part between its
// cues.
void Canvas::paintBlockItem (juce::Graphics& g, int i, juce::Rectangle<int> clip)
{
    const auto& item = tl.items()[(size_t) i];
    const auto r = blockRect (i);
    const bool cutIn = item.startBar + 1e-6 < item.cueInBar;
    const bool cutOut = item.startBar + item.lengthBars - 1e-6 > item.cueOutBar;
    if (! cutIn && ! cutOut)
    {
        paintBlock (g, i, clip);
        return;
    }

    // The cue positions are held within the block's rectangle. For a block from bar 8 at 10 px a
    // bar, a cue in at bar 16 puts x0 80 px right of the block's left edge.
    const float x0 = juce::jlimit (r.getX(), r.getRight(), xOf (std::max (item.cueInBar, item.startBar)));
    const float x1 = juce::jlimit (r.getX(), r.getRight(), xOf (std::min (item.startBar + item.lengthBars, item.cueOutBar)));
    // When the visible part starts within 4 px of the block's left edge, the block's own title row
    // is still readable. Otherwise that row is clipped away and a new header with the title is
    // drawn from the cue in.
    const bool ownHeader = x0 <= r.getX() + 4.0f;
    {
        juce::Graphics::ScopedSaveState save (g);
        const float top = ownHeader ? r.getY() - 2.0f : r.getY() + 26.0f;
        g.reduceClipRegion (juce::Rectangle<float> (x0, top, x1 - x0, r.getHeight() + 40.0f).getSmallestIntegerContainer());
        paintBlock (g, i, clip);
    }
    if (! ownHeader)
    {
        const auto deck = item.lane == 0 ? Theme::deckA : Theme::deckB;
        g.setColour (deck.withAlpha ((juce::uint8) 0x38));
        g.fillRect (juce::Rectangle<float> (x0, r.getY(), x1 - x0, 26.0f));
        if (const auto* track = trackOf (i))
        {
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (12.5f, Theme::SemiBold));
            g.drawText (track->title,
                        juce::Rectangle<float> (x0 + 8.0f, r.getY() + 4.0f, std::max (0.0f, x1 - x0 - 16.0f), 18.0f),
                        juce::Justification::centredLeft, true);
        }
    }
    // The cue lines are drawn once the clip has been restored, since half of each line lies
    // outside the visible part.
    g.setColour (Theme::transport);
    if (item.startBar < item.cueInBar)
        g.fillRect (juce::Rectangle<float> (x0 - 1.0f, r.getY(), 2.0f, r.getHeight()));
    if (item.startBar + item.lengthBars > item.cueOutBar)
        g.fillRect (juce::Rectangle<float> (x1 - 1.0f, r.getY(), 2.0f, r.getHeight()));
}

// Paints a block from a cached image where it can. Blocks being edited, or wider than the cache
// limit, are drawn directly, which also lets drawBlock() restrict the waveform and lanes to the
// dirty area.
void Canvas::paintBlock (juce::Graphics& g, int i, juce::Rectangle<int> clip)
{
    const auto& item = tl.items()[(size_t) i];
    // The 4 px margin makes room for the selection outline, which lies outside the block's
    // rectangle.
    const auto area = blockRect (i).expanded (4.0f).getSmallestIntegerContainer();
    const bool live = (editing && editItem == i) || (grid.active && grid.item == i);
    if (live || area.getWidth() > widestCachedBlock)
    {
        // What an edit changes is seen at once, and again after it ends.
        blocks.erase (item.entryId);
        return drawBlock (g, i, clip);
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool selected = controller.selectedEntry() == item.entryId;
    const bool dragged = controller.pendingDrag() && controller.pendingDrag()->first == item.entryId;
    auto& b = blocks[item.entryId];
    // The image is remade when one of these values differs. Anything else that drawBlock() shows,
    // such as lanes, stem levels or the title, is not compared here, so a change to it needs
    // rebuild() or an erased image before it appears.
    if (! b.image.isValid() || b.area != area || b.pixelsPerBar != controller.pixelsPerBar() || b.selected != selected
        || b.dragged != dragged || b.scale != scale)
    {
        b = { area,
              controller.pixelsPerBar(),
              selected,
              dragged,
              scale,
              juce::Image (juce::Image::ARGB, (int) std::ceil ((float) area.getWidth() * scale),
                           (int) std::ceil ((float) area.getHeight() * scale), true) };
        // Scaling first and then moving the origin lets drawBlock() use the same canvas
        // coordinates as on screen. It is given the whole area as its clip, because the image will
        // later serve other dirty areas too.
        juce::Graphics ig (b.image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.setOrigin (-area.getPosition());
        drawBlock (ig, i, area);
    }
    g.drawImage (b.image, area.toFloat());
}

// Draws one block in canvas coordinates, both for the screen and for a cached image. Nothing is
// drawn when the entry or its track is gone. From the top come 6 px of padding, a 16 px title row,
// a 4 px gap and a 40 px waveform, which end at 66, just above the lanes that stemLaneRect()
// starts at 70.
void Canvas::drawBlock (juce::Graphics& g, int i, juce::Rectangle<int> clip)
{
    const auto* entry = entryOf (i);
    const auto* track = trackOf (i);
    if (entry == nullptr || track == nullptr)
        return;
    const auto& item = tl.items()[(size_t) i];
    const auto deck = item.lane == 0 ? Theme::deckA : Theme::deckB;
    const auto r = blockRect (i);
    const bool dragged = controller.pendingDrag() && controller.pendingDrag()->first == item.entryId;

    g.setGradientFill (juce::ColourGradient (deck.withAlpha (dragged ? 0.17f : 0.2f), 0.0f, r.getY(),
                                             deck.withAlpha ((juce::uint8) 0x14), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 9.0f);
    if (controller.selectedEntry() == item.entryId)
    {
        g.setColour (deck.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (r.expanded (2.0f), 11.0f, 1.5f);
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (r.reduced (1.25f), 9.0f, 2.5f);
    }
    else
    {
        g.setColour (deck.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (r.reduced (0.75f), 9.0f, 1.5f);
    }

    auto inner = r.reduced (6.0f);
    auto rest = inner;
    const auto titleRow = rest.removeFromTop (std::min (16.0f, rest.getHeight()));
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (inner.getSmallestIntegerContainer());
        const auto titleFont = Theme::font (13.0f, Theme::SemiBold);
        g.setFont (titleFont);
        g.setColour (juce::Colours::white);
        // The title takes only the width it needs, so the key chip and the tempo can follow it; a
        // long title uses up the row and leaves them no room.
        const float tw = std::min (titleFont.getStringWidthFloat (track->title) + 2.0f, titleRow.getWidth());
        g.drawText (track->title, titleRow.withWidth (tw), juce::Justification::centredLeft, true);
        auto after = titleRow.withTrimmedLeft (std::min (titleRow.getWidth(), tw + 6.0f));
        const float chip =
            Theme::keyChip (g, track->keyText, after.withWidth (60.0f).withHeight (16.0f), juce::Justification::centredLeft);
        after = after.withTrimmedLeft (std::min (after.getWidth(), chip + 6.0f));
        // Shows the track's own tempo and the one it is matched to, in red when the match is out
        // of range.
        if (item.match)
        {
            g.setFont (Theme::mono (11.0f));
            g.setColour (item.match->withinRange ? Theme::label : Theme::ledRed);
            g.drawText (track->bpmText() + juce::String::fromUTF8 (" \xe2\x86\x92 ") + juce::String (item.match->tempo, 1), after,
                        juce::Justification::centredLeft, true);
        }
    }

    rest.removeFromTop (std::min (4.0f, rest.getHeight()));
    const auto strip = rest.removeFromTop (std::min (40.0f, rest.getHeight()));
    const auto& wave = controller.waveform (track->id);
    // The strip is sized and placed in whole pixels, so the cached image is not blurred by
    // fractional positions.
    const int stripWidth = (int) std::round (strip.getWidth()), stripHeight = (int) std::round (strip.getHeight());
    if (! wave.empty() && wave.pointsPerSecond > 0.0 && stripWidth >= 1 && stripHeight >= 1 && stripWidth <= widestCachedStrip)
    {
        const auto& image = stripImage (item.entryId, wave, stripWidth, stripHeight, item.lane == 1 ? 1 : 0,
                                        g.getInternalContext().getPhysicalPixelScaleFactor());
        // The image has a margin of stripGlow on each side, so its target is widened by the same
        // amount to keep the waveform itself at the strip's position and size.
        g.drawImage (image,
                     juce::Rectangle<int> (stripWidth, stripHeight)
                         .expanded (stripGlow)
                         .toFloat()
                         .translated (std::round (strip.getX()), std::round (strip.getY())));
    }
    else if (! wave.empty() && wave.pointsPerSecond > 0.0 && inner.getWidth() >= 1.0f)
    {
        // Too wide for the cache: only the part inside the clip is drawn, with its position turned
        // into seconds. For 12000 points at 100 a second (120 s) on a strip 6000 px wide, pixels
        // 1500 to 3000 give start 30 and length 30.
        const double duration = (double) wave.size() / wave.pointsPerSecond;
        const float left = std::max (strip.getX(), (float) clip.getX());
        const float right = std::min (strip.getRight(), (float) clip.getRight());
        if (right > left)
        {
            const double start = (left - strip.getX()) / strip.getWidth() * duration;
            const double length = (right - left) / strip.getWidth() * duration;
            LibraryDrawing::overviewWaveform (g, wave, strip.withX (left).withWidth (right - left), item.lane == 1 ? 1 : 0, start,
                                              length);
        }
    }

    if (expanded (i))
        for (int k = 0; k < laneCount (i); ++k)
        {
            if (! stemLaneRect (i, k).intersects (clip.toFloat()))
                continue;
            if (k < (int) stemLanes[(size_t) i].size())
                paintStemLane (g, i, k, inner, clip);
            else
                paintParamLane (g, i, k, inner, clip);
        }

    // The grid comes after the waveform and the lanes so that its lines run over both.
    paintGrid (g, i, inner);

    // The mark in the corner stands for stem edits only: a stem turned down below 0.999 or a stem
    // lane with dots. Parameter automation does not set it.
    bool edited = false;
    for (const auto& [stem, level] : item.stemGains)
        edited = edited || level < 0.999;
    for (const auto& [stem, lane] : item.stemAutomation)
        edited = edited || ! lane.points.empty();
    if (edited)
    {
        g.setColour (Theme::fx);
        const float knobs[] { 0.65f, 0.3f, 0.55f };
        for (int j = 0; j < 3; ++j)
        {
            // Three small sliders share 13 px, each centred in its third: 16.8, 12.5 and 8.2 px
            // from the block's right edge.
            const float cx = r.getRight() - 19.0f + ((float) j + 0.5f) * 13.0f / 3.0f;
            g.fillRect (juce::Rectangle<float> (cx - 0.6f, r.getY() + 5.0f, 1.2f, 11.0f));
            g.fillRoundedRectangle (juce::Rectangle<float> (3.47f, 2.6f).withCentre ({ cx, r.getY() + 5.0f + 11.0f * knobs[j] }),
                                    1.0f);
        }
    }
}

// Returns the entry's waveform image, redrawn only when the waveform, size, palette or display
// scale differs. The caller must have checked that pointsPerSecond is above zero. The reference
// points into the cache, so use it at once: a later call may replace the image, and rebuild() may
// drop it.
const juce::Image& Canvas::stripImage (const juce::String& entryId, const ombrex::Waveform& wave, int width, int height,
                                       int palette, float scale)
{
    auto& s = strips[entryId];
    if (s.image.isValid() && s.revision == wave.revision && s.points == wave.size() && s.width == width && s.height == height
        && s.palette == palette && s.scale == scale)
        return s.image;

    s = { wave.revision,
          wave.size(),
          width,
          height,
          palette,
          scale,
          juce::Image (juce::Image::ARGB, (int) std::ceil ((float) (width + 2 * stripGlow) * scale),
                       (int) std::ceil ((float) (height + 2 * stripGlow) * scale), true) };
    juce::Graphics g (s.image);
    g.addTransform (juce::AffineTransform::scale (scale));
    LibraryDrawing::overviewWaveform (
        g, wave, juce::Rectangle<float> ((float) stripGlow, (float) stripGlow, (float) width, (float) height), palette, 0.0,
        (double) wave.size() / wave.pointsPerSecond);
    return s.image;
}

// Works in two passes with different clips: the lines stay within the block's inner area, while
// the flags and their text may use nearly the whole block.
void Canvas::paintGrid (juce::Graphics& g, int i, juce::Rectangle<float> inner)
{
    const auto lines = gridLines (i);
    if (lines.empty())
        return;
    const auto r = blockRect (i);
    const float top = r.getY() + 26.0f;
    const float height = std::max (0.0f, inner.getHeight() - 20.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (inner.getX(), top, inner.getWidth(), height).getSmallestIntegerContainer());
        for (const auto& line : lines)
        {
            // Beats are faintest, bars stronger, and every fourth bar from the grid's origin
            // strongest.
            const auto alpha = ! line.isBar ? 0x12 : (line.bar % 4 == 0 ? 0x4c : 0x2b);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
            g.fillRect (juce::Rectangle<float> ((float) std::round (xOf (line.position)), top, 1.0f, height));
        }
    }

    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (r.reduced (1.5f).getSmallestIntegerContainer());
    // Below 20 px a bar the flags would crowd each other, so only the grid's first bar keeps one.
    const bool everyBar = controller.pixelsPerBar() >= 20.0;
    for (const auto& line : lines)
    {
        if (! line.isBar || (line.bar != 0 && ! everyBar))
            continue;
        const float x = (float) std::round (xOf (line.position));
        // All lines move during a grid drag, but only the flag being held is highlighted and shows
        // the offset.
        const bool draggedFlag = grid.active && grid.item == i && grid.bar == line.bar;
        juce::Path flag;
        flag.addTriangle (x - 5.0f, top, x + 5.0f, top, x, top + 9.0f);
        g.setColour (draggedFlag ? Theme::fx : juce::Colours::white.withAlpha (line.bar == 0 ? 0.95f : 0.55f));
        g.fillPath (flag);
        g.setFont (Theme::font (9.0f, Theme::ExtraBold));
        if (draggedFlag)
        {
            // The sign is written separately as a true minus, so the number is made positive
            // first. An offset of -0.012 s on line.bar 3 reads 4, then a minus sign and 12 ms.
            const int ms = (int) std::round (std::abs (grid.offset) * 1000.0);
            g.setColour (Theme::fx);
            g.drawText (
                juce::String (line.bar + 1) + "  "
                    + (grid.offset < 0.0 ? juce::String::charToString (0x2212) : juce::String ("+")) + juce::String (ms) + " ms",
                juce::Rectangle<float> (x + 7.0f, r.getY() + 24.0f, 90.0f, 12.0f), juce::Justification::centredLeft, false);
        }
        else if (line.bar == 0)
        {
            g.setColour (juce::Colours::white);
            g.drawText ("1", juce::Rectangle<float> (x + 7.0f, r.getY() + 24.0f, 90.0f, 12.0f), juce::Justification::centredLeft,
                        false);
        }
    }
}
