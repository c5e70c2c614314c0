/*
 * Builds the settings form for stem separation and carries its choices into the stem service and
 * the saved settings. The constructor adds the rows from top to bottom, with texts that depend on
 * which models are on disk, then starts measuring the cache and sizes the form. The measurement
 * runs on a worker and posts its result back to cacheBytes, which the cache row reads. Clearing
 * the cache starts a new measurement, and a running number keeps older results out.
 */
#include "app/StemSettings.h"
#include "core/ThreadStop.h"
#include "stems/StemCache.h"
#include "stems/StemModel.h"
#include "stems/StemService.h"
#include "app_state/SettingsRegistry.h"

void StemSettings::registerSection (SettingsRegistry& registry)
{
    registry.add ({ "General", "Stem separation", 20,
                    [] (AppState& s) -> std::unique_ptr<juce::Component> { return std::make_unique<StemSettings> (s); } });
}

StemSettings::StemSettings (AppState& s) : state (s)
{
    auto& stems = state.stems();
    const auto reason4 = StemService::unavailableReason (4);
    addValue (
        "Model", [] { return StemService::modelFile (4).existsAsFile() ? "HTDemucs v4 installed" : "Not installed"; },
        reason4.isEmpty() ? Theme::ledGreen : Theme::fx);
    if (reason4.isNotEmpty())
        addNote (reason4);

    // A choice whose model is missing says so in the choice itself, and what splits do instead.
    const bool has4 = reason4.isEmpty(), has6 = StemService::modelFile (6).existsAsFile();
    // The item ids are the stem counts themselves, so countChosen can take the selected id as it
    // is. With only the four-stem model ready, this item reads "6 (not installed: splits use 4)".
    count.addItem (has6       ? "6 (vocals, drums, bass, guitar, piano, other)"
                       : has4 ? "6 (not installed: splits use 4)"
                              : "6 (not installed)",
                   6);
    count.addItem (has4 ? "4 (vocals, drums, bass, other; faster)" : "4 (not installed)", 4);
    // No notification: showing the present count is not a choice and must not write the settings.
    count.setSelectedId (stems.stemCount(), juce::dontSendNotification);
    count.onChange = [this] { countChosen (count.getSelectedId()); };
    addAndMakeVisible (count);
    addRow ("Stems", count, 260, 44);
    if (const auto fallback = StemService::fallbackSentence (6); fallback.isNotEmpty())
        addNote (fallback);

    addValue (
        "6-stem model", [] { return StemService::modelFile (6).existsAsFile() ? "HTDemucs 6s installed" : "Not installed"; },
        has6 ? Theme::ledGreen : Theme::labelDim);
    addNote (has6 ? "New splits use this. Split a track again with the other number of stems from its menu in the Library."
                  : "Six stems need htdemucs_6s.onnx in " + StemService::modelFile (6).getParentDirectory().getFullPathName()
                     + ". Split a track again from its menu in the Library.");

    compute.addItem ("CPU", 1);
    compute.setSelectedId (stems.computeDevice() == 1 ? 2 : 1, juce::dontSendNotification);
    // With CPU as the only item there is nothing to choose, so the box is disabled.
    compute.setEnabled (compute.getNumItems() > 1);
    compute.onChange = [this] { computeChosen (compute.getSelectedId()); };
    addAndMakeVisible (compute);
    addRow ("Compute", compute, 260, 44);
    const auto version = StemModel::runtimeVersion();
    addNote (version.isEmpty() ? juce::String ("ONNX Runtime isn't installed, so stems can't be split.")
                               : "ONNX Runtime " + version + ".");

    addValue (
        "Stem cache",
        [this] {
            // The ellipsis is given as UTF-8 bytes, so it needs fromUTF8 to be decoded. A negative
            // size means no result yet.
            return cacheBytes < 0 ? juce::String::fromUTF8 ("Measuring\xe2\x80\xa6")
                                  : juce::File::descriptionOfSizeInBytes (cacheBytes);
        },
        Theme::labelDim);
    clear.onClick = [this] { clearCache(); };
    addAndMakeVisible (clear);
    addControl (clear, 34, 150);
    addNote ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, under the MIT licence.");

    measure();
    setSize (520, heightFor (520));
}

StemSettings::~StemSettings()
{
    // Revoked before the wait, so a result posted meanwhile cannot reach a form that is going.
    liveness.revoke();
    ombrex::finishPoolPatiently (measurer, "the stem cache's measurement");
}

void StemSettings::countChosen (int id)
{
    auto& stems = state.stems();
    // Ids below 6 count as 4, including the 0 a ComboBox gives for no selection. The choice is
    // stored even when the six-stem model is missing; the guidance only explains it.
    const int n = id < 6 ? 4 : 6;
    stems.setStemCount (n);
    state.settings()->setValue ("stems.count", n);
    if (n == 6)
        if (const auto reason = StemService::unavailableReason (6); reason.isNotEmpty())
            state.showGuidance ("Separation model missing", reason);
}

void StemSettings::computeChosen (int id)
{
    auto& stems = state.stems();
    stems.setComputeDevice (id == 2 ? 1 : 0);
    state.settings()->setValue ("stems.device", id == 2 ? "accelerated" : "cpu");
}

void StemSettings::clearCache()
{
    // The service cancels the splits, moves the stems aside at once and deletes them on
    // a thread of its own; a split still running keeps its folders until it has stopped.
    state.stems().clearCache();
    measure();
}

void StemSettings::measure()
{
    cacheBytes = -1;
    // The job carries its number by value. If a clear starts measurement 2 while 1 still runs, the
    // result of 1 no longer matches and is dropped, so the row waits for the size after the clear.
    const int generation = ++measurements; // only the newest measurement counts
    repaint();
    measurer.addJob ([token = liveness.token(), this, generation] {
        const auto bytes = ombrex::StemCache::sizeOnDisk();
        token.post ([this, bytes, generation] {
            if (generation != measurements)
                return;
            cacheBytes = bytes;
            repaint();
        });
    });
}
