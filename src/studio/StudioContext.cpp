/*
 * Keeps the state that the studio's parts share and puts the host's optional services behind calls
 * that also work without them, by a fallback or by doing nothing. Take records gather through
 * takePlaced, leave with journalsForSave and come back through journalsNotSaved when the save
 * failed.
 */
#include "studio/StudioContext.h"
#include "audio/DeckEngine.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include <utility>

StudioContext::StudioContext (StudioHost host, StudioChanges& c) : services (std::move (host)), changes (c) {}

juce::File StudioContext::padsFolder() const
{
    return services.dataFolder.getChildFile ("Sampler");
}

juce::File StudioContext::grooveFolder() const
{
    return services.dataFolder.getChildFile ("Groove");
}

uint32_t StudioContext::now() const
{
    return services.milliseconds ? services.milliseconds() : juce::Time::getMillisecondCounter();
}

juce::PropertiesFile& StudioContext::settings() const
{
    if (services.settings != nullptr)
        return *services.settings;
    // Made on the first call and kept, so later calls see the values set before; the method is
    // const, hence the mutable member.
    if (ownSettings == nullptr)
    {
        // Without the application's settings the values live for this run only.
        juce::PropertiesFile::Options options;
        options.applicationName = "studio";
        options.doNotSave = true;
        ownSettings = std::make_unique<juce::PropertiesFile> (juce::File(), options);
    }
    return *ownSettings;
}

long long StudioContext::engineTime() const
{
    return services.engine != nullptr ? (long long) services.engine->sampleClock() : 0;
}

void StudioContext::waitForAudio() const
{
    // A stopped engine has no callback to wait for.
    if (services.engine != nullptr && services.engine->isRunning())
        services.engine->waitForCallback();
}

void StudioContext::markChanged()
{
    unsaved = true;
    changes.sendChangeMessage();
}

void StudioContext::sendChangeMessage()
{
    changes.sendChangeMessage();
}

void StudioContext::show (const ombrex::Notice& notice) const
{
    if (notice.kind != ombrex::BoxKind::success)
        ombrex::log ("pads", notice.message);
    if (services.show)
        services.show (notice);
}

void StudioContext::labUsed (const juce::String& feature)
{
    // insert tells whether the name was new, so a repeat in the same run reports nothing.
    if (! reportedLabFeatures.insert (feature).second)
        return;
    juce::NamedValueSet values;
    values.set ("feature", feature);
    Analytics::event ("pads_lab", values);
}

void StudioContext::takePlaced (const juce::File& journal)
{
    if (journal != juce::File())
        placedJournals.addIfNotAlreadyThere (journal);
}

juce::Array<juce::File> StudioContext::journalsForSave()
{
    // Takes the list and leaves it empty in one go, so a take placed after this goes to the next
    // save.
    return std::exchange (placedJournals, {});
}

void StudioContext::journalsNotSaved (const juce::Array<juce::File>& journals)
{
    for (const auto& j : journals)
        placedJournals.addIfNotAlreadyThere (j);
}
