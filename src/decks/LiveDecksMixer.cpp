// The mixer's hand-over to the engine: equaliser, filter, fader, trim, key lock, the
// three deck effects and the headphone cue. Message thread; every value reaches the
// audio thread as an atomic store.
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "core/UsageEvents.h"
#include <algorithm>
#include <cmath>

namespace
{
/// An equaliser knob -1..1 as decibels: down to -26 (a near kill), up to +6.
float knobToDb (double k)
{
    k = std::isfinite (k) ? std::clamp (k, -1.0, 1.0) : 0.0;
    // The two halves have different slopes: -0.5 gives -13 dB and 0.5 gives +3 dB, and both meet
    // at 0 dB in the centre.
    return (float) (k < 0.0 ? 26.0 * k : 6.0 * k);
}

double clamped (double v, double lo, double hi)
{
    // Anything not finite falls to the lower bound, which for levels and amounts means silent or
    // none.
    return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
}

const char* const echoLabels[] = { "1/4", "1/2", "3/4", "1", "2" };
const char* const effectNames[] = { "echo", "reverb", "crush" };
}

// Writes a deck's whole strip from its state, so it can be called after any change and repeated
// without harm. Each value is limited again here, whatever the caller stored.
void LiveDecks::applyMixer (int d)
{
    auto& s = decks[(size_t) d];
    auto& deck = engineDeck (d);
    auto& c = deck.controls();
    c.eqLowDb.store (knobToDb (s.eqLow));
    c.eqMidDb.store (knobToDb (s.eqMid));
    c.eqHighDb.store (knobToDb (s.eqHigh));
    // Does not use clamped, whose fallback would be -1, a filter turned fully to one side; a value
    // that is not finite has to end at the centre.
    c.filter.store ((float) (std::isfinite (s.filter) ? std::clamp (s.filter, -1.0, 1.0) : 0.0));
    c.fader.store ((float) clamped (s.volume, 0.0, 1.0));
    const double trim = std::isfinite (s.gain) ? std::clamp (s.gain, -1.0, 1.0) : 0.0;
    // The trim spans 12 dB either way, turned into a linear factor: 1 gives about 3.98, 0 gives 1
    // and -1 gives about 0.25.
    c.trim.store ((float) std::pow (10.0, 12.0 * trim / 20.0));
    deck.setKeyLock (s.keyLock);
    writeEffects (d);
}

void LiveDecks::writeEffects (int d)
{
    auto& s = decks[(size_t) d];
    auto& c = engineDeck (d).controls();
    c.echoOn.store (s.effectOn[0]);
    c.reverbOn.store (s.effectOn[1]);
    c.crushOn.store (s.effectOn[2]);
    c.echoAmount.store ((float) clamped (s.effectAmount[0], 0.0, 1.0));
    c.reverbAmount.store ((float) clamped (s.effectAmount[1], 0.0, 1.0));
    c.crushAmount.store ((float) clamped (s.effectAmount[2], 0.0, 1.0));
    c.echoBeats.store ((float) s.echoBeats);
}

void LiveDecks::toggleEffect (int d, Deck::Effect effect)
{
    const int e = (int) effect;
    // Effects count from 1 to 3; a value of 0 or anything else would index outside effectOn.
    if (e < 1 || e > 3)
        return;
    auto& on = decks[(size_t) d].effectOn[(size_t) e - 1];
    on = ! on;
    // Only switching on is reported as a usage event, but the engine is updated in both
    // directions.
    if (on)
    {
        juce::NamedValueSet values;
        values.set ("effect", effectNames[e - 1]);
        Analytics::event ("deck_effect", values);
    }
    writeEffects (d);
}

void LiveDecks::stepEchoBeats (int d, int step)
{
    auto& s = decks[(size_t) d];
    // Stays at 2 if the current length matches no entry, so stepping starts from the middle. From
    // 3/4, a step of 1 gives position 3 and "Echo 1 beat", and the ends hold. echoLabels has to
    // keep the order and length of echoLengths.
    int position = 2;
    for (size_t i = 0; i < echoLengths.size(); ++i)
        if (std::abs (s.echoBeats - echoLengths[i]) <= 0.000001)
            position = (int) i;
    position = std::clamp (position + step, 0, (int) echoLengths.size() - 1);
    s.echoBeats = echoLengths[(size_t) position];
    writeEffects (d);
    setStatus (d, juce::String ("Echo ") + echoLabels[position] + (position == 4 ? " beats" : " beat"));
}

void LiveDecks::toggleCue (int d)
{
    // Without a running headphone output the button changes nothing, so its light cannot claim a
    // cue nobody hears.
    if (! engine.cueRunning())
    {
        setStatus (d, utf8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
        return;
    }
    cueOn[(size_t) d] = ! cueOn[(size_t) d];
    engine.cue().decks[(size_t) d].store (cueOn[(size_t) d]);
}

// The preview goes to the headphones only if the cue output runs and the user wants it there. Call
// it after either changes, as setCueChannel and setPreviewInHeadphones do.
void LiveDecks::routePreview()
{
    engine.setSourceInHeadphones (state.preview.source(), engine.cueRunning() && previewInHeadphones);
}

void LiveDecks::setCueChannel (int channel)
{
    // Channels outside 2 to 62 are stored as -1, meaning none. The cue buttons are then cleared in
    // both the model and the engine if the output is not running, so neither comes back on unasked
    // with a later channel.
    engine.cue().channel.store (channel >= 2 && channel <= 62 ? channel : -1);
    if (! engine.cueRunning())
        for (int d = 0; d < numDecks; ++d)
        {
            cueOn[(size_t) d] = false;
            engine.cue().decks[(size_t) d].store (false);
        }
    routePreview();
    savePrefs();
}

void LiveDecks::setCueMix (double mix)
{
    cueMix = clamped (mix, 0.0, 1.0);
    engine.cue().mix.store ((float) cueMix);
    savePrefs();
}

void LiveDecks::setCueVolume (double volume)
{
    cueVolume = clamped (volume, 0.0, 1.0);
    engine.cue().volume.store ((float) cueVolume);
    savePrefs();
}

void LiveDecks::setPreviewInHeadphones (bool on)
{
    previewInHeadphones = on;
    routePreview();
    savePrefs();
}
