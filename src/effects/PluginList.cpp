/*
 * Reads the known plug-ins and failed ids from XML and writes them back. Each kind is held twice:
 * a sequence keeps the order, and an index (places, failedIds) finds repeats without a scan. A
 * change must update both. Nothing is erased from types, so stored positions stay valid.
 */
#include "effects/PluginList.h"

PluginList PluginList::fromXml (const juce::XmlElement& xml)
{
    PluginList list;
    if (! xml.hasTagName ("KNOWNPLUGINS"))
        return list;
    for (auto* e : xml.getChildIterator())
    {
        if (e->hasTagName ("BLACKLISTED"))
        {
            list.addToBlacklist (e->getStringAttribute ("id"));
            continue;
        }
        juce::PluginDescription description;
        if (description.loadFromXml (*e))
            list.addType (description);
    }
    return list;
}

std::unique_ptr<juce::XmlElement> PluginList::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> ("KNOWNPLUGINS");
    // Put in front, from the last: appending walks every child already there.
    for (int i = blacklist.size(); --i >= 0;)
    {
        auto failed = std::make_unique<juce::XmlElement> ("BLACKLISTED");
        failed->setAttribute ("id", blacklist[i]);
        xml->prependChildElement (failed.release());
    }
    // Runs after the failed ids so plug-ins land before them: X, then B, then A put in front gives
    // A, B, X.
    for (auto d = types.rbegin(); d != types.rend(); ++d)
        xml->prependChildElement (d->createXml().release());
    return xml;
}

void PluginList::addType (const juce::PluginDescription& description)
{
    // The size before the push is the newcomer's index; a known key keeps its old one.
    const auto [place, added] = places.emplace (keyOf (description), types.size());
    if (added)
        types.push_back (description);
    else
        types[place->second] = description;
}

void PluginList::addToBlacklist (const juce::String& id)
{
    if (failedIds.insert (id).second)
        blacklist.add (id);
}

void PluginList::removeFromBlacklist (const juce::String& id)
{
    // An unknown id stops here, without searching the array.
    if (failedIds.erase (id) > 0)
        blacklist.removeString (id);
}

void PluginList::clearBlacklistedFiles()
{
    blacklist.clear();
    failedIds.clear();
}
