#pragma once
#include "core/JuceBase.h"
#include <functional>

namespace ombrex
{
/** Opens a web address or a folder with the desktop's default opener. The target goes
    to "xdg-open" as one argument of an argument list, never through a shell, so text
    from outside (a feed's address, a folder name) can't run anything. The opener runs
    on a thread of its own, which waits for it so no zombie is left. Any thread. */
void openExternally (const juce::String& target);

/** Replaces the opener (tests record what they were asked to open); an empty
    function restores the desktop's. */
void setOpener (std::function<void (const juce::String&)> opener);
}
