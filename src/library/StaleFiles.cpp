#include "library/StaleFiles.h"
#include "core/Log.h"
#include "library/Identifiers.h"

namespace ombrex
{
namespace
{
bool isHex (const juce::String& text, int minLength, int maxLength)
{
    return text.length() >= minLength && text.length() <= maxLength && text.containsOnly ("0123456789abcdefABCDEF");
}

// A whole-file replacement writes "<name>_temp<hex><extension>" beside its target, hidden
// (a leading dot) for our own writer and visible for the framework's XML writers.
// Returns the <name> part of such a file name, or an empty text.
juce::String replacementOf (const juce::String& fileName)
{
    const auto stem = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    const auto marker = stem.lastIndexOf ("_temp");
    if (marker <= 0 || ! isHex (stem.substring (marker + 5), 1, 16))
        return {};
    return stem.substring (0, marker);
}

juce::String extensionOf (const juce::String& fileName)
{
    return fileName.fromLastOccurrenceOf (".", false, false);
}

bool isStaleTopLevel (const juce::String& fileName)
{
    if (! juce::StringArray { "json", "xml" }.contains (extensionOf (fileName)))
        return false;
    auto name = replacementOf (fileName);
    if (name.startsWithChar ('.'))
        name = name.substring (1);
    return juce::StringArray { "library", "settings", "secrets", "audio-device", "Plugins" }.contains (name);
}

bool isStalePerTrack (const juce::String& fileName)
{
    if (! juce::StringArray { "bin", "jpg", "png" }.contains (extensionOf (fileName)))
        return false;
    const auto name = replacementOf (fileName);
    return name.startsWithChar ('.') && isIdentifier (name.substring (1));
}

// A file written under a hidden name beside its target and renamed over it when whole:
// ".<name>.<hex>.partial<extension>" (exports and bounces).
bool isPartial (const juce::String& fileName)
{
    const auto at = fileName.lastIndexOf (".partial");
    if (! fileName.startsWithChar ('.') || at < 0)
        return false;
    const auto extension = fileName.substring (at + 8);
    if (extension.isNotEmpty() && (! extension.startsWithChar ('.') || extension.lastIndexOfChar ('.') != 0))
        return false;
    const auto before = fileName.substring (1, at);
    return before.lastIndexOfChar ('.') > 0 && isHex (before.fromLastOccurrenceOf (".", false, false), 1, 16);
}

// The sampler's and groove's renders stream into "<file name>.part-<8 hex>" (and the rest of
// a loop into "<file name>.body-<8 hex>") beside their target.
bool isRenderPart (const juce::String& fileName)
{
    for (const auto* marker : { ".part-", ".body-" })
        if (const auto at = fileName.lastIndexOf (marker); at > 0 && isHex (fileName.substring (at + 6), 8, 8))
            return true;
    return false;
}

// The sampler, the groove and the bounces: any hidden replacement, partial file or render part.
bool isStaleWork (const juce::String& fileName)
{
    return replacementOf (fileName).startsWithChar ('.') || isPartial (fileName) || isRenderPart (fileName);
}

// The mix exporter's render files: "ombrex-render-" or "ombrex-aac-", 32 hex digits, ".wav".
bool isExporterRender (const juce::String& fileName)
{
    if (! fileName.endsWith (".wav"))
        return false;
    const auto stem = fileName.dropLastCharacters (4);
    for (const auto* prefix : { "ombrex-render-", "ombrex-aac-" })
        if (stem.startsWith (prefix) && isHex (stem.fromFirstOccurrenceOf (prefix, false, false), 32, 32))
            return true;
    return false;
}

int removeMatching (const juce::File& folder, bool (*isStale) (const juce::String&), const juce::String& why, InUseGuard& guard)
{
    int removed = 0;
    if (! folder.isDirectory())
        return 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (isStale (file.getFileName()) && guard.remove (file, why))
            ++removed;
    }
    return removed;
}
}

int removeStaleTemporaryFiles (const juce::File& dataFolder, const juce::File& temporaryFolder, InUseGuard& guard)
{
    const juce::String cutShort = "a temporary file an earlier run left half-written";
    int removed = removeMatching (dataFolder, isStaleTopLevel, cutShort, guard);
    for (auto* sub : { "Waveforms", "Artwork" })
        removed += removeMatching (dataFolder.getChildFile (sub), isStalePerTrack, cutShort, guard);
    for (auto* sub :
         { "Sampler", "Sampler/Sessions", "Sampler/Samples", "Groove", "Groove/Phrases", "Groove/Exports", "Bounces" })
        removed += removeMatching (dataFolder.getChildFile (sub), isStaleWork, cutShort, guard);
    // Shared by every copy of the program (each with its own data folder): a render still
    // being written by another one is marked as in use, which the guard honours.
    removed += removeMatching (temporaryFolder, isExporterRender, "a render file an earlier export left behind", guard);
    if (removed > 0)
        log ("library", "removed " + juce::String (removed) + " temporary file(s) left by an earlier run");
    return removed;
}
}
