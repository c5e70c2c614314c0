#pragma once
// The framework with its GUI modules (graphics, components, plug-in hosting, audio
// utilities), for the folders that draw, open windows or host plug-ins. The GUI-free
// folders include core/JuceBase.h instead.
#include "core/JuceBase.h"
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_utils/juce_audio_utils.h>
