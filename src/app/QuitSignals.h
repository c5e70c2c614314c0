#pragma once

/** SIGINT and SIGTERM end the program the ordinary way, both alike: a quit request on the
    message thread, with the usual saving and exit code 0.

    Neither is lost from the first instruction of main on: catchEarly() installs the
    handlers (also where the parent left the signals ignored or blocked, as a script's
    background job has SIGINT), and each signal, early or late, writes a byte to a pipe.
    listen() has the message loop watch that pipe, so a signal that came while the
    framework and the window were being made asks for the quit as soon as the loop runs.
    main makes the framework's message manager before it names the application, so the
    framework installs no SIGINT handler of its own (its flag is only read when its loop
    next wakes, and it skips the application's quit). The handlers stay for the rest of
    the process: a signal during shutdown is caught and changes nothing.

    A start held up inside a library call (a sound server that doesn't answer) would never
    read the pipe, so a signal also arms a timer: when the message loop has not taken the
    quit up once it runs out (a second unless OMBREX_SIGNAL_GRACE gives other seconds),
    the program says so on standard output and ends at once with 128 + the signal's number
    (130 for SIGINT, 143 for SIGTERM), the shell's code for a program a signal ended. That
    loses nothing: every file is replaced whole, never written in place. The timer is the
    kernel's, armed from the handler (timer_settime is async-signal-safe) and delivering
    SIGALRM, whose handler does the ending: no thread waits for it, and nothing the held-up
    thread holds can stop it. */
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
    /// Message thread, as shutdown begins: signals are still caught, and ignored.
    static void stopListening();

    /// The seconds a signal waits for the message loop, from OMBREX_SIGNAL_GRACE (a
    /// positive number of seconds; anything else gives the default, 1).
    static double graceSeconds (const char* setting);
};
