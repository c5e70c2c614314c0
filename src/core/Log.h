#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/// Any thread: writes "[tag] text" and a newline to standard output in one write, then flushes.
void log (const char* tag, const juce::String& text);
/// Any thread: writes a line that carries its own prefix (or none), then a newline, and flushes.
void logLine (const juce::String& line);
}
