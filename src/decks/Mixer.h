#pragma once
#include "audio/DeckControls.h"
#include "decks/DecksModel.h"
#include "core/JuceBase.h"
#include <array>
#include <cstdint>

namespace live
{
/** A deck's channel: equaliser, filter, fader, trim and its three effects. Only the
    Mixer changes it. */
struct MixerState
{
    double gain = 0.0;                             ///< trim -1..1 (±12 dB)
    double eqLow = 0.0, eqMid = 0.0, eqHigh = 0.0; ///< -1..1
    double filter = 0.0;                           ///< -1..1
    double volume = 0.85;                          ///< channel fader 0..1
    std::array<bool, 3> effectOn {};               ///< echo, reverb, crush
    std::array<double, 3> effectAmount { 0.5, 0.5, 0.5 };
    double echoBeats = 0.75;
};

/** The mixer of the live decks: each deck's equaliser, filter, fader and trim, its
    three effects (amounts, the echo length, the stems they act on), and the
    crossfader with its stem effect. Message thread; every value reaches the audio
    thread as an atomic store or a deck's gain map. */
class Mixer
{
public:
    /// Echo lengths in beats, shortest first.
    static constexpr std::array<double, 5> echoLengths { 0.25, 0.5, 0.75, 1.0, 2.0 };
    /** An equaliser band. */
    enum class Band
    {
        low,
        mid,
        high
    };

    Mixer (DecksModel& model, Tempo& tempo);
    ~Mixer();

    Mixer (const Mixer&) = delete;
    Mixer& operator= (const Mixer&) = delete;

    /// A deck's channel (deck & 1).
    const MixerState& state (int deck) const noexcept { return decks[(size_t) (deck & 1)]; }
    /// The deck audible in the master (by crossfader and fader), or -1.
    int liveDeck() const;

    /// Hands a deck's whole channel (equaliser, filter, fader, trim, key lock, effects) to the engine.
    void applyMixer (int deck);
    /// An equaliser knob, -1..1.
    void setEq (int deck, Band band, double value);
    /// The filter knob, -1 (low pass) .. 1 (high pass).
    void setFilter (int deck, double value);
    /// The channel fader, 0..1.
    void setVolume (int deck, double value);
    /// The trim, -1..1 (±12 dB).
    void setGain (int deck, double value);

    void toggleEffect (int deck, DeckEffect effect);
    /// One effect's amount (0 echo, 1 reverb, 2 crush), held to 0..1.
    void setEffectAmount (int deck, int effect, double amount);
    /// The amount of the effects that are on (all three when none is), held to 0..1.
    void setEffectAmount (int deck, double amount);
    /// step -1 (shorter) or +1 (longer).
    void stepEchoBeats (int deck, int step);
    void setEchoBeats (int deck, double beats);
    /// The stems the filter and effects act on: all, then each loaded stem in turn.
    /// The name of the new choice ("All" or a stem's short name), or empty when the
    /// deck has no stems loaded.
    juce::String cycleEffectStems (int deck);
    /// The next effect stem mask over s loaded stems (0 = all).
    static uint32_t nextStemMask (uint32_t mask, int stems) noexcept;

    /// The crossfader stem effect: 0 off, 1 bass swap, 2 vocal cut, 3 drum swap.
    int faderFX() const noexcept { return stemEffect; }
    /// Sets the crossfader stem effect (held to 0..3; saved) and applies it.
    void setFaderFX (int mode);
    void applyFaderFX();
    /// The next stem effect (off after drum swap); saved, applied and reported.
    void cycleFaderFX();
    /// Moves the crossfader: the engine's gains, then the stem effect and the tempo blend.
    void setCrossfader (double position);

private:
    DecksModel& model;
    Tempo& tempo;
    std::array<MixerState, DecksModel::numDecks> decks;
    int stemEffect = 0;

    MixerState& at (int deck) noexcept { return decks[(size_t) (deck & 1)]; }

    void writeEffects (int deck);
};
}
