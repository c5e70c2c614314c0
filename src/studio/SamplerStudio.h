#pragma once
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "generator/GenModel.h"
#include "generator/GeneratorUndo.h"
#include "generator/Rebound.h"
#include "generator/TextureGrains.h"
#include "sampler/Chop.h"
#include "sampler/Groove.h"
#include "sampler_engine/GrooveArranger.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler/Kit.h"
#include "sampler_engine/PadEngine.h"
#include "sampler/SampleAudio.h"
#include "studio/StudioHost.h"
#include "sampler_engine/SynthPatch.h"
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

/** The one controller of the sampler: it owns the pads kit, the groove and both engines,
    adds the engines to the live engine, publishes every change to them without locks,
    autosaves the kit and the groove, keeps named sessions and the pads undo history, and
    renders banks offline. The pads and groove screens, the sampler pages and the live
    decks call it.

    Message thread: every member. The engines' callbacks and the studio's taps run on the
    audio thread and reach the studio only through what it published. */
class SamplerStudio : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    explicit SamplerStudio (StudioHost host);
    ~SamplerStudio() override;

    /// The studio in use, or null.
    static SamplerStudio* current();

    ombrex::sampler::Kit kit;
    ombrex::sampler::Groove groove;
    std::unique_ptr<ombrex::sampler::PadEngine> padEngine;
    std::unique_ptr<ombrex::sampler::GrooveEngine> grooveEngine;

    int currentBank = 0;   ///< 0-based index into kit.banks
    int selectedPad = 0;   ///< 0..15
    int queuedBank = -1;   ///< a bank switch waiting for the end of the running pattern
    juce::String sessionName;
    bool soloHold = false; ///< only the selected pad's position sounds

    /// The generator settings the Generate page edits; not saved.
    ombrex::gen::Settings genSettings;
    /// What each applied generation overwrote, newest last.
    ombrex::gen::UndoStack generatorUndo;
    /// Further banks the last applied generation wrote after the current bank.
    int variationCount = 0;

    /// The kit or groove changed since it was last saved (also while a failed save waits
    /// for its retry).
    bool changed = false;

    //==============================================================================
    // Folders, selection and the lead deck.

    /// "Sampler" and "Groove" in the data folder; not created here.
    juce::File padsFolder() const;
    juce::File grooveFolder() const;
    juce::File samplesFolder() const { return padsFolder().getChildFile ("Samples"); }

    /// Makes a bank current, or while the pattern plays queues the switch to the end of
    /// the running pattern (a second call with the same bank cancels it).
    void selectBank (int bank, bool now);
    /// Selects a pad of the current bank (clamped to 0..15).
    void select (int pad);
    /// The deck that leads the sampler's timing: 0, 1, or -1 for none.
    int leadDeck() const;
    /// The engine sample time at which the lead deck reaches its next bar; none without one.
    std::optional<long long> nextDeckBar() const;
    /// The first empty pad of the current bank from the selected pad on, or -1.
    int targetPad() const;
    /// A modulation or automation target's present value on a 0..1 scale.
    double targetValue (const ombrex::sampler::ModTarget& target) const;
    /// Reports a sampler feature's first use in this run ("pads_lab").
    void labUsed (const juce::String& feature);

    //==============================================================================
    // Publishing and the sample store.

    /// The decoded sample of a pad by its sample id (at most 60 s), read once from the
    /// samples folder; null when the id is empty, not a plain file name or gives no audio.
    const ombrex::sampler::Audio* cachedSample (const juce::String& id);
    /// The same for a phrase file in the groove's "Phrases" folder (at most 600 s).
    const ombrex::sampler::Audio* cachedPhrase (const juce::String& file);
    /// Stores audio as a new sample file named after `name`; its id, or "" when the
    /// file could not be written.
    juce::String saveSample (const ombrex::sampler::Audio& audio, const juce::String& name);
    /// The pad's prepared sound at `rate` (cropped, stretched when synced), or null.
    std::unique_ptr<ombrex::sampler::Sound> makeSound (const ombrex::sampler::Pad& pad, double rate);
    /// Builds one pad's sound and swaps it into the pad engine.
    void rebuildSound (int bank, int pad);
    /// The same for every pad of the kit. Instrument and empty pads change at once, and
    /// the slots of banks the kit lacks are emptied; sampled pads are cropped and
    /// stretched on the sound builder thread and swapped in when ready, meanwhile
    /// keeping their previous sounds (`keepOld`) or falling silent.
    void rebuildAllSounds (bool keepOld = true);
    /// Swaps sounds into the pad engine (one wait for the batch); a background build
    /// still running for these slots no longer replaces them.
    void installSounds (std::vector<std::pair<int, std::unique_ptr<ombrex::sampler::Sound>>> batch);
    /// Waits for the sounds being built and the saves being written in the background,
    /// then takes in their results (what a save failed on is then reported).
    void finishBackgroundWork();
    /// Publishes the buses, master, modulators and every pad's sound settings.
    void pushLab();
    /// Publishes every bank's pattern words, the playing banks and the song.
    void applyPattern();

    //==============================================================================
    // Pads undo.

    /// A copy of the banks and the selection, taken before an edit.
    struct Snapshot
    {
        std::vector<ombrex::sampler::Bank> banks;
        int bank = 0;
        int pad = 0;
    };
    static constexpr int undoDepth = 12;

    /// Remembers the banks before an edit; the same non-empty label again within 999 ms
    /// merges into the step before.
    void checkpoint (const juce::String& label);
    void undo();
    void redo();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }

    //==============================================================================
    // Files and sessions.

    /// Writes kit.json, the session's file and groove.json now, after any background save.
    /// False when a write failed: the unsaved flag then stays set, the failure is shown
    /// once and the next tick retries.
    bool save();
    /// The same on the saver thread from a copy of the kit and groove: the unsaved flag
    /// clears now and is set again if the write fails (the autosave and session switches).
    void saveSoon();
    /// Every session's name in natural order.
    juce::StringArray sessions() const;
    juce::File sessionFile (const juce::String& name) const;
    /// Starts a session with a default kit; "" or the message to show.
    juce::String newSession (const juce::String& name);
    /// Switches to a saved session; "" or the message to show.
    juce::String openSession (const juce::String& name);
    /// Makes `kit` current: stops the pattern, empties the undo, publishes and saves.
    void loadKit (ombrex::sampler::Kit newKit);
    /// The bus chains of chains.json, in file order.
    std::vector<ombrex::sampler::ChainPreset> savedChains() const;
    /// Replaces chains.json; "" or why it failed.
    juce::String writeChains (const std::vector<ombrex::sampler::ChainPreset>& chains) const;
    /// A session name without the characters files cannot hold, at most 60 characters.
    static juce::String cleanName (const juce::String& text);

    //==============================================================================
    // Pad, pattern and kit edits (current bank; arguments out of range change nothing).

    void editPad (int pad, const std::function<void (ombrex::sampler::Pad&)>& change);
    void clearPad (int pad);
    void editShape (int pad, const std::function<void (ombrex::sampler::Pad&)>& change);
    void toggleStep (int pad, int step);
    void setStepVelocity (int pad, int step, int velocity);
    void editLock (int pad, int step, const std::function<void (ombrex::sampler::StepLock&)>& change);
    void toggleMute (int pad);
    void setLayer (int bank, bool on);
    void editBus (int bus, const std::function<void (ombrex::sampler::Bus&)>& change);
    void editMod (int modulator, const std::function<void (ombrex::sampler::Modulator&)>& change);
    /// The kit's tempo (40..250): published, and synced pads follow it.
    void setTempo (double bpm);

    //==============================================================================
    // Scenes: the buses, master and modulators kept in eight slots.

    int sceneA = 0, sceneB = 1; ///< the slots the scene fader blends
    double sceneFade = 0;       ///< 0 scene A .. 1 scene B

    void saveScene (int slot);
    void clearScene (int slot);
    void recallScene (int slot);
    /// Blends scene A and scene B at `fade` (0..1) into the kit.
    void setSceneFade (double fade);

    //==============================================================================
    // The groove: edits with their own undo, playing and offline renders.

    int selectedTrack = -1;
    juce::String selectedPhrase;

    /// Remembers the groove before an edit (merging as the pads checkpoint does).
    void checkpointGroove (const juce::String& label);
    void undoGroove();
    void redoGroove();
    bool canUndoGroove() const noexcept { return ! grooveUndo.empty(); }
    /// Places a phrase as a clip of its own length on a lane.
    void place (int track, const juce::String& phraseId, int bar);
    /// The groove's length (1..256 bars); clips past the end are cut back or dropped.
    void setGrooveBars (int bars);
    void editTrack (int track, const std::function<void (ombrex::sampler::GrooveTrack&)>& edit);
    /// Starts the groove on the lead deck's next bar when following, else 1024 samples ahead.
    void playGroove();
    void stopGroove();
    /// The whole groove rendered offline at the groove engine's rate (`track` -1: every
    /// lane; `unity`: lane gains 1). `withMaster` off leaves out the master volume and limiter.
    juce::AudioBuffer<float> renderGroove (int track, bool unity, bool withMaster);
    /// The same render streamed into a 24-bit WAV file block by block, through a temporary
    /// file that then replaces `file`; "" when written, else why not. `gain` scales it.
    juce::String renderGrooveToFile (const juce::File& file, int track, bool unity, bool withMaster,
                                     const std::function<bool (double)>& progress = {}, float gain = 1.0f);
    /// Ids of the phrases whose audio was missing in the last arrangement.
    const std::set<juce::String>& missingPhrases() const noexcept { return missing; }

    //==============================================================================
    // Instruments.

    /// Turns a pad of the current bank into an instrument pad with the engine's defaults.
    void setInstrument (int pad, ombrex::inst::Engine engine);
    /// Puts a built-in drum kit (index into kits::all) on the current bank's first pads.
    void loadDrumKit (int index);

    //==============================================================================
    // Live playing.

    bool muteMode = false; ///< pad presses toggle the pad's mute instead of playing it

    /// A press of pad key `pad` (0..15): selects and plays that pad of the current bank;
    /// in the chromatic and velocities modes plays the selected pad at the key's pitch
    /// or velocity; in mute mode toggles the pad's mute. Recorded when recording; padUp
    /// is its release.
    void padDown (int pad, float velocity);
    /// Starts the pattern on the lead deck's next bar when following the decks, else
    /// 1024 samples ahead.
    void playPattern();
    void stopPattern();
    void setFill (bool on);

    //==============================================================================
    // Live modes, recording, and the further pad, pattern and kit edits.

    enum class RecMode { normal, chromatic, velocities };
    /// The pattern tools of applyTool; usage keys "quantise" … "transpose".
    enum class Tool { quantise, shift, doubleLength, halveLength, reverse, humanise, transpose };

    bool chromatic = false;   ///< the 16 pad keys play the selected pad 0..15 semitones up
    bool velocities = false;  ///< the 16 pad keys play the selected pad at 16 velocity levels
    bool record = false;      ///< presses are written into the pattern while it plays
    /// Notes held for the selected pad's arpeggiator (at most 16, no repeats).
    std::vector<int> heldNotes;
    /// Pad keys held in chromatic mode; the callers count it down on release (not below 0).
    int heldKeyCount = 0;
    /// What a pad key's last recorded press wrote: the pad and step (-1 none) and the
    /// pattern position of the press. The callers set the step's length on release.
    struct KeyPress
    {
        int pad = -1, step = -1;
        double position = 0;
    };
    std::array<KeyPress, ombrex::sampler::padsPerBank> lastPress {};
    /// Automation recording, armed by the pads screen; `lane` is the lane last written.
    struct AutomationRecording
    {
        bool armed = false, overdub = false;
        int lane = -1;
    };
    AutomationRecording automation;
    /// The control being recorded into an automation lane.
    struct AutomationTouch
    {
        ombrex::sampler::ModTarget target {};
        bool touched = false;
        uint32_t time = 0;  ///< millisecond counter of the last move
        int lastStep = -1;  ///< the step written last in this gesture; -1 none
        bool reported = false;
    };
    AutomationTouch touch;
    /// The modulator (0..3) whose target the next learned control becomes; -1 none.
    int learningModulator = -1;

    /// Held notes for the selected pad's arpeggiator (only when it is switched on).
    void arpNoteOn (int note);
    /// The release of pad key `key` (0..15) in the present record mode; a press it
    /// recorded gets the length the key was held (unless "pads.recFixedLength").
    void padUp (int key);
    /// Drives the XY performance effect on the bus of "pads.xyBus"; no change message.
    void setXY (bool on, float x, float y);
    void setRecMode (RecMode mode);
    /// Count-in bars before a recording pattern starts ("pads.countIn", 0..2).
    int countInBars() const;
    /// Writes a press of pad key `key` on `pad` into the running pattern when recording
    /// (quantised by "pads.recQuantise"); `note` is the chromatic pitch lock.
    void recordPress (int key, int pad, float velocity, int note);
    /// A learnable control moved while automation recording is armed: it becomes the
    /// touched control and its value is written at once.
    void touchControl (const ombrex::sampler::ModTarget& target);
    /// Writes the touched control's present value into its lane of the current bank at
    /// the running step (and the steps passed since the gesture's last write).
    void recordAutomation();
    /// Starts or stops recording the pads' (or the groove's) output into a new WAV file.
    void toggleRecord (bool groove);
    bool isRecording (bool groove) const noexcept { return (groove ? grooveRecording : padsRecording).writer != nullptr; }
    /// The file of the last recording started.
    juce::File recordingFile (bool groove) const { return (groove ? grooveRecording : padsRecording).file; }

    void editArp (int pad, const std::function<void (ombrex::sampler::arp::Settings&)>& change);
    void editPadEq (int pad, const std::function<void (ombrex::sampler::PadEq&)>& change);
    /// A pitched hit on a step (the pad needs a sound); none empties the step.
    void setNote (int pad, int step, std::optional<int> note);
    /// The step's length and nudge (clamped to 1..384 and -11..11 ticks).
    void editTiming (int pad, int step, const std::function<void (ombrex::sampler::StepLock&)>& change);
    /// Locks one instrument knob on a step to a value 0..1; none removes the lock.
    void editKnobLock (int pad, int step, int knob, std::optional<double> value);
    /// Runs a pattern tool on the selected pad's row, or every row with "pads.toolsAll".
    void applyTool (Tool tool, int amount);
    void loadChain (int bus, const ombrex::sampler::Chain& chain);
    /// Swaps two effects of a bus chain; modulators aimed at them follow.
    void moveEffect (int bus, int from, int to);
    void editDuck (int bus, const std::function<void (ombrex::sampler::Duck&)>& change);
    /// Gives the learning modulator its target (a touched learnable control).
    void learn (const ombrex::sampler::ModTarget& target);
    /// Swaps a song entry with its neighbour `delta` (-1 up, +1 down) away.
    void moveSongEntry (int index, int delta);

    // Sampling: loads, chops and timed captures of the master, the pads and the inputs.

    /// How chop cuts a track: on the beats of its grid, or at detected hits.
    enum class ChopMode { beats = 0, hits = 1 };

    /** A capture whose audio is still to come; the timer lands it once it has finished.
        Sources: 0 the master capture, 1 the pad engine's capture of its own output, 2 the
        groove engine's, 3 the microphone capture. */
    struct PendingCapture
    {
        int source = 0;
        int target = 0;     ///< 0: a pad; any other value: a new phrase of the groove
        int bank = 0;       ///< of the target pad
        int pad = 0;        ///< 0..15 of the target pad
        int bars = 1;       ///< length in bars of four beats
        double bpm = 120;   ///< the tempo the length was measured in
        juce::String label; ///< the pad's or phrase's name
    };
    /// The one capture the timer polls; arming another replaces it.
    std::optional<PendingCapture> pendingCapture;
    /// Filled by the master tap (slot 2) and by microphone tap slot 1 on the audio thread.
    lumo::LoopCapture masterCapture, micCapture;

    /// Puts seconds start..end (at most 60 s) of a library track, or of its stem, on pad
    /// `pad` of the current bank and selects it; errors are shown and change nothing.
    void loadTrack (int pad, const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start, double end);
    /// Puts the first 60 seconds of an audio file on pad `pad` of the current bank and selects it.
    void loadFile (int pad, const juce::File& file);
    /// Cuts a track or stem from second `start` into slices on the selected pad and the pads
    /// after it (one undo step, all in choke group 1). `beatsPerSlice` is read by beats only.
    void chop (const juce::String& trackId, std::optional<ombrex::StemKind> stem, ChopMode mode, double beatsPerSlice,
               double start);
    /// Arms a capture of `bars` bars of the master from the lead deck's next bar onto pad
    /// `pad` of the current bank.
    void sampleMaster (int pad, int bars);
    /// Arms a capture of `bars` bars of the pads' own output from the pattern's next bar
    /// (512 samples ahead while it is stopped) onto pad `pad` of the current bank.
    void resample (int pad, int bars);
    /// What the pending capture is doing, for the screens: waiting, recording with its
    /// percentage, or "" when nothing is armed.
    juce::String captureStatus() const;

private:
    void installTaps();
    void removeTaps();
    /// The timer's capture step; false when a finished capture gave no audio (the tick ends).
    bool landCapture();
    void landOnPad (const PendingCapture& capture, const ombrex::sampler::Audio& audio);
    void landAsPhrase (const PendingCapture& capture, const ombrex::sampler::Audio& audio);
    lumo::LoopCapture* captureOf (int source);
    double captureRate (int source) const;

public:
    //==============================================================================
    // Offline renders.

    /// Plays one bank's pattern for `bars` bars at the kit's tempo through a private pad
    /// engine at `rate`. `bus` -1 renders every bus, 0..3 only that one. `loop` folds the
    /// 3 s tail onto the start and returns exactly the pattern's length; otherwise the
    /// tail follows it. `progress` (0..1) is told after every block; returning false from
    /// it stops the render (an empty result).
    ombrex::sampler::Audio renderBank (const ombrex::sampler::Bank& bank, int bars, double rate, bool loop, int bus,
                                       const std::function<bool (double)>& progress = {});
    /// Renders bank `bankIndex` of the kit (as renderBank) into a 24-bit WAV file; the
    /// kit and bank are copied first. "" when written, else why not (nothing is left
    /// at `file` then, and an earlier file there stays as it was).
    juce::String renderBankToFile (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                   const std::function<bool (double)>& progress = {});
    /// Renders a bank as a loop onto an empty pad of the current bank; that pad, or -1.
    int renderToPad (int bankIndex, int bars, const juce::String& name);

    //==============================================================================
    // Generator results.

    /// Runs the generator on the current bank with genSettings (measuring drum roles for
    /// the drums mode) and applies the result, or shows why nothing was generated.
    void generate();
    /// Writes a result into the kit with a generator undo entry, republishes and records
    /// the usage event.
    void applyGenerated (const ombrex::gen::Result& result, const ombrex::gen::Settings& settings);
    /// Captures the next `steps` sixteenths of a copy of `rebound` into the current bank.
    void captureRebound (const ombrex::gen::Rebound& rebound, int steps, double thinOut);
    /// Takes back the newest generation; false when there is none.
    bool undoGenerated();

    //==============================================================================
    // Sample processing, synth samples, generated textures and chords, background bank renders.

    /// Prints pad `pad`'s sample through its bus's chain and equaliser (with up to 4 s of
    /// effect tail) onto an empty pad of the current bank.
    void resampleThroughChain (int pad);
    /// Replaces the pad's region by a copy peaking at -1 dB.
    void normalise (int pad);
    /// Transposes the pad by the nearest way from its key to the lead deck track's key.
    void matchKey (int pad);
    /// Renders one note of an instrument pad into a sample that the pad then plays.
    void printToSample (int pad);
    /// Writes the pad's arpeggio over the pitches of its hits into its steps and turns
    /// its arpeggiator off.
    void printArp (int pad);
    /// Renders one note of the offline synth onto the selected pad ("Synth " + name).
    void makeSynth (const ombrex::synth::Patch& patch, const juce::String& name);
    /// A granular texture of the selected pad's region on an empty pad.
    void makeTexture (const ombrex::gen::TextureSettings& settings);
    /// Renders what every pad plays on the first step of each bar onto empty pads, one
    /// pad per bar.
    void renderChords();

    /// Starts renderBankToFile's work on a worker thread: the sounds and the pattern are
    /// taken here, the engine runs there and streams the file in blocks. `progress` (0..1)
    /// and then `done` ("" or why not) arrive on the message thread; `done` is told once,
    /// also after stopBankRender (nothing is left at `file` then). False, with `done`
    /// not called, while another render runs.
    bool renderBankInBackground (int bankIndex, int bars, bool loop, int bus, const juce::File& file,
                                 std::function<void (double)> progress, std::function<void (const juce::String&)> done);
    /// Asks the background render to stop; its `done` follows on the message thread.
    void stopBankRender();
    bool isRenderingBank() const noexcept { return bankRenderJob != nullptr; }

    /// The 50 ms tick: retires replaced sounds, lands a queued bank switch, autosaves.
    void timerCallback() override;

private:
    StudioHost host;

    /// Decoded samples by id, shared with sound builds running in the background.
    std::map<juce::String, std::shared_ptr<const ombrex::sampler::Audio>> sampleCache;
    std::map<juce::String, ombrex::sampler::Audio> phraseCache;
    /// Stretched regions of synced pads by sample, region, tempi and rate: pads and kits
    /// that share a sample, and a kit switched back to, stretch nothing again. Emptied of
    /// other tempi when the tempo settles. Used by the message thread and the builder.
    struct StretchCache
    {
        std::mutex lock;
        std::map<juce::String, std::shared_ptr<const juce::AudioBuffer<float>>> buffers;
    };
    std::shared_ptr<StretchCache> stretchCache = std::make_shared<StretchCache>();
    ombrex::sampler::GrooveArranger arranger;
    std::set<juce::String> missing;
    std::deque<ombrex::sampler::Groove> grooveUndo, grooveRedo;
    juce::String lastGrooveLabel;
    uint32_t lastGrooveTime = 0;
    bool grooveUndoReported = false;
    std::deque<Snapshot> undoStack, redoStack;
    juce::String lastPadsLabel;
    uint32_t lastPadsTime = 0;
    bool padsUndoReported = false;
    std::set<juce::String> reportedLabFeatures;
    double syncedTempo = 0;       ///< the kit tempo synced pad sounds were built at
    uint32_t tempoChangedAt = 0;  ///< millisecond counter of the last tempo change; 0 none
    uint32_t lastSaveTime = 0;
    bool saveFailureShown = false;
    std::unique_ptr<juce::PropertiesFile> ownSettings;
    struct BankRenderJob;
    std::shared_ptr<BankRenderJob> bankRenderJob; ///< the running background bank render, or null
    /// A bank's pattern set up on a private engine (sounds made here), ready to render.
    std::shared_ptr<BankRenderJob> prepareBankRender (const ombrex::sampler::Bank& bank, int bars, double rate, int bus);
    ombrex::Liveness alive;

    // Live modes, recording and the further edits.
    struct Recording
    {
        std::unique_ptr<QueuedAudioWriter> writer;
        juce::File file;
    };
    /// Writes recordings to disk; declared before the recordings, which it outlives.
    juce::TimeSliceThread recorderThread { "Ombrex pads recorder" };
    Recording padsRecording, grooveRecording;
    std::set<juce::String> reportedMixerFeatures;
    bool notesReported = false;
    /// Detaches and closes both recordings (the destructor).
    void endRecordings();
    /// A sampled pad's sound to build in the background; `audio` null: read it there.
    struct SoundOrder
    {
        int slot = 0;
        ombrex::sampler::Pad pad;
        std::shared_ptr<const ombrex::sampler::Audio> audio;
    };
    struct BuiltSounds
    {
        uint64_t generation = 0;
        std::vector<std::pair<int, std::unique_ptr<ombrex::sampler::Sound>>> sounds;
        std::vector<std::pair<juce::String, std::shared_ptr<const ombrex::sampler::Audio>>> samplesRead;
    };
    /// The newest request for each pad slot: a background result lands only where it is
    /// still the newest.
    std::array<uint64_t, (size_t) ombrex::sampler::padCount> slotGeneration {};
    uint64_t soundGeneration = 0;
    std::mutex finishedLock;
    std::vector<BuiltSounds> finishedSounds;       ///< guarded by finishedLock
    /// Each background save's session and what it failed on, guarded by finishedLock.
    std::vector<std::pair<juce::String, juce::StringArray>> finishedSaves;
    /// Sessions whose files the saver has yet to write, with how many writes are queued.
    std::map<juce::String, int> sessionsBeingWritten;
    // Declared last so that their threads end before anything they use goes.
    juce::ThreadPool soundBuilder { 1 };
    juce::ThreadPool saver { 1 };

    uint32_t now() const;
    juce::PropertiesFile& settings();
    long long engineTime() const;
    void waitForAudio() const;
    void markChanged();
    void showError (const juce::String& message) const;
    void showInfo (const juce::String& title, const juce::String& message) const;
    bool validPad (int pad) const noexcept { return pad >= 0 && pad < ombrex::sampler::padsPerBank; }
    bool validStep (int step) const noexcept;
    ombrex::sampler::Bank& bank() { return kit.banks[(size_t) currentBank]; }

    void load();
    SoundOrder soundOrder (int slot, const ombrex::sampler::Pad& pad) const;
    void buildInBackground (std::vector<SoundOrder> orders);
    void takeBackgroundResults();
    bool reportSave (const juce::StringArray& failures);
    void publishTransport();
    void restore (Snapshot snapshot);
    void restoreGroove (ombrex::sampler::Groove g);
    void publishLaneGains();
    std::unique_ptr<ombrex::sampler::GrooveEngine::Arrangement> buildArrangement (int track, bool unity, bool withMaster);
    Snapshot snapshot() const;
    void rebuildArrangement();
    void followDecks();
    void settleTempo();

    //==============================================================================
    // Groove clips, monitoring, phrases, takes, layers, bounce and export
    // (StudioGroove.cpp, StudioPhrases.cpp, StudioTakes.cpp, StudioBounce.cpp).
public:
    int selectedClipTrack = -1; ///< the clip the clip editor shows: its track (-1 none)
    int selectedClipBar = 0;    ///< and a bar it covers

    /// The take the groove screen arms (it sets these, then hands the engine the take);
    /// the timer completes it into phrases and a clip.
    struct TakePlan
    {
        int track = 0;       ///< the lane the take records onto
        int bar = 0;         ///< groove bar the take starts at
        int offset = 0;      ///< samples from that bar's start to the take's first sample
        double bpm = 120;    ///< the groove's tempo when armed
        bool now = false;    ///< started at once instead of on the next bar
        bool loop = false;   ///< each pass over the same bars is a take
        bool overdub = false;///< passes become layers of the phrase on the lane
        int loopBars = 4;    ///< bars of one loop pass, 1..16
    };
    TakePlan takePlan;

    /// Changes the clip of `track` covering `bar`; nothing without one.
    void editClip (int track, int bar, const std::function<void (ombrex::sampler::Clip&)>& edit);
    /// Publishes which lane passes its input through and how (the selected track when
    /// its monitor is on, else none).
    void pushMonitor();
    /// Makes sure MIC 1 is on so an input can be recorded or heard; false (and says how
    /// to turn it on) when it is off.
    bool inputReady();

    /// The phrase's 512 peaks (0..1) for drawing; empty for an unknown id or unreadable audio.
    const std::vector<float>& phrasePeaks (const juce::String& phraseId);
    /// Adds a phrase of `bars` bars of a library track (or one of its stems) from the
    /// first bar line at or after `start` seconds; says why when it cannot.
    void addPhraseFromTrack (const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start, int bars);
    /// Writes a new phrase audio file named after `name`; its file name, or "" when the
    /// write failed. Never replaces an existing file.
    juce::String writePhraseAudio (const juce::AudioBuffer<float>& audio, const juce::String& name, double rate);
    /// Lists a phrase file for deletion at the next start and forgets its audio.
    void trashPhraseFile (const juce::String& file);
    /// Adds overdub passes to a phrase: writes each pass and a new mix; false on the
    /// first failed write (the phrase is then unchanged).
    bool writeLayers (ombrex::sampler::Phrase& phrase, const std::vector<juce::AudioBuffer<float>>& layers);
    /// Takes the last overdub pass off the phrase of the clip covering `bar` on `track`.
    void undoLayer (int track, int bar);
    /// Renders a track (or with -1 the mix) into a new phrase and puts it on `target`:
    /// a track index, -1 a new lane, -2 no lane. Grooves over 64 bars are refused.
    void bounce (int source, int target);
    /// Renders the groove into a WAV file in "Exports", adds it to the library and
    /// calls `done` with it once (with no file when it failed).
    void exportGroove (const std::function<void (const juce::File&)>& done);

    /// The timer's groove step: ends a take early when the groove stopped or its tempo
    /// moved, completes one recorded through its end, and rebuilds after a rate change.
    void tickGroove();
    /// 12 random lower-case hexadecimal digits: the id of a new phrase and of its file.
    static juce::String newPhraseID();

private:
    std::map<juce::String, std::vector<float>> peaksCache;
    void completeTake();
};
