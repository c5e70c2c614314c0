#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <initializer_list>
#include <optional>

/** The input layer of the UI script: the system pointer, synthetic mouse events
    delivered to the native window under a point, and sideways shifts of the
    program's windows during a recording. Message thread only; every point is in
    the automated top-level component's coordinates (logical pixels). */
namespace uiscript
{
/// Moves the system pointer to `target`, jumping or, with OMBREX_DEMO_UI_GLIDE above 0,
/// gliding over that many ms; then runs `then` (at once without a glide, 120 ms after
/// arriving with one). Nothing runs when the window goes away first.
void glideTo (juce::Component::SafePointer<juce::Component> window, juce::Point<float> target, std::function<void()> then);

/// Moves the system pointer at once to `point` of `window`.
void warpTo (juce::Component* window, juce::Point<float> point);

/// The glide duration in ms from OMBREX_DEMO_UI_GLIDE, read once for the process.
int glideMilliseconds();

/** Delivers synthetic mouse events at window points through the native window
    under the point: the main window's, or a popup, dialog or menu above it. */
struct MouseSender
{
    /// The automated top-level component; its peer is looked up at every event, so a
    /// window gone or re-created in between never leaves a stale peer behind.
    juce::Component::SafePointer<juce::Component> top;

    /// One mouse event with these modifiers; the button bits say which buttons are held.
    void operator() (juce::Point<float> p, juce::ModifierKeys mods) const;
};

/// Makes the framework's real-time modifier query report the last synthetic event's
/// buttons and keys, so components that poll them during a synthetic drag see them held.
struct RealtimeHook
{
    static void install();
};

/// Shifts the program's windows horizontally so all points lie inside the usable
/// screen area, back towards where they were first when that fits.
void clearOfOtherApps (juce::Component* window, std::initializer_list<juce::Point<float>> points);

/// The offset (pixels from the home position) that clearOfOtherApps picks: -40k then
/// +40k for k = 0..40, the first at which every screen point moved by (candidate -
/// shift) lies inside area; empty when none does.
std::optional<int> clearingOffset (juce::Rectangle<int> area, int shift, const juce::Array<juce::Point<float>>& screenPoints);

/// Class name of a component as type information gives it, without a leading "*".
juce::String className (const juce::Component& c);
}
