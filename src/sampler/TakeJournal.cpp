#include "sampler/TakeJournal.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include <algorithm>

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

/// Deletes what a write cut short left beside the file: the temporary copy that would
/// have replaced it (".<name>_temp<digits>.<ext>"). The names deleted go into `deleted`.
void deleteCutShortCopies (const juce::File& folder, const juce::String& file, juce::StringArray& deleted)
{
    const juce::File target = folder.getChildFile (file);
    const auto pattern = "." + target.getFileNameWithoutExtension() + "_temp*" + target.getFileExtension();
    for (const auto& copy : folder.findChildFiles (juce::File::findFiles, false, pattern))
        if (copy.getParentDirectory() == folder && copy.deleteFile())
            deleted.add (copy.getFileName());
}

Phrase* phraseWithId (Groove& groove, const juce::String& id)
{
    for (auto& p : groove.phrases)
        if (p.id == id)
            return &p;
    return nullptr;
}

/// Places one journal's take; whether it changed the groove.
bool place (const TakeJournal& j, const juce::File& folder, Groove& groove, LeftTakes& result)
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
        if (there (j.mix) && folder.getChildFile (j.mix).deleteFile())
            result.deleted.add (j.mix);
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
    auto journals = phrasesFolder.findChildFiles (juce::File::findFiles, false, "*.take");
    // In the order they were written: a later take on the same bars replaces an earlier one.
    std::sort (journals.begin(), journals.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getLastModificationTime() < b.getLastModificationTime();
    });
    for (const auto& file : journals)
    {
        std::optional<TakeJournal> journal;
        const auto read =
            readJsonObject (file, [&journal] (const json::In& object) { journal = TakeJournal::fromJson (object); });
        if (read.outcome != FileRead::read || ! journal.has_value())
        {
            file.deleteFile();
            result.deleted.add (file.getFileName());
            continue;
        }
        for (const auto& name : journal->files())
            deleteCutShortCopies (phrasesFolder, name, result.deleted);
        if (place (*journal, phrasesFolder, groove, result))
        {
            ++result.placed;
            result.journals.add (file);
        }
        else
            file.deleteFile(); // held by the groove already, or nothing of it was written
    }
    return result;
}
}
