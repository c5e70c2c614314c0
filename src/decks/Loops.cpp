// Loops (by length, manual, re-entered, left with the slip return) and beat jumps.
// Message thread; the loop reaches the audio thread as setLoop and clearLoop commands.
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
constexpr double secondsPerBeatWithoutGrid = DecksModel::secondsPerBeatWithoutGrid;
/// A loop started this close before a beat starts on that beat.
constexpr double loopSnapBeats = 0.02;
}

Loops::Loops (DecksModel& m) : model (m) {}

Loops::~Loops() = default;

void Loops::startSlip (int d)
{
    auto& s = model.deck (d);
    auto& deck = model.engineDeck (d);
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
    if (model.quantize())
        if (auto grid = t->grid())
            p = grid->beatTime (std::round (grid->beatAt (p)));
    model.deck (d).loopIn = p;
    model.setStatus (d, "Loop in: press Loop out to close the loop");
}

void Loops::leaveLoop (int d)
{
    auto& s = model.deck (d);
    auto& deck = model.engineDeck (d);
    deck.post ({ Deck::CommandType::clearLoop, 0.0, 0.0, 0, nullptr });
    s.beatLoop = false;
    s.loopStart.reset();
    s.loopEnd.reset();
    if (s.slipActive)
    {
        const double carriedOn = s.slipOrigin.position + (model.nowHiRes() - s.slipOrigin.time) / 1000.0 * s.slipOrigin.rate;
        const double length = deck.duration();
        const double last = length > 0.0 ? length - 0.05 : 0.0;
        deck.seek (std::max (0.0, std::min (carriedOn, last)));
        s.position = deck.position();
        s.slipActive = false;
    }
}

void Loops::toggleLoop (int d, int beats)
{
    auto* t = model.track (d);
    if (t == nullptr || beats <= 0)
        return;
    auto& s = model.deck (d);
    if (s.loopStart.has_value() && s.beatLoop && s.loopBeats == beats && ! s.loopEnd.has_value())
    {
        leaveLoop (d);
        return;
    }
    const double p = model.engineDeck (d).position();
    double start = p, end = p + secondsPerBeatWithoutGrid * beats;
    if (auto grid = t->grid())
    {
        start = model.quantize() ? grid->beatTime (std::floor (grid->beatAt (p) + loopSnapBeats)) : p;
        end = grid->beatTime (grid->beatAt (start) + beats);
    }
    startSlip (d);
    s.loopStart = start;
    s.loopEnd.reset();
    s.loopBeats = beats;
    s.beatLoop = true;
    s.lastLoop = std::make_pair (start, end);
    model.engineDeck (d).post ({ Deck::CommandType::setLoop, start, end, 0, nullptr });
}

void Loops::loopOut (int d)
{
    auto& s = model.deck (d);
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
        if (e <= i + 0.001)
            e = grid->beatTime (grid->beatAt (i) + 1.0);
    }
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
        s.loopBeats = (int) std::round (grid->beatAt (e) - grid->beatAt (i));
        s.beatLoop = true;
    }
    else
        s.beatLoop = false;
    s.lastLoop = std::make_pair (i, e);
    s.loopIn.reset();
    model.engineDeck (d).post ({ Deck::CommandType::setLoop, i, e, 0, nullptr });
    Analytics::event ("manual_loop");
}

void Loops::reloop (int d)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& s = model.deck (d);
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
    auto& deck = model.engineDeck (d);
    deck.post ({ Deck::CommandType::setLoop, start, end, 0, nullptr });
    deck.seek (start);
    s.position = deck.position();
}

void Loops::beatJump (int d, int beats)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& s = model.deck (d);
    auto& deck = model.engineDeck (d);
    const auto grid = t->grid();
    const double p = deck.position();
    auto shifted = [&] (double time, double by) {
        return grid.has_value() ? grid->beatTime (grid->beatAt (time) + by) : time + secondsPerBeatWithoutGrid * by;
    };
    const double target = shifted (p, beats);
    const double length = deck.duration() > 0.0 ? deck.duration() : t->duration;
    if (target < 0.0 || target > length)
        return;

    if (s.loopStart.has_value())
    {
        const double end = model.loopRegion (d)->second;
        const double newStart = shifted (*s.loopStart, beats);
        const double newEnd = shifted (end, beats);
        s.loopStart = newStart;
        if (s.loopEnd.has_value())
            s.loopEnd = newEnd;
        deck.post ({ Deck::CommandType::setLoop, newStart, newEnd, 0, nullptr });
    }
    deck.seek (target);
    s.position = target;
    Analytics::event ("beat_jump");
}

void Loops::setBeatJumpBeats (int d, int beats)
{
    auto& s = model.deck (d);
    s.beatJumpBeats = beats;
    model.setStatus (d, "Beat jump: " + juce::String (beats) + (beats == 1 ? " beat" : " beats"));
}

void Loops::toggleSlip (int d)
{
    auto& s = model.deck (d);
    s.slip = ! s.slip;
    if (s.slip)
        model.setStatus (d, "Slip on: leaving a loop returns to where the track would be");
    else
    {
        s.slipActive = false;
        model.setStatus (d, "Slip off");
    }
}
}
