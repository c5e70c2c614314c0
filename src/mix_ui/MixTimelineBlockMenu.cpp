// The context menu of one timeline block: beat grid, split, repeat, line-up,
// bounce, export as a mix, hardware exports, undo cuts and the effect lanes.
// Message thread only; every action looks its mix, entry and track up again by id.
#include "mix_ui/MixTimelineView.h"
#include "hardware_ui/CdjExportWindow.h"
#include "hardware_ui/DenonExportWindow.h"
#include "hardware_ui/SpExportWindow.h"
#include "mix_ui/ExportDialog.h"
#include "render/Bounce.h"
#include <cmath>

using Canvas = MixTimelineView::Canvas;

// Fills in the callbacks that a bounce uses to reach the app. The library pointer and every
// callback refer straight to the given state, so it must outlive any bounce started with them.
Bounce::Services MixTimelineView::bounceServices (AppState& state)
{
    Bounce::Services s;
    s.library = &state.library();
    s.show = [&state] (const ombrex::Notice& notice) { state.show (notice); };
    s.loadTrack = [&state] (const juce::String& id, int deck) { state.loadOnDeck (id, deck); };
    s.showLiveDecks = [&state] { state.setScreen (Screen::liveDecks); };
    return s;
}

namespace
{
/// The hardware export windows the block menu opens, by the same arguments.
using HardwareExport = void (*) (AppState&, const juce::StringArray&, juce::Component*);

// Tells whether at least one lane holds a point. A lane that is present but empty does not count,
// so the map being non-empty is not enough.
bool hasDots (const std::map<ombrex::StemKind, ombrex::StemAutomation>& lanes)
{
    for (const auto& [kind, lane] : lanes)
        if (! lane.points.empty())
            return true;
    return false;
}
}

// Builds the menu for block i, with mouseX in canvas pixels. The result is an empty menu when i is
// out of range, or when its entry or track can no longer be found.
juce::PopupMenu Canvas::blockMenu (int i, float mouseX)
{
    juce::PopupMenu menu;
    const auto* track = trackOf (i);
    if (track == nullptr || i < 0 || i >= (int) tl.items().size())
        return menu;
    const auto& item = tl.items()[(size_t) i];
    const auto* mix = controller.mix();
    const auto mixId = mix != nullptr ? mix->id : juce::String();
    const auto entryId = item.entryId;
    const auto trackId = track->id;
    const auto hasTempo = track->bpm.has_value();
    // b is the timeline bar under the mouse, and t is the same spot counted from the track's own
    // bar grid. With firstBar 0, 20 px a bar, mouseX 210 and gridBar 8, b is 10.5 and t is 2.5.
    const auto b = tl.firstBar() + mouseX / controller.pixelsPerBar();
    const auto t = b - item.gridBar;
    // The block counts as cut when a cue lies inside its span. A block from bar 8 that is 32 bars
    // long is cut by a cue out at 36 but not by one at 40; the tolerance absorbs rounding.
    const auto cut = item.cueInBar > item.startBar + 1e-6 || item.cueOutBar < item.startBar + item.lengthBars - 1e-6;
    bool laneDots = hasDots (item.stemAutomation);
    for (const auto& [param, lane] : item.automation)
        laneDots = laneDots || ! lane.points.empty();
    // Decides whether the "with these edits" exports are offered. A stem gain counts by being
    // present, whatever its level.
    const auto edited = cut || ! item.stemGains.empty() || laneDots;
    // An empty reason means the bounce can run. The text both disables the bounce items and is
    // shown in the first one's label.
    const auto reason = mix != nullptr ? Bounce::unavailableReason (controller.library(), mixId, entryId) : juce::String();

    // The actions run after this method has returned, when the canvas may already be gone, so each
    // one tests this pointer first.
    juce::Component::SafePointer<Canvas> weak (this);
    auto top = [weak]() -> juce::Component* { return weak != nullptr ? weak->getTopLevelComponent() : nullptr; };

    menu.addItem (juce::CharPointer_UTF8 ("Edit beat grid\xe2\x80\xa6"), [weak, trackId] {
        if (weak == nullptr)
            return;
        auto& state = weak->app;
        state.setScreen (Screen::library);
        // The track info opens in a later message, once the screen change has returned. It keeps
        // only the app state and the id, so it does not need the canvas to survive the change.
        juce::MessageManager::callAsync ([&state, trackId] { state.showTrackInfo (trackId); });
    });
    // Resetting is offered only when a detected beat exists and really differs from the one in
    // use.
    const auto canReset = track->detectedFirstBeat && std::abs (*track->detectedFirstBeat - track->firstBeat) > 1e-6;
    menu.addItem ("Reset beat grid to the detected beat", canReset, false, [weak, i] {
        if (weak == nullptr)
            return;
        weak->controller.resetBeatGrid (weak->trackOf (i) != nullptr ? weak->trackOf (i)->id : juce::String());
    });
    menu.addSeparator();

    // The split snaps to the nearest whole bar of the track. The label counts from 1 while
    // splitEntry() counts from 0: t = 2.5 rounds to 3 and reads "bar 4". An empty result means
    // nothing was split, so edited() is not called.
    const auto s = std::round (t);
    menu.addItem ("Split here (bar " + juce::String ((int) s + 1) + ")", hasTempo, false, [weak, entryId, s] {
        if (weak != nullptr && weak->controller.splitEntry (entryId, s).isNotEmpty())
            weak->controller.edited();
    });
    juce::PopupMenu twice;
    for (const int n : { 1, 2, 4, 8, 16 })
    {
        // Sections start at multiples of n from the track's grid. With t = 2.5, n = 2 gives start
        // 2 (bars 3-4) and n = 4 gives start 0 (bars 1-4). floor also keeps this right before the
        // grid's first bar: t = -0.5 with n = 4 starts at -4.
        const auto start = std::floor (t / n) * n;
        twice.addItem (juce::String (n) + (n == 1 ? " bar" : " bars") + " (bars " + juce::String ((int) start + 1) + "-"
                           + juce::String ((int) start + n) + ")",
                       [weak, entryId, start, n] {
                           if (weak != nullptr)
                               weak->controller.repeatBars (entryId, start, n);
                       });
    }
    menu.addSubMenu ("Play twice", twice, hasTempo);
    // The first block has no earlier one to mix in from, so it does not get this item.
    if (i > 0)
        menu.addItem ("Mix in so the drop lands at the end of the transition", hasTempo, false, [weak, entryId] {
            if (weak != nullptr && ! weak->controller.lineUpDrop (entryId))
                weak->app.showGuidance (
                    "No drop found", "Couldn't find a drop in this track (it needs a beat grid and a clear breakdown or intro).");
        });
    if (mix != nullptr)
        menu.addItem (juce::String (juce::CharPointer_UTF8 ("Bounce to library with these edits\xe2\x80\xa6"))
                          + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()),
                      reason.isEmpty(), false, [weak, mixId, entryId, top] {
                          if (weak != nullptr)
                              Bounce::start (MixTimelineView::bounceServices (weak->app), mixId, entryId, top(), nullptr);
                      });
    menu.addItem (juce::CharPointer_UTF8 ("Export this track as a mix\xe2\x80\xa6"), [weak, entryId] {
        if (weak != nullptr)
            weak->exportSheets.show (weak.getComponent(), entryId);
    });

    // Adds the items for one export window: the plain one on the library track and, for an edited
    // block in a mix, one that bounces first and then opens the window on the new track.
    auto hardware = [&] (const juce::String& plain, const juce::String& withEdits, HardwareExport open) {
        menu.addItem (plain, [weak, trackId, open, top] {
            if (weak != nullptr)
                open (weak->app, juce::StringArray (trackId), top());
        });
        if (mix != nullptr && edited)
            menu.addItem (withEdits, reason.isEmpty(), false, [weak, mixId, entryId, open, top] {
                if (weak == nullptr)
                    return;
                auto& state = weak->app;
                auto* parent = top();
                // The parent window may close before the bounce hands over its track; the window
                // then opens with a null parent instead of a dangling one. The callback does not
                // use the canvas either.
                juce::Component::SafePointer<juce::Component> safeParent (parent);
                Bounce::start (MixTimelineView::bounceServices (state), mixId, entryId, parent,
                               [&state, open, safeParent] (const juce::String& newTrack) {
                                   open (state, juce::StringArray (newTrack), safeParent.getComponent());
                               });
            });
    };
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    hardware (utf8 ("Export stems for CDJ\xe2\x80\xa6"), utf8 ("Export stems for CDJ with these edits\xe2\x80\xa6"),
              &CdjExport::show);
    hardware (utf8 ("Export for Denon player\xe2\x80\xa6"), utf8 ("Export for Denon player with these edits\xe2\x80\xa6"),
              &DenonExport::show);
    hardware (utf8 ("Export stems for SP sampler\xe2\x80\xa6"), utf8 ("Export stems for SP sampler with these edits\xe2\x80\xa6"),
              &SpExport::show);

    menu.addItem ("Play the whole track (undo split / cue in / out)", cut, false, [weak, entryId] {
        if (weak == nullptr)
            return;
        auto& c = weak->controller;
        auto* m = c.mix();
        // The entry is looked up by id on the click, because its position may have changed since
        // the menu was built.
        const auto index = c.entryIndex (entryId);
        if (m == nullptr || index < 0)
            return;
        auto& entry = m->entries[(size_t) index];
        entry.cueIn.reset();
        entry.cueOut.reset();
        entry.joined = false;
        c.edited();
    });
    menu.addSeparator();

    juce::PopupMenu lanes;
    const auto shown = controller.paramsShown (entryId);
    // The names must stay in the order of the AutoParam values, since the loop index serves for
    // both.
    static const char* const names[] { "Volume", "Pan", "Filter", "Echo", "Reverb", "Crush" };
    for (int p = 0; p < 6; ++p)
    {
        const auto param = (ombrex::AutoParam) p;
        const auto lane = item.automation.find (param);
        // A lane with dots is ticked but disabled, because rebuild() shows it whether or not it is
        // switched on.
        if (lane != item.automation.end() && ! lane->second.points.empty())
            lanes.addItem (juce::String (names[p]) + " (has dots)", false, true, nullptr);
        else
            lanes.addItem (names[p], true, shown.count (param) > 0, [weak, i, param] {
                if (weak != nullptr)
                    weak->toggleParam (i, param);
            });
    }
    menu.addSubMenu ("Automation lanes", lanes);
    return menu;
}
