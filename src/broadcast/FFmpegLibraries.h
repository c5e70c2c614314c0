#pragma once
#include "core/JuceIncludes.h"

/** What the FFmpeg libraries the program runs with say about themselves. Any thread. */
namespace broadcast
{
/// Their version as they report it ("5.1.9-0+deb12u1").
juce::String ffmpegVersion();
/// The licence they were built under ("GPL version 2 or later").
juce::String ffmpegLicence();
}
