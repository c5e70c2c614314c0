// The Stem separation section: model rows, the stem count and compute keys, and
// clearing the cache without holding up the message thread.
#include "app/StemSettings.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "TestSupport.h"
#include "ui_script/UiControls.h"
#include <gtest/gtest.h>

namespace
{
// Runs the real section against an AppState on a temporary data folder, with both model paths
// pointing into a folder "none" that does not exist until a test creates it. A test therefore
// decides which models are installed by writing files there before it builds a StemSettings.
// Guidance notices from the state end up in `warnings`, and the two helpers read a row's text and
// wait for the cache measurement. The last test does without the fixture, because its leftover
// folder must exist before the state does.
struct StemSettingsFixture
{
    test::TempDataFolder data;
    // Members are initialised in the order they are declared, so both paths must stay above
    // `state`: they are in the environment before AppState is constructed.
    test::ScopedEnv four { "OMBREX_STEM_MODEL", data.file ("none/htdemucs.onnx").getFullPathName() };
    test::ScopedEnv six { "OMBREX_STEM_MODEL_6S", data.file ("none/htdemucs_6s.onnx").getFullPathName() };
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    juce::StringArray warnings;

    StemSettingsFixture()
    {
        state->setNotifier ([this] (const ombrex::Notice& notice) {
            // Other kinds of notice are dropped, so the size of `warnings` counts guidance alone.
            if (notice.kind == ombrex::BoxKind::guidance)
                warnings.add (notice.title + ": " + notice.message);
        });
    }
    // `warnings` is declared after `state` and would be destroyed before it. Resetting the state
    // here means that the notifier, which holds `this`, never outlives the list it writes to.
    ~StemSettingsFixture() { state.reset(); }

    juce::String valueOf (StemSettings& s, const juce::String& label)
    {
        for (auto& row : s.allRows())
            if (row.label == label && row.value)
                return row.value();
        return "<none>";
    }

    void waitForSize (StemSettings& s)
    {
        // A negative size means that the measurement is still under way. The wait is bounded and
        // returns silently when it runs out, so the caller's own expectation on the size reports
        // the failure.
        for (int i = 0; i < 1500 && s.cacheSize() < 0; ++i)
            test::pumpMessages (20);
    }
};
}

TEST (StemSettings, WithoutModelsShowsNotInstalledAndWarnsOnlyForSix)
{
    StemSettingsFixture f;
    StemSettings section (*f.state);
    EXPECT_EQ (f.valueOf (section, "Model"), "Not installed");
    EXPECT_EQ (f.valueOf (section, "6-stem model"), "Not installed");
    bool namedFolder = false;
    // At least one row's note has to give the full path of the folder the models are looked for
    // in.
    for (auto& row : section.allRows())
        namedFolder = namedFolder || row.note.contains (f.data.file ("none").getFullPathName());
    EXPECT_TRUE (namedFolder);
    EXPECT_FALSE (uitest::named<juce::ComboBox> (section, "Compute").isEnabled());
    EXPECT_EQ (uitest::named<juce::ComboBox> (section, "Compute").getText(), "CPU");

    struct Case
    {
        int id;
        int count;
        int warnings;
    };
    // The warning counts are running totals: choosing 4 gives none, 6 gives the first, and going
    // back to 4 leaves it at one. Six is the initial choice, so starting with 4 makes the later 6
    // a real change.
    for (auto c : { Case { 4, 4, 0 }, Case { 6, 6, 1 }, Case { 4, 4, 1 } })
    {
        // The synchronous notification runs the change handler before the expectations below read
        // the service and the settings.
        uitest::named<juce::ComboBox> (section, "Stems").setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (f.state->stems().stemCount(), c.count);
        EXPECT_EQ (f.state->settings()->getIntValue ("stems.count"), c.count);
        EXPECT_EQ (f.warnings.size(), c.warnings);
    }
    // The missing model is guidance: what to install, or to choose four stems.
    EXPECT_TRUE (f.warnings[0].startsWith ("Separation model missing: ")) << f.warnings[0];
    EXPECT_TRUE (f.warnings[0].contains ("htdemucs_6s.onnx")) << f.warnings[0];

    // The box is disabled without a model, so its handler is called directly with the item ids.
    section.computeChosen (2);
    EXPECT_EQ (f.state->settings()->getValue ("stems.device"), "accelerated");
    section.computeChosen (1);
    EXPECT_EQ (f.state->settings()->getValue ("stems.device"), "cpu");
}

// The Stems choice showed "6 (vocals, …)" while the 6-stem model was "Not installed": a
// choice whose model is missing says so, and what splits do instead.
TEST (StemSettings, AChoiceWhoseModelIsMissingSaysSo)
{
    const juce::String fallback = "The 6-stem model isn't installed, so splits use the 4-stem model: vocals, drums, bass "
                                  "and other (the guitar and piano are in other).";
    struct Case
    {
        bool has4, has6;
        const char* six;
        const char* four;
        bool fallbackNote;
    };
    // Splits fall back only in the second row, where the 4-stem model is there and the 6-stem one
    // is not. With neither installed there is nothing to fall back to, so countFor (6) stays 6 and
    // the sentence is empty.
    const Case cases[] = {
        { true, true, "6 (vocals, drums, bass, guitar, piano, other)", "4 (vocals, drums, bass, other; faster)", false },
        { true, false, "6 (not installed: splits use 4)", "4 (vocals, drums, bass, other; faster)", true },
        { false, true, "6 (vocals, drums, bass, guitar, piano, other)", "4 (not installed)", false },
        { false, false, "6 (not installed)", "4 (not installed)", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.has4 ? "4" : "no 4") + ", " + (c.has6 ? "6" : "no 6"));
        StemSettingsFixture f;
        // A one-letter file is enough to count as installed here. The files are written before the
        // section is built, as its texts are read straight afterwards.
        f.data.file ("none").createDirectory();
        if (c.has4)
            f.data.file ("none/htdemucs.onnx").replaceWithText ("x");
        if (c.has6)
            f.data.file ("none/htdemucs_6s.onnx").replaceWithText ("x");
        StemSettings section (*f.state);
        auto& stems = uitest::named<juce::ComboBox> (section, "Stems");
        EXPECT_EQ (stems.getItemText (0), c.six);
        EXPECT_EQ (stems.getItemText (1), c.four);
        EXPECT_EQ (stems.getText(), c.six) << "six stems are chosen at first";
        bool noted = false;
        for (auto& row : section.allRows())
            noted = noted || row.note == fallback;
        EXPECT_EQ (noted, c.fallbackNote);
        // The service gives the same sentence as the row's note, so the two texts cannot drift
        // apart unnoticed.
        EXPECT_EQ (StemService::fallbackSentence (6), c.fallbackNote ? fallback : juce::String());
        EXPECT_EQ (StemService::countFor (6), c.fallbackNote ? 4 : 6);
        EXPECT_EQ (StemService::countFor (4), 4);
    }
}

TEST (StemSettings, ClearingEmptiesTheCacheMarksTracksNotSplitAndMeasuresAgain)
{
    StemSettingsFixture f;
    ombrex::Track track;
    track.id = juce::Uuid().toDashedString().toUpperCase();
    track.title = "Song";
    // The track starts as split into four, so that the change to notSplit and 0 after clearing can
    // be seen.
    track.stemStatus = ombrex::StemStatus::ready;
    track.stemCount = 4;
    f.state->library().addTrack (track);
    const auto folder = ombrex::StemCache::folder (track.id);
    folder.createDirectory();
    folder.getChildFile ("vocals.flac").replaceWithText (juce::String::repeatedString ("x", 5000));

    StemSettings section (*f.state);
    f.waitForSize (section);
    EXPECT_GE (section.cacheSize(), 5000);
    EXPECT_NE (f.valueOf (section, "Stem cache"), "0 bytes");

    // triggerClick delivers the click through the message loop. Without the pump the wait could
    // return at once with the old size, which is not negative.
    uitest::named<juce::TextButton> (section, "Clear stem cache").triggerClick();
    test::pumpMessages (20);
    f.waitForSize (section);
    EXPECT_EQ (section.cacheSize(), 0);
    EXPECT_EQ (f.valueOf (section, "Stem cache"), "0 bytes");
    // The folder is gone from its place as soon as the clearing is done, even if its contents are
    // still being deleted elsewhere.
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (f.state->library().tracks().back().stemStatus, ombrex::StemStatus::notSplit);
    EXPECT_EQ (f.state->library().tracks().back().stemCount, 0);

    // The moved-aside stems are deleted on their own thread.
    ASSERT_TRUE (f.state->stems().waitForTrashDeletion (30000));
    for (int i = 0; i < 1500; ++i)
    {
        if (f.data.folder.findChildFiles (juce::File::findDirectories, false, ".Stems deleting *").isEmpty())
            break;
        // Sleeps without pumping messages, up to 1500 times 20 ms or 30 seconds: the deletion must
        // not depend on the message thread.
        juce::Thread::sleep (20);
    }
    EXPECT_TRUE (f.data.folder.findChildFiles (juce::File::findDirectories, false, ".Stems deleting *").isEmpty());
}

TEST (StemSettings, TrashLeftByAnInterruptedClearingIsDeletedAtStart)
{
    test::TempDataFolder data;
    const auto trash = data.file (".Stems deleting 1234");
    // Creating the file also creates its parent folders, so the trash folder is there and not
    // empty.
    trash.getChildFile ("track/vocals.flac").create();
    ASSERT_TRUE (trash.isDirectory());
    // The name lacks the leading dot of the trash folders, so a looser match at start would delete
    // it and fail the test.
    const auto unrelated = data.file ("Stems deleting is not ours");
    unrelated.createDirectory();
    AppState state;
    ASSERT_TRUE (state.stems().waitForTrashDeletion (30000));
    EXPECT_FALSE (trash.exists());
    EXPECT_TRUE (unrelated.isDirectory());
}
