#pragma once
#include "core/JuceIncludes.h"

namespace automation
{
/// Message thread: scrolls every showing list below `root` to its end and back,
/// printing a "[scroll]" line for each and a summary line.
void scrollCheck (juce::Component& root);
}
