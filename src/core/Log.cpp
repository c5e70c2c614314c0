#include "core/Log.h"
#include <cstdio>
#include <cstring>

namespace ombrex
{
void logLine (const juce::String& line)
{
    // One write per line, so lines from several threads never interleave.
    const auto text = line + "\n";
    const auto* bytes = text.toRawUTF8();
    std::fwrite (bytes, 1, std::strlen (bytes), stdout);
    std::fflush (stdout);
}

void log (const char* tag, const juce::String& text)
{
    logLine (juce::String ("[") + tag + "] " + text);
}
}
