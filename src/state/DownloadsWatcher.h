#pragma once
#include "state/Library.h"

/** Imports new audio files that appear in the watched downloads folder. */
class DownloadsWatcher : public juce::ChangeBroadcaster
{
public:
    DownloadsWatcher (ombrex::Library& library, juce::PropertiesFile* settings);
    ~DownloadsWatcher() override;

    ombrex::Library& library;
    juce::PropertiesFile* settings = nullptr;
};
