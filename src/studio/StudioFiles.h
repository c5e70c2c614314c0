#pragma once
#include "core/JuceBase.h"
#include "core/Notice.h"
#include "core/WorkerPool.h"
#include "sampler/Kit.h"
#include <map>
#include <mutex>
#include <vector>

namespace ombrex::sampler
{
struct Groove;
class PadEngine;
}
class StudioContext;
class PadSelection;
class SampleStore;
class PadsUndo;
class GeneratorResults;
class StudioTempo;
class GroovePlayer;

/** The sampler's files: kit.json, groove.json and the named sessions, read at start,
    autosaved about once a second on the "pads saver" thread from copies, switched
    and made anew; the saved bus chains. Message thread; the saver touches only its copies
    and the list of finished saves. */
class StudioFiles
{
public:
    StudioFiles (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::Groove& groove,
                 ombrex::sampler::PadEngine& padEngine, PadSelection& selection, SampleStore& store, PadsUndo& undo,
                 GeneratorResults& generator, StudioTempo& tempo, GroovePlayer& player);
    ~StudioFiles();

    /// Reads the kit, the session and the groove at start and publishes them; what could
    /// not be read is shown.
    void load();
    /// Writes kit.json, the session's file and groove.json now, after any background save.
    /// False when a write failed: the unsaved flag then stays set, the failure is shown
    /// once and the next tick retries.
    bool save();
    /// The same on the saver thread from a copy of the kit and groove: the unsaved flag
    /// clears now and is set again if the write fails (the autosave and session switches).
    void saveSoon();
    /// The timer's step: saves soon when something changed and the last save is over a
    /// second old.
    void autosave();
    /// Waits for the saves being written in the background, then takes in their results
    /// (what a save failed on is then reported).
    void finishBackgroundWork();
    /// Takes in the saves the saver has finished (the timer; they are also posted).
    void takeBackgroundResults();

    /// The kit or groove changed since it was last saved (also while a failed save waits
    /// for its retry).
    bool changed() const noexcept;
    void setChanged (bool on) noexcept;

    /// The session being worked on.
    const juce::String& sessionName() const noexcept { return session; }
    /// Every session's name in natural order.
    juce::StringArray sessions() const;
    juce::File sessionFile (const juce::String& name) const;
    /// Starts a session with a default kit. These session operations return the box to
    /// show: guidance for a name or a count they refuse, a failure for a file that couldn't
    /// be read or moved; an empty message when they were done.
    ombrex::Notice newSession (const juce::String& name);
    /// Switches to a saved session.
    ombrex::Notice openSession (const juce::String& name);
    /// Saves the session and carries on under a new name.
    ombrex::Notice saveSessionAs (const juce::String& name);
    /// Gives the current session another name (its file moves).
    ombrex::Notice renameSession (const juce::String& name);
    /// Deletes a session's file; deleting the current one opens the first other session.
    ombrex::Notice deleteSession (const juce::String& name);
    /// Makes `kit` current: stops the pattern, empties the undo, publishes and saves.
    void loadKit (ombrex::sampler::Kit newKit);
    /// The bus chains of chains.json, in file order.
    std::vector<ombrex::sampler::ChainPreset> savedChains() const;
    /// Replaces chains.json; "" or why it failed.
    juce::String writeChains (const std::vector<ombrex::sampler::ChainPreset>& chains) const;
    /// Saves a chain under a name, trimmed and cut to 40 characters first, so that it
    /// replaces a saved chain of that stored name instead of sitting beside it. An empty
    /// name saves nothing; a failed write is shown.
    void saveChain (const juce::String& name, const ombrex::sampler::Chain& chain);
    /// Removes every saved chain of this name; a failed write is shown.
    void deleteChain (const juce::String& name);
    static constexpr int maxChainNameLength = 40;
    /// A session name without the characters files cannot hold or leading dots, at most 60
    /// characters, made by the file name rule (ombrex::fileNameFor): a session's name is
    /// its file's.
    static juce::String cleanName (const juce::String& text);

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::PadEngine& padEngine;
    PadSelection& selection;
    SampleStore& store;
    PadsUndo& undo;
    GeneratorResults& generator;
    StudioTempo& tempo;
    GroovePlayer& player;
    juce::String session;
    uint32_t lastSaveTime = 0;
    bool saveFailureShown = false;
    std::mutex finishedLock;
    /// Each background save's session and what it failed on, guarded by finishedLock.
    /** A background save's outcome: its session, what failed, and the take records it did not remove. */
    struct FinishedSave
    {
        juce::String session;
        juce::StringArray failures;
        juce::Array<juce::File> journals;
    };
    std::vector<FinishedSave> finishedSaves;
    /// Sessions whose files the saver has yet to write, with how many writes are queued.
    std::map<juce::String, int> sessionsBeingWritten;
    // Declared last so that its thread ends before anything it uses goes.
    ombrex::WorkerPool saver { "pads saver", 1 };

    /// The first start's session (or one whose file went) has no file yet; the next
    /// save writes it and records it as the session being worked on.
    bool sessionUnsaved = false;

    bool reportSave (const juce::StringArray& failures);
    /// Waits until the saver has written every save queued so far.
    void waitForSaves();
    /// Why a cleaned name cannot be a new session (empty, taken, 99 already); "" when it can.
    ombrex::Notice newNameRefusal (const juce::String& cleaned) const;
    /// Before a save writes the session's file: records the first start's session.
    void adoptSession();
};
