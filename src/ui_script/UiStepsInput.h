#pragma once
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include <atomic>
#include <memory>
#include <thread>

/** The UI script one step at a time from standard input, for tests that drive the real
    program: with OMBREX_DEMO_UI_INPUT set to "stdin", every line read is a step (or
    several, split as OMBREX_DEMO_UI is) run on the main window as soon as it arrives.
    Each step prints "[ui] step <text> @<ms>" when done, as in a script. A step whose "@"
    target is not showing prints "[ui] not found: <name>" and does nothing, so the test can
    send it again once the control is there: tests find controls by name and wait on what
    the program prints, never on the clock.

    A reader thread waits on standard input; the steps run on the message thread. */
namespace uiscript
{
class UiStepsInput
{
public:
    /// Reads steps for `window` when OMBREX_DEMO_UI_INPUT is "stdin"; null otherwise.
    static std::unique_ptr<UiStepsInput> startIfAsked (juce::Component& window);
    /// Stops reading: the reader is woken and ends at once, so quitting never waits for it.
    ~UiStepsInput();

    /// Message thread: runs one line of steps on the window.
    void run (const juce::String& line);

private:
    explicit UiStepsInput (juce::Component& window);

    juce::Component::SafePointer<juce::Component> window;
    ombrex::Liveness alive;
    std::atomic<bool> stopping { false };
    int wake[2] = { -1, -1 }; ///< a pipe: a byte written to wake[1] ends the reader's wait
    std::thread reader;
};
}
