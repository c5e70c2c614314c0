#pragma once
#include "ui/JuceIncludes.h"
#include <atomic>

/** One playback deck. Changed only by posting commands or storing its atomic
    parameters from the message thread. */
class Deck
{
public:
    /** Posts a pause command and clears the optimistic playing flag. */
    void pause();

    bool isPlaying() const noexcept { return playing.load(); }

private:
    std::atomic<bool> playing { false };
};
