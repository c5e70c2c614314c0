// The mix editor's demo hooks: OMBREX_DEMO_ variables build a mix of the library's
// analysed tracks, shape it, run the timeline's gesture checks, play it with a
// running log, export or bounce it and hand it to the decks. Message thread; only
// the export runs on a thread, its MixExportRun's, which the screen keeps.
#include "mix_ui/MixEditorScreen.h"
#include "mix_ui/MixEditorDemoValues.h"
#include "core/Log.h"
#include "decks/AutoMix.h"
#include "hardware_ui/CdjExportWindow.h"
#include "mix_ui/ExportDialog.h"
#include "render/Bounce.h"
#include <cmath>

namespace
{
// An unset variable reads as empty, so callers treat unset and empty alike.
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// The clock that mixLogUntil and mixNextLogAt are measured on; it has nothing to do with the time
// of day.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/// The library's tracks, in library order, that are analysed and have a tempo.
juce::StringArray demoTracks (const ombrex::Library& library, int wanted)
{
    // Stops adding once `wanted` ids are found. The result may be shorter than asked for, which
    // the caller has to check.
    juce::StringArray ids;
    for (const auto& t : library.tracks())
        if (ids.size() < wanted && t.analysis == ombrex::AnalysisState::done && t.bpm)
            ids.add (t.id);
    return ids;
}
}

// Moves through the stages as ticks come in. A stage that isn't ready returns without changing
// mixDemoStage and is tried again on the next tick; building the mix and setting it up happen in
// the same call once the library is ready.
void MixEditorScreen::runDemoHooks()
{
    if (mixDemoStage == 100)
        return;
    if (mixDemoStage == 0)
    {
        auto n = MixDemoValues::integer (env ("OMBREX_DEMO_MIX"));
        // Without a count the hooks go off for good, unless demoOnCurrentMix puts the stage back
        // to 1.
        if (n < 1)
        {
            mixDemoStage = 100;
            return;
        }
        // Waits for the analyses to end, since only analysed tracks with a tempo can be picked.
        if (state.library().tracks().empty() || state.library().pendingAnalyses() > 0)
            return;
        // A value of 1 just means "on" and gives six tracks; from 2 up the value is the number of
        // tracks.
        if (n == 1)
            n = 6;
        const auto ids = demoTracks (state.library(), n);
        if (ids.size() < 2)
            return;
        // The new mix becomes current before the selection is cleared and the panels refreshed, so
        // they are refreshed for this mix.
        state.setCurrentMix (state.library().newMix ("Netlabel Night", ids).id);
        controller.clearSelection();
        mixDemoStage = 1;
        refresh();
    }
    if (mixDemoStage == 1)
    {
        // The stage moves on before the set-up runs, so the set-up happens once, and is passed
        // over when there is no mix.
        mixDemoStage = 2;
        if (controller.mix() != nullptr)
            demoSetUp();
        return;
    }
    printHeard();
}

// Applies the variables in a fixed order: first those that shape the mix and the selection, then
// one change announcement, then the checks that use the canvas, and last playing and exporting,
// which thus work on the finished mix.
void MixEditorScreen::demoSetUp()
{
    using namespace MixDemoValues;
    auto* mix = controller.mix();
    const auto entries = (int) mix->entries.size();
    // Does no range check of its own; the index has to be tested against `entries` first.
    const auto idOf = [mix] (int i) { return mix->entries[(size_t) i].id; };

    if (const auto zoom = env ("OMBREX_DEMO_ZOOM"); zoom.isNotEmpty())
    {
        // A zoom of 0 or less would put every bar at x 0 (and divide by it): the
        // zoom keeps to the range the toolbar's keys allow.
        controller.setPixelsPerBar (
            juce::jlimit (MixEditorController::minPixelsPerBar, MixEditorController::maxPixelsPerBar, number (zoom)));
    }
    // Replaces the whole transition of each entry and carries over only its tempo mode. A preset
    // that can't be read leaves them as they are.
    if (const auto preset = ombrex::presetFromRaw (env ("OMBREX_DEMO_PRESET").toStdString()))
        for (auto& e : mix->entries)
            e.transition = ombrex::TransitionSpec (*preset, std::nullopt, e.transition.tempoMode);
    if (env ("OMBREX_DEMO_FOLLOW") == "1")
        mix->followTempo = true;
    if (env ("OMBREX_DEMO_CUSTOM") == "1" && entries >= 2)
    {
        // Comes after the preset, which would otherwise replace this curve. The first entry's bass
        // is set to half gain, and the vocals going out get a point of 0.9 at 0.5.
        auto& first = mix->entries.front();
        first.stemGains = { { ombrex::StemKind::bass, 0.5 } };
        first.transition.outgoing[ombrex::StemKind::vocals].insert (0.5, 0.9);
        first.transition.isCustom = true;
    }
    if (const auto r = repeat (env ("OMBREX_DEMO_REPEAT")); r && r->entry >= 0 && r->entry < entries)
        controller.repeatBars (idOf (r->entry), r->startBar, r->bars);
    if (const auto drop = env ("OMBREX_DEMO_DROP"); drop.isNotEmpty())
        if (const auto i = entryIndex (drop, entries))
            ombrex::log ("drop", controller.lineUpDrop (idOf (*i)) ? "lined up" : "no drop found");

    const auto bounceCdj = env ("OMBREX_DEMO_BOUNCE_CDJ");
    // Starts 1.5 s later, so the callback holds ids instead of pointers into the mix, and a
    // SafePointer that turns null if the screen has gone by then.
    if (const auto bounce = env ("OMBREX_DEMO_BOUNCE"); bounce.isNotEmpty())
        if (const auto i = entryIndex (bounce, entries))
            juce::Timer::callAfterDelay (
                1500,
                [weak = juce::Component::SafePointer<MixEditorScreen> (this), entryId = idOf (*i), mixId = mix->id, bounceCdj] {
                    if (weak == nullptr)
                        return;
                    auto& app = weak->state;
                    // Stays empty unless a CDJ folder is named; with one, the bounced track is
                    // exported as soon as its id is known. The screen is tested again there,
                    // because the bounce ends later than it started.
                    std::function<void (const juce::String&)> onDone;
                    if (bounceCdj.isNotEmpty())
                        onDone = [weak, bounceCdj] (const juce::String& trackId) {
                            if (weak == nullptr)
                                return;
                            CdjExport::Options options;
                            // A relative folder is taken from the working directory; getChildFile
                            // uses an absolute path as it stands.
                            options.folder = juce::File::getCurrentWorkingDirectory().getChildFile (bounceCdj);
                            options.format = 0;
                            options.fullTrack = false;
                            options.xml = true;
                            CdjExport::start (weak->state, juce::StringArray (trackId), options, weak.getComponent());
                        };
                    Bounce::start (MixTimelineView::bounceServices (app), mixId, entryId, weak.getComponent(), onDone);
                });

    for (const auto i : entryIndices (env ("OMBREX_DEMO_EXPAND"), entries))
        controller.expand (idOf (i));
    if (const auto sel = env ("OMBREX_DEMO_SELECT"); sel.isNotEmpty())
    {
        // An entry outside the mix leaves the selection unchanged.
        const auto s = select (sel);
        if (s.entry >= 0 && s.entry < entries)
        {
            if (s.track)
                controller.selectTrack (idOf (s.entry));
            else
                controller.selectTransition (idOf (s.entry));
        }
    }
    // One announcement covers all the edits above, before the checks below read the layout.
    state.library().changed();

    if (const auto v = env ("OMBREX_DEMO_AUTOMATION"); v.isNotEmpty())
        if (const auto i = entryIndex (v, entries))
            checkAutomationLanes (*i);
    // "1" means the second entry and "first" the first one; both forms need at least two entries.
    if (const auto v = env ("OMBREX_DEMO_DOTS"); (v == "1" || v == "first") && entries >= 2)
        checkStemDots (v == "1" ? 1 : 0);
    // Printed before the grid and drag checks, so the summary shows the mix without the changes
    // they make.
    printMixSummary();
    if (const auto v = env ("OMBREX_DEMO_GRID"); v.isNotEmpty())
        checkGridFlag (v);
    if (env ("OMBREX_DEMO_DRAG") == "1")
        checkGestures();

    if (const auto play = env ("OMBREX_DEMO_PLAY"); play.isNotEmpty())
    {
        const auto tl = controller.timeline();
        const auto from = playFrom (play);
        // The dots case starts 16 bars after the second item's grid bar, four bars ahead of the
        // drum fade that checkStemDots draws at 20. The transition case starts four bars early: a
        // region at bar 64 plays from 60. If the item or region doesn't exist, play starts at 0.
        double start = from.seconds;
        if (from.kind == PlayFrom::Kind::dots)
            start = tl.items().size() >= 2 ? tl.seconds (tl.items()[1].gridBar + 16.0) : 0.0;
        else if (from.kind == PlayFrom::Kind::transition)
            start = from.transition >= 0 && from.transition < (int) tl.transitions().size()
                ? tl.seconds (tl.transitions()[(size_t) from.transition].startBar - 4.0)
                : 0.0;
        controller.play (start);

        const auto log = env ("OMBREX_DEMO_LOG");
        // Zero makes the first line due at once; without a length given, logging lasts 16 s.
        mixNextLogAt = 0.0;
        mixLogUntil = nowSeconds() + (log.isNotEmpty() ? number (log) : 16.0);

        if (const auto after = number (env ("OMBREX_DEMO_AUTOMIX_AFTER")); after > 0.0)
            juce::Timer::callAfterDelay ((int) (after * 1000.0), [weak = juce::Component::SafePointer<MixEditorScreen> (this)] {
                if (weak == nullptr || weak->decksMix == nullptr)
                    return;
                auto* decks = weak->decksMix;
                const auto* current = weak->controller.mix();
                if (current == nullptr)
                    return;
                // The playing state is read on both sides of the start, because the decks may
                // pause the audition while they take over. The screen is tested again afterwards,
                // since that call runs code outside it.
                const bool before = weak->controller.isPlaying();
                decks->startAutoMix (current->id, 0);
                const bool afterwards = weak != nullptr && weak->controller.isPlaying();
                ombrex::log ("mix",
                             juce::String::formatted ("auto-mix started on the decks: Mix editor playing before %d, after %d",
                                                      (int) before, (int) afterwards));
            });
    }

    const auto exportEntry = env ("OMBREX_DEMO_EXPORT_ENTRY");
    // The entry exported alone (or shown in the sheet); empty for the whole mix.
    juce::String oneEntryId;
    if (exportEntry.isNotEmpty())
        if (const auto i = entryIndex (exportEntry, entries))
            oneEntryId = idOf (*i);
    if (const auto out = env ("OMBREX_DEMO_EXPORT"); out.isNotEmpty())
    {
        // A relative name is taken from the working directory, and the file also decides the
        // format.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
        MixExporter::Options options;
        options.format = exportFormat (file);
        options.sampleRate = 44100.0;
        options.normalise = true;
        options.targetLufs = -14.0;
        // The job's window (start and end) is set by exportInBackground from the job.
        demoExport =
            ExportDialog::exportInBackground (controller, file, options, env ("OMBREX_DEMO_EXPORT_STEMS") == "1", oneEntryId);
    }
    // Shows the sheet 1.5 s later for the same entry the export used, or for the whole mix when
    // the id is empty.
    if (env ("OMBREX_DEMO_SHOW_EXPORT") == "1")
        juce::Timer::callAfterDelay (1500, [weak = juce::Component::SafePointer<MixEditorScreen> (this), entryId = oneEntryId] {
            if (weak != nullptr)
                weak->exportSheets.show (weak.getComponent(), entryId);
        });
}

void MixEditorScreen::printMixSummary()
{
    const auto* mix = controller.mix();
    if (mix == nullptr)
        return;
    // totalBars is the bar where the mix ends, and the first bar need not be 0. A mix from bar -8
    // to 200 is therefore printed as 208 bars long.
    const auto tl = controller.timeline();
    const auto total = tl.totalBars();
    juce::String text =
        MixDemoText::formatted ("[mix] \"%s\" master %.1f BPM follow=%d, %d tracks, %.1f s (%.1f bars from bar %.0f)\n",
                                mix->name.toRawUTF8(), tl.masterBPM(), (int) tl.followTempo(), (int) tl.items().size(),
                                tl.seconds (total), total - tl.firstBar(), tl.firstBar());
    for (size_t i = 0; i < tl.items().size(); ++i)
    {
        const auto& item = tl.items()[i];
        const auto index = controller.entryIndex (item.entryId);
        const auto* track = index >= 0 ? state.library().track (mix->entries[(size_t) index].track) : nullptr;
        // The rate is sampled one bar after the grid bar. Multiplied by the item's own tempo it
        // gives the tempo heard there: 120 BPM at rate 1.05 is 126 BPM.
        const auto rate = tl.rate ((int) i, item.gridBar + 1.0);
        text << MixDemoText::formatted ("[mix]   #%zu %-28s %6.2f BPM key %-3s lane %d bars %7.2f-%7.2f rate %.4f -> %.2f BPM\n",
                                        i, track != nullptr ? track->title.toRawUTF8() : "?", item.bpm,
                                        track != nullptr ? track->keyText.toRawUTF8() : "", item.lane, item.startBar,
                                        item.startBar + item.lengthBars, rate, item.bpm * rate);
    }
    for (size_t j = 0; j < tl.transitions().size(); ++j)
    {
        const auto& region = tl.transitions()[j];
        text << MixDemoText::formatted ("[mix]   transition %zu %s %d bars at bar %.2f (%.2f s)\n", j,
                                        MixDemoText::styleName (region.spec.preset), region.bars, region.startBar,
                                        tl.seconds (region.startBar));
    }
    // Drops the line break that the last row ends with.
    ombrex::logLine (text.trimEnd());
}

void MixEditorScreen::printHeard()
{
    const auto now = nowSeconds();
    // Prints only while the audition plays and the logging time lasts, and at most once per half
    // second; ticks in between return here.
    if (! (mixLogUntil > 0.0 && now < mixLogUntil && now >= mixNextLogAt && controller.isPlaying()))
        return;
    mixNextLogAt = now + 0.5;
    auto& player = controller.player();
    const auto tl = controller.timeline();
    const auto heard = player.positionSeconds();
    const auto bar = tl.bar (heard);
    auto text = MixDemoText::formatted ("[mix] heard %7.2fs bar %7.2f tempo %6.2f |", heard, bar, tl.tempo (bar));
    const std::vector<ombrex::StemKind> four { ombrex::StemKind::vocals, ombrex::StemKind::drums, ombrex::StemKind::bass,
                                               ombrex::StemKind::other };
    for (size_t i = 0; i < tl.items().size(); ++i)
    {
        const auto& item = tl.items()[i];
        // The end bar is excluded, so an item ending at bar 64 is no longer listed at 64.
        if (bar < item.startBar || bar >= item.startBar + item.lengthBars)
            continue;
        // Converts bars since the grid bar into seconds of the source at its own tempo, then adds
        // its first beat: 8 bars at 120 BPM are 16 s, so with a first beat at 0.25 s the source is
        // at 16.25 s.
        const auto src = (bar - item.gridBar) * 4.0 * 60.0 / item.bpm + item.firstBeat;
        text << MixDemoText::formatted (" #%d rate %.4f src %6.2fs gain %.3f |", (int) i, tl.rate ((int) i, bar), src,
                                        MixRenderer::fullMixGain (tl, (int) i, bar, four));
    }
    // The figures so far were worked out from the timeline; these come from the player's voices,
    // so the two can be compared in one line.
    text << " renderer:";
    for (const auto& voice : player.voiceStatus())
    {
        // A negative item marks a voice without a track, which may still be sounding its echo.
        if (voice.item < 0)
            text << " [idle" << (voice.echo > 0.0 ? " echo tail" : "") << "]";
        else
            text << MixDemoText::formatted (" [#%d rate %.4f gain %.3f src %.2fs echo %.2f]", voice.item, voice.ratio, voice.gain,
                                            voice.sourceSeconds, voice.echo);
    }
    text << MixDemoText::formatted (" limiter %.2f dB", MixPlayer::gainDecibels (controller.takePeakGain()));
    ombrex::logLine (text);
}
