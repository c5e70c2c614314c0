// Default options of the sanitized test program, compiled into it so every way of
// running it (ctest, by hand, under a debugger) behaves the same.

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:strict_string_checks=1";
}

// Libraries stay loaded in the sanitized program: the leak check runs at the end, and what a
// library unloaded before then allocated (the separation runtime, a test LV2 plug-in) would
// be found unreachable, its globals gone, in a module no suppression can name. Each unload
// answers as if it had happened.
extern "C" int dlclose (void*)
{
    return 0;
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
    // The LV2 host's copy of lilv copies the plug-in path given as an option over the one
    // given before without freeing it: one string for each search after the first. The
    // framework is built without frame pointers, so the report's stack ends at the copy.
    return "leak:juce::Timer::callAfterDelay\n"
           "leak:libdbus-1.so\n"
           "leak:lilv_strdup\n";
}
