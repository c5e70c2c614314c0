#pragma once
#include "core/JuceIncludes.h"
#include "ui_script/FrameRecorder.h"
#include <optional>

/** The UI script: OMBREX_DEMO_UI's steps, run over the main window with synthetic
    pointer, wheel and key input through the native windows, captions, snapshots, a
    component-tree dump and, with OMBREX_DEMO_UI_FRAMES, a frame recording. Every
    step prints "[ui] step <text> @<ms>" when done. Message thread only; each step
    ends in a one-shot timer, and the script stops silently when the window goes. */
namespace uiscript
{
/// One step: the verb before the first ":", the text after it and that text split at ",".
struct UiStep
{
    juce::String verb, text;
    juce::StringArray args;
};

/// Splits a script at every single space (two spaces give an empty step).
juce::StringArray splitUiScript (const juce::String& script);
UiStep parseUiStep (const juce::String& step);
/// Argument i read leniently as a number: 0 when missing or not starting with one.
float uiNumber (const juce::StringArray& args, int i);
/// "+" to space, then percent escapes, read as UTF-8.
juce::String uiUnescape (const juce::String& text);

/// A key name ("space", "up", "tab", "return", "escape", ... or a character) as a
/// key code and the text character it types.
struct UiKey
{
    int code;
    juce::juce_wchar character;
};
UiKey uiKeyFor (const juce::String& name);

/// Where a target name ("@" stripped, unescaped) lies in `top`'s coordinates: the
/// centre of the first showing component whose title, tooltip, button text or
/// accessible title starts with it, or of a part a component paints and names
/// (NamedParts) that is in view (other windows first, frontmost first), or, for
/// "#N", the N-th menu item from the top (from the bottom when negative). The step
/// "choose:@Box,Item" picks a list box's item by the start of its text; "find:@Name"
/// does nothing but say whether the control shows.
std::optional<juce::Point<float>> uiTarget (juce::Component& top, const juce::String& name);

/// Whether a target name would find `c` itself: its title, tooltip, button text or
/// accessible title starts with `name` (any case). Tests reach controls by it as a script does.
bool uiNamed (juce::Component& c, const juce::String& name);

/// Prints the "[dump]" lines of every showing descendant of top wider and taller than 3 pixels.
void dumpComponents (juce::Component& top);

/// Performs step `index` of `steps` on `window`'s top-level component, then the rest in turn.
/// The first step starts the frame recording asked for, stamped with engineClock when given.
void runUiScript (juce::Component::SafePointer<juce::Component> window, juce::StringArray steps, int index,
                  EngineClock engineClock = {});

/// Starts OMBREX_DEMO_UI (when set) on `screen`'s top-most ancestor 6000 ms from now.
void scheduleUiScript (juce::Component& screen, const juce::String& script, EngineClock engineClock = {});
}
