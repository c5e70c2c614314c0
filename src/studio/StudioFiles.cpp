// The sampler's files: load at start, autosave, sessions and saved chains.
#include "studio/StudioFiles.h"
#include "sampler/TakeJournal.h"
#include "core/FileNames.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "sampler/SamplerFiles.h"
#include "sampler_engine/PadEngine.h"
#include "studio/GeneratorResults.h"
#include "studio/GroovePlayer.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/SpooledTakes.h"
#include "studio/StudioContext.h"
#include "studio/StudioTempo.h"

using namespace ombrex::sampler;

namespace
{
constexpr int maxSessions = 99;
}

StudioFiles::StudioFiles (StudioContext& c, Kit& k, Groove& g, PadEngine& e, PadSelection& s, SampleStore& st, PadsUndo& u,
                          GeneratorResults& gen, StudioTempo& t, GroovePlayer& p)
    : context (c), kit (k), groove (g), padEngine (e), selection (s), store (st), undo (u), generator (gen), tempo (t), player (p)
{
}

StudioFiles::~StudioFiles()
{
    // The studio finished the saves before; one queued since is still written, since
    // dropping it would lose edits.
    waitForSaves();
    ombrex::finishPoolPatiently (saver, "the pads' saver");
}

bool StudioFiles::changed() const noexcept
{
    return context.changed();
}

void StudioFiles::setChanged (bool on) noexcept
{
    context.setChanged (on);
}

juce::String StudioFiles::cleanName (const juce::String& text)
{
    // Leading dots go too: a name of dots would leave the sessions folder or hide its file.
    auto name = text.trim().removeCharacters ("/\\:*?\"<>|").substring (0, 60).trim();
    while (name.startsWithChar ('.'))
        name = name.substring (1).trimStart();
    // The name is its file's name, so it must be one the file name rule leaves as it is.
    return ombrex::fileNameFor (name, {});
}

juce::File StudioFiles::sessionFile (const juce::String& name) const
{
    return ombrex::fileInFolder (context.padsFolder().getChildFile ("Sessions"), name, ".json");
}

juce::StringArray StudioFiles::sessions() const
{
    juce::StringArray names;
    // Hidden files are the saver's temporary copies, not sessions.
    for (const auto& file : context.padsFolder()
                                .getChildFile ("Sessions")
                                .findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json"))
        names.add (file.getFileNameWithoutExtension());
    // A session just made, or the first start's, exists before its file is written.
    for (const auto& pending : sessionsBeingWritten)
        if (pending.first.isNotEmpty())
            names.addIfNotAlreadyThere (ombrex::fileNameFor (pending.first));
    if (sessionUnsaved)
        names.addIfNotAlreadyThere (ombrex::fileNameFor (session));
    names.sortNatural();
    return names;
}

void StudioFiles::load()
{
    juce::StringArray problems;
    const auto kitRead = readKitFile (context.padsFolder().getChildFile ("kit.json"), kit);
    if (kitRead.outcome == FileRead::damaged)
        problems.add ("Your pads kit " + kitRead.error);
    if (kit.banks.empty())
        kit.banks.emplace_back();

    session = context.settings().getValue ("pads.session");
    // The first start, or a session file removed behind our back: the working kit becomes
    // that session. Its file and the setting are written with the first save, so that a
    // start that changes nothing writes nothing.
    sessionUnsaved = session.isEmpty() || ! sessionFile (session).existsAsFile();
    if (session.isEmpty())
        session = "My kit";

    const auto grooveRead = readGrooveFile (context.grooveFolder().getChildFile ("groove.json"), groove);
    if (grooveRead.outcome == FileRead::damaged)
        problems.add ("Your groove " + grooveRead.error);
    // Takes whose saves were cut short (the program killed while they recorded or while
    // their files were written) are placed from the records they left, made whole from their
    // spools first; saved soon, the records then go. Every file deleted meanwhile goes
    // through one guard, which keeps what the groove and the records name.
    const auto phrasesFolder = context.grooveFolder().getChildFile ("Phrases");
    SpooledTakes::recover (phrasesFolder, groove);
    ombrex::InUseGuard guard ("groove", phrasesFolder);
    const auto left = placeLeftTakes (phrasesFolder, groove, guard);
    for (const auto& journal : left.journals)
        context.takePlaced (journal);
    trashFiles (phrasesFolder, left.trash);
    if (left.placed > 0)
    {
        ombrex::log ("groove", juce::String (left.placed) + " take(s) placed whose save was cut short");
        context.setChanged (true);
    }
    keepGrooveUses (guard, phrasesFolder, groove);
    emptyTrash (phrasesFolder, groove, guard);

    tempo.publishTransport();
    padEngine.setXYOn (false);
    padEngine.setXYPosition (0.5f, 0.0f);
    padEngine.setXYBus (juce::jlimit (-1, 3, context.settings().getIntValue ("pads.xyBus", -1)));

    store.applyPattern();
    store.pushLab();
    store.rebuildAllSounds();
    player.rebuildArrangement();
    lastSaveTime = context.now();

    for (const auto& problem : problems)
        context.showError (problem);
}

namespace
{
/// What one save writes, copied so that the saver thread needs nothing of the studio.
struct SaveJob
{
    Kit kit;
    Groove groove;
    juce::File kitFile, sessionFile, grooveFile;
    juce::String sessionName;
    /// The records of takes the groove holds now: they go once it is written.
    juce::Array<juce::File> journals;
};

/// Any thread: writes the job's files; what failed, as the error box says it. Once the groove
/// is written, the records of its takes go; when it is not, they stay in `job`.
juce::StringArray write (SaveJob& job)
{
    juce::StringArray failures;
    const auto kitValue = job.kit.toVar();
    if (auto error = writeJsonFile (job.kitFile, kitValue); error.isNotEmpty())
        failures.add ("kit.json: " + error);
    if (job.sessionName.isNotEmpty())
        if (auto error = writeJsonFile (job.sessionFile, kitValue); error.isNotEmpty())
            failures.add ("the session \"" + job.sessionName + "\": " + error);
    if (auto error = writeGrooveFile (job.grooveFile, job.groove); error.isNotEmpty())
        failures.add ("groove.json: " + error);
    else
    {
        // Through the guard: a record or spool the saved groove names (a damaged record's
        // doing) stays, so the groove never names a missing file.
        const auto phrasesFolder = job.grooveFile.getParentDirectory().getChildFile ("Phrases");
        ombrex::InUseGuard guard ("groove", phrasesFolder, "after the save");
        keepGrooveUses (guard, phrasesFolder, job.groove);
        for (const auto& journal : job.journals)
        {
            guard.remove (journal, "the record of a take the saved groove holds");
            guard.remove (TakeJournal::spoolFor (journal), "the spooled audio of a take the saved groove holds");
        }
        job.journals.clear();
    }
    return failures;
}
}

bool StudioFiles::reportSave (const juce::StringArray& failures)
{
    if (failures.isEmpty())
    {
        saveFailureShown = false;
        return true;
    }
    // The changes are still only in memory: keep the flag so the next tick tries again,
    // and tell the user once rather than every second.
    context.setChanged (true);
    ombrex::log ("pads", "save failed: " + failures.joinIntoString ("; "));
    if (! saveFailureShown)
    {
        saveFailureShown = true;
        context.showError ("Your pads and groove couldn't be saved (" + failures.joinIntoString ("; ")
                           + "). Tamberlo keeps trying; free some space or check the data folder's permissions.");
    }
    return false;
}

void StudioFiles::adoptSession()
{
    if (! sessionUnsaved)
        return;
    sessionUnsaved = false;
    context.settings().setValue ("pads.session", session);
}

bool StudioFiles::save()
{
    // A background save still running would otherwise land after this one.
    store.finishBackgroundWork();
    finishBackgroundWork();
    lastSaveTime = context.now();
    adoptSession();
    SaveJob job { kit,
                  groove,
                  context.padsFolder().getChildFile ("kit.json"),
                  sessionFile (session),
                  context.grooveFolder().getChildFile ("groove.json"),
                  session,
                  context.journalsForSave() };
    const auto failures = write (job);
    context.journalsNotSaved (job.journals);
    if (failures.isEmpty())
        context.setChanged (false);
    return reportSave (failures);
}

void StudioFiles::saveSoon()
{
    lastSaveTime = context.now();
    adoptSession();
    // Cleared now: an edit made while the files are written sets it again, and so does a
    // failed write when its result comes back.
    context.setChanged (false);
    auto job = std::make_shared<SaveJob> (SaveJob { kit, groove, context.padsFolder().getChildFile ("kit.json"),
                                                    sessionFile (session), context.grooveFolder().getChildFile ("groove.json"),
                                                    session, context.journalsForSave() });
    ++sessionsBeingWritten[session];
    saver.addJob ([this, job, token = context.liveness().token()] {
        auto failures = write (*job);
        {
            const std::lock_guard<std::mutex> held (finishedLock);
            finishedSaves.push_back ({ job->sessionName, std::move (failures), std::move (job->journals) });
        }
        token.post ([this] { takeBackgroundResults(); });
    });
}

ombrex::Notice StudioFiles::newNameRefusal (const juce::String& n) const
{
    if (n.isEmpty())
        return ombrex::Notice::guidance ("No session name", "Give the session a name.");
    const auto existing = sessions();
    if (existing.contains (n, true))
        return ombrex::Notice::guidance ("Session name taken", "There's already a session called " + n + ".");
    if (existing.size() >= maxSessions)
        return ombrex::Notice::guidance ("Too many sessions", "You have 99 sessions: delete one first.");
    return {};
}

ombrex::Notice StudioFiles::newSession (const juce::String& name)
{
    const auto n = cleanName (name);
    if (const auto refusal = newNameRefusal (n); refusal.message.isNotEmpty())
        return refusal;
    saveSoon();
    session = n;
    loadKit (Kit());
    juce::NamedValueSet values;
    values.set ("action", "new");
    Analytics::event ("pads_session", values);
    return {};
}

ombrex::Notice StudioFiles::saveSessionAs (const juce::String& name)
{
    const auto n = cleanName (name);
    if (const auto refusal = newNameRefusal (n); refusal.message.isNotEmpty())
        return refusal;
    saveSoon();
    session = n;
    context.settings().setValue ("pads.session", n);
    saveSoon();
    context.sendChangeMessage();
    juce::NamedValueSet values;
    values.set ("action", "save_as");
    Analytics::event ("pads_session", values);
    return {};
}

ombrex::Notice StudioFiles::renameSession (const juce::String& name)
{
    const auto n = cleanName (name);
    if (n.isEmpty())
        return ombrex::Notice::guidance ("No session name", "Give the session a name.");
    if (n == session)
        return {};
    if (sessions().contains (n, true))
        return ombrex::Notice::guidance ("Session name taken", "There's already a session called " + n + ".");
    if (! save())
        return ombrex::Notice::failure ("Couldn't rename the session.");
    const auto from = sessionFile (session), to = sessionFile (n);
    if (! from.moveFileTo (to))
        return ombrex::Notice::failure ("Couldn't rename the session.");
    session = n;
    context.settings().setValue ("pads.session", n);
    context.sendChangeMessage();
    juce::NamedValueSet values;
    values.set ("action", "rename");
    Analytics::event ("pads_session", values);
    return {};
}

ombrex::Notice StudioFiles::deleteSession (const juce::String& name)
{
    // A save still queued for it would write the file again.
    finishBackgroundWork();
    const auto names = sessions();
    if (names.size() < 2)
        return ombrex::Notice::guidance ("Only session", "This is your only session: make another before deleting it.");
    if (! sessionFile (name).deleteFile())
        return ombrex::Notice::failure ("Couldn't delete the session " + name + ".");
    juce::NamedValueSet values;
    values.set ("action", "delete");
    Analytics::event ("pads_session", values);
    if (name != session)
    {
        context.sendChangeMessage();
        return {};
    }
    // Nothing is saved back under the deleted name: the first other session opens.
    session = {};
    for (const auto& other : names)
        if (other != name)
            return openSession (other);
    return {};
}

ombrex::Notice StudioFiles::openSession (const juce::String& name)
{
    if (name == session)
        return {};
    // The file may still be waiting in the saver's queue (a quick switch back).
    if (sessionsBeingWritten.count (name) > 0)
    {
        store.finishBackgroundWork();
        finishBackgroundWork();
    }
    Kit opened;
    if (readKitFile (sessionFile (name), opened, false).outcome != FileRead::read)
        return ombrex::Notice::failure ("Couldn't read the session " + name + ".");
    saveSoon();
    session = name;
    loadKit (std::move (opened));
    juce::NamedValueSet values;
    values.set ("action", "open");
    Analytics::event ("pads_session", values);
    return {};
}

void StudioFiles::loadKit (Kit newKit)
{
    padEngine.setPlaying (false);
    padEngine.clearCurrentStep();
    Event fade;
    fade.type = Event::fadeAll;
    padEngine.push (fade);

    kit = std::move (newKit);
    if (kit.banks.empty())
        kit.banks.emplace_back();
    selection.reset();
    generator.clearUndo();
    undo.clear();

    tempo.publishTransport();
    store.applyPattern();
    store.pushLab();
    store.rebuildAllSounds (false);
    context.settings().setValue ("pads.session", session);
    saveSoon();
    context.sendChangeMessage();
}

std::vector<ChainPreset> StudioFiles::savedChains() const
{
    return readChainsFile (context.padsFolder().getChildFile ("chains.json"));
}

juce::String StudioFiles::writeChains (const std::vector<ChainPreset>& chains) const
{
    return writeChainsFile (context.padsFolder().getChildFile ("chains.json"), chains);
}

void StudioFiles::saveChain (const juce::String& name, const Chain& chain)
{
    const auto stored = name.trim().substring (0, maxChainNameLength).trim();
    if (stored.isEmpty())
        return;
    auto chains = savedChains();
    std::erase_if (chains, [&stored] (const ChainPreset& c) { return c.name == stored; });
    chains.push_back ({ stored, chain });
    if (const auto failure = writeChains (chains); failure.isNotEmpty())
    {
        context.showError ("Couldn't save the chain: " + failure);
        return;
    }
    context.labUsed ("chain_save");
    context.sendChangeMessage();
}

void StudioFiles::deleteChain (const juce::String& name)
{
    auto chains = savedChains();
    std::erase_if (chains, [&name] (const ChainPreset& c) { return c.name == name; });
    if (const auto failure = writeChains (chains); failure.isNotEmpty())
        context.showError ("Couldn't delete the chain: " + failure);
    context.sendChangeMessage();
}

void StudioFiles::autosave()
{
    // About once a second, on the saver thread; a failed save sets the flag again and is
    // tried again.
    if (context.changed() && (uint32_t) (context.now() - lastSaveTime) > 1000)
        saveSoon();
}

void StudioFiles::takeBackgroundResults()
{
    std::vector<FinishedSave> saves;
    {
        const std::lock_guard<std::mutex> held (finishedLock);
        saves.swap (finishedSaves);
    }
    for (const auto& save : saves)
    {
        if (auto found = sessionsBeingWritten.find (save.session); found != sessionsBeingWritten.end() && --found->second <= 0)
            sessionsBeingWritten.erase (found);
        context.journalsNotSaved (save.journals);
        reportSave (save.failures);
    }
}

void StudioFiles::finishBackgroundWork()
{
    waitForSaves();
    takeBackgroundResults();
}

void StudioFiles::waitForSaves()
{
    // One thread runs the saves in order, so a marker job ends after them all.
    juce::WaitableEvent done;
    saver.addJob ([&done] { done.signal(); });
    done.wait();
}
