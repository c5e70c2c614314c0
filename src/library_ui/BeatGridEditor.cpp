/*
 * Shows a track's waveform with its beat grid and turns mouse drags into grid edits. A press picks
 * the mode and, for a grid edit, copies the track into draft; the drag steps rework that copy from
 * values kept at the press, paint shows it, and the release hands just the grid to the library.
 * Scrubbing changes centre alone, which places both the zoom window and the strip's marker. The
 * track is looked up by id again in each handler that reads it, and a null result ends that
 * handler early.
 */
#include "library_ui/BeatGridEditor.h"
#include "library_ui/LibraryDrawing.h"
#include "analysis/BeatMarkers.h"
#include "ui/Restyle.h"
#include "ui/Theme.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double span = 12.0;        // seconds across the zoom window
constexpr double onsetWindow = 0.03; // a pinned beat snaps to an onset this near
}

BeatGridEditor::BeatGridEditor (ombrex::Library& l, const juce::String& id) : library (l), trackId (id) {}

BeatGridEditor::~BeatGridEditor() = default;

void BeatGridEditor::setPosition (double seconds)
{
    ui::restyle (*this, centre, seconds);
}

// The width stops at 0 when the component is narrower than its margins. An empty rectangle
// contains no point, so a press that passes the contains test in mouseDown can divide by the
// width.
juce::Rectangle<int> BeatGridEditor::zoomArea() const
{
    return { 10, 10, juce::jmax (getWidth() - 20, 0), 120 };
}

juce::Rectangle<int> BeatGridEditor::stripArea() const
{
    return { 10, 136, juce::jmax (getWidth() - 20, 0), 34 };
}

// The waveform stands in when the duration is unknown: 18000 points at 100 per second give 180 s.
// The result is 0 when neither is known, which paint checks before it divides.
double BeatGridEditor::trackLength (const ombrex::Track& t) const
{
    if (t.duration > 0)
        return t.duration;
    const auto& w = library.waveform (t.id);
    return w.size() > 0 && w.pointsPerSecond > 0 ? (double) w.size() / w.pointsPerSecond : 0.0;
}

// A straight map from track seconds to pixels, not clamped, so paint tests the result against the
// window's edges. With centre 30 and a zoom width of 600 the window runs from 24 to 36 s, and 27 s
// lands at 10 + 3 / 12 * 600 = 160.
float BeatGridEditor::zoomX (double time) const
{
    const auto z = zoomArea();
    return (float) z.getX() + (float) ((time - (centre - span / 2)) / span * z.getWidth());
}

void BeatGridEditor::pinBeat (ombrex::Track& track, double beat, double time)
{
    // Beat 0 is the grid's origin and lives in firstBeat, so it never becomes an anchor.
    if (std::abs (beat) < 0.5)
    {
        track.firstBeat = time;
        return;
    }
    auto& anchors = track.gridAnchors;
    // Old anchors for this beat go first, so pinning it again moves the anchor instead of adding a
    // second one. They stay removed even if the new time is refused below.
    anchors.erase (
        std::remove_if (anchors.begin(), anchors.end(), [beat] (const auto& a) { return std::abs (a.beat - beat) <= 0.5; }),
        anchors.end());

    // The limits start from firstBeat on one side and a huge number, meaning no limit, on the
    // other; the loop then narrows them to the nearest anchors. With firstBeat 0.5, beat 8 at 4.5
    // s and beat 16 at 8.6 s, beat 12 must land between 4.55 and 8.55 s.
    double lower = beat > 0 ? track.firstBeat : -1.0e9;
    double upper = beat > 0 ? 1.0e9 : track.firstBeat;
    for (const auto& a : anchors)
    {
        if (a.beat < beat)
            lower = std::max (lower, a.time);
        else if (a.beat > beat)
            upper = std::min (upper, a.time);
    }
    // Keeps times rising along with beats. The new anchor is appended whatever its beat, hence the
    // sort.
    if (beat >= 0 && lower + 0.05 < time && time < upper - 0.05)
    {
        anchors.push_back ({ beat, time });
        std::sort (anchors.begin(), anchors.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    }
}

void BeatGridEditor::paint (juce::Graphics& g)
{
    Theme::faceplate (g, getLocalBounds().toFloat(), 12.0f);
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    // While a drag goes on, the grid shown is the one being dragged.
    const auto& gridShown = draft.has_value() ? *draft : *t;
    const auto& wave = library.waveform (t->id);
    const auto zoom = zoomArea();
    const auto strip = stripArea();

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (zoom);
        LibraryDrawing::waveform (g, wave, zoom.toFloat(), Theme::deckA, centre - span / 2, span, gridShown.grid(), std::nullopt);
    }
    LibraryDrawing::waveform (g, wave, strip.toFloat(), Theme::deckA, 0.0, 0.0, std::nullopt, centre);

    const double length = trackLength (*t);
    if (length > 0)
    {
        g.setColour (Theme::fx);
        for (int slot = 0; slot < ombrex::Track::numHotCues; ++slot)
        {
            const auto& cue = t->hotCues[(size_t) slot];
            if (! cue.has_value())
                continue;
            const float sx = (float) strip.getX() + (float) (*cue / length * strip.getWidth());
            // A cue beyond the track's length falls outside the strip and is not drawn there.
            if (sx >= (float) strip.getX() && sx <= (float) strip.getRight())
            {
                g.setColour (Theme::fx);
                // 136 and 34 repeat the top and height from stripArea, so the two must change
                // together.
                g.fillRect (sx - 0.75f, 136.0f, 1.5f, 34.0f);
                juce::Path flag;
                flag.addTriangle (sx, 136.0f, sx + 7.0f, 136.0f, sx, 143.0f);
                g.fillPath (flag);
            }
            const float zx = zoomX (*cue);
            if (zx >= (float) zoom.getX() && zx <= (float) zoom.getRight())
            {
                const float top = (float) zoom.getY();
                g.setColour (Theme::fx);
                g.fillRect (zx - 0.75f, top, 1.5f, (float) zoom.getHeight());
                juce::Path flag;
                flag.addTriangle (zx, top, zx + 7.0f, top, zx, top + 7.0f);
                g.fillPath (flag);
                // Close to the right edge the flag is drawn without its number, which would be cut
                // off. Slots count from 0, their labels from 1.
                if (zx <= (float) zoom.getRight() - 12.0f)
                {
                    g.setColour (juce::Colours::black);
                    g.setFont (Theme::font (10.0f, Theme::SemiBold));
                    g.drawText (juce::String (slot + 1), juce::Rectangle<float> (zx + 1.0f, top, 7.0f, 8.0f),
                                juce::Justification::centredLeft, false);
                }
            }
        }
    }

    if (gridShown.bpm.has_value())
    {
        const float b = (float) zoom.getBottom();
        g.setColour (Theme::transport);
        for (const auto& a : gridShown.gridAnchors)
        {
            const float x = zoomX (a.time);
            if (x < (float) zoom.getX() || x > (float) zoom.getRight())
                continue;
            juce::Path diamond;
            diamond.startNewSubPath (x, b - 12.0f);
            diamond.lineTo (x + 5.0f, b - 6.0f);
            diamond.lineTo (x, b);
            diamond.lineTo (x - 5.0f, b - 6.0f);
            diamond.closeSubPath();
            g.fillPath (diamond);
        }
    }

    // An empty waveform means either a failed analysis or one with no result yet; the track's
    // state tells which.
    if (wave.empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (13.0f));
        g.drawText (t->analysis == ombrex::AnalysisState::failed
                        ? juce::String ("Can't read this file")
                        : juce::String (juce::CharPointer_UTF8 ("Analysing\xe2\x80\xa6")),
                    zoom, juce::Justification::centred, false);
    }
}

void BeatGridEditor::mouseMove (const juce::MouseEvent& e)
{
    if (zoomArea().contains (e.getPosition()))
        setTooltip ("Drag to line the grid up with the beats. For live drums or a tempo change, Alt-drag a beat onto its kick "
                    "to pin it there (a flexible grid); double-click a marker to remove it.");
    else
        setTooltip ("Drag to move through the track");
}

void BeatGridEditor::mouseDown (const juce::MouseEvent& e)
{
    // Clears what an earlier gesture left, so a press that starts nothing leaves the drag and
    // release handlers without work.
    mode = none;
    draft.reset();
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    const auto zoom = zoomArea();
    const bool inZoom = zoom.contains (e.getPosition());

    if (inZoom && t->bpm.has_value() && e.mods.isAltDown())
    {
        const auto grid = *t->grid();
        // The inverse of zoomX: at width 600 and centre 30, x = 160 gives 27 s.
        const double time = (double) (e.x - zoom.getX()) / zoom.getWidth() * span + centre - span / 2;
        mode = pin;
        // The beat is chosen once, at the press, and its own time becomes the base of the drag, so
        // pressing a little beside it causes no jump. On a steady 120 bpm grid from 0, a press at
        // 27.1 s is beat 54.2, which rounds to 54 at 27.0 s.
        pinnedBeat = std::round (grid.beatAt (time));
        pinnedTimeAtPress = grid.beatTime (pinnedBeat);
        draft = *t;
    }
    else if (inZoom && t->bpm.has_value())
    {
        mode = gridDrag;
        firstBeatAtPress = t->firstBeat;
        anchorsAtPress = t->gridAnchors;
        draft = *t;
    }
    else if (stripArea().getWidth() > 0 && e.x >= 10 && e.x < getWidth() - 10 && e.y >= 132 && e.y < 174)
    {
        // The press area takes in 4 px above and below the strip. Passing the press on as a drag
        // makes a plain click move the centre too.
        mode = scrub;
        mouseDrag (e);
    }
}

void BeatGridEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto* t = library.track (trackId);
    if (t == nullptr)
        return;
    const auto zoom = zoomArea();
    // Measured from the press and not from the last event, so the steps below restart from the
    // values kept then and rounding can't build up. 50 px in a 600 px window is 1 s.
    const double dx = (double) juce::roundToInt (e.position.x - e.mouseDownPosition.x);

    if (mode == gridDrag && draft.has_value() && zoom.getWidth() > 0)
    {
        // The whole grid, fixed or flexible, slides by the same time.
        const double d = dx / zoom.getWidth() * span;
        draft->firstBeat = firstBeatAtPress + d;
        // Restored before the shift, as adding d to anchors that an earlier step had moved would
        // add the distances up.
        draft->gridAnchors = anchorsAtPress;
        for (auto& a : draft->gridAnchors)
            a.time += d;
    }
    else if (mode == pin && draft.has_value() && zoom.getWidth() > 0)
    {
        // A nearby onset replaces the dragged time. pinBeat runs on the same draft at each step
        // and drops the anchor the previous step made for this beat.
        double time = dx / zoom.getWidth() * span + pinnedTimeAtPress;
        if (const auto onset = ombrex::BeatMarkers::onsetNear (library.waveform (t->id), time, onsetWindow))
            time = *onset;
        pinBeat (*draft, pinnedBeat, time);
    }
    else if (mode == scrub)
    {
        const double length = trackLength (*t);
        // The result is clamped because a drag may run past either end of the strip. At width 600
        // and a length of 180 s, x = 310 gives 90 s.
        const double width = juce::jmax (getWidth() - 20, 0);
        if (width > 0)
            centre = juce::jlimit (0.0, length, (double) (e.x - 10) / width * length);
    }
    repaint();
}

void BeatGridEditor::mouseUp (const juce::MouseEvent&)
{
    // Both members are emptied before the library is called, so nothing that runs during the call
    // finds a drag still going on. A scrub ends at the test below, having no draft.
    const auto dragged = std::exchange (draft, std::nullopt);
    const auto released = std::exchange (mode, none);
    if (! dragged.has_value() || (released != pin && released != gridDrag))
        return;
    // Only the grid goes to the track, as a slide by the drag or as pinned: the track's other
    // fields may have changed meanwhile.
    if (released == gridDrag)
        library.shiftGrid (trackId, dragged->firstBeat - firstBeatAtPress);
    else
        library.setGrid (trackId, dragged->firstBeat, dragged->gridAnchors);
    repaint();
}

// Takes the first anchor less than 8 px to the side of the click, at any height in the zoom
// window.
void BeatGridEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto* t = library.track (trackId);
    if (t == nullptr || ! zoomArea().contains (e.getPosition()))
        return;
    const auto& anchors = t->gridAnchors;
    for (size_t i = 0; i < anchors.size(); ++i)
        if (std::abs (zoomX (anchors[i].time) - (float) e.x) < 8.0f)
        {
            // Returns straight after the removal: the loop's reference points into the track being
            // changed, and the indices after this one no longer hold.
            library.removeGridAnchor (trackId, i);
            repaint();
            return;
        }
}
