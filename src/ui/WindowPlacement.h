#pragma once
#include "core/JuceIncludes.h"
#include <optional>

/** Where the program puts its top-level windows. The framework's own centring reads the
    primary display without looking whether there is one, and there is none while the
    display's outputs change (a monitor unplugged, a laptop's lid shut, a remote session
    taking over) or when the display server could not be reached: the windows the program
    places are placed from the display found, or a plain area. Message thread. */
namespace WindowPlacement
{
/// The area used when no display is known.
inline const juce::Rectangle<int> noDisplayArea { 0, 0, 1280, 800 };

/// The usable area of the display that holds most of `near` (the nearest one when none
/// does), else the primary display's, else noDisplayArea.
juce::Rectangle<int> areaFor (const juce::Displays& displays, juce::Rectangle<int> near);

/// A window of `size` centred on `around`'s centre, kept inside areaFor(around) and shrunk
/// to fit it.
juce::Rectangle<int> centredOn (const juce::Displays& displays, juce::Point<int> size, juce::Rectangle<int> around);

/// Sizes a top-level window to w x h and centres it over `over` (another window), else over
/// the active window, else on the display it is on; the way centreWithSize would, without
/// the framework's look-up of a primary display.
void centre (juce::Component& window, int w, int h, const juce::Component* over = nullptr);

/// With no display known (the framework's list empty), puts a stand-in in the framework's
/// list: a primary display of noDisplayArea at the desktop's scale. The framework's own
/// windows (menus, message boxes, callouts) place themselves on the display a look-up
/// answers, without looking whether it found one; with the stand-in they go on the plain
/// area, as the program's own windows do, and show nowhere. The framework's next reading
/// of its displays replaces the list. The look and feel calls it before every menu and
/// message box places itself, and callOut before a callout does.
void keepADisplay();

/// Launches a callout box of `content` pointing at `area` (screen coordinates, or
/// `parent`'s when one is given, inside which the box then stays), as
/// CallOutBox::launchAsynchronously does, with a display to place it on.
juce::CallOutBox& callOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                           juce::Component* parent = nullptr);
}
