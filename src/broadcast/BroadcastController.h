#pragma once
#include "core/JuceIncludes.h"
#include <functional>

namespace broadcast
{
/** The end-of-broadcast summary handed to the shell. */
struct Summary
{
    double secondsLive = 0;
    int reconnects = 0;
    int endReason = 1; // 1 ended on request, 3 failed
    juce::String message;
    juce::String tracklistText;
    juce::File tracklistFile;
    juce::File recordingFile;
};

/** The live-broadcast controller, owned by the live decks controller. Message thread. */
class Controller
{
public:
    Controller();
    ~Controller();

    /** Called instead of going live when the target needs the dialog. */
    std::function<void()> onOpenDialog;
    /** Called once after a session has ended or failed. */
    std::function<void (const Summary&)> onSummary;

    /** The controller in use, or null. */
    static Controller* current();
};

/** The elapsed-time text: H:MM:SS from one hour on, else M:SS; zero or less gives "0:00". */
juce::String clock (double seconds);

/** The text of the end-of-broadcast box. */
juce::String summaryText (const Summary& summary);

void showDialog (Controller& controller, juce::Component* over);
void showSummary (const Summary& summary, juce::Component* over);
}
