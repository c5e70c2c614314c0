/*
 * Stores the library reference and settings pointer that the caller hands in.
 */
#include "state/DownloadsWatcher.h"

DownloadsWatcher::DownloadsWatcher (ombrex::Library& l, juce::PropertiesFile* s)
    : library (l), settings (s)
{
}

DownloadsWatcher::~DownloadsWatcher() = default;
