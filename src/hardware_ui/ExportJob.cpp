/*
 * Gives the hardware exports their common flow: sorting tracks by cached stems, filling and
 * reading the destination menu, resolving a folder, running the work on a thread and showing the
 * outcome. Windows and jobs are handed over as unique pointers, released, and deleted by a message
 * posted after their callback has run. What is passed to the asynchronous steps is therefore held
 * by value or by a pointer that notices deletion, except the AppState, which must outlive them
 * all. Errors travel as strings, with empty meaning success.
 */
#include "hardware_ui/ExportJob.h"
#include "core/ThreadNames.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/FieldDialog.h"

namespace HardwareExport
{
// The -1 is the time allowed for the thread to stop after a Cancel, and means without limit. Work
// that never asks its Stop would therefore hold up the message thread until it ends.
Job::Job (const juce::String& title, juce::Component* centreOn, Work w, std::function<void (bool)> c)
    : juce::ThreadWithProgressWindow (title, true, true, -1, "Cancel", centreOn), work (std::move (w)), complete (std::move (c))
{
    // The job listens to its own thread, so that exitSignalSent() is called as soon as an exit is
    // requested.
    addListener (this);
}

Job::~Job()
{
    removeListener (this);
}

void Job::exitSignalSent()
{
    // Runs on the thread that asks for the exit, not on the worker. The signal is sent before the
    // wait for the worker begins, so a web exchange in progress hears of the Cancel in time to end
    // that wait.
    exchanges.request();
}

void Job::launch (std::unique_ptr<Job> job)
{
    // From here the job owns itself, and threadComplete() is what deletes it, so it must have been
    // made with new.
    job.release()->launchThread();
}

void Job::run()
{
    ombrex::nameThisThread ("hardware export");
    // The lambdas point to this job and are valid while the work runs; the work must not keep
    // them. Progress and status are stored here and drawn by the window's timer on the message
    // thread.
    work ([this] { return threadShouldExit(); },
          [this] (double p, const juce::String& status) {
              setProgress (p);
              setStatusMessage (status);
          },
          exchanges);
}

void Job::threadComplete (bool userPressedCancel)
{
    if (complete)
        complete (userPressedCancel);
    // Deleting through the message queue keeps the job whole until this call and those that led to
    // it have returned.
    juce::MessageManager::callAsync ([this] { delete this; });
}

SplitTracks sortAndQueueSplits (AppState& app, const juce::StringArray& ids)
{
    SplitTracks result;
    for (const auto& id : ids)
    {
        // An unknown id goes in neither list, so ready and unsplit can together be shorter than
        // ids.
        if (app.library().track (id) == nullptr)
            continue;
        const auto stems = ombrex::StemCache::stemsFor (id);
        if (stems.empty())
            result.unsplit.add (id);
        else
        {
            result.ready.add (id);
            // Two ready tracks with 4 and 6 cached stems give a stemCount of 10.
            result.stemCount += (int) stems.size();
        }
    }
    if (! result.unsplit.isEmpty())
    {
        int count = app.stems().stemCount();
        // With 6 stems set but just the 4-stem model on disk, the reason is asked for 4, so the
        // missing larger model doesn't block the split. If neither file is there, count stays 6.
        if (count == 6 && ! StemService::modelFile (6).existsAsFile() && StemService::modelFile (4).existsAsFile())
            count = 4;
        result.unavailable = StemService::unavailableReason (count);
        // Tracks are queued when there is no reason against it, so an empty unavailable is what
        // lets the messages below say they are splitting now.
        if (result.unavailable.isEmpty())
            app.stems().split (result.unsplit);
    }
    return result;
}

juce::String unsplitNote (int unsplit, const juce::String& unavailable)
{
    if (unsplit <= 0)
        return {};
    const bool one = unsplit == 1;
    const auto tracks = juce::String (unsplit) + (one ? " selected track isn't" : " selected tracks aren't");
    if (unavailable.isNotEmpty())
        return tracks + " split into stems yet, and can't be: " + unavailable;
    return tracks
        + (one ? " split yet: it's splitting now; export it again when it's ready."
               : " split yet: they're splitting now; export them again when they're ready.");
}

juce::String nothingSplit (const SplitTracks& split)
{
    // Called when ready is empty, so no unsplit tracks either means that no id was known. The
    // caller then words its own message.
    if (split.unsplit.isEmpty())
        return {};
    if (split.unavailable.isNotEmpty())
        return "These tracks aren't split into stems yet, and can't be: " + split.unavailable;
    return "These tracks aren't split into stems yet. They're splitting now: export them when they're ready.";
}

void addDestinationMenu (juce::AlertWindow& window, const juce::String& prefix,
                         const std::vector<std::pair<juce::File, juce::String>>& drives, const juce::String& lastDrive)
{
    juce::StringArray items;
    int selected = 0;
    // Item i is drives[i], and the folder entry comes after them at drives.size(): with two drives
    // it is item 2. With none it is item 0, and so selected by default.
    for (size_t i = 0; i < drives.size(); ++i)
    {
        items.add (prefix + drives[i].second);
        if (drives[i].first.getFullPathName() == lastDrive)
            selected = (int) i;
    }
    items.add (juce::String::fromUTF8 ("Choose a folder\xe2\x80\xa6"));
    window.addComboBox ("dest", items, "Save to");
    window.getComboBoxComponent ("dest")->setSelectedItemIndex (selected, juce::dontSendNotification);
}

void addTickBox (juce::AlertWindow& window, juce::ToggleButton& box, int width)
{
    // Clearing the name leaves the button text alone, and the height is measured from that text,
    // so callers set it first. The window doesn't take ownership of the box.
    box.setName ({});
    box.setSize (width, OmbrexLookAndFeel::tickBoxHeight (box.getButtonText(), width));
    window.addCustomComponent (&box);
}

juce::File chosenDrive (juce::AlertWindow& window, const std::vector<std::pair<juce::File, juce::String>>& drives)
{
    const int index = window.getComboBoxComponent ("dest")->getSelectedItemIndex();
    // Takes the same vector the menu was built from. Both -1, for no selection, and the folder
    // entry's index fall outside it and give an empty File.
    if (index >= 0 && index < (int) drives.size())
        return drives[(size_t) index].first;
    return {};
}

void chooseFolder (const juce::String& title, const juce::File& startAt, std::function<void (const juce::File&)> picked)
{
    // The callback holds the chooser, which would otherwise be destroyed on return while its
    // dialog is still open.
    auto chooser = std::make_shared<juce::FileChooser> (title, startAt);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [chooser, picked] (const juce::FileChooser& c) {
                              const auto folder = c.getResult();
                              if (folder != juce::File() && picked)
                                  picked (folder);
                          });
}

void toDriveOrFolder (AppState& app, const juce::String& prefix, const juce::String& chooserTitle, const juce::File& drive,
                      juce::Component* parent, std::function<void (const juce::File&, juce::Component*)> go)
{
    auto* settings = app.settings();
    if (drive != juce::File())
    {
        settings->setValue (prefix + ".lastDrive", drive.getFullPathName());
        // With a drive, go runs before this function returns; with a folder it runs later, from
        // the chooser's callback.
        go (drive, parent);
        return;
    }
    auto* appPtr = &app;
    // If the parent is deleted while the chooser is open, go is still called and receives null for
    // it.
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    chooseFolder (chooserTitle, juce::File (settings->getValue (prefix + ".lastFolder")),
                  [appPtr, prefix, safeParent, go = std::move (go)] (const juce::File& folder) {
                      appPtr->settings()->setValue (prefix + ".lastFolder", folder.getFullPathName());
                      go (folder, safeParent.getComponent());
                  });
}

void reportOrSucceed (AppState& app, const juce::String& error, const std::function<void()>& succeeded)
{
    if (error.isNotEmpty())
        app.showError (error);
    else if (succeeded)
        succeeded();
}

void showResult (const juce::String& title, const juce::String& message, const juce::File& reveal)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("Show files")
                                      .withButton ("OK"),
                                  [reveal] (int answer) {
                                      // "Show files", the first button, answers 1; "OK" answers 0.
                                      if (answer == 1)
                                          reveal.revealToUser();
                                  });
}

void runModal (std::unique_ptr<juce::AlertWindow> window, std::function<void (juce::AlertWindow&, int)> finished)
{
    auto* w = window.release();
    FieldDialog::enterModal (*w, juce::ModalCallbackFunction::create ([w, finished] (int result) {
        // The callback reads the window's controls, so it runs while the window still exists. The
        // deletion is posted, letting the modal dismissal finish first.
        finished (*w, result);
        juce::MessageManager::callAsync ([w] { delete w; });
    }),
                             false);
}
}
