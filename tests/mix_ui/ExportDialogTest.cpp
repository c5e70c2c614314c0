// The export sheet and its job, headless: the save dialog's answer is handed to
// exportTo, and the desktop actions are recorded instead of run.
#include "../mix_edit/MixEditorFixture.h"
#include "core/FileNames.h"
#include "core/UsageEvents.h"
#include "HostileNames.h"
#include "mix_ui/ExportDialog.h"
#include "../ui_script/UiControls.h"
#include "../ExportCheckTools.h"
#include "../render/RenderTestSupport.h"
#include <cmath>
#include <mutex>

namespace
{
// Gives the sample at index i of a sine at 44.1 kHz, with the level as its peak. The values are
// captured by copy because the returned function outlives this call.
std::function<float (int)> tone (double hz, float level)
{
    return [hz, level] (int i) { return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 44100.0); };
}

// Runs the export sheet on real audio files in the temporary folder. A test builds a mix with
// audioMix, replaces the sheet's desktop actions with record, starts exportTo and then pumps the
// message loop in waitForEnd, after which the status text, the files and the recorded actions can
// be checked.
class ExportDialogTest : public test::MixEditorTest
{
protected:
    /// The sheet's desktop actions are recorded instead of run.
    void record (ExportDialog& sheet)
    {
        // The actions are given by position: reveal a file, copy text, open an address. The
        // lambdas write to this fixture's lists, so the fixture has to outlive the sheet's use of
        // them.
        sheet.setDesktop ({ [this] (const juce::File& f) { revealed.add (f.getFullPathName()); },
                            [this] (const juce::String& text) { copied.add (text); },
                            [this] (const juce::URL& url) { opened.add (url.toString (false)); } });
    }

    /// A mix of n tracks of `seconds` each with real audio files.
    ombrex::Mix& audioMix (int n, double seconds = 8.0)
    {
        // The dot makes the name look as if it ended in an extension, which code that strips
        // extensions would cut to "Friday 2".
        auto& m = state.library().newMix ("Friday 2.5", {});
        for (int i = 0; i < n; ++i)
        {
            const auto id = addTrack ("Song " + juce::String (i), [seconds] (ombrex::Track& t) { t.duration = seconds; });
            // Written to the path that addTrack gave the track. The pitch rises with the index,
            // 220, 440, 660 Hz, so the songs differ in sound.
            test::writeSignal (juce::File (state.library().track (id)->path), 44100.0, (int) (seconds * 44100.0),
                               tone (220.0 * (i + 1), 0.3f));
            state.library().append (m, id);
        }
        state.setCurrentMix (m.id);
        return m;
    }

    /// Waits (bounded generously) until the sheet's export has ended and the timer has shown it.
    bool waitForEnd (ExportDialog& sheet)
    {
        // At most 1200 turns of 50 ms, about a minute. The message loop has to run while waiting,
        // because the sheet's timer is served by it; a plain sleep would keep the sheet from
        // noticing the end.
        for (int i = 0; i < 1200 && (sheet.lastRun() == nullptr || ! sheet.lastRun()->isDone() || sheet.exporting()); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        // Checked again, since the loop above also stops when its turns run out.
        return sheet.lastRun() != nullptr && sheet.lastRun()->isDone() && ! sheet.exporting();
    }

    /// The sheet's controls as a script or screen reader finds them.
    static juce::ComboBox& box (ExportDialog& sheet, const juce::String& row)
    {
        return uitest::named<juce::ComboBox> (sheet, row);
    }
    static juce::Button& exportKey (ExportDialog& sheet) { return uitest::named<juce::TextButton> (sheet, "Export"); }
    /// The key that reads "Cancel", or "Done" after an export.
    static juce::Button& cancelKey (ExportDialog& sheet)
    {
        // Found by its component id, because its text changes once an export has succeeded.
        return *dynamic_cast<juce::Button*> (sheet.findChildWithID ("export_cancel"));
    }

    juce::StringArray revealed, copied, opened;
};

TEST_F (ExportDialogTest, WritesTheChosenFormatWithTracklistsAndReportsIt)
{
    audioMix (2);
    ExportDialog sheet (*controller, {});
    record (sheet);
    sheet.useStretcher (test::steppingStretcher());
    ASSERT_EQ (box (sheet, "Mix").getText(), "Friday 2.5 (2 tracks)");
    box (sheet, "Format").setSelectedId (3); // FLAC
    // Set without notification, so no click callback runs and the export has to take the state
    // from the buttons themselves.
    uitest::named<juce::ToggleButton> (sheet, "Also save rekordbox").setToggleState (true, juce::dontSendNotification);
    uitest::named<juce::ToggleButton> (sheet, "Then open SoundCloud").setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (exportKey (sheet).isEnabled());

    // Guards the list in case the observer is called on another thread than the test's.
    std::mutex eventsLock;
    std::vector<juce::NamedValueSet> events;
    Analytics::setObserver ([&] (const juce::String& name, const juce::NamedValueSet& values) {
        const std::lock_guard<std::mutex> guard (eventsLock);
        if (name == "mix_export")
            events.push_back (values);
    });
    sheet.exportTo (data.file ("set.mp3")); // the typed extension gives way to the format's
    EXPECT_FALSE (exportKey (sheet).isEnabled()) << "the form is locked while exporting";
    EXPECT_FALSE (box (sheet, "Format").isEnabled());
    ASSERT_TRUE (waitForEnd (sheet));
    Analytics::setObserver (nullptr);
    EXPECT_NEAR (sheet.lastRun()->progress(), 1.0, 1e-9) << "progress reached the end";
    const std::lock_guard<std::mutex> guard (eventsLock);

    const auto out = data.file ("set.flac");
    ASSERT_TRUE (out.existsAsFile()) << sheet.statusText();
    EXPECT_FALSE (data.file ("set.mp3").exists());
    const auto info = test::tools::probe (out);
    EXPECT_EQ (info.at ("codec_name"), "flac");
    const auto tl = controller->timeline();
    // The file lasts as long as the timeline plus a tail of 2 s, within 0.05 s.
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), tl.seconds (tl.totalBars()) + 2.0, 0.05);
    EXPECT_TRUE (data.file ("set.cue").existsAsFile());
    EXPECT_TRUE (data.file ("set.txt").loadFileAsString().contains ("Song 1"));
    // The playlists are named after the mix, not after the file.
    EXPECT_TRUE (data.file (MixExporter::playlistName ("Friday 2.5") + ".xml").existsAsFile());
    EXPECT_TRUE (data.file (MixExporter::playlistName ("Friday 2.5") + ".m3u8").existsAsFile());

    EXPECT_TRUE (sheet.statusText().startsWith ("Saved set.flac")) << sheet.statusText();
    EXPECT_TRUE (sheet.statusText().contains ("LUFS before normalising"));
    EXPECT_TRUE (sheet.statusText().contains ("rekordbox XML and M3U8 saved"));
    EXPECT_TRUE (sheet.statusText().contains ("SoundCloud is open"));
    EXPECT_FALSE (sheet.statusIsAnError());
    EXPECT_EQ (cancelKey (sheet).getButtonText(), "Done");
    EXPECT_TRUE (exportKey (sheet).isEnabled());
    // Compared as a whole list, so the finished file must have been revealed exactly once, under
    // its final extension.
    EXPECT_EQ (revealed, juce::StringArray (out.getFullPathName()));
    EXPECT_EQ (opened, juce::StringArray ("https://soundcloud.com/upload"));
    ASSERT_EQ (copied.size(), 1);
    EXPECT_TRUE (copied[0].startsWith ("Friday 2.5\n\nTracklist\n"));
    // The three escaped bytes are an en dash in UTF-8, so the text is decoded explicitly instead
    // of being passed as a plain literal.
    EXPECT_TRUE (copied[0].contains (juce::String::fromUTF8 ("Artist \xe2\x80\x93 Song 0")));
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0]["format"].toString(), "flac");
    EXPECT_EQ ((int) events[0]["soundcloud"], 1);
    EXPECT_EQ ((int) events[0]["single_track"], 0);
}

TEST_F (ExportDialogTest, OneEntryExportRendersItsCueWindowAtItsOwnTempo)
{
    auto& mix = audioMix (2, 16.0); // 8 bars each at 120 BPM
    // Differs from the track's 120 BPM on purpose: four bars last 4 * 2.0 = 8 s at 120 but 4 * 2.4
    // = 9.6 s at 100, so the length shows which tempo was used.
    mix.masterBPM = 100.0;
    mix.entries[1].cueIn = 2.0;
    mix.entries[1].cueOut = 6.0;
    // The offset places the entry within the mix and must not delay the start of an export of this
    // entry alone.
    mix.entries[1].offsetBars = 3;
    const auto entryId = mix.entries[1].id;

    // The job is built directly first, which checks the cue window and tempo before any audio is
    // rendered.
    const auto job = MixExportJob::make (state.library(), mix, entryId);
    EXPECT_EQ (job.title, "Song 1");
    ASSERT_EQ (job.timeline.items().size(), 1u);
    EXPECT_NEAR (job.timeline.masterBPM(), 120.0, 1e-9);
    EXPECT_NEAR (job.endSeconds - job.startSeconds, 4 * 2.0, 1e-6) << "four bars at 120 BPM";
    EXPECT_EQ (mix.entries[1].offsetBars, 3) << "the mix itself is untouched";

    ExportDialog sheet (*controller, entryId);
    record (sheet);
    sheet.useStretcher (test::steppingStretcher());
    EXPECT_EQ (box (sheet, "Track").getText(), "Song 1");
    sheet.exportTo (data.file ("one.wav"));
    ASSERT_TRUE (waitForEnd (sheet));
    const auto info = test::tools::probe (data.file ("one.wav"));
    // Bars 2 to 6 give 8 s, and the tail adds 2 s.
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), 8.0 + 2.0, 0.05);
}

TEST_F (ExportDialogTest, JobListsRepeatedTracksOnceForPlaylists)
{
    auto& mix = audioMix (1);
    // The same track a second time: the lists that go with the entries hold two items, while the
    // infos for the playlists hold one per distinct track.
    state.library().append (mix, mix.entries[0].track);
    const auto job = MixExportJob::make (state.library(), mix, {});
    EXPECT_EQ (job.tracks.size(), 2u);
    EXPECT_EQ (job.stemTracks.size(), 2u);
    EXPECT_EQ (job.infos.size(), 1u);
    EXPECT_EQ (job.files.size(), 2u);
}

TEST_F (ExportDialogTest, FailureIsShownAndNothingIsRevealed)
{
    audioMix (1);
    ExportDialog sheet (*controller, {});
    record (sheet);
    sheet.useStretcher (test::steppingStretcher());
    // A regular file stands where the target's folder should be, so the output cannot be created
    // and the export has to fail.
    const auto notAFolder = data.file ("plain file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    sheet.exportTo (notAFolder.getChildFile ("out.wav"));
    ASSERT_TRUE (waitForEnd (sheet));
    EXPECT_TRUE (sheet.statusIsAnError());
    EXPECT_TRUE (sheet.statusText().isNotEmpty());
    // The key reads Done only after a successful export.
    EXPECT_EQ (cancelKey (sheet).getButtonText(), "Cancel");
    EXPECT_TRUE (revealed.isEmpty());
}

TEST_F (ExportDialogTest, ExportNeedsAMixWithTracks)
{
    // Three sheets for three states: no mix at all, a mix without tracks, and an entry id that is
    // not in the mix. Each is built after the state it is meant to show.
    ExportDialog none (*controller, {});
    EXPECT_FALSE (exportKey (none).isEnabled());
    EXPECT_EQ (box (none, "Mix").getNumItems(), 0);
    state.setCurrentMix (state.library().newMix ("Empty", {}).id);
    ExportDialog empty (*controller, {});
    EXPECT_EQ (box (empty, "Mix").getText(), "Empty (0 tracks)");
    EXPECT_FALSE (exportKey (empty).isEnabled());
    ExportDialog gone (*controller, "no such entry");
    // With no such entry there is no title to show, so the box falls back to its row's name.
    EXPECT_EQ (box (gone, "Track").getText(), "Track");
    EXPECT_FALSE (exportKey (gone).isEnabled());
    // The test never sets a size, so this is the height the sheet gives itself.
    EXPECT_EQ (none.getHeight(), 552);
}

TEST_F (ExportDialogTest, ClosingMidExportStopsItAndFreesTheSheetSafely)
{
    // Three tracks of 40 s give the export enough work to be still running when the sheet is
    // closed.
    audioMix (3, 40.0);
    juce::Component host;
    host.setSize (1000, 700);
    // A raw pointer because the overlay deletes itself after closing; adding it to the host does
    // not hand over ownership. The safe pointer turns null when that happens.
    auto* overlay = new ExportSheetOverlay (*controller, {});
    host.addAndMakeVisible (overlay);
    juce::Component::SafePointer<ExportSheetOverlay> weak (overlay);
    auto& sheet = uitest::first<ExportDialog> (*overlay); // the real stretcher: slow enough to be mid-export
    record (sheet);
    sheet.exportTo (data.file ("long.wav"));
    // Taken before closing, because the run's outcome is read after the sheet is gone.
    auto run = sheet.lastRun();
    ASSERT_TRUE (sheet.exporting());
    sheet.close();
    // Waits up to 600 * 50 ms = 30 s for the overlay to delete itself, which needs the message
    // loop.
    for (int i = 0; i < 600 && weak != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (weak.getComponent(), nullptr);
    EXPECT_TRUE (run->isDone()) << "the thread finished before the sheet went";
    EXPECT_FALSE (run->outcome().result.has_value());
    EXPECT_FALSE (data.file ("long.wav").exists()) << "a cancelled export leaves no file";
    EXPECT_TRUE (revealed.isEmpty());
}

TEST_F (ExportDialogTest, EscapeClosesButOtherKeysAreSwallowed)
{
    audioMix (1);
    juce::Component host;
    host.setSize (1000, 700);
    auto* overlay = new ExportSheetOverlay (*controller, {});
    host.addAndMakeVisible (overlay);
    juce::Component::SafePointer<ExportSheetOverlay> weak (overlay);
    // Returning true means the key was used up, so a space does not reach whatever lies behind the
    // overlay. Escape with Ctrl held is used up in the same way but does not close.
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (' ')));
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    // Gives a wrongly started close time to happen. The assertion after it also keeps the next key
    // press from using a deleted overlay.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_NE (weak.getComponent(), nullptr);
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Up to 1500 * 20 ms = 30 s for the closing to finish.
    for (int i = 0; i < 1500 && weak != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (weak.getComponent(), nullptr);
}

TEST_F (ExportDialogTest, HostileMixNamesAndFileNamesStayInTheExportFolder)
{
    // The mix's name names the playlists; the chosen file's name names its side files.
    const auto folder = data.file ("exports");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& [what, name] : test::hostileNames())
    {
        // Adds the case's description to failure messages, since the names themselves may be hard
        // to read.
        SCOPED_TRACE (what);
        const auto base = MixExporter::playlistName (name);
        EXPECT_TRUE (ombrex::isPlainFileName (base)) << base;
        // The same name goes in raw here, so writePlaylists has to arrive at the base computed
        // above. An empty track list still writes both files.
        ASSERT_TRUE (MixExporter::writePlaylists (folder.getChildFile ("set.flac"), name, {}));
        EXPECT_TRUE (folder.getChildFile (base + ".xml").existsAsFile());
        EXPECT_TRUE (folder.getChildFile (base + ".m3u8").existsAsFile());
    }
    // On POSIX systems JUCE treats a path starting with a tilde as absolute, so getChildFile would
    // leave the folder. The full path is therefore joined by hand, here and in the checks below.
    const auto chosen = juce::File (folder.getFullPathName() + "/~mix.mp3");
    const auto out = MixExportText::withFormatExtension (chosen, MixExporter::Format::flac);
    EXPECT_EQ (out.getFullPathName(), folder.getFullPathName() + "/~mix.flac");
    ASSERT_TRUE (MixExporter::writeTracklists (out, "~mix", {}, {}));
    EXPECT_TRUE (juce::File (folder.getFullPathName() + "/~mix.cue").existsAsFile());
    EXPECT_TRUE (juce::File (folder.getFullPathName() + "/~mix.txt").existsAsFile());
}

TEST_F (ExportDialogTest, FormatListAndExtensions)
{
    // Only the path is worked on, so the files need not exist. An extension is replaced if there
    // is one and added if not, and AAC is written as .m4a.
    EXPECT_EQ (MixExportText::withFormatExtension (juce::File ("/tmp/set.mp3"), MixExporter::Format::flac).getFileName(),
               "set.flac");
    EXPECT_EQ (MixExportText::withFormatExtension (juce::File ("/tmp/set"), MixExporter::Format::aac).getFileName(), "set.m4a");
    ExportDialog sheet (*controller, {});
    // The count comes from the exporter's own list, so a format added there must also appear in
    // the box. Item indices start at 0, unlike the selection ids used above.
    EXPECT_EQ (box (sheet, "Format").getNumItems(), (int) MixExporter::formats.size());
    EXPECT_EQ (box (sheet, "Format").getItemText (0), "WAV (24-bit)");
    EXPECT_EQ (box (sheet, "Sample rate").getItemText (1), "48 kHz");
}
}
