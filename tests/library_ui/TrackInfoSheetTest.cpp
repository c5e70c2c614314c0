/*
 * Drives the track sheet as a user would: text is typed, buttons are clicked and mouse events go
 * to its grid editor and cue pads, then the library's track is read to see what was saved. An edit
 * flows from a control into the library, which announces it, and the sheet reloads on that
 * announcement once the message loop has run. Tests therefore pump messages where they need the
 * reload or a count of announcements, and otherwise call load themselves. The fixture supplies one
 * track with known tempo, first beat and length, and drains the announcements of its own setup.
 */
#include "library_ui/TrackInfoSheet.h"
#include "LibraryUiFixture.h"
#include "analysis/AnalysisFixtures.h"
#include "analysis/AnalysisJob.h"
#include "../ui/TestImages.h"
#include "ui_script/UiControls.h"

namespace
{
/** Counts the library's change messages. */
struct Changes : juce::ChangeListener
{
    // Listens for as long as the object lives, so the library must outlive it; the destructor
    // takes the listener off again.
    explicit Changes (ombrex::Library& l) : library (l) { library.addChangeListener (this); }
    ~Changes() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    /// The messages since the last call, after the message loop has delivered them.
    int take()
    {
        // JUCE folds change messages sent before the loop runs into one callback, so the count is
        // of announcements delivered, not of edits made.
        test::pumpMessages (30);
        // Reading also resets the count, so a check covers only what happened since the previous
        // take; an extra call between an edit and its check would swallow the message.
        return std::exchange (count, 0);
    }
    ombrex::Library& library;
    int count = 0;
};

class TrackInfoSheetTest : public test::LibraryUiTest
{
protected:
    void SetUp() override
    {
        id = addTrack ("Night Drive", [] (auto& t) {
            // More decimals than the tempo field shows, so that writing the shown text back to the
            // track would be noticed.
            t.bpm = 123.456789;
            t.firstBeat = 0.25;
            t.duration = 200.0;
        });
        sheet = std::make_unique<TrackInfoSheet> (state.library(), state.preview(), state.artwork(), id);
        changes.take();
    }

    // Looks the track up anew on each call and dereferences the result unchecked, so it is only
    // for tests in which the track is still in the library.
    const ombrex::Track& track() { return *state.library().track (id); }
    /// Changes the track as any part of the program does: through the library (saved and announced).
    void change (const std::function<void (ombrex::Track&)>& edit) { state.library().edit (id, edit); }

    /// Types a text into an editor as the user does: the editor reports it on the next turn of the message loop.
    static void type (juce::TextEditor& editor, const juce::String& text)
    {
        // The second argument asks for the change notification. Without the pumping that follows,
        // the sheet might not yet know that the field was typed in when it is committed.
        editor.setText (text, true);
        test::pumpMessages (20);
    }

    static juce::MouseEvent at (juce::Component& c, juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = {},
                                int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // The last argument is JUCE's flag for a mouse that moved since the press. It is derived
        // from the two points, so passing the same point twice makes a click and different points
        // make a drag.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0, 0, 0, 0, 0, &c, &c, now, down,
                                 now, clicks, p != down);
    }

    // The sheet's controls as a UI script finds them: by title, tooltip or button text, or by kind.
    BeatGridEditor& gridEditor() { return uitest::first<BeatGridEditor> (*sheet); }
    HotCuePads& cuePads() { return uitest::first<HotCuePads> (*sheet); }
    juce::TextEditor& tempoField() { return uitest::named<juce::TextEditor> (*sheet, "Tempo"); }
    juce::ComboBox& keySelector() { return uitest::named<juce::ComboBox> (*sheet, "Key"); }
    juce::TextEditor& tag (const juce::String& label) { return uitest::named<juce::TextEditor> (*sheet, label); }
    juce::TextButton& button (const juce::String& name) { return uitest::named<juce::TextButton> (*sheet, name); }
    juce::HyperlinkButton& sourceLink() { return uitest::first<juce::HyperlinkButton> (*sheet); }
    juce::Label& sourceText() { return uitest::named<juce::Label> (*sheet, "Source"); }

    juce::String id;
    std::unique_ptr<TrackInfoSheet> sheet;
    // Members are destroyed in reverse order, this listener first and then the sheet, and both
    // before the base class whose state they use.
    Changes changes { state.library() };
};
}

TEST_F (TrackInfoSheetTest, LaysItsPartsOutAsDesigned)
{
    EXPECT_EQ (sheet->getWidth(), 720);
    EXPECT_EQ (sheet->getHeight(), 780);
    // 24 + 672 + 24 = 720: the grid editor and the cue pads fill the sheet between equal side
    // margins, and the Done button ends at the same right edge, 626 + 70 = 696.
    EXPECT_EQ (gridEditor().getBounds(), juce::Rectangle<int> (24, 102, 672, 180));
    EXPECT_EQ (tempoField().getBounds(), juce::Rectangle<int> (24, 318, 80, 28));
    EXPECT_EQ (button ("Halve").getX(), 110);
    EXPECT_EQ (button ("+0.01 BPM").getX(), 254);
    EXPECT_EQ (button ("One beat earlier").getX(), 334);
    EXPECT_EQ (button ("One beat later").getX(), 478);
    EXPECT_EQ (keySelector().getBounds(), juce::Rectangle<int> (554, 318, 140, 28));
    EXPECT_EQ (tag ("Title").getBounds(), juce::Rectangle<int> (116, 402, 238, 28));
    EXPECT_EQ (tag ("Artist").getBounds(), juce::Rectangle<int> (458, 402, 238, 28));
    EXPECT_EQ (tag ("Year").getBounds(), juce::Rectangle<int> (458, 510, 70, 28));
    EXPECT_EQ (tag ("Comment").getBounds(), juce::Rectangle<int> (116, 582, 580, 28));
    EXPECT_EQ (sourceLink().getBounds(), juce::Rectangle<int> (116, 618, 580, 22));
    EXPECT_EQ (cuePads().getBounds(), juce::Rectangle<int> (24, 672, 672, 44));
    EXPECT_EQ (button ("Done").getBounds(), juce::Rectangle<int> (626, 726, 70, 30));
    EXPECT_EQ (tempoField().getText(), "123.46");
    // The button is found as "Halve" although its face shows a symbol, so the name has to stay in
    // its title or tooltip for lookups to work.
    EXPECT_EQ (button ("Halve").getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xbd")));
    EXPECT_EQ (button ("One beat earlier").getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x87\xa4")));
    EXPECT_FALSE (test::isBlank (test::paintComponent (*sheet)));
}

TEST_F (TrackInfoSheetTest, EachTagFieldSavesWhatWasTyped)
{
    struct Case
    {
        const char* label;
        const char* typed;
        std::function<juce::String (const ombrex::Track&)> read;
    };
    // Each typed value must differ from what the fixture's track already holds, or the check that
    // nothing is saved early would fail.
    const Case cases[] = {
        { "Title", "Dawn Patrol", [] (auto& t) { return t.title; } },
        { "Artist", "Low Tide", [] (auto& t) { return t.artist; } },
        { "Album", "Coast", [] (auto& t) { return t.album; } },
        { "Album artist", "Various", [] (auto& t) { return t.albumArtist; } },
        { "Label", "Blue Records", [] (auto& t) { return t.label; } },
        { "ISRC", "GBAYE0601498", [] (auto& t) { return t.isrc; } },
        { "Genre", "Deep House", [] (auto& t) { return t.genre; } },
        { "Year", "1998", [] (auto& t) { return juce::String (t.year); } },
        { "Composer", "A. Writer", [] (auto& t) { return t.composer; } },
        { "Licence", "CC BY 4.0", [] (auto& t) { return t.license; } },
        { "Comment", juce::CharPointer_UTF8 ("Caf\xc3\xa9 set"), [] (auto& t) { return t.comment; } },
    };
    for (const auto& c : cases)
    {
        auto* field = uitest::find<juce::TextEditor> (*sheet, c.label);
        ASSERT_NE (field, nullptr) << c.label;
        // The table holds raw UTF-8 bytes, and a juce::String made straight from a char pointer
        // expects plain ASCII, hence the explicit conversion here and in the comparisons.
        type (*field, juce::String::fromUTF8 (c.typed));
        EXPECT_NE (c.read (track()), juce::String::fromUTF8 (c.typed)) << c.label << ": kept in the field until it is left";
        EXPECT_EQ (changes.take(), 0) << c.label << ": kept until the field is left";
        // The callback is called directly, so the test doesn't depend on a window having the real
        // keyboard focus.
        field->onFocusLost();
        EXPECT_EQ (c.read (track()), juce::String::fromUTF8 (c.typed)) << c.label;
        EXPECT_EQ (changes.take(), 1) << c.label;
    }
    EXPECT_DOUBLE_EQ (*track().bpm, 123.456789); // the tempo field was never typed in

    // A year of 0 or none is stored as 0 and shown empty.
    type (tag ("Year"), "0");
    // Commit saves a typed field just as leaving it does.
    sheet->commit();
    EXPECT_EQ (track().year, 0);
    sheet->load (true);
    EXPECT_EQ (tag ("Year").getText(), "");
}

TEST_F (TrackInfoSheetTest, CommittingWithoutTypingTheTempoKeepsTheAnalysedTempo)
{
    // 123.456789 shows as 123.46, 0.0032 away; a tempo 0.0049 away from what is shown
    // would be rewritten if the shown text were written back.
    for (const double analysed : { 123.456789, 127.9951, 99.99501 })
    {
        change ([&] (ombrex::Track& t) { t.bpm = analysed; });
        // No messages are pumped in this loop, so the sheet is reloaded by hand instead of on the
        // change message.
        sheet->load (true);
        sheet->commit();
        button ("Done").onClick();
        // This button moves only the first beat, so a changed tempo after it could come only from
        // the commit that precedes the edit.
        button ("10 ms later").onClick(); // any edit commits first
        EXPECT_DOUBLE_EQ (*track().bpm, analysed);
    }
    changes.take();
    sheet->commit();
    EXPECT_EQ (changes.take(), 0) << "nothing typed: nothing saved";
}

TEST_F (TrackInfoSheetTest, TypedTempoIsWrittenBack)
{
    // A decimal comma is read like a point: "128,5" gives 128.5.
    type (tempoField(), "128,5");
    tempoField().onReturnKey();
    EXPECT_DOUBLE_EQ (*track().bpm, 128.5);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (tempoField().getText(), "128.50"); // reloaded on the change message

    // Retyping the same tempo saves (the keystrokes count) without changing it.
    type (tempoField(), "128.5");
    sheet->commit();
    EXPECT_EQ (changes.take(), 1);
    EXPECT_DOUBLE_EQ (*track().bpm, 128.5);

    // A typed value then halved: the typed one is applied first.
    type (tempoField(), "140");
    // 140 is committed and then halved to 70. Halving first would work on the stored 128.5 and
    // either give 64.25 or lose the typed value.
    button ("Halve").onClick();
    EXPECT_DOUBLE_EQ (*track().bpm, 70.0);
    test::pumpMessages (20); // the halving's change message reloads the field before the next typing

    // Clearing the field removes the tempo; the first beat stays.
    type (tempoField(), "");
    tempoField().onFocusLost();
    EXPECT_FALSE (track().bpm.has_value());
    EXPECT_DOUBLE_EQ (track().firstBeat, 0.25);
    // A lone point holds no number, and it must count as no tempo rather than as a tempo of 0.
    type (tempoField(), ".");
    sheet->commit();
    EXPECT_FALSE (track().bpm.has_value());
}

TEST_F (TrackInfoSheetTest, TempoDownbeatAndKeyButtons)
{
    struct Case
    {
        double bpm;
        juce::String button;
        double expected;
    };
    // The results stop at 1 BPM: half of 1.5 would be 0.75, and 1.005 less 0.01 would be 0.995,
    // yet both end at 1.0. The other cases are plain arithmetic within the range.
    for (const auto& c : { Case { 1.5, "Halve", 1.0 }, Case { 124.0, "Double", 248.0 },
                           Case { 124.0,
                                  juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"
                                                                        "0.01 BPM")),
                                  123.99 },
                           Case { 124.0, "+0.01 BPM", 124.01 },
                           Case { 1.005,
                                  juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"
                                                                        "0.01 BPM")),
                                  1.0 } })
    {
        change ([&] (ombrex::Track& t) { t.bpm = c.bpm; });
        sheet->load (true);
        button (c.button).onClick();
        EXPECT_NEAR (*track().bpm, c.expected, 1e-9);
    }
    change ([&] (ombrex::Track& t) { t.bpm.reset(); });
    changes.take();
    button ("Halve").onClick();
    EXPECT_FALSE (track().bpm.has_value());
    EXPECT_EQ (changes.take(), 1) << "saved all the same";

    struct Move
    {
        std::optional<double> bpm;
        juce::String button;
        double firstBeat;
    };
    // At 120 BPM a beat lasts 0.5 s, so 0.25 becomes -0.25 or 0.75; a first beat before the start
    // of the track is allowed. Without a tempo a beat has no length and the beat button leaves
    // 0.25 alone, while the 10 ms steps still work.
    for (const auto& m : { Move { 120.0, "One beat earlier", -0.25 }, Move { 120.0, "One beat later", 0.75 },
                           Move { 120.0, "10 ms earlier", 0.24 }, Move { 120.0, "10 ms later", 0.26 },
                           Move { std::nullopt, "One beat earlier", 0.25 }, Move { std::nullopt, "10 ms earlier", 0.24 } })
    {
        change ([&] (ombrex::Track& t) { t.bpm = m.bpm; });
        change ([&] (ombrex::Track& t) { t.firstBeat = 0.25; });
        change ([&] (ombrex::Track& t) { t.gridAnchors = { { 8.0, 4.3 } }; });
        sheet->load (true);
        button (m.button).onClick();
        EXPECT_NEAR (track().firstBeat, m.firstBeat, 1e-9);
        // Anchors stay put: these buttons shift the first beat alone, unlike a drag in the grid
        // editor, which carries the anchors along.
        EXPECT_EQ (track().gridAnchors.front().time, 4.3);
    }

    // Key: 2n for nA, 2n + 1 for nB, 1 for Unknown; texts name the key.
    EXPECT_EQ (keySelector().getItemText (keySelector().indexOfItemId (16)),
               juce::String (juce::CharPointer_UTF8 ("8A \xc2\xb7 Am")));
    EXPECT_EQ (keySelector().getItemText (keySelector().indexOfItemId (17)),
               juce::String (juce::CharPointer_UTF8 ("8B \xc2\xb7 C")));
    keySelector().setSelectedId (2 * 11 + 1, juce::sendNotificationSync);
    EXPECT_EQ (track().keyText, "11B");
    keySelector().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (track().keyText, "");
    // Text that names no key, such as "13A" or an empty one, selects Unknown. A lower-case letter
    // is accepted: "12b" gives 2 * 12 + 1 = 25.
    for (const auto& [text, selected] :
         std::initializer_list<std::pair<const char*, int>> { { "13A", 1 }, { "", 1 }, { "12b", 25 }, { "3A", 6 } })
    {
        change ([&] (ombrex::Track& t) { t.keyText = text; });
        sheet->load (false);
        EXPECT_EQ (keySelector().getSelectedId(), selected) << text;
    }
}

TEST_F (TrackInfoSheetTest, HalvingADoubleReadTempoMovesTheGridOntoTheKicks)
{
    // 84 BPM with kicks from 0.494 s and hats between them, read at 168 BPM on the hats.
    const auto beats = fixtures::beatTimes (0.494, 30.0, [] (int) { return 84.0; });
    state.library().setWaveform (id, ombrex::TrackAnalyser::overview (fixtures::drumPattern (beats, 30.0), fixtures::rate));
    // One beat at 168 BPM lasts about 0.357 s, so the first beat is put at about 0.137 s, on a
    // hat, and the next beat falls on the kick at 0.494 s.
    const double offBeat = 0.494 - 60.0 / 168.0;
    change ([&] (ombrex::Track& t) { t.bpm = 168.0; });
    change ([&] (ombrex::Track& t) { t.firstBeat = offBeat; });
    change ([&] (ombrex::Track& t) { t.detectedFirstBeat = offBeat; });
    sheet->load (true);
    changes.take();

    button ("Halve").onClick();
    EXPECT_DOUBLE_EQ (*track().bpm, 84.0);
    // Halving drops every second beat. Keeping 0.137 as the first beat would leave only the hats,
    // so the grid has to move on by one old beat to 0.494.
    EXPECT_NEAR (track().firstBeat, 0.494, 1e-9);
    EXPECT_EQ (changes.take(), 1);

    // Doubling back keeps the kicks as beats; halving again stays on them.
    button ("Double").onClick();
    button ("Halve").onClick();
    EXPECT_NEAR (track().firstBeat, 0.494, 1e-9);
}

TEST_F (TrackInfoSheetTest, SourceIsALinkOnlyForWebAddresses)
{
    struct Case
    {
        const char* url;
        bool link;
        const char* shown;
    };
    // Only http and https addresses become links, and those show just the host. Any other text is
    // shown in full as a plain label, so that it can't be opened with a click.
    for (const auto c : { Case { "https://archive.org/details/night?x=1", true, "Source: archive.org" },
                          Case { "http://example.com/a", true, "Source: example.com" },
                          Case { "file:///etc/passwd", false, "Source: file:///etc/passwd" },
                          Case { "javascript:alert(1)", false, "Source: javascript:alert(1)" },
                          Case { "smb://server/share", false, "Source: smb://server/share" },
                          Case { "Bandcamp page", false, "Source: Bandcamp page" } })
    {
        change ([&] (ombrex::Track& t) { t.sourceURL = c.url; });
        sheet->load (false);
        EXPECT_EQ (sourceLink().isVisible(), c.link) << c.url;
        EXPECT_EQ (sourceText().isVisible(), ! c.link) << c.url;
        EXPECT_EQ (c.link ? sourceLink().getButtonText() : sourceText().getText(), c.shown);
        if (c.link)
        {
            EXPECT_FALSE (sourceLink().getTooltip().contains ("?")) << "no query in the tooltip";
        }
    }
    change ([&] (ombrex::Track& t) { t.sourceURL = {}; });
    sheet->load (false);
    // With no source at all, both the link and the label are hidden.
    EXPECT_FALSE (sourceLink().isVisible());
    EXPECT_FALSE (sourceText().isVisible());
}

TEST_F (TrackInfoSheetTest, SheetClosesWhenItsTrackLeaves)
{
    int closes = 0;
    sheet->onClose = [&] { ++closes; };
    state.library().remove ({ id });
    // The sheet learns of the removal from the library's announcement, so the loop has to run
    // before onClose can be expected.
    test::pumpMessages (30);
    EXPECT_EQ (closes, 1);
    sheet->commit();                                              // a track that is gone: nothing happens
    EXPECT_FALSE (test::isBlank (test::paintComponent (*sheet))); // the children still paint
}

TEST_F (TrackInfoSheetTest, GridDragMovesTheWholeGridAndSavesOnRelease)
{
    auto& editor = gridEditor();
    // The pixel distances below rest on this width: the zoom window spans 12 s, so 652 px make 12
    // s and 163 px make 3 s.
    ASSERT_EQ (editor.zoomArea().getWidth(), 652);
    change ([&] (ombrex::Track& t) {
        t.bpm = 120.0;
        t.firstBeat = 0.3;
        t.gridAnchors = { { 64.0, 32.5 } };
    });
    changes.take();
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        // The loop covers only the first image's area; comparing the bounds catches a second image
        // that is larger but matches there.
        return a.getBounds() == b.getBounds();
    };
    const auto before = test::paintComponent (editor);
    // A height of 60 lies in the zoom window, where a drag moves the grid; the strip used further
    // down is at 150.
    const juce::Point<float> down (300, 60);
    editor.mouseDown (at (editor, down, down));
    editor.mouseDrag (at (editor, down + juce::Point<float> (163, 0), down));
    const auto dragged = test::paintComponent (editor);
    EXPECT_FALSE (samePixels (before, dragged)) << "the grid moves on screen with the drag";
    EXPECT_NEAR (track().firstBeat, 0.3, 1e-9) << "the track takes the grid on release";
    EXPECT_EQ (changes.take(), 0) << "nothing saved during the drag";
    editor.mouseUp (at (editor, down + juce::Point<float> (163, 0), down));
    // 0.3 + 3 = 3.3 is more than one 2 s bar, but with an anchor present it is not wrapped. The
    // anchor's time moves by the same 3 s, from 32.5 to 35.5, while its beat number stays 64.
    EXPECT_NEAR (track().firstBeat, 3.3, 1e-9) << "a flexible grid keeps its first beat as dragged";
    EXPECT_NEAR (track().gridAnchors[0].time, 35.5, 1e-9);
    EXPECT_EQ (track().gridAnchors[0].beat, 64.0);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_TRUE (samePixels (dragged, test::paintComponent (editor))) << "what was saved is what the drag showed";

    // A fixed grid wraps its first beat into the first bar on release.
    change ([&] (ombrex::Track& t) { t.gridAnchors.clear(); });
    // A bar at 120 BPM lasts 2 s. 108.666 px are 2 s, so 0.3 becomes 2.3 and wraps back to 0.3;
    // -38.04 px are about -0.7 s, so 0.3 becomes -0.4 and wraps up to 1.6.
    for (const auto& [start, drag, wrapped] : { std::tuple { 0.3, 108.666, 0.3 }, std::tuple { 0.3, -38.04, 1.6 } })
    {
        change ([&] (ombrex::Track& t) { t.firstBeat = start; });
        editor.mouseDown (at (editor, down, down));
        editor.mouseDrag (at (editor, down + juce::Point<float> ((float) drag, 0), down));
        editor.mouseUp (at (editor, down + juce::Point<float> ((float) drag, 0), down));
        EXPECT_NEAR (track().firstBeat, wrapped, 0.01) << drag;
    }

    // Without tempo the zoom window does nothing; the strip still moves the position.
    change ([&] (ombrex::Track& t) { t.bpm.reset(); });
    change ([&] (ombrex::Track& t) { t.firstBeat = 0.3; });
    editor.mouseDown (at (editor, down, down));
    editor.mouseDrag (at (editor, down + juce::Point<float> (100, 0), down));
    EXPECT_EQ (track().firstBeat, 0.3);
    // The strip spans the whole 200 s track over the same 652 px, starting 10 px in, so a quarter
    // of the way is 50 s. The press alone moves the position.
    const juce::Point<float> strip (10 + 652 * 0.25f, 150);
    editor.mouseDown (at (editor, strip, strip));
    EXPECT_NEAR (editor.position(), 50.0, 0.5);
    // Dragging far beyond either end holds the position at the track's limits, 200 s and 0 s.
    editor.mouseDrag (at (editor, { 5000, 150 }, strip));
    EXPECT_EQ (editor.position(), 200.0);
    editor.mouseDrag (at (editor, { -50, 150 }, strip));
    EXPECT_EQ (editor.position(), 0.0);
    editor.mouseUp (at (editor, { -50, 150 }, strip));
}

TEST_F (TrackInfoSheetTest, PinnedBeatsStayBetweenTheirNeighbours)
{
    // pinBeat works on whichever track it is handed, so these cases use a local one that is copied
    // afresh before each call and never reaches the library.
    ombrex::Track t;
    t.bpm = 120.0;
    t.firstBeat = 0.5;
    t.gridAnchors = { { 16.0, 8.6 }, { 32.0, 16.4 } };

    auto pinned = t;
    // Beat 0 is held by the first beat itself. Storing it as an anchor too would give the same
    // beat two times.
    BeatGridEditor::pinBeat (pinned, 0.0, 0.7); // beat 0 moves the first beat, no anchor
    EXPECT_EQ (pinned.firstBeat, 0.7);
    EXPECT_EQ (pinned.gridAnchors, t.gridAnchors);

    pinned = t;
    BeatGridEditor::pinBeat (pinned, 24.0, 12.55);
    ASSERT_EQ (pinned.gridAnchors.size(), 3u);
    EXPECT_EQ (pinned.gridAnchors[1], (ombrex::BeatGrid::Anchor { 24.0, 12.55 })); // kept in beat order

    pinned = t;
    BeatGridEditor::pinBeat (pinned, 16.0, 9.0); // moving an anchor replaces it
    ASSERT_EQ (pinned.gridAnchors.size(), 2u);
    EXPECT_EQ (pinned.gridAnchors[0].time, 9.0);

    // An anchor has to keep at least 0.05 s from its neighbours, and the first beat counts as one:
    // 8.62 is 0.02 s after beat 16 at 8.6, and 0.52 is 0.02 s after the first beat at 0.5. A
    // refused pin leaves the anchors as they were.
    for (const auto& [beat, time] : { std::pair { 24.0, 8.62 },  // within 0.05 s of its earlier neighbour
                                      std::pair { 24.0, 16.5 },  // after its later neighbour
                                      std::pair { 8.0, 0.52 },   // too near the first beat
                                      std::pair { -4.0, 0.1 } }) // before beat 0: never
    {
        pinned = t;
        BeatGridEditor::pinBeat (pinned, beat, time);
        EXPECT_EQ (pinned.gridAnchors, t.gridAnchors) << beat << " at " << time;
    }
    pinned = t;
    // Beat 32 is at 16.4, so beat 16 can't be at 16.45. The old anchor is dropped before the new
    // one is refused, which leaves only beat 32.
    BeatGridEditor::pinBeat (pinned, 16.0, 16.45); // out of place: the beat loses its old anchor too
    ASSERT_EQ (pinned.gridAnchors.size(), 1u);
    EXPECT_EQ (pinned.gridAnchors[0].beat, 32.0);

    // A double-click within 8 px of a marker removes it, and is saved.
    change ([&] (ombrex::Track& t) { t.bpm = 120.0; });
    change ([&] (ombrex::Track& t) { t.firstBeat = 0.0; });
    // The two markers are 0.05 s apart, under 3 px at 652 px for 12 s, so a single double-click is
    // within reach of both.
    change ([&] (ombrex::Track& t) { t.gridAnchors = { { 60.0, 30.0 }, { 61.0, 30.05 } }; });
    auto& editor = gridEditor();
    editor.setPosition (30.0);
    const float x = 10.0f + 652.0f * 0.5f; // 30 s is the middle of the window
    changes.take();
    // The click is 5 px from beat 60 and about 2 px from beat 61, yet beat 60 goes: the first
    // marker within reach is removed, not the nearest, and only that one.
    editor.mouseDoubleClick (at (editor, { x + 5, 60 }, { x + 5, 60 }, {}, 2));
    ASSERT_EQ (track().gridAnchors.size(), 1u);
    EXPECT_EQ (track().gridAnchors[0].beat, 61.0);
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (TrackInfoSheetTest, HotCuePadsSetRenameAndClear)
{
    auto& pads = cuePads();
    ASSERT_EQ (pads.getWidth(), 672);
    // Pads repeat about every 85 px and are numbered 0 to 7; a point in a gap belongs to none and
    // gives -1.
    EXPECT_EQ (pads.padAt ({ 10, 20 }), 0);
    EXPECT_EQ (pads.padAt ({ 80, 20 }), -1); // the first gap
    EXPECT_EQ (pads.padAt ({ 85, 20 }), 1);
    EXPECT_EQ (pads.padAt ({ 671, 20 }), 7);

    change ([&] (ombrex::Track& t) { t.bpm = 120.0; });
    change ([&] (ombrex::Track& t) { t.firstBeat = 0.1; });
    // The pads take their position from the grid editor and snap it to the nearest beat. Beats
    // fall at 0.1 + 0.5 n, so 10.26 lies between 10.1 and 10.6 and goes to 10.1.
    gridEditor().setPosition (10.26);
    EXPECT_NEAR (pads.currentPosition(), 10.1, 1e-9);
    change ([&] (ombrex::Track& t) { t.firstBeat = 0.4; });
    // Beats now fall at -0.1 and 0.4. The nearer one to 0.1 is -0.1, but a cue can't lie before
    // the start of the track, so 0.4 is taken.
    gridEditor().setPosition (0.1);
    EXPECT_NEAR (pads.currentPosition(), 0.4, 1e-9); // the first beat at or after 0
    change ([&] (ombrex::Track& t) { t.bpm.reset(); });
    EXPECT_NEAR (pads.currentPosition(), 0.1, 1e-9); // no grid: no snap

    // A click on an empty pad sets it; the menu then offers to move, rename and clear it.
    change ([&] (ombrex::Track& t) { t.bpm = 120.0; });
    change ([&] (ombrex::Track& t) { t.firstBeat = 0.0; });
    gridEditor().setPosition (20.1);
    changes.take();
    // Inside the third pad, which has index 2 in the track's cue arrays and number 3 in the menu
    // texts.
    const juce::Point<float> onPad3 (2 * 85 + 30, 20);
    pads.mouseUp (at (pads, onPad3, onPad3));
    ASSERT_TRUE (track().hotCues[2].has_value());
    EXPECT_NEAR (*track().hotCues[2], 20.0, 1e-9);
    EXPECT_EQ (changes.take(), 1);
    pads.mouseUp (at (pads, onPad3 + juce::Point<float> (3, 0), onPad3 - juce::Point<float> (20, 0))); // dragged: ignored
    EXPECT_EQ (changes.take(), 0);

    // The position is still 20.1, so the time offered here is the snapped 20.0, the same that a
    // click would store.
    EXPECT_EQ (test::menuTexts (pads.buildMenu (2)),
               juce::StringArray ("Jump to cue 3", "Move to 0:20.0", juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")),
                                  "---", "Clear"));
    // An empty pad keeps the same menu shape, with the entries that need a cue disabled and "Move
    // to" replaced by "Set at".
    EXPECT_EQ (test::menuTexts (pads.buildMenu (0)),
               juce::StringArray ("Jump to cue 1 (off)", "Set at 0:20.0",
                                  juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6 (off)")), "---", "Clear (off)"));

    // The second argument is the dialog's result: 1 accepts the text and 0 leaves the name alone.
    // Accepted text is trimmed, so one of spaces only removes the name.
    pads.finishRename (2, 1, "  Drop  ");
    EXPECT_EQ (track().hotCueNames[2], "Drop");
    pads.finishRename (2, 0, "Ignored");
    EXPECT_EQ (track().hotCueNames[2], "Drop");
    pads.finishRename (2, 1, "   ");
    EXPECT_EQ (track().hotCueNames[2], "");

    // A click on a set pad jumps there and previews from it.
    pads.mouseUp (at (pads, onPad3, onPad3));
    // The exact 20.0 shows that the jump goes to the stored cue and not to the 20.1 where the
    // editor was.
    EXPECT_EQ (gridEditor().position(), 20.0);
    EXPECT_EQ (state.preview().previewedId(), id);

    // Clearing takes the cue, its name and its loop length, as clearing it on a deck does.
    change ([&] (ombrex::Track& t) { t.hotCueNames[2] = "Drop"; });
    // Name and loop length are filled in first, so that clearing has something to remove besides
    // the cue time.
    change ([&] (ombrex::Track& t) { t.hotCueLoops[2] = 4.0; });
    ASSERT_TRUE (test::choose (pads.buildMenu (2), "Clear"));
    EXPECT_FALSE (track().hotCues[2].has_value());
    EXPECT_EQ (track().hotCueNames[2], "");
    EXPECT_FALSE (track().hotCueLoops[2].has_value());

    EXPECT_EQ (HotCuePads::cueClock (83.27), "1:23.3");
    // The time is rounded to tenths before it is split into minutes and seconds; the other order
    // would show 59.96 as "0:60.0". Negative times are shown as zero.
    EXPECT_EQ (HotCuePads::cueClock (59.96), "1:00.0");
    EXPECT_EQ (HotCuePads::cueClock (0.04), "0:00.0");
    EXPECT_EQ (HotCuePads::cueClock (-3), "0:00.0");
}
