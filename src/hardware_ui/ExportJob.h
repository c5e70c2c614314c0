#pragma once
#include "core/JuceIncludes.h"
#include "core/WebDeadline.h"
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppState;

/** Shared pieces of the three hardware exports' windows and jobs (CDJ, SP, Denon):
    message thread unless said. */
namespace HardwareExport
{
/** Runs an export's work on its own thread behind a modal progress window with a
    Cancel button; `complete` runs on the message thread afterwards, then the job
    deletes itself. The Cancel waits for the work to end, however long, since a thread
    is never killed: the work asks `Stop` between its steps, and its web exchanges
    watch `exchanges`, which the Cancel asks, so that none keeps it waiting on a server. */
class Job final : public juce::ThreadWithProgressWindow, private juce::Thread::Listener
{
public:
    using Stop = std::function<bool()>;
    using Progress = std::function<void (double, const juce::String&)>;
    using Work = std::function<void (const Stop&, const Progress&, const ombrex::web::Stop& exchanges)>;

    Job (const juce::String& title, juce::Component* centreOn, Work work, std::function<void (bool cancelled)> complete);
    ~Job() override;

    /// Starts the thread; the job deletes itself after `complete`.
    static void launch (std::unique_ptr<Job> job);

private:
    void run() override;
    void threadComplete (bool userPressedCancel) override;
    void exitSignalSent() override;

    Work work;
    std::function<void (bool)> complete;
    ombrex::web::Stop exchanges;
};

/// Shows a writer's error in the error box, or when there is none calls `succeeded`.
void reportOrSucceed (AppState& app, const juce::String& error, const std::function<void()>& succeeded);

/** Runs `writer->run (stop, progress)` behind a progress window titled `title`.
    Afterwards, unless it was cancelled, shows `writer->error()` in the error box or
    calls `succeeded` (message thread). */
template <typename Writer>
void runWriter (AppState& app, const juce::String& title, juce::Component* parent, std::shared_ptr<Writer> writer,
                std::function<void()> succeeded)
{
    auto* appPtr = &app;
    Job::launch (std::make_unique<Job> (
        title, parent,
        [writer] (const Job::Stop& stop, const Job::Progress& progress, const ombrex::web::Stop&) {
            writer->run (stop, progress);
        },
        [writer, appPtr, succeeded = std::move (succeeded)] (bool cancelled) {
            if (! cancelled)
                reportOrSucceed (*appPtr, writer->error(), succeeded);
        }));
}

/** The library tracks of a list of identifiers that have cached stems, and the
    ones that have none yet (which are sent to stem separation when a model is there). */
struct SplitTracks
{
    juce::StringArray ready, unsplit;
    int stemCount = 0;        ///< cached stems of the ready tracks
    juce::String unavailable; ///< why the unsplit tracks weren't sent to separation (the model is missing), else empty
};
SplitTracks sortAndQueueSplits (AppState& app, const juce::StringArray& ids);

/// What an export says of the `unsplit` selected tracks without stems: that they are
/// splitting now, or, with a reason they can't be split, that reason. Empty for none.
juce::String unsplitNote (int unsplit, const juce::String& unavailable);
/// The refusal when no track of a stem export has stems: empty when there are no
/// tracks at all; else why, and whether they are splitting now.
juce::String nothingSplit (const SplitTracks& split);

/// Adds the "dest" menu: "<prefix>" + description per drive, then "Choose a folder…";
/// selects the last drive whose root is lastDrive, else item 0.
void addDestinationMenu (juce::AlertWindow& window, const juce::String& prefix,
                         const std::vector<std::pair<juce::File, juce::String>>& drives, const juce::String& lastDrive);

/// Adds a tick box below the window's other fields, `width` wide and as tall as its text
/// needs to show whole. The window would caption a named component with its name, and a
/// tick box is named after its text, so the box goes in unnamed: its text shows once.
void addTickBox (juce::AlertWindow& window, juce::ToggleButton& box, int width);

/// The drive the "dest" menu names, or a non-existent file for "Choose a folder…".
juce::File chosenDrive (juce::AlertWindow& window, const std::vector<std::pair<juce::File, juce::String>>& drives);

/// Asks for a folder without blocking; `picked` runs only when one was chosen.
void chooseFolder (const juce::String& title, const juce::File& startAt, std::function<void (const juce::File&)> picked);

/** Where an export goes once its options window is closed: the chosen drive (kept as
    "<prefix>.lastDrive"), or when none was chosen, a folder the user picks (started at
    and kept as "<prefix>.lastFolder"). `go` then runs with it; nothing runs when the
    folder chooser is cancelled or the parent went away. Message thread. */
void toDriveOrFolder (AppState& app, const juce::String& prefix, const juce::String& chooserTitle, const juce::File& drive,
                      juce::Component* parent, std::function<void (const juce::File& destination, juce::Component* parent)> go);

/// Shows the result box of an export: "Show files" reveals `reveal`.
void showResult (const juce::String& title, const juce::String& message, const juce::File& reveal);

/// Runs a finished modal window's callback and deletes the window afterwards.
void runModal (std::unique_ptr<juce::AlertWindow> window, std::function<void (juce::AlertWindow&, int)> finished);
}
