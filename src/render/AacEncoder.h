#pragma once
#include "core/JuceIncludes.h"

/** AAC export goes through the external ffmpeg program; this finds it. */
class AacEncoder
{
public:
    /// The full path of the first "ffmpeg" along PATH that exists, is not a folder
    /// and is executable ("/usr/local/bin:/usr/bin:/bin" when PATH is unset); empty
    /// when there is none. Looks again on every call.
    static juce::String ffmpeg();

    /// Whether ffmpeg was found; decided on the first call and kept for the run, so
    /// installing or removing ffmpeg later changes nothing until the next start.
    static bool isAvailable();

    /// The search itself over a PATH-style list (empty entries are skipped).
    static juce::String findExecutable (const juce::String& name, const juce::String& searchPath);
};
