// Playing a stored mix across both decks: the run, its timeline, the 16 ms step that
// follows tempo and stem gains, arms the incoming deck on the beat and hands the lead
// over, and a user's load while it plays. Message thread.
#include "decks/AutoMix.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "core/UsageEvents.h"
#include "decks/Loader.h"
#include "decks/Mixer.h"
#include "decks/Tempo.h"
#include "stems/StemCache.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// Seconds per bar at one beat per minute: 4 beats of 60 seconds.
constexpr double secondsPerBarMinute = 240.0;
/// Tempo changes smaller than this (in rate) are not written.
constexpr double rateEpsilon = 1e-5;
/// The range the mix's tempo is matched within, in percent.
constexpr double mixMatchRange = 100.0;
/// The incoming deck is armed when less than this much mix time is left.
constexpr double armSecondsAhead = 1.0;
/// A stem gain at or above this counts as full.
constexpr double fullGain = 0.999;
/// A track this close to its end has ended.
constexpr double endMargin = 0.05;
/// The echo of an echo-out transition: percent and beats.
constexpr float echoOutAmount = 45.0f, echoOutBeats = 0.75f;
// The value resetDeckGains puts back after an echo-out has changed it.
constexpr float defaultEchoBeats = 0.75f;

/// A deck's track time at a mix bar.
double trackTime (const ombrex::MixTimeline::Item& item, double bar)
{
    // At 120 BPM a bar lasts 240 / 120 = 2 s, so with the grid at bar 10 and the first beat at 0.5
    // s, bar 12 is at 2 * 2 + 0.5 = 4.5 s. Bars before the track's start give negative times,
    // which callers clamp to zero.
    return (bar - item.gridBar) * secondsPerBarMinute / item.bpm + item.firstBeat;
}

// Takes away what a mix may have left on a deck: stem gains and the transition echo. Run on both
// decks when a mix starts and when it stops.
void resetDeckGains (Deck& deck)
{
    deck.clearStemGains();
    deck.applyVoiceGains();
    deck.controls().transitionEchoAmount.store (0.0f);
    deck.controls().transitionEchoBeats.store (defaultEchoBeats);
}
}

// Both callbacks capture `this`, so the destructor has to take them back, and the loader must
// outlive this object.
AutoMix::AutoMix (DecksModel& m, Loader& l, Mixer& x, Tempo& t) : model (m), loader (l), mixer (x), tempo (t)
{
    loader.setLoadDuringMix ([this] (const juce::String& id, int d) { userLoadDuringMix (id, d); });
    loader.setLoadWatcher ([this] (int d) { hideGains (d); });
}

// Hides the displayed mix gains only; the deck's own gains are not touched. The load watcher calls
// it so that a newly loaded track is not shown with the previous one's values.
void AutoMix::hideGains (int d) noexcept
{
    shown[(size_t) (d & 1)].mixGainsShown = false;
}

AutoMix::~AutoMix()
{
    loader.setLoadDuringMix (nullptr);
    loader.setLoadWatcher (nullptr);
}

// Combines the run's own lists with duration, tempo and first beat looked up in the library. The
// lists are matched by index and may be shorter than trackIds; what is missing keeps the entry's
// defaults. Entry ids are the indices, so a track that occurs twice still gives two distinct
// entries.
ombrex::MixTimeline AutoMix::buildTimeline (const AutoMixRun& run, const ombrex::Library& library)
{
    const auto n = run.trackIds.size();
    std::vector<ombrex::MixTimeline::Entry> entries;
    entries.reserve (n);
    for (size_t j = 0; j < n; ++j)
    {
        ombrex::MixTimeline::Entry e;
        e.entryId = juce::String ((int) j);
        if (auto* t = library.track (run.trackIds[j]))
        {
            e.duration = t->duration;
            e.bpm = t->bpm;
            e.firstBeat = t->firstBeat;
        }
        // Transition j joins entries j and j + 1, so the last entry has none.
        if (j + 1 < n && j < run.transitions.size())
            e.transition = run.transitions[j];
        if (j < run.offsetBars.size())
            e.offsetBars = run.offsetBars[j];
        if (j < run.stemGains.size())
            e.stemGains = run.stemGains[j];
        if (j < run.stemAutomation.size())
            e.stemAutomation = run.stemAutomation[j];
        if (j < run.cueMarks.size())
        {
            e.cueIn = run.cueMarks[j].cueIn;
            e.cueOut = run.cueMarks[j].cueOut;
            e.joined = j > 0 && run.cueMarks[j].joined;
        }
        entries.push_back (std::move (e));
    }
    return ombrex::MixTimeline (entries, run.masterBPM, run.followTempo);
}

// Copies the mix into a run of its own, so that user loads can change the order without touching
// the stored mix. A missing track or a start index out of range returns before either deck is
// changed.
void AutoMix::startAutoMix (const juce::String& mixId, int startIndex)
{
    auto& state = model.state();
    auto* mix = state.library().mix (mixId);
    if (mix == nullptr)
        return;
    {
        juce::NamedValueSet values;
        values.set ("tracks", (int) mix->entries.size());
        Analytics::event ("auto_mix_start", values);
    }

    AutoMixRun run;
    for (auto& entry : mix->entries)
    {
        if (state.library().track (entry.track) == nullptr)
            return;
        run.trackIds.push_back (entry.track);
        run.offsetBars.push_back (entry.offsetBars);
        run.stemGains.push_back (entry.stemGains);
        run.stemAutomation.push_back (entry.stemAutomation);
        run.cueMarks.push_back ({ entry.cueIn, entry.cueOut, entry.joined });
    }
    const int n = (int) run.trackIds.size();
    if (startIndex < 0 || startIndex >= n)
        return;
    for (int j = 0; j + 1 < n; ++j)
        run.transitions.push_back (mix->entries[(size_t) j].transition);
    run.masterBPM = mix->masterBPM;
    run.followTempo = mix->followTempo;
    run.mixId = mixId;
    run.currentEntry = startIndex;
    run.deck = 0;
    run.timeline = std::make_shared<const ombrex::MixTimeline> (buildTimeline (run, state.library()));

    state.pauseMixEditor();
    state.preview().stop();

    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        model.engineDeck (d).pause();
        model.mirror (d);
        resetDeckGains (model.engineDeck (d));
        hideGains (d);
    }
    mixer.setCrossfader (0.0);

    // Has to come before prepare(), which reads the run from `running` and does nothing without
    // one.
    running = std::move (run);
    model.setMixPlaying (true);
    prepare (startIndex, 0);
    if (startIndex + 1 < n)
        prepare (startIndex + 1, 1);

    // Holding the shared pointer keeps `item` valid even if the run's timeline is replaced
    // meanwhile.
    const auto timeline = running->timeline;
    const auto& item = timeline->items()[(size_t) startIndex];
    // A mix started at a later entry begins where the transition into that entry starts, the bar
    // at which the track would come in, rather than at the track's first beat.
    const double bar = startIndex == 0 ? item.startBar : timeline->transitions()[(size_t) startIndex - 1].startBar;
    auto& deck = model.engineDeck (0);
    deck.seek (std::max (0.0, trackTime (item, bar)));
    // Without media the deck stays paused, and autoMixStep arms no transition while the leading
    // deck is not playing.
    if (deck.currentMedia() != nullptr)
        deck.play();
    model.mirror (0);
    state.setScreen (Screen::liveDecks);
}

// Ends the run without pausing a deck; autoMixStep pauses the last track itself before it calls
// this. Does nothing without a run, so it leaves gains alone that no mix has set.
void AutoMix::stopAutoMix()
{
    if (! running.has_value())
        return;
    running.reset();
    model.setMixPlaying (false);
    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        resetDeckGains (model.engineDeck (d));
        hideGains (d);
    }
}

// Loads an entry and sets its rate to the mix's tempo at the entry's grid bar. The timeline is
// copied before the load and `run` is not used after it, because the run may have ended by the
// time the load returns.
void AutoMix::prepare (int entry, int d)
{
    auto& run = running;
    if (! run.has_value() || entry < 0 || entry >= (int) run->trackIds.size())
        return;
    const auto timeline = run->timeline;
    loader.load (run->trackIds[(size_t) entry], d, false);
    const auto& item = timeline->items()[(size_t) entry];
    const auto m = ombrex::TempoMatcher::match (item.bpm, timeline->tempo (item.gridBar), mixMatchRange, true);
    tempo.joinMix (d, m.ratio);
    mixer.applyMixer (d);
}

// Sets each stem's gain for one entry at a mix bar and records the values for display. The index d
// picks both the engine deck and the display slot.
void AutoMix::setGains (int d, int entry, double bar, const ombrex::MixTimeline& timeline)
{
    auto& deck = model.engineDeck (d);
    auto& s = shown[(size_t) (d & 1)];
    // The stems are taken from the deck's voices in stem mode, else from the stems cached for the
    // entry's track, else the four usual ones. Their order decides which display slot each gain
    // lands in.
    std::vector<ombrex::StemKind> kinds = deck.voiceKinds();
    if (! deck.stemMode())
        kinds.clear();
    const auto& run = running;
    if (kinds.empty() && run.has_value() && entry >= 0 && entry < (int) run->trackIds.size())
        kinds = ombrex::StemCache::stemsFor (run->trackIds[(size_t) entry]);
    if (kinds.empty())
        kinds = { ombrex::StemKind::vocals, ombrex::StemKind::drums, ombrex::StemKind::bass, ombrex::StemKind::other };

    deck.clearStemGains();
    bool full = true;
    std::array<double, DecksModel::maxStems> shown { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    for (size_t k = 0; k < kinds.size(); ++k)
    {
        const double g = timeline.gain (entry, kinds[k], bar);
        deck.setStemGain (kinds[k], g);
        // One stem below 0.999 is enough to show the values: with drums at 0.5 and the rest at 1.0
        // they appear, and once all are full they are hidden again.
        full = full && g >= fullGain;
        if (k < shown.size())
            shown[k] = g;
    }
    deck.applyVoiceGains();
    if (full)
        s.mixGainsShown = false;
    else
    {
        s.mixGains = shown;
        s.mixGainsShown = true;
    }
}

// Lets stem edits made to the stored mix be heard while it plays. Just stem gains and stem
// automation are followed; order, offsets and transitions stay as the run has them. If the mix is
// gone from the library, the run carries on with its copies.
void AutoMix::pickUpMixEdits()
{
    auto& run = *running;
    auto& state = model.state();
    auto* mix = state.library().mix (run.mixId);
    if (mix == nullptr)
        return;
    bool changed = false;
    const size_t count = std::min (mix->entries.size(), run.trackIds.size());
    for (size_t j = 0; j < count; ++j)
    {
        const auto& entry = mix->entries[j];
        // After a user load this position holds a different track, and the stored entry's stem
        // settings were not made for it.
        if (entry.track != run.trackIds[j])
            continue;
        if (entry.stemAutomation != run.stemAutomation[j])
        {
            run.stemAutomation[j] = entry.stemAutomation;
            changed = true;
        }
        if (entry.stemGains != run.stemGains[j])
        {
            run.stemGains[j] = entry.stemGains;
            changed = true;
        }
    }
    // Rebuilt only after a change, since this runs on every step.
    if (changed)
        run.timeline = std::make_shared<const ombrex::MixTimeline> (buildTimeline (run, state.library()));
}

void AutoMix::autoMixStep()
{
    if (! running.has_value())
        return;
    pickUpMixEdits();

    auto& run = *running;
    // Taken after pickUpMixEdits so that this step already uses the edited timeline; the copy also
    // keeps the item and region references below alive.
    const auto timeline = run.timeline;
    const int current = run.currentEntry;
    if (current < 0 || current >= (int) timeline->items().size())
        return;
    const auto& item = timeline->items()[(size_t) current];
    // There is one transition fewer than there are items: with three items, entry 2 has none and
    // plays to its end.
    const bool hasRegion = current < (int) timeline->transitions().size();
    const int l = run.deck, in = 1 - run.deck;
    auto& leading = model.engineDeck (l);
    auto& incoming = model.engineDeck (in);
    // The inverse of trackTime: 4.5 s into a 120 BPM track with its first beat at 0.5 s and its
    // grid at bar 10 is 4 * 120 / 240 + 10 = bar 12. The leading deck's position is thus the clock
    // of the whole mix.
    const double bar = (leading.position() - item.firstBeat) * item.bpm / secondsPerBarMinute + item.gridBar;

    if (run.followTempo)
    {
        const auto m = ombrex::TempoMatcher::match (item.bpm, timeline->tempo (bar), mixMatchRange, true);
        if (std::abs (leading.rate() - m.ratio) > rateEpsilon)
            tempo.followMix (l, m.ratio);
        // From arming to handover both decks are matched to the tempo at the same bar, so their
        // beats keep the same pace while it changes.
        if (run.transitionStarted && current + 1 < (int) timeline->items().size())
        {
            const auto next = ombrex::TempoMatcher::match (timeline->items()[(size_t) current + 1].bpm, timeline->tempo (bar),
                                                           mixMatchRange, true);
            if (std::abs (incoming.rate() - next.ratio) > rateEpsilon)
                tempo.followMix (in, next.ratio);
        }
    }

    if (! run.transitionStarted)
        setGains (l, current, bar, *timeline);

    // The deferred load happens at its bar, or one bar before the next transition if that is
    // sooner: with pendingAtBar 42 and a transition at bar 42.5, it is due at 41.5.
    if (run.pendingPrepare
        && (bar >= run.pendingAtBar || (hasRegion && bar >= timeline->transitions()[(size_t) current].startBar - 1.0)))
    {
        run.pendingPrepare = false;
        prepare (run.pendingEntry, run.pendingDeck);
        // `run` refers into `running`, so it must not be used once the load has ended the run.
        if (! running.has_value())
            return;
    }

    const auto endedOrStopped = [&] {
        const double length = leading.duration();
        // A length of zero counts as unknown rather than as ended. With 200 s, the track has ended
        // from 199.95 s on.
        return ! leading.isPlaying() || (length > 0.0 && leading.position() >= length - endMargin);
    };

    if (! hasRegion)
    {
        if (endedOrStopped())
        {
            leading.pause();
            model.mirror (l);
            stopAutoMix();
        }
        return;
    }

    const auto& region = timeline->transitions()[(size_t) current];
    const auto& nextItem = timeline->items()[(size_t) current + 1];
    if (! run.transitionStarted)
    {
        // Before the transition is armed, a stopped leading deck makes the mix wait instead of
        // moving on. With a load still pending, the incoming deck does not hold the next track yet
        // and must not be armed.
        if (! leading.isPlaying() || run.pendingPrepare)
            return;
        // At 120 BPM, 0.4 bars are 240 * 0.4 / 120 = 0.8 s, which arms the deck; 0.5 bars are
        // exactly 1 s and still wait. Past the start bar the value is negative, which arms too.
        const double left = secondsPerBarMinute * (region.startBar - bar) / timeline->tempo (bar);
        if (left >= armSecondsAhead)
            return;
        // Gains and rate are set for the start bar before the command is posted, so the incoming
        // deck does not begin with values left from its last track.
        setGains (in, current + 1, region.startBar, *timeline);
        const auto m = ombrex::TempoMatcher::match (nextItem.bpm, timeline->tempo (region.startBar), mixMatchRange, true);
        if (std::abs (incoming.rate() - m.ratio) > rateEpsilon)
            tempo.followMix (in, m.ratio);
        // The start bar goes out as two times: where it lies in the leading track and where the
        // incoming track begins, the latter never below zero.
        incoming.post ({ Deck::CommandType::armStart, trackTime (item, region.startBar),
                         std::max (0.0, trackTime (nextItem, region.startBar)), l, nullptr });
        run.transitionStarted = true;
    }

    // The fades are followed from 0.05 bar early, 0.1 s at 120 BPM, which is several steps. The
    // echo waits for the start bar itself.
    if (bar >= region.startBar - 0.05)
    {
        setGains (l, current, bar, *timeline);
        setGains (in, current + 1, bar, *timeline);
        if (region.spec.preset == ombrex::TransitionPreset::echoOut && bar >= region.startBar)
        {
            leading.controls().transitionEchoAmount.store (echoOutAmount);
            leading.controls().transitionEchoBeats.store (echoOutBeats);
        }
    }

    const double regionEnd = region.startBar + region.bars;
    // Once the transition has started, a leading track that ends or is stopped hands over at once,
    // without waiting for the region's end.
    if (bar >= regionEnd || endedOrStopped())
    {
        leading.pause();
        model.mirror (l);
        // Clears the stem gains only; resetDeckGains would switch the transition echo off as well.
        leading.clearStemGains();
        leading.applyVoiceGains();
        hideGains (l);
        // Uses the region's end even when the handover comes early: if the track stops at bar 38
        // of a region ending at 40, the new leader gets its gains for bar 40 and is not left half
        // faded.
        setGains (in, current + 1, std::max (regionEnd, bar), *timeline);
        run.currentEntry = current + 1;
        run.transitionStarted = false;
        run.deck = in;
        // The entry after the new leader goes onto the deck just freed, so entries alternate
        // between decks: 0 on A, 1 on B, 2 on A when started from the first.
        if (current + 2 < (int) run.trackIds.size())
        {
            if (region.spec.preset == ombrex::TransitionPreset::echoOut)
            {
                // After an echo-out the load waits two more bars, so the deck that just left keeps
                // its track until then; the step above carries it out.
                run.pendingEntry = current + 2;
                run.pendingDeck = l;
                run.pendingAtBar = regionEnd + 2.0;
                run.pendingPrepare = true;
            }
            else
                prepare (current + 2, l);
        }
    }
}

// Needs a run. Puts the track in as the next entry of the run, not of the stored mix; the leading
// deck, and either deck during a transition, are refused with a status message.
void AutoMix::userLoadDuringMix (const juce::String& id, int d)
{
    auto& run = *running;
    if (d == run.deck)
    {
        model.setStatus (
            d,
            d == 0 ? DecksModel::utf8 ("Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next")
                   : DecksModel::utf8 ("Deck B is playing the mix \xe2\x80\x94 load onto deck A to change what's next"));
        return;
    }
    if (run.transitionStarted)
    {
        model.setStatus (d, "Wait for the transition to finish, then load the next track");
        return;
    }
    auto& state = model.state();
    if (state.library().track (id) == nullptr)
        return;
    const auto u = (size_t) run.currentEntry + 1;
    if (u < run.trackIds.size())
    {
        // The offset and stem settings were made for the track being replaced, so they are reset.
        // The transition into this entry stays.
        run.trackIds[u] = id;
        run.offsetBars[u] = 0;
        run.stemGains[u].clear();
        run.stemAutomation[u].clear();
    }
    else
    {
        // The leading track was the last one, so it gets a transition and the lists grow together:
        // n tracks keep n - 1 transitions.
        run.trackIds.push_back (id);
        run.transitions.push_back (
            ombrex::TransitionSpec (ombrex::TransitionPreset::bassSwap, std::nullopt, ombrex::TempoMatcher::RampMode::ramp));
        run.offsetBars.push_back (0);
        run.stemGains.emplace_back();
        run.stemAutomation.emplace_back();
        run.cueMarks.emplace_back();
    }
    // A deferred load would fetch this same entry again later and hold back the arming until then.
    run.pendingPrepare = false;
    // Has to come before prepare(), which looks the entry up in the timeline; an appended entry
    // exists only in the new one.
    run.timeline = std::make_shared<const ombrex::MixTimeline> (buildTimeline (run, state.library()));
    prepare ((int) u, d);
    model.setStatus (d, "Up next in the mix");
}

// One line of state for a deck, such as "A Title play 1 t 12.3 rate 1.0000 lv -", where "-" means
// that no reduced gains are shown.
juce::String AutoMix::autoMixDescription (int d) const
{
    d &= 1;
    const auto& s = gains (d);
    const auto& deck = std::as_const (model).engineDeck (d);
    auto* t = model.track (d);
    juce::String text = d == 0 ? "A " : "B ";
    text << (t != nullptr ? t->title : juce::String ("-")) << " play " << (deck.isPlaying() ? 1 : 0) << " t "
         << juce::String (deck.position(), 1) << " rate " << juce::String (deck.rate(), 4) << " lv ";
    if (s.mixGainsShown)
    {
        // At least four values are written even without stem voices, and at most maxStems. Slots
        // that setGains did not fill read 1.00.
        const int count = std::clamp ((int) (deck.stemMode() ? deck.voiceKinds().size() : 0), 4, DecksModel::maxStems);
        juce::StringArray values;
        for (int k = 0; k < count; ++k)
            values.add (juce::String (s.mixGains[(size_t) k], 2));
        text << values.joinIntoString (",");
    }
    else
        text << "-";
    return text;
}
}
