#pragma once
// The framework modules without the GUI ones, included directly (no generated JuceHeader).
// The GUI-free folders (tools/check_layers.py) include only this; folders that draw, open
// windows or host plug-ins include core/JuceIncludes.h.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
