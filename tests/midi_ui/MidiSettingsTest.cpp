// The MIDI tab's sections, headless: registration, status texts, a row's learn state,
// clearing, and the exported mapping file.
#include "midi_ui/MidiSettings.h"
#include "../decks/DecksHarness.h"
#include "../midi/FakeMidiDevices.h"
#include "ui/SettingsForm.h"
#include "app_state/SettingsRegistry.h"

using test::DecksHarness;

namespace
{
// Takes the first row with this label that has a value function and calls that function, so each
// call gives the row's current text. A matching row without one is passed over.
juce::String valueOf (SettingsForm& form, const juce::String& label)
{
    for (const auto& row : form.allRows())
        if (row.label == label && row.value)
            return row.value();
    // A recognisable text rather than an empty one, so that a failed comparison tells a missing
    // row from a blank value.
    return "(no row)";
}

// Null has two causes: no row has the label, or the first row that has it holds no control. Labels
// need to be unique within a form, as the search stops at the first match.
juce::Component* controlOf (SettingsForm& form, const juce::String& label)
{
    for (const auto& row : form.allRows())
        if (row.label == label)
            return row.control;
    return nullptr;
}

// Searches direct children only and compares the caption as it is now. A row's button changes
// between "Learn" and "Cancel", so the tests search again after each state change instead of
// keeping a pointer.
juce::TextButton* buttonIn (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

/// The sections, added on a controller dispatch.
struct Registered
{
    // Registration happens on construction, so a Registered is ready for make() at once. It holds
    // no controller of its own, just the registry filled from the given dispatch.
    explicit Registered (live::ControllerDispatch* dispatch) { MidiSettings::registerSections (sections, dispatch); }

    // Creates the form anew on each call. The cast to SettingsForm is what gives the tests
    // allRows() and heightFor(). Null means that no section of the MIDI tab has this title, or
    // that it created another kind of component.
    std::unique_ptr<SettingsForm> make (AppState& state, const juce::String& title) const
    {
        for (auto& s : sections.forTab ("MIDI"))
            if (s.title == title)
                return std::unique_ptr<SettingsForm> (dynamic_cast<SettingsForm*> (s.create (state).release()));
        return nullptr;
    }

    SettingsRegistry sections;
};
}

TEST (MidiSettings, SectionsShowTheControllerAndEditIt)
{
    // The order of the set-up matters: the fake device is plugged in before the controller is
    // made, so the first read of "Connected" already finds it.
    DecksHarness h;
    test::FakeMidi midi;
    midi.plug ("ddj", "DDJ-400");
    h.decks->controllers().installController (std::make_unique<MidiController> (*h.state->settings(), midi.devices(), false));
    auto& c = h.decks->controllers().midi();

    const Registered registered (&h.decks->controllers());
    juce::StringArray titles;
    for (auto& s : registered.sections.forTab ("MIDI"))
        titles.add (s.title);
    // The comparison covers order as well as content: a section registered in another place fails
    // here too.
    EXPECT_EQ (titles, juce::StringArray ({ "Controllers", "Deck A", "Deck B", "Mixer and library", "Mapping" }));

    auto controllers = registered.make (*h.state, "Controllers");
    ASSERT_NE (controllers, nullptr);
    // The form must have its size when create() returns: nothing here lays it out, and the height
    // has to be the one it computes for its own width.
    EXPECT_EQ (controllers->getWidth(), 520);
    EXPECT_EQ (controllers->getHeight(), controllers->heightFor (520));
    EXPECT_EQ (valueOf (*controllers, "Connected"), "DDJ-400");
    EXPECT_EQ (valueOf (*controllers, "Mapping"), "Pioneer DDJ-400 (built in)");
    EXPECT_EQ (valueOf (*controllers, "Last message"), juce::String::fromUTF8 ("\xe2\x80\x94"));
    // Status 0x90 is a note-on whose low four bits hold channel 0, shown to the user as channel 1.
    // The value is read straight afterwards without a drain, because valueOf() asks the row at
    // that moment.
    midi.play ("ddj", { 0x90, 11, 127 });
    EXPECT_EQ (valueOf (*controllers, "Last message"), juce::String::fromUTF8 ("Note 11 \xc2\xb7 ch 1 on"));

    auto deckA = registered.make (*h.state, "Deck A");
    ASSERT_NE (deckA, nullptr);
    EXPECT_EQ (deckA->allRows().size(), 47u);
    auto* playRow = controlOf (*deckA, "Play / Pause");
    ASSERT_NE (playRow, nullptr);
    // The row's text is published as the component property "status", which lets the test read it
    // without painting. Note 11 comes from the built-in mapping.
    EXPECT_EQ (playRow->getProperties()["status"].toString(), juce::String::fromUTF8 ("Note 11 \xc2\xb7 ch 1"));
    auto* pitchRow = controlOf (*deckA, "Pitch fader");
    ASSERT_NE (pitchRow, nullptr);

    // Learn on the pitch row asks for a movement; Learn on another row moves it there.
    buttonIn (*pitchRow, "Learn")->onClick();
    // The click handler is called directly, then the message queue is drained before the rows are
    // read. The later clicks and the learned note follow the same pattern.
    test::drainMessages();
    EXPECT_TRUE (c.isLearning());
    EXPECT_NE (buttonIn (*pitchRow, "Cancel"), nullptr);
    EXPECT_EQ (pitchRow->getProperties()["status"].toString(), juce::String::fromUTF8 ("Move a control\xe2\x80\xa6"));
    buttonIn (*playRow, "Learn")->onClick();
    test::drainMessages();
    EXPECT_NE (buttonIn (*pitchRow, "Learn"), nullptr);
    EXPECT_EQ (playRow->getProperties()["status"].toString(), juce::String::fromUTF8 ("Press a button\xe2\x80\xa6"));
    // Note 40 arrives while the play row is learning, so it replaces note 11 there. That edit also
    // turns the built-in mapping into the user's own.
    midi.play ("ddj", { 0x90, 40, 127 });
    test::drainMessages();
    EXPECT_EQ (playRow->getProperties()["status"].toString(), juce::String::fromUTF8 ("Note 40 \xc2\xb7 ch 1"));
    EXPECT_EQ (valueOf (*controllers, "Mapping"), "Your own");

    auto mixer = registered.make (*h.state, "Mixer and library");
    EXPECT_EQ (mixer->allRows().size(), 53u);

    auto mapping = registered.make (*h.state, "Mapping");
    ASSERT_NE (mapping, nullptr);
    juce::TextButton* clear = nullptr;
    // The button sits one level down, inside a child of the form, and buttonIn() does not recurse.
    // The assignment in the condition keeps the button once found and leaves null if no child has
    // it.
    for (auto* child : mapping->getChildren())
        if ((clear = buttonIn (*child, "Clear all")) != nullptr)
            break;
    ASSERT_NE (clear, nullptr);
    EXPECT_TRUE (clear->isEnabled());
    clear->onClick();
    test::drainMessages();
    // One click must reach four places: the bindings, the button's own enabled state, and two
    // forms created earlier, which follow because they show the same controller.
    EXPECT_TRUE (c.currentMapping().bindings.empty());
    EXPECT_FALSE (clear->isEnabled());
    EXPECT_EQ (valueOf (*controllers, "Mapping"), "None yet");
    EXPECT_EQ (playRow->getProperties()["status"].toString(), juce::String::fromUTF8 ("\xe2\x80\x94"));
}

TEST (MidiSettings, ExportedFilesHaveCrLfNoBomAndALegalName)
{
    EXPECT_EQ (MidiSettings::exportFileName ({}), "Ombrex mapping.json");
    EXPECT_EQ (MidiSettings::exportFileName (juce::StringArray ("DDJ-400")), "DDJ-400 mapping.json");
    // A device name comes from outside and may hold path separators or reserved characters. The
    // test fixes what must be absent and the ending, not which characters take their place.
    const auto odd = MidiSettings::exportFileName (juce::StringArray ("../../etc/Evil: Pad?"));
    EXPECT_FALSE (odd.containsAnyOf ("/:?"));
    EXPECT_TRUE (odd.endsWith (" mapping.json"));

    test::TempDataFolder data;
    const auto file = data.file ("out.json");
    const auto& preset = *ombrex::midi::presetNamed ("Game controller");
    ASSERT_TRUE (MidiSettings::writeMappingFile (file, preset.mapping.toJSON()));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // Stops the test before the bytes are indexed if the file is nearly empty.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE (b[0], 0xEF); // no byte-order mark
    int crlf = 0;
    // Each line feed must directly follow a carriage return. A line feed as the very first byte
    // has no predecessor, hence the check on i before reading b[i - 1].
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (b[i] == '\n')
        {
            ASSERT_GT (i, 0u);
            EXPECT_EQ (b[i - 1], '\r');
            ++crlf;
        }
    // Without this count a file written as one single line would pass the loop without testing
    // anything.
    EXPECT_GT (crlf, 20);
    // The line endings must not disturb parsing: the file read back gives a mapping with its 20
    // bindings.
    const auto back = ombrex::midi::Mapping::fromJSON (file.loadFileAsString());
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->bindings.size(), 20u);

    // A missing parent folder is reported as false, so the caller can tell the user.
    EXPECT_FALSE (MidiSettings::writeMappingFile (data.file ("no/such/folder/x.json"), "{}"));
}
