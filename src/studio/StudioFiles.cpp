// The sampler's files: load at start, autosave, sessions and saved chains.
#include "studio/SamplerStudio.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "sampler/SamplerFiles.h"

using namespace ombrex::sampler;

namespace
{
constexpr int maxSessions = 99;
}

juce::String SamplerStudio::cleanName (const juce::String& text)
{
    return text.trim().removeCharacters ("/\\:*?\"<>|").substring (0, 60).trim();
}

juce::File SamplerStudio::sessionFile (const juce::String& name) const
{
    return padsFolder().getChildFile ("Sessions").getChildFile (juce::File::createLegalFileName (name) + ".json");
}

juce::StringArray SamplerStudio::sessions() const
{
    juce::StringArray names;
    for (const auto& file : padsFolder().getChildFile ("Sessions").findChildFiles (juce::File::findFiles, false, "*.json"))
        names.add (file.getFileNameWithoutExtension());
    // A session just made exists before the saver has written its file.
    for (const auto& pending : sessionsBeingWritten)
        if (pending.first.isNotEmpty())
            names.addIfNotAlreadyThere (juce::File::createLegalFileName (pending.first));
    names.sortNatural();
    return names;
}

void SamplerStudio::publishTransport()
{
    padEngine->bpm.store (kit.bpm);
    padEngine->swing.store (kit.swing);
    padEngine->volume.store ((float) kit.volume);
    syncedTempo = kit.bpm;
}

void SamplerStudio::load()
{
    juce::StringArray problems;
    const auto kitRead = readKitFile (padsFolder().getChildFile ("kit.json"), kit);
    if (kitRead.outcome == FileRead::damaged)
        problems.add ("Your pads kit " + kitRead.error);
    if (kit.banks.empty())
        kit.banks.emplace_back();

    sessionName = settings().getValue ("pads.session");
    if (sessionName.isEmpty() || ! sessionFile (sessionName).existsAsFile())
    {
        // The first start, or a session file removed behind our back: the working kit
        // becomes that session.
        if (sessionName.isEmpty())
            sessionName = "My kit";
        if (const auto error = writeKitFile (sessionFile (sessionName), kit); error.isNotEmpty())
            problems.add ("The session \"" + sessionName + "\" couldn't be written: " + error);
        settings().setValue ("pads.session", sessionName);
    }

    const auto grooveRead = readGrooveFile (grooveFolder().getChildFile ("groove.json"), groove);
    if (grooveRead.outcome == FileRead::damaged)
        problems.add ("Your groove " + grooveRead.error);
    emptyTrash (grooveFolder().getChildFile ("Phrases"), groove);

    publishTransport();
    padEngine->xyOn.store (false);
    padEngine->xyX.store (0.5f);
    padEngine->xyY.store (0.0f);
    padEngine->xyBus.store (juce::jlimit (-1, 3, settings().getIntValue ("pads.xyBus", -1)));

    applyPattern();
    pushLab();
    rebuildAllSounds();
    rebuildArrangement();
    lastSaveTime = now();

    for (const auto& problem : problems)
        showError (problem);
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
};

/// Any thread: writes the job's files; what failed, as the error box says it.
juce::StringArray write (const SaveJob& job)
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
    return failures;
}
}

bool SamplerStudio::reportSave (const juce::StringArray& failures)
{
    if (failures.isEmpty())
    {
        saveFailureShown = false;
        return true;
    }
    // The changes are still only in memory: keep the flag so the next tick tries again,
    // and tell the user once rather than every second.
    changed = true;
    ombrex::log ("pads", "save failed: " + failures.joinIntoString ("; "));
    if (! saveFailureShown)
    {
        saveFailureShown = true;
        showError ("Your pads and groove couldn't be saved (" + failures.joinIntoString ("; ")
                   + "). Tamberlo keeps trying; free some space or check the data folder's permissions.");
    }
    return false;
}

bool SamplerStudio::save()
{
    // A background save still running would otherwise land after this one.
    finishBackgroundWork();
    lastSaveTime = now();
    const auto failures = write ({ kit, groove, padsFolder().getChildFile ("kit.json"), sessionFile (sessionName),
                                   grooveFolder().getChildFile ("groove.json"), sessionName });
    if (failures.isEmpty())
        changed = false;
    return reportSave (failures);
}

void SamplerStudio::saveSoon()
{
    lastSaveTime = now();
    // Cleared now: an edit made while the files are written sets it again, and so does a
    // failed write when its result comes back.
    changed = false;
    auto job = std::make_shared<SaveJob> (SaveJob { kit, groove, padsFolder().getChildFile ("kit.json"),
                                                    sessionFile (sessionName), grooveFolder().getChildFile ("groove.json"),
                                                    sessionName });
    ++sessionsBeingWritten[sessionName];
    saver.addJob ([this, job, token = alive.token()] {
        juce::Thread::setCurrentThreadName ("Ombrex pads saver");
        auto failures = write (*job);
        {
            const std::lock_guard<std::mutex> held (finishedLock);
            finishedSaves.emplace_back (job->sessionName, std::move (failures));
        }
        token.post ([this] { takeBackgroundResults(); });
    });
}

juce::String SamplerStudio::newSession (const juce::String& name)
{
    const auto n = cleanName (name);
    if (n.isEmpty())
        return "Give the session a name.";
    const auto existing = sessions();
    if (existing.contains (n, true))
        return "There's already a session called " + n + ".";
    if (existing.size() >= maxSessions)
        return "You have 99 sessions: delete one first.";
    saveSoon();
    sessionName = n;
    loadKit (Kit());
    juce::NamedValueSet values;
    values.set ("action", "new");
    Analytics::event ("pads_session", values);
    return {};
}

juce::String SamplerStudio::openSession (const juce::String& name)
{
    if (name == sessionName)
        return {};
    // The file may still be waiting in the saver's queue (a quick switch back).
    if (sessionsBeingWritten.count (name) > 0)
        finishBackgroundWork();
    juce::var object;
    if (readJsonObject (sessionFile (name), object).outcome != FileRead::read)
        return "Couldn't read the session " + name + ".";
    saveSoon();
    sessionName = name;
    loadKit (Kit::fromVar (object));
    juce::NamedValueSet values;
    values.set ("action", "open");
    Analytics::event ("pads_session", values);
    return {};
}

void SamplerStudio::loadKit (Kit newKit)
{
    padEngine->playing.store (false);
    padEngine->currentStep.store (-1);
    Event fade;
    fade.type = Event::fadeAll;
    padEngine->push (fade);

    kit = std::move (newKit);
    if (kit.banks.empty())
        kit.banks.emplace_back();
    currentBank = 0;
    selectedPad = 0;
    queuedBank = -1;
    padEngine->focusMask.store (soloHold ? (uint16_t) 1 : (uint16_t) 0);
    generatorUndo.entries.clear();
    variationCount = 0;
    undoStack.clear();
    redoStack.clear();
    lastPadsLabel = {};

    publishTransport();
    applyPattern();
    pushLab();
    rebuildAllSounds (false);
    settings().setValue ("pads.session", sessionName);
    saveSoon();
    sendChangeMessage();
}

std::vector<ChainPreset> SamplerStudio::savedChains() const
{
    return readChainsFile (padsFolder().getChildFile ("chains.json"));
}

juce::String SamplerStudio::writeChains (const std::vector<ChainPreset>& chains) const
{
    return writeChainsFile (padsFolder().getChildFile ("chains.json"), chains);
}
