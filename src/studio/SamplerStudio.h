#pragma once
#include "core/JuceBase.h"
#include "studio/StudioChanges.h"
#include "studio/StudioHost.h"
#include <memory>

namespace ombrex::sampler
{
struct Kit;
struct Groove;
class PadEngine;
class GrooveEngine;
}
class PadSelection;
class SampleStore;
class PadsUndo;
class PadEdits;
class KitEdits;
class StudioTempo;
class StudioScenes;
class PadPlaying;
class AutomationRecording;
class StudioRecorder;
class StudioSampling;
class BankRenders;
class SoundProcessing;
class GeneratorResults;
class GroovePlayer;
class GrooveEdits;
class GroovePhrases;
class GrooveTakes;
class GrooveBounce;
class StudioFiles;
class StudioDecks;
class StudioMicrophone;
class PadMeters;

/** The one controller of the sampler: it owns the pads kit, the groove, both engines
    (added to the live engine) and the 50 ms timer, which runs while something is left to
    take in or follow (see moving) and is woken by the studio's changes, the device's and
    wake(); it builds and wires the small parts
    that do the work: the selection, the sample store, the undo histories, the edits,
    scenes, live playing and recording, sampling, renders, the generator's results, the
    groove's parts and the files. Callers take the part they use, as in
    `studio.playing().padDown (3, 1.0f)`; change listeners hear every part's changes
    through `changes()`.

    Outside the studio the kit, the groove and the engines are read-only: every change is
    an operation of a part, which takes its own undo step where it has one, publishes it,
    marks the kit or groove changed and sends the change message.

    Message thread: every member. The engines' callbacks and the studio's taps run on the
    audio thread and reach the studio only through what it published. */
class SamplerStudio : private juce::Timer, private juce::ChangeListener
{
public:
    explicit SamplerStudio (StudioHost host);
    ~SamplerStudio() override;

    /// The model the parts edit, and the engines as the screens read them.
    const ombrex::sampler::Kit& kit() const noexcept;
    const ombrex::sampler::Groove& groove() const noexcept;
    const ombrex::sampler::PadEngine& padEngine() const noexcept;
    const ombrex::sampler::GrooveEngine& grooveEngine() const noexcept;

    /// The engines as the audio thread drives them: the live engine renders them and the
    /// studio's taps feed them. Nothing on the message thread changes them through here;
    /// a test standing in for the audio thread (its meters, its input, a take it swapped
    /// in) does.
    struct AudioSide
    {
        ombrex::sampler::PadEngine& pads;
        ombrex::sampler::GrooveEngine& groove;
    };
    AudioSide audioSide() noexcept;

    /// Where screens hear that something they show changed.
    StudioChanges& changes() noexcept;
    /// Where screens that follow the engines hear that the studio woke (a controller
    /// played it, the decks started): they look again while something sounds.
    juce::ChangeBroadcaster& activity() noexcept { return activityMessages; }
    /// Starts the timer unless it runs and tells the activity listeners: something may
    /// have started that the studio or a screen follows.
    void wake();
    /// Whether the timer runs.
    bool isTicking() const noexcept { return isTimerRunning(); }
    /// Whether the timer has anything to take in or follow: sounds or engine objects
    /// being retired, a closing recording, a touched automation control, a queued bank,
    /// the tempo settling or following a playing deck, a take or a take's retry, a
    /// capture, unsaved changes.
    bool moving() const;

    /// "Sampler", its "Samples" and "Groove" in the data folder; not created here.
    juce::File padsFolder() const;
    juce::File samplesFolder() const;
    juce::File grooveFolder() const;

    StudioDecks& decks() noexcept;
    /// MIC 1 for recording and hearing inputs: switched on for a press that needs it.
    StudioMicrophone& microphone() noexcept;
    PadSelection& selection() noexcept;
    const PadSelection& selection() const noexcept;
    SampleStore& samples() noexcept;
    PadsUndo& padsUndo() noexcept;
    PadEdits& edits() noexcept;
    KitEdits& kitEdits() noexcept;
    StudioTempo& tempo() noexcept;
    StudioScenes& scenes() noexcept;
    PadPlaying& playing() noexcept;
    AutomationRecording& automation() noexcept;
    StudioRecorder& recorder() noexcept;
    StudioSampling& sampling() noexcept;
    BankRenders& renders() noexcept;
    SoundProcessing& processing() noexcept;
    GeneratorResults& generator() noexcept;
    GroovePlayer& groovePlayer() noexcept;
    GrooveEdits& grooveEdits() noexcept;
    GroovePhrases& phrases() noexcept;
    GrooveTakes& takes() noexcept;
    GrooveBounce& bounces() noexcept;
    StudioFiles& files() noexcept;
    PadMeters& meters() noexcept;

    /// Waits for the completed takes being written, the sounds being built and the saves
    /// being written in the background, then takes in their results (what a save failed
    /// on is then reported).
    void finishBackgroundWork();

    /// The 50 ms tick: takes in background results, retires replaced sounds, records
    /// automation, lands a queued bank switch and a finished capture, follows the decks'
    /// tempo, completes takes, autosaves; stops once nothing is left moving.
    void timerCallback() override;

private:
    struct Parts;
    StudioChanges changeMessages; // before the parts, which send through it
    juce::ChangeBroadcaster activityMessages;
    std::unique_ptr<Parts> parts;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { wake(); }
};
