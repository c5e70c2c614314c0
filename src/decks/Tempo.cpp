// The tempo side of the decks (pitch, sync, sync lock, key lock, tempo blend).
// Message thread.
#include "decks/Tempo.h"
#include "audio/Deck.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// The sync control turns sync lock on when held this long.
constexpr uint32_t syncLongPressMilliseconds = 600;
/// The sync control's release after at most this long unlocks a locked deck.
constexpr uint32_t syncTapMilliseconds = 599;
/// How long a jog's rate bend outlasts the last movement.
constexpr uint32_t bendHoldMilliseconds = 120;
/// After a start, a sync-locked deck aligns its phase this much later.
constexpr uint32_t phaseAfterPlayMilliseconds = 80;

/// The pitch ranges a deck offers, in percent; anything else reads as the first.
double normalisedRange (double stored)
{
    // Exact comparison works because these values are whole numbers, which a double holds exactly.
    // A stored 10 becomes 8.
    for (double r : { 8.0, 16.0, 50.0 })
        if (stored == r)
            return r;
    return 8.0;
}

/// The range that holds a ratio: the current one when wide enough, else the first
/// of 8, 16 and 50 percent that is; empty when even 50 is too narrow.
std::optional<double> widenedRange (double current, double ratio)
{
    // Rounding can push a ratio of 1.08 a hair above 8 percent; the tiny allowance keeps it within
    // the 8 percent range.
    const double needed = std::abs ((ratio - 1.0) * 100.0) - 0.000000001;
    if (current >= needed)
        return current;
    // A ratio of 1.12 needs 12 percent, so a range of 8 becomes 16. A ratio of 1.6 needs 60, and
    // nothing fits.
    for (double r : { 8.0, 16.0, 50.0 })
        if (r >= needed)
            return r;
    return std::nullopt;
}

/// Names the multiple a match used: the deck plays at double the leader's tempo
/// when its matched tempo lies above the leader's, at half when below.
juce::String timeSuffix (const ombrex::TempoMatcher::Result& m, double leaderTempo)
{
    if (! m.multiple)
        return {};
    return m.tempo > leaderTempo ? " at double time" : " at half time";
}
}

Tempo::Tempo (DecksModel& m) : model (m)
{
    auto* settings = model.state().settings();
    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        // Only the state is filled here; the key lock is not passed to the engine's deck.
        auto& deck = at (d);
        deck.pitchRange = normalisedRange (settings->getDoubleValue (DecksModel::deckKey ("pitchRange", d), 8.0));
        deck.keyLock = settings->getBoolValue (DecksModel::deckKey ("keyLock", d), true);
    }
    blend = settings->getBoolValue ("decks.tempoBlend", false);
}

Tempo::~Tempo() = default;

// The track must have an analysed tempo, though the figure itself comes from nativeTempo. A native
// 120 at pitch +5 gives 126.
std::optional<double> Tempo::effectiveBPM (int d) const
{
    auto* t = model.track (d);
    if (t == nullptr || ! t->bpm.has_value())
        return std::nullopt;
    const auto native = model.nativeTempo (d);
    if (! native.has_value())
        return std::nullopt;
    return *native * (1.0 + state (d).pitch / 100.0);
}

// A pitch set by hand ends both sync and sync lock. Code that follows a tempo therefore writes
// pitch and rate directly, since going through here would release the lock.
void Tempo::setPitch (int d, double percent)
{
    auto& s = at (d);
    s.pitch = percent;
    model.engineDeck (d).setRate (DecksModel::clampRate (1.0 + percent / 100.0));
    // An active bend would otherwise put its old base rate back over this one in a later tick.
    bends[(size_t) (d & 1)].active = false;
    s.synced = false;
    if (s.syncLock)
    {
        s.syncLock = false;
        model.setStatus (d, "Sync off (pitch moved)");
    }
}

void Tempo::setPitchRange (int d, double percent)
{
    at (d).pitchRange = percent;
    model.savePrefs();
}

void Tempo::sync (int d)
{
    auto& s = at (d);
    // The other deck. Unlike at(), this does not mask the index, so d must be 0 or 1.
    const int l = 1 - d;
    auto* t = model.track (d);
    auto* lt = model.track (l);
    if (t == nullptr || ! t->bpm.has_value() || lt == nullptr || ! lt->bpm.has_value())
    {
        model.setStatus (d, "Load an analysed track on both decks");
        return;
    }
    Analytics::event ("deck_sync");

    auto& leader = model.engineDeck (l);
    if (! leader.grid().has_value())
        return;
    const auto own = model.nativeTempo (d);
    if (! own.has_value())
        return;
    // Uses the beat length at the leader's current position, so a grid with changing tempo is
    // matched where it is playing. Half a second per beat at rate 1.05 gives 126.
    const double target = leader.rate() * 60.0 / leader.grid()->secondsPerBeatAt (leader.position());
    // The range of 1000 percent keeps the matcher from limiting the answer; widenedRange then
    // decides whether a deck can reach it.
    const auto m = ombrex::TempoMatcher::match (*own, target, 1000.0, true);
    const auto range = widenedRange (s.pitchRange, m.ratio);
    if (! range.has_value())
    {
        model.setStatus (d,
                         "Too far apart to match (" + juce::String ((m.ratio - 1.0) * 100.0) + "% even at half or double time)");
        return;
    }
    const bool widened = *range != s.pitchRange;
    // Widened before the engine's sync, which takes the range as its limit.
    s.pitchRange = *range;

    const auto result = model.engine().sync (d, l, s.pitchRange);
    if (! result.has_value())
        return;
    // The engine has set a new rate, which a pending bend must not undo.
    bends[(size_t) (d & 1)].active = false;
    s.synced = result->withinRange;
    // A ratio of 1.05 is stored as pitch 5.
    s.pitch = (result->ratio - 1.0) * 100.0;
    if (widened)
    {
        model.savePrefs();
        model.setStatus (d,
                         DecksModel::utf8 ("Pitch range widened to \xc2\xb1") + juce::String (juce::roundToInt (s.pitchRange))
                             + "% to match" + timeSuffix (*result, target));
    }
    else if (result->multiple)
        model.setStatus (d, "Matched" + timeSuffix (*result, target));
}

void Tempo::setSyncLock (int d, bool on)
{
    auto& s = at (d);
    if (s.syncLock == on)
        return;
    if (on)
    {
        // sync() returns nothing, so the synced flag is read afterwards; while it is false the
        // lock stays off.
        sync (d);
        if (s.synced)
        {
            s.syncLock = true;
            Analytics::event ("deck_sync_lock");
            model.setStatus (d, "Sync on: follows the other deck's tempo");
        }
        return;
    }
    s.syncLock = false;
    model.setStatus (d, "Sync off");
}

void Tempo::setKeyLock (int d, bool on)
{
    at (d).keyLock = on;
    model.engineDeck (d).setKeyLock (on);
    model.savePrefs();
}

// An unlocked deck syncs at once on the press, and tick() adds the lock if the hold reaches 600
// ms. A locked deck does nothing until syncUp, which unlocks it after a short tap. With shift the
// lock flips directly and no press is recorded.
void Tempo::syncDown (int d, bool withShift)
{
    auto& s = at (d);
    auto& press = syncPresses[(size_t) (d & 1)];
    if (withShift)
    {
        setSyncLock (d, ! s.syncLock);
        return;
    }
    press.time = model.now();
    press.longPressHandled = false;
    press.held = true;
    if (! s.syncLock)
        sync (d);
}

void Tempo::syncUp (int d)
{
    auto& press = syncPresses[(size_t) (d & 1)];
    press.held = false;
    // The hold has already been acted on by tick(), so this release is used up and must not count
    // as a tap.
    if (press.longPressHandled)
    {
        press.longPressHandled = false;
        return;
    }
    if (state (d).syncLock && press.time != 0 && model.now() - press.time <= syncTapMilliseconds)
        setSyncLock (d, false);
}

// Switching the blend off leaves both decks at the rates they have.
void Tempo::setTempoBlend (bool on)
{
    blend = on;
    model.savePrefs();
    if (blend)
    {
        Analytics::event ("tempo_blend");
        applyTempoBlend();
    }
}

void Tempo::applyTempoBlend()
{
    if (! blend || model.mixPlaying())
        return;
    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        auto* t = model.track (d);
        if (t == nullptr || ! t->bpm.has_value() || ! model.engineDeck (d).isPlaying())
            return;
    }
    const auto nativeA = model.nativeTempo (0);
    const auto nativeB = model.nativeTempo (1);
    // Written as "not above zero" so that NaN is refused too. A zero tempo would keep the doubling
    // loop below running forever.
    if (! nativeA.has_value() || ! nativeB.has_value() || ! (*nativeA > 0.0) || ! (*nativeB > 0.0))
        return;
    const double a = *nativeA;
    double b = *nativeB;
    // Brings B within a factor of 1.5 of A by doubling or halving. With A at 170, 85 becomes 170;
    // with A at 80, 150 becomes 75.
    while (a / 1.5 > b)
        b *= 2.0;
    while (b > 1.5 * a)
        b /= 2.0;
    // Maps the crossfader's -1..1 to 0..1. Between 120 and 128 the centre gives 124, and each end
    // gives that deck's own tempo.
    const double u = std::clamp ((model.crossfader() + 1.0) / 2.0, 0.0, 1.0);
    const double blended = a + (b - a) * u;

    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        auto& s = at (d);
        // Deck B is matched from its real tempo, not the folded b, because the ratio becomes the
        // playback rate of the track as it is.
        const auto m = ombrex::TempoMatcher::match (d == 0 ? a : *nativeB, blended, 1000.0, true);
        // When even 50 percent is too narrow the range stays as it was, and the rate is still set.
        if (const auto range = widenedRange (s.pitchRange, m.ratio))
            s.pitchRange = *range;
        model.engineDeck (d).setRate (DecksModel::clampRate (m.ratio));
        s.pitch = (m.ratio - 1.0) * 100.0;
    }
    // Another call moves this time on, so the phase is aligned once, 200 ms after the last change.
    // Zero means nothing is pending, so a sum that lands on 0 is stored as 1.
    blendSyncAt = model.now() + 200;
    if (blendSyncAt == 0)
        blendSyncAt = 1;
}

void Tempo::nudge (int d, double factor)
{
    auto& deck = model.engineDeck (d);
    auto& bend = bends[(size_t) (d & 1)];
    // Repeated nudges start from the rate before the bend, so they don't build up: two by 1.02
    // from 1.0 give 1.02, not 1.0404.
    const double base = bend.active ? bend.baseRate : deck.rate();
    deck.setRate (DecksModel::clampRate (base * factor));
    bend.restoreAt = model.now() + bendHoldMilliseconds;
    bend.baseRate = base;
    bend.active = true;
}

void Tempo::deckStarted (int d)
{
    if (state (d).syncLock)
        phaseSyncAt[(size_t) (d & 1)] = model.now() + phaseAfterPlayMilliseconds;
}

// The sync lock and pitch range survive a new track; pitch, synced and any bend do not.
void Tempo::trackLoaded (int d)
{
    auto& s = at (d);
    model.engineDeck (d).setRate (1.0);
    s.pitch = 0.0;
    s.synced = false;
    bends[(size_t) (d & 1)].active = false;
    if (s.syncLock)
        phaseSyncAt[(size_t) (d & 1)] = 1;
}

// Unlike setPitch, this leaves the sync flags and any bend alone.
void Tempo::followMix (int d, double ratio)
{
    model.engineDeck (d).setRate (DecksModel::clampRate (ratio));
    at (d).pitch = (ratio - 1.0) * 100.0;
}

void Tempo::joinMix (int d, double ratio)
{
    followMix (d, ratio);
    at (d).synced = true;
}

void Tempo::tick (int d, uint32_t time)
{
    auto& bend = bends[(size_t) (d & 1)];
    // Restored before followSyncLock runs below, since that leaves a deck with an active bend
    // alone.
    if (bend.active && reached (time, bend.restoreAt))
    {
        model.engineDeck (d).setRate (DecksModel::clampRate (bend.baseRate));
        bend.active = false;
    }

    auto& press = syncPresses[(size_t) (d & 1)];
    if (press.time != 0 && ! press.longPressHandled && ! state (d).syncLock && press.held
        && time - press.time >= syncLongPressMilliseconds)
    {
        // Set whether or not the lock takes, so a refused match isn't tried again on every tick of
        // the same hold.
        press.longPressHandled = true;
        setSyncLock (d, true);
    }
    followSyncLock (d, time);
}

// Pending phase alignments are not counted, as they can only happen while both decks play.
bool Tempo::waitsForTicks() const noexcept
{
    for (size_t d = 0; d < bends.size(); ++d)
    {
        const auto& press = syncPresses[d];
        if (bends[d].active || (press.time != 0 && press.held && ! press.longPressHandled))
            return true;
    }
    return blendSyncAt != 0;
}

void Tempo::tickBlend (uint32_t time)
{
    if (blendSyncAt == 0 || ! reached (time, blendSyncAt))
        return;
    // Cleared before the check, so an alignment that comes due while a deck is stopped is dropped,
    // not postponed.
    blendSyncAt = 0;
    if (model.engineDeck (0).isPlaying() && model.engineDeck (1).isPlaying())
    {
        // The deck the crossfader leans away from is the one moved. At the exact centre that is
        // deck 0.
        const int follower = model.crossfader() < 0.0 ? 1 : 0;
        if (auto m = model.engine().sync (follower, 1 - follower, 1000.0))
            at (follower).pitch = (m->ratio - 1.0) * 100.0;
    }
}

// Runs in two steps: first the rate follows the leader's current tempo, then a phase alignment
// that has come due is carried out.
void Tempo::followSyncLock (int d, uint32_t time)
{
    auto& s = at (d);
    const int l = 1 - d;
    auto& deck = model.engineDeck (d);
    auto& leader = model.engineDeck (l);
    const bool mixPlaying = model.mixPlaying();

    if (s.syncLock && ! mixPlaying && ! bends[(size_t) (d & 1)].active && leader.grid().has_value())
    {
        auto* t = model.track (d);
        auto* lt = model.track (l);
        const auto own = model.nativeTempo (d);
        if (t != nullptr && t->bpm.has_value() && lt != nullptr && own.has_value())
        {
            const double leaderTempo = 60.0 / leader.grid()->secondsPerBeatAt (leader.position()) * leader.rate();
            auto m = ombrex::TempoMatcher::match (*own, leaderTempo, s.pitchRange, true);
            bool follow = true;
            // Differences this small are left alone, so a deck already in step isn't set again on
            // every tick.
            if (std::abs (m.ratio - deck.rate()) >= 0.00001)
            {
                if (! m.withinRange)
                {
                    // Matched again without a real limit, to learn how much range the leader's
                    // tempo needs.
                    const auto wide = ombrex::TempoMatcher::match (*own, leaderTempo, 1000.0, true);
                    const double needed = std::abs ((wide.ratio - 1.0) * 100.0) - 0.000000001;
                    std::optional<double> range;
                    for (double r : { 8.0, 16.0, 50.0 })
                        if (! range.has_value() && r >= needed)
                            range = r;
                    if (range.has_value())
                    {
                        s.pitchRange = *range;
                        model.savePrefs();
                        model.setStatus (d,
                                         DecksModel::utf8 ("Pitch range widened to \xc2\xb1")
                                             + juce::String (juce::roundToInt (*range)) + "% to follow");
                        m = ombrex::TempoMatcher::match (*own, leaderTempo, s.pitchRange, true);
                    }
                    else
                        follow = false;
                }
                if (follow)
                {
                    const double old = deck.rate();
                    const double rate = DecksModel::clampRate (m.ratio);
                    deck.setRate (rate);
                    s.pitch = (m.ratio - 1.0) * 100.0;
                    // A jump of more than 0.2 percent, such as 1.000 to 1.003, restarts the 250 ms
                    // wait. Smaller steps only start one when none is pending, so a slow drift
                    // can't put the alignment off forever.
                    if (std::abs (rate - old) > 0.002 * old || phaseSyncAt[(size_t) (d & 1)] == 0)
                        phaseSyncAt[(size_t) (d & 1)] = time + 250;
                }
            }
        }
    }

    // 0 means no alignment, 1 means as soon as possible, anything else is the time it is due. If a
    // deck is stopped or a mix plays, it stays pending; losing the lock cancels it.
    auto& alignAt = phaseSyncAt[(size_t) (d & 1)];
    if (! s.syncLock)
        alignAt = 0;
    else if (alignAt != 0 && ! mixPlaying && (alignAt == 1 || reached (time, alignAt)) && deck.isPlaying() && leader.isPlaying())
    {
        alignAt = 0;
        if (auto m = model.engine().sync (d, l, s.pitchRange))
            s.pitch = (m->ratio - 1.0) * 100.0;
    }
}
}
