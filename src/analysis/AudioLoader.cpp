#include "analysis/AudioLoader.h"

namespace ombrex::AudioLoader
{
juce::AudioFormatManager& formats()
{
    // Never destroyed: readers may still be created on worker threads while the program exits.
    static juce::AudioFormatManager* manager = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return *manager;
}
}
