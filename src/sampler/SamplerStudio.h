#pragma once
#include "core/JuceIncludes.h"

class AppState;

/** The sampler controller; created on first use by the application state. */
class SamplerStudio
{
public:
    explicit SamplerStudio (AppState& state);
    ~SamplerStudio();

    /** The studio in use, or null. */
    static SamplerStudio* current();

private:
    AppState& state;
};
