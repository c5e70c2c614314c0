#pragma once
#include "core/JuceIncludes.h"

namespace ombrex
{
/** A saved rule-based filter over the library, kept in "library.smartCrates". */
struct SmartCrate
{
    juce::String id;
    juce::String name;
    double bpmMin = 0;
    double bpmMax = 0;
    juce::String key;
    juce::String genre;
    juce::String text;
    int addedDays = 0;
    int stems = 0;
    int vocals = 0;

    /** Reads one crate from a JSON object; missing members give empty or zero fields. */
    static SmartCrate fromVar (const juce::var& v);
};
}
