#pragma once
#include "core/JuceIncludes.h"

/** The settings sheet's "MIDI" tab: connected controllers and the mapping status,
    learn/reverse/remove rows for every mappable action, built-in mappings, mapping
    files and the lights switch. The sections keep no controller state: every value
    and edit goes to the MidiController of LiveDecks::current(). Message thread. */
namespace MidiSettings
{
/// Registers the five sections; the live decks screen calls it once.
void registerSections();

/// The default name of an exported mapping: the first input's name (made safe for a
/// file name), else "Ombrex", followed by " mapping.json".
juce::String exportFileName (const juce::StringArray& inputNames);
/// Writes the mapping text as UTF-8 without a byte-order mark, with CR LF line ends,
/// through a hidden temporary file; false when it cannot be written.
bool writeMappingFile (const juce::File& file, const juce::String& json);
}
