// Copying found phrase audio back into the groove's phrases folder.
#include "sampler_ui/GrooveRelink.h"
#include "core/FileNames.h"

namespace samplerui
{
// Restores missing phrase audio by decoding a chosen file and writing it as WAV under the name the
// phrase expects. The chosen file decides the outcome: if it fails, the result carries an error
// and nothing else is tried. After that, files beside it with the names of other missing phrases
// are copied the same way, and those that fail are passed over. The decoded audio is returned with
// each name, so the caller need not read it again.
bool plainFileName (const juce::String& name)
{
    return ombrex::isPlainFileName (name) && name == juce::File::createLegalFileName (name);
}

RelinkResult relinkPhraseFiles (const juce::File& phrasesFolder, const juce::File& chosen, const juce::String& fileName,
                                const juce::StringArray& otherMissing, const std::function<bool()>& shouldStop,
                                const std::function<void (double)>& progress)
{
    RelinkResult result;
    if (! plainFileName (fileName))
    {
        result.error = "Couldn't relink: the phrase's file name \"" + fileName + "\" is not a plain file name.";
        return result;
    }
    auto copy = [&phrasesFolder] (const juce::File& from, const juce::String& name, juce::String& error) {
        auto audio = ombrex::sampler::readRegion (from, 0, 1e9, 600);
        if (audio.buffer.getNumSamples() == 0)
        {
            error = "Couldn't read " + from.getFileName() + " as audio.";
            return std::optional<ombrex::sampler::Audio>();
        }
        // createDirectory also succeeds when the folder is already there.
        if (! phrasesFolder.createDirectory()
            || ! ombrex::sampler::writeWav (phrasesFolder.getChildFile (name), audio.buffer, audio.rate))
        {
            error = "Couldn't save " + name + " in " + phrasesFolder.getFullPathName() + ".";
            return std::optional<ombrex::sampler::Audio>();
        }
        return std::optional<ombrex::sampler::Audio> (std::move (audio));
    };

    if (progress)
        progress (0);
    auto first = copy (chosen, fileName, result.error);
    if (! first.has_value())
        return result;
    result.written.emplace_back (fileName, std::move (*first));
    const auto folder = chosen.getParentDirectory();
    for (int i = 0; i < otherMissing.size(); ++i)
    {
        // Stopping keeps what is already written, the chosen phrase included.
        if (shouldStop && shouldStop())
        {
            result.stopped = true;
            break;
        }
        // With three others the steps are 0.25, 0.5 and 0.75, after the 0 reported for the chosen
        // file.
        if (progress)
            progress ((i + 1.0) / (otherMissing.size() + 1.0));
        const auto& name = otherMissing[i];
        if (! plainFileName (name) || name == fileName || ! folder.getChildFile (name).existsAsFile())
            continue;
        // A neighbour's failure stays out of result.error, which would otherwise mark the chosen
        // phrase as failed.
        juce::String ignored;
        if (auto audio = copy (folder.getChildFile (name), name, ignored))
            result.written.emplace_back (name, std::move (*audio));
    }
    return result;
}
}
