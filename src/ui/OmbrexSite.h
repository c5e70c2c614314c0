#pragma once
#include "core/JuceIncludes.h"

/** The vendor's web-site base address: scheme and host, no trailing "/". Help
    pages, the privacy page and the store hang below it ("/getting-started"). */
inline const juce::String ombrexSite { "https://tamberlo.app" };
