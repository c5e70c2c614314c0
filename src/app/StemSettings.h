#pragma once
#include "app_state/AppState.h"
#include "ui/SettingsForm.h"
#include "core/Liveness.h"
#include "core/WorkerPool.h"

class SettingsRegistry;

/** The "Stem separation" section: which models are installed, the stem count of new
    splits, the compute device, the ONNX Runtime version, the stem cache's size and
    clearing it. The size is measured on a thread of the section's own, which it waits for
    as it goes. Message thread. */
class StemSettings : public SettingsForm
{
public:
    explicit StemSettings (AppState& state);
    ~StemSettings() override;

    /// What choosing an item of the stem-count choice does.
    void countChosen (int id);
    /// What choosing an item of the compute choice does.
    void computeChosen (int id);
    /// Clears the cache: cancels splits, empties the stem folders and marks every track not split.
    void clearCache();
    /// The measured cache size, or -1 while a measurement runs.
    juce::int64 cacheSize() const noexcept { return cacheBytes; }

    /// Adds the section (General, order 20).
    static void registerSection (SettingsRegistry& registry);

private:
    AppState& state;
    juce::ComboBox compute, count;
    juce::TextButton clear { "Clear stem cache" };
    juce::int64 cacheBytes = -1;
    int measurements = 0;
    ombrex::Liveness liveness;
    // Last: the measuring thread ends before anything it uses goes.
    ombrex::WorkerPool measurer { "stem cache size", 1 };

    void measure();
};
