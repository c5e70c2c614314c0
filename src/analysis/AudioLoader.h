#pragma once
#include "ui/JuceIncludes.h"

namespace ombrex
{
/** Audio file decoding shared by analysis, decks, preview and stems. */
namespace AudioLoader
{
/** The one process-wide format manager: created on first use, never destroyed. Thread-safe to read from. */
juce::AudioFormatManager& formats();
}
}
