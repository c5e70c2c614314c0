// Default options of the thread-sanitized test program, compiled into it so every way
// of running it (ctest, by hand, under a debugger) behaves the same: the first race
// ends the test with an error.

extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1:history_size=4";
}

// Races in code that is not ours, each with why it is kept out.
extern "C" const char* __tsan_default_suppressions()
{
    // ONNX Runtime (the stem separator's network runner) is a prebuilt library with a
    // thread pool of its own: its synchronisation is not instrumented, so TSan sees its
    // workers' hand-offs of tensors as races.
    // glibc's time zone state: localtime_r and mktime read and replace it under a lock of
    // glibc's own, which TSan cannot see, so two threads formatting local times (the
    // library writer and a worker) look like a race on the zone's name in tzset_internal.
    return "race:libonnxruntime.so.1\n"
           "race:tzset_internal\n";
}
