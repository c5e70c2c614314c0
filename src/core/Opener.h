#pragma once
#include "core/JuceBase.h"
#include <functional>

namespace ombrex
{
/** Opens a web address or a folder with the desktop's default opener. The target goes
    to "xdg-open" as one argument of an argument list, never through a shell, so text
    from outside (a feed's address, a folder name) can't run anything. The opener runs
    on one of the openers' threads, which waits for it so no zombie is left. Any thread.

    `finished`, when given, is called once on that thread: false when the opener couldn't
    be started or reported that nothing could open the target (a desktop without a
    browser), true once it succeeded or is still running after two minutes. After
    finishOpeners it is not called. */
void openExternally (const juce::String& target, std::function<void (bool opened)> finished = {});

/** The program's quit: the openers' threads stop waiting for the openers they started
    (which go on by themselves) and are waited for; what they were to tell is not told.
    Message thread, once, as the program quits. */
void finishOpeners();

/** Replaces the opener (tests record what they were asked to open); an empty
    function restores the desktop's. A replaced opener always counts as opened. */
void setOpener (std::function<void (const juce::String&)> opener);
/** Replaces the opener with one that answers whether it opened the target. */
void setCheckedOpener (std::function<bool (const juce::String&)> opener);
}
