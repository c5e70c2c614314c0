/*
 * Rebuilds phrase files from the raw spool of a take whose recording or saving was cut off.
 * recover walks the *.take records, skips those that wholeOrPlaced finds complete or already in
 * the groove, and has cutPasses slice the spool into whole-bar buffers, each faded by fadeEnds.
 * The wave files are written first and the record that names them last, so a run stopped in
 * between leaves the old record to start from again. The groove is only read here.
 */
#include "studio/SpooledTakes.h"
#include "core/Log.h"
#include "sampler/SampleAudio.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include "sampler_engine/TakeSpool.h"
#include "studio/GroovePhrases.h"
#include <algorithm>
#include <cmath>
#include <map>

using namespace ombrex::sampler;

namespace SpooledTakes
{
void fadeEnds (juce::AudioBuffer<float>& pass, int offset, int n, double rate)
{
    // At 48000 Hz the ramp is 144 frames. Half of n is the ceiling, so the two ramps never overlap
    // on a short pass, and with n of 0 or 1 the loop doesn't run and nothing is divided by zero.
    const int f = std::min ((int) (0.003 * rate), n / 2);
    for (int k = 0; k < f; ++k)
        for (int c = 0; c < pass.getNumChannels(); ++c)
        {
            const float g = (float) k / (float) f;
            pass.setSample (c, offset + k, pass.getSample (c, offset + k) * g);
            pass.setSample (c, offset + n - 1 - k, pass.getSample (c, offset + n - 1 - k) * g);
        }
}

std::vector<juce::AudioBuffer<float>> cutPasses (const juce::File& spoolFile, const TakeJournal::Spool& spool, int& bars)
{
    std::vector<juce::AudioBuffer<float>> passes;
    if (! spoolFile.existsAsFile() || spool.perPass <= 0)
        return passes;
    const long long frames = std::min (TakeSpool::framesIn (spoolFile.getSize()), (long long) spool.perPass * spool.passes);
    // With 96000 frames per pass, 4 passes planned and 240000 frames in the spool, full is 2 and
    // partial 48000. When all planned passes are there, partial is 0, since the cap on frames
    // leaves nothing over.
    const int full = (int) (frames / spool.perPass);
    const int partial = full == spool.passes ? 0 : (int) (frames - (long long) full * spool.perPass);
    int basis = spool.perPass, count = full;
    if (partial > (int) (0.05 * spool.rate))
    {
        // A first pass that was cut short is kept even when looping, and its own length then
        // decides the bars.
        if (full == 0)
            count = 1, basis = partial;
        else
            count = spool.loop ? full : full + 1;
    }
    if (count == 0)
        return passes;
    const double barLength = 240.0 / spool.bpm * spool.rate;
    // At 120 bpm and 48000 Hz a bar is 96000 frames: a pass of 96000 at offset 0 gives 1 bar, at
    // offset 1000 it gives 2. The tiny subtraction keeps a rounding error from adding a bar to an
    // exact fit.
    bars = std::max (1, (int) std::ceil ((basis + spool.offset) / barLength - 0.000001));
    const int length = (int) std::llround (bars * barLength);
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> pass (2, length);
        pass.clear();
        const int available = i < full ? spool.perPass : partial;
        const int offset = spool.offset;
        const int n = std::max (0, std::min (length - offset, available));
        if (! TakeSpool::read (spoolFile, pass, offset, (long long) i * spool.perPass, n))
            return {};
        fadeEnds (pass, offset, n, spool.rate);
        passes.push_back (std::move (pass));
    }
    return passes;
}

namespace
{
/// Whether the take of the record is on disk whole, or the groove holds it already.
bool wholeOrPlaced (const TakeJournal& j, const juce::File& folder, const Groove& groove)
{
    // One phrase of the record in the groove is enough: the take was placed, and making it again
    // would double it.
    for (const auto& p : j.phrases)
        if (groove.phrase (p.id) != nullptr)
            return true;
    if (j.target.isNotEmpty() && ! j.layers.isEmpty())
        if (const auto* target = groove.phrase (j.target); target != nullptr && target->layers.contains (j.layers[0]))
            return true;
    // A record with neither phrases nor a target has only its spool to show, so the take was still
    // recording and there are no finished files to look for.
    if (j.phrases.empty() && j.target.isEmpty())
        return false;
    for (const auto& name : j.files())
        if (! folder.getChildFile (name).existsAsFile())
            return false;
    return true;
}
}

int recover (const juce::File& phrasesFolder, const Groove& groove)
{
    if (! phrasesFolder.isDirectory())
        return 0;
    // Take numbers go on from the groove's, and from those given here before.
    std::map<juce::String, int> taken;
    const auto nextNumber = [&] (const juce::String& lane) {
        auto found = taken.find (lane);
        if (found == taken.end())
        {
            int n = 1;
            // Counts by name: with two phrases starting "Drums take" in the groove the next number
            // is 3, then 4 from the map, also for a later record of the same lane.
            for (const auto& p : groove.phrases)
                n += p.name.startsWith (lane + " take") ? 1 : 0;
            found = taken.emplace (lane, n).first;
        }
        return found->second++;
    };
    int made = 0;
    for (const auto& record : phrasesFolder.findChildFiles (juce::File::findFiles, false, "*.take"))
    {
        std::optional<TakeJournal> read;
        if (readJsonObject (record, [&read] (const json::In& o) { read = TakeJournal::fromJson (o); }).outcome != FileRead::read
            || ! read.has_value() || ! read->spool.has_value() || wholeOrPlaced (*read, phrasesFolder, groove))
            continue;
        const auto& spool = *read->spool;
        const auto spoolFile = phrasesFolder.getChildFile (spool.file);
        int bars = 1;
        const auto passes = cutPasses (spoolFile, spool, bars);
        if (passes.empty())
            continue; // nothing recorded: placeLeftTakes deletes the record and its spool
        // Target and layers are not carried over, so a take that was being layered onto a phrase
        // comes back as phrases of its own.
        TakeJournal whole;
        whole.track = read->track;
        whole.trackName = read->trackName;
        whole.bar = read->bar;
        whole.clipBars = bars;
        whole.spool = spool;
        juce::StringArray written;
        bool failed = false;
        for (const auto& pass : passes)
        {
            TakeJournal::NewPhrase phrase;
            phrase.id = newPhraseId();
            phrase.name = read->trackName + " take " + juce::String (nextNumber (read->trackName));
            phrase.file = GroovePhrases::freshPhraseFile (phrasesFolder, phrase.name);
            phrase.bpm = spool.bpm;
            phrase.bars = bars;
            if (const auto problem = writeWavFile (phrasesFolder.getChildFile (phrase.file), pass, spool.rate);
                problem.isNotEmpty())
            {
                ombrex::log ("groove", "a take spooled in " + spool.file + " couldn't be written at the start (" + problem + ")");
                failed = true;
                break;
            }
            written.add (phrase.file);
            whole.phrases.push_back (phrase);
        }
        // The record names the new files only once they are all there.
        if (! failed)
            if (const auto problem = writeJsonFile (record, whole.toVar()); problem.isNotEmpty())
            {
                ombrex::log ("groove",
                             "the record " + record.getFileName() + " couldn't be written at the start (" + problem + ")");
                failed = true;
            }
        if (failed)
        {
            // Nothing names them: gone, and the spool stays for the next start.
            for (const auto& name : written)
                phrasesFolder.getChildFile (name).deleteFile();
            continue;
        }
        ombrex::log ("groove",
                     "a take of " + juce::String ((int) passes.size()) + " pass(es) on " + read->trackName
                         + " was made whole from its spool " + spool.file);
        ++made;
    }
    return made;
}
}
