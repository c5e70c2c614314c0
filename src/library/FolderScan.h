#pragma once
#include "core/JuceBase.h"
#include <functional>

namespace ombrex
{
/** Finds the files to import below files and folders the user chose. Any thread. */
namespace FolderScan
{
struct Result
{
    juce::Array<juce::File> files; ///< regular files the filter took, in walk order
    int unreadableNames = 0;       ///< files the filter would take whose names are not valid UTF-8
    int tooDeep = 0;               ///< folders more than maxDepth below a chosen one, not walked
    int unopenedFolders = 0;       ///< folders that could not be opened
    juce::String unopenedReason;   ///< the system's words for the first of those
};

/// How many folders below a chosen one are walked.
constexpr int maxDepth = 64;

/// Walks folders (following links to folders once each, never in a cycle) and takes
/// regular files only: a FIFO or a device node would block the first reader that
/// opens it. A name that is not valid UTF-8 can't be named again once it becomes
/// text, so such files are counted instead of taken; so are the folders that are too
/// deep or can't be opened.
Result regularFiles (const juce::Array<juce::File>& chosen, const std::function<bool (const juce::String& name)>& take);
}
}
