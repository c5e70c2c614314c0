#pragma once
#include "core/JuceIncludes.h"

/** The top-level screens, in tab order. */
enum class Screen
{
    library = 0,
    mixEditor = 1,
    liveDecks = 2,
    pads = 3,
    groove = 4
};

constexpr int numScreens = 5;

/** The usage-event name of a screen. */
inline const char* screenName (Screen s)
{
    static const char* const names[] = { "library", "mix_editor", "live_decks", "pads", "groove" };
    const auto i = (int) s;
    return (i >= 0 && i < numScreens) ? names[i] : names[0];
}

/** The screen named by OMBREX_SCREEN's value; anything unknown is the library. */
inline Screen screenFromEnvironmentValue (const juce::String& v)
{
    if (v == "editor")
        return Screen::mixEditor;
    if (v == "decks")
        return Screen::liveDecks;
    if (v == "pads")
        return Screen::pads;
    if (v == "groove")
        return Screen::groove;
    return Screen::library;
}
