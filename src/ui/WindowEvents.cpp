// The X11 declarations of the framework, before anything includes it without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/WindowEvents.h"

namespace WindowEvents
{
bool sendKeyRepeatsAsPresses()
{
#if JUCE_LINUX
    // Asks for the existing connection only, so calling this early does not open one.
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    // The call answers with the resulting state, and supported says whether the server knows the
    // feature; both must hold.
    return XkbSetDetectableAutoRepeat (system->getDisplay(), True, &supported) && supported;
#else
    return false;
#endif
}

bool keyRepeatsComeAsPresses()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    // Only reads the state, with the same two conditions as sendKeyRepeatsAsPresses, and so can
    // confirm its result later.
    return XkbGetDetectableAutoRepeat (system->getDisplay(), &supported) && supported;
#else
    return false;
#endif
}
}
