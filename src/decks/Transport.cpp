// Transport, cue point, hot cues, the jog wheel and the start on the other deck's
// next beat or bar. Message thread.
#include "decks/Transport.h"
#include "audio/Deck.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "decks/Loops.h"
#include "decks/Tempo.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// Seconds the jog moves a stopped deck per unit of movement.
constexpr double scrubSecondsPerUnit = 0.012;
/// Degrees the platter turns per unit of jog movement.
constexpr double platterDegreesPerUnit = 0.3;
/// The jog sum's decay time constant.
constexpr double jogDecayMilliseconds = 60.0;
/// The leader's position is looked at this far ahead (times its rate) for a timed start.
constexpr double armLookAheadSeconds = 0.06;
/// A platter drag's arc as jog movement while playing, and as seconds of scrub when stopped.
constexpr double platterJogPerArc = 0.5, platterScrubPerArc = 0.004;
/// How close to its end a moved deck may land, in seconds.
constexpr double moveEndMargin = 0.05;
}

// A missing setting counts as quantize on. The value goes straight to the model, because this
// class's setQuantize would also write the preferences back.
Transport::Transport (DecksModel& m, Loops& l, Tempo& t) : model (m), loops (l), tempo (t)
{
    model.setQuantize (model.state().settings()->getBoolValue ("decks.quantize", true));
}

Transport::~Transport() = default;

void Transport::togglePlay (int d)
{
    if (model.track (d) == nullptr)
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    // A pending start is withdrawn by pausing the deck. Without the early return the same press
    // would fall through to the toggle below and start the deck at once.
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
    model.mirror (d);
    // The deck is asked again after the toggle, so Tempo hears only of a press that really started
    // it, not of a pause or of a deck without media.
    if (deck.isPlaying())
        tempo.deckStarted (d);
}

double Transport::cueTime (int d) const
{
    auto* t = std::as_const (model).track (d);
    if (t == nullptr)
        return 0.0;
    // The test is for presence, not for the value, so a cue point stored at 0.0 wins over the
    // grid's first beat.
    if (t->cuePoint.has_value())
        return *t->cuePoint;
    if (auto grid = t->grid())
        return grid->firstBeat;
    return 0.0;
}

// A stopped deck goes exactly to the cue point. A playing deck leaves its loop first and then
// jumps, with quantize to the target phaseKept gives for the grid.
void Transport::cue (int d)
{
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    s.armedStart = false;
    double target = cueTime (d);
    if (! deck.isPlaying())
    {
        deck.seek (target);
        model.mirror (d);
        return;
    }
    loops.cancelLoop (d);
    if (auto* t = model.track (d); t != nullptr && model.quantize())
        if (auto grid = t->grid())
            target = model.phaseKept (d, *grid, target);
    // Written as a negated test so that NaN ends at 0 as well as a negative target; target < 0.0
    // would let NaN through to seek.
    if (! (target > 0.0))
        target = 0.0;
    deck.seek (target);
    model.mirror (d);
}

void Transport::setCue (int d)
{
    const auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& library = model.state().library();
    // The id is copied and the track looked up again after the change, so the status shows the cue
    // point the library now holds and t is not used past that call.
    const auto id = t->id;
    library.setCuePoint (id, model.engineDeck (d).position());
    const auto* cued = library.track (id);
    const double p = cued != nullptr ? cued->cuePoint.value_or (0.0) : 0.0;
    Analytics::event ("set_cue");

    // Tenths are cut, not rounded, so they cannot reach 10: 83.47 s gives whole 83 and tenths 4,
    // shown as 1:23.4.
    const int whole = (int) p;
    const int tenths = (int) ((p - whole) * 10.0);
    model.setStatus (d,
                     "Cue set at " + juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "."
                         + juce::String (tenths));
}

void Transport::jog (int d, double delta)
{
    // A delta that is not finite must stop here: the platter angle and the jog sum both build on
    // their last value, so one NaN would stay in them.
    if (model.track (d) == nullptr || ! std::isfinite (delta))
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    s.platterAngle += platterDegreesPerUnit * delta;
    if (! deck.isPlaying())
    {
        deck.scrub (delta * scrubSecondsPerUnit);
        model.mirror (d);
        return;
    }

    // Movements add up while older ones fade, so steady turning bends further than one step. A sum
    // of 10 left for 60 ms decays to 3.68; a delta of 2 makes it 5.68, and the factor is about
    // 1.11. Beyond a sum of 15 either way the factor stays at 0.7 or 1.3.
    auto& sum = jogs[(size_t) (d & 1)];
    const double t = model.nowHiRes();
    sum.amount = sum.amount * std::exp (-(t - sum.lastTime) / jogDecayMilliseconds) + delta;
    sum.lastTime = t;
    const double f = sum.amount * 0.02;
    const double factor = f < -0.3 ? 0.7 : (f > 0.3 ? 1.3 : 1.0 + f);
    tempo.nudge (d, factor);
}

void Transport::turnPlatter (int d, double degrees, double arc)
{
    if (model.track (d) == nullptr)
        return;
    at (d).platterAngle += degrees;
    if (model.engineDeck (d).isPlaying())
        jog (d, arc * platterJogPerArc);
    else
        model.engineDeck (d).scrub (arc * platterScrubPerArc);
}

void Transport::holdPlatter (int d, bool down)
{
    if (model.track (d) == nullptr)
        return;
    auto& deck = model.engineDeck (d);
    // Remembers that the press itself stopped the deck. Letting go of a deck that was already
    // stopped therefore does not start it.
    auto& held = heldByPlatter[(size_t) (d & 1)];
    if (down && deck.isPlaying())
    {
        held = true;
        deck.pause();
    }
    else if (! down && held)
    {
        held = false;
        if (deck.currentMedia() != nullptr)
            deck.play();
    }
}

void Transport::moveTo (int d, double seconds)
{
    if (model.track (d) == nullptr)
        return;
    auto& deck = model.engineDeck (d);
    const double duration = deck.duration();
    // With a duration of 180 s, a move to 200 lands at 179.95. A duration of 0 sends the deck to 0
    // wherever the move pointed.
    const double limit = duration > 0.0 ? duration - moveEndMargin : 0.0;
    deck.seek (seconds < 0.0 ? 0.0 : std::min (limit, seconds));
    model.mirror (d);
}

// A filled slot jumps and an empty one stores, so a pad must be cleared before it can take a new
// position.
void Transport::hotCue (int d, int slot)
{
    const auto* t = model.track (d);
    if (t == nullptr || slot < 0 || slot >= DecksModel::numHotCues)
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    const auto grid = t->grid();
    const bool quantize = model.quantize();

    if (const auto c = s.hotCues[(size_t) slot])
    {
        double target = *c;
        // Only a playing deck has a phase worth keeping; a stopped one lands on the stored time
        // itself.
        if (quantize && grid.has_value() && deck.isPlaying())
            target = model.phaseKept (d, *grid, *c);
        deck.seek (target > 0.0 ? target : 0.0);
        model.mirror (d);
        // The saved loop is placed from the stored cue, not from the phase-kept target, so its
        // start does not shift with the moment of the press.
        if (const auto beats = s.hotCueLoops[(size_t) slot])
            loops.playSavedLoop (d, *c, *beats);
        return;
    }

    const double p = deck.position();
    // Lengths are kept in beats. With a grid they snap to quarter beats: a span of 3.98 becomes
    // round (15.92) / 4 = 4. Without one, a fixed beat length converts the seconds.
    auto loopLength = [&] (double start, double end) {
        return grid.has_value() ? std::round ((grid->beatAt (end) - grid->beatAt (start)) * 4.0) / 4.0
                                : (end - start) / Loops::secondsPerBeatWithoutGrid;
    };
    if (const auto loop = loops.region (d))
    {
        s.hotCues[(size_t) slot] = loop->first;
        s.hotCueLoops[(size_t) slot] = loopLength (loop->first, loop->second);
        model.setStatus (d, "Loop saved on pad " + juce::String (slot + 1));
    }
    else
    {
        s.hotCues[(size_t) slot] = quantize && grid.has_value() ? grid->beatTime (std::round (grid->beatAt (p))) : p;
        // A leftover length here would make the next press start a loop from a plain cue.
        s.hotCueLoops[(size_t) slot].reset();
    }
    copyCuesToTrack (d);
}

void Transport::clearCue (int d, int slot)
{
    if (slot < 0 || slot >= DecksModel::numHotCues)
        return;
    auto& s = at (d);
    s.hotCues[(size_t) slot].reset();
    s.hotCueLoops[(size_t) slot].reset();
    // Without a track the slot is still emptied, but there is no track to save it to.
    if (model.track (d) != nullptr)
        copyCuesToTrack (d);
}

void Transport::trackLoaded (int d, const ombrex::Track& track)
{
    // Both arrays are replaced whole; a slot left from the last track would be saved into this one
    // by the next copyCuesToTrack.
    auto& s = at (d);
    s.hotCues = track.hotCues;
    s.hotCueLoops = track.hotCueLoops;
}

void Transport::copyCuesToTrack (int d)
{
    const auto* t = model.track (d);
    if (t == nullptr)
        return;
    const auto& s = at (d);
    model.state().library().setHotCues (t->id, s.hotCues, s.hotCueLoops);
}

void Transport::playOnNextBeat (int d, bool onBar)
{
    if (model.track (d) == nullptr)
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    auto& leader = model.engineDeck (1 - d);
    if (s.armedStart)
    {
        deck.pause();
        s.armedStart = false;
        model.setStatus (d, "Cancelled");
        return;
    }
    if (deck.isPlaying())
    {
        model.setStatus (d, "Already playing");
        return;
    }
    if (leader.isPlaying() && leader.grid().has_value() && leader.grid()->bpm > 0.0)
    {
        const double unit = onBar ? 4.0 : 1.0;
        const auto& lg = *leader.grid();
        // The look-ahead is scaled by the rate because positions are track time: at rate 1.1, 0.06
        // s covers 0.066 s of track. For a bar, a leader looked up at beat 13.2 gives ceil (3.3) *
        // 4 = beat 16.
        const double ahead = leader.position() + armLookAheadSeconds * leader.rate();
        const double leaderTarget = lg.beatTime (std::ceil (lg.beatAt (ahead) / unit) * unit);
        double own = deck.position();
        if (deck.grid().has_value() && deck.grid()->bpm > 0.0)
        {
            const auto& og = *deck.grid();
            // This deck takes its nearest beat or bar, which may lie behind it: for a bar, beat
            // 9.3 goes to beat 8. Near the track's start that can fall below zero, hence the
            // clamp.
            own = og.beatTime (std::round (og.beatAt (own) / unit) * unit);
            if (! (own > 0.0))
                own = 0.0;
        }
        deck.post ({ Deck::CommandType::armStart, leaderTarget, own, 1 - d, nullptr });
        juce::NamedValueSet values;
        values.set ("on", onBar ? "bar" : "beat");
        Analytics::event ("play_on_next", values);
        s.armedStart = true;
        s.armedOnBar = onBar;
        model.setStatus (d, onBar ? "Starts on the next downbeat" : "Starts on the next beat");
        return;
    }
    // With no running grid to wait for, the deck starts from where it stands, without alignment.
    if (deck.currentMedia() != nullptr)
        deck.play();
    model.mirror (d);
    model.setStatus (d, "The other deck isn't playing: started now");
}

void Transport::brake (int d)
{
    auto& deck = model.engineDeck (d);
    if (! deck.isPlaying())
        return;
    deck.post ({ Deck::CommandType::brake, 1.0, 0.0, d & 1, nullptr });
    // The brake is only posted as a command, so the deck is recorded as not playing before mirror
    // runs.
    deck.recordOptimistic (std::nullopt, false);
    model.mirror (d);
    Analytics::event ("deck_brake");
}

void Transport::setQuantize (bool on)
{
    model.setQuantize (on);
    model.savePrefs();
}

void Transport::tick (int d, double dt)
{
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    auto& leader = model.engineDeck (1 - d);

    // The flag ends in two ways: the deck has started, or the leader has stopped and its beat will
    // not come.
    if (s.armedStart && (deck.isPlaying() || ! leader.isPlaying()))
        s.armedStart = false;

    // The turn scales with the rate, so a pitched or bent deck's platter visibly speeds up or
    // slows down.
    if (std::as_const (model).deck (d).playing)
        s.platterAngle += 200.0 * dt * deck.rate();
}
}
