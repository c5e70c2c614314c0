// Fields that commit on Return or on leaving, typed in and not left: their owner goes (a
// sheet or dialog closes) or the program quits, whose first step takes the keyboard from
// them (TypedText::leaveThen). The last keystrokes have not reached the field yet either:
// the framework reports them on a later turn of the message loop. What was typed is kept.
// On a display: only a window on the desktop gives a field the keyboard.
#include "../sampler_ui/PadsTestSupport.h"
#include "app/SettingsSections.h"
#include "app/SettingsWindow.h"
#include "broadcast_ui/BroadcastDialog.h"
#include "library_ui/FindMusicPanels.h"
#include "library_ui/TrackInfoSheet.h"
#include "mix_edit/MixEditorController.h"
#include "mix_ui/MixToolbar.h"
#include "sampler_ui/ArpPage.h"
#include "sampler_ui/DuckBox.h"
#include "sampler_ui/GeneratePage.h"
#include "sampler_ui/GrooveScreen.h"
#include "sampler_ui/ModPage.h"
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/SamplerWidgets.h"
#include "sampler_ui/SynthPage.h"
#include "library/Identifiers.h"
#include "studio/GeneratorResults.h"
#include "studio/PadSelection.h"
#include "../sampler_ui/PanelParts.h"
#include "ui/TypedText.h"
#include "../ui_script/UiControls.h"

namespace
{
/** A field: opened in its owner, with what its model holds and how its owner goes. */
struct Opened
{
    // Belongs to the owner, so it must not be touched once the owner has gone. Null means that the
    // field could not be opened, which the tests assert against before using it.
    juce::TextEditor* field = nullptr;
    // Reads the model and not the field, so it can still be called after `goes` has destroyed the
    // field.
    std::function<juce::String()> stored;
    // Left empty by openers that are used with the quit alone.
    std::function<void()> goes;
};

/** A window on the desktop for the owner of a field, and the owners the cases open. */
struct TypedFieldsOnDisplay : padstest::AppFixture
{
    juce::Component window;
    // One owner at a time: showing another destroys the one before it.
    std::unique_ptr<juce::Component> owner;
    // Optional, so that a case can build its own and drop it again; a toolbar shown as the owner
    // refers to it and has to go first.
    std::optional<MixEditorController> mixes;
    std::optional<broadcast::Controller> broadcaster;
    // Declared before the opener that is built on it, and kept for the whole test while openers
    // come and go.
    SettingsRegistry sections;
    std::optional<SettingsOpener> settings;

    void SetUp() override
    {
        // The base comes first, as it provides the state and the studio that the openers below
        // use.
        AppFixture::SetUp();
        window.setBounds (60, 60, 1440, 900);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    void TearDown() override
    {
        // The sheet is closed before its opener is dropped. The owner then goes before the
        // controllers that its components were built on, and the base's state goes last, since all
        // of them refer to it.
        if (settings.has_value())
            settings->closeNow();
        settings.reset();
        owner.reset();
        mixes.reset();
        broadcaster.reset();
        window.removeFromDesktop();
        AppFixture::TearDown();
    }

    /// Puts the owner in the window.
    juce::Component& show (std::unique_ptr<juce::Component> made)
    {
        // The returned reference holds until the owner is reset or replaced, so openers that keep
        // pointers into it may use them only until then.
        owner = std::move (made);
        window.addAndMakeVisible (*owner);
        // Sized after it has joined the window, so the owner is laid out at full size before a
        // test looks for its fields.
        owner->setBounds (window.getLocalBounds());
        return *owner;
    }

    /// Gives the field the keyboard, asking again until the window has it (bounded).
    static bool focus (juce::Component& field)
    {
        // A single request can be lost while the window is not yet active on the display, so each
        // round asks again if the field still lacks the keyboard. Focus in a child does not count,
        // because losing the field's own focus is what commits it.
        return test::waitUntil (
            [&] {
                if (! field.hasKeyboardFocus (false))
                    field.grabKeyboardFocus();
                return field.hasKeyboardFocus (false);
            },
            30000);
    }

    /// The settings sheet on its Find music section: the Jamendo client ID field, closed
    /// with the sheet.
    Opened openJamendoSetting()
    {
        SettingsSections::registerAll (sections);
        // Replaces any earlier opener. The sheet is placed in the test's window, where its fields
        // can have the keyboard.
        settings.emplace (window, *state, sections);
        auto* section = settings->show ("General:find=Find music").section ("Find music");
        auto* stored = state->settings();
        // A section that was not found gives a null field, which fails the caller's assertion
        // instead of being dereferenced here.
        return Opened { section != nullptr ? &uitest::named<juce::TextEditor> (*section, "Jamendo client ID") : nullptr,
                        [stored] { return stored->getValue ("jamendoClientID"); }, [this] { settings->closeNow(); } };
    }

    /// A groove with one four-bar clip, selected and open in the groove screen's clip
    /// editor, whose gain box is being typed in; what the clip's gain holds.
    std::pair<samplerui::ValueBox*, std::function<juce::String()>> openClipGain()
    {
        // The clip is placed on the first track at bar 0, so both the selection and the reader
        // below address it as (0, 0).
        arrangeGroove ([] (ombrex::sampler::Groove& g) {
            ombrex::sampler::Phrase phrase;
            phrase.id = "p1";
            phrase.name = "One";
            phrase.bars = 4;
            g.phrases.push_back (phrase);
            ombrex::sampler::Clip clip;
            clip.phrase = "p1";
            clip.bar = 0;
            clip.bars = 4;
            g.place (0, clip);
        });
        // Selected before the screen is built, so that the screen comes up with this clip in its
        // editor.
        studio->grooveEdits().selectClip (0, 0);
        auto& screen = show (std::make_unique<GrooveScreen> (*state));
        screen.resized();
        auto& box = uitest::named<samplerui::ValueBox> (screen, "Clip gain in dB");
        // The box has no text editor until it is double-clicked; callers fetch it afterwards with
        // editorForTests().
        box.mouseDoubleClick (padstest::mouse (box, 10, 10));
        auto* groove = studio;
        return { &box, [groove] {
                    // Looks the clip up again at each read, so no pointer into the groove is held
                    // across an edit. One decimal is the form the cases type, such as -3.5.
                    const auto* clip = groove->groove().clipAt (0, 0);
                    return clip != nullptr ? juce::String (clip->gainDb, 1) : juce::String ("(gone)");
                } };
    }

    /// A new mix "Set", the current one, in a mix toolbar shown as the owner; with a reader
    /// of one of the mix's fields, "(gone)" once the mix is.
    std::pair<MixToolbar*, std::function<juce::String()>> openMixToolbar (std::function<juce::String (const ombrex::Mix&)> field)
    {
        auto& mix = state->library().newMix ("Set", {});
        // Made current before the controller is built, so the toolbar opens on this mix.
        state->setCurrentMix (mix.id);
        mixes.emplace (*state);
        // show() returns the base type; the reference cast throws if the owner is not the toolbar
        // just made.
        auto& toolbar = dynamic_cast<MixToolbar&> (show (std::make_unique<MixToolbar> (*mixes)));
        // The reader keeps the id and not the reference, and finds the mix again each time. It
        // therefore reads what the library holds after the toolbar has gone.
        const auto id = mix.id;
        const auto* lib = &state->library();
        return { &toolbar, [lib, id, field] {
                    const auto* m = lib->mix (id);
                    return m != nullptr ? field (*m) : juce::String ("(gone)");
                } };
    }

    juce::String addTrack()
    {
        ombrex::Track t;
        t.id = ombrex::newIdentifier();
        t.title = "Night Drive";
        // No file exists at this path, and the track is already marked as analysed with a tempo of
        // 120, so a typed 123.25 is a visible change.
        t.path = data.file ("missing.wav").getFullPathName();
        t.duration = 200.0;
        t.bpm = 120.0;
        t.analysis = ombrex::AnalysisState::done;
        state->library().addTrack (t);
        return t.id;
    }
};

// The quit goes through TypedText::leaveThen; the other two roads both call the opener's `goes`,
// which either destroys the owner or presses its button.
enum class Road
{
    quit,       ///< the program quits: the keyboard is taken from the field first
    ownerGoes,  ///< the sheet, dialog or page with the field goes at once
    doneButton, ///< the owner's own Done lets go of what the field edits
};

struct Case
{
    const char* name;
    Road road;
    // Compared as text with what the model gives back, so it must be written in the reader's form:
    // 123.25 for two decimals, 97.5 for one.
    juce::String typed;
    std::function<Opened (TypedFieldsOnDisplay&)> open;
};
}

TEST_F (TypedFieldsOnDisplay, WhatWasTypedIsKeptWhenTheOwnerGoesOrTheProgramQuits)
{
    // Makes an opener for one field of the sheet. The label both finds the field and picks what is
    // read back, so the two always belong together.
    const auto infoSheet = [] (const juce::String& label) {
        return [label] (TypedFieldsOnDisplay& f) {
            const auto id = f.addTrack();
            auto& sheet =
                f.show (std::make_unique<TrackInfoSheet> (f.state->library(), f.state->preview(), f.state->artwork(), id));
            const auto* lib = &f.state->library();
            return Opened { &uitest::named<juce::TextEditor> (sheet, label),
                            [lib, id, label] {
                                const auto* t = lib->track (id);
                                // A track that has vanished reads as "(gone)", which matches
                                // nothing typed. Labels other than Tempo and Comment read the
                                // title.
                                return t == nullptr      ? juce::String ("(gone)")
                                    : label == "Tempo"   ? juce::String (t->bpm.value_or (0.0), 2)
                                    : label == "Comment" ? t->comment
                                                         : t->title;
                            },
                            [&f] { f.owner.reset(); } };
        };
    };
    const auto mixToolbar = [] (TypedFieldsOnDisplay& f) {
        auto [toolbar, name] = f.openMixToolbar ([] (const ombrex::Mix& m) { return m.name; });
        // `goes` stays empty, because the first table uses this opener for the quit only.
        return Opened { &uitest::named<juce::TextEditor> (*toolbar, "Click to rename the mix"), name, {} };
    };
    const auto padsScreen = [] (TypedFieldsOnDisplay& f, bool tempo) {
        auto& screen = f.show (std::make_unique<PadsScreen> (*f.state, [] (int) { return false; }));
        juce::TextEditor* field = nullptr;
        if (tempo)
        {
            // Neither field exists beforehand: the double-click makes the box's editor here, and
            // showEditor makes the label's below.
            auto& box = uitest::named<samplerui::ValueBox> (screen, "BPM");
            box.mouseDoubleClick (padstest::mouse (box, 10, 10));
            field = box.editorForTests();
        }
        else
        {
            auto& name = uitest::named<juce::Label> (screen, "Pad name");
            name.showEditor();
            field = name.getCurrentTextEditor();
        }
        auto* studio = f.studio;
        return Opened { field,
                        [studio, tempo] {
                            // Reads the first pad of the first bank, the one whose name the screen
                            // shows when it opens.
                            return tempo ? juce::String (studio->kit().bpm, 1) : studio->kit().banks[0].pads[0].name;
                        },
                        {} };
    };
    const auto jamendoPanel = [] (TypedFieldsOnDisplay& f) {
        auto& panel = f.show (std::make_unique<JamendoKeyPanel> (*f.state));
        auto* settings = f.state->settings();
        return Opened { &uitest::named<juce::TextEditor> (panel, "Client ID"),
                        [settings] { return settings->getValue ("jamendoClientID"); }, [&f] { f.owner.reset(); } };
    };
    const auto settingsSheet = [] (TypedFieldsOnDisplay& f) { return f.openJamendoSetting(); };
    const auto clipEditor = [] (TypedFieldsOnDisplay& f) {
        auto [box, gain] = f.openClipGain();
        auto* done = &uitest::named<juce::Button> (*f.owner, "Close the clip editor");
        // The click is delivered by the pump after `goes`, so the button's handler runs while the
        // field still has the keyboard.
        return Opened { box->editorForTests(), gain, [done] { done->triggerClick(); } };
    };

    // The three Jamendo rows write the same setting, which is not cleared between cases. Each
    // types a different value, so a row that committed nothing would read its predecessor's and
    // fail.
    const Case cases[] {
        { "info sheet: a comment, at the quit", Road::quit, "Typed at the quit", infoSheet ("Comment") },
        { "info sheet: a title, the sheet closed", Road::ownerGoes, "Typed and closed", infoSheet ("Title") },
        { "info sheet: the tempo, the sheet closed", Road::ownerGoes, "123.25", infoSheet ("Tempo") },
        { "mix editor: the mix's name, at the quit", Road::quit, "Late Set", mixToolbar },
        { "pads: the tempo's number box, at the quit", Road::quit, "97.5", [=] (auto& f) { return padsScreen (f, true); } },
        { "pads: the pad's name, at the quit", Road::quit, "Kick One", [=] (auto& f) { return padsScreen (f, false); } },
        { "find music: the Jamendo client ID, at the quit", Road::quit, "abc123", jamendoPanel },
        { "find music: the Jamendo client ID, the page gone", Road::ownerGoes, "def456", jamendoPanel },
        { "settings: the Jamendo client ID, the sheet closed", Road::ownerGoes, "ghi789", settingsSheet },
        { "groove: a clip's gain, Done pressed", Road::doneButton, "-3.5", clipEditor },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto opened = c.open (*this);
        ASSERT_NE (opened.field, nullptr);
        // Without the keyboard there would be nothing to take away, and a later mismatch would say
        // nothing about committing.
        ASSERT_TRUE (focus (*opened.field));
        // Typed as keys type: the field reports the change on a later turn of the loop.
        opened.field->selectAll();
        // The selection made just before is replaced, so the field holds exactly the typed text
        // whatever it opened with.
        opened.field->insertTextAtCaret (c.typed);
        if (c.road == Road::quit)
        {
            bool left = false;
            // The callback comes once the keyboard has been taken from the field, possibly on a
            // later turn of the loop, so the test waits for it before reading the model.
            TypedText::leaveThen ([&] { left = true; });
            ASSERT_TRUE (test::waitUntil ([&] { return left; }, 30000));
        }
        else
            opened.goes();
        // Lets late work run, the click on Done included, so the model is read after anything that
        // could still change it.
        test::pumpMessages (20);
        EXPECT_EQ (opened.stored(), c.typed);
        // The sheet, the owner and the controller go in the order TearDown uses, while the
        // library, kit and settings carry over into the next case.
        if (settings.has_value())
            settings->closeNow();
        settings.reset();
        owner.reset();
        mixes.reset();
    }
}

// Each field bound to the helper, through each road its owner has: the quit commits what is
// typed in every field still typed in, the owner going commits its own, and Escape takes the
// typed text back so that nothing is committed after it.
TEST_F (TypedFieldsOnDisplay, EveryFieldCommitsThroughTheHelperAtTheQuitAndAsItsOwnerGoes)
{
    enum class Way
    {
        quit,          ///< the program quits
        ownerGoes,     ///< the owner goes at once, the field still having the keyboard
        escapeThenQuit ///< Escape in the field, then the quit: what it held stays
    };
    struct Row
    {
        const char* name;
        // Decides both how the field is left and what is expected: the typed text, or for Escape
        // the text read before typing.
        Way way;
        juce::String typed;
        std::function<Opened (TypedFieldsOnDisplay&)> open;
    };

    const auto broadcastPanel = [] (TypedFieldsOnDisplay& f) {
        // Built with an empty DeckAccess, as the DJ name needs no decks.
        f.broadcaster.emplace (*f.state, broadcast::DeckAccess {});
        auto* c = &*f.broadcaster;
        auto& panel = f.show (std::make_unique<broadcast::BroadcastPanel> (*c));
        // The name is read from the controller, which stays when the panel goes.
        return Opened { &uitest::named<juce::TextEditor> (panel, "Your DJ name (shown on the stream)"),
                        [c] { return c->getSettings().djName; }, [&f] { f.owner.reset(); } };
    };
    const auto mixTempo = [] (TypedFieldsOnDisplay& f) {
        auto [toolbar, bpm] = f.openMixToolbar ([] (const ombrex::Mix& m) { return juce::String (m.masterBPM, 1); });
        auto& tempo = uitest::named<MixToolbar::FieldEditor> (*toolbar, "Type a tempo");
        // Opens the tempo field directly, with bounds of the test's choosing, in place of a click
        // on the toolbar.
        toolbar->startEditing (tempo, { 300, 10, 80, 30 });
        return Opened { &tempo, bpm, [&f] { f.owner.reset(); } };
    };
    const auto mixName = [] (TypedFieldsOnDisplay& f) {
        auto [toolbar, name] = f.openMixToolbar ([] (const ombrex::Mix& m) { return m.name; });
        // The same field as in the first test, but here with a way to go, as the owner is
        // destroyed while the name is being typed.
        return Opened { &uitest::named<juce::TextEditor> (*toolbar, "Click to rename the mix"), name, [&f] { f.owner.reset(); } };
    };
    // Opens a label's inline editor and returns it. The label owns the editor, so the pointer is
    // good only while the editing lasts.
    const auto renamed = [] (juce::Component& owner, const juce::String& title) {
        auto& label = uitest::named<juce::Label> (owner, title);
        label.showEditor();
        return label.getCurrentTextEditor();
    };
    const auto busName = [=] (TypedFieldsOnDisplay& f) {
        auto& page = dynamic_cast<samplerui::BusPage&> (
            f.show (std::make_unique<samplerui::BusPage> (padstest::partsOf<samplerui::BusPage> (*f.studio))));
        // The second bus is selected and the page refreshed before the label is opened, so the
        // editor holds the name of the bus that the reader looks at.
        page.select (1);
        page.refresh();
        auto* studio = f.studio;
        return Opened { renamed (page, "Bus name"), [studio] { return studio->kit().buses[1].name; }, [&f] { f.owner.reset(); } };
    };
    const auto padName = [=] (TypedFieldsOnDisplay& f) {
        auto& screen = f.show (std::make_unique<PadsScreen> (*f.state, [] (int) { return false; }));
        auto* studio = f.studio;
        return Opened { renamed (screen, "Pad name"), [studio] { return studio->kit().banks[0].pads[0].name; },
                        [&f] { f.owner.reset(); } };
    };
    const auto settingsSheet = [] (TypedFieldsOnDisplay& f) { return f.openJamendoSetting(); };
    const auto clipGain = [] (TypedFieldsOnDisplay& f) {
        auto [box, gain] = f.openClipGain();
        // The whole screen goes here, unlike the first test, where Done closes the clip editor and
        // the screen stays.
        return Opened { box->editorForTests(), gain, [&f] { f.owner.reset(); } };
    };
    // A number box being typed in, its owner going while it has the keyboard. `read` is what
    // the box edits; with `readAsItCommits` it is read as the box reports its number, for a
    // number that lives and goes with its owner: what the commit reached while the owner was
    // whole.
    const auto numberBox = [] (TypedFieldsOnDisplay& f, juce::Component& owner, const juce::String& title,
                               std::function<juce::String()> read, bool readAsItCommits) {
        // Laid out again before the box is looked up and clicked at a point inside it.
        owner.resized();
        auto& box = uitest::named<samplerui::ValueBox> (owner, title);
        box.mouseDoubleClick (padstest::mouse (box, 10, 10));
        if (readAsItCommits)
        {
            // Shared between the box's handler and the reader, so the text survives the owner. It
            // holds nothing until the box reports, so a commit that never happens cannot match the
            // typed number.
            auto seen = std::make_shared<juce::String>();
            // The box's own handler is kept and runs first, so `read` sees the number after the
            // owner has taken it. `read` is copied into the handler here, before it is replaced
            // below, so the handler goes on calling the original reader.
            box.onChange = [seen, read, reports = box.onChange] (double v) {
                if (reports)
                    reports (v);
                *seen = read();
            };
            read = [seen] { return *seen; };
        }
        return Opened { box.editorForTests(), read, [&f] { f.owner.reset(); } };
    };
    // Rounds before making text, because a number kept as a fraction need not come back exact:
    // 0.23 times 100 still has to read as 23.
    const auto whole = [] (double v) { return juce::String (juce::roundToInt (v)); };
    const auto padsBox = [=] (const juce::String& title) {
        return [=] (TypedFieldsOnDisplay& f) {
            auto& screen = f.show (std::make_unique<PadsScreen> (*f.state, [] (int) { return false; }));
            auto* studio = f.studio;
            // The swing is kept in the kit as a fraction and outlives the screen, so it can be
            // read after the screen has gone. Typing 23 stores about 0.23, which reads back as 23.
            if (title == "Swing")
                return numberBox (
                    f, screen, title, [=] { return whole (studio->kit().swing * 100); }, false);
            // This number is read from the box itself, and the box dies with the screen. The text
            // is therefore taken while the box reports, and the pointer is not followed
            // afterwards.
            auto* box = &uitest::named<samplerui::ValueBox> (screen, title);
            return numberBox (
                f, screen, title, [=] { return whole (box->value()); }, true);
        };
    };
    const auto grooveBox = [=] (const juce::String& title) {
        return [=] (TypedFieldsOnDisplay& f) {
            auto& screen = f.show (std::make_unique<GrooveScreen> (*f.state));
            auto* studio = f.studio;
            // The tempo lives in the studio's groove and is read once the screen has gone; any
            // other title takes the path below and is read as it commits.
            if (title == "BPM")
                return numberBox (
                    f, screen, title, [=] { return juce::String (studio->groove().bpm, 1); }, false);
            // Calls the choice's handler with 1, as a pick would, before the box is looked up in
            // the screen.
            uitest::holding<samplerui::Choice> (screen, "From library").onChange (1);
            auto* box = &uitest::named<samplerui::ValueBox> (screen, title);
            return numberBox (
                f, screen, title, [=] { return whole (box->value()); }, true);
        };
    };
    const auto arpGate = [=] (TypedFieldsOnDisplay& f) {
        auto& page = f.show (std::make_unique<samplerui::ArpPage> (padstest::partsOf<samplerui::ArpPage> (*f.studio)));
        auto* studio = f.studio;
        return numberBox (
            f, page, "Gate",
            [=] { return whole (studio->selection().bank().pads[(size_t) studio->selection().selectedPad()].arp.gate); }, false);
    };
    const auto modBeats = [=] (TypedFieldsOnDisplay& f) {
        auto& page = f.show (std::make_unique<samplerui::ModPage> (padstest::partsOf<samplerui::ModPage> (*f.studio)));
        auto* studio = f.studio;
        return numberBox (
            f, page, "Beats", [=] { return juce::String (studio->kit().mods[0].beats, 2); }, false);
    };
    const auto duckThreshold = [=] (TypedFieldsOnDisplay& f) {
        // The box is made for bus 0, and the reader looks at the same bus.
        auto& box = f.show (std::make_unique<samplerui::DuckBox> (padstest::partsOf<samplerui::DuckBox> (*f.studio), 0));
        auto* studio = f.studio;
        return numberBox (
            f, box, "Threshold", [=] { return juce::String (studio->kit().buses[0].duck.threshold, 1); }, false);
    };
    const auto synthCutoff = [=] (TypedFieldsOnDisplay& f) {
        auto& page = dynamic_cast<samplerui::SynthPage&> (
            f.show (std::make_unique<samplerui::SynthPage> (padstest::partsOf<samplerui::SynthPage> (*f.studio))));
        // Points into the page, so it is valid only while the page is; the cutoff is read as the
        // box commits it.
        const auto* patch = &page.currentPatch();
        return numberBox (
            f, page, "Cutoff Hz", [=] { return whole (patch->cutoff); }, true);
    };
    const auto generateDensity = [=] (TypedFieldsOnDisplay& f) {
        auto& page =
            f.show (std::make_unique<samplerui::GeneratePage> (*f.state, padstest::partsOf<samplerui::GeneratePage> (*f.studio)));
        auto* studio = f.studio;
        // Kept as a fraction in the studio's generator, so it is scaled to the percentage the box
        // shows and can be read after the page has gone.
        return numberBox (
            f, page, "Density", [=] { return whole (studio->generator().settings().density * 100); }, false);
    };
    const auto reboundBalls = [=] (TypedFieldsOnDisplay& f) {
        // The events the view sends out are ignored; only its number box matters here.
        auto& view = f.show (std::make_unique<samplerui::GeneratePage::ReboundView> (
            padstest::partsOf<samplerui::GeneratePage::ReboundView> (*f.studio), [] (const ombrex::sampler::Event&) {}));
        auto* box = &uitest::named<samplerui::ValueBox> (view, "Balls");
        return numberBox (
            f, view, "Balls", [=] { return whole (box->value()); }, true);
    };

    // Fields edited in more than one row get a different text each time, so a value left by an
    // earlier row cannot pass for a commit. The text typed before Escape must not arrive, so its
    // form need not match the reader's: 150 would read as 150.0.
    const Row rows[] {
        { "broadcast dialog: the DJ name, at the quit", Way::quit, "DJ Quit", broadcastPanel },
        { "broadcast dialog: the DJ name, the dialog gone", Way::ownerGoes, "DJ Gone", broadcastPanel },
        { "mix editor: the typed tempo, at the quit", Way::quit, "132.5", mixTempo },
        { "mix editor: the typed tempo, the toolbar gone", Way::ownerGoes, "97.5", mixTempo },
        { "mix editor: the typed tempo, Escape then the quit", Way::escapeThenQuit, "150", mixTempo },
        { "mix editor: the mix's name, the toolbar gone", Way::ownerGoes, "Gone Set", mixName },
        { "mix editor: the mix's name, Escape then the quit", Way::escapeThenQuit, "Not This", mixName },
        { "bus page: the bus's name, at the quit", Way::quit, "Drums Quit", busName },
        { "bus page: the bus's name, the page gone", Way::ownerGoes, "Drums Gone", busName },
        { "pads: the pad's name, the screen gone", Way::ownerGoes, "Snare Gone", padName },
        { "settings: the Jamendo client ID, at the quit", Way::quit, "jkl012", settingsSheet },
        { "groove: a clip's gain, at the quit", Way::quit, "-6.5", clipGain },
        { "groove: a clip's gain, the screen gone", Way::ownerGoes, "-2.5", clipGain },
        { "groove: a clip's gain, Escape then the quit", Way::escapeThenQuit, "-9.0", clipGain },
        { "pads: the swing, the screen gone", Way::ownerGoes, "23", padsBox ("Swing") },
        { "pads: the bar to chop from, the screen gone", Way::ownerGoes, "7", padsBox ("From bar") },
        { "groove: the tempo, the screen gone", Way::ownerGoes, "111.5", grooveBox ("BPM") },
        { "groove: the bar a phrase starts at, the screen gone", Way::ownerGoes, "9", grooveBox ("From bar") },
        { "arp page: the gate, the page gone", Way::ownerGoes, "37", arpGate },
        { "modulators page: the beats, the page gone", Way::ownerGoes, "3.25", modBeats },
        { "duck box: the threshold, the box gone", Way::ownerGoes, "-12.5", duckThreshold },
        { "synth page: the cutoff, the page gone", Way::ownerGoes, "1230", synthCutoff },
        { "generate page: the density, the page gone", Way::ownerGoes, "37", generateDensity },
        { "rebound view: the balls, the view gone", Way::ownerGoes, "5", reboundBalls },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto opened = row.open (*this);
        ASSERT_NE (opened.field, nullptr);
        ASSERT_TRUE (focus (*opened.field));
        // Read with the field open but nothing typed: this is what an Escape has to leave in the
        // model.
        const auto before = opened.stored();
        // If the model already held the typed text, a field that committed nothing would pass
        // unnoticed.
        ASSERT_NE (before, row.typed);
        // Typed as keys type: the field reports the change on a later turn of the loop.
        opened.field->selectAll();
        opened.field->insertTextAtCaret (row.typed);
        if (row.way == Way::escapeThenQuit)
        {
            // Sent straight to the editor, then pumped so that its effects are over before the
            // quit begins. The editor may be gone after this, and the row does not touch the field
            // again.
            opened.field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            test::pumpMessages (20);
        }
        // Nothing is pumped between the typing and this, so the owner goes while the field's
        // report of its change is still pending. That is the moment at which typed text would be
        // lost.
        if (row.way == Way::ownerGoes)
            opened.goes();
        else
        {
            bool left = false;
            TypedText::leaveThen ([&] { left = true; });
            // `left` is written by the callback, so the row goes on only after the callback has
            // run.
            ASSERT_TRUE (test::waitUntil ([&] { return left; }, 30000));
        }
        test::pumpMessages (20);
        // The same reader is used before and after, so an escaped row compares like with like,
        // whatever number format its field has.
        EXPECT_EQ (opened.stored(), row.way == Way::escapeThenQuit ? before : row.typed);
        // Not every row opens the sheet, hence the check. The broadcaster is dropped last, after
        // the owner, because the panel was built on it.
        if (settings.has_value())
            settings->closeNow();
        settings.reset();
        owner.reset();
        mixes.reset();
        broadcaster.reset();
    }
}
