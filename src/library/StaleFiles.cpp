#include "library/StaleFiles.h"
#include "core/Log.h"
#include "library/Identifiers.h"

namespace ombrex
{
namespace
{
// A whole-file replacement writes "<name>_temp<hex><extension>" beside its target, hidden
// (a leading dot) for our own writer and visible for the framework's XML writers.
// Returns the <name> part of such a file name, or an empty text.
juce::String replacementOf (const juce::String& fileName, const juce::StringArray& extensions)
{
    const auto extension = fileName.fromLastOccurrenceOf (".", false, false);
    if (! extensions.contains (extension))
        return {};
    const auto stem = fileName.upToLastOccurrenceOf (".", false, false);
    const auto marker = stem.lastIndexOf ("_temp");
    const auto hex = stem.substring (marker + 5);
    if (marker <= 0 || hex.isEmpty() || ! hex.containsOnly ("0123456789abcdefABCDEF"))
        return {};
    return stem.substring (0, marker);
}

bool isStaleTopLevel (const juce::String& fileName)
{
    const auto name = replacementOf (fileName, { "json", "xml" });
    return juce::StringArray { "library", "settings", "secrets", "audio-device", ".library", ".settings", ".secrets",
                               ".audio-device" }.contains (name);
}

bool isStalePerTrack (const juce::String& fileName)
{
    const auto name = replacementOf (fileName, { "bin", "jpg", "png" });
    return name.startsWithChar ('.') && isIdentifier (name.substring (1));
}

int removeMatching (const juce::File& folder, bool (*isStale) (const juce::String&))
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isStale (entry.getFile().getFileName()) && entry.getFile().deleteFile())
            ++removed;
    return removed;
}
}

int removeStaleTemporaryFiles (const juce::File& dataFolder)
{
    int removed = removeMatching (dataFolder, isStaleTopLevel);
    for (auto* sub : { "Waveforms", "Artwork" })
        if (auto folder = dataFolder.getChildFile (sub); folder.isDirectory())
            removed += removeMatching (folder, isStalePerTrack);
    if (removed > 0)
        log ("library", "removed " + juce::String (removed) + " temporary file(s) left by an earlier run");
    return removed;
}
}
