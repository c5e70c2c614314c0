#pragma once
#include "audio/DeckMedia.h"
#include "library/Track.h"
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class AppState;
class Deck;
class DeckEngine;

namespace live
{
// The feature objects of the live decks controller, named here so that a screen or a
// feature names the ones it works with and includes only those.
class Transport;
class Loops;
class Tempo;
class Mixer;
class HeadphoneCue;
class StemPads;
class Loader;
class SetRecording;
class Microphones;
class AutoMix;
class ControllerDispatch;
class StorePlays;
class DeckLibrary;

/// Whether the millisecond counter now has reached a time (the counter wraps).
inline bool reached (uint32_t now, uint32_t at) noexcept
{
    return (int32_t) (now - at) >= 0;
}

/** What the model keeps of each deck: the track it holds, the engine deck's play state,
    position and level mirrored every tick, and its status line. Screens read it every
    frame; only the model's operations change it. The rest of a deck's state sits in the
    feature object that changes it (LoopState in Loops, TempoState in Tempo and so on). */
struct DeckState
{
    static constexpr int numHotCues = ombrex::Track::numHotCues;
    static constexpr int maxStems = DeckMedia::maxVoices;

    int index = 0;
    juce::String trackId; ///< empty: nothing loaded
    bool playing = false; ///< mirror, refreshed every tick
    /// Plays, but the audio device has stopped calling back (its sound server stalled or
    /// went): nothing is heard and the position stands until the sound comes back. Mirror.
    bool waitingForSound = false;
    double position = 0.0; ///< seconds, mirror
    float level = 0.0f;    ///< output level from the deck (at rest while waiting for sound)
    juce::String status;
    uint32_t statusTime = 0; ///< millisecond counter when status was set
};

/** Where the controller reads the time; tests replace these. */
struct Clock
{
    std::function<uint32_t()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };
    std::function<double()> highResolution = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::function<juce::Time()> wallTime = [] { return juce::Time::getCurrentTime(); };
};

/** What the live decks' feature objects share: the application state and engine they
    play through, the clock, the state of both decks, the crossfader position, the
    quantize switch and whether a stored mix plays. Each deck's state beyond this
    belongs to the feature object that changes it (Transport, Loops, Tempo, Mixer,
    StemPads, AutoMix), which hands out a read-only view. The model's own fields change
    only through its operations below, each called by the one owner it names. The
    feature objects hold the model non-const, for the application state and the
    engine; screens get it const and can only read: the engine and its decks, the
    tracks and the decks' state. Message thread. */
class DecksModel
{
public:
    static constexpr int numDecks = 2;
    static constexpr int numHotCues = DeckState::numHotCues;
    static constexpr int maxStems = DeckState::maxStems;

    DecksModel (AppState& state, Clock clock);
    ~DecksModel();

    DecksModel (const DecksModel&) = delete;
    DecksModel& operator= (const DecksModel&) = delete;

    /// "decks." + name + "A" for deck 0, "B" otherwise.
    static juce::String deckKey (const char* name, int deck);

    /// The application state the feature objects change.
    AppState& state() noexcept { return app; }
    /// The engine: to drive (the feature objects'), or through a const model to read.
    DeckEngine& engine() noexcept { return deckEngine; }
    const DeckEngine& engine() const noexcept { return deckEngine; }
    /// The engine's deck (deck & 1).
    Deck& engineDeck (int deck);
    const Deck& engineDeck (int deck) const;
    uint32_t now() const { return times.milliseconds(); }
    double nowHiRes() const { return times.highResolution(); }
    juce::Time wallTime() const { return times.wallTime(); }

    /// The state of deck & 1.
    const DeckState& deck (int d) const noexcept { return decks[(size_t) (d & 1)]; }
    /// The library track the deck holds, or null.
    const ombrex::Track* track (int deck) const;

    /// -1 (deck A) .. 1 (deck B).
    double crossfader() const noexcept { return fader; }
    /// Moves the crossfader (the mixer's, which also hands the move to the engine).
    void setCrossfader (double position)
    {
        fader = position;
        wake();
    }
    /// Hot cues, loops and jumps snap to the beat (both decks).
    bool quantize() const noexcept { return snap; }
    /// Switches quantize (the transport's, which also saves it).
    void setQuantize (bool on) noexcept { snap = on; }
    /// Whether a stored mix plays across the decks (then it leads their tempo and stem gains).
    bool mixPlaying() const noexcept { return mixRuns; }
    /// The mix player's: a stored mix started or stopped.
    void setMixPlaying (bool playing)
    {
        mixRuns = playing;
        wake();
    }

    /// The deck's tempo at its position without its rate (its track's tempo without a grid).
    std::optional<double> nativeTempo (int deck) const;
    /// Where a jump to c lands with the beat phase of the current position kept.
    double phaseKept (int deck, const ombrex::BeatGrid& grid, double c) const;
    static double clampRate (double rate);

    /// Shows a status text on a deck for a few seconds.
    void setStatus (int deck, const juce::String& text);
    void clearStatus (int deck);
    /// Brings a deck's mirrors (play state, position, level) in line with its engine
    /// deck: every tick, and right after a feature moved or started the deck.
    void mirror (int deck);
    /// The tick's part of the model for a deck: the mirrors, and a status text that
    /// has been shown long enough goes.
    void tick (int deck, uint32_t time);
    /// The library track a deck holds from now on (the loader's; empty for none).
    void setTrack (int deck, const juce::String& trackId);
    /// Writes every "decks." setting from the current state (through the owner's writer).
    void savePrefs() const;
    /// The owner's writer of the "decks." settings.
    void setPrefsWriter (std::function<void()> writer) { prefsWriter = std::move (writer); }
    /// The owner's wake-up of its tick, which runs only while something moves. The
    /// model's changes call it (a deck moved, started or got a track, a status shows, the
    /// crossfader moved, a stored mix started or stopped): any of them may start
    /// something the tick follows.
    void setWaker (std::function<void()> waker) { wakeTick = std::move (waker); }
    /// Wakes the owner's tick (for changes outside the model that it follows).
    void wake() const
    {
        if (wakeTick)
            wakeTick();
    }
    /// The stem count of a new split: the chosen one, or 4 when only that model is there.
    int splitStemCount() const;

    /// Texts with characters beyond ASCII are written as UTF-8 in the source.
    static juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

private:
    AppState& app;
    DeckEngine& deckEngine;
    const Clock times;
    std::array<DeckState, numDecks> decks;
    double fader = 0.0;
    bool snap = true;
    bool mixRuns = false;
    std::function<void()> prefsWriter;
    std::function<void()> wakeTick;

    DeckState& at (int d) noexcept { return decks[(size_t) (d & 1)]; }
};
}
