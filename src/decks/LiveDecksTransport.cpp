// Transport, cue point, hot cues, the jog wheel and the start on the other deck's
// next beat or bar. Message thread.
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include <algorithm>
#include <cmath>

namespace
{
/// Seconds the jog moves a stopped deck per unit of movement.
constexpr double scrubSecondsPerUnit = 0.012;
/// Degrees the platter turns per unit of jog movement.
constexpr double platterDegreesPerUnit = 0.3;
/// The jog sum's decay time constant and how long a nudge outlasts the last movement.
constexpr double jogDecayMilliseconds = 60.0;
constexpr uint32_t nudgeHoldMilliseconds = 120;
/// The leader's position is looked at this far ahead (times its rate) for a timed start.
constexpr double armLookAheadSeconds = 0.06;
/// After a start, a sync-locked deck aligns its phase this much later.
constexpr uint32_t phaseAfterPlayMilliseconds = 80;
}

ombrex::Track* LiveDecks::track (int deck)
{
    const auto& id = decks[(size_t) (deck & 1)].trackId;
    return id.isEmpty() ? nullptr : state.library.track (id);
}

const ombrex::Track* LiveDecks::track (int deck) const
{
    const auto& id = decks[(size_t) (deck & 1)].trackId;
    return id.isEmpty() ? nullptr : std::as_const (state.library).track (id);
}

double LiveDecks::phaseKept (int deck, const ombrex::BeatGrid& grid, double c) const
{
    const double beat = grid.beatAt (engineDeck (deck).position());
    const double fraction = beat - std::floor (beat);
    return grid.beatTime (std::round (grid.beatAt (c)) + fraction);
}

void LiveDecks::togglePlay (int d)
{
    if (track (d) == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    // A deck waiting for its timed start is cancelled by this press rather than started.
    if (s.armedStart)
    {
        deck.pause();
        s.armedStart = false;
        return;
    }
    if (deck.isPlaying())
        deck.pause();
    else if (deck.currentMedia() != nullptr)
        deck.play();
    // Read back from the deck, because without media it was never asked to play.
    s.playing = deck.isPlaying();
    if (s.playing && s.syncLock)
        phaseSyncAt[(size_t) d] = now() + phaseAfterPlayMilliseconds;
}

double LiveDecks::cueTime (int d) const
{
    auto* t = track (d);
    if (t == nullptr)
        return 0.0;
    if (t->cuePoint.has_value())
        return *t->cuePoint;
    if (auto grid = t->grid())
        return grid->firstBeat;
    return 0.0;
}

// A stopped deck goes exactly to the cue point and stays there. A playing one leaves its loop,
// jumps and plays on, with its beat phase kept when quantize is on.
void LiveDecks::cue (int d)
{
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    s.armedStart = false;
    double target = cueTime (d);
    if (! deck.isPlaying())
    {
        deck.seek (target);
        s.playing = false;
        s.position = deck.position();
        return;
    }
    if (s.loopStart.has_value())
    {
        // The loop is dropped in the engine and in the deck's state together, so that the two
        // agree before the jump.
        deck.post ({ Deck::CommandType::clearLoop, 0.0, 0.0, 0, nullptr });
        s.beatLoop = false;
        s.loopStart.reset();
        s.loopEnd.reset();
        s.slipActive = false;
    }
    if (auto* t = track (d); t != nullptr && quantize)
        if (auto grid = t->grid())
            target = phaseKept (d, *grid, target);
    // Written as a negation so that NaN ends up at 0 along with negative times.
    if (! (target > 0.0))
        target = 0.0;
    deck.seek (target);
    s.position = deck.position();
}

void LiveDecks::setCue (int d)
{
    auto* t = track (d);
    if (t == nullptr)
        return;
    double p = engineDeck (d).position();
    if (! (p > 0.0))
        p = 0.0;
    t->cuePoint = p;
    state.library.changed();
    Analytics::event ("set_cue");

    const int whole = (int) p;
    // Tenths are cut off, not rounded: 75.48 seconds shows as "1:15.4".
    const int tenths = (int) ((p - whole) * 10.0);
    setStatus (d, "Cue set at " + juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "."
                      + juce::String (tenths));
}

// On a stopped deck the jog moves the position, 10 units being 0.12 seconds. On a playing deck it
// bends the rate for a moment and notes when the old rate is due back.
void LiveDecks::jog (int d, double delta)
{
    if (track (d) == nullptr || ! std::isfinite (delta))
        return;
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    s.platterAngle += platterDegreesPerUnit * delta;
    if (! deck.isPlaying())
    {
        deck.scrub (delta * scrubSecondsPerUnit);
        s.position = deck.position();
        return;
    }

    auto& sum = jogs[(size_t) d];
    const double t = nowHiRes();
    // Earlier movement fades to about 37 percent in 60 ms. A sum of 10 followed 60 ms later by 2
    // more becomes about 5.68, which speeds the deck up by roughly 11 percent.
    sum.amount = sum.amount * std::exp (-(t - sum.lastTime) / jogDecayMilliseconds) + delta;
    sum.lastTime = t;
    const double f = sum.amount * 0.02;
    // The bend is limited to 30 percent either way, reached at a sum of 15.
    const double factor = f < -0.3 ? 0.7 : (f > 0.3 ? 1.3 : 1.0 + f);
    auto& nudge = nudges[(size_t) d];
    // While a nudge is active its first base rate is reused. Taking the already bent rate instead
    // would make successive movements compound and lose the rate to return to.
    const double base = nudge.active ? nudge.baseRate : deck.rate();
    deck.setRate (clampRate (base * factor));
    nudge.restoreAt = now() + nudgeHoldMilliseconds;
    nudge.baseRate = base;
    nudge.active = true;
}

// A filled pad jumps to its cue and restarts a loop saved with it; an empty pad stores the current
// loop or position.
void LiveDecks::hotCue (int d, int slot)
{
    auto* t = track (d);
    if (t == nullptr || slot < 0 || slot >= numHotCues)
        return;
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    const auto grid = t->grid();

    if (const auto c = s.hotCues[(size_t) slot])
    {
        double target = *c;
        // Phase is kept only while playing; a stopped deck lands exactly on the stored point.
        if (quantize && grid.has_value() && deck.isPlaying())
            target = phaseKept (d, *grid, *c);
        deck.seek (target > 0.0 ? target : 0.0);
        s.position = deck.position();
        if (const auto beats = s.hotCueLoops[(size_t) slot])
        {
            // Loop lengths are stored in beats. Without a grid a beat counts as half a second, so
            // 8 beats from 10 seconds end at 14.
            const double end = grid.has_value() ? grid->beatTime (grid->beatAt (*c) + *beats) : *c + 0.5 * *beats;
            startSlip (d);
            s.loopStart = *c;
            s.loopEnd = end;
            s.loopBeats = (int) std::round (*beats);
            s.beatLoop = true;
            s.lastLoop = std::make_pair (*c, end);
            deck.post ({ Deck::CommandType::setLoop, *c, end, 0, nullptr });
        }
        return;
    }

    const double p = deck.position();
    auto loopLength = [&] (double start, double end) {
        // The reverse of the rule used on recall: with a grid the length is rounded to quarter
        // beats, and without one 3 seconds make 6 beats.
        return grid.has_value() ? std::round ((grid->beatAt (end) - grid->beatAt (start)) * 4.0) / 4.0 : (end - start) * 2.0;
    };
    std::optional<double> loopEnd;
    // A loop with both ends is taken as it stands, and a beat loop without an end gets one from
    // its length. With only a start point set, the pad stores a plain cue.
    if (s.loopStart.has_value() && s.loopEnd.has_value())
        loopEnd = s.loopEnd;
    else if (s.loopStart.has_value() && s.beatLoop)
        loopEnd = grid.has_value() ? grid->beatTime (grid->beatAt (*s.loopStart) + s.loopBeats) : *s.loopStart + 0.5 * s.loopBeats;

    if (loopEnd.has_value())
    {
        s.hotCues[(size_t) slot] = *s.loopStart;
        s.hotCueLoops[(size_t) slot] = loopLength (*s.loopStart, *loopEnd);
        setStatus (d, "Loop saved on pad " + juce::String (slot + 1));
    }
    else
    {
        // With quantize on, the cue snaps to the nearest beat of the grid, which may lie before or
        // after the position.
        s.hotCues[(size_t) slot] = quantize && grid.has_value() ? grid->beatTime (std::round (grid->beatAt (p))) : p;
        s.hotCueLoops[(size_t) slot].reset();
    }
    copyCuesToTrack (d);
}

void LiveDecks::clearCue (int d, int slot)
{
    if (slot < 0 || slot >= numHotCues)
        return;
    // The pads are emptied even when the deck's track can't be found; only the copy into the
    // library needs one.
    auto& s = decks[(size_t) d];
    s.hotCues[(size_t) slot].reset();
    s.hotCueLoops[(size_t) slot].reset();
    if (track (d) != nullptr)
        copyCuesToTrack (d);
}

void LiveDecks::copyCuesToTrack (int d)
{
    auto* t = track (d);
    if (t == nullptr)
        return;
    auto& s = decks[(size_t) d];
    t->hotCues = s.hotCues;
    t->hotCueLoops = s.hotCueLoops;
    state.library.changed();
}

// Arms a stopped deck to start when the other deck reaches its next beat or bar. A second press
// cancels, and if the other deck isn't playing or has no usable grid, this one starts at once.
void LiveDecks::playOnNextBeat (int d, bool onBar)
{
    if (track (d) == nullptr)
        return;
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    auto& leader = engineDeck (1 - d);
    if (s.armedStart)
    {
        deck.pause();
        s.armedStart = false;
        setStatus (d, "Cancelled");
        return;
    }
    if (deck.isPlaying())
    {
        setStatus (d, "Already playing");
        return;
    }
    if (leader.isPlaying() && leader.grid().has_value() && leader.grid()->bpm > 0.0)
    {
        const double unit = onBar ? 4.0 : 1.0;
        const auto& lg = *leader.grid();
        // The look-ahead skips a beat too close to meet. With beats every 0.5 seconds from 0 and
        // the leader at 9.98 at normal rate, this gives 10.04, so the start falls on 10.5 instead
        // of 10.0. For a bar it would be 12.0.
        const double ahead = leader.position() + armLookAheadSeconds * leader.rate();
        const double leaderTarget = lg.beatTime (std::ceil (lg.beatAt (ahead) / unit) * unit);
        double own = deck.position();
        if (deck.grid().has_value() && deck.grid()->bpm > 0.0)
        {
            const auto& og = *deck.grid();
            // This deck begins on its own nearest beat or bar, so that beat meets beat: with the
            // same spacing, 3.3 seconds becomes 3.5.
            own = og.beatTime (std::round (og.beatAt (own) / unit) * unit);
            if (! (own > 0.0))
                own = 0.0;
        }
        // The two times are on different tracks: leaderTarget is a position in the leader's, own
        // is where this deck begins. The deck number passed along names the leader.
        deck.post ({ Deck::CommandType::armStart, leaderTarget, own, 1 - d, nullptr });
        juce::NamedValueSet values;
        values.set ("on", onBar ? "bar" : "beat");
        Analytics::event ("play_on_next", values);
        // Makes the next press here or in togglePlay cancel the start.
        s.armedStart = true;
        s.armedOnBar = onBar;
        setStatus (d, onBar ? "Starts on the next downbeat" : "Starts on the next beat");
        return;
    }
    if (deck.currentMedia() != nullptr)
        deck.play();
    s.playing = true;
    setStatus (d, "The other deck isn't playing: started now");
}
