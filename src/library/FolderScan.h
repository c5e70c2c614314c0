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
    juce::Array<juce::File> files;  ///< regular files the filter took, in walk order
    int unreadableNames = 0;        ///< files the filter would take whose names are not valid UTF-8
};

/// Walks folders (following links to folders once each, never in a cycle) and takes
/// regular files only: a FIFO or a device node would block the first reader that
/// opens it. A name that is not valid UTF-8 can't be named again once it becomes
/// text, so such files are counted instead of taken.
Result regularFiles (const juce::Array<juce::File>& chosen, const std::function<bool (const juce::String& name)>& take);
}
}
