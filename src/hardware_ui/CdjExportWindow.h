#pragma once
#include "core/JuceIncludes.h"
#include "interchange/CdjStems.h"

class AppState;

/** The CDJ stem export's entry points, options window and job start. Message thread. */
namespace CdjExport
{
/// Sorts the tracks into split and unsplit ones (queueing the unsplit ones for
/// separation) and opens the options window, or says why there is nothing to export.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);
/// Checks the export and runs it behind a progress window.
void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);

/** The options window: destination, format and the two toggles, from and to the "cdj." settings. */
class Window final : public juce::AlertWindow
{
public:
    Window (AppState& app, juce::StringArray readyIds, int stemCount, int unsplitCount, const juce::String& unavailable = {});
    ~Window() override;

    /// The options the controls show (folder set only when a drive is picked).
    Options chosen();
    /// Saves the choices, then starts on the drive or asks for a folder; nothing unless result is 1.
    void finish (int result, juce::Component* parent);

private:
    juce::ToggleButton full { "Also the full track" };
    juce::ToggleButton xml { "rekordbox XML with beat grids and hot cues (a playlist per track)" };
    AppState& app;
    juce::StringArray ids;
    std::vector<Drive> drives;
};
}
