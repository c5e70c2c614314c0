#pragma once
#include "state/Library.h"
#include <mutex>

/** Queues tracks for stem separation and runs the separation network on its
    own thread. Its public members are used on the message thread. */
class StemService
{
public:
    explicit StemService (ombrex::Library& library);
    ~StemService();

    /** The separation model file for a stem count (need not exist). */
    static juce::File modelFile (int stemCount);
    /** Empty when the model for that count is installed, else what to do about it. */
    static juce::String unavailableReason (int stemCount);

    /** Queues tracks with the configured stem count. */
    void split (const juce::StringArray& trackIds);
    void cancel (const juce::StringArray& trackIds);
    bool isQueued (const juce::String& trackId) const;
    void measureVocals (const juce::StringArray& trackIds);

    juce::PropertiesFile* settings = nullptr;
    int computeDevice = 0;
    int stemCount = 6;

private:
    ombrex::Library& library;
    mutable std::mutex lock;
    juce::StringArray queue;
    juce::String splitting;
};
