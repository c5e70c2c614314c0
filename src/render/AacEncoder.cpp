#include "render/AacEncoder.h"
#include <cstdlib>
#include <unistd.h>

juce::String AacEncoder::findExecutable (const juce::String& name, const juce::String& searchPath)
{
    for (const auto& dir : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (dir.isEmpty())
            continue;
        const auto candidate = juce::File::getCurrentWorkingDirectory().getChildFile (dir).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}

juce::String AacEncoder::ffmpeg()
{
    const char* path = std::getenv ("PATH");
    return findExecutable ("ffmpeg", path != nullptr ? juce::String (path) : juce::String ("/usr/local/bin:/usr/bin:/bin"));
}

bool AacEncoder::isAvailable()
{
    static const bool available = ffmpeg().isNotEmpty();
    return available;
}
