#pragma once
#include "core/JuceBase.h"
#include <map>
#include <memory>

/** The settings file (settings.xml, in the framework's XML form of a properties file),
    read through the one XML reader instead of the framework's, which it never sees.
    Message thread. */
namespace ombrex
{
/// The largest value a settings file may hold; a larger one is left out when it is read.
constexpr size_t maxSettingsValueBytes = (size_t) 1 << 20;

/** Reads the values of a settings file as the framework's properties file would (a value
    that is an element is kept as its one-line text), in time linear in its size. A value
    over maxSettingsValueBytes, or one that looks like XML nested deeper than the reader
    allows (the framework parses every such value again when it saves), is left out with
    one line in the log naming its key; the rest are kept. A failed result says why the
    file could not be read at all. A file left standing aside by an earlier openSettingsFile
    that was cut short is put back first. */
juce::Result readSettingsValues (const juce::File& file, std::map<juce::String, juce::String>& values);

/** The framework's properties file for `file`, holding `values` and saving as the options
    say. The framework's object reads its file when it is made, through its own parser:
    the file stands aside under a hidden name meanwhile, so it finds none. When the file
    cannot be moved aside (a folder that cannot be written), the object keeps its values
    in memory and never saves, with a line in the log. */
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options,
                                                        const std::map<juce::String, juce::String>& values);
}
