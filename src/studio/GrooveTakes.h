#pragma once
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include "sampler/Groove.h"
#include "sampler/SampleAudio.h"
#include "sampler/TakeJournal.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GroovePhrases.h"
#include "studio/GrooveTakeEnds.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/TakeSpooler.h"
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class StudioContext;
class StudioDecks;
class GrooveEdits;
class GroovePlayer;

/** Groove takes: arming one (handed to the engine at once with its first seconds of
    buffer, the rest made on the "groove takes" thread while it waits or records),
    ended early when the groove stops or its tempo moves, and completed into phrases (or
    overdub layers) and a clip on the take's lane. A completed take's passes are cut and
    written on the "take writer" thread, minutes of audio taking seconds to
    write, and placed in the groove once written. Message thread, but for the making,
    writing and freeing of take buffers; the audio thread fills the take through
    GrooveEngine::feedInput. */
class GrooveTakes
{
public:
    GrooveTakes (StudioContext& context, ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                 const StudioDecks& decks, GrooveEdits& edits, GroovePhrases& phrases, GroovePlayer& player);
    ~GrooveTakes();

    /// What the take button asks for; the groove's timing is read here, when it arms.
    struct TakeOrder
    {
        int track = 0;           ///< the armed lane; its input and stereo flag are recorded
        bool startNow = false;   ///< "NOW" instead of the next bar (not for loop takes)
        bool loop = false;       ///< repeated passes over the same bars
        bool overdub = false;    ///< passes become layers of the phrase on the lane
        int loopBars = 4;        ///< the stored pass bars
        bool followDecks = true; ///< a stopped groove starts on the lead deck's next bar
        long long latency = 0;   ///< input and output latency plus the loop offset
    };
    /// Arms a take on the order (replacing one armed): plans it now and hands it to the
    /// engine with its buffer's first seconds made, so that it records from its planned
    /// start; the worker makes the rest of the buffer ahead of the recording. False (with
    /// the error shown) when a single take would last too long.
    bool armTake (const TakeOrder& order);
    /// Stops the take at engine time `now` once it has begun, else withdraws it.
    void stopOrCancelTake (long long now);
    /// A take is armed in the engine (waiting for its start or recording).
    bool takeActive() const noexcept;
    /// Frames of an armed take's buffer made on the message thread at the click: the first
    /// seconds, which cover the recording until the worker has made the next parts.
    static int firstFrames (double rate) noexcept { return (int) (rate * 5.0); }

    /// The take the groove screen arms (it sets the plan, then hands the engine the
    /// take); the timer completes it into phrases and a clip.
    struct TakePlan
    {
        int track = 0;        ///< the lane the take records onto
        int bar = 0;          ///< groove bar the take starts at
        int offset = 0;       ///< samples from that bar's start to the take's first sample
        double bpm = 120;     ///< the groove's tempo when armed
        bool now = false;     ///< started at once instead of on the next bar
        bool loop = false;    ///< each pass over the same bars is a take
        bool overdub = false; ///< passes become layers of the phrase on the lane
        int loopBars = 4;     ///< bars of one loop pass, 1..16
    };
    const TakePlan& plan() const noexcept { return takePlan; }
    void setPlan (const TakePlan& newPlan) { takePlan = newPlan; }

    /// The timer's groove step: ends a take early when the groove stopped or its tempo
    /// moved, completes one recorded through its end, tries again to save the takes that
    /// couldn't be written (every retryMs), and rebuilds after a rate change.
    void tickGroove();

    /// Completed takes whose audio couldn't be written yet: kept, and tried again.
    int unsavedTakes() const noexcept { return (int) unsaved.size() + (inFlight != nullptr && inFlight->kept ? 1 : 0); }
    static constexpr uint32_t retryMs = 5000;

    /// At the quit, before anything closes: the takes on their way are written and placed,
    /// each kept take is tried once more, and each still unsaved is written at once as WAV
    /// files into keptTakesFolder(), else into the home folder's (a logout's kill that
    /// follows the question then loses nothing). What still couldn't be saved is told as the
    /// quit's question says it: how many, where, why, and where their copies are, or that
    /// neither folder could be written. Empty when no take is left unsaved.
    juce::String unsavedAtQuit();
    /// At a quit that goes on without them: each take still unsaved with its copies written
    /// is let go (its record and spool too: it won't be in the groove); one without is tried
    /// once more, and stays (lost at closing, which the log says) when it can't be written
    /// anywhere. The copies of the takes let go.
    juce::Array<juce::File> keepUnsavedElsewhere();
    /// How many takes couldn't be saved, on which lanes, where and why ("A take on Rec 1
    /// couldn't be saved in \"…\" (…). "); empty when none.
    juce::String unsavedSentence() const;
    /// Whether every unsaved take has its copies in a kept-takes folder.
    bool unsavedAllCopied() const noexcept;
    /// Where keepUnsavedElsewhere writes first ("Kept takes" in the data folder), and where
    /// it writes when that fails ("Tamberlo kept takes" in the home folder).
    juce::File keptTakesFolder() const;
    static juce::File keptTakesFolderAtHome();

    /// Where a completed take will go while its files are written: its lane and bars.
    struct Saving
    {
        int track = 0, bar = 0, bars = 1;
    };
    /// The first completed take still being written, if any.
    std::optional<Saving> savingTake() const;

    /// Whether a take stopped so far is still on its way into the groove: ended in the engine
    /// and not completed yet, or completed and its files being written.
    bool takesBeingSaved() const;
    /// What reads the groove waits for the takes stopped so far (the export and the bounce
    /// ask here themselves): `then` runs on the message thread once each of them is placed,
    /// kept to be tried again when its files couldn't be written, or dropped; at once (before
    /// this returns) when none is on its way and no other reader waits. `what` ("the
    /// export") is what waitingReaders tells meanwhile. Nothing runs once the studio has gone.
    void afterTakesSaved (const juce::String& what, std::function<void()> then);
    /// What waits for takes being saved, in the order it asked.
    juce::StringArray waitingReaders() const;
    /// Waits for the take being written and places it, then does the same for each
    /// completed take waiting behind it (the kept ones wait for their next try).
    void finishLanding();

private:
    using Take = ombrex::sampler::GrooveEngine::Take;

    /** A completed take's passes with what placing them needs: the plan as it was when the
        take ran (a later take sets another). */
    struct Recorded
    {
        TakePlan plan;
        std::vector<juce::AudioBuffer<float>> passes;
        juce::String name; ///< the lane's name, which the phrases are named after
        int bars = 1;
        double rate = 48000, barLength = 0;
        /// The record written as the take was armed, naming its spool: written again, with
        /// the spool still named, before the take's files.
        juce::File record;
        std::optional<ombrex::sampler::TakeJournal::Spool> spool;
        /// Copies written into a kept-takes folder at a quit that asked about the take.
        juce::Array<juce::File> keptCopies;
    };

    /** The engine's buffer of a completed take and how it is cut into passes. */
    struct Cut
    {
        ombrex::sampler::TakeAudio audio;
        int full = 0;    ///< passes recorded through
        int partial = 0; ///< frames of the pass the take ended in
        int perPass = 0, count = 0, offset = 0, length = 0;
    };

    /** A completed take on its way into the groove: the message thread plans where its
        passes go, the writer cuts them from the engine's buffer and writes their files, and
        the message thread then places them as one undo step, or keeps the take to try
        again when a write failed. */
    struct Landing
    {
        Recorded take;
        std::optional<Cut> cut; ///< the buffer still to be cut into the take's passes
        bool kept = false;      ///< kept after a failed write: tried again quietly
        // Planned on the message thread:
        juce::File folder;                             ///< where the phrase files go
        double bpm = 120, rate = 48000;                ///< the groove's tempo and the engine's rate
        std::optional<ombrex::sampler::Phrase> target; ///< the phrase the passes become layers of, as it was
        std::vector<ombrex::sampler::Phrase> made;     ///< the new phrases (ids and names; the writer adds files)
        // The writer's results:
        std::vector<std::pair<juce::String, ombrex::sampler::Audio>> audio; ///< each new phrase's file and audio
        GroovePhrases::WrittenLayers layers; ///< overdub layers and the new mix, for the target or the first phrase
        juce::String problem;                ///< why a write failed
        juce::File journal;                  ///< the take's record, written before its files
        /// Signalled once the take's spool is written whole and closed (the record is the
        /// spool thread's until then).
        std::shared_ptr<juce::WaitableEvent> spooled;
        /// The audio of the phrase the clip plays, as the arrangement stretches it at bpm and rate.
        std::shared_ptr<juce::AudioBuffer<float>> stretched;
        /// Settles the take however it goes; empty for a kept take tried again, settled
        /// when it was kept.
        GrooveTakeEnds::End end;
    };

    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    const StudioDecks& decks;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
    TakePlan takePlan;
    std::vector<Recorded> unsaved;
    juce::String unsavedProblem; ///< why the last of them couldn't be written
    uint32_t nextTry = 0;
    /// The takes that left the engine and aren't placed, kept or dropped yet, and the
    /// readers waiting for them; declared before the takes on their way, whose Ends point here.
    GrooveTakeEnds ends;
    /// Completed takes waiting for the writer, in the order they ended; one is written at
    /// a time, so that each plans its phrases' names and layers from the groove as the
    /// takes before it left it.
    std::deque<std::shared_ptr<Landing>> waiting;
    std::shared_ptr<Landing> inFlight;
    std::mutex writtenLock;
    std::shared_ptr<Landing> written; ///< the writer's finished take, for the message thread
    /// Set at closing: a buffer being made stops at its next part.
    std::atomic<bool> closing { false };
    /// Writes each armed take's audio to disk as it records; ends after the writer, which
    /// waits for a completed take's spool.
    TakeSpooler spooler;
    // Declared last so that their threads end before anything they use goes.
    ombrex::WorkerPool maker { "groove takes", 1 };
    ombrex::WorkerPool writer { "take writer", 1 };

    /// The take request for the order with the groove's timing now.
    ombrex::sampler::TakeRequest requestNow (const TakeOrder& order) const;
    /// Has the worker make the parts of an armed take's buffer not made yet.
    void makeRest (const ombrex::sampler::TakeAudio& audio);
    /// Frees a buffer on the worker: a few hundred megabytes of parts take a while to give back.
    void dispose (ombrex::sampler::TakeAudio audio);
    void completeTake();
    /// Sends the next waiting take to the writer, unless one is being written.
    void writeNext();
    /// Plans where the take's passes go and hands it to the writer.
    void send (std::shared_ptr<Landing> landing);
    /// The writer thread: cuts the take's passes and writes their files.
    static void write (Landing& landing);
    static std::vector<juce::AudioBuffer<float>> cutPasses (const Cut& cut, double rate);
    /// The writer thread: the placed phrase's audio as the arrangement will play it.
    static void stretchPlaced (Landing& landing, const ombrex::sampler::Audio& audio, int bars);
    /// Takes the written take from the writer, if there is one yet, and places it.
    void takeWritten();
    /// Places a written take (phrases or layers and a clip) as one undo step, keeps it to try
    /// again when a write failed, or plans it again when the groove changed under it.
    void place (std::shared_ptr<Landing> landing);
    /// Lists the files a take wrote for deletion at the next start. A dropped take's record
    /// and spool go; one kept or planned again keeps them (the next start places the take
    /// from its spool, should the program end meanwhile).
    void discardFiles (Landing& landing, bool dropped);
    /// Deletes a take's record and spool once nothing needs them (it went elsewhere).
    static void forgetRecord (const Recorded& take, const juce::String& why);
    /// The writer thread: writes the take's record as the file of that id; false with the
    /// cause in the landing's problem.
    static bool writeJournal (Landing& landing, const ombrex::sampler::TakeJournal& journal, const juce::String& id);
    void retryUnsaved();
    /// Writes a take's passes as WAV files into the folder; false (nothing left of them there)
    /// when one couldn't be written.
    static bool writeKept (const Recorded& take, const juce::File& folder, juce::Array<juce::File>& written);
    /// Every take leaves the engine through here (completed, withdrawn or armed over): `next`
    /// goes in, and the take that was there comes out with the End that settles it.
    std::pair<std::unique_ptr<Take>, GrooveTakeEnds::End> swapEngineTake (std::unique_ptr<Take> next);
    /// The engine time an armed take ends at: the end of its last pass, or where it was stopped.
    static long long endOf (const Take& take) noexcept;
    /// The armed take has ended (stopped, or recorded through its last pass) and leaves the
    /// engine on the next tick.
    bool endedInEngine() const noexcept;
};
