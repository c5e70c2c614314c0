// The mix editor's gesture checks: scripted mouse gestures on the timeline canvas,
// through the canvas's own handlers, then what the mix holds afterwards as
// "[automation]", "DOTS", "[dots]", "[grid]" and "[gesture]" lines. Steps of the
// demo hooks; message thread.
#include "mix_ui/MixEditorScreen.h"
#include "mix_ui/MixEditorDemoValues.h"
#include "core/Log.h"

using MixDemoText::fixed;

namespace
{
/// The item of the timeline that lays out an entry, or -1.
int itemOf (const ombrex::MixTimeline& tl, const juce::String& entryId)
{
    // Returns a position in this one timeline, so callers keep the entry's id and look the
    // position up again in a timeline made after an edit.
    for (size_t i = 0; i < tl.items().size(); ++i)
        if (tl.items()[i].entryId == entryId)
            return (int) i;
    return -1;
}

// Builds a left-to-right single click or drag step in canvas coordinates: `at` is where the mouse
// is now and `down` is where the press began, so drag distances are measured from `down`. For a
// press the two are the same point.
juce::MouseEvent canvasEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, false);
}
}

void MixEditorScreen::checkAutomationLanes (int entry)
{
    // Draws one stroke after another on the parameter lanes of an entry, then reads the resulting
    // curves back at fixed bars and logs them. The caller has already made sure that there is a
    // mix and that `entry` is one of its indices.
    auto* mix = controller.mix();
    const auto id = mix->entries[(size_t) entry].id;
    controller.expand (id);
    controller.setParamsShown (id,
                               { ombrex::AutoParam::volume, ombrex::AutoParam::pan, ombrex::AutoParam::filter,
                                 ombrex::AutoParam::echo, ombrex::AutoParam::reverb });
    controller.selectTrack (id);
    // Announces the new lanes and brings the canvas up to date before its layout is read, because
    // the strokes below address lanes by number.
    state.library().changed();
    timeline.update();

    const auto i = itemOf (timeline.canvas().timelineCopy(), id);
    if (i < 0)
        return;
    const auto& placed = timeline.canvas().timelineCopy().items()[(size_t) i];
    // Turns a bar counted from the item's grid bar into one counted from its start. With a start
    // at bar 32 and the grid bar at 34, base is 2, so a stroke at bar 8 is drawn 10 bars into the
    // item.
    const auto base = placed.gridBar - placed.startBar;
    const auto S = (int) controller.stemsOf (id).size();
    // Parameter lanes are numbered after the stem lanes, in the order given to setParamsShown:
    // with 4 stems, volume is 4, pan 5, filter 6 and echo 7. Changing that order means changing
    // these numbers too.
    const int volume = S, pan = S + 1, filter = S + 2, echo = S + 3;

    struct Stroke
    {
        // Bars here count from the grid bar. Equal ends make a click that sets one dot; of the
        // strokes below only the volume one travels, from bar 30 to 34.
        int lane;
        double bar0, gain0, bar1, gain1;
    };
    const Stroke strokes[] { { filter, 8, 0.1, 8, 0.1 }, { filter, 16, 0.5, 16, 0.5 }, { pan, 16, 0, 16, 0 },
                             { pan, 24, 1, 24, 1 },      { pan, 25, 0.5, 25, 0.5 },    { echo, 28, 0.9, 28, 0.9 },
                             { echo, 29, 0, 29, 0 },     { volume, 30, 1, 34, 0.6 } };
    for (const auto& s : strokes)
    {
        // The view is updated after the stroke, so the next one meets a canvas that already shows
        // it.
        timeline.canvas().simulateDraw (i, s.lane, base + s.bar0, s.gain0, base + s.bar1, s.gain1);
        timeline.update();
    }

    // Reads back from the controller's timeline instead of the canvas's copy, and finds the item
    // there by id instead of reusing `i`.
    const auto tl = controller.timeline();
    const auto j = itemOf (tl, id);
    if (j < 0)
        return;
    const auto anchor = tl.items()[(size_t) j].gridBar;
    juce::StringArray parts;
    // Most of these bars sit on or between the strokes: 28.5 is between the two echo dots at 28
    // and 29, and 32 is halfway along the volume stroke.
    for (const double b : { 4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.5, 32.0 })
    {
        const auto at = [&] (ombrex::AutoParam p) { return fixed (tl.param (j, p, anchor + b), 2); };
        parts.add ("+" + fixed (b, 1) + " filter " + at (ombrex::AutoParam::filter) + " pan " + at (ombrex::AutoParam::pan)
                   + " echo " + at (ombrex::AutoParam::echo) + " vol " + at (ombrex::AutoParam::volume));
    }
    const auto index = controller.entryIndex (id);
    const auto saved = index >= 0 ? (int) controller.mix()->entries[(size_t) index].automation.size() : 0;
    ombrex::log ("automation",
                 MixDemoText::formatted ("lanes %d (stems %d), saved %d: ", (int) controller.paramsShown (id).size(), S, saved)
                     + parts.joinIntoString (" | "));
}

void MixEditorScreen::checkStemDots (int entry)
{
    // Gives the drums a known curve directly, clicks dots into two other stem lanes, removes one
    // with an alt-click, and logs both the gains heard and the dots stored. The id is copied
    // because the entry is looked up anew after edits.
    const auto id = controller.mix()->entries[(size_t) entry].id;
    controller.expand (id);
    controller.selectTrack (id);
    state.library().changed();
    timeline.update();

    // Finds the entry again at the time of the call, so no pointer into the entries is carried
    // across a click that edits the mix.
    const auto entryNow = [this, &id]() -> ombrex::MixEntry* {
        const auto index = controller.entryIndex (id);
        return index >= 0 ? &controller.mix()->entries[(size_t) index] : nullptr;
    };
    const auto i = itemOf (timeline.canvas().timelineCopy(), id);
    if (i < 0)
        return;
    const auto& placed = timeline.canvas().timelineCopy().items()[(size_t) i];
    const auto base = placed.gridBar - placed.startBar;

    ombrex::StemAutomation drums;
    // The drums go from full at bar 20 to silent at 24, stay silent until 27.75 and are back at
    // full by 28, which gives the readings below a slow fade and a quick return to tell apart.
    for (const auto& [bar, gain] : { std::pair { 20.0, 1.0 }, { 24.0, 0.0 }, { 27.75, 0.0 }, { 28.0, 1.0 } })
        drums.draw (base + bar, gain, 0.0001);
    auto* target = entryNow();
    // The whole set of lanes is copied, changed and set again, so curves the other stems already
    // have are kept.
    auto lanes = target->stemAutomation;
    lanes[ombrex::StemKind::drums] = drums;
    target->setAutomation (lanes);
    controller.edited();
    timeline.update();

    // A stroke that starts and ends on the same point acts as a click.
    const auto click = [&] (int lane, double bar, double gain, juce::ModifierKeys mods) {
        timeline.canvas().simulateDraw (i, lane, base + bar, gain, base + bar, gain, mods);
        timeline.update();
    };
    // Lane 3 is read back below as the "other" stem and lane 0 as the vocals.
    click (3, 16, 0.2, {});
    click (3, 28, 1, {});
    click (0, 10, 0.5, {});
    int drawn = 0;
    if (const auto* e = entryNow())
        if (const auto lane = e->stemAutomation.find (ombrex::StemKind::vocals); lane != e->stemAutomation.end())
            drawn = (int) lane->second.points.size();
    // Repeats the previous click on the same spot with Alt held. The report then tells whether the
    // vocals still have a lane at all, not how many dots it holds.
    click (0, 10, 0.5, juce::ModifierKeys::altModifier);
    const auto* e = entryNow();
    const bool vocalsKept = e != nullptr && e->stemAutomation.count (ombrex::StemKind::vocals) > 0;

    const auto tl = controller.timeline();
    const auto j = itemOf (tl, id);
    if (j < 0 || e == nullptr)
        return;
    const auto anchor = tl.items()[(size_t) j].gridBar;
    juce::StringArray parts;
    // Bar 18 is before the first drum point and 30 after the last; 22 is midway down the fade, 24
    // and 26 are in the silent stretch, and 28 is the return.
    for (const int b : { 18, 22, 24, 26, 28, 30 })
    {
        const auto at = [&] (ombrex::StemKind k) { return fixed (tl.gain (j, k, anchor + b), 2); };
        parts.add ("bar+" + juce::String (b) + " drums " + at (ombrex::StemKind::drums) + " other " + at (ombrex::StemKind::other)
                   + " vox " + at (ombrex::StemKind::vocals));
    }
    ombrex::logLine ("DOTS " + parts.joinIntoString (" | "));

    juce::String other;
    // Stored dots count from the item's start, so base comes off again and a dot clicked at bar 16
    // prints as 16 unless the canvas moved it.
    if (const auto lane = e->stemAutomation.find (ombrex::StemKind::other); lane != e->stemAutomation.end())
        for (const auto& dot : lane->second.points)
            other << "(" << fixed (dot.bar - base, 2) << ", " << fixed (dot.gain, 2) << ") ";
    ombrex::log ("dots",
                 "other drawn by clicks: " + other + "; vocals dot drawn " + juce::String (drawn) + ", after alt-click "
                     + (vocalsKept ? "still there" : "deleted"));
}

void MixEditorScreen::checkGridFlag (const juce::String& value)
{
    // A value that can't be read ends the check without a log line; from here on, each way out
    // reports a result.
    const auto target = MixDemoValues::grid (value);
    if (! target)
        return;
    timeline.update();
    auto& canvas = timeline.canvas();
    const auto& tl = canvas.timelineCopy();
    // A free drag is made with Ctrl held. The press and the drag steps also carry the left button,
    // while the release carries only the modifiers, as a real mouse-up would.
    const auto mods = target->free ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
    const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    const auto px = controller.pixelsPerBar();

    juce::String result;
    // The index is tested before trackOf is called, and again below to tell a missing item from a
    // track without a tempo.
    const auto* track = target->item >= 0 && target->item < (int) tl.items().size() ? canvas.trackOf (target->item) : nullptr;
    if (target->item < 0 || target->item >= (int) tl.items().size())
        result = "no item " + juce::String (target->item);
    else if (track == nullptr || ! track->bpm)
        result = "no beat grid";
    else
    {
        // These values are copied before the gesture because the release may change the track; the
        // new first beat is read from the library by id.
        const auto trackId = track->id;
        const auto before = track->firstBeat;
        const auto bpm = *track->bpm;
        const auto& item = tl.items()[(size_t) target->item];
        // The bar counts from the item's grid bar, and x from the timeline's first bar. Bar 0 of
        // an item with grid bar 8, in a timeline starting at -4 and at 10 pixels per bar, is
        // pressed at x 120.
        const juce::Point<float> press ((float) ((target->bar + item.gridBar - tl.firstBar()) * px),
                                        canvas.blockRect (target->item).getY() + 30.5f);
        canvas.mouseDown (canvasEvent (canvas, press, press, held));
        if (canvas.hitAt (press).kind == MixTimelineView::Canvas::HitKind::gridFlag)
        {
            // Seconds become bars of four beats at the track's own tempo: 0.5 s at 120 BPM is a
            // quarter bar, or 10 pixels at 40 pixels per bar.
            const auto end = press + juce::Point<float> ((float) (target->seconds * bpm / 240.0 * px), 0.0f);
            // Moves in six equal steps, the last exactly on the end point, all carrying the
            // original press position.
            for (int s = 1; s <= 6; ++s)
                canvas.mouseDrag (canvasEvent (canvas, press + (end - press) * ((float) s / 6.0f), press, held));
            canvas.mouseUp (canvasEvent (canvas, end, press, mods));
            const auto* after = state.library().track (trackId);
            result = "first beat " + fixed (before, 3) + " -> " + fixed (after != nullptr ? after->firstBeat : -1.0, 3) + " s";
        }
        else
            result = "no flag under the mouse";
    }
    ombrex::log ("grid", result);
}

void MixEditorScreen::checkGestures()
{
    // Runs five gestures in a row on the same mix, so a later one starts from what the earlier
    // ones left. The three tracks asked for make room for transitions 0 and 1.
    timeline.update();
    auto* mix = controller.mix();
    if (mix->entries.size() < 3)
    {
        ombrex::log ("gesture", "need 3 tracks");
        return;
    }
    auto& canvas = timeline.canvas();
    // Taken once for all the steps below: a bar's x on the canvas is (bar - s) * p.
    const auto p = (float) controller.pixelsPerBar();
    const auto s = canvas.timelineCopy().firstBar();
    const auto h0 = canvas.rowHeight (0), h1 = canvas.rowHeight (1);
    const auto offsetOf = [this] (int entry) { return controller.mix()->entries[(size_t) entry].offsetBars; };
    juce::String result;

    // Move item 1 four bars later by its body.
    const auto oldOffset = offsetOf (1);
    if (canvas.timelineCopy().items().size() > 1)
    {
        // Presses 30 pixels inside the block's right edge and moves sideways only, by the width of
        // four bars.
        const auto r = canvas.blockRect (1);
        const juce::Point<float> from (r.getRight() - 30.0f, r.getY() + 40.0f);
        canvas.simulate (from, from + juce::Point<float> (4.0f * p, 0.0f));
    }
    result << "drag item 1: offsetBars " << oldOffset << " -> " << offsetOf (1) << "; ";

    // Shorten transition 0 by four bars at its length handle.
    const auto oldBars = mix->entries[0].transition.bars;
    if (! canvas.timelineCopy().transitions().empty())
    {
        const auto& t0 = canvas.timelineCopy().transitions()[0];
        // The handle is at the region's right end, halfway down the two rows and the 6 pixels
        // between them. With rows of 90 pixels that is y 24 + 93 = 117.
        const juce::Point<float> handle ((float) ((t0.startBar - s) * p + t0.bars * p), 24.0f + (h0 + h1 + 6.0f) / 2.0f);
        canvas.simulate (handle, handle - juce::Point<float> (4.0f * p, 0.0f));
    }
    result << "resize transition 0: " << oldBars << " -> " << controller.mix()->entries[0].transition.bars << " bars; ";

    // Click transition 1 near the bottom of its region.
    if (canvas.timelineCopy().transitions().size() > 1)
    {
        const auto& t1 = canvas.timelineCopy().transitions()[1];
        // Aims at the middle of the region's width: a start 40 bars in, 16 bars long, at 10 pixels
        // per bar gives x 480.
        const juce::Point<float> at ((float) ((t1.startBar - s) * p + t1.bars * p / 2.0), h0 + h1 + 6.0f + 24.0f - 4.0f);
        canvas.simulate (at, at);
    }
    // A transition is selected by the id of an entry, so entryIndex serves for both kinds of
    // selection.
    const auto selection =
        controller.selectedTransition().isNotEmpty() ? controller.selectedTransition() : controller.selectedEntry();
    result << "click transition 1: selected entry " << controller.entryIndex (selection) << "; ";

    // Click the ruler at bar 33 of the canvas.
    canvas.simulate ({ 33.0f * p, 10.0f }, { 33.0f * p, 10.0f });
    result << "ruler click at bar " << fixed (s + 33.0, 0) << ": position " << fixed (controller.currentSeconds(), 2)
           << " s (expected " << fixed (canvas.timelineCopy().seconds (s + 33.0), 2) << ")";

    // Drag the playhead from where it stands to bar 50 of the canvas.
    timeline.tick();
    // The target is an x on the canvas, so it stands for bar s + 50 of the timeline. The tick
    // before it lets the view follow the position that the ruler click set.
    canvas.simulatePlayheadDrag (50.0f * p);
    result << "; drag the red line to bar " << fixed (s + 50.0, 0) << ": position " << fixed (controller.currentSeconds(), 2)
           << " s (expected " << fixed (canvas.timelineCopy().seconds (s + 50.0), 2) << ")";
    ombrex::log ("gesture", result);
}
