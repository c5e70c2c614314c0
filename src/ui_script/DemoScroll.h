#pragma once
#include "core/JuceIncludes.h"

namespace uiscript
{
/// Message thread: finds every showing vertically scrollable list below `root`
/// (depth first, outer lists before the lists inside them), prints "[scroll]" lines
/// with each list's position, scrolls each down with 20 wheel steps over 760 ms and
/// prints the positions again after 1 s and 2.5 s. Returns the lists found.
int scrollCheck (juce::Component& root);

/// The list name of a "[scroll]" line: the class name of the list's parent with
/// everything but ASCII letters removed.
juce::String listName (const juce::Viewport& list);

/// Seconds until the start-up scroll check from OMBREX_DEMO_SCROLL; 0 or below: none.
double scrollCheckDelay();
/// True when OMBREX_DEMO_SCROLL_PICK asks for the first library track to be picked first.
bool scrollCheckPicks();

/// The settings sheet request of OMBREX_DEMO_SETTINGS, or empty for none. The demo
/// edits and saves settings, so it runs only on a separate data folder (OMBREX_DATA
/// set); without one it prints why it does not run and asks for nothing.
juce::String settingsDemoRequest();
}
