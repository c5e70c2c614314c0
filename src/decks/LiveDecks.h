#pragma once
#include "app_state/AppHost.h"
#include "decks/DecksModel.h"
#include <memory>

namespace broadcast
{
class Controller;
}

/** The controller of the two live decks, deck A (0) and deck B (1). It owns the
    state the decks share (the model) and the small feature objects that change it,
    wires them together, and runs the 16 ms tick that keeps the model's mirrors and
    followers up to date while something moves (a deck plays, decodes or its meter
    falls, a status shows, a follower or a stored mix runs, a set is recorded): the
    model's changes, the library's, controller events and the screen's input wake it,
    and it stops after a tick that found nothing moving. The feature objects:
    transport and cues, loops, tempo and sync, the mixer, the headphone cue, the stem
    pads, loading, set recording, the microphones, playing a stored mix, the controller
    dispatch, the store play count and the broadcast controller, and the library as the
    decks' screens use it. Screens get the feature
    objects they use and a read-only model. While it exists it is the application
    state's decks host: loads from other screens and the studio's MIC 1 reach it so.

    Message thread only. It reaches the audio thread only through the decks' command
    queues (Deck::post), their continuous controls and the engine's atomics and slots. */
class LiveDecks : private juce::Timer, private DecksHost, private juce::ChangeListener
{
public:
    static constexpr int numDecks = live::DecksModel::numDecks;
    static constexpr int numHotCues = live::DecksModel::numHotCues;
    static constexpr int maxStems = live::DecksModel::maxStems;
    using DeckState = live::DeckState;
    using Clock = live::Clock;

    explicit LiveDecks (AppState& state);
    LiveDecks (AppState& state, Clock clock);
    ~LiveDecks() override;

    LiveDecks (const LiveDecks&) = delete;
    LiveDecks& operator= (const LiveDecks&) = delete;

    /// What the decks share, read-only.
    const live::DecksModel& model() const noexcept { return shared; }
    /// The state of a deck.
    const DeckState& deck (int d) const noexcept { return shared.deck (d); }
    /// The library track a deck holds, or null.
    const ombrex::Track* track (int d) const { return shared.track (d); }

    live::Transport& transport() noexcept;
    live::Loops& loops() noexcept;
    live::Tempo& tempo() noexcept;
    live::Mixer& mixer() noexcept;
    live::HeadphoneCue& headphones() noexcept;
    live::StemPads& stemPads() noexcept;
    live::Loader& loader() noexcept;
    live::SetRecording& recording() noexcept;
    live::Microphones& microphones() noexcept;
    live::AutoMix& autoMix() noexcept;
    live::ControllerDispatch& controllers() noexcept;
    live::StorePlays& storePlays() noexcept;
    live::DeckLibrary& library() noexcept;
    /// The one broadcast controller, created on the first call.
    broadcast::Controller& broadcaster();

    /// Writes every "decks." key from the current state.
    void savePrefs();
    /// One update of both decks; dt in seconds, at most 0.1.
    void tick (double dt);
    /// Starts the tick unless it runs: something may have started moving.
    void wake();
    /// Whether the tick runs.
    bool isTicking() const noexcept { return isTimerRunning(); }
    /// Whether anything the tick follows moves; the tick stops after one that says no.
    bool moving() const;
    /// Called each time the tick starts again after it stopped (the screen follows it).
    std::function<void()> onWake;

private:
    void loadOnDeck (const juce::String& trackId, int deck) override;
    void switchMicOn (std::function<void (MicAnswer)> answered) override;
    double micLoopOffsetMs() const override;

    live::DecksModel shared;
    std::unique_ptr<live::Loops> loopsPart;
    std::unique_ptr<live::Transport> transportPart;
    std::unique_ptr<live::Tempo> tempoPart;
    std::unique_ptr<live::Mixer> mixerPart;
    std::unique_ptr<live::HeadphoneCue> headphonesPart;
    std::unique_ptr<live::StemPads> stemPadsPart;
    std::unique_ptr<live::SetRecording> recordingPart;
    std::unique_ptr<live::Loader> loaderPart;
    std::unique_ptr<live::Microphones> microphonesPart;
    std::unique_ptr<live::AutoMix> autoMixPart;
    std::unique_ptr<live::ControllerDispatch> dispatchPart;
    std::unique_ptr<live::StorePlays> storePlaysPart;
    std::unique_ptr<live::DeckLibrary> libraryPart;
    std::unique_ptr<broadcast::Controller> broadcast;
    uint32_t lastSecond = 0;
    double lastTimerTime = 0.0;
    bool libraryChanged = false; ///< since the last tick: loaded tracks' stems are looked at

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};
