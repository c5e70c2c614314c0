#pragma once
#include "core/JuceIncludes.h"
#include "interchange/CdjStems.h"
#include "interchange/SpExport.h"

class AppState;

/** The SP sampler export's entry points, options window and job start. Message thread. */
namespace SpExport
{
/// Sorts the tracks into split and unsplit ones (queueing the unsplit ones for
/// separation) and opens the options window, or says why there is nothing to export.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);
/// Checks the export against the model's import limit and the free space, then runs it.
void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);
/// Why an export of this plan cannot start, or empty; freeBytes 0 means unknown.
juce::String refusal (const Plan& plan, const Options& options, juce::int64 freeBytes);

/** The options window: model, destination, length, start bar and the full-track toggle,
    from and to the "sp." settings. */
class Window final : public juce::AlertWindow, private juce::ComboBox::Listener
{
public:
    Window (AppState& app, juce::StringArray readyIds, int unsplitCount, const juce::String& unavailable = {});
    ~Window() override;

    /// Refreshes the note under the menus and the bar field's state.
    void update();
    /// The options the controls show (dest set only when a drive is picked).
    Options chosen();
    /// Saves the choices, then starts on the drive or asks for a folder; nothing unless result is 1.
    void finish (int result, juce::Component* parent);

private:
    juce::Label note;
    juce::ToggleButton full { "Also the full track (on the pad after its stems)" };

    void comboBoxChanged (juce::ComboBox*) override;

    AppState& app;
    juce::StringArray ids;
    std::vector<CdjExport::Drive> drives;
};
}
