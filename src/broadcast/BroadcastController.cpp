#include "broadcast/BroadcastController.h"

namespace broadcast
{
namespace
{
Controller* currentController = nullptr;
}

Controller::Controller()
{
    currentController = this;
}

Controller::~Controller()
{
    if (currentController == this)
        currentController = nullptr;
}

Controller* Controller::current()
{
    return currentController;
}

juce::String clock (double seconds)
{
    if (! (seconds > 0))
        return "0:00";
    const auto total = (juce::int64) seconds;
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return juce::String (h) + ":" + juce::String (m).paddedLeft ('0', 2) + ":" + juce::String (s).paddedLeft ('0', 2);
    return juce::String (total / 60) + ":" + juce::String (s).paddedLeft ('0', 2);
}

juce::String summaryText (const Summary& summary)
{
    auto text = "You were live for " + clock (summary.secondsLive);
    if (summary.reconnects > 0)
        text << " with " << summary.reconnects << (summary.reconnects == 1 ? " reconnect" : " reconnects");
    text << ".";
    if (summary.endReason == 3 && summary.message.isNotEmpty())
        text << "\n\n" << summary.message;
    if (summary.tracklistFile.existsAsFile())
        text << "\n\nTracklist saved as " << summary.tracklistFile.getFileName() << " in Music / Ombrex Recordings.";
    return text;
}

// Stand-in: the broadcast dialog is not built yet, so nothing opens (see the README's map).
void showDialog (Controller&, juce::Component*)
{
}

void showSummary (const Summary& summary, juce::Component* over)
{
    auto* box = new juce::AlertWindow ("Broadcast ended", summaryText (summary), juce::MessageBoxIconType::InfoIcon, over);
    if (summary.tracklistText.isNotEmpty())
        box->addButton ("Copy tracklist", 1);
    if (summary.recordingFile.getFullPathName().isNotEmpty())
        box->addButton ("Open recording", 2);
    box->addButton ("Done", 0, juce::KeyPress (juce::KeyPress::returnKey));
    box->enterModalState (true, juce::ModalCallbackFunction::create ([summary] (int result) {
        if (result == 1)
            juce::SystemClipboard::copyTextToClipboard (summary.tracklistText);
        else if (result == 2)
            summary.recordingFile.revealToUser();
    }), true);
}
}
