#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/** Checks, as each library starts, that a quit signal can still reach the program: that
    SIGINT and SIGTERM (and the SIGALRM of the quit's fallback) still have the program's
    handlers, and that the main thread doesn't block them. A library may put a handler of its
    own in their place (or ignore them, as C's system() does with SIGINT while it waits), or
    block them on the thread that calls it; a quit signal is then caught by no one, or waits
    for a thread that never takes it. What is found is put back and logged, naming the
    library. The handlers are the app's (QuitSignals); this layer only knows them. */
class QuitSignalCheck
{
public:
    QuitSignalCheck() = delete;

    /// The handlers the program installed for the quit signals and for its fallback's alarm.
    /// Main thread, once they are in place; until then the check does nothing.
    static void expect (void (*quitHandler) (int), void (*alarmHandler) (int)) noexcept;

    /** After `library` started: puts back the handlers that aren't the program's, and, on the
        main thread, unblocks the quit signals there (from another thread, the message thread
        unblocks them at its next message). Logs each fault with the library's name and
        returns the faults found, empty when all was in place. Any thread. */
    static juce::String afterStarting (const juce::String& library);

    /// The quit signals the main thread blocks now, from the system's list ("SIGINT, SIGTERM"),
    /// empty when none. Any thread.
    static juce::String blockedOnMainThread();
};
}
