#pragma once
#include "ui/JuceIncludes.h"

namespace ombrex
{
/** Where a track is in its analysis. Only done and failed are stored as such. */
enum class AnalysisState { pending = 0, analysing = 1, done = 2, failed = 3 };

/** One library entry. */
struct Track
{
    juce::String id;
    juce::String title;
    juce::String artist;
    juce::String path;
    AnalysisState analysis = AnalysisState::pending;
};
}
