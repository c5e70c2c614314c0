#pragma once
#include "core/JuceBase.h"
#include <memory>

struct OrtApi;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtStatus;

/** The separation runtime (ONNX Runtime), loaded from its library while a model uses it and
    unloaded once none does. The runtime keeps a thread of its own from its first environment
    until its library is unloaded, and a session's thread pool would take the name of the
    thread that made it: so the library is loaded at run time and let go with the last handle
    (the splitter's end), and every session's threads are the program's own, made and joined
    through the runtime's thread hooks and named "stems worker N". Any thread. */
class StemRuntime
{
public:
    /** The loaded runtime, shared: the library and its one environment stay while a handle
        lives. Throws std::runtime_error with a text for the user when the library can't be
        loaded or is too old for the program. */
    static std::shared_ptr<StemRuntime> acquire();

    ~StemRuntime();

    const OrtApi& api() const noexcept { return *table; }
    OrtEnv* env() const noexcept { return environment; }

    /// Throws std::runtime_error with the runtime's message when a call failed (its status
    /// not null), releasing the status.
    static void check (const OrtApi& api, OrtStatus* status);

    /// Has a session made with these options run its thread pools on the program's threads.
    void ownThreads (OrtSessionOptions* options) const;

    /// The session threads alive now (made and not yet joined), for the diagnostics and tests.
    static int workersRunning();
    /// Whether the library is loaded now (some handle lives).
    static bool loaded();

    /// True when the runtime can be loaded; loads it for the moment when no handle lives.
    static bool available();
    /// The runtime's version ("1.31.1"), empty when it can't be loaded.
    static juce::String version();

private:
    StemRuntime() = default;

    void* library = nullptr;
    const OrtApi* table = nullptr;
    OrtEnv* environment = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StemRuntime)
};
