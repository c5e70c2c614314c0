#include "core/SettingsFile.h"
#include "core/Log.h"
#include "core/XmlText.h"
#include <cstdio>
#include <cstring>

namespace ombrex
{
namespace
{
juce::File standingAside (const juce::File& file)
{
    return file.getSiblingFile ("." + file.getFileName() + ".opening");
}

bool renameFile (const juce::File& from, const juce::File& to)
{
    // A rename only: the framework's move would copy and delete when the rename fails.
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

/// Why a value is left out, or nothing.
juce::String refusal (const juce::String& value)
{
    const auto* text = value.toRawUTF8();
    const auto size = std::strlen (text);
    if (size > maxSettingsValueBytes)
        return juce::String::formatted ("is %.1f MB, more than a value may hold (%d MB)", (double) size / (1 << 20),
                                        (int) (maxSettingsValueBytes >> 20));
    if (value.trimStart().startsWithChar ('<'))
    {
        const auto limit = xml::Rules().maxDepth;
        if (xml::nestingDepth (text, size, limit) > limit)
            return "nests deeper than " + juce::String ((int) limit) + " levels";
    }
    return {};
}
}

juce::Result readSettingsValues (const juce::File& file, std::map<juce::String, juce::String>& values)
{
    values.clear();
    // Left by an open that was cut short between its two renames.
    const auto aside = standingAside (file);
    if (aside.existsAsFile())
    {
        if (! file.exists())
            renameFile (aside, file);
        else
            aside.deleteFile();
    }

    std::unique_ptr<juce::XmlElement> root;
    if (auto read = xml::readFile (file, "PROPERTIES", root); read.failed())
        return read;

    for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        auto value = e->getFirstChildElement() != nullptr
            ? e->getFirstChildElement()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
            : e->getStringAttribute ("val");
        if (const auto why = refusal (value); why.isNotEmpty())
        {
            log ("settings", "the value of \"" + name.substring (0, 80) + "\" " + why + ": left out");
            continue;
        }
        // A value that reads as XML is kept in the framework's own form of it: the form the
        // framework would give it after its next save and load, and one its parser, which
        // reads it again at every save, reads safely (no instructions, no document type).
        if (value.trimStart().startsWithChar ('<'))
            if (auto element = xml::elementOf (value))
                value = element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        values.insert_or_assign (name, value);
    }
    return juce::Result::ok();
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options,
                                                        const std::map<juce::String, juce::String>& values)
{
    const auto aside = standingAside (file);
    std::unique_ptr<juce::PropertiesFile> settings;
    if (! file.exists())
        settings = std::make_unique<juce::PropertiesFile> (file, options);
    else if (renameFile (file, aside))
    {
        settings = std::make_unique<juce::PropertiesFile> (file, options);
        if (! renameFile (aside, file))
            log ("settings",
                 "couldn't put " + file.getFullPathName() + " back in place (" + juce::String (std::strerror (errno))
                     + "); it is saved there again at the next change");
    }
    else
    {
        log ("settings",
             "couldn't open " + file.getFullPathName() + " (" + juce::String (std::strerror (errno))
                 + "); settings are kept until Tamberlo quits, unsaved");
        auto unsaved = options;
        unsaved.doNotSave = true;
        settings = std::make_unique<juce::PropertiesFile> (juce::File(), unsaved);
    }
    settings->getAllProperties().addMap (values);
    return settings;
}
}
