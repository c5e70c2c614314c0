// The groove screen headless against the real studio on an engine the test drives: the
// take arithmetic, the layout, the lanes' hit tests and drop rules, the phrase list's and
// the clip editor's actions, phrases cut from a generated library track placed, moved,
// removed and undone, a loop take from a generated input compared with what was fed, a
// bounce equal to the offline render, relinking and the demo's summary line.
#include "sampler_ui/PadsTestSupport.h"
#include "../app_state/FakeHosts.h"
#include "sampler_ui/PanelParts.h"
#include "TestAudioFiles.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_ui/GrooveRelink.h"
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveTakeTiming.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePhrases.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/SampleStore.h"
#include "studio/StudioFiles.h"
#include "ui_script/UiControls.h"

using padstest::mouse;
namespace sm = ombrex::sampler;

namespace
{
struct GrooveFixture : padstest::AppFixture
{
    // Null until open() and again once a test resets it; card(), in(), row() and view() all need
    // it to be there.
    std::unique_ptr<GrooveScreen> screen;

    void open (int w = 1440, int h = 820)
    {
        // A second open() builds the new screen before the old one goes, since the assignment
        // happens after the construction. The narrow-window test relies on being able to call this
        // once per window size.
        screen = std::make_unique<GrooveScreen> (*state);
        screen->setSize (w, h);
    }
    void TearDown() override
    {
        // The screen was built on *state, so it has to go before the base class takes down what
        // its own SetUp made.
        screen.reset();
        AppFixture::TearDown();
    }
    const sm::Groove& groove() { return studio->groove(); }
    GrooveEdits& edits() { return studio->grooveEdits(); }

    /// A library track of `seconds` at 120 BPM (first beat at 0) whose audio is a ramp of
    /// steps, one level per beat, so a cut shows where it started.
    juce::String libraryTrack (double seconds = 20.0, bool withGrid = true)
    {
        // The number of tracks already in the library makes the file name unique: each call adds
        // its track at the end, so the next call counts one more and does not write over the
        // earlier file.
        const auto file = data.folder.getChildFile ("track" + juce::String ((int) state->library().tracks().size()) + ".wav");
        juce::WavAudioFormat wav;
        EXPECT_TRUE (test::writeAudio (wav, file, 48000, 2, (int) (seconds * 48000), 24, [] (int, int i) {
            // At 120 BPM a beat lasts half a second, which is 24000 samples at 48 kHz. The level
            // steps by 0.02 a beat, so beat 8 sits at 0.16; it wraps after 40 beats, which is just
            // the length of the default 20 seconds, so no level comes twice there. The small sine
            // on top averages out over a beat.
            const int beat = i / 24000;
            return 0.02f * (float) (beat % 40) + 0.1f * (float) std::sin (i * 0.05);
        }));
        ombrex::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = "Generated " + juce::String ((int) state->library().tracks().size() + 1);
        t.path = file.getFullPathName();
        t.duration = seconds;
        // Without a grid the tempo is left as a new track has it. The drop test uses such a track
        // as one that cannot be cut.
        if (withGrid)
            t.bpm = 120.0;
        state->library().addTrack (t);
        return t.id;
    }

    /// A phrase of `bars` bars (120 BPM) of a sine, written into the groove's phrases folder.
    juce::String sinePhrase (int bars, const juce::String& name = "Sine")
    {
        // A bar is four beats of 24000 samples, so 96000 samples, and two bars make 192000. The
        // same 96000 turns up in the take tests as the length of a bar.
        juce::AudioBuffer<float> audio (2, bars * 96000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, 0.4f * (float) std::sin (2 * M_PI * 330 * i / 48000.0));
        sm::Phrase p;
        p.id = GroovePhrases::newPhraseID();
        p.name = name;
        // The phrase keeps the name that the writer hands back rather than one made up here, so
        // the audio has to be written before the phrase goes into the groove.
        p.file = studio->phrases().writePhraseAudio (audio, name, 48000);
        p.bpm = 120;
        p.bars = bars;
        // The first layer is the phrase's own file. One layer leaves nothing to undo; the menu
        // test adds a second one to get "Undo the last layer".
        p.layers.add (p.file);
        // Phrases are appended, so a test can index groove().phrases in the order of its calls to
        // this helper.
        arrangeGroove ([&p] (sm::Groove& g) { g.phrases.push_back (p); });
        return p.id;
    }

    /// Runs the engine block by block until engine time `end`, feeding the groove engine's
    /// microphone input `fed` (channel, engine time) after each block, as its tap does
    /// (the tap, silent here since the device has no inputs, feeds the same times first);
    /// `each` is called with each block's time.
    void feedInputUntil (long long end, const std::function<float (int, long long)>& fed,
                         const std::function<void (long long)>& each = {})
    {
        juce::AudioBuffer<float> block (2, 512);
        // The end is checked between blocks, so the engine stops on the first block boundary at or
        // after `end` and may run up to 511 samples past it. Tests that need the true end read the
        // clock again.
        while (state->engine().sampleClock() < end)
        {
            // Read before render() moves the clock on: the block is fed under the time at which
            // its first sample was played, and `fed` is asked for the same times, so a test can
            // work out later what each recorded sample should be.
            const long long t = state->engine().sampleClock();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    block.setSample (c, i, fed (c, t + i));
            render (512);
            studio->audioSide().groove.feedInput (block, t, 0);
            // The callback is optional; calling an empty std::function would throw.
            if (each)
                each (t);
        }
    }

    // Gives a lane's clips as first bar, plus sign and length, each followed by a comma: a two-bar
    // clip on the fifteenth bar reads "14+2," because bars count from 0. An empty lane gives an
    // empty string, which lets one comparison check number, place and length together.
    juce::String clipsText (int track)
    {
        juce::String text;
        for (const auto& c : groove().tracks[(size_t) track].clips)
            text << c.bar << "+" << c.bars << ",";
        return text;
    }
};

/// The screen's card titled `title`: "Groove", "Phrases", "Tracks" or "XY effect".
GrooveScreen::Panel& card (GrooveScreen& screen, const juce::String& title)
{
    for (auto* panel : uitest::all<GrooveScreen::Panel> (screen))
        if (panel->heading() == title)
            return *panel;
    // The caller gets a reference, so there is no null to return. Throwing ends the test at the
    // lookup and names the card that was not found.
    throw std::runtime_error (("no card titled " + title).toStdString());
}

/// The control of kind T in a card that the UI script's name (title, tooltip or text) finds.
template <class T = ChromeButton>
T& in (GrooveScreen& screen, const juce::String& cardTitle, const juce::String& name)
{
    // The search stays inside one card, so a name needs to be unique there and not on the whole
    // screen.
    return uitest::named<T> (card (screen, cardTitle), name);
}

/// The row of keys in a card holding the key named `key`.
samplerui::Choice& row (GrooveScreen& screen, const juce::String& cardTitle, const juce::String& key)
{
    return uitest::holding<samplerui::Choice> (card (screen, cardTitle), key);
}

/// The first view of kind T on the screen.
template <class T>
T& view (GrooveScreen& screen)
{
    return uitest::first<T> (screen);
}

/// The labels of a menu's items with "!" after a disabled one; submenus as "name>" and
/// their items after it, indented by a space.
juce::StringArray menuItems (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    // Flattens a menu into lines that a test can compare in one go. A submenu's items follow its
    // own line one space deeper, so the lanes under "Bounce this track onto>" read " A new lane",
    // " Bass" and so on.
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            // A separator has no text or state to show, so it is written as a dash and the rest of
            // the loop is skipped.
            items.add (indent + "-");
            continue;
        }
        // The submenu mark comes before the disabled mark, so a disabled submenu would read
        // "name>!".
        items.add (indent + item.text + (item.subMenu != nullptr ? ">" : "") + (item.isEnabled ? "" : "!"));
        if (item.subMenu != nullptr)
            items.addArray (menuItems (*item.subMenu, indent + " "));
    }
    return items;
}
}

//==============================================================================
TEST (GrooveTakeTiming, StartBarOffsetPassesAndStride)
{
    using sm::TakeRequest;
    // pos is the groove position 2048 samples after the click; the loop starts at 0.
    auto playingAt = [] (TakeRequest r, long long pos) {
        // Makes a stopped request into one for a groove that has been playing since engine time 0.
        // A bar lasts 240 / bpm seconds, so 8 bars at 120 BPM give 8 * 2 * 48000 = 768000 samples,
        // rounded to a whole sample for tempos that don't divide evenly.
        r.playing = true;
        r.playOrigin = 0;
        r.playLength = sm::nearestSample (r.bars * 240.0 / r.bpm * r.rate);
        // The earliest start is 2048 samples after the click, so the click is put that far before
        // `pos`. The cases can then name the position where recording could begin, not the one
        // where the key was pressed.
        r.now = pos - 2048;
        return r;
    };
    TakeRequest base;
    base.rate = 48000;
    base.bpm = 120;
    base.bars = 8;
    base.now = 1000000;
    // This tempo and rate give bars that are not a whole number of samples. The fourth bar begins
    // at 258146.34, rounded to 258146, so position 258145 still belongs to the third bar, which
    // begins at 172098: bar 2 counted from 0, offset 86047. Working from an unrounded or averaged
    // bar length could give the wrong bar or a negative offset.
    TakeRequest fractional = base;
    fractional.rate = 44100;
    fractional.bpm = 123; // 86048.78 samples a bar
    fractional.bars = 16;
    fractional.startNow = true;

    struct Case
    {
        const char* name;
        TakeRequest request;
        // Counted from the earliest possible start, now + 2048, so the table does not depend on
        // the clock. At position 481000 the next bar begins at 576000, which gives 95000.
        long long startAfterEarliest;
        // Bars count from 0 and the offset is in samples into that bar. A perPass of -1 means that
        // the exact length doesn't matter and that it is checked against the five-minute bound
        // instead.
        int bar, offset, perPass, passes;
        // In the looping cases this is the length of the whole groove even when a pass is shorter:
        // passes of 4 bars on 8 bars hold 384000 samples, but they come round every 768000.
        long long stride;
        // A take starts the groove in the cases where it was stopped and joins it in those where
        // it was playing.
        bool startsGroove, tooLong;
    };
    // Takes the request by value and returns the changed copy, so no case alters `base` for the
    // ones after it.
    auto with = [] (TakeRequest r, auto change) {
        change (r);
        return r;
    };
    // The number of passes is what fits in five minutes, 14400000 samples at 48 kHz, and at most
    // 16. Passes of 384000 would fit 37 times and are held to 16; passes of 2304000 fit 6.25
    // times, so 6; passes of 1536000 fit 9.375 times, so 9.
    const Case cases[] = {
        { "stopped, loop of 4 bars on 8 (16 passes, 300 s would allow 37)", with (base, [] (auto& r) { r.loop = true; }), 0, 0, 0,
          384000, 16, 768000, true, false },
        { "64 bars at 40 BPM, 8-bar passes: 48 s each, so 6",
          with (base, [] (auto& r) { r.loop = true, r.bpm = 40, r.bars = 64, r.loopBars = 8; }), 0, 0, 0, 2304000, 6, 18432000,
          true, false },
        { "a loop from bar 7 of 8 with 4-bar passes records 2 bars",
          playingAt (with (base, [] (auto& r) { r.loop = true; }), 5 * 96000 + 1000), 95000, 6, 0, 192000, 16, 768000, false,
          false },
        { "next bar in the last bar starts at bar 1 of the next cycle", playingAt (base, 7 * 96000 + 5), 95995, 0, 0, 768000, 1,
          768000, false, false },
        { "NOW while playing keeps the bar and the offset into it",
          playingAt (with (base, [] (auto& r) { r.startNow = true; }), 2 * 96000 + 500), 0, 2, 500, 575500, 1, 575500, false,
          false },
        { "NOW with LOOP starts on the next bar",
          playingAt (with (base, [] (auto& r) { r.startNow = r.loop = true; }), 2 * 96000 + 500), 95500, 3, 0, 384000, 16, 768000,
          false, false },
        { "123 BPM at 44.1 kHz, one sample before bar 4's rounded start: bar 3, no negative offset",
          playingAt (fractional, 258145), 0, 2, 86047, 1376780 - 258145, 1, 1376780 - 258145, false, false },
        { "123 BPM at 44.1 kHz, the groove's last sample: the last bar, not a bar past the end", playingAt (fractional, 1376779),
          0, 15, 86047, 1, 1, 1, false, false },
        { "a stored 3 records passes of 3 bars", with (base, [] (auto& r) { r.loop = true, r.loopBars = 3; }), 0, 0, 0, 288000,
          16, 768000, true, false },
        { "a stored 40 records passes of 16 bars", with (base, [] (auto& r) { r.loop = true, r.loopBars = 40, r.bars = 32; }), 0,
          0, 0, 1536000, 9, 3072000, true, false },
        { "stopped and following: the deck's next bar when it is later",
          with (base, [] (auto& r) { r.deckBar = r.now + 2048 + 10000; }), 10000, 0, 0, 768000, 1, 768000, true, false },
        { "stopped and following: a deck bar before the earliest start is not taken",
          with (base, [] (auto& r) { r.deckBar = r.now; }), 0, 0, 0, 768000, 1, 768000, true, false },
        { "a single take longer than five minutes is refused, not allocated",
          with (base, [] (auto& r) { r.bpm = 40, r.bars = 256; }), 0, 0, 0, -1, 1, 73728000, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto t = sm::planTake (c.request);
        EXPECT_EQ (t.start - (c.request.now + 2048), c.startAfterEarliest);
        EXPECT_EQ (t.bar, c.bar);
        EXPECT_EQ (t.offset, c.offset);
        // These two hold whatever the table says: a start just before a rounded bar line must not
        // give a negative offset, and the groove's last sample must not give a bar past its end.
        EXPECT_GE (t.offset, 0);
        EXPECT_LT (t.bar, c.request.bars);
        // For the refused take the plan may give any length up to five minutes and one sample, so
        // that even a caller who made a buffer from it would stay within bounds.
        if (c.perPass >= 0)
            EXPECT_EQ (t.perPass, c.perPass);
        else
            EXPECT_LE (t.perPass, (long long) (c.request.rate * 300) + 1) << "the buffer stays bounded";
        EXPECT_EQ (t.passes, c.passes);
        EXPECT_EQ (t.stride, c.stride);
        EXPECT_EQ (t.startsGroove, c.startsGroove);
        EXPECT_EQ (t.tooLong, c.tooLong);
    }
}

//==============================================================================
using GrooveScreenLayout = GrooveFixture;

TEST_F (GrooveScreenLayout, WorkedExampleWithAClipSelectedAndLibraryMode)
{
    // The clip is placed and selected before the screen exists, so this also covers a screen
    // opening with its clip editor already showing.
    const auto id = sinePhrase (2);
    edits().place (0, id, 0);
    edits().selectClip (0, 0);
    open (1440, 820);
    screen->refresh();
    auto& s = *screen;
    struct Case
    {
        const char* name;
        juce::Component* component;
        // Bounds are relative to the parent: the cards count from the screen's corner and the
        // controls from their card's.
        juce::Rectangle<int> bounds;
    };
    // The cards show the rule best: 12 pixels at the edges and between them. Across, 12 + 310 + 12
    // + 809 + 12 + 273 + 12 makes 1440; down, 12 + 74 + 12 + 710 + 12 makes 820. A change to one
    // width therefore moves several rows of this table.
    const Case cases[] = {
        { "groovePanel", &card (s, "Groove"), { 12, 12, 1416, 74 } },
        { "phrasesPanel", &card (s, "Phrases"), { 12, 98, 310, 710 } },
        { "tracksPanel", &card (s, "Tracks"), { 334, 98, 809, 710 } },
        { "xyPanel", &card (s, "XY effect"), { 1155, 98, 273, 710 } },
        { "playButton", &in (s, "Groove", "Play"), { 96, 20, 100, 34 } },
        { "bpmBox", &in<samplerui::ValueBox> (s, "Groove", "BPM"), { 206, 16, 84, 42 } },
        { "followToggle", &in<samplerui::Toggle> (s, "Groove", "Follow decks"), { 300, 22, 110, 30 } },
        { "barsLabel", &in<juce::Label> (s, "Groove", "Bars"), { 426, 16, 38, 42 } },
        { "barsChoice", &row (s, "Groove", "64"), { 464, 23, 200, 28 } },
        { "captureLabel", &in<juce::Label> (s, "Groove", "Capture status"), { 664, 16, 212, 42 } },
        { "undoButton", &in (s, "Groove", "Undo"), { 888, 20, 70, 34 } },
        { "redoButton", &in (s, "Groove", "Redo"), { 964, 20, 70, 34 } },
        { "recordButton", &in (s, "Groove", "Record"), { 1046, 20, 140, 34 } },
        { "exportButton", &in (s, "Groove", "Export to library"), { 1194, 20, 170, 34 } },
        { "groove help", &uitest::first<HelpButton> (card (s, "Groove")), { 1372, 24, 28, 26 } },
        { "sourceChoice", &row (s, "Phrases", "From library"), { 14, 34, 282, 28 } },
        { "phraseList", &view<GrooveScreen::PhraseList> (s), { 14, 70, 282, 504 } },
        { "captureBarsChoice", &row (s, "Phrases", "8 bars"), { 14, 582, 282, 26 } },
        { "recordMasterButton", &in (s, "Phrases", "Record master"), { 14, 616, 138, 32 } },
        { "recordPadsButton", &in (s, "Phrases", "Record pads"), { 158, 616, 138, 32 } },
        { "tipLabel", &in<juce::Label> (s, "Phrases", "Tip"), { 14, 654, 282, 44 } },
        { "missingLabel", &in<juce::Label> (s, "Tracks", "Missing phrase files"), { 94, 12, 363, 22 } },
        { "addTrackButton", &in (s, "Tracks", "Add track"), { 465, 11, 110, 24 } },
        { "addRecordingTrackButton", &in (s, "Tracks", "Add recording track"), { 583, 11, 178, 24 } },
        { "lanes", &view<GrooveScreen::Lanes> (s), { 14, 40, 781, 558 } },
        { "clipEditor", &view<GrooveScreen::ClipEditor> (s), { 14, 606, 781, 50 } },
        { "takeButton", &in (s, "Tracks", "Record onto the armed lane"), { 14, 666, 140, 30 } },
        { "takeStartChoice", &row (s, "Tracks", "NEXT BAR"), { 164, 668, 150, 26 } },
        { "loopToggle", &in<samplerui::Toggle> (s, "Tracks", "LOOP"), { 328, 668, 58, 26 } },
        { "loopBarsChoice", &row (s, "Tracks", "8"), { 390, 668, 124, 26 } },
        { "overdubToggle", &in<samplerui::Toggle> (s, "Tracks", "OVERDUB"), { 528, 668, 84, 26 } },
        { "takeLabel", &in<juce::Label> (s, "Tracks", "Take status"), { 624, 664, 171, 34 } },
        { "xyPad", &view<GrooveScreen::XYPad> (s), { 14, 34, 245, 245 } },
        { "masterStrip", &view<GrooveScreen::MasterStrip> (s), { 14, 638, 245, 60 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.name;
    EXPECT_TRUE (view<GrooveScreen::ClipEditor> (s).isVisible());

    // Escape closes the editor and gives the lanes their 58 pixels back; a second Escape is not used.
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (view<GrooveScreen::ClipEditor> (s).isVisible());
    // The editor is 50 pixels high with a gap of 8 above it (the lanes end at 598 and it begins at
    // 606), and both go back to the lanes.
    EXPECT_EQ (view<GrooveScreen::Lanes> (s).getHeight(), 558 + 58);
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Returning false tells JUCE that the key was not used, so it is offered further up. The
    // screen has to leave Shift with Space alone in this way.
    EXPECT_FALSE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));

    // "From library" swaps the list and its keys for the picker, "From bar" and "Add phrase".
    row (s, "Phrases", "From library").onChange (1);
    // The picker starts where the phrase list did, at 70, and ends at 608, the bottom of the row
    // of capture lengths in the other mode (582 + 26).
    EXPECT_EQ (view<samplerui::TrackPicker> (s).getBounds(), juce::Rectangle<int> (14, 70, 282, 538));
    EXPECT_EQ (in<samplerui::ValueBox> (s, "Phrases", "From bar").getBounds(), juce::Rectangle<int> (14, 650, 80, 42));
    EXPECT_EQ (in (s, "Phrases", "Add phrase").getBounds(), juce::Rectangle<int> (102, 654, 194, 34));
    EXPECT_FALSE (view<GrooveScreen::PhraseList> (s).isVisible());
    EXPECT_FALSE (in<juce::Label> (s, "Phrases", "Tip").isVisible());
    // The row of lengths is needed in both modes, since it also sets how many bars "Add phrase"
    // cuts.
    EXPECT_TRUE (row (s, "Phrases", "8 bars").isVisible());
}

TEST_F (GrooveScreenLayout, NarrowWindowsShrinkTheRowFromTheRight)
{
    struct Case
    {
        int w, h, phrasesWidth, recordWidth, undoWidth, captureWidth;
    };
    // Between 984 and 980 pixels "Record" loses one pixel for each pixel of the window (66, 65,
    // 62), while "Export to library" keeps its 170 and "Undo" is already down to 0.
    const Case cases[] = {
        { 983, 600, 240, 65, 0, 0 }, { 984, 600, 240, 66, 0, 0 }, { 1440, 820, 310, 140, 70, 212 }, { 980, 540, 240, 62, 0, 0 }
    };
    for (const auto& c : cases)
    {
        open (c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        EXPECT_EQ (card (*screen, "Phrases").getWidth(), c.phrasesWidth);
        EXPECT_EQ (in (*screen, "Groove", "Export to library").getWidth(), 170);
        EXPECT_EQ (in (*screen, "Groove", "Record").getWidth(), c.recordWidth);
        EXPECT_EQ (in (*screen, "Groove", "Undo").getWidth(), c.undoWidth);
        // The label's width is compared only as present or gone; the number in the table just says
        // which.
        EXPECT_EQ (in<juce::Label> (*screen, "Groove", "Capture status").getWidth() > 0, c.captureWidth > 0);
    }
}

//==============================================================================
using GrooveScreenLanes = GrooveFixture;

TEST_F (GrooveScreenLanes, HitTestsOnTheRulerBarsAndHeaderKeys)
{
    open();
    // A second set of lanes, apart from the one the screen lays out, so the size set below is the
    // test's own and gives round numbers to count with.
    GrooveScreen::Lanes lanes (padstest::partsOf<GrooveScreen::Lanes> (*studio), *screen);
    // The fixed parts are a header column 168 pixels wide and a ruler 24 high; the rest is shared
    // out evenly among bars and lanes.
    lanes.setSize (168 + 16 * 50, 24 + 4 * 86); // four lanes of 86, 16 bars of 50
    ASSERT_EQ (groove().tracks.size(), 4u);
    ASSERT_EQ (groove().bars, 16);
    struct Point
    {
        float at;
        int expected;
    };
    // Above the lanes there is no lane, so -1, but below the last one the answer stays at the
    // last. A boundary belongs to the lower lane: 24 + 86 = 110 is lane 1 and 109.9 is still lane
    // 0. Drags that leave the lanes depend on this limit.
    for (auto p : { Point { 10, -1 }, Point { 24, 0 }, Point { 109.9f, 0 }, Point { 110, 1 }, Point { 5000, 3 } })
        EXPECT_EQ (lanes.laneAt (p.at), p.expected) << "y " << p.at;
    // Bars follow the same rule: left of 168 is the header column and gives -1, and far to the
    // right stays at the last bar, 15.
    for (auto p : { Point { 167, -1 }, Point { 168, 0 }, Point { 218, 1 }, Point { 5000, 15 } })
        EXPECT_EQ (lanes.barAt (p.at), p.expected) << "x " << p.at;
    // Lane 1 begins at 24 + 86 = 110. Its header is inset by 8 above and below, so it begins at
    // 118 and is 70 high; its right edge is 10 + 134 = 144.
    EXPECT_EQ (lanes.headerIn (1), juce::Rectangle<float> (10, 118, 134, 70));

    using Hit = GrooveScreen::Lanes::HeaderHit;
    struct Case
    {
        bool armed;
        float x, y;
        Hit hit;
    };
    // The points sit on the edges of the areas of the header above, from (10, 118) to (144, 188).
    // The second row begins 21 below the top, at 139, and answers only on the armed lane: the same
    // point is nothing on one that is not. The sliders begin 12 above the bottom, at 176; volume
    // ends between 87.7 and 87.8, and pan begins at 10 + 0.68 * 134 = 101.12.
    const Case cases[] = {
        { false, 76, 118, Hit::arm },     { false, 75.9f, 118, Hit::none },   { false, 100, 134.9f, Hit::mute },
        { false, 124, 118, Hit::solo },   { false, 144, 118, Hit::none },     { false, 10, 139, Hit::none },
        { true, 10, 139, Hit::input },    { true, 54, 139, Hit::stereo },     { true, 104, 152.9f, Hit::monitor },
        { false, 10, 176, Hit::volume },  { false, 87.7f, 189, Hit::volume }, { false, 87.8f, 176, Hit::none },
        { false, 101.2f, 180, Hit::pan }, { false, 144.1f, 180, Hit::none },  { false, 50, 190, Hit::none },
    };
    for (const auto& c : cases)
    {
        // The selected track is the armed one, and -1 arms none.
        edits().selectTrack (c.armed ? 1 : -1);
        EXPECT_EQ ((int) lanes.headerHitAt (1, { c.x, c.y }), (int) c.hit) << c.x << ", " << c.y << (c.armed ? " armed" : "");
    }
    // A row below 62 pixels has no second row, armed or not.
    lanes.setSize (968, 24 + 4 * 60);
    // The rows are 60 pixels high here, and the lane is armed so that height alone can be what
    // hides the second row.
    edits().selectTrack (1);
    EXPECT_FALSE (lanes.secondRow (1));
}

TEST_F (GrooveScreenLanes, PressesPlaceSelectMoveAndRemoveClips)
{
    open();
    auto& lanes = view<GrooveScreen::Lanes> (*screen);
    lanes.setSize (168 + 16 * 50, 24 + 4 * 86);
    const auto four = sinePhrase (4, "Four");
    // A point well inside a cell, 10 pixels into the bar and 40 down the lane, so that a small
    // shift of the hand stays in the same cell.
    auto at = [] (int lane, int bar) { return juce::Point<float> (168 + bar * 50 + 10.0f, 24 + lane * 86 + 40.0f); };
    auto click = [&] (juce::Point<float> p) {
        // The helper takes the present point and then the point where the button went down. With
        // both the same, this is a press without a drag.
        lanes.mouseDown (mouse (lanes, p, p));
        lanes.mouseUp (mouse (lanes, p, p));
    };

    click (at (0, 2)); // no phrase selected: nothing
    EXPECT_EQ (clipsText (0), "");
    edits().selectPhrase (four);
    click (at (0, 14)); // limited to the groove's end
    EXPECT_EQ (clipsText (0), "14+2,");
    click ({ 50, 10 }); // the ruler
    EXPECT_EQ (clipsText (0), "14+2,");

    // A press selects the clip; a release within 4 pixels only selects it.
    edits().selectPhrase ({});
    lanes.mouseDown (mouse (lanes, at (0, 14), at (0, 14)));
    // The phrase was deselected just before, so it can only have come from the clip: a press on a
    // clip also chooses its phrase.
    EXPECT_EQ (edits().selectedPhrase(), four);
    EXPECT_EQ (edits().selectedClipTrack(), 0);
    EXPECT_EQ (edits().selectedClipBar(), 14);
    // 3 across and 2 down is a distance of about 3.6, just under the 4 pixels from which a press
    // counts as a drag.
    const auto moved = at (0, 14) + juce::Point<float> (3, 2);
    lanes.mouseUp (mouse (lanes, moved, at (0, 14)));
    EXPECT_EQ (clipsText (0), "14+2,");

    // Dragged below the last lane and past the right end: the last lane's last bar; the
    // selection follows the moved clip; one undo step brings it back.
    const bool undoBefore = edits().canUndoGroove();
    lanes.mouseDown (mouse (lanes, at (0, 14), at (0, 14)));
    lanes.mouseDrag (mouse (lanes, { 2000, 2000 }, at (0, 14)));
    // While the button is held the lanes show where the clip would land, already limited to the
    // last lane and bar; the release clears this again.
    EXPECT_EQ (lanes.hoveredLane(), 3);
    EXPECT_EQ (lanes.hoveredBar(), 15);
    lanes.mouseUp (mouse (lanes, { 2000, 2000 }, at (0, 14)));
    EXPECT_EQ (clipsText (0), "");
    // The clip was two bars long but one bar is left after bar 15, so it is cut to fit. Undo gives
    // back its old length as well as its place.
    EXPECT_EQ (clipsText (3), "15+1,");
    EXPECT_EQ (edits().selectedClipTrack(), 3);
    EXPECT_EQ (edits().selectedClipBar(), 15);
    EXPECT_EQ (lanes.hoveredLane(), -1);
    EXPECT_TRUE (undoBefore);
    edits().undoGroove();
    EXPECT_EQ (clipsText (0), "14+2,");
    EXPECT_EQ (clipsText (3), "");

    // A release in the header column moves nothing; a double-click removes the clip.
    lanes.mouseDown (mouse (lanes, at (0, 14), at (0, 14)));
    lanes.mouseUp (mouse (lanes, { 50, 300 }, at (0, 14)));
    EXPECT_EQ (clipsText (0), "14+2,");
    // The double-click is on bar 15 while the clip starts at 14: a clip is found under each bar it
    // covers, not just under its first.
    lanes.mouseDoubleClick (mouse (lanes, at (0, 15), at (0, 15)));
    EXPECT_EQ (clipsText (0), "");
    screen->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z'));
    EXPECT_EQ (clipsText (0), "14+2,");
    screen->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 'Z'));
    EXPECT_EQ (clipsText (0), "");
}

// The presses here share one lane and build on each other: the second row has to be opened by
// arming before its input key can be pressed, and a further press on R has to disarm the lane
// again.
TEST_F (GrooveScreenLanes, HeaderKeysAndSlidersEditTheLane)
{
    open();
    auto& lanes = view<GrooveScreen::Lanes> (*screen);
    lanes.setSize (968, 24 + 4 * 86);
    auto press = [&] (float x, float y) {
        lanes.mouseDown (mouse (lanes, x, y));
        lanes.mouseUp (mouse (lanes, x, y));
    };
    const float hy = 24 + 8; // lane 0's header rectangle top
    press (100, hy + 2);     // M
    EXPECT_TRUE (groove().tracks[0].mute);
    press (124, hy + 2); // S
    EXPECT_TRUE (groove().tracks[0].solo);
    press (76, hy + 2); // R arms
    EXPECT_EQ (edits().selectedTrack(), 0);
    press (10, hy + 21 + 2); // the second row now shows: input key
    EXPECT_EQ (groove().tracks[0].input, 1);
    // An input that the key itself does not choose, as an old or edited file might hold. The next
    // press must land on a usable one and not simply count on from 7.
    edits().editTrack (0, [] (sm::GrooveTrack& t) { t.input = 7; });
    press (10, hy + 21 + 2);
    EXPECT_EQ (groove().tracks[0].input, 1) << "any other input goes to line input";
    press (76, hy + 2); // R again disarms
    EXPECT_EQ (edits().selectedTrack(), -1);

    // The sliders begin 12 pixels above the bottom of the 70-pixel header; 4 more puts the pointer
    // inside them, at y = 32 + 70 - 12 + 4 = 94.
    const float sliderY = hy + 70 - 12 + 4;
    press (10, sliderY);
    EXPECT_DOUBLE_EQ (groove().tracks[0].volume, 0.0);
    lanes.mouseDown (mouse (lanes, 20, sliderY));
    // The drag ends far to the right of the slider. It still belongs to the volume it began on and
    // stops at 1, and does not jump to the pan that it passes over.
    lanes.mouseDrag (mouse (lanes, { 200, sliderY }, { 20, sliderY }));
    lanes.mouseUp (mouse (lanes, { 200, sliderY }, { 20, sliderY }));
    EXPECT_DOUBLE_EQ (groove().tracks[0].volume, 1.0);
    // Pan covers the last 0.32 of the header's width, from 0.68 on, so another 0.16 is its middle,
    // x = 122.56, where the pan is 0.
    press (10.0f + 0.68f * 134 + 0.16f * 134, sliderY);
    EXPECT_NEAR (groove().tracks[0].pan, 0.0, 1e-6);

    // With a take armed the R key does nothing.
    edits().selectTrack (2);
    auto& engine = studio->audioSide().groove;
    // The take is put straight into the engine, so the test needs no microphone and no clicks to
    // have one armed.
    engine.swapTake (sm::GrooveEngine::Take::make (1 << 30, 1000, 1000, 1, 0, false));
    press (76, 24 + 86 + 8 + 2);
    EXPECT_EQ (edits().selectedTrack(), 2);
    // Taken out again so that the fixture is not torn down with a take still armed.
    engine.swapTake (nullptr);
}

TEST_F (GrooveScreenLanes, DropsPlacePhrasesAndOnlyTheTracksThatCut)
{
    open();
    auto& lanes = view<GrooveScreen::Lanes> (*screen);
    lanes.setSize (168 + 16 * 50, 24 + 4 * 86);
    const auto two = sinePhrase (2, "Two");
    const auto withGrid = libraryTrack (20.0, true);
    const auto noGrid = libraryTrack (20.0, false);
    auto details = [&] (const juce::String& text, float x, float y) {
        return juce::DragAndDropTarget::SourceDetails (text, nullptr, { (int) x, (int) y });
    };
    // The text before the colon gives the kind of thing dragged, and a track needs an id after it.
    struct Interest
    {
        const char* text;
        bool interested;
    };
    for (auto c : { Interest { "phrase:ABC", true }, Interest { "track:X1:full", true }, Interest { "track:X1:vocals", true },
                    Interest { "track:", false }, Interest { "file:/tmp/a.wav", false } })
        EXPECT_EQ (lanes.isInterestedInDragSource (details (c.text, 200, 50)), c.interested) << c.text;

    lanes.itemDragMove (details ("phrase:" + two, 168 + 3 * 50 + 5, 24 + 86 + 5));
    EXPECT_EQ (lanes.hoveredLane(), 1);
    EXPECT_EQ (lanes.hoveredBar(), 3);
    // The phrase is known during the drag too, so that the lanes can show what would be placed.
    EXPECT_EQ (lanes.hoveredPhrase(), two);
    // A drop in the header column has a lane but no bar, so it places nothing; the hover marks
    // must go all the same.
    lanes.itemDropped (details ("phrase:" + two, 100, 24 + 86 + 5)); // the header column
    EXPECT_EQ (clipsText (1), "");
    EXPECT_EQ (lanes.hoveredLane(), -1);
    lanes.itemDropped (details ("phrase:" + two, 168 + 3 * 50 + 5, 24 + 86 + 5));
    EXPECT_EQ (clipsText (1), "3+2,");

    // A track that cannot be cut places nothing, even with a phrase selected before.
    edits().selectPhrase (two);
    // Phrase "Two" is still selected, as it would be for a click that places it. The failed cut
    // must not fall back to it: the lane stays empty and one error is shown.
    lanes.itemDropped (details ("track:" + noGrid + ":full", 168 + 8 * 50 + 5, 24 + 2 * 86 + 5));
    EXPECT_EQ (clipsText (2), "");
    EXPECT_EQ (errors.size(), 1);
    // A track with a grid becomes a new phrase of "4 bars" placed at the drop.
    lanes.itemDropped (details ("track:" + withGrid + ":full", 168 + 8 * 50 + 5, 24 + 2 * 86 + 5));
    ASSERT_EQ (groove().phrases.size(), 2u);
    // The length is the one the screen's row of capture lengths starts with, so the clip runs from
    // bar 8 for 4 bars.
    EXPECT_EQ (groove().phrases.back().bars, 4);
    EXPECT_EQ (clipsText (2), "8+4,");
    EXPECT_EQ (edits().selectedPhrase(), groove().phrases.back().id);
}

TEST_F (GrooveScreenLanes, ClipAndLaneMenusOfferWhatCanAct)
{
    open();
    auto& lanes = view<GrooveScreen::Lanes> (*screen);
    const auto one = sinePhrase (1, "One");
    edits().place (0, one, 0);
    edits().editTrack (1, [] (sm::GrooveTrack& t) { t.name = "Bass"; });
    auto items = menuItems (lanes.clipMenu (0, 0));
    // The lane that is being bounced is left out of its own list of targets, so "Track 1" is
    // missing from the first list and present in the second, where the whole mix is the source.
    EXPECT_EQ (items.joinIntoString ("|"),
               "Edit clip|Remove|-|Bounce this track to a phrase|Bounce this track onto>| A new lane| Bass| Track 3| Track 4|"
               "Bounce the mix to a phrase|Bounce the mix onto>| A new lane| Track 1| Bass| Track 3| Track 4");
    // Bar 5 has no clip. The items that need one stay in the menu but are disabled, so the menu
    // keeps its shape.
    items = menuItems (lanes.clipMenu (0, 5));
    EXPECT_TRUE (items.contains ("Edit clip!"));
    EXPECT_TRUE (items.contains ("Remove!"));

    // Layers and a missing file add their items; eight plain lanes disable "A new lane".
    arrangeGroove ([] (sm::Groove& g) {
        // A second layer and a missing file each bring in one item, and four more lanes make eight
        // plain ones, the most there can be, so "A new lane" is disabled.
        g.phrases[0].layers.add ("older.wav");
        g.phrases[0].file = "gone.wav";
        for (int i = 4; i < 8; ++i)
            g.tracks.push_back ({});
    });
    items = menuItems (lanes.clipMenu (0, 0));
    EXPECT_TRUE (items.contains (juce::String (juce::CharPointer_UTF8 ("Relink the missing file\xe2\x80\xa6"))));
    EXPECT_TRUE (items.contains ("Undo the last layer"));
    EXPECT_TRUE (items.contains (" A new lane!"));

    struct Result
    {
        int result, source, target;
        bool bounce;
    };
    // Results from 100 bounce the lane and those from 200 the mix, whose source is -1. Adding 0
    // means a new phrase (-2), 1 a new lane (-1), and 10 upward an existing lane: 112 is lane 2
    // and 213 is lane 3. 105 falls in the gap between and is no bounce.
    for (auto r :
         { Result { 100, 3, -2, true }, Result { 101, 3, -1, true }, Result { 112, 3, 2, true }, Result { 200, -1, -2, true },
           Result { 201, -1, -1, true }, Result { 213, -1, 3, true }, Result { 5, 0, 0, false }, Result { 105, 0, 0, false } })
    {
        int source = 0, target = 0;
        EXPECT_EQ (GrooveScreen::Lanes::bounceFor (3, r.result, source, target), r.bounce) << r.result;
        if (r.bounce)
        {
            EXPECT_EQ (source, r.source) << r.result;
            EXPECT_EQ (target, r.target) << r.result;
        }
    }

    // "Edit clip" selects without changing the phrase; "Remove" removes; "Clear this track" empties a lane.
    edits().selectPhrase ({});
    // The menu's results are passed in as numbers, so nothing has to be opened on the screen: here
    // 5 edits the clip and 1 removes it.
    lanes.clipMenuResult (0, 0, one, 5);
    EXPECT_EQ (edits().selectedClipTrack(), 0);
    EXPECT_EQ (edits().selectedPhrase(), "");
    lanes.clipMenuResult (0, 0, one, 1);
    EXPECT_EQ (clipsText (0), "");
    edits().place (1, one, 3);
    lanes.trackMenuResult (1, 2);
    EXPECT_EQ (clipsText (1), "");
}

TEST_F (GrooveScreenLanes, BounceOfTheMixEqualsTheOfflineRender)
{
    open();
    const auto two = sinePhrase (2, "Two");
    // Four bars, with the phrase on bars 0 and 1 of one lane and on bars 2 and 3 of another, so
    // both lanes have to be in the mix for the whole length to sound.
    studio->grooveEdits().setGrooveBars (4);
    edits().place (0, two, 0);
    edits().place (1, two, 2);
    // Rendered before the bounce, from the same groove that the bounce will see; the bounce itself
    // adds a phrase.
    const auto expected = studio->groovePlayer().renderGroove (-1, false, true);
    view<GrooveScreen::Lanes> (*screen).clipMenuResult (0, 0, two, 200); // "Bounce the mix to a phrase"
    ASSERT_EQ (groove().phrases.size(), 2u);
    const auto& bounced = groove().phrases.back();
    const auto audio =
        ombrex::sampler::readRegion (studio->grooveFolder().getChildFile ("Phrases").getChildFile (bounced.file), 0, 1e9, 600);
    // The file may be one sample shorter than the render, so the comparison below leaves out the
    // last sample and never reads past the file's end.
    ASSERT_GE (audio.buffer.getNumSamples(), expected.getNumSamples() - 1);
    float worst = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples() - 1; ++i)
            worst = juce::jmax (worst, std::abs (audio.buffer.getSample (c, i) - expected.getSample (c, i)));
    // One step of 24-bit audio is about 0.0000001, so this limit leaves room for rounding but not
    // for a shift or a different level.
    EXPECT_LT (worst, 1e-4f) << "a 24-bit copy of the render";
    // Two silent buffers would also be equal, so the render is checked to contain sound.
    EXPECT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);
}

//==============================================================================
using GrooveScreenPhrases = GrooveFixture;

TEST_F (GrooveScreenPhrases, ListMenuRenameAndDelete)
{
    open();
    const auto a = sinePhrase (1, "Alpha");
    const auto b = sinePhrase (8, "Beta");
    auto& list = view<GrooveScreen::PhraseList> (*screen);
    EXPECT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (GrooveScreen::PhraseList::detailText (groove().phrases[0]), "1 bar  120.0 BPM");
    EXPECT_EQ (GrooveScreen::PhraseList::detailText (groove().phrases[1]), "8 bars  120.0 BPM");
    EXPECT_EQ (list.getDragSourceDescription (juce::SparseSet<int>()).toString(), "");
    juce::SparseSet<int> rows;
    // The end of a JUCE range is not included, so this is row 1 alone, the phrase "Beta".
    rows.addRange ({ 1, 2 });
    // The same text that the lanes accept as a drop, which ties the list to them without either
    // knowing the other.
    EXPECT_EQ (list.getDragSourceDescription (rows).toString(), "phrase:" + b);

    const auto relink = juce::String (juce::CharPointer_UTF8 ("Relink the missing file\xe2\x80\xa6"));
    const auto rename = juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6"));
    // The relink item is there for a phrase that has its file, but disabled; it is enabled below
    // once the phrase names a file that does not exist.
    EXPECT_EQ (menuItems (list.rowMenu (a)).joinIntoString ("|"), rename + "|" + relink + "!|Delete phrase");
    arrangeGroove ([] (sm::Groove& g) { g.phrases[0].file = "gone.wav"; });
    EXPECT_EQ (menuItems (list.rowMenu (a)).joinIntoString ("|"), rename + "|" + relink + "|Delete phrase");
    juce::String relinked;
    // Takes the place of the callback the screen gave the list, so the choice ends here with the
    // phrase's id.
    list.onRelink = [&relinked] (const juce::String& id) { relinked = id; };
    list.menuResult (a, 3);
    EXPECT_EQ (relinked, a);

    struct Case
    {
        const char* typed;
        const char* name;
    };
    // Spaces around a name are cut off, and a name of nothing but spaces keeps the old one. The
    // second case needs the first to have run: "Lead" is what it must leave as it was.
    for (auto c : { Case { "  Lead  ", "Lead" }, Case { "   ", "Lead" } })
    {
        // Cleared before each rename, so the flag checked afterwards can only have been set by
        // that rename.
        studio->files().setChanged (false);
        list.rename (b, c.typed);
        EXPECT_EQ (groove().phrases[1].name, c.name) << c.typed;
        EXPECT_TRUE (studio->files().changed());
    }

    edits().place (0, b, 0);
    edits().place (1, b, 8);
    edits().place (2, b, 0);
    edits().selectPhrase (b);
    // Deleting a phrase takes its clips off each lane that had them and clears the selection if it
    // pointed there. The undo below has to bring back the phrase and its three clips in one step,
    // or clips would be left naming a phrase that is gone.
    list.remove (b);
    EXPECT_EQ (list.getNumRows(), 1);
    EXPECT_EQ (clipsText (0) + clipsText (1) + clipsText (2), "");
    EXPECT_EQ (edits().selectedPhrase(), "");
    edits().undoGroove();
    EXPECT_EQ (list.getNumRows(), 2);
    EXPECT_EQ (clipsText (0) + clipsText (1) + clipsText (2), "0+8,8+8,0+8,");
}

TEST_F (GrooveScreenPhrases, AddPhraseFromAGeneratedTrackAtFromBar)
{
    open();
    const auto id = libraryTrack (20.0);
    auto& picker = view<samplerui::TrackPicker> (*screen);
    // Nothing is picked, so the key has to answer with the message below and add no phrase.
    picker.selectTrack ({});
    in (*screen, "Phrases", "Add phrase").onClick();
    EXPECT_EQ (errors.joinIntoString ("|"), "Pick a track in the list first.");
    picker.refresh(); // what the library's change message does
    picker.selectTrack (id);
    ASSERT_EQ (picker.selectedTrack(), id);
    // "From bar" counts from 1, so bar 3 begins after 2 * 4 = 8 beats, at 4 seconds.
    in<samplerui::ValueBox> (*screen, "Phrases", "From bar").setValue (3);
    // Selecting a key here only changes what the row holds; its callback does not need to run,
    // since the length is read when the phrase is added.
    row (*screen, "Phrases", "8 bars").setSelected (0); // "1 bar"
    row (*screen, "Phrases", "From library").onChange (1);
    in (*screen, "Phrases", "Add phrase").onClick();
    // JUCE delivers change messages later, from the message loop. The test has none running, so it
    // delivers them by hand before looking at what the screen shows.
    studio->changes().dispatchPendingMessages();
    ASSERT_EQ (groove().phrases.size(), 1u);
    const auto& phrase = groove().phrases[0];
    EXPECT_EQ (phrase.bars, 1);
    EXPECT_EQ (edits().selectedPhrase(), phrase.id);
    EXPECT_EQ (row (*screen, "Phrases", "From library").selected(), 0) << "back on the list, which shows the new phrase";
    EXPECT_TRUE (view<GrooveScreen::PhraseList> (*screen).isVisible());
    EXPECT_EQ (view<GrooveScreen::PhraseList> (*screen).selectedRow(), 0);
    // Bar 3 starts at beat 8 (4 s): its audio is the ramp's ninth step.
    const auto audio =
        ombrex::sampler::readRegion (studio->grooveFolder().getChildFile ("Phrases").getChildFile (phrase.file), 0, 1e9, 600);
    ASSERT_GT (audio.buffer.getNumSamples(), 48000);
    float mean = 0;
    // Takes 22000 samples from inside the first beat of 24000, clear of both ends. The small sine
    // averages out and leaves the beat's level, 0.02 * 8 = 0.16. Neighbouring beats are 0.02 away,
    // twice the tolerance, so a cut one beat off would fail.
    for (int i = 1000; i < 23000; ++i)
        mean += audio.buffer.getSample (0, i) / 22000.0f;
    EXPECT_NEAR (mean, 0.02f * 8, 0.01f);
}

TEST_F (GrooveScreenPhrases, RelinkCopiesPlainNamesAndSaysWhatFailed)
{
    open();
    const auto a = sinePhrase (1, "Alpha");
    const auto b = sinePhrase (1, "Beta");
    const auto c = sinePhrase (1, "Gamma");
    auto& phrases = groove().phrases;
    const auto folder = studio->grooveFolder().getChildFile ("Phrases");
    const auto found = data.folder.getChildFile ("found");
    found.createDirectory();
    // All three files went missing; two of them sit together in "found".
    for (auto& p : phrases)
    {
        folder.getChildFile (p.file).moveFileTo (found.getChildFile (p.file));
        // The file is moved without the studio knowing, so the store has to forget the phrase; the
        // rebuild after the loop then finds out which files are missing.
        studio->samples().forgetPhrase (p.file);
    }
    // "Gamma" is nowhere to be found now. It stays missing to the end, which shows that one file
    // not found does not stop the others from being relinked.
    found.getChildFile (phrases[2].file).deleteFile();
    studio->groovePlayer().rebuildArrangement();
    ASSERT_EQ (studio->groovePlayer().missingPhrases().size(), 3u);
    screen->refresh();
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Missing phrase files").getText(),
               "3 phrase files are missing: right-click it to relink");

    // The other missing files, without the one the user is choosing for. They are looked for
    // beside the chosen file, so one choice can bring back several phrases.
    const auto others = screen->otherMissingFiles (a);
    EXPECT_EQ (others.size(), 2);
    auto result = samplerui::relinkPhraseFiles (folder, found.getChildFile (phrases[0].file), phrases[0].file, others, {}, {});
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.written.size(), 2u);
    // The files are already copied at this point; this step makes the phrases play from them and
    // tells the user how many came back.
    screen->takeRelinked (a, std::move (result));
    studio->changes().dispatchPendingMessages();
    EXPECT_EQ (infos.joinIntoString ("|"), "Relinked: 2 phrases play again.");
    EXPECT_EQ (studio->groovePlayer().missingPhrases().size(), 1u);
    EXPECT_EQ (studio->groovePlayer().missingPhrases().count (c), 1u);
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Missing phrase files").getText(),
               "1 phrase file is missing: right-click it to relink");
    EXPECT_FALSE (studio->phrases().phrasePeaks (b).empty()) << "the peaks come from the new audio";

    struct Case
    {
        const char* name;
        juce::String fileName;
        juce::File chosen;
        juce::String error;
    };
    const auto text = data.folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");
    const auto audio = found.getChildFile (phrases[0].file);
    const auto blocked = data.folder.getChildFile ("blocked");
    // A plain file stands where the folder should be, so saving fails whatever rights the test
    // runs with.
    blocked.replaceWithText ("a file where the folder should be");
    const Case cases[] = {
        { "a name with a separator", "../escape.wav", audio,
          "Couldn't relink: the phrase's file name \"../escape.wav\" is not a plain file name." },
        { "a dot-dot name", "..", audio, "Couldn't relink: the phrase's file name \"..\" is not a plain file name." },
        { "a file that is not audio", "x.wav", text, "Couldn't read notes.txt as audio." },
    };
    // The chosen file is a good one in the first two cases, so the error can come only from the
    // phrase's stored name; in the third it is the other way round.
    for (const auto& k : cases)
        EXPECT_EQ (samplerui::relinkPhraseFiles (folder, k.chosen, k.fileName, {}, {}, {}).error, k.error) << k.name;
    // Only the start is compared, as the message goes on with a folder that differs from run to
    // run.
    const auto unwritable = samplerui::relinkPhraseFiles (blocked, audio, "x.wav", {}, {}, {}).error;
    EXPECT_TRUE (unwritable.startsWith ("Couldn't save x.wav in ")) << unwritable;
    // Names beside the chosen file are taken only when plain.
    EXPECT_EQ (
        samplerui::relinkPhraseFiles (folder, audio, "y.wav", { "../" + phrases[1].file, "/etc/passwd" }, {}, {}).written.size(),
        1u);
    EXPECT_FALSE (data.folder.getChildFile (phrases[1].file).exists());
}

//==============================================================================
using GrooveScreenClip = GrooveFixture;

TEST_F (GrooveScreenClip, EditorBoxesMapToTheClipAndAreLimited)
{
    open();
    const auto one = sinePhrase (1, "One");
    edits().place (0, one, 4);
    edits().selectClip (0, 4);
    screen->refresh();
    auto& editor = view<GrooveScreen::ClipEditor> (*screen);
    ASSERT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.heading(), "One  bar 5");
    // Reads the clip afresh at each call and returns a copy, so every check sees the groove as it
    // is after the latest edit.
    auto clip = [&] { return *groove().clipAt (0, 4); };

    struct Case
    {
        const char* box; ///< the box's caption
        double value;
        std::function<double (const sm::Clip&)> field;
        double expected;
    };
    // The rows run in order on one clip and build on each other. The phrase has 4 beats, so IN
    // stops at 3.75; OUT then has nothing left to cut and goes to 0, and IN goes back to 1 before
    // the other boxes are tried.
    const Case cases[] = {
        { "IN", 10, [] (const sm::Clip& c) { return c.trimStart; }, 3.75 }, // a quarter beat stays
        { "OUT", 2, [] (const sm::Clip& c) { return c.trimEnd; }, 0 },
        { "IN", 1, [] (const sm::Clip& c) { return c.trimStart; }, 1 },
        { "DB", -6, [] (const sm::Clip& c) { return c.gainDb; }, -6 },
        { "PITCH", 5, [] (const sm::Clip& c) { return (double) c.semitones; }, 5 },
        { "CENTS", -20, [] (const sm::Clip& c) { return (double) c.cents; }, -20 },
        { "START", 99, [] (const sm::Clip& c) { return c.offset; }, 3.75 }, // the phrase's length less a quarter beat
    };
    for (const auto& c : cases)
    {
        auto& box = uitest::named<samplerui::ValueBox> (editor, c.box);
        // Setting the box does not run its callback, so the two lines together do what a user's
        // change does. Afterwards the box must show the limited value and not the one typed.
        box.setValue (c.value);
        box.onChange (c.value);
        EXPECT_DOUBLE_EQ (c.field (clip()), c.expected) << "box " << c.box;
        EXPECT_DOUBLE_EQ (box.value(), c.expected) << "the box shows the limited value";
    }
    const int eventsBefore = events.size();
    uitest::named<samplerui::Toggle> (editor, "REVERSE").onClick();
    EXPECT_TRUE (clip().reverse);
    EXPECT_TRUE (uitest::named<samplerui::Toggle> (editor, "REVERSE").isOn());
    EXPECT_GT (events.size(), eventsBefore);

    uitest::named<ChromeButton> (editor, "Reset").onClick();
    // Compares the whole clip with a new one that has just the phrase, bar and length, so a field
    // that Reset forgets would show here even though no line names it.
    EXPECT_EQ (clip(), ([&] {
                   sm::Clip fresh;
                   fresh.phrase = one;
                   fresh.bar = 4;
                   fresh.bars = 1;
                   return fresh;
               }()));
    uitest::named<ChromeButton> (editor, "Done").onClick();
    EXPECT_EQ (edits().selectedClipTrack(), -1);
    EXPECT_FALSE (editor.isVisible());
}

TEST_F (GrooveScreenClip, XYPadAndMasterStrip)
{
    open();
    auto& pad = view<GrooveScreen::XYPad> (*screen);
    auto& engine = studio->grooveEngine();
    // The top right corner: x grows to the right and y grows upward, so both are 1.
    pad.mouseDown (mouse (pad, { (float) pad.getWidth(), 0 }, { (float) pad.getWidth(), 0 }));
    EXPECT_TRUE (engine.isXYOn());
    EXPECT_FLOAT_EQ (engine.xyPosition().x, 1.0f);
    EXPECT_FLOAT_EQ (engine.xyPosition().y, 1.0f);
    // Far outside the pad, below and to the left: the position stops at the edge and the effect
    // stays on until the button is released.
    pad.mouseDrag (mouse (pad, { -50, 5000 }, { 0, 0 }));
    EXPECT_FLOAT_EQ (engine.xyPosition().x, 0.0f);
    EXPECT_FLOAT_EQ (engine.xyPosition().y, 0.0f);
    pad.mouseUp (mouse (pad, { -50, 5000 }, { 0, 0 }));
    EXPECT_FALSE (engine.isXYOn());

    struct Volume
    {
        double v;
        const char* text;
    };
    // The text is 20 * log10 of the volume: 0.85 gives -1.41, shown with one decimal. Zero has no
    // logarithm and gets its own text.
    for (auto c : { Volume { 0, "-inf" }, Volume { 0.85, "-1.4 dB" }, Volume { 1, "0.0 dB" } })
        EXPECT_EQ (GrooveScreen::MasterStrip::volumeText (c.v), c.text);
    EXPECT_EQ (GrooveScreen::MasterStrip::litSegments (std::pow (10.0f, -3.0f / 20)), 23);
    EXPECT_EQ (GrooveScreen::MasterStrip::litSegments (0), 0);

    auto& strip = view<GrooveScreen::MasterStrip> (*screen);
    strip.mouseDown (mouse (strip, 10, 20)); // above the band
    EXPECT_FALSE (strip.isDragging());
    strip.mouseDown (mouse (strip, 0, 30));
    // Only where the button goes down decides whether a drag begins. Once it has, leaving the band
    // downward changes nothing, and half the width gives 0.5. The release at x = 0 must not set
    // the volume again.
    strip.mouseDrag (mouse (strip, { (float) strip.getWidth() / 2, 300 }, { 0, 30 }));
    strip.mouseUp (mouse (strip, 0, 30));
    EXPECT_NEAR (groove().masterVolume, 0.5, 0.01);
    EXPECT_NEAR (engine.masterVolume(), 0.5f, 0.01f);
    strip.mouseDoubleClick (mouse (strip, 10, 40));
    EXPECT_FLOAT_EQ ((float) groove().masterVolume, 0.85f);
    edits().undoGroove(); // the whole gesture and the double-click were one "master" step
    // The volume before the gesture was the default too, so 0.5 here would mean that the undo had
    // taken back just the double-click.
    EXPECT_NEAR (groove().masterVolume, 0.85, 1e-9);
    const bool limiter = groove().limiter;
    uitest::named<samplerui::Toggle> (strip, "LIMIT").onClick();
    EXPECT_NE (groove().limiter, limiter);
    // The setting lives in the groove and the engine has its own copy, so both are checked: a
    // switch that reached only one would show the wrong state or sound wrong.
    EXPECT_EQ (engine.isLimiterOn(), groove().limiter);
}

//==============================================================================
using GrooveScreenTakes = GrooveFixture;

TEST_F (GrooveScreenTakes, ALoopTakeRecordsWhatTheInputFed)
{
    open();
    edits().setGrooveBars (1); // one bar at 120 BPM, 48 kHz: 96000 samples a pass
    screen->takeClicked();
    EXPECT_EQ (errors.joinIntoString ("|"), "Arm a track first: its R key (or add a recording track).");
    errors.clear();
    in (*screen, "Tracks", "Add recording track").onClick();
    // A recording lane is added after the others, so it is the last one.
    const int lane = (int) groove().tracks.size() - 1;
    EXPECT_EQ (groove().tracks[(size_t) lane].name, "Rec 1");
    EXPECT_EQ (edits().selectedTrack(), lane) << "a new recording track is armed";
    // With MIC 1 off, the press would ask for the microphone first and arm nothing yet.
    state->engine().mic (0).setOn (true);
    auto& s = *state->settings();
    s.setValue ("groove.follow", false);
    s.setValue ("groove.rec.loop", true);
    s.setValue ("groove.rec.loopBars", 1);

    render (4096);
    screen->takeClicked();
    auto& engine = studio->grooveEngine();
    ASSERT_TRUE (test::waitUntil ([&] { return engine.armedTake() != nullptr; }, 30000));
    const auto* take = engine.armedTake();
    EXPECT_TRUE (engine.isPlaying()) << "the groove starts with the take";
    EXPECT_EQ (take->perPass, 96000);
    EXPECT_EQ (take->passLength, 96000);
    // Undo is off while a take is armed, so the lane the take will go to cannot change under it.
    EXPECT_FALSE (in (*screen, "Groove", "Undo").isEnabled());
    screen->refresh();
    EXPECT_EQ (in (*screen, "Tracks", "Record onto the armed lane").getTitleText(), "Stop take");
    EXPECT_TRUE (in<juce::Label> (*screen, "Tracks", "Take status").getText().startsWith ("Waiting for bar 1 to record Rec 1"))
        << in<juce::Label> (*screen, "Tracks", "Take status").getText();

    // The input: pass 1 a rising saw, pass 2 a sine; left and right differ, and a mono
    // take keeps their mean.
    const long long start = take->start;
    auto fed = [start] (int channel, long long t) {
        // The two passes get different signals, so passes swapped or mixed would not match. The
        // channels differ by +0.1 and -0.1, which cancel in the mean that a mono take keeps.
        const long long d = t - start;
        const double base = d < 96000 ? (double) (d % 480) / 480.0 - 0.5 : std::sin (d * 0.01);
        return (float) (0.5 * base + (channel == 0 ? 0.1 : -0.1));
    };
    // Goes 1024 samples past the second pass, so both are complete whichever block the loop ends
    // on.
    feedInputUntil (start + 2 * 96000 + 1024, fed, [&] (long long t) {
        // The window is wider than one block of 512, so at least one block's time falls inside it
        // and the status text is really checked.
        if (t > start + 1000 && t < start + 2000)
        {
            screen->refresh();
            EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(), "Recording Rec 1  pass 1");
        }
    });
    screen->takeClicked(); // stops it: both passes are full
    // The studio's timer is what takes a stopped take out of the engine. It does not run by itself
    // here, so it is called once by hand.
    studio->timerCallback();
    ASSERT_EQ (engine.armedTake(), nullptr);
    studio->finishBackgroundWork();
    ASSERT_EQ (groove().phrases.size(), 2u) << errors.joinIntoString ("|");
    const auto folder = studio->grooveFolder().getChildFile ("Phrases");
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto& phrase = groove().phrases[(size_t) pass];
        EXPECT_EQ (phrase.name, "Rec 1 take " + juce::String (pass + 1));
        const auto audio = ombrex::sampler::readRegion (folder.getChildFile (phrase.file), 0, 1e9, 600);
        ASSERT_EQ (audio.buffer.getNumSamples(), 96000);
        float worst = 0;
        // 3 ms at 48 kHz are 144 samples; leaving out 200 at each end stays clear of the fades.
        for (int i = 200; i < 96000 - 200; ++i) // the 3 ms edges are faded
        {
            const float expected = 0.5f * (fed (0, start + pass * 96000 + i) + fed (1, start + pass * 96000 + i));
            for (int c = 0; c < 2; ++c)
                worst = juce::jmax (worst, std::abs (audio.buffer.getSample (c, i) - expected));
        }
        EXPECT_LT (worst, 1e-4f) << "pass " << pass + 1;
    }
    // Two passes were recorded and two phrases made, but the lane holds a single clip over the one
    // bar.
    EXPECT_EQ (clipsText (lane), "0+1,");
    EXPECT_TRUE (events.contains ("groove_take"));
}

TEST_F (GrooveScreenTakes, ALongTakeRecordsFromItsPlannedStartWhileTheWorkerMakesItsBuffer)
{
    open();
    edits().setGrooveBars (128); // the whole groove in one take: 256 s, a buffer of about 98 MB
    in (*screen, "Tracks", "Add recording track").onClick();
    state->engine().mic (0).setOn (true);
    auto& s = *state->settings();
    s.setValue ("groove.follow", false);
    s.setValue ("groove.rec.now", true);
    auto& engine = studio->grooveEngine();
    studio->groovePlayer().playGroove();
    // The groove has to be on its way before the click, so that the take starts inside a bar and
    // its offset is not 0.
    render (48000);
    const long long loop = engine.loopLength();
    ASSERT_EQ (loop, 128LL * 96000);

    // Armed by the click itself, from the plan made then: the take starts 2048 samples
    // ahead, in the bar playing, and records to the groove's end.
    const long long clicked = state->engine().sampleClock();
    screen->takeClicked();
    const auto* take = engine.armedTake();
    // No waiting here, unlike in the other take tests: the take has to be armed when the click
    // returns, even though its buffer is still being made.
    ASSERT_NE (take, nullptr);
    const long long start = take->start;
    EXPECT_EQ (start, clicked + sm::takeLead);
    const auto& plan = studio->takes().plan();
    // The remainder of a negative number is negative in C++, so the loop's length is added and the
    // remainder taken again: -1 would become the loop's last sample.
    const long long pos = ((start - engine.loopOrigin()) % loop + loop) % loop;
    EXPECT_EQ (plan.bar, (int) (pos / 96000));
    EXPECT_EQ (plan.offset, (int) (pos % 96000));
    EXPECT_EQ (take->perPass, loop - pos) << "to the groove's end";
    screen->refresh();
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(),
               "Waiting for bar " + juce::String (plan.bar + 1) + " to record Rec 1" + ellipsis);
    EXPECT_EQ (in (*screen, "Tracks", "Record onto the armed lane").getTitleText(), "Stop take");

    // A stereo input (a mono take keeps the mean) from the take's first block: its first
    // seconds land in the part made at the click whether or not the worker is done, and
    // what follows in the parts the worker made.
    auto fed = [start] (int channel, long long t) {
        // A sine and a saw whose periods don't match, so a block recorded at the wrong place would
        // not look right by chance.
        const long long d = t - start;
        return (float) (0.4 * std::sin (d * 0.013) + 0.2 * ((double) (d % 331) / 331.0 - 0.5) + (channel == 0 ? 0.1 : -0.1));
    };
    feedInputUntil (start + 3 * 48000, fed);
    // Three seconds are fed before this wait and more after it, so the recording crosses from the
    // part made at the click into those the worker made.
    ASSERT_TRUE (test::waitUntil ([take] { return take->audio.isComplete(); }, 30000));
    feedInputUntil (start + 4 * 96000, fed);
    // Read from the clock and not taken from the target above, since the last block may have gone
    // past it.
    const long long recorded = state->engine().sampleClock() - start;
    ASSERT_GT (recorded, GrooveTakes::firstFrames (48000)) << "past the part made at the click";
    screen->takeClicked();
    studio->timerCallback();
    ASSERT_EQ (engine.armedTake(), nullptr);
    // Its files are written off the message thread, which shows where the take goes
    // meanwhile and places it once the writer is done.
    EXPECT_TRUE (groove().phrases.empty());
    screen->refresh();
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(), "Saving the take on Rec 1" + ellipsis);
    ASSERT_TRUE (test::waitUntil ([this] { return ! groove().phrases.empty(); }, 60000));
    EXPECT_FALSE (studio->takes().savingTake().has_value());
    screen->refresh();
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(), "Armed: Rec 1");
    ASSERT_EQ (groove().phrases.size(), 1u) << errors.joinIntoString ("|");
    const auto& phrase = groove().phrases[0];
    EXPECT_EQ (phrase.name, "Rec 1 take 1");
    const auto audio =
        ombrex::sampler::readRegion (studio->grooveFolder().getChildFile ("Phrases").getChildFile (phrase.file), 0, 1e9, 600);
    // The phrase begins on the bar line and not at the take's start, so the file holds `offset`
    // samples of silence first and the recording after them.
    ASSERT_GE (audio.buffer.getNumSamples(), plan.offset + recorded);
    float worst = 0;
    for (long long i = 200; i < recorded - 200; ++i) // the 3 ms edges are faded
    {
        const float expected = 0.5f * (fed (0, start + i) + fed (1, start + i));
        for (int c = 0; c < 2; ++c)
            worst = juce::jmax (worst, std::abs (audio.buffer.getSample (c, plan.offset + (int) i) - expected));
    }
    EXPECT_LT (worst, 1e-4f);
    EXPECT_EQ (audio.buffer.getMagnitude (0, plan.offset), 0.0f) << "silent before the take's offset in its bar";
}

TEST_F (GrooveScreenTakes, ABounceOrAnExportFromAnyRoadWaitsForTheTakeBeingSavedAndHoldsIt)
{
    open();
    edits().setGrooveBars (1);
    in (*screen, "Tracks", "Add recording track").onClick();
    const int lane = (int) groove().tracks.size() - 1;
    state->engine().mic (0).setOn (true);
    state->settings()->setValue ("groove.follow", false);
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {}).isNotEmpty()) << "the demo edits only then";
    auto& lanes = view<GrooveScreen::Lanes> (*screen);
    auto& engine = studio->grooveEngine();
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // What a road rendered, once it has: the new export, or the bounce's phrase.
    const auto exports = studio->grooveFolder().getChildFile ("Exports");
    juce::Array<juce::File> exportedBefore;
    // Gives the first export that was not there when the list was last taken, or nothing as long
    // as there is none.
    auto newExport = [&]() -> std::optional<juce::AudioBuffer<float>> {
        for (const auto& f : exports.findChildFiles (juce::File::findFiles, false, "*.wav"))
            if (! exportedBefore.contains (f))
                return ombrex::sampler::readRegion (f, 0, 1e9, 600).buffer;
        return std::nullopt;
    };
    auto bounced = [this] (const juce::String& name) {
        // Captures the name by value, since the outer call has ended by the time this is asked.
        return [this, name]() -> std::optional<juce::AudioBuffer<float>> {
            for (const auto& p : groove().phrases)
                if (p.name == name)
                    return ombrex::sampler::readRegion (studio->grooveFolder().getChildFile ("Phrases").getChildFile (p.file), 0,
                                                        1e9, 600)
                        .buffer;
            return std::nullopt;
        };
    };
    // One way of asking for a render, and how to tell that it has happened. `rendered` gives
    // nothing until there is a result, so it serves both to show that nothing came too early and
    // to wait for the result.
    struct Road
    {
        const char* what;
        juce::String waits; ///< what the take status says comes after the take
        std::function<void()> start;
        std::function<std::optional<juce::AudioBuffer<float>>()> rendered;
        juce::String shown; ///< the result box's title, if any
    };
    const Road roads[] = {
        { "the Export to library button", "the export", [&] { in (*screen, "Groove", "Export to library").onClick(); }, newExport,
          "Groove exported" },
        { "the lane menu's Bounce the mix to a phrase",
          "the bounce",
          [&] { lanes.trackMenuResult (lane, 200); },
          bounced ("Mix bounce"),
          {} },
        { "the clip menu's Bounce this track to a phrase",
          "the bounce",
          [&] { lanes.clipMenuResult (lane, 0, {}, 100); },
          bounced ("Rec 1 bounce"),
          {} },
        { "the demo's export step", "the export", [&] { screen->runDemo ({ "export" }, 0); }, newExport, {} },
        { "the demo's bounce step",
          "the bounce",
          [&] { screen->runDemo ({ "bounce:mix:phrase" }, 0); },
          bounced ("Mix bounce"),
          {} },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.what);
        // Phrases are found by name and two roads make a "Mix bounce", so the earlier one must be
        // gone or it would be taken for the new one.
        arrangeGroove ([] (sm::Groove& g) {
            g.phrases.clear();
            for (auto& t : g.tracks)
                t.clips.clear();
        });
        // Exports stay on the disk from road to road, so the list of old ones is taken again each
        // time.
        exportedBefore = exports.findChildFiles (juce::File::findFiles, false, "*.wav");
        errors.clear();
        infos.clear();

        // A take on the armed lane from its next bar, stopped half a bar in: a sine on both inputs.
        render (4096);
        screen->takeClicked();
        ASSERT_TRUE (test::waitUntil ([&] { return engine.armedTake() != nullptr; }, 30000));
        const long long start = engine.armedTake()->start;
        feedInputUntil (start + 48000,
                        [start] (int, long long t) { return 0.3f * (float) std::sin ((double) (t - start) * 0.05); });
        screen->takeClicked();

        // Asked for at once: nothing is rendered before the take is in the groove, and the
        // lane says what waits for it.
        road.start();
        // The take is stopped but not yet in the groove, so a render made now would leave it out.
        // The request has to wait, and waiting must not be reported as an error.
        EXPECT_FALSE (road.rendered().has_value());
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
        EXPECT_EQ (studio->takes().waitingReaders(), juce::StringArray (road.waits));
        studio->timerCallback(); // the take leaves the engine for its writer
        screen->refresh();
        EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(),
                   "Saving the take on Rec 1" + ellipsis + " then " + road.waits);

        // Only the studio's timer and the message loop from here, as in the program.
        std::optional<juce::AudioBuffer<float>> audio;
        // The timer is called on each try, since both steps hang on it in turn: the take has to
        // reach the groove before the render that waits for it can begin.
        ASSERT_TRUE (test::waitUntil (
            [&] {
                studio->timerCallback();
                audio = road.rendered();
                return audio.has_value();
            },
            60000))
            << errors.joinIntoString ("|");
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
        ASSERT_NE (groove().clipAt (lane, 0), nullptr);
        ASSERT_GE (audio->getNumSamples(), 48000);
        // The input was a sine of 0.3, and the part looked at ends at sample 42000, before the
        // 48000 that were fed. The lanes were emptied, so this sound can only be the take.
        EXPECT_GT (audio->getMagnitude (0, 2000, 40000), 0.1f) << "the take is in what was rendered";
        if (road.shown.isNotEmpty())
        {
            EXPECT_TRUE (infos.size() == 1 && infos[0].startsWith (road.shown + ": ")) << infos.joinIntoString ("|");
        }
    }
}

TEST_F (GrooveScreenTakes, CancellingAWaitingTakeAndTheOptions)
{
    open();
    in (*screen, "Tracks", "Add recording track").onClick();
    state->engine().mic (0).setOn (true);
    state->settings()->setValue ("groove.follow", false);

    // The option controls write the settings and show them back.
    in<samplerui::Toggle> (*screen, "Tracks", "LOOP").onClick();
    // The choice is set and its callback run by hand, as a click would do both.
    row (*screen, "Tracks", "NEXT BAR").setSelected (1);
    row (*screen, "Tracks", "NEXT BAR").onChange (1);
    row (*screen, "Tracks", "8").setSelected (3);
    row (*screen, "Tracks", "8").onChange (3);
    auto& s = *state->settings();
    EXPECT_TRUE (s.getBoolValue ("groove.rec.loop", false));
    EXPECT_TRUE (s.getBoolValue ("groove.rec.now", false));
    EXPECT_EQ (s.getIntValue ("groove.rec.loopBars"), 8);
    struct Stored
    {
        int bars, key;
    };
    // The keys stand for 1, 2, 4 and 8 bars. A stored number between two keys lights the lower
    // one, so 3 lights 2 and 7 lights 4, and one above the last lights 8. The settings may hold
    // such numbers, so the row must always have a key to show.
    for (auto c : { Stored { 1, 0 }, Stored { 2, 1 }, Stored { 3, 1 }, Stored { 4, 2 }, Stored { 7, 2 }, Stored { 40, 3 } })
    {
        s.setValue ("groove.rec.loopBars", c.bars);
        screen->refresh();
        EXPECT_EQ (row (*screen, "Tracks", "8").selected(), c.key) << c.bars;
    }
    s.setValue ("groove.rec.loop", false);
    s.setValue ("groove.rec.now", false);

    render (4096);
    screen->takeClicked();
    ASSERT_TRUE (test::waitUntil ([this] { return studio->grooveEngine().armedTake() != nullptr; }, 30000));
    // No block has been rendered since the first click, so the clock has not reached the take's
    // start and the second click withdraws it.
    screen->takeClicked(); // before its start: withdrawn, nothing recorded
    EXPECT_EQ (studio->grooveEngine().armedTake(), nullptr);
    studio->timerCallback();
    EXPECT_TRUE (groove().phrases.empty());
    screen->refresh();
    EXPECT_EQ (in<juce::Label> (*screen, "Tracks", "Take status").getText(), "Armed: Rec 1");
    EXPECT_EQ (in (*screen, "Tracks", "Record onto the armed lane").getTitleText(), "Record take");

    // A groove needing more than five minutes in one take says so.
    edits().setGrooveBars (256);
    // A bar at 40 BPM lasts 6 seconds, so 256 bars take 1536 seconds, well over the 300 allowed.
    // The take is refused before anything is armed.
    edits().setBpm (40);
    screen->takeClicked();
    EXPECT_EQ (studio->grooveEngine().armedTake(), nullptr);
    EXPECT_EQ (errors.joinIntoString ("|"), "A take can last five minutes at most: shorten the groove, or record loop passes.");
}

TEST_F (GrooveScreenTakes, TheFirstPressWithMic1OffArmsTheTakeOnceTheMicrophoneIsOn)
{
    // The live decks' switch, answered by the test: nothing is armed until MIC 1 is on.
    std::vector<std::function<void (MicAnswer)>> questions;
    test::FakeDecks decks (*state);
    // Keeps the callback instead of answering, so the test can look at the state while the
    // question is open and choose the answer and its moment.
    decks.onSwitchMicOn = [&questions] (std::function<void (MicAnswer)> answered) { questions.push_back (std::move (answered)); };
    open();
    in (*screen, "Tracks", "Add recording track").onClick();
    state->settings()->setValue ("groove.follow", false);
    render (4096);
    auto& engine = studio->grooveEngine();

    screen->takeClicked();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_FALSE (studio->takes().takeActive());
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");

    // The switch is turned on before the answer is given, as it would be by the real decks; the
    // answer alone does not turn it on here.
    state->engine().mic (0).setOn (true);
    questions[0](MicAnswer::on);
    ASSERT_TRUE (test::waitUntil ([&] { return engine.armedTake() != nullptr; }, 30000));
    screen->refresh();
    EXPECT_EQ (in (*screen, "Tracks", "Record onto the armed lane").getTitleText(), "Stop take");
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    screen->takeClicked(); // withdrawn before its start
    EXPECT_EQ (engine.armedTake(), nullptr);

    // Refused: the press says so and arms nothing; a screen gone before the answer is left alone.
    state->engine().mic (0).setOn (false);
    // Emptied so that the count and the index 0 below refer to the next press.
    questions.clear();
    screen->takeClicked();
    ASSERT_EQ (questions.size(), 1u);
    questions[0](MicAnswer::refused);
    EXPECT_FALSE (studio->takes().takeActive());
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Microphone access is off")) << errors[0];
    questions.clear();
    screen->takeClicked();
    ASSERT_EQ (questions.size(), 1u);
    screen.reset();
    // The microphone is on and the answer is yes, so the missing screen is the one thing left that
    // can keep the take from being armed.
    state->engine().mic (0).setOn (true);
    questions[0](MicAnswer::on);
    EXPECT_FALSE (studio->takes().takeActive());
}

//==============================================================================
using GrooveScreenFrame = GrooveFixture;

TEST_F (GrooveScreenFrame, TracksBarsTempoAndTheDemoLine)
{
    open();
    // Seven plain lanes and four recording lanes: the eighth plain lane goes above the
    // recording lanes; the armed lane and the selected clip keep pointing at theirs.
    for (int i = 0; i < 4; ++i)
        in (*screen, "Tracks", "Add recording track").onClick();
    for (int i = 0; i < 3; ++i)
        in (*screen, "Tracks", "Add track").onClick();
    // The groove starts with 4 plain lanes: 3 more make lanes 0 to 6, and the recording lanes are
    // 7 to 10.
    EXPECT_EQ (groove().tracks.size(), 11u);
    const auto one = sinePhrase (1, "One");
    // Lane 8 is "Rec 2" and lane 9 is "Rec 3". The new plain lane goes in at 7 and pushes both
    // down by one, so the selections, which are kept as numbers, have to move to 9 and 10.
    edits().place (8, one, 2);
    edits().selectClip (8, 2);
    edits().selectTrack (9);
    in (*screen, "Tracks", "Add track").onClick();
    ASSERT_EQ (groove().tracks.size(), 12u);
    EXPECT_EQ (groove().tracks[7].name, "Track 8");
    EXPECT_FALSE (groove().tracks[7].recording);
    EXPECT_EQ (edits().selectedTrack(), 10);
    EXPECT_EQ (edits().selectedClipTrack(), 9);
    studio->changes().dispatchPendingMessages();
    EXPECT_FALSE (in (*screen, "Tracks", "Add track").isVisible());
    EXPECT_FALSE (in (*screen, "Tracks", "Add recording track").isVisible());
    in (*screen, "Tracks", "Add track").onClick();
    // The hidden key's callback is run all the same: the limit of 12 lanes has to hold in the edit
    // itself and not just through the key being out of sight.
    EXPECT_EQ (groove().tracks.size(), 12u);

    in<samplerui::ValueBox> (*screen, "Groove", "BPM").onChange (300);
    EXPECT_DOUBLE_EQ (groove().bpm, 250);
    // The default given is true, so this passes only if typing a tempo has really stored false.
    // Following the decks would otherwise replace the tempo just typed.
    EXPECT_FALSE (state->settings()->getBoolValue ("groove.follow", true));
    row (*screen, "Groove", "64").onChange (1);
    studio->changes().dispatchPendingMessages();
    EXPECT_EQ (groove().bars, 8);
    EXPECT_EQ (row (*screen, "Groove", "64").selected(), 1);
    edits().setGrooveBars (96);
    studio->changes().dispatchPendingMessages();
    // No key stands for 96 bars, so none is lit; the groove keeps its length.
    EXPECT_EQ (row (*screen, "Groove", "64").selected(), -1);

    edits().editTrack (1, [] (sm::GrooveTrack& t) {
        t.name = "Lead Vox";
        t.mute = true;
    });
    const auto line = screen->demoLine ("play");
    EXPECT_TRUE (line.startsWith ("[groove] play | tracks Track_1: Lead_Vox(m): Track_3:")) << line;
    // Spaces in names become underscores so that the line splits cleanly at spaces. The clip
    // placed on "Rec 2" has to appear there although its lane has moved by one since.
    EXPECT_TRUE (line.contains (" Rec_1: Rec_2:2+1, ")) << line;
    EXPECT_TRUE (line.endsWith (" | phrases 1 | undo 1 redo 0")) << line;
}

TEST_F (GrooveScreenFrame, DemoStepsEditOnlyWithTheirOwnDataFolder)
{
    open();
    const auto one = sinePhrase (1, "One");
    edits().place (0, one, 0);
    // Kept so that the variable can be put back after the loop; it belongs to the whole process
    // and other tests need it set.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {});
    struct Case
    {
        bool ownData;
        const char* step;
        int bars;
        bool reversed;
    };
    // The rows share one groove. The first two run without the variable and must leave its 16 bars
    // and its clip alone; the later ones show what the edits before them left.
    const Case cases[] = {
        { false, "bars:8", 16, false },
        { false, "clip:0:0:reverse=1,semitones=3.7", 16, false },
        { true, "clip:0:0:gain=-6,reverse=1,semitones=3.7", 16, true },
        { true, "bars", 1, true },       // a missing count reads as 0, limited to 1 bar
        { true, "bounce:mix", 1, true }, // too few parts: nothing
    };
    for (const auto& c : cases)
    {
        if (c.ownData)
            ::setenv ("OMBREX_DATA", folder.toRawUTF8(), 1);
        else
            ::unsetenv ("OMBREX_DATA");
        screen->runDemo ({ c.step }, 0);
        EXPECT_EQ (groove().bars, c.bars) << c.step;
        const auto* clip = groove().clipAt (0, 0);
        ASSERT_NE (clip, nullptr) << c.step;
        EXPECT_EQ (clip->reverse, c.reversed) << c.step;
    }
    ::setenv ("OMBREX_DATA", folder.toRawUTF8(), 1);
    const auto* clip = groove().clipAt (0, 0);
    ASSERT_NE (clip, nullptr);
    // 3.7 is cut down to 3, not rounded to 4.
    EXPECT_EQ (clip->semitones, 3);
    EXPECT_DOUBLE_EQ (clip->gainDb, -6.0);
    // The incomplete bounce step added nothing: the one phrase is the one made at the start.
    EXPECT_EQ (groove().phrases.size(), 1u);
}
