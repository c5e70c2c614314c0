#pragma once
#include "core/JuceIncludes.h"
#include <map>
#include <set>
#include <tuple>
#include <vector>

/** The known plug-ins and the ids of the failed ones, in the form Plugins.xml keeps them (the
    framework's KnownPluginList's: a KNOWNPLUGINS element with a PLUGIN element for each plug-in
    and a BLACKLISTED one with the id of each failed one). The framework's list looks through
    every plug-in it holds for each one it takes in, which made reading a list of 20,000
    plug-ins take half a minute; this one takes each in once, in the time of a look-up.

    A plain value: made on any thread, then owned by one. */
class PluginList
{
public:
    /// Reads a KNOWNPLUGINS element: a plug-in that comes again (the same file or
    /// identifier and ids) replaces the earlier one in its place, as the framework's list
    /// does; an entry that isn't a plug-in description is passed over. Any other element
    /// gives an empty list.
    static PluginList fromXml (const juce::XmlElement& xml);
    /// The KNOWNPLUGINS element, plug-ins in their order, then the failed ids.
    std::unique_ptr<juce::XmlElement> createXml() const;

    const std::vector<juce::PluginDescription>& getTypes() const noexcept { return types; }
    /// Adds it, or replaces the description of the same plug-in.
    void addType (const juce::PluginDescription& description);

    const juce::StringArray& getBlacklistedFiles() const noexcept { return blacklist; }
    bool isBlacklisted (const juce::String& id) const { return failedIds.count (id) > 0; }
    void addToBlacklist (const juce::String& id);
    void removeFromBlacklist (const juce::String& id);
    void clearBlacklistedFiles();

private:
    using Key = std::tuple<juce::String, int, int>;
    static Key keyOf (const juce::PluginDescription& d) { return { d.fileOrIdentifier, d.deprecatedUid, d.uniqueId }; }

    std::vector<juce::PluginDescription> types;
    /// Each plug-in's place in `types`.
    std::map<Key, size_t> places;
    juce::StringArray blacklist;
    std::set<juce::String> failedIds;
};
