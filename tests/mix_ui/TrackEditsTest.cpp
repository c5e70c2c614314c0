// Every part of the program that changes a library track does it through the library:
// each change is saved once (counted at the library's file writer) and heard once by a
// view, whichever screen or service made it.
#include "../decks/DecksHarness.h"
#include "audio/Deck.h"
#include "decks/DeckLibrary.h"
#include "library_ui/TrackInfoSheet.h"
#include "mix_edit/MixEditorController.h"
#include "mix_ui/ExportDialog.h"
#include "mix_ui/MixTimelineView.h"
#include "ui_script/UiControls.h"
#include <algorithm>
#include <mutex>
#include <optional>

namespace
{
/** The library's writes, counted and kept (nothing is written to disk). */
struct Writes
{
    // Guards count and last, which the writer callback fills and the test resets and reads.
    std::mutex lock;
    int count = 0;
    std::vector<ombrex::Track> last;

    // The callback keeps a pointer to this object, so it must outlive the library that receives
    // the options and must not be moved. Each write replaces the tracks kept from the one before.
    ombrex::Library::Options options()
    {
        ombrex::Library::Options options;
        options.writeFile = [this] (const juce::File&, const std::vector<ombrex::Track>& tracks,
                                    const std::vector<ombrex::Mix>&) {
            const std::lock_guard<std::mutex> g (lock);
            ++count;
            last = tracks;
            return juce::String();
        };
        return options;
    }
};

/** A view of the library: counts the change messages it hears. */
struct View : juce::ChangeListener
{
    // Listens from construction to destruction, so a view made after the set-up does not count the
    // messages already delivered, and it has to go before the library does.
    explicit View (ombrex::Library& l) : library (l) { library.addChangeListener (this); }
    ~View() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
    ombrex::Library& library;
    int heard = 0;
};

/** The program around one library track: the live decks on the real engine, and whatever
    screen a case opens on the same library. */
struct Rig
{
    // The order of the members matters. The writes come first because the harness's library calls
    // into them, and each screen comes after the objects it refers to. Destruction runs backwards,
    // so the timeline goes before its mix editor, and the library before the writes.
    Writes writes;
    test::DecksHarness h { 48000.0, 4, 2, true, writes.options() };
    ombrex::Library& library = h.state->library();
    const juce::String id = h.addTrack ("Edited"); // 120 BPM, first beat at 0.25 s, 20 s
    std::unique_ptr<BeatGridEditor> gridEditor;
    std::unique_ptr<HotCuePads> pads;
    std::unique_ptr<TrackInfoSheet> sheet;
    std::optional<MixEditorController> mixEditor;
    std::unique_ptr<ExportSheets> exportSheets;
    std::unique_ptr<MixTimelineView> timeline;

    // The seek waits until the track is decoded, and the block run afterwards lets the engine work
    // before the case reads the position. A failed wait ends only this helper, not the case.
    void loadOnDeck (double seekTo)
    {
        h.decks->loader().load (id, 0, false);
        ASSERT_TRUE (h.waitDecoded (0));
        h.deck (0).seek (seekTo);
        h.run (512);
    }

    // A press passes the same point for both positions. When they differ, the event is marked as
    // dragged, as a real drag or its release would be.
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                   juce::ModifierKeys mods = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &c, &c, now, down, now, 1, at != down);
    }
};

template <typename Condition>
bool pumpUntil (Condition done)
{
    // Gives the message loop 10 ms at a time, for about 30 s at most, and asks once more at the
    // end. A timeout is returned as false for the caller to check.
    for (int waited = 0; waited < 30000 && ! done(); waited += 10)
        test::pumpMessages (10);
    return done();
}
}

TEST (TrackEdits, EachCallersChangeIsSavedOnceAndHeardOnce)
{
    // changed is asked three times: before the change, where it must be false, then on the
    // library's track and on the copy handed to the writer. setUp may be empty; change has to make
    // exactly one edit.
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> setUp;
        std::function<void (Rig&)> change;
        std::function<bool (const ombrex::Track&)> changed;
    };
    // The track's beats lie at 0.25 s and every 0.5 s after it. That is why the hot cue stored on
    // a deck at 1.37 s is expected at 1.25 s, and the one set on the pads at 5.1 s at 5.25 s.
    const Case cases[] = {
        { "a split that waited is called off: the stem state",
          [] (Rig& r) { r.library.edit (r.id, [] (ombrex::Track& t) { t.stemStatus = ombrex::StemStatus::splitting; }); },
          [] (Rig& r) { r.h.state->stems().cancel (juce::StringArray (r.id)); },
          [] (const ombrex::Track& t) { return t.stemStatus == ombrex::StemStatus::notSplit && t.splitProgress == 0.0; } },
        { "the info sheet's beat grid dragged 3 s later",
          [] (Rig& r) {
              r.gridEditor = std::make_unique<BeatGridEditor> (r.library, r.id);
              r.gridEditor->setSize (672, 180); // a zoom window of 652 px for 12 s
              r.gridEditor->setPosition (10.0);
          },
          [] (Rig& r) {
              auto& e = *r.gridEditor;
              // 163 px in a window of 652 px for 12 s is a quarter of it, 3 s. The grid moves to
              // 3.25 s, and taking off one bar of 2 s gives 1.25 s.
              const juce::Point<float> down (300, 60), to (463, 60);
              e.mouseDown (Rig::event (e, down, down));
              e.mouseDrag (Rig::event (e, to, down));
              e.mouseUp (Rig::event (e, to, down));
          },
          // 0.25 s + 3 s, kept inside the first bar (2 s) as a fixed grid is.
          [] (const ombrex::Track& t) { return std::abs (t.firstBeat - 1.25) < 1e-9; } },
        { "a hot cue set on the info sheet's pads",
          [] (Rig& r) {
              r.gridEditor = std::make_unique<BeatGridEditor> (r.library, r.id);
              r.pads = std::make_unique<HotCuePads> (r.library, r.h.state->preview(), r.id, r.gridEditor.get());
              r.gridEditor->setPosition (5.1);
          },
          [] (Rig& r) { r.pads->set (2); },
          [] (const ombrex::Track& t) { return t.hotCues[2].has_value() && std::abs (*t.hotCues[2] - 5.25) < 1e-9; } },
        { "two tags typed in the info sheet, in one edit",
          [] (Rig& r) {
              // Both fields are filled before the single commit, so saving them one by one would
              // show up as two announcements.
              r.sheet = std::make_unique<TrackInfoSheet> (r.library, r.h.state->preview(), r.h.state->artwork(), r.id);
              for (const auto& [label, text] : { std::pair { "Title", "Dawn Patrol" }, std::pair { "Artist", "Low Tide" } })
                  uitest::named<juce::TextEditor> (*r.sheet, label).setText (text, true);
              test::pumpMessages (20); // the editors report their text on the next turn
          },
          [] (Rig& r) { r.sheet->commit(); },
          [] (const ombrex::Track& t) { return t.title == "Dawn Patrol" && t.artist == "Low Tide"; } },
        { "the first beat dragged on the mix timeline",
          [] (Rig& r) {
              r.h.state->setCurrentMix (r.library.newMix ("Set", juce::StringArray (r.id)).id);
              r.mixEditor.emplace (*r.h.state);
              r.exportSheets = std::make_unique<ExportSheets> (*r.mixEditor);
              r.timeline = std::make_unique<MixTimelineView> (*r.h.state, *r.mixEditor, *r.exportSheets);
              r.timeline->setSize (1440, 600);
              r.mixEditor->setPixelsPerBar (20.0);
              r.timeline->update();
          },
          [] (Rig& r) {
              auto& canvas = r.timeline->canvas();
              // The flag is located from the canvas's own grid lines and then confirmed by a hit
              // test, so a change of layout fails here and not as a drag that grabbed something
              // else.
              const auto lines = canvas.gridLines (0);
              const auto bar = std::find_if (lines.begin(), lines.end(), [] (const auto& l) { return l.isBar && l.bar == 0; });
              ASSERT_NE (bar, lines.end());
              const juce::Point<float> flag (canvas.xOf (bar->position), canvas.blockRect (0).getY() + 28.0f);
              ASSERT_EQ (canvas.hitAt (flag).kind, MixTimelineView::Canvas::HitKind::gridFlag);
              // Ctrl places it freely: 10 px at 20 px a bar is half a bar, 1 s at 120 BPM.
              canvas.simulate (flag, flag + juce::Point<float> (10.0f, 0.0f), juce::ModifierKeys::ctrlModifier);
          },
          [] (const ombrex::Track& t) { return std::abs (t.firstBeat - 1.25) < 1e-9; } },
        { "the cue point set on a deck", [] (Rig& r) { r.loadOnDeck (3.0); }, [] (Rig& r) { r.h.decks->transport().setCue (0); },
          [] (const ombrex::Track& t) { return t.cuePoint == std::optional<double> (3.0); } },
        { "a hot cue stored on a deck, on the nearest beat", [] (Rig& r) { r.loadOnDeck (1.37); },
          [] (Rig& r) { r.h.decks->transport().hotCue (0, 0); },
          [] (const ombrex::Track& t) { return t.hotCues[0] == std::optional<double> (1.25); } },
        { "a rating given beside the decks",
          {},
          [] (Rig& r) { r.h.decks->library().rate (r.id, 4); },
          [] (const ombrex::Track& t) { return t.rating == 4; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        if (c.setUp)
            c.setUp (r);
        // Without this, a set-up that already reached the result would let a change that does
        // nothing pass.
        ASSERT_FALSE (c.changed (*r.library.track (r.id))) << "changed before the change";

        // From here on every write and every change message counts.
        r.library.flush();
        test::pumpMessages (20);
        View view (r.library);
        const auto seen = r.library.changeCount();
        {
            const std::lock_guard<std::mutex> g (r.writes.lock);
            r.writes.count = 0;
        }

        c.change (r);
        EXPECT_TRUE (c.changed (*r.library.track (r.id)));
        // The library's own count is needed beside the view's: JUCE merges change messages sent
        // before the next delivery, so two announcements in a row could be heard as one.
        EXPECT_EQ (r.library.changeCount() - seen, 1u) << "one announcement";
        EXPECT_EQ (r.library.tracksChangedSince (seen), juce::StringArray (r.id)) << "naming the track, so rows update alone";
        EXPECT_TRUE (pumpUntil ([&] { return view.heard > 0; }));
        // The wait above ends at the first message; this extra time lets a second one arrive and
        // be counted.
        test::pumpMessages (50);
        EXPECT_EQ (view.heard, 1);

        // The flush comes before the lock is taken because the writer needs the same lock. Held
        // across the flush, it would block the very write being waited for.
        r.library.flush();
        const std::lock_guard<std::mutex> g (r.writes.lock);
        EXPECT_EQ (r.writes.count, 1) << "one write";
        // Looks at what was handed to the writer, since a save made before the edit would also
        // count as one write.
        const auto written = std::find_if (r.writes.last.begin(), r.writes.last.end(), [&] (auto& t) { return t.id == r.id; });
        ASSERT_NE (written, r.writes.last.end());
        EXPECT_TRUE (c.changed (*written)) << "the write holds the change";
    }
}
