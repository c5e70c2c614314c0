#pragma once
#include "core/JuceIncludes.h"

/** Ties a window to the window it belongs to in the way the window manager understands
    (WM_TRANSIENT_FOR on X11, which the framework does not set): it then stays above
    that window and goes with it, instead of standing in front of every other program.
    Message thread. */
namespace WindowOwner
{
/// Marks `window`'s native window as belonging to `owner`'s; false when either has no
/// native window or the display can't be reached.
bool set (juce::Component& window, juce::Component& owner);
}
