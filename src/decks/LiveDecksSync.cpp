// The tempo side of the decks (pitch, sync, sync lock, tempo blend) and what the
// crossfader does beyond volume (the live deck, the stem swap). Message thread.
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include <algorithm>
#include <cmath>

namespace
{
/// The range that holds a ratio: the current one when wide enough, else the first
/// of 8, 16 and 50 percent that is; empty when even 50 is too narrow.
std::optional<double> widenedRange (double current, double ratio)
{
    // The small allowance absorbs rounding: a ratio of 1.08 computes to slightly more than 8
    // percent and would otherwise be pushed to the 16 range. With a current range of 8, a ratio of
    // 1.12 gives 16.
    const double needed = std::abs ((ratio - 1.0) * 100.0) - 0.000000001;
    if (current >= needed)
        return current;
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

std::optional<double> LiveDecks::effectiveBPM (int d) const
{
    auto* t = track (d);
    if (t == nullptr || ! t->bpm.has_value())
        return std::nullopt;
    const auto native = nativeTempo (d);
    if (! native.has_value())
        return std::nullopt;
    // A native tempo of 120 with the pitch at +5 gives 126.
    return *native * (1.0 + decks[(size_t) d].pitch / 100.0);
}

// A pitch set by hand ends whatever else was steering the rate. The jog nudge is dropped because
// its saved base rate predates this pitch, and the sync lock goes because the deck no longer
// follows the other one.
void LiveDecks::setPitch (int d, double percent)
{
    auto& s = decks[(size_t) d];
    s.pitch = percent;
    engineDeck (d).setRate (clampRate (1.0 + percent / 100.0));
    nudges[(size_t) d].active = false;
    s.synced = false;
    if (s.syncLock)
    {
        s.syncLock = false;
        setStatus (d, "Sync off (pitch moved)");
    }
}

// Matches deck d to the other deck, which acts as leader. A first match here only decides whether
// the pitch range must grow; engine.sync then does the real work within that range, and its result
// fills the deck's state.
void LiveDecks::sync (int d)
{
    auto& s = decks[(size_t) d];
    const int l = 1 - d;
    auto* t = track (d);
    auto* lt = track (l);
    if (t == nullptr || ! t->bpm.has_value() || lt == nullptr || ! lt->bpm.has_value())
    {
        setStatus (d, "Load an analysed track on both decks");
        return;
    }
    Analytics::event ("deck_sync");

    auto& leader = engineDeck (l);
    if (! leader.grid().has_value())
        return;
    const auto own = nativeTempo (d);
    if (! own.has_value())
        return;
    // The leader's tempo as heard now, taken from the beat length at its position so that a grid
    // with changing tempo counts too: at rate 1.05 with 0.5 seconds per beat it is 126.
    const double target = leader.rate() * 60.0 / leader.grid()->secondsPerBeatAt (leader.position());
    const auto m = ombrex::TempoMatcher::match (*own, target, 1000.0, true);
    const auto range = widenedRange (s.pitchRange, m.ratio);
    // Refusing before engine.sync is called leaves the deck's rate, pitch and range as they were.
    if (! range.has_value())
    {
        setStatus (d, "Too far apart to match (" + juce::String ((m.ratio - 1.0) * 100.0) + "% even at half or double time)");
        return;
    }
    const bool widened = *range != s.pitchRange;
    s.pitchRange = *range;

    const auto result = engine.sync (d, l, s.pitchRange);
    if (! result.has_value())
        return;
    // An active nudge still holds the rate from before the sync, so it must not outlive it.
    nudges[(size_t) d].active = false;
    s.synced = result->withinRange;
    s.pitch = (result->ratio - 1.0) * 100.0;
    if (widened)
    {
        savePrefs();
        setStatus (d, utf8 ("Pitch range widened to \xc2\xb1") + juce::String (juce::roundToInt (s.pitchRange)) + "% to match"
                          + timeSuffix (*result, target));
    }
    else if (result->multiple)
        setStatus (d, "Matched" + timeSuffix (*result, target));
}

void LiveDecks::setSyncLock (int d, bool on)
{
    auto& s = decks[(size_t) d];
    if (s.syncLock == on)
        return;
    if (on)
    {
        // The lock is set only if the deck counts as synced after this call. Otherwise it stays
        // off and any message from sync remains visible.
        sync (d);
        if (s.synced)
        {
            s.syncLock = true;
            Analytics::event ("deck_sync_lock");
            setStatus (d, "Sync on: follows the other deck's tempo");
        }
        return;
    }
    // Only the following ends; the deck keeps its present rate and pitch.
    s.syncLock = false;
    setStatus (d, "Sync off");
}

// Moves both playing decks to a shared tempo between their native ones, weighted by the
// crossfader. Unless both have an analysed tempo and are playing, or while an auto mix runs,
// nothing changes.
void LiveDecks::applyTempoBlend()
{
    if (! tempoBlend || autoMix.has_value())
        return;
    for (int d = 0; d < numDecks; ++d)
    {
        auto* t = track (d);
        if (t == nullptr || ! t->bpm.has_value() || ! engineDeck (d).isPlaying())
            return;
    }
    const auto nativeA = nativeTempo (0);
    const auto nativeB = nativeTempo (1);
    // The loops below rely on this: doubling or halving a zero tempo would never end. The negated
    // comparison also turns away NaN.
    if (! nativeA.has_value() || ! nativeB.has_value() || ! (*nativeA > 0.0) || ! (*nativeB > 0.0))
        return;
    const double a = *nativeA;
    double b = *nativeB;
    // Brings b within a factor of 1.5 of a, so the blend doesn't sweep across a half or double
    // tempo gap: with a at 120, a b of 70 becomes 140.
    while (a / 1.5 > b)
        b *= 2.0;
    while (b > 1.5 * a)
        b /= 2.0;
    // Maps the crossfader's -1 to 1 onto 0 to 1. With tempos of 120 and 140, the centre gives 130.
    const double u = std::clamp ((crossfader + 1.0) / 2.0, 0.0, 1.0);
    const double blended = a + (b - a) * u;

    for (int d = 0; d < numDecks; ++d)
    {
        auto& s = decks[(size_t) d];
        // Deck 1 is matched from its unfolded native tempo, since the rate applies to the track as
        // it really is.
        const auto m = ombrex::TempoMatcher::match (d == 0 ? a : *nativeB, blended, 1000.0, true);
        if (const auto range = widenedRange (s.pitchRange, m.ratio))
            s.pitchRange = *range;
        engineDeck (d).setRate (clampRate (m.ratio));
        s.pitch = (m.ratio - 1.0) * 100.0;
    }
    // The sum can wrap round to 0; that case is moved to 1, so the field is never left at 0 here.
    blendSyncAt = now() + 200;
    if (blendSyncAt == 0)
        blendSyncAt = 1;
}

int LiveDecks::liveDeck() const
{
    // Starts from the crossfader fully at deck 0, which is also the answer for positions below -1.
    double ga = 1.0, gb = 0.0;
    if (crossfader > 1.0)
        ga = 0.0, gb = 1.0;
    else if (crossfader >= -1.0)
    {
        const double x = (crossfader + 1.0) / 2.0 * juce::MathConstants<double>::halfPi;
        // The factor of root two with the cap at 1 keeps both decks at full gain in the centre. At
        // position 0.5, deck 0 is down to about 0.54 while deck 1 stays at 1.
        ga = std::min (1.0, std::sqrt (2.0) * std::cos (x));
        gb = std::min (1.0, std::sqrt (2.0) * std::sin (x));
    }
    int live = -1;
    // A deck must exceed this gain to count, so a nearly silent one isn't live. The strict
    // comparison gives a tie to deck 0, and -1 means no deck qualifies.
    double loudest = 0.05;
    const double gains[2] = { ga, gb };
    for (int d = 0; d < numDecks; ++d)
    {
        auto& s = decks[(size_t) d];
        const double value = gains[d] * s.volume;
        if (s.trackId.isNotEmpty() && engineDeck (d).isPlaying() && value > loudest)
        {
            live = d;
            loudest = value;
        }
    }
    return live;
}

namespace
{
/// The gain of the affected stem of a deck for a crossfader position x, per stem effect.
double faderFXGain (int mode, int deck, double x)
{
    // In this mode the two fades don't overlap. Deck 0 falls from 1 to 0 between -0.225 and
    // -0.075, and deck 1 rises between 0.075 and 0.225, so around the centre both gains are 0.
    if (mode == 2)
    {
        if (deck == 1)
            return std::clamp ((x - 0.15) / 0.15 + 0.5, 0.0, 1.0);
        return 1.0 - std::clamp ((x + 0.15) / 0.15 + 0.5, 0.0, 1.0);
    }
    // Here the decks trade places in one short stretch from -0.075 to 0.075, with 0.5 each at the
    // centre.
    const double h = std::clamp (x / 0.15 + 0.5, 0.0, 1.0);
    return deck == 1 ? h : 1.0 - h;
}
}

void LiveDecks::applyFaderFX()
{
    if (autoMix.has_value())
        return;
    for (int d = 0; d < numDecks; ++d)
    {
        auto& deck = engineDeck (d);
        // Clearing first keeps a stem from staying turned down after the effect is switched off or
        // changed to another stem.
        deck.clearStemGains();
        if (faderFX != 0 && deck.stemMode())
        {
            const auto affected = faderFX == 1 ? ombrex::StemKind::bass
                                               : (faderFX == 2 ? ombrex::StemKind::vocals : ombrex::StemKind::drums);
            // All voices get full gain first, then the affected stem is overridden; the other
            // order would undo the effect.
            for (auto kind : deck.voiceKinds())
                deck.setStemGain (kind, 1.0);
            deck.setStemGain (affected, faderFXGain (faderFX, d, crossfader));
        }
        deck.applyVoiceGains();
    }
}

void LiveDecks::cycleFaderFX()
{
    faderFX = (faderFX + 1) % 4;
    savePrefs();
    applyFaderFX();
    if (faderFX != 0)
    {
        juce::NamedValueSet values;
        values.set ("fx", faderFX == 1 ? "bass" : (faderFX == 2 ? "vocal" : "drums"));
        Analytics::event ("fader_fx", values);
    }
}

void LiveDecks::setCrossfader (double position)
{
    // A non-finite position falls back to the centre. The field is set before the calls below
    // because the stem effect and the tempo blend both read it.
    crossfader = std::isfinite (position) ? position : 0.0;
    engine.setCrossfader ((float) crossfader);
    applyFaderFX();
    applyTempoBlend();
}
