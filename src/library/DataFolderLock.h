#pragma once
#include "core/JuceBase.h"

/** An inter-process lock on the data folder, so that two instances never
    rewrite each other's library and settings. Released when destroyed. */
class DataFolderLock
{
public:
    enum class State
    {
        locked,    ///< this process holds the folder
        inUse,     ///< another process holds it
        unwritable ///< the folder can't be created or written; reason() says why
    };

    explicit DataFolderLock (const juce::File& folder);
    ~DataFolderLock();

    bool isLocked() const noexcept { return state == State::locked; }
    State getState() const noexcept { return state; }
    /// The system's words for why the folder can't be used ("Permission denied"); empty otherwise.
    const juce::String& reason() const noexcept { return why; }

private:
    int fd = -1;
    State state = State::unwritable;
    juce::String why;
    JUCE_DECLARE_NON_COPYABLE (DataFolderLock)
};
