#pragma once

namespace ombrex
{
/** While it lives on the main thread, marks that thread as inside a call of code we don't
    control that can hold it for as long as something outside the program lets it (the
    display's connection, the wait for the sound server's answer). A quit signal that comes
    while the start is held there can't be taken up by a message loop that doesn't run yet:
    only then does the program end by force (QuitSignals), and its last line names the call.
    A mark made on another thread marks nothing. Cheap (a few atomic operations) and
    nestable; the inner call is the one named. */
class LibraryCall
{
public:
    /// `what` names the call for the log ("the display's connection (XOpenDisplay)"); a
    /// string literal, kept as it is.
    explicit LibraryCall (const char* what) noexcept;
    ~LibraryCall();
    LibraryCall (const LibraryCall&) = delete;
    LibraryCall& operator= (const LibraryCall&) = delete;

    /// The call holding the main thread now, or null. Any thread; async-signal-safe.
    static const char* holdingMainThread() noexcept;
    /// How many calls the main thread has entered so far: a call still held is the same one
    /// while this stays. Any thread; async-signal-safe.
    static unsigned entered() noexcept;
    /// A function the main thread runs each time it enters a call (QuitSignals arms its
    /// end then, when a quit waits). Set once, from the main thread, before calls are marked.
    static void onEnter (void (*hook)()) noexcept;

private:
    const char* previous = nullptr;
    bool onMain = false;
};
}
