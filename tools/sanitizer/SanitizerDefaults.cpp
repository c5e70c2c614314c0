// Default options of the sanitized test program, compiled into it so every way of
// running it (ctest, by hand, under a debugger) behaves the same.

extern "C" const char* __asan_default_options()
{
    // Leak checks are off for now: libraries the program now unloads (the separation runtime,
    // test LV2 plug-ins) leave allocations of an unloaded module that no suppression can name.
    return "detect_leaks=0:abort_on_error=1:strict_string_checks=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks in code that is not ours, each with why it is kept out.
extern "C" const char* __lsan_default_suppressions()
{
    // A delayed call still pending when the message loop ends is never deleted by the
    // framework (its invoker deletes itself only when it fires); a test that ends before
    // such a timer fires would report it.
    // SDL's game-controller subsystem opens a D-Bus connection that only SDL_Quit
    // closes; the program (and every live decks controller) only starts and stops the
    // subsystem, so the connection's buffers stay until the process ends.
    return "leak:juce::Timer::callAfterDelay\n"
           "leak:libdbus-1.so\n";
}
