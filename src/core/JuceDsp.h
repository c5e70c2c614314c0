#pragma once
// The framework's DSP module, for the few files that use it (kept out of
// JuceBase.h so the rest of the program does not compile it).
#include "core/JuceBase.h"
#include <juce_dsp/juce_dsp.h>
