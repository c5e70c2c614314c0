/*
 * Builds the sampler studio from its model, two engines and working parts, connects it to the live
 * engine, and gives callers access to each part. One Parts object owns everything, and the parts
 * work together through references to one shared kit, groove and context. Work finished on other
 * threads is taken in by a 50 ms timer, which runs only while something is pending and is started
 * again by wake. Setup loads the files once the engines are connected; teardown lands takes and
 * background results, saves, and then disconnects the engines before the parts are freed.
 */
#include "studio/SamplerStudio.h"
#include "audio/DeckEngine.h"
#include "sampler/Groove.h"
#include "sampler/Kit.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "studio/AutomationRecording.h"
#include "studio/BankRenders.h"
#include "studio/GeneratorResults.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadMeters.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioContext.h"
#include "studio/StudioDecks.h"
#include "studio/StudioFiles.h"
#include "studio/StudioMicrophone.h"
#include "studio/StudioRecorder.h"
#include "studio/StudioSampling.h"
#include "studio/StudioScenes.h"
#include "studio/StudioTempo.h"

using namespace ombrex::sampler;

namespace
{
/// The engines read the live engine's time of the slice being rendered.
std::function<long long()> sliceClock (DeckEngine* engine)
{
    // Without a live engine the time stands at 0. The pointer is kept, so the live engine must
    // outlive both sampler engines.
    return [engine]() -> long long { return engine != nullptr ? (long long) engine->sliceTime() : 0; };
}

/// Before freeing what they replaced, the engines wait until the device has run past it.
std::function<void()> callbackWait (DeckEngine* engine)
{
    return [engine] {
        // The wait is skipped without a running device, as no callback would come to end it.
        if (engine != nullptr && engine->isRunning())
            engine->waitForCallback();
    };
}
}

/** The studio's model, engines and parts, in the order they are built: each part gets
    references to the ones before it that it works with. */
struct SamplerStudio::Parts
{
    // Members are built in the order they are declared below, whatever the order written here. A
    // new part must be declared after every part it uses in its constructor; the engines, for
    // example, already call the context for the live engine.
    Parts (StudioHost host, StudioChanges& changes)
        : context (std::move (host), changes), padEngine (sliceClock (context.engine()), callbackWait (context.engine())),
          grooveEngine (sliceClock (context.engine()), callbackWait (context.engine())), microphone (context), decks (context),
          selection (context, kit, padEngine), store (context, kit, padEngine, selection),
          undo (context, kit, padEngine, selection, store), player (context, groove, grooveEngine, decks, store),
          tempo (context, kit, groove, padEngine, decks, store, player), edits (context, kit, padEngine, selection, undo, store),
          kitEdits (context, kit, padEngine, store), scenes (context, kit, store),
          grooveEdits (context, groove, grooveEngine, player, microphone, tempo),
          phrases (context, groove, store, grooveEdits, player),
          takes (context, groove, grooveEngine, decks, grooveEdits, phrases, player),
          bounces (context, groove, grooveEngine, grooveEdits, phrases, player, takes),
          playing (context, kit, padEngine, decks, selection, undo, edits),
          automation (context, kit, padEngine, selection, undo, kitEdits), recorder (context, padEngine, grooveEngine),
          sampling (context, kit, groove, padEngine, grooveEngine, decks, selection, undo, edits, store, grooveEdits, microphone),
          renders (context, kit, selection, undo, store),
          processing (context, kit, decks, selection, undo, edits, playing, store, renders),
          generator (context, kit, selection, undo, store),
          files (context, kit, groove, padEngine, selection, store, undo, generator, tempo, player), meters (padEngine)
    {
    }

    // Declared first and so destroyed last: members go in reverse order, and the later parts hold
    // references to the context until they are gone.
    StudioContext context;
    // Kit and groove are the single copies that the parts share by reference, so an edit made by
    // one part is seen at once by the others.
    Kit kit;
    Groove groove;
    PadEngine padEngine;
    GrooveEngine grooveEngine;
    StudioMicrophone microphone;
    StudioDecks decks;
    PadSelection selection;
    // Stands before the undo history, player, tempo and the other parts that are handed a
    // reference to it, and is therefore destroyed after them.
    SampleStore store;
    PadsUndo undo;
    GroovePlayer player;
    StudioTempo tempo;
    PadEdits edits;
    KitEdits kitEdits;
    StudioScenes scenes;
    GrooveEdits grooveEdits;
    GroovePhrases phrases;
    GrooveTakes takes;
    GrooveBounce bounces;
    PadPlaying playing;
    AutomationRecording automation;
    StudioRecorder recorder;
    StudioSampling sampling;
    BankRenders renders;
    SoundProcessing processing;
    GeneratorResults generator;
    StudioFiles files;
    PadMeters meters;
};

SamplerStudio::SamplerStudio (StudioHost host) : parts (std::make_unique<Parts> (std::move (host), changeMessages))
{
    auto& p = *parts;
    // Most sessions never play the kit: its buffers and effects wait for its first sound.
    p.padEngine.waitForFirstSound();
    if (auto* engine = p.context.engine())
    {
        // The live engine is given plain pointers to engines that Parts owns, so the destructor
        // must remove both before Parts is freed.
        engine->addSource (&p.padEngine);
        engine->addSource (&p.grooveEngine);
    }
    p.files.load();
    p.sampling.installTaps();
    // Its own changes may start what the timer follows; a device that (re)starts may
    // change the rate the groove is arranged at.
    changeMessages.addChangeListener (this);
    if (auto* engine = p.context.engine())
        engine->deviceManager().addChangeListener (this);
    // Starts the timer once, so whatever loading left pending is taken in; if there is nothing,
    // the first tick stops it again.
    wake();
}

SamplerStudio::~SamplerStudio()
{
    auto& p = *parts;
    // Listeners and the timer go first, so no change message or tick calls into the studio while
    // it is being taken down.
    changeMessages.removeChangeListener (this);
    if (auto* engine = p.context.engine())
        engine->deviceManager().removeChangeListener (this);
    stopTimer();
    // The last background results are taken in here, not posted to a studio gone by then;
    // pad sounds still to be stretched are not made (a tempo change can leave seconds of
    // stretching queued), and the saves in progress are finished. Completed takes are
    // written and placed first, so that the groove saved holds them.
    p.takes.finishLanding();
    p.store.cutBackgroundWork();
    p.files.finishBackgroundWork();
    p.context.revoke();
    if (p.files.changed())
        p.files.save();
    p.sampling.removeTaps();
    if (auto* engine = p.context.engine())
    {
        // Must happen while the parts still exist; otherwise the live engine would go on rendering
        // from freed engines.
        engine->removeSource (&p.padEngine);
        engine->removeSource (&p.grooveEngine);
    }
    // The recorder closes its recordings as the parts go, the engines still there.
}

//==============================================================================
const Kit& SamplerStudio::kit() const noexcept
{
    // The reference leads into Parts, as do those of the accessors below, so it must not be kept
    // beyond the life of the studio. Kit, groove and engines are handed out here as const: changes
    // go through the parts.
    return parts->kit;
}
const Groove& SamplerStudio::groove() const noexcept
{
    return parts->groove;
}
const PadEngine& SamplerStudio::padEngine() const noexcept
{
    return parts->padEngine;
}
const GrooveEngine& SamplerStudio::grooveEngine() const noexcept
{
    return parts->grooveEngine;
}
SamplerStudio::AudioSide SamplerStudio::audioSide() noexcept
{
    return { parts->padEngine, parts->grooveEngine };
}
StudioChanges& SamplerStudio::changes() noexcept
{
    return changeMessages;
}

juce::File SamplerStudio::padsFolder() const
{
    return parts->context.padsFolder();
}
juce::File SamplerStudio::samplesFolder() const
{
    return parts->context.samplesFolder();
}
juce::File SamplerStudio::grooveFolder() const
{
    return parts->context.grooveFolder();
}

StudioDecks& SamplerStudio::decks() noexcept
{
    return parts->decks;
}
StudioMicrophone& SamplerStudio::microphone() noexcept
{
    return parts->microphone;
}
PadSelection& SamplerStudio::selection() noexcept
{
    return parts->selection;
}
const PadSelection& SamplerStudio::selection() const noexcept
{
    return parts->selection;
}
SampleStore& SamplerStudio::samples() noexcept
{
    return parts->store;
}
PadsUndo& SamplerStudio::padsUndo() noexcept
{
    return parts->undo;
}
PadEdits& SamplerStudio::edits() noexcept
{
    return parts->edits;
}
KitEdits& SamplerStudio::kitEdits() noexcept
{
    return parts->kitEdits;
}
StudioTempo& SamplerStudio::tempo() noexcept
{
    return parts->tempo;
}
StudioScenes& SamplerStudio::scenes() noexcept
{
    return parts->scenes;
}
PadPlaying& SamplerStudio::playing() noexcept
{
    return parts->playing;
}
AutomationRecording& SamplerStudio::automation() noexcept
{
    return parts->automation;
}
StudioRecorder& SamplerStudio::recorder() noexcept
{
    return parts->recorder;
}
StudioSampling& SamplerStudio::sampling() noexcept
{
    return parts->sampling;
}
BankRenders& SamplerStudio::renders() noexcept
{
    return parts->renders;
}
SoundProcessing& SamplerStudio::processing() noexcept
{
    return parts->processing;
}
GeneratorResults& SamplerStudio::generator() noexcept
{
    return parts->generator;
}
GroovePlayer& SamplerStudio::groovePlayer() noexcept
{
    return parts->player;
}
GrooveEdits& SamplerStudio::grooveEdits() noexcept
{
    return parts->grooveEdits;
}
GroovePhrases& SamplerStudio::phrases() noexcept
{
    return parts->phrases;
}
GrooveTakes& SamplerStudio::takes() noexcept
{
    return parts->takes;
}
GrooveBounce& SamplerStudio::bounces() noexcept
{
    return parts->bounces;
}
StudioFiles& SamplerStudio::files() noexcept
{
    return parts->files;
}
PadMeters& SamplerStudio::meters() noexcept
{
    return parts->meters;
}

//==============================================================================
void SamplerStudio::finishBackgroundWork()
{
    // The same order as in the destructor, takes first, but here the store's queued pad sounds are
    // all built rather than cut short.
    parts->takes.finishLanding();
    parts->store.finishBackgroundWork();
    parts->files.finishBackgroundWork();
}

// One tick on the message thread: takes in finished work, moves on what follows time, and then
// decides whether another tick is needed. Each step must cope with having nothing to do, since the
// timer runs for all of them together.
void SamplerStudio::timerCallback()
{
    auto& p = *parts;
    // The builder also posts a message for its results. Whichever comes first empties the list,
    // and the other finds nothing.
    p.store.takeBackgroundResults();
    p.files.takeBackgroundResults();
    // Objects the engines have replaced are collected here; moving() keeps the timer running until
    // both counts are back at 0.
    p.padEngine.collectRetired();
    p.grooveEngine.collectRetired();
    p.recorder.landClosedRecordings();

    p.automation.tick();
    p.selection.landQueuedBank();

    // Following the decks comes before the groove's tick and settling comes last, so both see any
    // tempo change made in this tick.
    p.tempo.followDecks();
    p.takes.tickGroove();
    p.tempo.settleIfQuiet();

    // Saves only when a capture really landed, so ordinary ticks don't write files.
    if (p.sampling.landCapture())
        p.files.autosave();
    // Asked last, so that what this tick finished no longer counts and what it started does. Once
    // stopped, the timer stays off until the next wake.
    if (! moving())
        stopTimer();
}

void SamplerStudio::wake()
{
    // Starting a JUCE timer that already runs begins its interval anew, so wakes less than 50 ms
    // apart would keep putting the tick off without this check.
    if (! isTimerRunning())
        startTimer (50);
    // Sent on every wake, even when the timer was already running. JUCE delivers it later on the
    // message thread and may join several into one.
    activityMessages.sendChangeMessage();
}

// Lists what still needs ticks, matching the work in timerCallback. A new step there that has to
// run over several ticks needs its condition here too, or the timer may stop before it is done.
bool SamplerStudio::moving() const
{
    const auto& p = *parts;
    // Armed automation counts only while something is touched, so arming alone doesn't keep the
    // timer going. Bank 0 can be queued, hence the test for 0 or more; a negative number means
    // none.
    return p.padEngine.retiredCount() > 0 || p.grooveEngine.retiredCount() > 0 || p.recorder.hasClosing()
        || (p.automation.armed() && p.automation.touch().touched) || p.selection.queuedBank() >= 0 || p.tempo.waitsForTicks()
        || p.takes.takeActive() || p.takes.unsavedTakes() > 0 || p.sampling.pendingCapture().has_value() || p.context.changed();
}
