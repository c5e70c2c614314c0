#pragma once
#include "core/JuceIncludes.h"

class SettingsRegistry;

namespace live
{
class ControllerDispatch;
}

/** The settings sheet's "MIDI" tab: connected controllers and the mapping status,
    learn/reverse/remove rows for every mappable action, built-in mappings, mapping
    files and the lights switch. The sections keep no controller state: every value
    and edit goes to the MidiController behind the live decks' controller dispatch
    they were registered with. Message thread. */
namespace MidiSettings
{
/// Adds the five sections on a controller dispatch (null: none, the controls do nothing);
/// adding again replaces them. The root component calls it.
void registerSections (SettingsRegistry& registry, live::ControllerDispatch* dispatch);

/// The default name of an exported mapping: the first input's name (made safe for a
/// file name), else "Ombrex", followed by " mapping.json".
juce::String exportFileName (const juce::StringArray& inputNames);
/// Writes the mapping text as UTF-8 without a byte-order mark, with CR LF line ends,
/// through a hidden temporary file; false when it cannot be written.
bool writeMappingFile (const juce::File& file, const juce::String& json);
}
