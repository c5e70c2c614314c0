#pragma once

/** SIGINT and SIGTERM end the program the ordinary way, both alike: a quit request on the
    message thread, with the usual saving and exit code 0.

    Neither is lost from the first instruction of main on: catchEarly() installs the
    handlers (also where the parent left the signals ignored or blocked, as a script's
    background job has SIGINT), and each signal, early or late, writes a byte to a pipe.
    listen() starts the "signal watcher" thread, which reads that pipe and posts the quit to
    the message queue, where it waits its turn among the other messages however busy the
    program is (the framework's loop reads a descriptor only once its queue is empty, which
    a busy start can keep it from being): a signal that came while the framework and the
    window were being made asks for the quit as soon as the loop runs. main makes the
    framework's message manager before it names the application, so the framework installs
    no SIGINT handler of its own (its flag is only read when its loop next wakes, and it
    skips the application's quit). The handlers stay for the rest of the process: a signal
    during shutdown is caught and changes nothing.

    However busy the start or the program is, a signal waits for the message loop and ends
    it the ordinary way. Only a start held inside a library call (ombrex::LibraryCall: the
    display's connection, the wait for the sound server's answer) before the loop has run
    would never read the pipe: a signal that finds the main thread inside such a call, or a
    call entered while a signal waits, arms a timer; when the main thread is still inside
    that same call once it runs out (a second unless OMBREX_SIGNAL_GRACE gives other
    seconds), the program says so on standard output, naming the call, and ends at once with
    128 + the signal's number (130 for SIGINT, 143 for SIGTERM), the shell's code for a
    program a signal ended. That loses nothing: every file is replaced whole, never written
    in place. The timer is the kernel's, armed from the handler (timer_settime is
    async-signal-safe) and delivering SIGALRM, whose handler does the ending: no thread waits
    for it, and nothing the held-up thread holds can stop it. Once the loop has run, no
    signal ends the program by force.

    The handlers are checked as libraries start (ombrex::QuitSignalCheck): one a library put
    in their place, or the quit signals blocked on the main thread, is put back and logged. */
class QuitSignals
{
public:
    QuitSignals() = delete;

    /// Main thread, first thing in main: both signals are caught from now on, and kept
    /// until listen().
    static void catchEarly();
    /// Message thread, in the application's initialise (the message loop exists): the
    /// signals kept so far, and every later one, ask the application to quit once its
    /// loop runs.
    static void listen();
    /// Message thread, as shutdown begins: signals are still caught, and ignored; the
    /// watcher thread has ended when this returns.
    static void stopListening();

    /// The seconds a signal waits for the message loop, from OMBREX_SIGNAL_GRACE (a
    /// positive number of seconds; anything else gives the default, 1).
    static double graceSeconds (const char* setting);
};
