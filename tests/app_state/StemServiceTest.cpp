/*
 * Runs StemService against a real library, real FLAC files and small ONNX models, and checks that
 * the library's record of a track agrees with the stem folders on disk. The usual path is to add a
 * track, start the service, enqueue, wait until the track has settled, then compare status, count,
 * reports and folders. Where timing matters, a hook holds the stems thread at a known point, the
 * test acts while it is held, and then it signals the gate. Other hooks make writes, file closing
 * or folder moves fail. The service has to stop before its folders are deleted or the locals its
 * hooks refer to go away.
 */
#include "stems/StemService.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "stems/DemucsSeparator.h"
#include "../stems/StemTestSupport.h"
#include <gtest/gtest.h>

using ombrex::StemStatus;
namespace StemCache = ombrex::StemCache;

namespace
{
/** Holds the stems thread at one point until the test lets it go. */
struct Gate
{
    // The event resets itself and remembers a signal that arrives early, so a release sent before
    // the thread starts to wait is not lost.
    juce::WaitableEvent released;
    std::atomic<bool> reached { false };
    // Setting the flag before waiting lets the test poll for the moment the thread is held. The
    // wait ends by itself after 30 seconds, so a test that fails before it signals still lets the
    // thread finish.
    void block()
    {
        reached = true;
        released.wait (30000);
    }
};

/** A stem file stream that can hold the thread, refuse writes or fail to finish. */
class TestStream final : public juce::OutputStream
{
public:
    // The two "After" modes act once a single stream has been asked to take more than 8192 bytes.
    // The seek mode leaves writing alone and fails only when the stream is moved.
    enum class Mode
    {
        plain,
        blockAfter,
        refuseAfter,
        failSeek
    };
    // The gate may be null: then blockAfter writes straight through like plain.
    TestStream (const juce::File& f, Mode m, std::shared_ptr<Gate> g) : inner (f), mode (m), gate (std::move (g)) {}

    void flush() override { inner.flush(); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    // A FLAC writer goes back to the start to complete its header once the last sample is in, so
    // refusing the seek breaks a file whose audio was all accepted.
    bool setPosition (juce::int64 p) override { return mode == Mode::failSeek ? false : inner.setPosition (p); }
    bool write (const void* data, size_t bytes) override
    {
        // Bytes are counted before the check, so the write that crosses the limit is itself held
        // or refused: a total of 8192 still passes, 8193 does not. The count never goes down, so
        // after the first refusal all later writes to this stream fail too.
        written += bytes;
        if (written > 8192)
        {
            if (mode == Mode::refuseAfter)
                return false;
            // The streams of a split share one gate. The exchange lets only the first stream past
            // the limit wait; the others find the flag already set and carry on.
            if (mode == Mode::blockAfter && gate != nullptr && ! gate->reached.exchange (true))
                gate->released.wait (30000);
        }
        return inner.write (data, bytes);
    }

private:
    juce::FileOutputStream inner;
    Mode mode;
    std::shared_ptr<Gate> gate;
    size_t written = 0;
};

// Collects the progress values seen while a track is splitting. It registers itself with the
// library, so it must be destroyed before the library is.
struct ProgressLog : juce::ChangeListener
{
    ombrex::Library& library;
    juce::String id;
    std::vector<double> seen;
    ProgressLog (ombrex::Library& l, juce::String i) : library (l), id (std::move (i)) { library.addChangeListener (this); }
    ~ProgressLog() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // Change messages can be merged, so the list may miss steps. The final 1.0 belongs to the
        // ready state and is not recorded here, and a track that has been removed is ignored.
        if (auto* t = library.track (id); t != nullptr && t->stemStatus == StemStatus::splitting)
            seen.push_back (t->splitProgress);
    }
};

// Members are destroyed in reverse order, so the temporary folder, declared first, outlives
// everything that uses paths in it. A test can override a model path with a ScopedEnv of its own
// in an inner scope.
class StemServiceTest : public ::testing::Test
{
protected:
    test::TempDataFolder data;
    test::ScopedEnv four { "OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName() };
    test::ScopedEnv six { "OMBREX_STEM_MODEL_6S", stemtest::models().getChildFile ("htdemucs_6s.onnx").getFullPathName() };
    ombrex::Library library;
    std::unique_ptr<StemService> service;
    juce::StringArray reports;
    std::vector<ombrex::BoxKind> kinds;

    // The report lists are declared after the service and would be destroyed before it. Stopping
    // the service here means its callback cannot reach them once they are gone.
    void TearDown() override { service.reset(); }

    // The callback is attached after construction, so anything reported by the constructor itself
    // would not be recorded. A new service is also built before the old one is released, which is
    // why tests that restart call reset first.
    void start (StemService::Hooks hooks = {})
    {
        service = std::make_unique<StemService> (library, std::move (hooks));
        service->onReport = [this] (const ombrex::Notice& notice) {
            reports.add (notice.message);
            kinds.push_back (notice.kind);
        };
    }

    // The title doubles as the file name, which is why report texts can be predicted from it. With
    // write set to false no audio file is made and the seconds are ignored.
    juce::String addTrack (const juce::String& title, double seconds, bool write = true)
    {
        ombrex::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = title;
        t.path = data.file (title + ".wav").getFullPathName();
        if (write)
        {
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns one. At 44100 Hz, 2.0 seconds become 88200 samples.
            EXPECT_TRUE (stemtest::writeWav (juce::File (t.path), (int) (seconds * 44100.0), 44100.0, 2, stemtest::music));
        }
        library.addTrack (t);
        return t.id;
    }

    // The identifier must be in the library, as the pointer is dereferenced unchecked. Tests that
    // remove a track call library.track and compare with null instead.
    const ombrex::Track& track (const juce::String& id) { return *library.track (id); }
    /// Changes the track as the program does, through the library.
    void change (const juce::String& id, const std::function<void (ombrex::Track&)>& edit) { library.edit (id, edit); }

    /// Writes a complete older four-stem folder of 1000 samples per stem.
    void writeOldStems (const juce::String& id)
    {
        // The length of 1000 serves as a marker: a fresh split has the length of its track, 44100
        // samples for one second, so vocalsLength tells old stems from new ones. A failed ASSERT
        // leaves only this helper, not the calling test.
        for (auto kind : ombrex::stemList (4))
            ASSERT_TRUE (stemtest::writeFlac (StemCache::file (id, kind), 1000, [] (int) { return 0.1f; }));
    }

    // Returns -1 when the vocals file is missing or is not FLAC, which matches no length a test
    // expects.
    static juce::int64 vocalsLength (const juce::String& id)
    {
        std::unique_ptr<juce::AudioFormatReader> r (juce::FlacAudioFormat().createReaderFor (
            new juce::FileInputStream (StemCache::file (id, ombrex::StemKind::vocals)), true));
        return r != nullptr ? r->lengthInSamples : -1;
    }

    // A split is real work: under the thread sanitizer on a loaded machine a 20-second track
    // took longer than a minute, so the bound only catches a hang.
    bool settled (const juce::String& id, int ms = 300000)
    {
        // Both conditions are needed: leaving the queue and the status change in the library need
        // not happen together. A removed track counts as settled, and so does a failed or
        // cancelled one, so tests still check the status afterwards. Call it only after enqueue,
        // or it returns at once.
        return stemtest::waitUntil (
            [&] {
                auto* t = library.track (id);
                return ! service->isQueued (id) && (t == nullptr || t->stemStatus != StemStatus::splitting);
            },
            ms);
    }

    static StemService::Hooks holdAtFirstStemFile (std::shared_ptr<Gate> gate)
    {
        // The counter is shared because the hook is a std::function and may be copied; all copies
        // must agree on which opening was the first. Later stem files open without waiting.
        auto opened = std::make_shared<std::atomic<int>> (0);
        StemService::Hooks hooks;
        hooks.openStemStream = [gate, opened] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            if ((*opened)++ == 0)
                gate->block();
            return std::make_unique<juce::FileOutputStream> (f);
        };
        return hooks;
    }

    // Every stem file opened through this hook gets a TestStream with the same mode and gate, but
    // each one counts its own bytes.
    static StemService::Hooks useStreams (TestStream::Mode mode, std::shared_ptr<Gate> gate = nullptr)
    {
        StemService::Hooks hooks;
        hooks.openStemStream = [mode, gate] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            return std::make_unique<TestStream> (f, mode, gate);
        };
        return hooks;
    }
};
}

TEST_F (StemServiceTest, SplitsIntoFourAndSixFlacStemsThatReloadAtTheNextStart)
{
    for (int count : { 4, 6 })
    {
        const auto id = addTrack ("Song " + juce::String (count), 20.0);
        start();
        ProgressLog log (library, id);
        service->enqueue ({ id }, count, false);
        // The status changes within the enqueue call itself, before any work is done.
        EXPECT_EQ (track (id).stemStatus, StemStatus::splitting);
        ASSERT_TRUE (settled (id));

        EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
        EXPECT_EQ (track (id).stemStatus, StemStatus::ready);
        EXPECT_EQ (track (id).splitProgress, 1.0);
        EXPECT_EQ (track (id).stemCount, count);
        EXPECT_EQ (StemCache::stemsFor (id), ombrex::stemList (count));
        EXPECT_FALSE (StemCache::partialFolder (id).exists());
        // 20 s are four segments: progress moves in quarters.
        for (double p : log.seen)
            EXPECT_DOUBLE_EQ (p * 4.0, std::round (p * 4.0)) << p;

        // Real FLAC files: the reference decoder accepts them, 24-bit stereo 44.1 kHz, whole length.
        juce::StringArray command { "flac", "-t", "-s" };
        // Input and stems go through the same loader, so they can be compared sample by sample.
        auto input = ombrex::DemucsSeparator::loadStereo (juce::File (track (id).path));
        std::vector<float> sum (input->left.size(), 0.0f);
        const auto stems = StemCache::files (id);
        ASSERT_TRUE (stems.has_value());
        for (auto& stem : *stems)
        {
            command.add (stem.file.getFullPathName());
            std::unique_ptr<juce::AudioFormatReader> r (
                juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (stem.file), true));
            ASSERT_NE (r, nullptr);
            EXPECT_EQ (r->bitsPerSample, 24u);
            EXPECT_EQ (r->numChannels, 2u);
            EXPECT_EQ (r->sampleRate, 44100.0);
            auto decoded = ombrex::DemucsSeparator::loadStereo (stem.file);
            // Besides checking that nothing was cut off or padded, this keeps the index in the
            // loop below within the decoded samples.
            ASSERT_EQ (decoded->left.size(), input->left.size());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += decoded->left[i];
        }
        juce::ChildProcess flac;
        // Needs the flac command-line tool on the machine. With -t it decodes the files without
        // writing anything and gives a non-zero exit code if one is damaged.
        ASSERT_TRUE (flac.start (command));
        flac.waitForProcessToFinish (30000);
        EXPECT_EQ (flac.getExitCode(), 0u) << flac.readAllProcessOutput();

        // The generated network shares the input out: the stems add back up to it.
        float worst = 0.0f;
        // The first and last 4096 samples are left out of the comparison. The unsigned subtraction
        // needs more than 4096 samples; 20 seconds give 882000.
        for (size_t i = 4096; i < sum.size() - 4096; ++i)
            worst = std::max (worst, std::abs (sum[i] - input->left[i]));
        EXPECT_LT (worst, 1e-3f);

        // The vocals carry a clear share of an audible track.
        ASSERT_TRUE (stemtest::waitUntil ([&] { return track (id).vocalPresence.has_value(); }, 30000));
        EXPECT_DOUBLE_EQ (*track (id).vocalPresence, 1.0);

        // Next start: the record knows nothing, the disk does.
        service.reset();
        change (id, [] (ombrex::Track& t) {
            t.stemStatus = StemStatus::notSplit;
            t.stemCount = 0;
            t.splitProgress = 0.0;
        });
        start();
        EXPECT_EQ (track (id).stemStatus, StemStatus::ready);
        EXPECT_EQ (track (id).stemCount, count);
        EXPECT_EQ (track (id).splitProgress, 1.0);
        // Stopping the service first lets the library be emptied and the next count begin with
        // nothing running.
        service.reset();
        library.setTracks ({});
    }
}

// The first track is held in its first stem file while the others are queued behind it, so the
// queue can be inspected at rest before it is let go.
TEST_F (StemServiceTest, QueueSplitsInOrderOnceEachAndSkipsReadyTracksUnlessForced)
{
    const auto first = addTrack ("First", 2.0);
    const auto a = addTrack ("A", 2.0);
    const auto b = addTrack ("B", 2.0);
    const auto c = addTrack ("C", 2.0);
    auto gate = std::make_shared<Gate>();
    juce::StringArray order;
    std::mutex orderLock;
    auto opened = std::make_shared<std::atomic<int>> (0);
    StemService::Hooks hooks;
    // A split opens drums.flac once, so one entry in the list stands for one split. The parent
    // folder is named after the track with ".partial" added, and dropping that extension leaves
    // the identifier. The hook runs on the stems thread, hence the lock.
    hooks.openStemStream = [&, gate, opened] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
        if (f.getFileName() == "drums.flac")
        {
            std::lock_guard<std::mutex> g (orderLock);
            order.add (f.getParentDirectory().getFileNameWithoutExtension());
        }
        if ((*opened)++ == 0)
            gate->block();
        return std::make_unique<juce::FileOutputStream> (f);
    };
    start (std::move (hooks));

    service->enqueue ({ first }, 4, false);
    ASSERT_TRUE (stemtest::waitUntil ([&] { return gate->reached.load(); }));
    // The same track twice in one call must give one queue entry.
    service->enqueue ({ a, a }, 4, false);
    service->enqueue ({ b }, 6, false);
    // Only the third track is new here. The one already queued keeps its count of four, the
    // running one is not added again and the unknown identifier is dropped. No count is passed, so
    // the third gets the default of six.
    service->split ({ c, a, first, "NO-SUCH-TRACK" });
    EXPECT_EQ (service->runningTrack(), first);
    EXPECT_EQ (service->splitStemCount (first), 4);
    EXPECT_EQ (service->splitStemCount (a), 4);
    EXPECT_EQ (service->splitStemCount (b), 6);
    EXPECT_EQ (service->splitStemCount (c), 6);
    // Zero means that the track is neither waiting nor running.
    EXPECT_EQ (service->splitStemCount ("NO-SUCH-TRACK"), 0);
    gate->released.signal();

    for (auto& id : { first, a, b, c })
        ASSERT_TRUE (settled (id));
    // Shows the order and also that nothing ran twice: a duplicate would add a fifth entry.
    EXPECT_EQ (order.joinIntoString (","), first + "," + a + "," + b + "," + c);
    EXPECT_EQ (track (b).stemCount, 6);

    // Ready tracks are only split again when forced.
    service->split ({ a });
    EXPECT_FALSE (service->isQueued (a));
    service->enqueue ({ a }, 6, true);
    EXPECT_TRUE (service->isQueued (a));
    ASSERT_TRUE (settled (a));
    EXPECT_EQ (track (a).stemCount, 6);
    // Four splits from the queue and the forced one.
    EXPECT_EQ (order.size(), 5);
    service.reset(); // the hook refers to this test's locals
}

TEST_F (StemServiceTest, MissingNetworksAreReportedAndSixFallsBackToFour)
{
    const auto id = addTrack ("Lonely", 1.0);
    test::ScopedEnv noSix ("OMBREX_STEM_MODEL_6S", data.file ("none/htdemucs_6s.onnx").getFullPathName());
    {
        // Lives only in this block. When it ends, the fixture's path to the four-stem model
        // applies again, while the six-stem one stays missing.
        test::ScopedEnv noFour ("OMBREX_STEM_MODEL", data.file ("none/htdemucs.onnx").getFullPathName());
        start();
        service->split ({ id });
        EXPECT_FALSE (service->isQueued (id));
        EXPECT_EQ (track (id).stemStatus, StemStatus::notSplit);
        ASSERT_EQ (reports.size(), 1);
        EXPECT_EQ (reports[0], StemService::unavailableReason (6));
        EXPECT_EQ (kinds[0], ombrex::BoxKind::guidance) << "a model to install is no failure";
        EXPECT_TRUE (reports[0].startsWith ("The stem separation model isn't installed. Put htdemucs.onnx (four stems) or "
                                            "htdemucs_6s.onnx (six stems) in "))
            << "with neither model, choosing four stems wouldn't help";
    }
    // The wording depends on what is installed: with a four-stem model present, only the six-stem
    // one is named as missing. An empty reason means that the count is available.
    EXPECT_TRUE (StemService::unavailableReason (6).startsWith ("The 6-stem separation model isn't installed."));
    EXPECT_TRUE (StemService::unavailableReason (4).isEmpty());
    // The same service now accepts the track it turned down before, so models are looked up at
    // each request and no restart is needed.
    service->split ({ id });
    EXPECT_EQ (service->splitStemCount (id), 4);
    ASSERT_TRUE (settled (id));
    EXPECT_EQ (track (id).stemCount, 4);
}

TEST_F (StemServiceTest, CancelKeepsTheTrackConsistentWithItsStemsOnDisk)
{
    // During inference (the network is told to stop) and between segments (the
    // progress check), with and without an older complete split on disk.
    for (bool duringInference : { true, false })
    {
        for (bool hadStems : { true, false })
        {
            SCOPED_TRACE (juce::String (duringInference ? "inference " : "between ") + (hadStems ? "old stems" : "no stems"));
            // Twenty seconds make several segments, so work remains when the split is let go and
            // the cancel has something to stop.
            const auto id = addTrack ("Cancelled", 20.0);
            if (hadStems)
                writeOldStems (id);
            auto gate = std::make_shared<Gate>();
            if (duringInference)
                start (holdAtFirstStemFile (gate));
            else
                start (useStreams (TestStream::Mode::blockAfter, gate));

            // Forced, because a track with old stems is ready and would be skipped otherwise.
            service->enqueue ({ id }, 4, true);
            ASSERT_TRUE (stemtest::waitUntil ([&] { return gate->reached.load(); }));
            // Cancelling while the thread is held makes sure that the request arrives in the
            // middle of the split and not after its end.
            service->cancel ({ id });
            gate->released.signal();
            ASSERT_TRUE (settled (id));
            // Gives late messages time to arrive, so that a stray report or status change would
            // show in the checks below.
            test::pumpMessages (50);

            EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
            EXPECT_FALSE (StemCache::partialFolder (id).exists());
            // What a cancelled track returns to depends on the finished stems on disk: ready with
            // four stems if they exist, otherwise as if it had never been split.
            EXPECT_EQ (track (id).stemStatus, hadStems ? StemStatus::ready : StemStatus::notSplit);
            EXPECT_EQ (track (id).splitProgress, hadStems ? 1.0 : 0.0);
            EXPECT_EQ (track (id).stemCount, hadStems ? 4 : 0);
            if (hadStems)
            {
                EXPECT_EQ (vocalsLength (id), 1000); // the old stems, untouched
            }
            // The service stops before the folders go, so nothing writes into them while they are
            // deleted and the next round starts empty.
            service.reset();
            library.setTracks ({});
            StemCache::root().deleteRecursively();
        }
    }
}

TEST_F (StemServiceTest, StartRemovesPartialFoldersOfKilledSplits)
{
    const auto id = addTrack ("Killed", 1.0);
    writeOldStems (id);
    // An identifier without a track in the library: the cleanup goes by the folders it finds, not
    // by the list of tracks.
    const auto orphan = juce::Uuid().toDashedString().toUpperCase();
    for (auto& name : { id, orphan })
        ASSERT_TRUE (StemCache::partialFolder (name).getChildFile ("vocals.flac").create().wasOk());
    // Has the right ending, but the part before it is no identifier, so the folder must be left
    // alone.
    const auto notOurs = StemCache::root().getChildFile ("holiday.partial");
    ASSERT_TRUE (notOurs.createDirectory().wasOk());
    start();
    EXPECT_FALSE (StemCache::partialFolder (id).exists());
    EXPECT_FALSE (StemCache::partialFolder (orphan).exists());
    EXPECT_TRUE (notOurs.isDirectory()) << "only folders our splits make are removed";
    EXPECT_EQ (StemCache::stemsFor (id).size(), 4u) << "the finished stems stay";
    EXPECT_EQ (track (id).stemStatus, StemStatus::ready);
}

TEST_F (StemServiceTest, CancelOfAWaitingTrackRestoresItsOldState)
{
    const auto busy = addTrack ("Busy", 2.0);
    const auto waiting = addTrack ("Waiting", 2.0);
    writeOldStems (waiting);
    auto gate = std::make_shared<Gate>();
    start (holdAtFirstStemFile (gate));
    EXPECT_EQ (track (waiting).stemStatus, StemStatus::ready);
    // Held at its first file, this split keeps the second track waiting in the queue for as long
    // as the test needs.
    service->enqueue ({ busy }, 4, false);
    service->enqueue ({ waiting }, 4, true);
    ASSERT_TRUE (stemtest::waitUntil ([&] { return gate->reached.load(); }));
    // The splitting status covers waiting as well as running tracks.
    EXPECT_EQ (track (waiting).stemStatus, StemStatus::splitting);
    service->cancel ({ waiting });
    // Checked while the gate is still closed: a waiting track leaves the queue and gets its state
    // back at once, without the stems thread having to move on.
    EXPECT_FALSE (service->isQueued (waiting));
    EXPECT_EQ (track (waiting).stemStatus, StemStatus::ready);
    EXPECT_EQ (track (waiting).splitProgress, 1.0);
    gate->released.signal();
    ASSERT_TRUE (settled (busy));
    // Still 1000 samples and not the 88200 of a new split, so the cancelled track was not
    // processed after the busy one.
    EXPECT_EQ (vocalsLength (waiting), 1000);
}

TEST_F (StemServiceTest, FailedWritesAndMovesFailTheSplitAndKeepTheOldStems)
{
    enum class Fault
    {
        refusedWrite,
        failedClose,
        failedMove
    };
    for (auto fault : { Fault::refusedWrite, Fault::failedClose, Fault::failedMove })
    {
        SCOPED_TRACE ((int) fault);
        const auto id = addTrack ("Faulty", 3.0);
        writeOldStems (id);
        StemService::Hooks hooks;
        if (fault == Fault::refusedWrite)
            hooks = useStreams (TestStream::Mode::refuseAfter);
        else if (fault == Fault::failedClose)
            hooks = useStreams (TestStream::Mode::failSeek);
        else
            hooks.moveFolder = [] (const juce::File& from, const juce::File& to) {
                // Only the move of the new stems into place is refused. Moves from other folders
                // go through, so the old stems can be set aside and then brought back, which the
                // checks for the replaced folder and the vocals length rely on.
                return from.getFileName().endsWith (".partial") ? false : from.moveFileTo (to);
            };
        start (std::move (hooks));

        service->enqueue ({ id }, 4, true);
        ASSERT_TRUE (settled (id));
        // The report may arrive after the status has settled, so it is waited for separately.
        ASSERT_TRUE (stemtest::waitUntil ([&] { return reports.size() > 0; }, 30000));

        const auto expected = fault == Fault::failedMove
            ? "Couldn't move the stems to " + StemCache::folder (id).getFullPathName() + "."
            : "Couldn't write stem files in " + StemCache::partialFolder (id).getFullPathName() + ".";
        EXPECT_EQ (reports[0], "Couldn't split Faulty: " + expected);
        EXPECT_EQ (kinds[0], ombrex::BoxKind::failure);
        // Failed does not mean that there are no stems: the old four are still on disk and the
        // count still says so.
        EXPECT_EQ (track (id).stemStatus, StemStatus::failed);
        EXPECT_FALSE (StemCache::partialFolder (id).exists());
        EXPECT_FALSE (StemCache::replacedFolder (id).exists());
        EXPECT_EQ (vocalsLength (id), 1000);
        EXPECT_EQ (track (id).stemCount, 4);

        service.reset();
        reports.clear();
        kinds.clear();
        library.setTracks ({});
        StemCache::root().deleteRecursively();
    }
}

TEST_F (StemServiceTest, UnreadableAudioUncreatableFolderAndWrongNetworkFailWithTheirTexts)
{
    const auto broken = addTrack ("Broken", 0.0, false);
    juce::File (track (broken).path).replaceWithText ("no audio here");
    const auto blocked = addTrack ("Blocked", 1.0);
    const auto mismatched = addTrack ("Mismatched", 1.0);
    start();

    // The failures run one at a time, and each step waits for its own report, so the position in
    // the list tells which track it belongs to.
    service->enqueue ({ broken }, 4, false);
    ASSERT_TRUE (settled (broken));
    ASSERT_TRUE (stemtest::waitUntil ([&] { return reports.size() == 1; }, 30000));
    EXPECT_EQ (reports[0], "Couldn't split Broken: Couldn't read Broken.wav.");
    EXPECT_EQ (track (broken).stemStatus, StemStatus::failed);
    EXPECT_FALSE (StemCache::partialFolder (broken).exists());

    // With a plain file in place of the stem folder, no folder can be created below it. It is
    // deleted again afterwards so that the later splits can work.
    StemCache::root().replaceWithText ("a file where the folder should be");
    service->enqueue ({ blocked }, 4, false);
    ASSERT_TRUE (settled (blocked));
    ASSERT_TRUE (stemtest::waitUntil ([&] { return reports.size() == 2; }, 30000));
    EXPECT_EQ (reports[1],
               "Couldn't split Blocked: Couldn't create " + StemCache::partialFolder (blocked).getFullPathName() + ".");
    StemCache::root().deleteFile();

    {
        // The variable for six stems points to the four-stem model, so the mismatch comes to light
        // only when the model is loaded.
        test::ScopedEnv wrong ("OMBREX_STEM_MODEL_6S", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
        service->enqueue ({ mismatched }, 6, false);
        ASSERT_TRUE (settled (mismatched));
        ASSERT_TRUE (stemtest::waitUntil ([&] { return reports.size() == 3; }, 30000));
        EXPECT_EQ (reports[2], "Couldn't split Mismatched: htdemucs.onnx separates 4 stems, not 6.");
    }
    // The failed load left no network behind: the next split loads the right one.
    service->enqueue ({ mismatched }, 6, false);
    ASSERT_TRUE (settled (mismatched));
    EXPECT_EQ (track (mismatched).stemStatus, StemStatus::ready);
    EXPECT_EQ (track (mismatched).stemCount, 6);

    // A report for a track that has gone names its file instead.
    const auto gone = addTrack ("Gone Song", 0.0, false);
    juce::File (track (gone).path).replaceWithText ("no audio");
    service->enqueue ({ gone }, 4, false);
    // The end of the range is exclusive: with four tracks this is 3 to 4, the last one. The track
    // goes right after it was queued, before the test waits for the report of its failure.
    library.eraseTracks (library.tracks().size() - 1, library.tracks().size()); // the track just added
    ASSERT_TRUE (stemtest::waitUntil ([&] { return reports.size() == 4; }, 30000));
    EXPECT_EQ (reports[3], "Couldn't split Gone Song: Couldn't read Gone Song.wav.");
}

TEST_F (StemServiceTest, RemovedTracksLoseTheirStemsButNeverWhileTheSplitWrites)
{
    const auto running = addTrack ("Running", 3.0);
    const auto idle = addTrack ("Idle", 1.0);
    writeOldStems (running);
    writeOldStems (idle);
    auto gate = std::make_shared<Gate>();
    // Holding a split that has already written some bytes makes sure that its partial folder is in
    // use when the track is removed.
    start (useStreams (TestStream::Mode::blockAfter, gate));
    service->enqueue ({ running }, 4, true);
    ASSERT_TRUE (stemtest::waitUntil ([&] { return gate->reached.load(); }));

    // Through the library's own removal, which hands the identifiers to the service.
    library.remove ({ running, idle });
    EXPECT_TRUE (library.tracks().empty());
    // Nothing is using the idle track's stems, so they are deleted during the call. Both folders
    // of the running track must wait until the stems thread has let go of them.
    EXPECT_FALSE (StemCache::folder (idle).exists());
    EXPECT_TRUE (StemCache::partialFolder (running).exists()); // still being written
    EXPECT_TRUE (StemCache::folder (running).exists());

    gate->released.signal();
    // An empty running track alone is not enough, as the deletion that was put off may come after
    // the split has ended.
    ASSERT_TRUE (
        stemtest::waitUntil ([&] { return service->runningTrack().isEmpty() && ! StemCache::folder (running).exists(); }));
    EXPECT_FALSE (StemCache::partialFolder (running).exists());
    EXPECT_FALSE (StemCache::replacedFolder (running).exists());
    test::pumpMessages (50);
}

TEST_F (StemServiceTest, ClearCacheWaitsForTheRunningSplitBeforeDeletingItsFolders)
{
    const auto running = addTrack ("Running", 3.0);
    const auto other = addTrack ("Other", 1.0);
    writeOldStems (running);
    writeOldStems (other);
    auto gate = std::make_shared<Gate>();
    start (useStreams (TestStream::Mode::blockAfter, gate));
    service->enqueue ({ running }, 4, true);
    ASSERT_TRUE (stemtest::waitUntil ([&] { return gate->reached.load(); }));

    service->clearCache();
    EXPECT_FALSE (StemCache::folder (other).exists());
    EXPECT_TRUE (StemCache::partialFolder (running).exists());
    // The other track is reset within the call, without waiting for the split that is held.
    EXPECT_EQ (track (other).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (track (other).stemCount, 0);

    gate->released.signal();
    ASSERT_TRUE (stemtest::waitUntil ([&] {
        return service->runningTrack().isEmpty() && ! StemCache::folder (running).exists()
            && ! StemCache::partialFolder (running).exists();
    }));
    ASSERT_TRUE (settled (running));
    test::pumpMessages (100);
    // The running track had old stems, and a cancelled split would normally go back to them.
    // Clearing the cache discards them too, so it must end as not split.
    EXPECT_EQ (track (running).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (track (running).stemCount, 0);
}

TEST_F (StemServiceTest, StartReconcilesEveryTrackWithTheDisk)
{
    // None of these tracks has an audio file: what start decides here rests on the stem folders
    // and the recorded status.
    const auto onDisk = addTrack ("On disk", 0.0, false);
    const auto lost = addTrack ("Lost", 0.0, false);
    const auto failed = addTrack ("Failed", 0.0, false);
    const auto interrupted = addTrack ("Interrupted", 0.0, false);
    writeOldStems (onDisk);
    change (lost, [] (ombrex::Track& t) {
        t.stemStatus = StemStatus::ready;
        t.stemCount = 4;
    });
    // A failed status without stems is kept, unlike a ready status without stems, which is set
    // back to not split.
    change (failed, [] (ombrex::Track& t) { t.stemStatus = StemStatus::failed; });
    // Old stems moved aside by a split that never moved its new ones in.
    for (auto kind : ombrex::stemList (4))
        ASSERT_TRUE (stemtest::writeFlac (
            StemCache::replacedFolder (interrupted).getChildFile (juce::String (ombrex::stemRawValue (kind)) + ".flac"), 500,
            [] (int) { return 0.0f; }));
    start();
    EXPECT_EQ (track (onDisk).stemStatus, StemStatus::ready);
    EXPECT_EQ (track (onDisk).stemCount, 4);
    EXPECT_EQ (track (lost).stemStatus, StemStatus::notSplit);
    EXPECT_EQ (track (lost).stemCount, 0);
    EXPECT_EQ (track (failed).stemStatus, StemStatus::failed);
    // Ready with the replaced folder gone: start has put the old stems back in their place.
    EXPECT_EQ (track (interrupted).stemStatus, StemStatus::ready);
    EXPECT_FALSE (StemCache::replacedFolder (interrupted).exists());
}

TEST_F (StemServiceTest, VocalPresenceCountsAudibleSecondsWithClearVocals)
{
    // Both functions map a sample index to a level: one fills the vocals file, the other the
    // remaining three stems.
    struct Case
    {
        const char* name;
        int length;
        std::function<float (int)> vocals, rest;
        std::optional<double> expected;
    };
    // A step of 0.05 radians per sample is about 351 Hz at 44100 Hz, so one second holds hundreds
    // of periods and its loudness hardly depends on where it begins.
    auto tone = [] (float level) { return [level] (int i) { return level * std::sin ((float) i * 0.05f); }; };
    auto silence = [] (int) { return 0.0f; };
    auto afterOneSecond = [] (int i) { return i >= 44100 ? 0.3f * std::sin ((float) i * 0.05f) : 0.0f; };
    // The last two cases fix how the end of a track counts. 66150 samples leave 22050 after the
    // first second, half a window, which counts: one of two windows has vocals, 0.5. 61740 leave
    // 17640, which is dropped, so only the first second without vocals remains, 0. A silent track
    // has no audible second and gives 0 as well.
    const std::vector<Case> cases = {
        { "vocal throughout", 3 * 44100, tone (0.3f), tone (0.3f), 1.0 },
        { "silent vocals", 3 * 44100, silence, tone (0.5f), 0.0 },
        { "silent track", 3 * 44100, silence, silence, 0.0 },
        { "one and a half seconds", 66150, afterOneSecond, tone (0.3f), 0.5 },
        { "one point four seconds", 61740, afterOneSecond, tone (0.3f), 0.0 },
    };
    for (auto& c : cases)
    {
        const auto id = addTrack (c.name, 0.0, false);
        // In the first case the vocals are 0.3 in a sum of 1.2, a quarter and so well above a
        // tenth of the mix.
        for (auto kind : ombrex::stemList (4))
            ASSERT_TRUE (
                stemtest::writeFlac (StemCache::file (id, kind), c.length, kind == ombrex::StemKind::vocals ? c.vocals : c.rest));
    }
    // Six stems: measured against the sum of all six.
    const auto sixId = addTrack ("six", 0.0, false);
    for (auto kind : ombrex::stemList (6))
        ASSERT_TRUE (stemtest::writeFlac (StemCache::file (sixId, kind), 2 * 44100,
                                          kind == ombrex::StemKind::vocals ? tone (0.02f) : tone (0.05f)));
    const auto gone = addTrack ("gone", 0.0, false);
    writeOldStems (gone);

    start();
    StemCache::folder (gone).deleteRecursively(); // stems deleted behind the service's back
    juce::StringArray all;
    for (auto& t : library.tracks())
        all.add (t.id);
    service->measureVocals (all);
    service->measureVocals (all); // asking again while measuring queues nothing more
    // The track whose stems were deleted is left out, because it gets no value and the wait would
    // run to its limit.
    ASSERT_TRUE (stemtest::waitUntil (
        [&] {
            for (auto& t : library.tracks())
                if (t.id != gone && ! t.vocalPresence.has_value())
                    return false;
            return true;
        },
        120000));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_DOUBLE_EQ (*library.tracks()[i].vocalPresence, *cases[i].expected) << cases[i].name;
    // 0.02 against a sum of 0.02 + 5 × 0.05 = 0.27: below a tenth of the mix.
    EXPECT_DOUBLE_EQ (*track (sixId).vocalPresence, 0.0);
    test::pumpMessages (200);
    EXPECT_FALSE (track (gone).vocalPresence.has_value());

    writeOldStems (gone);
    // The earlier attempt without files does not stick: once the stems are back, the track can be
    // measured.
    service->measureVocals ({ gone });
    ASSERT_TRUE (stemtest::waitUntil ([&] { return track (gone).vocalPresence.has_value(); }, 30000));
    EXPECT_DOUBLE_EQ (*track (gone).vocalPresence, 0.0); // 1000 samples: shorter than half a window
}

// Uses no fixture, since AppState brings its own library and service. This checks how the two are
// connected.
TEST (StemServiceInAppState, TrackAddedToAMixIsSplitWhenANetworkIsInstalled)
{
    test::TempDataFolder data;
    test::ScopedEnv noSix ("OMBREX_STEM_MODEL_6S", data.file ("none/htdemucs_6s.onnx").getFullPathName());
    AppState state;
    ombrex::Track t;
    t.id = "5F0C2E4A-0000-4000-8000-00000000000A";
    t.title = "Mixed";
    t.path = data.file ("Mixed.wav").getFullPathName();
    ASSERT_TRUE (stemtest::writeWav (juce::File (t.path), 44100, 44100.0, 2, stemtest::music));
    state.library().addTrack (t);
    ASSERT_TRUE (state.library().onTrackNeedsStems);
    {
        // No network at all: nothing is queued and nothing is shown.
        test::ScopedEnv noFour ("OMBREX_STEM_MODEL", data.file ("none/htdemucs.onnx").getFullPathName());
        // Calls the callback directly, standing in for the library when a track is added to a mix.
        // Unlike a split the user asks for, it must stay silent when no model is installed.
        state.library().onTrackNeedsStems (t.id);
        EXPECT_FALSE (state.stems().isQueued (t.id));
        EXPECT_TRUE (state.stems().lastReport().isEmpty());
    }
    // Only the four-stem network: the configured six falls back to four.
    test::ScopedEnv four ("OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
    EXPECT_EQ (state.stems().stemCount(), 6);
    state.library().onTrackNeedsStems (t.id);
    EXPECT_EQ (state.stems().splitStemCount (t.id), 4);
    ASSERT_TRUE (stemtest::waitUntil ([&] { return state.library().track (t.id)->stemStatus == StemStatus::ready; }));
    EXPECT_EQ (state.library().track (t.id)->stemCount, 4);
}

TEST_F (StemServiceTest, DemoSplitsLibraryTracksOnceAnalysisIsDoneAndPrintsItsDiagnostics)
{
    const auto done = addTrack ("Already", 1.0);
    const auto todo = addTrack ("Todo", 1.0);
    for (auto kind : ombrex::stemList (4))
        ASSERT_TRUE (stemtest::writeFlac (StemCache::file (done, kind), 44100, [] (int) { return 0.1f; }));
    // Set before the service starts, as nothing in this test enqueues a track: the split comes
    // from the demo alone.
    test::ScopedEnv demo ("OMBREX_DEMO_SPLIT", "1");
    test::ScopedEnv count ("OMBREX_DEMO_SPLIT_STEMS", "4");
    start();
    // The track whose four stems are ready is skipped; the next one is split into four.
    ASSERT_TRUE (stemtest::waitUntil ([&] { return track (todo).stemStatus == StemStatus::ready; }));
    EXPECT_EQ (track (todo).stemCount, 4);
    EXPECT_EQ (vocalsLength (done), 44100);
    EXPECT_TRUE (reports.isEmpty());
}

TEST_F (StemServiceTest, RemovingSplitTracksFromTheLibraryDeletesTheirStemsOnly)
{
    const auto split = addTrack ("Split", 1.0);
    const auto kept = addTrack ("Kept", 1.0);
    start();
    service->enqueue ({ split, kept }, 4, false);
    ASSERT_TRUE (settled (split));
    ASSERT_TRUE (settled (kept));
    ASSERT_EQ (track (split).stemStatus, StemStatus::ready);
    ASSERT_TRUE (StemCache::folder (split).isDirectory());
    // Leftovers of an interrupted replacement go with the track too.
    ASSERT_TRUE (StemCache::replacedFolder (split).createDirectory());
    // Copied while the track still exists, because the path cannot be looked up after the removal.
    const juce::File audio (track (split).path);
    ASSERT_TRUE (StemCache::filesForAudio (audio).has_value());

    // The second entry is a real identifier with a path in front. It matches no track, and if it
    // were used to build a folder name it could lead outside the stem folder.
    library.remove ({ split, "../" + kept });
    EXPECT_EQ (library.track (split), nullptr);
    EXPECT_FALSE (StemCache::folder (split).exists());
    EXPECT_FALSE (StemCache::replacedFolder (split).exists());
    EXPECT_FALSE (StemCache::filesForAudio (audio).has_value()) << "the file-to-track map forgot it";
    // A name that is not an identifier never reaches a path; the other track keeps its stems.
    ASSERT_NE (library.track (kept), nullptr);
    EXPECT_EQ (track (kept).stemStatus, StemStatus::ready);
    EXPECT_EQ (StemCache::stemsFor (kept).size(), 4u);
    test::pumpMessages (50);
}

TEST_F (StemServiceTest, DemoRemovesTheRunningTrackAndItsFoldersGoOnlyAfterTheSplitStops)
{
    const auto id = addTrack ("Demo", 2.0);
    writeOldStems (id); // four older stems: a six-stem demo splits it again
    test::ScopedEnv demo ("OMBREX_DEMO_SPLIT", "1");
    test::ScopedEnv count ("OMBREX_DEMO_SPLIT_STEMS", "6");
    test::ScopedEnv remove ("OMBREX_DEMO_SPLIT_REMOVE", "3");
    auto gate = std::make_shared<Gate>();
    start (useStreams (TestStream::Mode::blockAfter, gate));

    // The demo's removal is a message-thread timer started with the split. Until the split is
    // held inside its first stem file the test pumps no messages, so the removal cannot run
    // before that however slow the machine is.
    ASSERT_TRUE (stemtest::waitUntil ([&] { return service->runningTrack() == id; }));
    // Sleeps instead of calling waitUntil, which would pump messages and could let the removal run
    // too early. Gives up after about a minute.
    for (int waited = 0; ! gate->reached.load() && waited < 60000; waited += 5)
        juce::Thread::sleep (5);
    ASSERT_TRUE (gate->reached.load());
    ASSERT_NE (library.track (id), nullptr);
    // From here messages are pumped again, so the demo's timer can fire while the split is still
    // held.
    ASSERT_TRUE (stemtest::waitUntil ([&] { return library.track (id) == nullptr; }));
    // The service goes on naming the track as running although the library no longer has it, and
    // this is what delays the deletion of its folders.
    EXPECT_EQ (service->runningTrack(), id);
    EXPECT_TRUE (StemCache::partialFolder (id).exists()) << "still being written";
    EXPECT_TRUE (StemCache::folder (id).exists());

    gate->released.signal();
    ASSERT_TRUE (stemtest::waitUntil ([&] { return service->runningTrack().isEmpty() && ! StemCache::folder (id).exists(); }));
    EXPECT_FALSE (StemCache::partialFolder (id).exists());
    test::pumpMessages (50);
}
