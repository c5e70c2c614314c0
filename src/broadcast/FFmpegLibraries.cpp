/*
 * Passes on the version and licence texts that the loaded FFmpeg libraries report at run time.
 */
#include "broadcast/FFmpegLibraries.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

namespace broadcast
{
juce::String ffmpegVersion()
{
    return juce::String::fromUTF8 (av_version_info());
}

juce::String ffmpegLicence()
{
    return juce::String::fromUTF8 (avcodec_license());
}
}
