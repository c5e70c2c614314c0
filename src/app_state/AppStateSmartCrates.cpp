#include "app_state/AppState.h"
#include "library/Identifiers.h"
#include "stems/StemService.h"
#include "core/UsageEvents.h"

void AppState::saveSmartCrates()
{
    juce::Array<juce::var> array;
    for (const auto& crate : smartCrates)
        array.add (crate.toVar());
    settings()->setValue ("library.smartCrates", juce::JSON::toString (juce::var (array), true, 15));
    sendChangeMessage();
    library.sendChangeMessage();
}

juce::String AppState::storeSmartCrate (const juce::String& crateId, const ombrex::SmartCrateForm& form)
{
    juce::String id = crateId;
    if (id.isNotEmpty())
    {
        for (auto& crate : smartCrates)
            if (crate.id == id)
                crate = form.applyTo (crate);
    }
    else
    {
        ombrex::SmartCrate crate = form.applyTo ({});
        crate.id = id = ombrex::newIdentifier();
        smartCrates.push_back (crate);
        Analytics::event ("smart_crate");
    }

    // The vocals rule needs measured vocal presence: measure what is split but not measured.
    if (form.vocals != 0)
    {
        juce::StringArray ids;
        for (const auto& t : library.tracks)
            ids.add (t.id);
        stems.measureVocals (ids);
    }

    currentCrate = id;
    findMusicShown = false;
    saveSmartCrates();
    return id;
}

void AppState::editSmartCrate (const juce::String& crateId)
{
    // An id that names no crate opens an empty one, saved as a new crate.
    ombrex::SmartCrate start;
    for (const auto& crate : smartCrates)
        if (crate.id == crateId)
        {
            start = crate;
            break;
        }
    const auto form = ombrex::SmartCrateForm::of (start);

    crateEditor.reset();
    crateEditor = std::make_unique<juce::AlertWindow> (crateId.isNotEmpty() ? "Edit smart crate" : "New smart crate",
                                                       "Tracks that match every rule you fill in. Leave a rule empty to skip it.",
                                                       juce::MessageBoxIconType::NoIcon);
    auto& w = *crateEditor;
    w.addTextEditor ("name", form.name, "Name");
    w.addTextEditor ("bpmMin", form.bpmMin, "BPM from");
    w.addTextEditor ("bpmMax", form.bpmMax, "BPM to");
    w.addTextEditor ("key", form.key, "Fits key (Camelot, e.g. 8A)");
    w.addTextEditor ("genre", form.genre, "Genre contains");
    w.addTextEditor ("text", form.text, "Words (title, artist, album, label, comment)");
    w.addTextEditor ("days", form.days, "Added in the last ... days");
    w.addComboBox ("stems", { "Stems: any", "Stems split", "Not split yet" });
    w.addComboBox ("vocals", { "Vocals: any", "With vocals", "Instrumental" });
    // A rule value out of range selects no item.
    w.getComboBoxComponent ("stems")->setSelectedItemIndex (form.stems, juce::dontSendNotification);
    w.getComboBoxComponent ("vocals")->setSelectedItemIndex (form.vocals, juce::dontSendNotification);
    w.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window goes with a newer dialog or with this object; its callback then runs
    // later with nothing to do, and must not touch this object.
    juce::Component::SafePointer<juce::AlertWindow> weak (crateEditor.get());
    w.enterModalState (true, juce::ModalCallbackFunction::create ([this, weak, id = start.id] (int result) {
                           auto* shown = weak.getComponent();
                           if (shown == nullptr || crateEditor.get() != shown)
                               return;
                           if (result == 1)
                           {
                               ombrex::SmartCrateForm f;
                               f.name = shown->getTextEditorContents ("name");
                               f.bpmMin = shown->getTextEditorContents ("bpmMin");
                               f.bpmMax = shown->getTextEditorContents ("bpmMax");
                               f.key = shown->getTextEditorContents ("key");
                               f.genre = shown->getTextEditorContents ("genre");
                               f.text = shown->getTextEditorContents ("text");
                               f.days = shown->getTextEditorContents ("days");
                               f.stems = juce::jmax (0, shown->getComboBoxComponent ("stems")->getSelectedItemIndex());
                               f.vocals = juce::jmax (0, shown->getComboBoxComponent ("vocals")->getSelectedItemIndex());
                               storeSmartCrate (id, f);
                           }
                           // The window goes on a later turn of the message loop, not from inside its own callback.
                           std::shared_ptr<juce::AlertWindow> done (crateEditor.release());
                           juce::MessageManager::callAsync ([done] {});
                       }),
                       false);
}
