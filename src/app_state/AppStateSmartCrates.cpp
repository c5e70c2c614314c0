/*
 * Keeps the list of smart crates and writes it to the settings after each change made here.
 * Creating, editing and deleting alter the list in memory first, then go through one save, which
 * stores the whole list anew and notifies through both the application state and the library.
 */
#include "app_state/AppState.h"
#include "library/Identifiers.h"
#include "stems/StemService.h"
#include "core/UsageEvents.h"

void AppState::saveSmartCrates()
{
    juce::Array<juce::var> array;
    for (const auto& crate : crates)
        array.add (crate.toVar());
    settings()->setValue ("library.smartCrates", juce::JSON::toString (juce::var (array), true, 15));
    sendChangeMessage();
    library().sendChangeMessage();
}

juce::String AppState::storeSmartCrate (const juce::String& crateId, const ombrex::SmartCrateForm& form)
{
    juce::String id = crateId;
    if (id.isNotEmpty())
    {
        for (auto& crate : crates)
            if (crate.id == id)
                crate = form.applyTo (crate);
    }
    else
    {
        // An empty id means a new crate: the form is laid over a default one, and the fresh id
        // goes both into the crate and into the value returned.
        ombrex::SmartCrate crate = form.applyTo ({});
        crate.id = id = ombrex::newIdentifier();
        crates.push_back (crate);
        Analytics::event ("smart_crate");
    }

    // The vocals rule needs measured vocal presence: measure what is split but not measured.
    if (form.vocals != 0)
    {
        juce::StringArray ids;
        for (const auto& t : library().tracks())
            ids.add (t.id);
        stems().measureVocals (ids);
    }

    selectedCrate = id;
    showingFindMusic = false;
    saveSmartCrates();
    return id;
}

void AppState::addSmartCrate (ombrex::SmartCrate crate)
{
    if (crate.id.isEmpty())
        crate.id = ombrex::newIdentifier();
    crates.push_back (std::move (crate));
    saveSmartCrates();
}

void AppState::deleteSmartCrate (const juce::String& crateId)
{
    crates.erase (std::remove_if (crates.begin(), crates.end(), [&] (const auto& c) { return c.id == crateId; }), crates.end());
    // The selection is held as an id, so it must not outlive the crate it names.
    if (selectedCrate == crateId)
        selectedCrate.clear();
    saveSmartCrates();
}
