// Which kind of box each studio action shows: what to do first is guidance under a title
// naming the situation, a failure keeps the warning title, a finished action is a result.
// Each row runs the real operation on a fresh studio and reads the one box it showed.
#include "StudioFixture.h"

using namespace test;
using ombrex::BoxKind;

namespace
{
// `run` receives the whole fixture, so a row can do its own setup, and must then clear the boxes
// that setup may have shown. The two text fields are plain pointers, so whatever they point to has
// to outlive the loop.
struct Row
{
    const char* what;
    std::function<void (StudioTest&)> run;
    BoxKind kind;
    const char* title;
    // Compared as a prefix, so a row can leave out the rest of a longer message; the title is
    // compared whole.
    const char* startOfText;
};
}

TEST_F (StudioTest, EachActionShowsTheKindOfBoxItsSituationCallsFor)
{
    // Kept in a local because the row with the missing file stores the pointer from toRawUTF8,
    // which points into this string. A temporary there would leave that row with a dangling title.
    const auto failure = ombrex::Notice::failureTitle();
    const std::vector<Row> rows {
        { "normalise an empty pad", [] (StudioTest& t) { t.studio->processing().normalise (0); }, BoxKind::guidance, "Empty pad",
          "Load a sound on this pad first." },
        { "normalise a silent pad",
          [] (StudioTest& t) {
              Audio silence;
              // 4800 frames at 48 kHz are 0.1 s. setSize alone does not zero the samples, so the
              // clear below is what makes the sound silent.
              silence.rate = 48000;
              silence.buffer.setSize (2, 4800);
              silence.buffer.clear();
              const auto id = t.studio->samples().saveSample (silence, "Silence");
              t.studio->edits().editPad (1, [&] (Pad& p) { p.sample = id; });
              // The loop demands exactly one box after each row, so anything shown while saving
              // and assigning the sound is dropped before the real operation.
              t.boxes.clear();
              t.studio->processing().normalise (1);
          },
          BoxKind::guidance, "Silent sound", "This pad's sound is silent." },
        { "match a key with no deck playing",
          [] (StudioTest& t) {
              t.loadBurstOnPad (0);
              // With a sound and a key on the pad, the deck is what is left for matchKey to ask
              // for.
              t.studio->edits().editPad (0, [] (Pad& p) { p.sourceKey = "8B"; });
              t.boxes.clear();
              t.studio->processing().matchKey (0);
          },
          BoxKind::guidance, "No key to match", "Play a deck with a detected key first." },
        { "print an arpeggio without notes",
          [] (StudioTest& t) {
              t.loadBurstOnPad (1);
              t.boxes.clear();
              t.studio->processing().printArp (1);
          },
          BoxKind::guidance, "No notes to print", "Play a chord into the arpeggiator first" },
        { "sample the master with no deck playing", [] (StudioTest& t) { t.studio->sampling().sampleMaster (3, 1); },
          BoxKind::guidance, "No deck playing", "Play a deck first: sampling starts on its next bar." },
        { "record an input with MIC 1 off", [] (StudioTest& t) { t.studio->sampling().recordInput (0, 2); }, BoxKind::guidance,
          "MIC 1 is off", "Turn on MIC 1" },
        { "resample a groove that isn't playing", [] (StudioTest& t) { t.studio->sampling().resampleGroove (0, 1); },
          BoxKind::guidance, "Groove not playing", "Play the groove first" },
        { "sample a stem that isn't split",
          [] (StudioTest& t) { t.studio->sampling().loadTrack (0, "unknown", ombrex::StemKind::drums, 0, 1); }, BoxKind::guidance,
          "Stems not split", "Split this track's stems first." },
        { "play an empty song", [] (StudioTest& t) { t.studio->playing().playSong(); }, BoxKind::guidance, "Song is empty",
          "Add a bank to the song first." },
        { "export an empty groove", [] (StudioTest& t) { t.studio->bounces().exportGroove ([] (const juce::File&) {}); },
          BoxKind::guidance, "Groove is empty", "Place a phrase on a track first" },
        { "generate with no sounds on the pads",
          [] (StudioTest& t) {
              t.studio->edits().editPad (9, [] (Pad& p) { p.name = "Kick"; }); // a name but no sound
              t.studio->selection().select (9);
              t.studio->generator().editSettings ([] (ombrex::gen::Settings& g) { g.mode = ombrex::gen::Mode::melody; });
              t.boxes.clear();
              t.studio->generator().generate();
          },
          BoxKind::guidance, "Nothing to generate", "Pick a pad with a sound" },
        { "sample a track whose file is gone",
          [] (StudioTest& t) { t.studio->sampling().loadTrack (0, "unknown", std::nullopt, 0, 1); }, BoxKind::failure,
          failure.toRawUTF8(), "This track's file is missing." },
        { "normalise a pad",
          [] (StudioTest& t) {
              t.loadBurstOnPad (2);
              t.boxes.clear();
              // Pads are numbered from 0 in code and from 1 in messages, so index 2 is reported as
              // Pad 3.
              t.studio->processing().normalise (2);
          },
          BoxKind::success, "Normalised", "Pad 3 now peaks at -1 dB." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        reopen();
        studio->finishBackgroundWork();
        // Comes after the background work has finished, so that no box from opening the studio is
        // counted as the row's own.
        boxes.clear();
        row.run (*this);
        // Catches an action that shows nothing or shows two boxes, and guards the boxes[0] reads
        // below. It ends the test at once, so later rows do not run.
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].kind, row.kind);
        EXPECT_EQ (boxes[0].title, juce::String (row.title));
        EXPECT_TRUE (boxes[0].message.startsWith (row.startOfText)) << boxes[0].message;
        // The failure row is left out because its expected title is this very string.
        if (row.kind != BoxKind::failure)
        {
            EXPECT_NE (boxes[0].title, failure) << "only failures say something went wrong";
        }
    }
}

// The session operations return their outcome as a value, so kind, title and message are read from
// the result and not from the fixture's boxes.
TEST_F (StudioTest, SessionRefusalsAreGuidanceAndFileProblemsFailures)
{
    auto& files = studio->files();
    // An empty message stands for success here.
    ASSERT_TRUE (files.newSession ("Beat").message.isEmpty());
    studio->finishBackgroundWork();

    // Differs from the existing session only in the case of one letter, and still counts as the
    // same name.
    const auto taken = files.newSession ("beat");
    EXPECT_EQ (taken.kind, BoxKind::guidance);
    EXPECT_EQ (taken.title, "Session name taken");
    // Nothing but spaces and a slash, which is treated like an empty name.
    const auto unnamed = files.renameSession (" / ");
    EXPECT_EQ (unnamed.kind, BoxKind::guidance);
    EXPECT_EQ (unnamed.message, "Give the session a name.");

    // Written straight to the path openSession reads, so the file exists but cannot be parsed.
    // Without the assertion, a failed write would turn this into a test of a missing file.
    ASSERT_TRUE (files.sessionFile ("Broken").replaceWithText ("{ not a kit"));
    const auto broken = files.openSession ("Broken");
    EXPECT_EQ (broken.kind, BoxKind::failure);
    EXPECT_EQ (broken.title, ombrex::Notice::failureTitle());
    EXPECT_EQ (broken.message, "Couldn't read the session Broken.");
}
