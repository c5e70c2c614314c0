#include "library_ui/SmartCrateDialog.h"
#include "ui/FieldDialog.h"

void SmartCrateDialog::open (const juce::String& crateId)
{
    // An id that names no crate opens an empty one, saved as a new crate.
    ombrex::SmartCrate start;
    for (const auto& crate : state.smartCrates())
        if (crate.id == crateId)
        {
            start = crate;
            break;
        }
    const auto form = ombrex::SmartCrateForm::of (start);

    shown.reset();
    shown = std::make_unique<juce::AlertWindow> (crateId.isNotEmpty() ? "Edit smart crate" : "New smart crate",
                                                 "Tracks that match every rule you fill in. Leave a rule empty to skip it.",
                                                 juce::MessageBoxIconType::NoIcon);
    auto& w = *shown;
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
    FieldDialog::addButtons (w, "Save");

    // The window goes with a newer dialog or with this object; its callback then runs
    // later with nothing to do, and must not touch this object.
    juce::Component::SafePointer<juce::AlertWindow> weak (shown.get());
    FieldDialog::enterModal (w, juce::ModalCallbackFunction::create ([this, weak, id = start.id] (int result) {
                                 auto* window = weak.getComponent();
                                 if (window == nullptr || shown.get() != window)
                                     return;
                                 if (result == 1)
                                 {
                                     ombrex::SmartCrateForm f;
                                     f.name = window->getTextEditorContents ("name");
                                     f.bpmMin = window->getTextEditorContents ("bpmMin");
                                     f.bpmMax = window->getTextEditorContents ("bpmMax");
                                     f.key = window->getTextEditorContents ("key");
                                     f.genre = window->getTextEditorContents ("genre");
                                     f.text = window->getTextEditorContents ("text");
                                     f.days = window->getTextEditorContents ("days");
                                     f.stems = juce::jmax (0, window->getComboBoxComponent ("stems")->getSelectedItemIndex());
                                     f.vocals = juce::jmax (0, window->getComboBoxComponent ("vocals")->getSelectedItemIndex());
                                     state.storeSmartCrate (id, f);
                                 }
                                 // The window goes on a later turn of the message loop, not from inside its own callback.
                                 std::shared_ptr<juce::AlertWindow> done (shown.release());
                                 juce::MessageManager::callAsync ([done] {});
                             }),
                             false);
}
