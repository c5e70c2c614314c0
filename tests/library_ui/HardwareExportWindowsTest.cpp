/*
 * Drives the CDJ, SP and Denon export windows and the functions around them without running a
 * modal loop. The window tests mostly seed saved settings, build a window directly, check what its
 * controls show, then change the controls and read the result back through chosen(). Calls to
 * start and show are checked for the message they leave in notices and boxes when there is nothing
 * they can export. The remaining tests compare message text for fixed counts, and check that tick
 * box captions appear once.
 */
#include "hardware_ui/CdjExportWindow.h"
#include "hardware_ui/DenonExportWindow.h"
#include "hardware_ui/ExportJob.h"
#include "hardware_ui/SpExportWindow.h"
#include "stems/StemCache.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/Theme.h"
#include "LibraryUiFixture.h"
#include "ui_script/UiControls.h"
#include "../ui/TestImages.h"

namespace
{
class HardwareExportWindows : public test::LibraryUiTest
{
protected:
    // AlertWindow sizes itself from the display area, so this has to run before a test body builds
    // one.
    HardwareExportWindows() { test::ensureAScreen(); }

    // Adds a track and puts a file at each of its four stem cache paths, which is enough for the
    // windows to treat it as split. The files hold plain text, not audio, so such a track can't be
    // used in a test that decodes stems.
    juce::String addSplitTrack (const juce::String& title)
    {
        const auto id = addTrack (title);
        for (auto kind : ombrex::stemList (4))
        {
            const auto f = ombrex::StemCache::file (id, kind);
            // replaceWithText doesn't create missing parent folders, so without this the stub
            // would not be written and the track would count as unsplit.
            f.getParentDirectory().createDirectory();
            f.replaceWithText ("stem");
        }
        return id;
    }

    // Relies on the folder choice being the last item of "dest", after any drives the machine
    // happens to have. The SP test checks that item's text. With it selected, chosen() returns an
    // empty dest, which keeps the results independent of the drives plugged in.
    static void pickFolderItem (juce::AlertWindow& w)
    {
        auto* dest = w.getComboBoxComponent ("dest");
        dest->setSelectedItemIndex (dest->getNumItems() - 1);
    }

    // AlertWindow shows a text block as a read-only TextEditor child, so the first one found is
    // the summary. Editable boxes such as "from" and "folder" are skipped, and a window without a
    // text block gives an empty string.
    static juce::String textOf (juce::AlertWindow& w)
    {
        for (auto* c : w.getChildren())
            if (auto* t = dynamic_cast<juce::TextEditor*> (c); t != nullptr && t->isReadOnly())
                return t->getText();
        return {};
    }
};
}

TEST_F (HardwareExportWindows, SpControlsToOptionsAndSettingsToControls)
{
    const auto id = addSplitTrack ("One");
    auto* settings = state.settings();
    // The length and bar are out of range on purpose: the window must show index 6 for 9, and bar
    // 1 for -2.
    settings->setValue ("sp.model", "sx");
    settings->setValue ("sp.length", 9);
    settings->setValue ("sp.fromBar", -2);
    settings->setValue ("sp.full", false);
    {
        SpExport::Window w (state, { id }, 1);
        auto& full = uitest::named<juce::ToggleButton> (w, "Also the full track");
        auto& note = uitest::named<juce::Label> (w, "What the sampler gets");
        EXPECT_EQ (w.getComboBoxComponent ("model")->getSelectedItemIndex(), 1);
        EXPECT_EQ (w.getComboBoxComponent ("length")->getSelectedItemIndex(), 6);
        EXPECT_EQ (w.getTextEditorContents ("from"), "1");
        EXPECT_FALSE (full.getToggleState());
        EXPECT_EQ (w.getComboBoxComponent ("dest")->getItemText (w.getComboBoxComponent ("dest")->getNumItems() - 1),
                   juce::String::fromUTF8 ("Choose a folder\xe2\x80\xa6"));

        pickFolderItem (w);
        // Each row sets the controls and lists the options expected from them. Length is a menu
        // index, not a bar count: 0, 1, 2, 4 and 6 give 0, 1, 2, 8 and 32 bars. A start of "0",
        // "-3" or "bars" becomes bar 1, while the first row shows that a typed 5 is kept even when
        // length 0 disables the box.
        const struct
        {
            int model, length;
            const char* from;
            bool full;
            ombrex::SP::Model wantModel;
            double bars, fromBar;
        } cases[] = {
            { 0, 0, "5", true, ombrex::SP::Model::mk2, 0, 5 },    { 1, 4, "17", false, ombrex::SP::Model::sx, 8, 17 },
            { 2, 6, "0", true, ombrex::SP::Model::sp808, 32, 1 }, { 0, 1, "-3", true, ombrex::SP::Model::mk2, 1, 1 },
            { 0, 2, "bars", true, ombrex::SP::Model::mk2, 2, 1 },
        };
        for (const auto& c : cases)
        {
            // ComboBox posts its change message asynchronously and no message loop runs here, so
            // the note and the enabled state of "from" stay stale until update() is called below.
            w.getComboBoxComponent ("model")->setSelectedItemIndex (c.model);
            w.getComboBoxComponent ("length")->setSelectedItemIndex (c.length);
            w.getTextEditor ("from")->setText (c.from);
            full.setToggleState (c.full, juce::dontSendNotification);
            w.update(); // what the menus' change messages run
            const auto o = w.chosen();
            EXPECT_EQ (o.model, c.wantModel);
            EXPECT_EQ (o.length, c.bars);
            EXPECT_EQ (o.fromBar, c.fromBar) << c.from;
            EXPECT_EQ (o.full, c.full);
            EXPECT_EQ (o.dest, juce::File()) << "no drive picked";
            EXPECT_EQ (w.getTextEditor ("from")->isEnabled(), c.length > 0);
            EXPECT_EQ (note.getText().contains ("Loops start on the bar you pick"), c.length > 0);
        }
        // The last row left model 0 selected, so this is the text for the mk2.
        EXPECT_TRUE (note.getText().startsWith ("16-bit 48 kHz WAV in the card's IMPORT folder"));
        EXPECT_EQ (note.findColour (juce::Label::textColourId), Theme::textSecondary);
        // Result 0 is Cancel. The window now has model 0 selected while the setting says "sx", so
        // a save here would show up in the check after the block.
        w.finish (0, nullptr);
    }
    EXPECT_EQ (settings->getValue ("sp.model"), "sx") << "Cancel saves nothing";
    // A stored model name that matches no menu item falls back to the first one.
    settings->setValue ("sp.model", "something else");
    SpExport::Window again (state, { id }, 0);
    EXPECT_EQ (again.getComboBoxComponent ("model")->getSelectedItemIndex(), 0);
}

TEST_F (HardwareExportWindows, SpStartChecks)
{
    SpExport::Plan plan;
    // Only the number of placed files and the byte total matter to refusal(), so the entries stay
    // default constructed.
    plan.placed.resize (175);
    plan.bytes = 3'000'000'000;
    SpExport::Options sx { juce::File ("/media/me/CARD"), ombrex::SP::Model::sx, true, 0, 1 };
    EXPECT_EQ (SpExport::refusal (plan, sx, 0),
               "The SP-404SX / SP-404A imports at most 120 files at once, and this export makes 175. Export fewer tracks, or "
               "leave out the full track.");
    // Same plan, other model: 175 files are over the limit for the SX but are accepted for the
    // mk2.
    auto mk2 = sx;
    mk2.model = ombrex::SP::Model::mk2;
    // Free space of 0 doesn't count as a full drive: the plan needs 3 GB and still gets no
    // refusal. Only a positive figure that is too small, as in the next check, gives the message
    // about room.
    EXPECT_EQ (SpExport::refusal (plan, mk2, 0), "");
    EXPECT_EQ (SpExport::refusal (plan, mk2, 1'000'000'000),
               "Not enough room on /media/me/CARD: the export needs about 3.0 GB and 1.0 GB is free.");

    // start refuses tracks without stems before any window or job.
    const auto unsplit = addTrack ("Unsplit");
    // An id that matches no track must not change the outcome, so one is mixed in with the unsplit
    // track.
    SpExport::start (state, { unsplit, "no-such-id" }, mk2, nullptr);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].endsWith ("None of these tracks are split into stems yet. Split them first, then export."))
        << notices[0];
}

TEST_F (HardwareExportWindows, CdjControlsToOptions)
{
    const auto id = addSplitTrack ("One");
    // Format 7 is past the end of the menu and must come back as index 2. The full track setting
    // is left unset, so the ticked box below is the default.
    state.settings()->setValue ("cdj.format", 7);
    state.settings()->setValue ("cdj.xml", false);
    // The window is handed its stem and unsplit counts and doesn't work them out: 8 is two tracks
    // with four stems each, and 1 produces the second line of the summary.
    CdjExport::Window w (state, { id, addSplitTrack ("Two") }, 8, 1);
    auto& full = uitest::named<juce::ToggleButton> (w, "Also the full track");
    EXPECT_EQ (textOf (w),
               juce::String::fromUTF8 ("2 tracks \xc2\xb7 8 stems\n1 selected track isn't split yet: it's splitting now; "
                                       "export it again when it's ready."));
    EXPECT_EQ (w.getComboBoxComponent ("format")->getSelectedItemIndex(), 2);
    EXPECT_TRUE (full.getToggleState());
    EXPECT_FALSE (uitest::named<juce::ToggleButton> (w, "rekordbox XML").getToggleState());
    pickFolderItem (w);
    w.getComboBoxComponent ("format")->setSelectedItemIndex (1);
    full.setToggleState (false, juce::dontSendNotification);
    const auto o = w.chosen();
    EXPECT_EQ (o.format, 1);
    EXPECT_FALSE (o.fullTrack);
    EXPECT_FALSE (o.xml);
    EXPECT_EQ (o.folder, juce::File());

    CdjExport::show (state, { "no-such-id" }, nullptr);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].endsWith ("Nothing to export."));
}

TEST_F (HardwareExportWindows, DenonControlsToOptions)
{
    // Only the path decides that this counts as an MP3. No file is created there, which the start
    // call at the end of the test depends on.
    const auto mp3 = addTrack ("One", [] (ombrex::Track& t) { t.path = "/music/one.mp3"; });
    const auto wav = addTrack ("Two");
    // Stems are saved as on, but neither track has any, so the box must be both off and disabled.
    state.settings()->setValue ("denon.stems", true);
    state.settings()->setValue ("denon.numbered", false);
    state.settings()->setValue ("denon.folder", "Friday");
    {
        DenonExport::Window w (state, { mp3, wav });
        auto& stems = uitest::named<juce::ToggleButton> (w, "Also the stems");
        auto& numbered = uitest::named<juce::ToggleButton> (w, "Number the files");
        EXPECT_TRUE (textOf (w).contains ("2 tracks for older Denon DJ players"));
        EXPECT_TRUE (textOf (w).contains ("MP3s are copied as they are"));
        EXPECT_TRUE (textOf (w).contains ("1 track isn't MP3: it becomes 16-bit WAV"));
        EXPECT_FALSE (stems.getToggleState()) << "no track has stems";
        EXPECT_FALSE (stems.isEnabled());
        EXPECT_FALSE (numbered.getToggleState());
        pickFolderItem (w);
        EXPECT_EQ (uitest::named<juce::Label> (w, "Drive's file system").getText(), "Pick a folder to copy to a drive later.");
        // A name of only spaces falls back to "Ombrex". chosen() doesn't save it, so the second
        // window still opens with "Friday".
        w.getTextEditor ("folder")->setText ("   ");
        numbered.setToggleState (true, juce::dontSendNotification);
        const auto o = w.chosen();
        EXPECT_EQ (o.folder, "Ombrex");
        EXPECT_TRUE (o.numbered);
        EXPECT_FALSE (o.stems);
        EXPECT_EQ (o.dest, juce::File());
    }
    const auto split = addSplitTrack ("Three");
    DenonExport::Window withStems (state, { split });
    EXPECT_TRUE (uitest::named<juce::ToggleButton> (withStems, "Also the stems").isEnabled());
    EXPECT_TRUE (uitest::named<juce::ToggleButton> (withStems, "Also the stems").getToggleState());
    EXPECT_EQ (withStems.getTextEditorContents ("folder"), "Friday");
    // chosen() only trims the name. The colon is replaced later by folderName(), so the options
    // keep what was typed and the folder on disk gets "Set- Friday".
    withStems.getTextEditor ("folder")->setText (" Set: Friday ");
    EXPECT_EQ (withStems.chosen().folder, "Set: Friday");
    EXPECT_EQ (DenonExport::folderName (withStems.chosen()), "Set- Friday");

    DenonExport::start (state, { mp3 }, DenonExport::Options { data.folder, "Ombrex", false, true }, nullptr);
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].endsWith ("None of these tracks' files can be found.")) << notices[0];
    EXPECT_EQ (boxes[0].kind, ombrex::BoxKind::failure) << "the files went missing";

    // Boxes add up within a test, so this one is at index 1. Having no tracks to export is
    // guidance, while tracks whose files are missing are a failure.
    DenonExport::show (state, { "no such track" }, nullptr);
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].kind, ombrex::BoxKind::guidance);
    EXPECT_EQ (boxes[1].title, "Nothing to export");
}

// The done box said the tags went into "each MP3" of an export that wrote WAV files.
TEST_F (HardwareExportWindows, DenonDoneBoxNamesTheFilesItWrote)
{
    const auto dest = juce::File ("/media/USB");
    const juce::String where = "in the \"Ombrex\" folder on /media/USB";
    const juce::String mp3Tags = "it reads the BPM, key and genre Tamberlo wrote into each MP3's tags.";
    // Each row gives the counts and the sentences they must produce. With no MP3s the tags
    // sentence is left out and the WAV sentence names what is lacking; next to MP3s the WAV
    // sentence is the short one. In the last row wavs is 0, but the 4 stems are WAV files and
    // bring the sentence in by themselves.
    struct Case
    {
        int tracks, mp3s, wavs, stems;
        juce::String starts;
        bool tagsSentence;
        juce::String wavSentence;
    };
    const Case cases[] = {
        { 2, 0, 2, 0, "2 tracks are " + where + " (2 WAV files).", false,
          "The WAV files carry their title and artist, not the BPM, key or genre." },
        { 1, 1, 0, 0, "1 track is " + where + " (1 MP3 file).", true, {} },
        { 3, 2, 1, 0, "3 tracks are " + where + " (2 MP3 files and 1 WAV file).", true,
          "The WAV files carry their title and artist only." },
        { 1, 1, 0, 4, "1 track is " + where + " (1 MP3 file), with 4 stems as WAV files in \"Ombrex Stems\".", true,
          "The WAV files carry their title and artist only." },
    };
    for (const auto& c : cases)
    {
        const auto text = DenonExport::doneMessage (c.tracks, c.mp3s, c.wavs, c.stems, "Ombrex", dest);
        SCOPED_TRACE (text);
        EXPECT_TRUE (text.startsWith (c.starts));
        EXPECT_EQ (text.contains (mp3Tags), c.tagsSentence);
        // Both wordings contain this fragment, so an empty wavSentence means that neither may
        // appear.
        EXPECT_EQ (text.contains ("WAV files carry"), c.wavSentence.isNotEmpty());
        if (c.wavSentence.isNotEmpty())
        {
            EXPECT_TRUE (text.contains (c.wavSentence));
        }
        EXPECT_TRUE (text.endsWith ("Eject the drive before unplugging it."));
    }

    // The done box of a WAV export, as the program shows it.
    OmbrexLookAndFeel lnf;
    // The look and feel is a local object, so the box lives in an inner block that ends first, and
    // the default is reset before lnf is destroyed. Otherwise later components would use a
    // dangling default.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    {
        juce::AlertWindow box ("Exported for Denon player", DenonExport::doneMessage (2, 0, 2, 0, "Ombrex", dest),
                               juce::MessageBoxIconType::InfoIcon);
        box.addButton ("Show files", 1);
        box.addButton ("OK", 0);
        EXPECT_TRUE (test::writeShot (test::paintComponent (box), "boxes", "denon-done-wav", Theme::background));
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (HardwareExportWindows, StemExportsSayWhetherTracksAreSplittingOrCantBe)
{
    const juce::String missing = "The stem separation model isn't installed. Put htdemucs.onnx in /data/Models.";
    struct Case
    {
        int unsplit;
        juce::String unavailable, note;
    };
    // The count decides whether there is a note at all: with 0 unsplit tracks it is empty even
    // when a reason is given. A non-empty reason then replaces the "splitting now" wording, and 1
    // or more than 1 picks the singular or plural form.
    const Case cases[] = {
        { 0, {}, {} },
        { 0, missing, {} },
        { 1, {}, "1 selected track isn't split yet: it's splitting now; export it again when it's ready." },
        { 3, {}, "3 selected tracks aren't split yet: they're splitting now; export them again when they're ready." },
        { 1, missing, "1 selected track isn't split into stems yet, and can't be: " + missing },
        { 2, missing, "2 selected tracks aren't split into stems yet, and can't be: " + missing },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HardwareExport::unsplitNote (c.unsplit, c.unavailable), c.note);

    // No separation model here: nothing is queued, and the export says the model is missing and where it goes.
    const auto unsplit = addTrack ("Unsplit");
    const auto reason = StemService::unavailableReason (state.stems().stemCount());
    ASSERT_TRUE (reason.contains (StemService::modelFile (4).getParentDirectory().getFullPathName())) << reason;
    const auto split = HardwareExport::sortAndQueueSplits (state, { unsplit });
    EXPECT_EQ (split.unavailable, reason);
    EXPECT_FALSE (state.stems().isQueued (unsplit));
    // Both functions share one signature, so a list of pointers can run the same checks on each.
    // The lists are cleared on every pass because the checks expect exactly one notice at index 0.
    for (auto* show : { &CdjExport::show, &SpExport::show })
    {
        notices.clear();
        boxes.clear();
        show (state, { unsplit }, nullptr);
        ASSERT_EQ (notices.size(), 1);
        // A model to install is what to do first, not something that went wrong.
        EXPECT_EQ (boxes[0].kind, ombrex::BoxKind::guidance);
        EXPECT_EQ (boxes[0].title, "Stems not ready");
        EXPECT_TRUE (notices[0].endsWith ("These tracks aren't split into stems yet, and can't be: " + reason)) << notices[0];
        EXPECT_FALSE (notices[0].contains ("splitting now"));
        EXPECT_FALSE (state.stems().isQueued (unsplit));
    }
    // With one split track there is something to export, so the reason goes into the window's
    // summary as a counted note instead of a refusal box.
    CdjExport::Window w (state, { addSplitTrack ("Split") }, 4, 1, split.unavailable);
    EXPECT_TRUE (textOf (w).endsWith ("1 selected track isn't split into stems yet, and can't be: " + reason)) << textOf (w);
}

TEST_F (HardwareExportWindows, EachTickBoxShowsItsTextOnce)
{
    const auto split = addSplitTrack ("Split");
    CdjExport::Window cdj (state, { split }, 4, 0);
    DenonExport::Window denon (state, { split });
    SpExport::Window sp (state, { split }, 0);
    // Expected tick boxes per window: full track and XML for CDJ, stems and numbering for Denon,
    // full track for SP. A new tick box needs its count raised here.
    const std::pair<juce::AlertWindow*, int> windows[] = { { &cdj, 2 }, { &denon, 2 }, { &sp, 1 } };
    // Within this loop boxes is the expected count from the pair and hides the list of message
    // boxes the other tests read.
    for (auto [window, boxes] : windows)
    {
        const auto found = test::tickBoxesOf (*window);
        EXPECT_EQ ((int) found.size(), boxes) << window->getName();
        for (auto* box : found)
        {
            EXPECT_TRUE (box->getButtonText().isNotEmpty());
            // AlertWindow paints a custom component's name as a caption above it, and a
            // ToggleButton made with a text takes that text as its name too, so a caption can
            // easily appear twice.
            EXPECT_EQ (test::timesShown (*window, box->getButtonText()), 1) << box->getButtonText();
        }
    }
}
