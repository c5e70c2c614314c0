#pragma once
#include "core/JuceIncludes.h"
#include <memory>

class StemRuntime;
struct OrtApi;
struct OrtSession;
struct OrtRunOptions;
struct OrtMemoryInfo;

/** One loaded HTDemucs network, run on the CPU through ONNX Runtime. Loaded and
    run on the stems worker thread; terminate and clearTerminate may be called
    from any thread (the stem service calls them under its lock). It holds the runtime
    (StemRuntime) while it lives: its session's threads end with it, and the runtime's
    own with the last model. */
class StemModel
{
public:
    /** Loads the network for a stem count (4 or 6); throws std::runtime_error with a
        text for the user when the file is missing, is not the expected export,
        separates another number of stems, or the runtime refuses it. */
    static std::unique_ptr<StemModel> load (int stemCount, bool deviceFlag);

    ~StemModel();

    /** Runs one segment: "mix" and "spec" in, "spec_out" and "wave_out" written
        straight into the caller's arrays (S × 4 × 2048 × 336 and S × 2 × 343980
        floats). Throws std::runtime_error "The stem model failed: …". */
    void run (const float* mix, const float* spec, float* specOut, float* waveOut);

    /// Makes a running (or the next) inference stop with an error.
    void terminate();
    /// Lets inferences run again after terminate.
    void clearTerminate();

    /// True when the runtime library could be reached; without it no model loads.
    static bool runtimeAvailable();
    /// The runtime library's version, empty when it can't be reached.
    static juce::String runtimeVersion();

    const bool deviceFlag;
    /// How many stems the loaded network separates (4 or 6).
    int sourceCount() const noexcept { return sources; }
    /// Where the network runs, for the diagnostics.
    const juce::String& deviceName() const noexcept { return device; }

private:
    explicit StemModel (bool flag);

    int sources = 4;
    juce::String device;

    // First: released last, after the session and its threads.
    std::shared_ptr<StemRuntime> runtime;
    const OrtApi* ort = nullptr;
    OrtSession* session = nullptr;
    OrtRunOptions* runOptions = nullptr;
    OrtMemoryInfo* memory = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StemModel)
};
