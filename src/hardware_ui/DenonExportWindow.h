#pragma once
#include "core/JuceIncludes.h"
#include "interchange/CdjStems.h"
#include "interchange/DenonWriter.h"

class AppState;

/** The Denon player export's entry points, options window and job start. Message thread. */
namespace DenonExport
{
/// Opens the options window for the tracks the library knows, or says there is nothing to export.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);
/// Checks the export (files found, at most 50,000 tracks, room on the drive) and runs it.
void start (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);
/// The done box's text: where the tracks went, the files written in each format, and what
/// the player reads of them (the MP3s' tags only when there are MP3s).
juce::String doneMessage (int tracks, int mp3s, int wavs, int stemFiles, const juce::String& folder, const juce::File& dest);

/** The options window: destination (with the drive's file system), folder name,
    stems and numbering, from and to the "denon." settings. */
class Window final : public juce::AlertWindow, private juce::ComboBox::Listener
{
public:
    Window (AppState& app, juce::StringArray ids);
    ~Window() override;

    /// The options the controls show (dest set only when a drive is picked).
    Options chosen();
    /// Saves the choices, then starts on the drive or asks for a folder; nothing unless result is 1.
    void finish (int result, juce::Component* parent);
    /// Refreshes the note on the picked drive's file system.
    void comboBoxChanged (juce::ComboBox*) override;

private:
    juce::Label note;
    juce::ToggleButton stems;
    juce::ToggleButton numbered { "Number the files (001, 002...) so the player lists them in this order" };
    AppState& app;
    juce::StringArray ids;
    std::vector<CdjExport::Drive> drives;
};
}
