#pragma once
#include "core/JuceIncludes.h"

/** An inter-process lock on the data folder, so that two instances never
    rewrite each other's library and settings. Released when destroyed. */
class DataFolderLock
{
public:
    explicit DataFolderLock (const juce::File& folder);
    ~DataFolderLock();

    bool isLocked() const noexcept { return fd >= 0; }

private:
    int fd = -1;
    JUCE_DECLARE_NON_COPYABLE (DataFolderLock)
};
