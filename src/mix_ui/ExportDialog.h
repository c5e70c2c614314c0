#pragma once
#include "mix_edit/MixEditorController.h"
#include "render/MixExportJob.h"
#include "ui/Buttons.h"
#include <functional>
#include <memory>
#include <vector>

/** The export sheet: over the dimmed window, a form (mix, format, sample rate and
    six switches), a progress or status line, and Help, Cancel and Export. Export
    asks for a file, then starts a MixExportRun, which renders on its own thread; a
    66 ms timer follows it and, when it ends, shows the outcome, reveals the file,
    writes the playlists and opens an upload page when asked.

    Opened for the whole current mix (empty entry id) or for one entry as a mix of
    its own. Every choice the export needs is copied into the run before it starts.
    Closing the sheet cancels the export and waits for its thread (the exporter
    stops within one block), so no export outlives the sheet. Message thread. */
class ExportDialog : public juce::Component, private juce::Timer
{
public:
    /** An on / off switch without text. */
    class Switch : public juce::ToggleButton
    {
    public:
        void paintButton (juce::Graphics&, bool over, bool down) override;
    };

    /** What the sheet does on the desktop after an export. */
    struct Desktop
    {
        std::function<void (const juce::File&)> reveal;
        std::function<void (const juce::String&)> copyText;
        std::function<void (const juce::URL&)> openPage;
    };

    ExportDialog (MixEditorController& controller, const juce::String& entryId);
    ~ExportDialog() override;

    /// Closes the sheet on the next message-loop turn (cancelling a running export).
    void close();
    /// Recomputes what is enabled, the stems row, the size and the Cancel / Done text.
    void refreshState();
    /// The Export key: asks for a file, then exports to it.
    void start();
    /// The save dialog's answer: starts the export to that file in the chosen format.
    void exportTo (const juce::File& chosen);
    /// The title, tracklist and closing line copied for an upload page.
    juce::String soundcloudDescription() const;
    /// Whether an export runs (from its start until the sheet has taken its outcome).
    bool exporting() const { return current != nullptr && current->isRunning(); }
    /// Exports without a sheet, reporting on standard output from the export's thread
    /// when it ends. The caller keeps the run (null when there is no mix); dropping it
    /// cancels the export.
    static std::unique_ptr<MixExportRun> exportInBackground (MixEditorController& controller, const juce::File& file,
                                                             MixExporter::Options options, bool stems,
                                                             const juce::String& entryId);

    void paint (juce::Graphics&) override;
    void resized() override;

    /// Where the sheet reveals files, copies text and opens pages (tests record the actions instead).
    void setDesktop (Desktop actions) { desktop = std::move (actions); }
    /// The stretcher exports render with (tests give a light one).
    void useStretcher (ombrex::TimeStretcherFactory factory) { makeStretcher = std::move (factory); }
    /// The running or last export; null before the first. It may outlive the sheet, but not its export.
    std::shared_ptr<const MixExportRun> lastRun() const { return current; }
    /// The status line under the form: what the last export gave, or empty.
    const juce::String& statusText() const noexcept { return status; }
    /// Whether the status line tells of a failure.
    bool statusIsAnError() const noexcept { return statusIsError; }

private:
    /// The file manager, the clipboard and the browser.
    Desktop desktop;
    juce::String mixId, entryId;
    juce::ComboBox mixBox, formatBox, rateBox;
    Switch normaliseSwitch, tracklistSwitch, soundcloudSwitch, mixcloudSwitch, playlistsSwitch, stemsSwitch;
    HelpButton helpButton { "export-a-mix" };
    juce::TextButton cancelButton { "Cancel" }, exportButton { juce::CharPointer_UTF8 ("Export\xe2\x80\xa6") };
    juce::String status;
    bool statusIsError = false;
    /// The running or last export; null before the first.
    std::shared_ptr<MixExportRun> current;
    ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher;

    MixEditorController& controller;
    std::unique_ptr<juce::FileChooser> chooser;
    double progress = -1.0; ///< the running export's, as the timer last read it; -1 when none runs
    bool succeeded = false;
    juce::Rectangle<int> rowsArea, statusArea;

    int rows() const { return stemsSwitch.isVisible() ? 9 : 8; }
    MixExporter::Format chosenFormat() const;
    void finished();
    void timerCallback() override;
};

/** The dimmed layer over the window that holds one export sheet. Escape closes the
    sheet; every other key is swallowed so nothing reaches the editor behind it. */
class ExportSheetOverlay : public juce::Component
{
public:
    ExportSheetOverlay (MixEditorController& controller, const juce::String& entryId);
    ~ExportSheetOverlay() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

private:
    // The list of open sheets hands out the sheet it opened.
    friend class ExportSheets;
    ExportDialog sheet;
};

/** The export sheets one mix editor opened. They work on its controller, so the
    editor owns this list and closes them before its controller goes. */
class ExportSheets
{
public:
    explicit ExportSheets (MixEditorController& controller) : controller (controller) {}
    ~ExportSheets() { closeAll(); }

    /// Opens a sheet over the window that holds anchor (none without one); an empty entry
    /// id exports the whole current mix. Returns the sheet, which lives until it is closed.
    ExportDialog* show (juce::Component* anchor, const juce::String& entryId);
    /// Deletes every sheet still open at once (a running export is cancelled and waited for).
    void closeAll();

private:
    MixEditorController& controller;
    std::vector<juce::Component::SafePointer<ExportSheetOverlay>> open;

    JUCE_DECLARE_NON_COPYABLE (ExportSheets)
};
