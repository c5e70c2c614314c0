// The mixer's hand-over to the engine: equaliser, filter, fader, trim, key lock, the
// three deck effects, and what the crossfader does beyond volume (the stem swap).
// Message thread; every value reaches the audio thread as an atomic store.
#include "decks/Mixer.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "decks/Tempo.h"
#include <algorithm>
#include <cmath>

namespace live
{
namespace
{
/// An equaliser knob -1..1 as decibels: down to -26 (a near kill), up to +6.
float knobToDb (double k)
{
    // A value that is not finite counts as the middle, 0 dB. Half way down gives -13 dB, half way
    // up +3 dB.
    k = std::isfinite (k) ? std::clamp (k, -1.0, 1.0) : 0.0;
    return (float) (k < 0.0 ? 26.0 * k : 6.0 * k);
}

// A value that is not finite falls to the low limit, so a bad fader or effect amount means 0.
// Filter and trim rest at the middle of their range, so applyMixer treats them separately.
double clamped (double v, double lo, double hi)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
}

// Read with the same index as echoLengths, so the two lists need the same order and length.
const char* const echoLabels[] = { "1/4", "1/2", "3/4", "1", "2" };
const char* const effectNames[] = { "echo", "reverb", "crush" };

/// The gain of the affected stem of a deck for a crossfader position x, per stem effect.
double faderFXGain (int mode, int deck, double x)
{
    // The vocal swap leaves a gap: deck 0's stem is gone from -0.075 on, deck 1's starts at 0.075
    // and is full at 0.225. The two are never up together.
    if (mode == 2)
    {
        if (deck == 1)
            return std::clamp ((x - 0.15) / 0.15 + 0.5, 0.0, 1.0);
        return 1.0 - std::clamp ((x + 0.15) / 0.15 + 0.5, 0.0, 1.0);
    }
    // The other stems cross over around the centre: both are at 0.5 when x is 0, and from 0.075 on
    // deck 1 has it all. The two gains add up to 1.
    const double h = std::clamp (x / 0.15 + 0.5, 0.0, 1.0);
    return deck == 1 ? h : 1.0 - h;
}
}

Mixer::Mixer (DecksModel& m, Tempo& t) : model (m), tempo (t)
{
    for (int d = 0; d < DecksModel::numDecks; ++d)
        applyMixer (d);
    // Loaded before applyFaderFX below, which works from it.
    stemEffect = std::clamp (model.state().settings()->getIntValue ("decks.faderFX", 0), 0, 3);
    model.engine().setCrossfader ((float) model.crossfader());
    applyFaderFX();
}

Mixer::~Mixer() = default;

// Sends the whole strip whatever changed. The setters store the value as given, and the limits are
// applied here on the way out.
void Mixer::applyMixer (int d)
{
    auto& s = at (d);
    auto& deck = model.engineDeck (d);
    auto& c = deck.controls();
    c.eqLowDb.store (knobToDb (s.eqLow));
    c.eqMidDb.store (knobToDb (s.eqMid));
    c.eqHighDb.store (knobToDb (s.eqHigh));
    c.filter.store ((float) (std::isfinite (s.filter) ? std::clamp (s.filter, -1.0, 1.0) : 0.0));
    c.fader.store ((float) clamped (s.volume, 0.0, 1.0));
    const double trim = std::isfinite (s.gain) ? std::clamp (s.gain, -1.0, 1.0) : 0.0;
    // The knob covers 12 dB each way: 0.5 is +6 dB, a factor of about 2.
    c.trim.store ((float) std::pow (10.0, 12.0 * trim / 20.0));
    deck.setKeyLock (tempo.state (d).keyLock);
    writeEffects (d);
}

void Mixer::setEq (int d, Band band, double value)
{
    auto& s = at (d);
    (band == Band::low ? s.eqLow : band == Band::mid ? s.eqMid : s.eqHigh) = value;
    applyMixer (d);
}

void Mixer::setFilter (int d, double value)
{
    at (d).filter = value;
    applyMixer (d);
}

void Mixer::setVolume (int d, double value)
{
    at (d).volume = value;
    applyMixer (d);
}

void Mixer::setGain (int d, double value)
{
    at (d).gain = value;
    applyMixer (d);
}

void Mixer::writeEffects (int d)
{
    auto& s = at (d);
    auto& c = model.engineDeck (d).controls();
    c.echoOn.store (s.effectOn[0]);
    c.reverbOn.store (s.effectOn[1]);
    c.crushOn.store (s.effectOn[2]);
    // Amounts are sent for effects that are off as well, so one switched on later already has its
    // strength.
    c.echoAmount.store ((float) clamped (s.effectAmount[0], 0.0, 1.0));
    c.reverbAmount.store ((float) clamped (s.effectAmount[1], 0.0, 1.0));
    c.crushAmount.store ((float) clamped (s.effectAmount[2], 0.0, 1.0));
    c.echoBeats.store ((float) s.echoBeats);
}

void Mixer::toggleEffect (int d, DeckEffect effect)
{
    const int e = (int) effect;
    // The enum counts the effects from 1 and the arrays from 0, so a value of 0 is refused.
    if (e < 1 || e > 3)
        return;
    auto& on = at (d).effectOn[(size_t) e - 1];
    on = ! on;
    if (on)
    {
        juce::NamedValueSet values;
        values.set ("effect", effectNames[e - 1]);
        Analytics::event ("deck_effect", values);
    }
    writeEffects (d);
}

void Mixer::setEffectAmount (int d, int effect, double amount)
{
    if (effect < 0 || effect > 2)
        return;
    at (d).effectAmount[(size_t) effect] = clamped (amount, 0.0, 1.0);
    writeEffects (d);
}

void Mixer::setEffectAmount (int d, double amount)
{
    auto& s = at (d);
    // One knob drives the effects that are on. With none on it sets all three, so the strength can
    // be chosen beforehand.
    const bool anyOn = std::any_of (s.effectOn.begin(), s.effectOn.end(), [] (bool on) { return on; });
    for (size_t e = 0; e < 3; ++e)
        if (! anyOn || s.effectOn[e])
            s.effectAmount[e] = std::clamp (amount, 0.0, 1.0);
    writeEffects (d);
}

void Mixer::stepEchoBeats (int d, int step)
{
    auto& s = at (d);
    // The place to step from when the current length matches no entry, as setEchoBeats takes any
    // number.
    int position = 2;
    for (size_t i = 0; i < echoLengths.size(); ++i)
        if (std::abs (s.echoBeats - echoLengths[i]) <= 0.000001)
            position = (int) i;
    // Stops at the shortest and longest entries instead of going round.
    position = std::clamp (position + step, 0, (int) echoLengths.size() - 1);
    s.echoBeats = echoLengths[(size_t) position];
    writeEffects (d);
    model.setStatus (d, juce::String ("Echo ") + echoLabels[position] + (position == 4 ? " beats" : " beat"));
}

void Mixer::setEchoBeats (int d, double beats)
{
    at (d).echoBeats = beats;
    writeEffects (d);
}

// Moves on from the lowest set bit: with three stems the masks run 1, 2, 4 and then 0, which
// stands for all stems.
uint32_t Mixer::nextStemMask (uint32_t mask, int s) noexcept
{
    if (mask == 0)
        return 1u;
    int k = 0;
    while (((mask >> k) & 1u) == 0)
        ++k;
    return k + 1 < s ? (1u << (k + 1)) : 0u;
}

juce::String Mixer::cycleEffectStems (int d)
{
    auto& deck = model.engineDeck (d);
    const auto& kinds = deck.voiceKinds();
    if (! deck.stemMode() || kinds.empty())
    {
        model.setStatus (d, "Effects on one stem need the track's stems");
        return {};
    }
    // Bit k of the mask stands for entry k of voiceKinds, which is also how the name is found
    // below.
    const uint32_t mask = nextStemMask (deck.controls().fxMask.load(), (int) kinds.size());
    deck.controls().fxMask.store (mask);
    juce::String name = "All";
    for (int k = 0; k < (int) kinds.size(); ++k)
        if (mask == (1u << k))
            name = ombrex::stemShortName (kinds[(size_t) k]);
    model.setStatus (d, "Filter and effects on: " + name);
    return name;
}

void Mixer::applyFaderFX()
{
    // While a mix plays, the stem gains are left as they are.
    if (model.mixPlaying())
        return;
    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        auto& deck = model.engineDeck (d);
        // Cleared even when the effect is off, so a stem turned down by the previous mode comes
        // back.
        deck.clearStemGains();
        if (stemEffect != 0 && deck.stemMode())
        {
            const auto affected =
                stemEffect == 1 ? ombrex::StemKind::bass : (stemEffect == 2 ? ombrex::StemKind::vocals : ombrex::StemKind::drums);
            for (auto kind : deck.voiceKinds())
                deck.setStemGain (kind, 1.0);
            // Has to follow the loop, which would otherwise put this stem back to 1.0.
            deck.setStemGain (affected, faderFXGain (stemEffect, d, model.crossfader()));
        }
        deck.applyVoiceGains();
    }
}

void Mixer::setFaderFX (int mode)
{
    stemEffect = std::clamp (mode, 0, 3);
    model.savePrefs();
    applyFaderFX();
}

void Mixer::cycleFaderFX()
{
    // Goes round from off through bass, vocals and drums to off again. The event is sent for the
    // three effects but not for off.
    stemEffect = (stemEffect + 1) % 4;
    model.savePrefs();
    applyFaderFX();
    if (stemEffect != 0)
    {
        juce::NamedValueSet values;
        values.set ("fx", stemEffect == 1 ? "bass" : (stemEffect == 2 ? "vocal" : "drums"));
        Analytics::event ("fader_fx", values);
    }
}

// Weighs each deck by crossfader gain times volume and returns the loudest that is loaded and
// playing, or -1 if none is above 0.05. On a tie deck 0 wins, because a later deck must be
// strictly louder.
int Mixer::liveDeck() const
{
    const double fader = model.crossfader();
    double ga = 1.0, gb = 0.0;
    if (fader > 1.0)
        ga = 0.0, gb = 1.0;
    else if (fader >= -1.0)
    {
        // Spreads -1..1 over a quarter circle. The factor of root two, capped at 1, keeps both
        // decks full at the centre; at 0.5 deck 0 is down to about 0.54 and deck 1 still at 1.
        const double x = (fader + 1.0) / 2.0 * juce::MathConstants<double>::halfPi;
        ga = std::min (1.0, std::sqrt (2.0) * std::cos (x));
        gb = std::min (1.0, std::sqrt (2.0) * std::sin (x));
    }
    int live = -1;
    double loudest = 0.05;
    const double gains[2] = { ga, gb };
    for (int d = 0; d < DecksModel::numDecks; ++d)
    {
        const double value = gains[d] * state (d).volume;
        if (model.deck (d).trackId.isNotEmpty() && model.engineDeck (d).isPlaying() && value > loudest)
        {
            live = d;
            loudest = value;
        }
    }
    return live;
}

void Mixer::setCrossfader (double position)
{
    // The model is set first, because applyFaderFX and the engine call below read the position
    // back from it.
    model.setCrossfader (std::isfinite (position) ? position : 0.0);
    model.engine().setCrossfader ((float) model.crossfader());
    applyFaderFX();
    tempo.applyTempoBlend();
}
}
