#pragma once
#include "ui/JuceIncludes.h"

namespace ombrex
{
/** A named mix of library tracks. */
struct Mix
{
    juce::String id;
    juce::String name;
};
}
