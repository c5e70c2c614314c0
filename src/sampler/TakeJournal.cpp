#include "sampler/TakeJournal.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include "core/Log.h"
#include <algorithm>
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
        targetName { "targetName" }, layers { "layers" }, mix { "mix" };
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

/** What the start may delete from the folder, and the deleting itself. A file the groove
    uses (the trash's guard) or that a take record names stays, whatever a record says of
    it: a damaged record, or one restored from a backup, may name a phrase's audio. Every
    name is taken as it stands, never as a pattern. Each deletion is logged with its cause. */
class StartCleaning
{
public:
    StartCleaning (const juce::File& f, const Groove& g, LeftTakes& r) : folder (f), groove (g), result (r) {}

    /// Counts the names a readable record holds, before any record is placed.
    void countNames (const TakeJournal& journal)
    {
        for (const auto& name : journal.files())
            ++named[name];
    }

    /// Deletes the folder's file `name` for the reason given, unless something uses it.
    /// `ownMentions` is how often the record deleting it names it itself: only other
    /// mentions keep it.
    bool remove (const juce::String& name, const juce::String& why, int ownMentions = 0)
    {
        const auto file = folder.getChildFile (name);
        if (name.isEmpty() || file.getParentDirectory() != folder || ! file.existsAsFile())
            return false;
        const auto found = named.find (name);
        const auto user = filesInUse (groove).count (name) > 0    ? "the groove uses it"
            : found != named.end() && found->second > ownMentions ? "a take record names it"
                                                                  : nullptr;
        if (user != nullptr)
        {
            ombrex::log ("groove", "kept " + name + " at the start (" + why + "): " + user);
            return false;
        }
        if (! file.deleteFile())
        {
            ombrex::log ("groove", "couldn't delete " + name + " at the start (" + why + ")");
            return false;
        }
        ombrex::log ("groove", "deleted " + name + " at the start: " + why);
        result.deleted.add (name);
        return true;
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
    const Groove& groove;
    LeftTakes& result;
    std::map<juce::String, int> named;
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
        cleaning.remove (j.mix, "the mix of a take whose layers weren't all written", mentions (j, j.mix));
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
    const auto fileName = [&bare] (const json::In& value) {
        auto name = json::fileName (value);
        bare = bare && name.isNotEmpty();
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
    // Names that are not bare file names would reach outside the folder: no journal.
    if (! bare || (j.phrases.empty() && j.target.isEmpty()))
        return std::nullopt;
    return j;
}

juce::File TakeJournal::fileFor (const juce::File& phrasesFolder, const juce::String& id)
{
    return phrasesFolder.getChildFile (id + ".take");
}

LeftTakes placeLeftTakes (const juce::File& phrasesFolder, Groove& groove)
{
    LeftTakes result;
    if (! phrasesFolder.isDirectory())
        return result;
    auto files = phrasesFolder.findChildFiles (juce::File::findFiles, false, "*.take");
    // In the order they were written: a later take on the same bars replaces an earlier one.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });
    // Every record is read before any is placed: what one names stays while another is placed.
    StartCleaning cleaning (phrasesFolder, groove, result);
    std::vector<std::optional<TakeJournal>> journals;
    for (const auto& file : files)
    {
        auto& journal = journals.emplace_back();
        const auto read =
            readJsonObject (file, [&journal] (const json::In& object) { journal = TakeJournal::fromJson (object); });
        if (read.outcome != FileRead::read)
            journal.reset();
        if (journal.has_value())
            cleaning.countNames (*journal);
    }
    for (size_t i = 0; i < journals.size(); ++i)
    {
        const auto& file = files.getReference ((int) i);
        const auto& journal = journals[i];
        if (! journal.has_value())
        {
            cleaning.remove (file.getFileName(), "a take record that can't be read");
            continue;
        }
        for (const auto& name : journal->files())
            cleaning.removeCutShortCopies (name);
        if (place (*journal, phrasesFolder, groove, result, cleaning))
        {
            ++result.placed;
            result.journals.add (file);
        }
        else
            cleaning.remove (file.getFileName(),
                             "the record of a take the groove holds already, or of which nothing was written");
    }
    return result;
}
}
