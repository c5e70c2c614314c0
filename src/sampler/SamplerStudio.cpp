#include "sampler/SamplerStudio.h"

namespace
{
SamplerStudio* currentStudio = nullptr;
}

SamplerStudio::SamplerStudio (AppState& s) : state (s)
{
    currentStudio = this;
}

SamplerStudio::~SamplerStudio()
{
    if (currentStudio == this)
        currentStudio = nullptr;
}

SamplerStudio* SamplerStudio::current()
{
    return currentStudio;
}
