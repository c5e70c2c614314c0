// Loops (by length, manual, re-entered, from a hot cue, left with the slip return) and
// beat jumps. Message thread; the loop reaches the audio thread as setLoop and clearLoop
// commands, all sent from here.
#include "decks/Loops.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// A loop started this close before a beat starts on that beat.
constexpr double loopSnapBeats = 0.02;
}

Loops::Loops (DecksModel& m) : model (m) {}

Loops::~Loops() = default;

// Goes through beat numbers, so the grid decides how long the stretch is; negative beats go back.
// Without a grid, 8 beats after 10 s is 14 s.
double Loops::beatsAfter (int d, double time, double beats) const
{
    const auto* t = std::as_const (model).track (d);
    if (const auto grid = t != nullptr ? t->grid() : std::nullopt)
        return grid->beatTime (grid->beatAt (time) + beats);
    return time + secondsPerBeatWithoutGrid * beats;
}

std::optional<std::pair<double, double>> Loops::region (int d) const
{
    const auto& s = state (d);
    if (! s.loopStart.has_value())
        return std::nullopt;
    // A loop with a stored end returns it as it is. The end of a loop by length is worked out on
    // each call, from the grid as it is now.
    const double start = *s.loopStart;
    if (s.loopEnd.has_value())
        return std::make_pair (start, *s.loopEnd);
    // A loop by length runs that many beats of the grid; an unknown length counts as a bar.
    return std::make_pair (start, beatsAfter (d, start, s.beatLoop ? s.loopBeats : 4));
}

void Loops::send (int d, double start, double end)
{
    model.engineDeck (d).post ({ Deck::CommandType::setLoop, start, end, 0, nullptr });
}

void Loops::startSlip (int d)
{
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    // An origin already noted is kept, so changing the loop while it runs still returns to where
    // the track would be without the first one.
    if (s.slip && ! s.slipActive && deck.isPlaying())
    {
        s.slipOrigin = { deck.position(), model.nowHiRes(), deck.rate() };
        s.slipActive = true;
    }
}

void Loops::setLoopIn (int d)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    double p = model.engineDeck (d).position();
    // The nearest beat can lie ahead of the playhead: beat 7.6 gives 8. Without a grid the mark
    // stays at the raw position.
    if (model.quantize())
        if (auto grid = t->grid())
            p = grid->beatTime (std::round (grid->beatAt (p)));
    at (d).loopIn = p;
    model.setStatus (d, "Loop in: press Loop out to close the loop");
}

// toggleLoop, loopOut and reloop end a loop through here. lastLoop is kept, so reloop can go back
// in.
void Loops::leaveLoop (int d)
{
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    deck.post ({ Deck::CommandType::clearLoop, 0.0, 0.0, 0, nullptr });
    s.beatLoop = false;
    s.loopStart.reset();
    s.loopEnd.reset();
    if (s.slipActive)
    {
        // The clock runs in milliseconds, the position in seconds: an origin at 30 s, left 4000 ms
        // later at rate 1.05, gives 34.2 s. The rate is the one noted at the start.
        const double carriedOn = s.slipOrigin.position + (model.nowHiRes() - s.slipOrigin.time) / 1000.0 * s.slipOrigin.rate;
        const double length = deck.duration();
        // Stays 0.05 s short of the end. A length of zero makes the return go to 0.
        const double last = length > 0.0 ? length - 0.05 : 0.0;
        deck.seek (std::max (0.0, std::min (carriedOn, last)));
        model.mirror (d);
        s.slipActive = false;
    }
}

void Loops::toggleLoop (int d, int beats)
{
    auto* t = model.track (d);
    if (t == nullptr || beats <= 0)
        return;
    auto& s = at (d);
    // The same length again ends the loop only if it has no stored end; a manual or saved loop of
    // as many beats is replaced by a new one.
    if (s.loopStart.has_value() && s.beatLoop && s.loopBeats == beats && ! s.loopEnd.has_value())
    {
        leaveLoop (d);
        return;
    }
    const double p = model.engineDeck (d).position();
    double start = p;
    // Rounds down to the beat already playing: 7.5 starts at 7, but 7.99 is within the snap and
    // starts at 8.
    if (auto grid = t->grid(); grid.has_value() && model.quantize())
        start = grid->beatTime (std::floor (grid->beatAt (p) + loopSnapBeats));
    const double end = beatsAfter (d, start, beats);
    startSlip (d);
    s.loopStart = start;
    s.loopEnd.reset();
    s.loopBeats = beats;
    s.beatLoop = true;
    s.lastLoop = std::make_pair (start, end);
    send (d, start, end);
}

void Loops::loopOut (int d)
{
    auto& s = at (d);
    // Without a waiting mark, the press ends the active loop instead.
    if (! s.loopIn.has_value())
    {
        if (s.loopStart.has_value())
            leaveLoop (d);
        return;
    }
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    const double i = *s.loopIn;
    const double p = model.engineDeck (d).position();
    const auto grid = t->grid();
    double e = p;
    if (grid.has_value() && model.quantize())
    {
        e = grid->beatTime (std::round (grid->beatAt (p)));
        // Out on the same beat as in, or before it, becomes a loop of one beat: a mark on 16 with
        // out rounding to 16 gives 16 to 17.
        if (e <= i + 0.001)
            e = grid->beatTime (grid->beatAt (i) + 1.0);
    }
    // Refused before any loop state changes. The mark stays, so loop out can be pressed again.
    if (e <= i + 0.01)
    {
        model.setStatus (d, "Loop out has to come after Loop in");
        return;
    }
    startSlip (d);
    s.loopStart = i;
    s.loopEnd = e;
    if (grid.has_value())
    {
        // The count is rounded but loopEnd stays exact: a loop of 3.6 beats counts as 4 and still
        // runs 3.6.
        s.loopBeats = (int) std::round (grid->beatAt (e) - grid->beatAt (i));
        s.beatLoop = true;
    }
    else
        s.beatLoop = false;
    s.lastLoop = std::make_pair (i, e);
    s.loopIn.reset();
    send (d, i, e);
    Analytics::event ("manual_loop");
}

void Loops::reloop (int d)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& s = at (d);
    if (s.loopStart.has_value())
    {
        leaveLoop (d);
        return;
    }
    if (! s.lastLoop.has_value())
        return;
    const auto [start, end] = *s.lastLoop;
    s.loopStart = start;
    s.loopEnd = end;
    if (auto grid = t->grid())
    {
        s.loopBeats = (int) std::round (grid->beatAt (end) - grid->beatAt (start));
        s.beatLoop = true;
    }
    send (d, start, end);
    auto& deck = model.engineDeck (d);
    // The playhead may be anywhere in the track by now, so playback jumps to the loop's start.
    deck.seek (start);
    model.mirror (d);
}

void Loops::beatJump (int d, int beats)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    const double p = deck.position();
    const double target = beatsAfter (d, p, beats);
    const double length = deck.duration() > 0.0 ? deck.duration() : t->duration;
    // A target outside the track drops the whole jump, before the loop is moved.
    if (target < 0.0 || target > length)
        return;

    if (s.loopStart.has_value())
    {
        // Read before loopStart changes: region derives the end of a loop by length from it, and a
        // later read would shift the end twice.
        const double end = region (d)->second;
        const double newStart = beatsAfter (d, *s.loopStart, beats);
        const double newEnd = beatsAfter (d, end, beats);
        s.loopStart = newStart;
        if (s.loopEnd.has_value())
            s.loopEnd = newEnd;
        send (d, newStart, newEnd);
    }
    deck.seek (target);
    model.mirror (d);
    Analytics::event ("beat_jump");
}

void Loops::setBeatJumpBeats (int d, int beats)
{
    auto& s = at (d);
    s.beatJumpBeats = beats;
    model.setStatus (d, "Beat jump: " + juce::String (beats) + (beats == 1 ? " beat" : " beats"));
}

void Loops::toggleSlip (int d)
{
    auto& s = at (d);
    s.slip = ! s.slip;
    // Switching on during a loop notes no origin; the return needs a loop started afterwards.
    if (s.slip)
        model.setStatus (d, "Slip on: leaving a loop returns to where the track would be");
    else
    {
        // Drops the noted origin, so a loop still running ends without a jump.
        s.slipActive = false;
        model.setStatus (d, "Slip off");
    }
}

void Loops::playSavedLoop (int d, double start, double beats)
{
    auto& s = at (d);
    const double end = beatsAfter (d, start, beats);
    startSlip (d);
    s.loopStart = start;
    s.loopEnd = end;
    s.loopBeats = (int) std::round (beats);
    s.beatLoop = true;
    s.lastLoop = std::make_pair (start, end);
    send (d, start, end);
}

void Loops::cancelLoop (int d)
{
    auto& s = at (d);
    if (! s.loopStart.has_value())
        return;
    // The same clearing as in leaveLoop, but the slip origin is dropped unused. lastLoop stays for
    // reloop.
    model.engineDeck (d).post ({ Deck::CommandType::clearLoop, 0.0, 0.0, 0, nullptr });
    s.beatLoop = false;
    s.loopStart.reset();
    s.loopEnd.reset();
    s.slipActive = false;
}

void Loops::reset (int d)
{
    // Clears only the record kept here and posts nothing to the engine. The slip switch and the
    // jump size stay with the deck.
    auto& s = at (d);
    s.beatLoop = false;
    s.loopStart.reset();
    s.loopEnd.reset();
    s.loopIn.reset();
    s.lastLoop.reset();
    s.slipActive = false;
}

void Loops::resend (int d)
{
    // Any active loop comes back, not only one of a known length: a manual loop on a
    // track without a grid would otherwise stop looping under the user.
    if (const auto loop = region (d); loop.has_value() && loop->second > loop->first)
        send (d, loop->first, loop->second);
}

void Loops::tick (int d)
{
    auto& s = at (d);
    if (! s.loopStart.has_value())
        s.slipActive = false;
}
}
