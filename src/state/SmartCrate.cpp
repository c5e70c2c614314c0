/*
 * Builds a SmartCrate from parsed JSON by looking up members by name, each with its own fallback.
 */
#include "state/SmartCrate.h"

namespace ombrex
{
SmartCrate SmartCrate::fromVar (const juce::var& v)
{
    SmartCrate c;
    c.id = v.getProperty ("id", {}).toString();
    c.name = v.getProperty ("name", {}).toString();
    // A number stored as text converts too: "128" gives 128.0. A value that is no object yields
    // the fallbacks throughout.
    c.bpmMin = (double) v.getProperty ("bpmMin", 0.0);
    c.bpmMax = (double) v.getProperty ("bpmMax", 0.0);
    c.key = v.getProperty ("key", {}).toString();
    c.genre = v.getProperty ("genre", {}).toString();
    c.text = v.getProperty ("text", {}).toString();
    c.addedDays = (int) v.getProperty ("addedDays", 0);
    c.stems = (int) v.getProperty ("stems", 0);
    c.vocals = (int) v.getProperty ("vocals", 0);
    return c;
}
}
