#pragma once
#include "app_state/AppState.h"
#include "broadcast/BroadcastController.h"
#include "midi/MidiController.h"
#include "audio/Deck.h"
#include "audio/MicControls.h"
#include "core/Liveness.h"
#include "mix/MixTimeline.h"
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DeckEngine;

/** The controller of the two live decks, deck A (0) and deck B (1): which track
    each deck holds, transport, cue point and hot cues, loops and beat jumps, pitch
    and sync, the mixer, the crossfader stem effect, the headphone cue, the
    microphones, set recording and playing a stored mix across both decks.

    Message thread only. It reaches the audio thread only through the decks'
    command queues (Deck::post), their continuous controls and the engine's
    atomics and slots; a 16 ms timer keeps its mirrors and followers up to date.
    The live decks screen owns the one instance; other parts reach it through
    current(). The operations are spread over the LiveDecks*.cpp files by area. */
class LiveDecks : private juce::Timer
{
public:
    static constexpr int numDecks = 2;
    static constexpr int numHotCues = ombrex::Track::numHotCues;
    static constexpr int maxStems = Deck::maxVoices;
    /// Echo lengths in beats, shortest first, and their labels.
    static constexpr std::array<double, 5> echoLengths { 0.25, 0.5, 0.75, 1.0, 2.0 };

    /** Where playback would have gone on when a loop began in slip mode. */
    struct SlipOrigin
    {
        double position = 0.0; ///< seconds
        double time = 0.0;     ///< high-resolution milliseconds
        double rate = 1.0;
    };

    /** Everything the controller keeps per deck; screens read it every frame and
        change it only on the message thread (then call the operation that pushes it). */
    struct DeckState
    {
        int index = 0;
        juce::String trackId;          ///< empty: nothing loaded
        bool playing = false;          ///< mirror, refreshed every tick
        double position = 0.0;         ///< seconds, mirror
        double platterAngle = 0.0;     ///< degrees, for the jog wheel drawing
        float level = 0.0f;            ///< output level from the deck
        bool synced = false;
        bool syncLock = false;
        double gain = 0.0;             ///< trim -1..1 (±12 dB)
        bool armedStart = false;       ///< a start on the other deck's next beat or bar is pending
        bool armedOnBar = false;
        bool keyLock = true;
        double pitchRange = 8.0;       ///< percent: 8, 16 or 50
        double pitch = 0.0;            ///< percent; the rate is 1 + pitch / 100
        double eqLow = 0.0, eqMid = 0.0, eqHigh = 0.0; ///< -1..1
        double filter = 0.0;           ///< -1..1
        double volume = 0.85;          ///< channel fader 0..1
        std::array<std::optional<double>, numHotCues> hotCues {};     ///< seconds
        std::array<bool, maxStems> stemMuted {};                      ///< by position in the deck's stem list
        int soloStem = -1;
        int loopBeats = 0;
        bool beatLoop = false;         ///< loopBeats is known
        std::optional<double> loopStart;  ///< engaged exactly while a loop is active
        std::optional<double> loopEnd;    ///< explicit end (manual, hot-cue and re-entered loops)
        std::optional<double> loopIn;     ///< the loop-in mark waiting for loop out
        std::optional<std::pair<double, double>> lastLoop;            ///< for reloop
        std::array<std::optional<double>, numHotCues> hotCueLoops {}; ///< beats
        bool slip = false;
        SlipOrigin slipOrigin;
        bool slipActive = false;
        int beatJumpBeats = 4;
        std::array<double, maxStems> mixGains { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
        bool mixGainsShown = false;
        juce::String status;
        uint32_t statusTime = 0;       ///< millisecond counter when status was set
        std::array<bool, 3> effectOn {};                               ///< echo, reverb, crush
        std::array<double, 3> effectAmount { 0.5, 0.5, 0.5 };
        double echoBeats = 0.75;
    };

    /** One microphone's stored settings and whether it is switched on. */
    struct MicSettings
    {
        bool on = false;               ///< never restored at start
        double level = 0.8;            ///< fader 0..1
        int left = 0;                  ///< device input channel of the left side, -1 none
        int right = -1;                ///< -1 = mono
        bool speakers = false;
        bool show = true;              ///< in recordings and broadcasts
        bool phones = false;
        MicParams params;              ///< gain, low cut, equaliser, gate, compressor: handed over whole
    };

    /** A deck's cue marks of an auto-mix entry, in bars. */
    struct CueMarks
    {
        std::optional<double> cueIn, cueOut;
        bool joined = false;
    };

    /** A stored mix being played across both decks: copies of its entries (so edits
        and deletion of the stored mix do not disturb it, apart from the stem levels
        and lanes it picks up), the timeline laid out from them and where it is. */
    struct AutoMixRun
    {
        juce::String mixId;
        double masterBPM = 124.0;
        bool followTempo = false;
        std::vector<juce::String> trackIds;
        std::vector<ombrex::TransitionSpec> transitions; ///< out of entry j, j < n - 1
        std::vector<int> offsetBars;
        std::vector<std::map<ombrex::StemKind, double>> stemGains;
        std::vector<std::map<ombrex::StemKind, ombrex::StemAutomation>> stemAutomation;
        std::vector<CueMarks> cueMarks;
        /// Shared, never changed once built: the step reads it through its own handle.
        std::shared_ptr<const ombrex::MixTimeline> timeline;
        int currentEntry = 0;
        int deck = 0;                  ///< the leading deck
        bool transitionStarted = false;
        int pendingEntry = 0, pendingDeck = 0;
        double pendingAtBar = 0.0;
        bool pendingPrepare = false;
    };

    /** A track logged during a set recording: its identifier and seconds since the start. */
    struct RecordedTrack
    {
        juce::String trackId;
        double seconds = 0.0;
    };

    /** Where the controller reads the time; tests replace these. */
    struct Clock
    {
        std::function<uint32_t()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };
        std::function<double()> highResolution = [] { return juce::Time::getMillisecondCounterHiRes(); };
        std::function<juce::Time()> wallTime = [] { return juce::Time::getCurrentTime(); };
    };

    explicit LiveDecks (AppState& state);
    LiveDecks (AppState& state, Clock clock);
    ~LiveDecks() override;

    LiveDecks (const LiveDecks&) = delete;
    LiveDecks& operator= (const LiveDecks&) = delete;

    /// The controller in use, or null.
    static LiveDecks* current();
    /// "decks." + name + "A" for deck 0, "B" otherwise.
    static juce::String deckKey (const char* name, int deck);
    /// "mic" + (mic + 1) + "." + name.
    static juce::String micKey (int mic, const char* name);

    // ---- state, settings and the update tick ----------------------------------------

    /// Writes every "decks." key from the current state.
    void savePrefs();
    /// One update of both decks; dt in seconds, at most 0.1.
    void tick (double dt);

    // ---- transport, cue point and hot cues ------------------------------------------

    /// The library track the deck holds, or null.
    ombrex::Track* track (int deck);
    const ombrex::Track* track (int deck) const;
    void togglePlay (int deck);
    /// The cue point in seconds: the track's, else its grid's first beat, else 0.
    double cueTime (int deck) const;
    void cue (int deck);
    void setCue (int deck);
    /// Jog movement in the controller's units (positive forward).
    void jog (int deck, double delta);
    void hotCue (int deck, int slot);
    void clearCue (int deck, int slot);
    /// Starts on the other deck's next beat (or bar), or cancels a pending start.
    void playOnNextBeat (int deck, bool onBar);

    // ---- loops and beat jumps ---------------------------------------------------------

    /// Marks the loop-in point (on the nearest beat with quantize).
    void setLoopIn (int deck);
    void toggleLoop (int deck, int beats);
    void loopOut (int deck);
    void reloop (int deck);
    void leaveLoop (int deck);
    void beatJump (int deck, int beats);

    // ---- sync, tempo blend and the crossfader stem effect -----------------------------

    std::optional<double> effectiveBPM (int deck) const;
    void setPitch (int deck, double percent);
    void sync (int deck);
    void setSyncLock (int deck, bool on);
    void applyTempoBlend();
    /// The deck audible in the master, or -1.
    int liveDeck() const;
    void applyFaderFX();
    void cycleFaderFX();
    /// Moves the crossfader: the engine's gains, then the stem effect and the tempo blend.
    void setCrossfader (double position);

    // ---- mixer, deck effects and headphone cue ---------------------------------------

    void applyMixer (int deck);
    void toggleEffect (int deck, Deck::Effect effect);
    /// step -1 (shorter) or +1 (longer).
    void stepEchoBeats (int deck, int step);
    void toggleCue (int deck);
    /// The first output channel of the headphone pair, -1 for none.
    void setCueChannel (int channel);
    void setCueMix (double mix);
    void setCueVolume (double volume);
    void setPreviewInHeadphones (bool on);

    // ---- loading -----------------------------------------------------------------------

    void load (const juce::String& trackId, int deck, bool showScreen);
    /// A user's choice: loads, or while a stored mix plays makes it the next entry.
    void userLoad (const juce::String& trackId, int deck);
    /// Loads the library track with that file, importing the file first when needed.
    void loadFile (const juce::File& file, int deck);
    /// Mutes or unmutes a stem (position in the deck's stem list), or asks for a split.
    void stemPad (int deck, int stem);
    /// The one broadcast controller, created on the first call.
    broadcast::Controller& broadcaster();

    // ---- a stored mix across both decks -------------------------------------------------

    void startAutoMix (const juce::String& mixId, int startIndex);
    void stopAutoMix();
    static ombrex::MixTimeline buildTimeline (const AutoMixRun& run, const ombrex::Library& library);
    /// Loads an entry of the running mix onto a deck at the mix tempo.
    void prepare (int entry, int deck);
    /// Applies the timeline's stem gains of an entry at a bar to a deck.
    void setGains (int deck, int entry, double bar, const ombrex::MixTimeline& timeline);
    /// One line about a deck for the scripted demonstration's log.
    juce::String autoMixDescription (int deck) const;
    /// The timer's step after the tick while a stored mix plays: tempo, stem gains,
    /// the armed start of the incoming deck and the hand-over.
    void autoMixStep();

    // ---- set recording ---------------------------------------------------------------

    void toggleRecording();
    bool isRecording() const;
    /// Notes the live deck's track, once per track per recording.
    void logRecordedTrack();
    /// "Ombrex Recordings" below OMBREX_DATA, else below the user's music folder.
    static juce::File recordingsFolder();

    // ---- microphones ------------------------------------------------------------------

    /// Switches MIC 1 (0) or MIC 2 (1); switching on completes asynchronously.
    void setMicOn (int mic, bool on);
    /// Saves every microphone key and pushes the settings to the engine.
    void applyMics();
    /// Opens the device inputs the switched-on microphones need (closes them when none is on).
    bool reopenMicInputs();

    // ---- fields ------------------------------------------------------------------------

    AppState& state;
    DeckEngine& engine;
    std::array<DeckState, numDecks> decks;

    double crossfader = 0.0;   ///< -1 (deck A) .. 1 (deck B)
    bool shift = false;        ///< the controller's shift
    int fxChannel = 2;         ///< the deck the controller's effect controls address: 0, 1, 2 both
    int selectedFx = 0;        ///< echo, reverb, crush
    bool quantize = true;
    int faderFX = 0;           ///< off, bass swap, vocal cut, drum swap
    bool tempoBlend = false;

    /// The WAV file and the tracks of the current or last recording.
    juce::File recordingFile;
    std::vector<RecordedTrack> recordedTracks;
    /// The last recording's tracklist, or no file when none was written.
    juce::File recordingTracklist;
    /// Frames the last recording lost because the disk could not keep up.
    juce::int64 recordingDroppedFrames = 0;
    /// Called after a recording has stopped and its tracklist is written.
    std::function<void()> onRecordingFinished;

    std::array<MicSettings, 2> mics;
    juce::String micDevice;    ///< empty: the device that plays the speakers
    bool talkover = true;
    double talkoverDepth = 12.0;
    bool talkHeld = false;
    bool showMic2 = false;
    double loopOffsetMs = 0.0;

    /// Filled by the looper and sound-pad owner; empty hooks are skipped. The controller
    /// dispatch calls them (the action is the controller action's type number).
    std::function<void (int action)> onLooperAction;
    std::function<std::optional<bool> (int action)> looperLight;

    std::array<bool, numDecks> cueOn {};
    double cueMix = 0.0;       ///< 0 cued decks only .. 1 master
    double cueVolume = 0.8;
    bool previewInHeadphones = true;

    /// Engaged while a stored mix plays across the decks.
    std::optional<AutoMixRun> autoMix;

    // ---- controllers (MIDI controllers and game controllers) ----------------------------

    /// The controller input layer; made by the constructor, never null afterwards.
    std::unique_ptr<MidiController> midi;
    /// Replaces the controller layer and fills its command, light and note callbacks
    /// (the constructor installs one on the system's MIDI ports).
    void installController (std::unique_ptr<MidiController> controller);
    /// Carries out one controller command.
    void handleMIDI (const ombrex::midi::Command& command);
    /// Whether the light of an action's button is on; none: the action has no light.
    std::optional<bool> lightState (const ombrex::midi::Action& action) const;
    /// A note no binding took (velocity 0: note off).
    void unmappedNote (int note, int velocity);
    /// The sampler actions on the application state's sampler studio.
    void samplerPress (ombrex::midi::Action::Type type, int param);
    std::optional<bool> samplerLight (ombrex::midi::Action::Type type, int param) const;
    /// Moves the browse selection one step (+1 or -1) through the browse list.
    void moveBrowse (int step);
    /// The screen's stem pad (0..5 in the deck's stem list): a tap mutes, a hold solos.
    void stemPadDown (int deck, int stem);
    void stemPadUp (int deck, int stem);

    /// Filled by the sound-pad owner; the controller dispatch calls them.
    std::function<void (int pad, bool down)> onSoundPad;
    std::function<std::optional<bool> (int pad)> soundPadLight;

    /// The controller's browse list and its selection.
    juce::StringArray browseList;
    juce::String browseSelection;

    /// The clock the controller reads; set at construction.
    const Clock clock;

    /** How long a store track has played on a deck, for the store's play report. */
    struct StorePlay
    {
        juce::String trackId;
        double seconds = 0.0;
        bool reported = false;
        double lastTick = 0.0; ///< high-resolution milliseconds, 0 = none yet
    };
    /** A jog movement's temporary rate change. */
    struct JogNudge
    {
        double baseRate = 1.0;
        uint32_t restoreAt = 0;
        bool active = false;
    };
    /** The decaying sum of jog movements. */
    struct JogAccumulator
    {
        double amount = 0.0;
        double lastTime = 0.0; ///< high-resolution milliseconds
    };
    /** The sync control's press, written by the controller dispatch. */
    struct SyncPress
    {
        uint32_t time = 0;     ///< 0 = not pressed
        bool longPressHandled = false;
        bool held = false;
    };

    std::array<StorePlay, numDecks> storePlays;
    uint32_t blendSyncAt = 0;  ///< 0 = none
    std::array<SyncPress, numDecks> syncPresses;
    uint32_t fxDeckPressTime = 0;
    int fxDeckPressDeck = -1;
    /// 0 = none, 1 = at the next tick, else the millisecond counter time.
    std::array<uint32_t, numDecks> phaseSyncAt {};
    std::array<JogNudge, numDecks> nudges;
    std::array<JogAccumulator, numDecks> jogs;
    std::array<std::array<int, maxStems>, numDecks> stemPadTokens {};
    std::array<uint32_t, 2> micOnTime {};

private:
    ombrex::Liveness liveness;
    std::unique_ptr<broadcast::Controller> broadcast;
    uint32_t lastSecond = 0;
    double lastTimerTime = 0.0;
    double recordingStart = 0.0;

    void timerCallback() override;

    /// Texts with characters beyond ASCII are written as UTF-8 in the source.
    static juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
    uint32_t now() const { return clock.milliseconds(); }
    double nowHiRes() const { return clock.highResolution(); }
    Deck& engineDeck (int deck) const;
    void setStatus (int deck, const juce::String& text);
    static double clampRate (double rate);
    /// The deck's tempo at its position without its rate (its track's tempo without a grid).
    std::optional<double> nativeTempo (int deck) const;
    /// Where a jump to c lands with the beat phase of the current position kept.
    double phaseKept (int deck, const ombrex::BeatGrid& grid, double c) const;
    void startSlip (int deck);
    void copyCuesToTrack (int deck);
    void writeEffects (int deck);
    void routePreview();
    int splitStemCount() const;

    void followGrid (int deck);
    void reloadStems (int deck);
    void followSyncLock (int deck, uint32_t time);
    void countStorePlay (int deck);

    void pickUpMixEdits();
    void userLoadDuringMix (const juce::String& trackId, int deck);
    void setDeckRateAndPitch (int deck, double ratio);

    void startRecording();
    void stopRecording();

    void syncButton (int deck, bool down);
    void selectFxDeck (int deck);
    void effectAmountFor (int deck, double value);
    /// Where stem kind p sits in the deck's stem list, or -1.
    int stemPosition (int deck, int kind) const;

    void loadMicPrefs();
    void micPermissionAnswered (int mic, bool granted);
    void runMicDemo();
    void logDemoMic (int step);
};
