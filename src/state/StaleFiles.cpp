/*
 * Deletes leftover temporary files from the data folder and two subfolders, judging them by name
 * alone. A temporary file still being written matches too, so call this before any writer starts.
 */
#include "state/StaleFiles.h"
#include "core/Log.h"
#include <regex>

namespace ombrex
{
namespace
{
// A whole-file replacement writes "<name>_temp<hex><extension>" beside its target, hidden
// (a leading dot) for our own writer and visible for the framework's XML writers.
const std::regex topLevel (R"(\.?(library|settings|secrets|audio-device)_temp[0-9a-fA-F]+\.(json|xml))");
// Here the leading dot is required and the identifier's hex digits must be upper case, while the
// suffix takes either case.
const std::regex perTrack (R"(\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_temp[0-9a-fA-F]+\.(bin|jpg|png))");

int removeMatching (const juce::File& folder, const std::regex& pattern)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName().toStdString();
        // The whole name must match, so "library.json" itself stays. A file that cannot be deleted
        // is left uncounted.
        if (std::regex_match (name, pattern) && entry.getFile().deleteFile())
            ++removed;
    }
    return removed;
}
}

int removeStaleTemporaryFiles (const juce::File& dataFolder)
{
    int removed = removeMatching (dataFolder, topLevel);
    for (auto* sub : { "Waveforms", "Artwork" })
        if (auto folder = dataFolder.getChildFile (sub); folder.isDirectory())
            removed += removeMatching (folder, perTrack);
    if (removed > 0)
        log ("library", "removed " + juce::String (removed) + " temporary file(s) left by an earlier run");
    return removed;
}
}
