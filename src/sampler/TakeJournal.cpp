#include "sampler/TakeJournal.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include "core/Log.h"
#include <algorithm>
#include <limits>
#include <map>

namespace ombrex::sampler
{
namespace
{
using json::member;

struct Keys
{
    const json::Key track { "track" }, trackName { "trackName" }, bar { "bar" }, clipBars { "clipBars" }, phrases { "phrases" },
        id { "id" }, name { "name" }, file { "file" }, bpm { "bpm" }, bars { "bars" }, target { "target" },
        targetName { "targetName" }, layers { "layers" }, mix { "mix" }, spool { "spool" }, rate { "rate" },
        perPass { "perPass" }, passes { "passes" }, offset { "offset" }, loop { "loop" };
};

const Keys& keys()
{
    static const Keys k;
    return k;
}

/// How often a record names the file among its own.
int mentions (const TakeJournal& journal, const juce::String& name)
{
    const auto files = journal.files();
    return (int) std::count (files.begin(), files.end(), name);
}

/** What the start deletes from the folder, through the one guard: a file the groove uses,
    that a take record names, or a take record itself stays, whatever a record says of it:
    a damaged record, or one restored from a backup, may name a phrase's audio or another
    record. Every name is taken as it stands, never as a pattern. */
class StartCleaning
{
public:
    StartCleaning (const juce::File& f, const Groove& groove, ombrex::InUseGuard& g, LeftTakes& r)
        : folder (f), guard (g), result (r)
    {
        keepGrooveUses (guard, folder, groove);
    }

    /// Keeps the record and the names it holds, before any record is placed.
    void keepRecord (const juce::File& record, const TakeJournal* journal)
    {
        guard.keep (record, users::isRecord);
        if (journal != nullptr)
            for (const auto& name : journal->files())
                if (const auto file = folder.getChildFile (name); file.getParentDirectory() == folder)
                    guard.keep (file, users::record);
    }

    /// Deletes the folder's file `name` for the reason given, unless something uses it;
    /// `own` is the record deleting it, whose own mentions of it keep nothing.
    bool remove (const juce::String& name, const juce::String& why, const TakeJournal* own = nullptr)
    {
        const auto file = folder.getChildFile (name);
        if (name.isEmpty() || file.getParentDirectory() != folder)
            return false;
        const bool removed = guard.removeOwn (file, why, users::record, own != nullptr ? mentions (*own, name) : 0);
        if (removed)
            result.deleted.add (name);
        return removed;
    }

    /// Deletes a record that is done with (or can't be read) and then its spool.
    void removeRecord (const juce::File& record, const TakeJournal* journal, const juce::String& why)
    {
        if (! guard.removeOwn (record, why, users::isRecord, 1))
            return;
        result.deleted.add (record.getFileName());
        if (journal != nullptr && journal->spool.has_value())
            remove (journal->spool->file, "the spooled audio of a take record deleted", journal);
        else if (journal == nullptr)
            remove (TakeJournal::spoolFor (record).getFileName(), "the spooled audio of a take record deleted");
    }

    /// Deletes what a write cut short left beside the file: the temporary copy that would
    /// have replaced it (".<name>_temp<hex digits>.<ext>"), the name compared as it stands.
    void removeCutShortCopies (const juce::String& name)
    {
        const juce::File target = folder.getChildFile (name);
        const auto head = "." + target.getFileNameWithoutExtension() + "_temp", tail = target.getFileExtension();
        for (const auto& copy : hiddenFiles())
        {
            if (copy.length() <= head.length() + tail.length() || ! copy.startsWith (head) || ! copy.endsWith (tail))
                continue;
            const auto digits = copy.substring (head.length(), copy.length() - tail.length());
            if (digits.containsOnly ("0123456789abcdefABCDEF"))
                remove (copy, "a copy of " + name + " whose write was cut short");
        }
    }

private:
    const juce::File folder;
    ombrex::InUseGuard& guard;
    LeftTakes& result;
    std::optional<juce::StringArray> hidden;

    /// The names of the folder's hidden files, listed once.
    const juce::StringArray& hiddenFiles()
    {
        if (! hidden.has_value())
        {
            hidden.emplace();
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
                if (f.getFileName().startsWithChar ('.'))
                    hidden->add (f.getFileName());
        }
        return *hidden;
    }
};

Phrase* phraseWithId (Groove& groove, const juce::String& id)
{
    for (auto& p : groove.phrases)
        if (p.id == id)
            return &p;
    return nullptr;
}

/// Places one journal's take; whether it changed the groove.
bool place (const TakeJournal& j, const juce::File& folder, Groove& groove, LeftTakes& result, StartCleaning& cleaning)
{
    const auto there = [&folder] (const juce::String& name) {
        return name.isNotEmpty() && folder.getChildFile (name).existsAsFile();
    };
    const bool laneThere =
        j.track >= 0 && j.track < (int) groove.tracks.size() && groove.tracks[(size_t) j.track].name == j.trackName;
    const auto clipFor = [&] (const juce::String& phraseId) {
        if (! laneThere)
            return;
        Clip clip;
        clip.phrase = phraseId;
        clip.bar = j.bar;
        clip.bars = j.clipBars;
        groove.place (j.track, clip);
    };
    const bool layersThere = std::all_of (j.layers.begin(), j.layers.end(), there) && (j.layers.isEmpty() || there (j.mix));
    // Each pass written of a take that can't be layered as planned: a phrase of its own.
    const auto passesOnTheirOwn = [&] (const juce::String& name, double bpm, int bars) {
        juce::String last;
        int k = 0;
        for (const auto& layer : j.layers)
            if (there (layer))
            {
                Phrase p;
                p.id = newPhraseId();
                p.name = name + " pass " + juce::String (++k);
                p.file = layer;
                p.bpm = bpm;
                p.bars = bars;
                p.layers.add (layer);
                groove.phrases.push_back (p);
                last = p.id;
            }
        // The mix holds the phrase it was layered on, which is not there: nothing uses it.
        cleaning.remove (j.mix, "the mix of a take whose layers weren't all written", &j);
        return last;
    };

    if (j.target.isNotEmpty())
    {
        auto* target = phraseWithId (groove, j.target);
        if (target != nullptr && ! j.layers.isEmpty() && target->layers.contains (j.layers[0]))
            return false; // placed and saved before the journal could go
        if (target != nullptr && layersThere)
        {
            if (target->layers.isEmpty())
                target->layers.add (target->file);
            else if (target->file != target->layers[0])
                result.trash.add (target->file); // an earlier mix
            target->layers.addArray (j.layers);
            target->file = j.mix;
            clipFor (target->id);
            return true;
        }
        const auto last = passesOnTheirOwn (target != nullptr ? target->name : j.targetName,
                                            j.phrases.empty() ? 120.0 : j.phrases[0].bpm, j.clipBars);
        if (last.isNotEmpty())
            clipFor (last);
        return last.isNotEmpty();
    }

    if (std::all_of (j.phrases.begin(), j.phrases.end(), [&groove] (const auto& p) { return groove.phrase (p.id) != nullptr; }))
        return false; // placed and saved before the journal could go
    juce::String last;
    for (size_t i = 0; i < j.phrases.size(); ++i)
    {
        const auto& made = j.phrases[i];
        if (! there (made.file) || groove.phrase (made.id) != nullptr)
            continue;
        Phrase p;
        p.id = made.id;
        p.name = made.name;
        p.file = made.file;
        p.bpm = made.bpm;
        p.bars = made.bars;
        p.layers.add (made.file);
        // A loop overdub into a new phrase: its first pass, then the layers, under the mix.
        if (i == 0 && ! j.layers.isEmpty() && layersThere)
        {
            p.layers.addArray (j.layers);
            p.file = j.mix;
        }
        groove.phrases.push_back (p);
        last = p.id;
    }
    if (! j.layers.isEmpty() && ! layersThere && ! j.phrases.empty())
        if (const auto alone = passesOnTheirOwn (j.phrases[0].name, j.phrases[0].bpm, j.phrases[0].bars); alone.isNotEmpty())
            last = alone;
    if (last.isNotEmpty())
        clipFor (last);
    return last.isNotEmpty();
}
}

juce::StringArray TakeJournal::files() const
{
    juce::StringArray all;
    for (const auto& p : phrases)
        all.add (p.file);
    all.addArray (layers);
    if (mix.isNotEmpty())
        all.add (mix);
    if (spool.has_value())
        all.add (spool->file);
    return all;
}

juce::var TakeJournal::toVar() const
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.track, track);
    o->setProperty (k.trackName, trackName);
    o->setProperty (k.bar, bar);
    o->setProperty (k.clipBars, clipBars);
    juce::Array<juce::var> made;
    for (const auto& p : phrases)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty (k.id, p.id);
        m->setProperty (k.name, p.name);
        m->setProperty (k.file, p.file);
        m->setProperty (k.bpm, p.bpm);
        m->setProperty (k.bars, p.bars);
        made.add (juce::var (m));
    }
    o->setProperty (k.phrases, made);
    if (target.isNotEmpty())
    {
        o->setProperty (k.target, target);
        o->setProperty (k.targetName, targetName);
    }
    if (! layers.isEmpty())
    {
        juce::Array<juce::var> files;
        for (const auto& l : layers)
            files.add (l);
        o->setProperty (k.layers, files);
        o->setProperty (k.mix, mix);
    }
    if (spool.has_value())
    {
        auto* p = new juce::DynamicObject();
        p->setProperty (k.file, spool->file);
        p->setProperty (k.rate, spool->rate);
        p->setProperty (k.bpm, spool->bpm);
        p->setProperty (k.perPass, spool->perPass);
        p->setProperty (k.passes, spool->passes);
        p->setProperty (k.offset, spool->offset);
        p->setProperty (k.loop, spool->loop);
        o->setProperty (k.spool, juce::var (p));
    }
    return juce::var (o);
}

std::optional<TakeJournal> TakeJournal::fromJson (const json::In& v)
{
    const auto& k = keys();
    if (! json::isObject (v) || ! json::has (v, k.track))
        return std::nullopt;
    TakeJournal j;
    j.track = json::integer (member (v, k.track), -1, -1, maxTracks);
    j.trackName = json::text (member (v, k.trackName));
    j.bar = json::integer (member (v, k.bar), 0, 0, maxGrooveBars - 1);
    j.clipBars = json::integer (member (v, k.clipBars), 1, 1, maxGrooveBars);
    bool bare = true;
    // An audio file is never a record or a spool: a record naming one (itself, another)
    // would have the groove play it, and lose it when the record goes.
    const auto fileName = [&bare] (const json::In& value) {
        auto name = json::fileName (value);
        bare = bare && name.isNotEmpty() && ! name.endsWithIgnoreCase (".take") && ! name.endsWithIgnoreCase (".spool");
        return name;
    };
    json::forEach (member (v, k.phrases), [&] (const json::In& element) {
        NewPhrase p;
        p.id = json::text (member (element, k.id));
        p.name = json::text (member (element, k.name));
        p.file = fileName (member (element, k.file));
        p.bpm = json::number (member (element, k.bpm), 120, 40, 250);
        p.bars = json::integer (member (element, k.bars), 1, 1, maxPhraseBars);
        bare = bare && p.id.isNotEmpty();
        j.phrases.push_back (p);
    });
    j.target = json::text (member (v, k.target));
    j.targetName = json::text (member (v, k.targetName));
    json::forEach (member (v, k.layers), [&] (const json::In& element) { j.layers.add (fileName (element)); });
    if (! j.layers.isEmpty())
        j.mix = fileName (member (v, k.mix));
    if (json::has (v, k.spool))
    {
        const auto in = member (v, k.spool);
        Spool spool;
        spool.file = json::fileName (member (in, k.file));
        bare = bare && spool.file.endsWith (".spool") && spool.file.length() > 6;
        spool.rate = json::number (member (in, k.rate), 48000, 8000, 384000);
        spool.bpm = json::number (member (in, k.bpm), 120, 40, 250);
        spool.perPass = json::integer (member (in, k.perPass), 0, 0, std::numeric_limits<int>::max());
        spool.passes = json::integer (member (in, k.passes), 1, 1, 10000);
        spool.offset = json::integer (member (in, k.offset), 0, 0, std::numeric_limits<int>::max());
        spool.loop = json::boolean (member (in, k.loop), false);
        bare = bare && spool.perPass > 0;
        j.spool = spool;
    }
    // Names that are not bare file names would reach outside the folder: no journal.
    if (! bare || (j.phrases.empty() && j.target.isEmpty() && ! j.spool.has_value()))
        return std::nullopt;
    return j;
}

juce::File TakeJournal::fileFor (const juce::File& phrasesFolder, const juce::String& id)
{
    return phrasesFolder.getChildFile (id + ".take");
}

juce::File TakeJournal::spoolFor (const juce::File& journalFile)
{
    return journalFile.withFileExtension ("spool");
}

namespace
{
/// The folder's take records, oldest first, each with what it holds when it can be read.
std::vector<std::pair<juce::File, std::optional<TakeJournal>>> readRecords (const juce::File& phrasesFolder)
{
    std::vector<std::pair<juce::File, std::optional<TakeJournal>>> records;
    if (! phrasesFolder.isDirectory())
        return records;
    auto files = phrasesFolder.findChildFiles (juce::File::findFiles, false, "*.take");
    // In the order they were written: a later take on the same bars replaces an earlier one.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });
    for (const auto& file : files)
    {
        std::optional<TakeJournal> journal;
        const auto read =
            readJsonObject (file, [&journal] (const json::In& object) { journal = TakeJournal::fromJson (object); });
        if (read.outcome != FileRead::read)
            journal.reset();
        records.emplace_back (file, std::move (journal));
    }
    return records;
}
}

namespace
{
/// Whether the record's take is only in its spool: audio spooled, none of its phrases or
/// layers in the groove.
bool spooledOnly (const TakeJournal& j, const juce::File& folder, const Groove& groove)
{
    if (! j.spool.has_value())
        return false;
    // As a completed take is cut: less than 50 ms recorded is no take.
    const auto frames = folder.getChildFile (j.spool->file).getSize() / 8;
    if (frames < j.spool->perPass && frames <= (long long) (0.05 * j.spool->rate))
        return false;
    for (const auto& p : j.phrases)
        if (groove.phrase (p.id) != nullptr)
            return false;
    if (const auto* target = groove.phrase (j.target); target != nullptr && ! j.layers.isEmpty())
        return ! target->layers.contains (j.layers[0]);
    return true;
}
}

LeftTakes placeLeftTakes (const juce::File& phrasesFolder, Groove& groove, ombrex::InUseGuard& guard)
{
    LeftTakes result;
    // Every record is read before any is placed: what one names stays while another is placed.
    const auto records = readRecords (phrasesFolder);
    StartCleaning cleaning (phrasesFolder, groove, guard, result);
    for (const auto& [file, journal] : records)
        cleaning.keepRecord (file, journal.has_value() ? &*journal : nullptr);
    for (const auto& [file, journal] : records)
    {
        if (! journal.has_value())
        {
            cleaning.removeRecord (file, nullptr, "a take record that can't be read");
            continue;
        }
        for (const auto& name : journal->files())
            cleaning.removeCutShortCopies (name);
        if (place (*journal, phrasesFolder, groove, result, cleaning))
        {
            ++result.placed;
            result.journals.add (file);
        }
        else if (spooledOnly (*journal, phrasesFolder, groove))
            ombrex::log ("groove",
                         "kept " + file.getFileName()
                             + " at the start: its take, spooled, couldn't be made whole yet (tried again at the next start)");
        else
            cleaning.removeRecord (file, &*journal,
                                   "the record of a take the groove holds already, or of which nothing was written");
    }
    return result;
}

void keepGrooveFiles (ombrex::InUseGuard& guard, const juce::File& grooveFolder)
{
    const auto phrasesFolder = grooveFolder.getChildFile ("Phrases");
    Groove groove;
    if (readGrooveFile (grooveFolder.getChildFile ("groove.json"), groove, false).outcome == FileRead::damaged)
    {
        guard.keepFolder (phrasesFolder, "the groove's file can't be read");
        return;
    }
    keepGrooveUses (guard, phrasesFolder, groove);
    for (const auto& [file, journal] : readRecords (phrasesFolder))
    {
        guard.keep (file, users::isRecord);
        if (journal.has_value())
            for (const auto& name : journal->files())
                guard.keep (phrasesFolder.getChildFile (name), users::record);
    }
}
}

namespace ombrex::sampler
{
void keepGrooveUses (ombrex::InUseGuard& guard, const juce::File& phrasesFolder, const Groove& groove)
{
    guard.forget (users::groove);
    for (const auto& name : filesInUse (groove))
        if (const auto file = phrasesFolder.getChildFile (name); file.getParentDirectory() == phrasesFolder)
            guard.keep (file, users::groove);
}
}
