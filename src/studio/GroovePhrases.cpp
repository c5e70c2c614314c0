// The groove's phrase audio: files of new phrases, phrases cut from library tracks,
// peaks for drawing, overdub layers and the list of files to delete at the next start.
// Message thread, but for the static writes of files.
#include "studio/GroovePhrases.h"
#include "sampler/SamplerFiles.h"
#include "core/FileNames.h"
#include "core/UsageEvents.h"
#include "sampler/Groove.h"
#include "sampler/SampleAudio.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePlayer.h"
#include "studio/SampleStore.h"
#include "studio/StudioContext.h"
#include <algorithm>
#include <cmath>

using namespace ombrex::sampler;

namespace
{
// phrasePeaks spreads a phrase of whatever length over this many peaks: 88200 samples give about
// 172 samples to each.
constexpr int peakCount = 512;

/// Adds `pass` into `mix` on channels 0 and 1 over the shorter length.
void addInto (juce::AudioBuffer<float>& mix, const juce::AudioBuffer<float>& pass)
{
    // JUCE sets this flag on a buffer known to hold silence, so there is nothing to add.
    if (pass.hasBeenCleared())
        return;
    // The mix keeps its length: a longer pass is cut at the mix's end, a shorter one leaves the
    // rest of the mix as it was. A mono pass reaches channel 0 alone.
    const int n = std::min (mix.getNumSamples(), pass.getNumSamples());
    for (int c = 0; c < 2 && c < mix.getNumChannels() && c < pass.getNumChannels(); ++c)
        mix.addFrom (c, 0, pass, c, 0, n);
}

}

// The trim comes after the cut, so a name cut just behind a space doesn't leave two spaces before
// the id. The id keeps phrases of equal names apart: "Bass" with id 0a1b2c3d4e5f becomes "Bass
// 0a1b2c3d4e5f.wav".
juce::String GroovePhrases::phraseFileName (const juce::String& name, const juce::String& id)
{
    return ombrex::fileNameFor (name, "Phrase").substring (0, 40).trim() + " " + id + ".wav";
}

GroovePhrases::GroovePhrases (StudioContext& c, Groove& g, SampleStore& s, GrooveEdits& e, GroovePlayer& p)
    : context (c), groove (g), store (s), edits (e), player (p)
{
}

juce::String GroovePhrases::newPhraseID()
{
    return ombrex::sampler::newPhraseId();
}

// The cache is keyed by file, not by phrase id, so a phrase that gets a new mix file gets new
// peaks without further work. The returned reference points into the cache and holds until
// replacePhraseAudio erases that file's entry.
const std::vector<float>& GroovePhrases::phrasePeaks (const juce::String& phraseId)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<float> none;
    const auto* phrase = groove.phrase (phraseId);
    if (phrase == nullptr)
        return none;
    if (auto it = peaksCache.find (phrase->file); it != peaksCache.end())
        return it->second;
    const auto* audio = store.cachedPhrase (phrase->file);
    // Nothing is cached here, so a later call tries the audio again.
    if (audio == nullptr)
        return none;
    const auto& buffer = audio->buffer;
    const long long n = buffer.getNumSamples();
    std::vector<float> peaks ((size_t) peakCount, 0.0f);
    if (! buffer.hasBeenCleared())
    {
        // The sample count is a long long so that j * n can't overflow: in 32 bits it would from
        // about 4.2 million samples, some 95 seconds at 44.1 kHz.
        for (int j = 0; j < peakCount; ++j)
        {
            const long long from = j * n / peakCount;
            // Each stretch covers at least one sample, so phrases shorter than 512 samples still
            // fill all the peaks. With 100 samples, peak 0 reads sample 0 and peak 511 reads
            // sample 99. An empty buffer gives to = from = 0, and the peak stays 0.
            const long long to = std::min (n, std::max (from + 1, (j + 1) * n / peakCount));
            float peak = 0;
            for (int c = 0; c < 2 && c < buffer.getNumChannels(); ++c)
                if (to > from)
                    peak = std::max (peak, buffer.getMagnitude (c, (int) from, (int) (to - from)));
            // Float audio may go over full scale; the drawing expects 0..1.
            peaks[(size_t) j] = std::min (peak, 1.0f);
        }
    }
    return peaksCache.insert_or_assign (phrase->file, std::move (peaks)).first->second;
}

// The file is written first, and a failed write leaves the store untouched. After that the store
// keeps a copy under the new file name, so the caller's buffer stays its own.
juce::String GroovePhrases::writePhraseAudio (const juce::AudioBuffer<float>& audio, const juce::String& name, double rate,
                                              juce::String* problem)
{
    const auto file = writePhraseFile (phrasesFolder(), audio, name, rate, problem);
    if (file.isEmpty())
        return {};
    Audio copy;
    copy.buffer.makeCopyOf (audio);
    copy.rate = rate;
    store.keepPhrase (file, std::move (copy));
    return file;
}

juce::File GroovePhrases::phrasesFolder() const
{
    return context.grooveFolder().getChildFile ("Phrases");
}

// Touches no member, neither the store nor the peaks, which is what lets other threads call it.
// The audio has to be handed to the store separately on the message thread.
juce::String GroovePhrases::writePhraseFile (const juce::File& folder, const juce::AudioBuffer<float>& audio,
                                             const juce::String& name, double rate, juce::String* problem)
{
    const auto file = freshPhraseFile (folder, name);
    return writePhraseFileAs (folder, file, audio, rate, problem) ? file : juce::String();
}

juce::String GroovePhrases::freshPhraseFile (const juce::File& folder, const juce::String& name)
{
    // A fresh id per write; an existing file of the same name is never written over.
    auto file = phraseFileName (name, newPhraseID());
    while (folder.getChildFile (file).exists())
        file = phraseFileName (name, newPhraseID());
    return file;
}

bool GroovePhrases::writePhraseFileAs (const juce::File& folder, const juce::String& file, const juce::AudioBuffer<float>& audio,
                                       double rate, juce::String* problem)
{
    // writeWavFile answers with the cause of a failure; an empty string means the file was
    // written.
    if (const auto failed = writeWavFile (folder.getChildFile (file), audio, rate); failed.isNotEmpty())
    {
        if (problem != nullptr)
            *problem = failed;
        return false;
    }
    return true;
}

// The file name stays the same while its audio changes, so the peaks must be dropped by hand;
// phrasePeaks would go on finding the old ones under that name.
void GroovePhrases::replacePhraseAudio (const juce::String& file, ombrex::sampler::Audio audio)
{
    store.keepPhrase (file, std::move (audio));
    peaksCache.erase (file);
}

void GroovePhrases::trashPhraseFile (const juce::String& file)
{
    // A phrase can be without a file, and an empty name must not reach the list of files to
    // delete.
    if (file.isEmpty())
        return;
    ombrex::sampler::trashFiles (phrasesFolder(), juce::StringArray (file));
    store.forgetPhrase (file);
}

// Everything that can fail, from finding the source to writing the file, comes before the undo
// step, so an error leaves the groove and its history as they were. The arrangement isn't rebuilt,
// as no clip plays the new phrase yet.
void GroovePhrases::addPhraseFromTrack (const juce::String& trackId, std::optional<ombrex::StemKind> stem, double start, int bars)
{
    const auto& host = context.host();
    std::optional<StudioHost::Track> track;
    // The host's functions are optional. Without one the track or the source stays empty, and the
    // check below reports it.
    if (host.track)
        track = host.track (trackId);
    juce::File source;
    if (track.has_value())
        source = ! stem.has_value() ? track->file : host.stemFile ? host.stemFile (trackId, *stem) : juce::File();
    if (! track.has_value() || ! source.existsAsFile())
    {
        if (stem.has_value())
            context.showGuidance ("Stems not split", "Split this track's stems first.");
        else
            context.showError ("This track's file is missing.");
        return;
    }
    if (! track->grid.has_value())
    {
        context.showGuidance ("No beat grid yet", "This track has no beat grid yet: wait for its analysis.");
        return;
    }
    bars = juce::jlimit (1, maxPhraseBars, bars);
    const auto& grid = *track->grid;
    // Beats are counted in fours, and the start moves up to the next multiple: beat 9 gives bar 3,
    // which is beat 12. The small subtraction absorbs rounding, so a start at beat 8.0000005 stays
    // on bar 2 instead of skipping to bar 3.
    const double b = std::ceil ((grid.beatAt (start) - 0.000001) / 4);
    // Both ends are read from the grid rather than computed from one tempo. For b = 3 and 4 bars
    // they are the times of beats 12 and 28.
    const double t0 = grid.beatTime (4 * b), t1 = grid.beatTime (4 * b + 4.0 * bars);
    auto audio = readRegion (source, t0, t1, 600);
    // Written as a negation so that a NaN time is refused too. The tempo below divides by t1 - t0,
    // which has to be above zero.
    if (audio.buffer.getNumSamples() == 0 || ! (t1 > t0))
    {
        context.showError ("Couldn't read " + source.getFileName());
        return;
    }
    // A track that ends inside the last bar gives silence up to the bar line, so the
    // phrase still lasts exactly its bars at its tempo.
    const int wanted = (int) std::min<double> (std::llround ((t1 - t0) * audio.rate), 600.0 * audio.rate);
    // The samples read are kept and the added ones zeroed; audio that is already long enough isn't
    // cut.
    if (audio.buffer.getNumSamples() < wanted)
        audio.buffer.setSize (2, wanted, true, true, false);

    Phrase phrase;
    phrase.id = newPhraseID();
    phrase.name = track->title + (stem.has_value() ? " " + juce::String (ombrex::stemShortName (*stem)) : juce::String());
    phrase.bars = bars;
    // Four beats a bar over the seconds cut out: 4 bars in 8 seconds give 4 * 60 * 4 / 8 = 120
    // BPM, held within the range the groove's tempo has.
    phrase.bpm = juce::jlimit (40.0, 250.0, 4 * 60.0 * bars / (t1 - t0));
    phrase.gain = 1;
    phrase.file = phraseFileName (phrase.name, phrase.id);
    const auto file = context.grooveFolder().getChildFile ("Phrases").getChildFile (phrase.file);
    if (file.exists() || ! writeWav (file, audio.buffer, audio.rate))
    {
        context.showError ("Couldn't save the phrase in \"" + file.getParentDirectory().getFullPathName() + "\".");
        return;
    }
    store.keepPhrase (phrase.file, std::move (audio));

    // The step must be taken before the phrase is added, or undo would bring back a groove that
    // already has it. An empty label doesn't merge with the step before.
    edits.checkpointGroove ({});
    groove.phrases.push_back (phrase);
    edits.selectPhrase (phrase.id);
    context.markChanged();

    juce::NamedValueSet values;
    values.set ("source", stem.has_value() ? "stem" : "track");
    values.set ("bars", bars);
    Analytics::event ("groove_phrase", values);
}

// The phrases keep their file names, so the groove's own data needs no edit and no undo step. The
// arrangement is rebuilt once, after the last file's audio is in the store.
void GroovePhrases::takeRelinked (std::vector<std::pair<juce::String, Audio>> written)
{
    for (auto& [file, audio] : written)
        replacePhraseAudio (file, std::move (audio));
    player.rebuildArrangement();
    context.markChanged();
}

void GroovePhrases::removePhrase (const juce::String& id)
{
    const auto* phrase = groove.phrase (id);
    if (phrase == nullptr)
        return;
    edits.checkpointGroove ({});
    const auto file = phrase->file;
    const auto layers = phrase->layers;
    trashPhraseFile (file);
    for (const auto& layer : layers)
        trashPhraseFile (layer);
    auto& list = groove.phrases;
    list.erase (std::remove_if (list.begin(), list.end(), [&id] (const Phrase& p) { return p.id == id; }), list.end());
    // Clips refer to a phrase by its id, so those left behind would point at nothing.
    for (auto& track : groove.tracks)
        track.clips.erase (
            std::remove_if (track.clips.begin(), track.clips.end(), [&id] (const Clip& c) { return c.phrase == id; }),
            track.clips.end());
    if (edits.selectedPhrase() == id)
        edits.selectPhrase ({});
    // The selected clip may have been one of those just removed. Track -1 stands for no clip.
    if (groove.clipAt (edits.selectedClipTrack(), edits.selectedClipBar()) == nullptr)
        edits.selectClip (-1, edits.selectedClipBar());
    player.rebuildArrangement();
    context.markChanged();
}

// Runs the three stages in a row: choosing names, writing files, taking them over. The phrase is
// changed in the last one alone, so a failure before it leaves the phrase as it was.
bool GroovePhrases::writeLayers (Phrase& phrase, const std::vector<juce::AudioBuffer<float>>& layers, juce::String* problem)
{
    const auto* first = store.cachedPhrase (phrase.file);
    if (first == nullptr)
    {
        if (problem != nullptr)
            *problem = "the phrase's audio couldn't be read";
        return false;
    }
    WrittenLayers written;
    const auto folder = phrasesFolder();
    if (! writeLayerFiles (folder, *first, layers, layerFileNames (folder, phrase, (int) layers.size()), written, problem))
    {
        // Pass files nobody lists are deleted at the next start.
        for (const auto& f : written.passes)
            trashPhraseFile (f);
        return false;
    }
    takeLayers (phrase, std::move (written));
    return true;
}

// The order matters to writeLayerFiles: the passes first, in their order, and the mix's name last.
juce::StringArray GroovePhrases::layerFileNames (const juce::File& folder, const Phrase& phrase, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        // Fresh against the names chosen before it as well as the files there.
        auto name = freshPhraseFile (folder, phrase.name + " layer " + juce::String (phrase.layers.size() + i + 1));
        while (names.contains (name))
            name = freshPhraseFile (folder, phrase.name + " layer " + juce::String (phrase.layers.size() + i + 1));
        names.add (name);
    }
    names.add (freshPhraseFile (folder, phrase.name));
    return names;
}

bool GroovePhrases::writeLayerFiles (const juce::File& folder, const Audio& base,
                                     const std::vector<juce::AudioBuffer<float>>& layers, const juce::StringArray& names,
                                     WrittenLayers& written, juce::String* problem)
{
    jassert (names.size() == (int) layers.size() + 1);
    Audio mix;
    mix.buffer.makeCopyOf (base.buffer);
    mix.rate = base.rate;
    // Each pass is written alone, without the audio below it, since undoLayer later adds the
    // passes up again from their files. The mix grows in memory meanwhile and is written last.
    // Nothing is resampled: the passes must have the base's rate.
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& pass = layers[i];
        addInto (mix.buffer, pass);
        const auto& file = names[(int) i];
        if (! writePhraseFileAs (folder, file, pass, base.rate, problem))
            return false;
        // Listed once its write has succeeded, so after a failure the caller knows exactly which
        // files to clean up.
        written.passes.add (file);
        Audio copy;
        copy.buffer.makeCopyOf (pass);
        copy.rate = base.rate;
        written.audio.emplace_back (file, std::move (copy));
    }
    const auto& mixFile = names[names.size() - 1];
    if (! writePhraseFileAs (folder, mixFile, mix.buffer, base.rate, problem))
        return false;
    written.mix = mixFile;
    written.audio.emplace_back (mixFile, std::move (mix));
    return true;
}

// Takes no undo step and rebuilds no arrangement; both are left to the caller.
void GroovePhrases::takeLayers (Phrase& phrase, WrittenLayers written)
{
    for (auto& [file, audio] : written.audio)
        replacePhraseAudio (file, std::move (audio));
    // layers[0] is the phrase's audio from before any overdub and must outlive the mixes. File A
    // with pass P1 becomes layers A, P1 and file M1; adding P2 then trashes M1 and gives layers A,
    // P1, P2 and file M2.
    if (phrase.layers.isEmpty())
        phrase.layers.add (phrase.file);
    else if (phrase.file != phrase.layers[0])
        trashPhraseFile (phrase.file); // an earlier mix
    phrase.layers.addArray (written.passes);
    phrase.file = written.mix;
}

// Builds the shorter mix from the layer files, as a pass isn't subtracted from the current mix.
// With layers A, P1, P2 it writes A + P1 to a new file, then trashes the old mix and P2. Missing
// files and failed writes return before the undo step, with the groove unchanged.
void GroovePhrases::undoLayer (int track, int bar)
{
    const auto* clip = groove.clipAt (track, bar);
    const auto* found = clip != nullptr ? groove.phrase (clip->phrase) : nullptr;
    // A single layer is the original audio, with no pass left to take off.
    if (found == nullptr || found->layers.size() < 2)
        return;
    const auto id = found->id;
    const auto layers = found->layers;

    // The mix of every pass but the last.
    const auto* first = store.cachedPhrase (layers[0]);
    if (first == nullptr)
    {
        context.showError ("A layer's file is missing: " + layers[0]);
        return;
    }
    juce::AudioBuffer<float> mix;
    mix.makeCopyOf (first->buffer);
    const double rate = first->rate;
    for (int i = 1; i < layers.size() - 1; ++i)
    {
        const auto* pass = store.cachedPhrase (layers[i]);
        if (pass == nullptr)
        {
            context.showError ("A layer's file is missing: " + layers[i]);
            return;
        }
        addInto (mix, pass->buffer);
    }

    // With one pass on top of the original, taking it off leaves the original, so its file is used
    // again and nothing is written.
    auto newFile = layers[0];
    if (layers.size() > 2)
    {
        const auto* p = groove.phrase (id);
        newFile = writePhraseAudio (mix, p->name, rate);
        if (newFile.isEmpty())
        {
            context.showError ("Couldn't write the phrase without its last layer in \""
                               + context.grooveFolder().getChildFile ("Phrases").getFullPathName() + "\".");
            return;
        }
    }
    edits.checkpointGroove ({});
    for (auto& p : groove.phrases)
    {
        if (p.id != id)
            continue;
        // The original is still layers[0] and must stay; anything else in p.file is a mix the new
        // file replaces.
        if (p.file != p.layers[0])
            trashPhraseFile (p.file);
        trashPhraseFile (p.layers[p.layers.size() - 1]);
        p.layers.remove (p.layers.size() - 1);
        p.file = newFile;
        break;
    }
    player.rebuildArrangement();
    context.markChanged();
    Analytics::event ("groove_undo_layer", {});
}
