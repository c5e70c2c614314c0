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
    the process: a signal during shutdown is caught and changes nothing. */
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
};
