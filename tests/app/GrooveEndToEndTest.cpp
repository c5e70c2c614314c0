// The groove screen in the real program under a display, playing into a private JACK
// server with its dummy backend. The groove's demo script cuts a phrase from a generated
// library track, places it on two lanes, plays the groove and exports it; the export is
// then in library.json, and ffprobe reads a WAV of the groove's length. Screenshots of
// the screen with the lanes playing are kept in the build folder for a person to look at.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "../ExportCheckTools.h"
#include "library/LibraryFile.h"
#include "sampler/Groove.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;
}

TEST (EndToEndGroove, DemoCutsPlacesPlaysAndExports)
{
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto file = music.getChildFile ("Groove Source.wav");
    ASSERT_TRUE (decks_e2e::writeClickTrack (file, 120.0));
    ASSERT_TRUE (
        ombrex::LibraryFile::save (data.file ("library.json"), { decks_e2e::libraryTrack (file, "Groove Source", 120.0) }, {})
            .isEmpty());

    // Bars 8 keeps the export short; the phrase (4 bars, the capture keys' default) goes on
    // lanes 0 and 1; the script waits while the groove plays so the screenshots catch it.
    auto environment = decks_e2e::jackEnvironment (jack, "1440x820");
    environment.set ("OMBREX_DEMO_GROOVE",
                     "bars:8 phrase:0 place:0:0 place:1:4 clip:1:4:gain=-6,reverse=1 play wait:4 stop export");
    Program app (data.folder, "groove", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[groove] play |", 180000)) << app.output;
    EXPECT_TRUE (app.output.contains (
        "[groove] place:1:4 | tracks Track_1:0+4, Track_2:4+4, Track_3: Track_4: | phrases 1 | undo 1 redo 0"))
        << app.output;
    // The engine runs on the JACK server: the playhead is moving when the shots are taken.
    juce::Thread::sleep (1500);
    e2e::screenshot ("groove-playing");
    juce::Thread::sleep (1000);
    e2e::screenshot ("groove-playing-later");

    ASSERT_TRUE (app.waitForOutput ("[groove] exported ", 180000)) << app.output;
    EXPECT_FALSE (app.output.contains ("export FAILED")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[groove] done |", 60000)) << app.output;
    const auto path =
        app.output.fromFirstOccurrenceOf ("[groove] exported ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const juce::File exported (path.trim());
    ASSERT_TRUE (exported.existsAsFile()) << path;

    // Eight bars at 120 BPM: 16 seconds.
    const auto info = test::tools::probe (exported);
    EXPECT_EQ (info.at ("codec_name").substring (0, 4), "pcm_") << "a WAV";
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), 16.0, 0.05);

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    const auto saved = ombrex::LibraryFile::read (data.file ("library.json"));
    bool listed = false;
    for (const auto& t : saved.tracks)
        listed = listed || juce::File (t.path) == exported;
    EXPECT_TRUE (listed) << "the export is a library track";

    const auto groove = ombrex::sampler::Groove::fromVar (juce::JSON::parse (data.file ("Groove").getChildFile ("groove.json")));
    ASSERT_EQ (groove.phrases.size(), 1u);
    ASSERT_FALSE (groove.tracks[1].clips.empty());
    EXPECT_TRUE (groove.tracks[1].clips[0].reverse);
    EXPECT_DOUBLE_EQ (groove.tracks[1].clips[0].gainDb, -6.0);
}

//==============================================================================
// A take that can't be saved at the quit: the groove's Phrases folder is a small disk
// that the take's audio doesn't fit on. Every road of the quit asks first; Cancel stays
// with the take, Try Again saves it once there is room, and Quit Anyway writes its audio
// into the data folder and ends.

namespace
{
/** A small tmpfs mounted on a folder while the object lives (the tests run as root). */
class SmallDisk
{
public:
    SmallDisk (const juce::File& f, int kilobytes) : folder (f)
    {
        folder.createDirectory();
        mounted = e2e::run ("mount -t tmpfs -o size=" + juce::String (kilobytes) + "k tamberlo-test '" + folder.getFullPathName()
                            + "' 2>/dev/null")
            == 0;
    }
    ~SmallDisk()
    {
        if (mounted && e2e::run ("umount '" + folder.getFullPathName() + "'") != 0)
            e2e::run ("umount -l '" + folder.getFullPathName() + "'");
    }
    /// Makes room: the same disk, larger.
    bool grow (int kilobytes) const
    {
        return e2e::run ("mount -o remount,size=" + juce::String (kilobytes) + "k '" + folder.getFullPathName() + "'") == 0;
    }

    const juce::File folder;
    bool mounted = false;
};

/** The program on the groove screen of a two-bar groove whose Phrases folder is a 64 KB
    disk, with a take on a new recording lane that couldn't be saved there. */
struct FullDiskTake
{
    decks_e2e::JackServer jack;
    TestDisplay display;
    test::TempDataFolder data;
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<Program> app;
    Window window = 0;
    juce::File home; ///< the program's home folder, when set before start()

    /// False (with the test failed or skipped) when the take couldn't be set up.
    bool start()
    {
        EXPECT_TRUE (jack.running) << "jackd did not start";
        EXPECT_NE (display.get(), nullptr) << "no display";
        if (! jack.running || display.get() == nullptr)
            return false;
        ombrex::sampler::Groove seed;
        seed.bars = 2; // a take from its start runs to the groove's end (4 s at 120 BPM) and ends by itself
        const auto grooveFile = data.file ("Groove").getChildFile ("groove.json");
        EXPECT_TRUE (grooveFile.getParentDirectory().createDirectory());
        EXPECT_TRUE (grooveFile.replaceWithText (juce::JSON::toString (seed.toVar())));
        disk = std::make_unique<SmallDisk> (data.file ("Groove").getChildFile ("Phrases"), 64);
        if (! disk->mounted)
            return false;

        auto environment = decks_e2e::jackEnvironment (jack, "1440x820");
        if (home != juce::File())
            environment.set ("HOME", home.getFullPathName());
        app = std::make_unique<Program> (data.folder, "groove", environment);
        window = display.waitFor ("Tamberlo", app->pid, 90000);
        EXPECT_NE (window, 0u) << app->output;
        if (window == 0)
            return false;
        EXPECT_TRUE (app->step ("click:@Add+recording+track", 60000)) << app->output;
        EXPECT_TRUE (app->step ("click:@Record+take", 60000)) << app->output;
        const bool failed = app->waitForOutput ("[app] message box \"Something went wrong\": Couldn't save the take in", 120000);
        EXPECT_TRUE (failed) << app->output;
        // The box that says so goes; the take stays in memory.
        return failed && app->step ("click:@OK", 60000);
    }

    /// Ends the program by `road` ("SIGINT", "SIGTERM" or "close") and waits for the question.
    /// An event can go unseen on a loaded machine: sent again until the question comes, which
    /// a second one never asks twice.
    bool quitBy (const juce::String& road, int& from)
    {
        from = app->output.length();
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            if (road == "close")
                display.close (window);
            else
                ::kill (app->pid, road == "SIGINT" ? SIGINT : SIGTERM);
            if (app->waitForOutputAfter (
                    from, "[app] asking before the quit \"Your take isn't saved\": A take on Rec 1 couldn't be saved in", 6000))
                return true;
        }
        return false;
    }
};

/// The WAV files in a folder.
juce::Array<juce::File> wavsIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
}
}

TEST (EndToEndGroove, AnUnsavedTakeIsAskedAboutAtEveryQuitAndQuitAnywayKeepsItsAudio)
{
    FullDiskTake take;
    if (! take.start())
    {
        if (take.disk != nullptr && ! take.disk->mounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk can't be made";
        return;
    }
    auto& app = *take.app;
    const auto kept = take.data.file ("Kept takes");

    // The window's close and SIGTERM ask, with the take written into the data folder before
    // the question; Cancel stays, the take still kept (the next road asks again, writing no
    // second copy).
    for (const auto* road : { "close", "SIGTERM" })
    {
        SCOPED_TRACE (road);
        int from = 0;
        ASSERT_TRUE (take.quitBy (road, from)) << app.output;
        EXPECT_NE (take.display.waitFor ("Your take isn't saved", app.pid, 60000), 0u) << app.output;
        if (juce::String (road) == "close")
            e2e::screenshot ("quit-question-unsaved-take");
        EXPECT_EQ (wavsIn (kept).size(), 1) << "written before the question";
        ASSERT_TRUE (app.step ("click:@Cancel", 60000)) << app.output;
        EXPECT_FALSE (app.output.indexOf (from, "[app] quitting") >= 0) << app.output;
        EXPECT_EQ (wavsIn (kept).size(), 1);
    }

    // SIGINT asks too (the program stayed), saying where the take went; Quit Anyway ends.
    int from = 0;
    ASSERT_TRUE (take.quitBy ("SIGINT", from)) << app.output;
    EXPECT_FALSE (app.output.contains ("[app] quitting")) << app.output;
    EXPECT_TRUE (app.output.indexOf (from,
                                     "It was written as WAV audio into \"" + kept.getFullPathName()
                                         + "\": Quit Anyway leaves it there, out of the groove.")
                 >= 0)
        << app.output;
    ASSERT_TRUE (app.step ("click:@Quit+Anyway", 60000)) << app.output;
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    const auto files = wavsIn (kept);
    ASSERT_EQ (files.size(), 1) << app.output;
    EXPECT_TRUE (app.output.contains ("[groove] a take that couldn't be saved was written to " + files[0].getFullPathName()))
        << app.output;
    EXPECT_FALSE (app.output.contains ("were lost at closing")) << app.output;
    // Two bars at 120 BPM, as the groove's own phrase files are written.
    const auto info = test::tools::probe (files[0]);
    EXPECT_EQ (info.at ("codec_name").substring (0, 4), "pcm_") << "a WAV";
    EXPECT_NEAR (info.at ("duration").getDoubleValue(), 4.0, 0.05);
}

TEST (EndToEndGroove, TryAgainAtTheQuitSavesTheTakeOnceThereIsRoom)
{
    FullDiskTake take;
    if (! take.start())
    {
        if (take.disk != nullptr && ! take.disk->mounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk can't be made";
        return;
    }
    auto& app = *take.app;
    int from = 0;
    ASSERT_TRUE (take.quitBy ("SIGINT", from)) << app.output;
    ASSERT_TRUE (take.disk->grow (64 * 1024));
    ASSERT_TRUE (app.step ("click:@Try+Again", 60000)) << app.output;
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    // The copy written before the question goes once the take is in the groove.
    EXPECT_TRUE (wavsIn (take.data.file ("Kept takes")).isEmpty()) << app.output;
    const auto groove =
        ombrex::sampler::Groove::fromVar (juce::JSON::parse (take.data.file ("Groove").getChildFile ("groove.json")));
    ASSERT_EQ (groove.phrases.size(), 1u) << app.output;
    EXPECT_EQ (groove.phrases[0].name, "Rec 1 take 1");
    EXPECT_TRUE (take.disk->folder.getChildFile (groove.phrases[0].file).existsAsFile());
}

TEST (EndToEndGroove, ALogoutsKillWhileTheQuestionWaitsLosesNoTake)
{
    // A desktop's logout: SIGTERM, the question shown, SIGKILL a while later.
    FullDiskTake take;
    if (! take.start())
    {
        if (take.disk != nullptr && ! take.disk->mounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk can't be made";
        return;
    }
    auto& app = *take.app;
    int from = 0;
    ASSERT_TRUE (take.quitBy ("SIGTERM", from)) << app.output;
    ::kill (app.pid, SIGKILL);
    app.waitForExit (60000);
    const auto files = wavsIn (take.data.file ("Kept takes"));
    ASSERT_EQ (files.size(), 1) << app.output;
    EXPECT_NEAR (test::tools::probe (files[0]).at ("duration").getDoubleValue(), 4.0, 0.05) << "the whole take";
}

TEST (EndToEndGroove, WhenNoKeptTakesFolderCanBeWrittenTheQuestionSaysSoAndWaits)
{
    test::TempDataFolder home;
    FullDiskTake take;
    take.home = home.folder;
    // Files where both kept-takes folders would go.
    ASSERT_TRUE (take.data.file ("Kept takes").replaceWithText ("not a folder"));
    ASSERT_TRUE (home.file ("Tamberlo kept takes").replaceWithText ("not a folder"));
    if (! take.start())
    {
        if (take.disk != nullptr && ! take.disk->mounted)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk can't be made";
        return;
    }
    auto& app = *take.app;
    int from = 0;
    ASSERT_TRUE (take.quitBy ("SIGTERM", from)) << app.output;
    EXPECT_TRUE (app.output.indexOf (from,
                                     "It couldn't be written into \"" + take.data.file ("Kept takes").getFullPathName()
                                         + "\" nor into \"" + home.file ("Tamberlo kept takes").getFullPathName()
                                         + "\" either: Quit Anyway loses it.")
                 >= 0)
        << app.output;
    EXPECT_FALSE (app.output.contains ("Quit Anyway writes")) << "no promise it can't keep";
    EXPECT_NE (take.display.waitFor ("Your take isn't saved", app.pid, 60000), 0u) << app.output;
    e2e::screenshot ("quit-question-take-nowhere-to-keep");
    // The quit waits for the answer: a second signal ends nothing, and the question is still
    // there to be answered.
    ::kill (app.pid, SIGTERM);
    ASSERT_TRUE (app.step ("click:@Quit+Anyway", 60000)) << app.output;
    EXPECT_EQ (test::linesWith (app.output, "[app] quitting").size(), 0) << "nothing ended before the answer";
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    EXPECT_TRUE (app.output.contains ("[groove] a take on Rec 1 couldn't be written into")) << app.output;
}
