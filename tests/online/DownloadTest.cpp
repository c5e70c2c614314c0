/*
 * Runs real downloads against a server on the loopback address and checks what ends up on disk and
 * which sentence a failure carries. Data is written to a .part file beside the target and appears
 * under its final name only once complete, so most tests look at both names afterwards. Where
 * timing matters, the server holds a reply part-way while the download runs on its own thread; the
 * test then waits for the hold, inspects or acts, releases the server and joins. Stall tests pass
 * in their own clock and move it by hand rather than wait out the real time. Failures are compared
 * as text, with "(no error)" standing for success.
 */
#include "online/OnlineMusic.h"
#include "core/WebDeadline.h"
#include "CatalogueTestSupport.h"
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

using namespace ombrex;
using test::LoopbackServer;
namespace OM = ombrex::OnlineMusic;

namespace
{
// Also the sentence for a body that breaks off or stalls after some bytes arrived, not just for a
// refused connection.
const char* const connectFailure = "Couldn't connect to 127.0.0.1. Check your internet connection.";
// The number of seconds follows from the time-out passed in, here 1000 ms.
const char* const noAnswerIn1s = "127.0.0.1 didn't answer within 1 second. Try again later, or check your internet connection.";

// GoogleTest builds a new fixture for each test, so each starts with its own server and data
// folder. Member order matters: server refers into net, folder is built from temp and target from
// folder. Nothing here creates the Downloads folder; tests that need it beforehand do so
// themselves, and otherwise the download makes it.
struct Downloads : ::testing::Test
{
    test::CatalogueServer net;
    LoopbackServer& server = net.server;
    test::TempDataFolder temp;
    juce::File folder = temp.folder.getChildFile ("Downloads");
    juce::File target = folder.getChildFile ("song.mp3");

    // The suffix goes after the whole name, extension included: song.mp3 becomes song.mp3.part.
    static juce::File part (const juce::File& f) { return f.getSiblingFile (f.getFileName() + ".part"); }

    // Sorted because a directory listing comes in no fixed order, which lets tests compare the
    // joined names. Subfolders aren't searched, and a folder that doesn't exist gives an empty
    // list.
    juce::StringArray filesIn (const juce::File& dir) const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // A file that can't be read counts as not holding the data, so a missing file fails the check
    // too.
    static bool holds (const juce::File& file, const juce::MemoryBlock& data)
    {
        juce::MemoryBlock onDisk;
        return file.loadFileAsData (onDisk) && onDisk == data;
    }

    // Fills in only what a download needs; the other fields keep their defaults.
    static OnlineTrack track (const juce::String& artist, const juce::String& title, const juce::String& url,
                              const juce::String& format = "mp3")
    {
        OnlineTrack t;
        t.artist = artist;
        t.title = title;
        t.downloadURL = url;
        t.format = format;
        return t;
    }
};
}

TEST_F (Downloads, DataGrowsInThePartFileAndAppearsUnderItsNameWhenComplete)
{
    // The body is 1048576 bytes and the server pauses after 300000, so the first part is on its
    // way while the rest can't be.
    auto reply = LoopbackServer::bytes (1 << 20);
    reply.holdAfter = 300000;
    server.route ("/song", reply);

    // download blocks until it is done, hence the thread. The limit of 0 means no limit: the whole
    // body is kept.
    std::thread run ([&] { OM::download (server.url ("/song"), target, 0); });
    const bool held = server.waitForHeld (1, 30000);
    // Part-way through, the bytes so far are in the part file and nothing is under the name.
    const bool partGrew = test::waitUntil ([&] { return part (target).getSize() > 0; }, 30000);
    const bool targetSeenEarly = target.exists();
    // Release and join come before the first ASSERT. A failed ASSERT returns from the test at
    // once, and destroying a thread that hasn't been joined ends the whole process.
    server.release();
    run.join();
    ASSERT_TRUE (held);
    EXPECT_TRUE (partGrew) << part (target).getSize();
    EXPECT_FALSE (targetSeenEarly);
    EXPECT_TRUE (holds (target, reply.body));
    EXPECT_FALSE (part (target).exists());
    EXPECT_EQ (server.requests().back().headers["User-Agent"], "Ombrex/0.1 (Linux DJ app)");

    // An earlier file of the same name is replaced.
    const auto second = LoopbackServer::bytes (1000);
    server.route ("/other", second);
    OM::download (server.url ("/other"), target, 0, {});
    EXPECT_TRUE (holds (target, second.body));
}

TEST_F (Downloads, AStopRemovesThePartFileAndLeavesTheTargetAlone)
{
    auto reply = LoopbackServer::bytes (1 << 20);
    reply.holdAfter = 300000;
    server.route ("/song", reply);
    ASSERT_TRUE (folder.createDirectory());
    // Known content under the final name shows whether a stopped download touched it.
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    // Asked before the download starts, and while its body waits part-way.
    for (const bool beforeStart : { true, false })
    {
        // A new Stop for each round, since the previous one has already been requested.
        web::Stop stop;
        if (beforeStart)
            stop.request();
        juce::String failure;
        std::thread run ([&] { failure = test::failureOf ([&] { OM::download (server.url ("/song"), target, 0, &stop); }); });
        if (! beforeStart)
        {
            ASSERT_TRUE (server.waitForHeld (1, 30000));
            EXPECT_TRUE (test::waitUntil ([&] { return part (target).getSize() > 0; }, 30000));
            stop.request(); // the server still holds the rest
        }
        // Has to return while the server still holds the reply: the release comes only after the
        // loop, so the stop itself must end the wait for more data.
        run.join();
        EXPECT_EQ (failure, "Cancelled") << beforeStart;
        EXPECT_FALSE (part (target).exists()) << beforeStart;
        EXPECT_EQ (target.loadFileAsString(), "earlier") << beforeStart;
    }
    server.release();
}

TEST_F (Downloads, AStalledTransferTimesOut)
{
    // Sends 1000 bytes of the body and then falls quiet, so the 1 second time-out strikes in the
    // middle of the transfer.
    auto stalls = LoopbackServer::bytes (1 << 20);
    stalls.holdAfter = 1000;
    server.route ("/stalls", stalls);
    auto silent = LoopbackServer::bytes (1000);
    silent.holdAfter = 0;
    server.route ("/silent", silent);

    // The silent one sends its head and nothing more: to the framework, no answer came.
    const std::pair<const char*, const char*> failures[] = { { "/stalls", connectFailure }, { "/silent", noAnswerIn1s } };
    for (const auto& [path, failure] : failures)
    {
        // The empty braces are a null Stop pointer: this download can't be cancelled from outside
        // and ends by its time-out.
        EXPECT_EQ (test::failureOf ([&] { OM::download (server.url (path), target, 0, {}, 1000); }), failure) << path;
        EXPECT_FALSE (target.exists()) << path;
        EXPECT_FALSE (part (target).exists()) << path;
    }
}

// A download from a server that took the connection but never answered said it couldn't
// connect, and to check the internet connection.
TEST_F (Downloads, NoConnectionAndNoAnswerInTimeSayWhichItWas)
{
    LoopbackServer::Reply silent;
    silent.silent = true;
    server.route ("/silent", silent);
    juce::String nowhere;
    {
        // The server lives only within this block. Its address is kept after it has gone, which
        // leaves a port where nothing listens.
        LoopbackServer gone;
        nowhere = gone.url ("/song");
    }
    struct Case
    {
        const char* what;
        juce::String url;
        int timeoutMs;
        const char* failure;
    };
    // Part seconds are rounded up in the sentence, so 1500 ms reads as 2 seconds. The refused case
    // has a time-out of 30 seconds to show that the sentence depends on what happened, not on the
    // time allowed.
    const Case cases[] = {
        // Refused at once, whatever the time-out.
        { "nothing listens", nowhere, 30000, connectFailure },
        { "connected, no answer", server.url ("/silent"), 1000, noAnswerIn1s },
        { "connected, no answer, a time-out in part seconds", server.url ("/silent"), 1500,
          "127.0.0.1 didn't answer within 2 seconds. Try again later, or check your internet connection." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (test::failureOf ([&] { OM::download (c.url, target, 0, {}, c.timeoutMs); }), c.failure) << c.what;
        EXPECT_FALSE (target.exists()) << c.what;
        EXPECT_FALSE (part (target).exists()) << c.what;
    }
    server.release();
}

TEST_F (Downloads, CutOffAndEmptyBodiesAreFailures)
{
    // Announces 80000 bytes but ends after 50000. Without comparing the two, the short file would
    // pass for a complete one.
    auto cutOff = LoopbackServer::bytes (50000);
    cutOff.announcedLength = 80000;
    server.route ("/cut", cutOff);
    server.route ("/empty", LoopbackServer::bytes (0));
    // The smallest body that is not empty; it must succeed, as checked at the end.
    server.route ("/one", LoopbackServer::bytes (1));
    server.route ("/missing", LoopbackServer::json ("{}", 404));

    const std::pair<const char*, juce::String> failures[] = {
        { "/cut", connectFailure },
        { "/empty", "The download was empty." },
        { "/missing", "The catalogue returned an unexpected response (HTTP 404)." },
    };
    for (const auto& [path, message] : failures)
    {
        EXPECT_EQ (test::failureOf ([&] { OM::download (server.url (path), target, 0, {}); }), message) << path;
        EXPECT_FALSE (target.exists()) << path;
        EXPECT_FALSE (part (target).exists()) << path;
    }
    // A failure before any byte arrives leaves even the folder alone.
    EXPECT_FALSE (
        test::failureOf ([&] { OM::download (server.url ("/missing"), folder.getChildFile ("new/x.mp3"), 0, {}); }).isEmpty());
    // The folder is made only once there is a reply worth saving, so a 404 leaves no empty folder
    // behind.
    EXPECT_FALSE (folder.getChildFile ("new").exists());

    OM::download (server.url ("/one"), target, 0, {});
    EXPECT_EQ (target.getSize(), 1);
}

TEST_F (Downloads, RedirectsAreFollowedToWebAddressesOnly)
{
    const auto body = LoopbackServer::bytes (3000);
    // The redirect gives only a path, which has to be resolved against the server's own address.
    server.route ("/moved", LoopbackServer::redirect (302, "/files/song.mp3"));
    server.route ("/files/song.mp3", body);
    OM::download (server.url ("/moved"), target, 0, {});
    EXPECT_TRUE (holds (target, body.body));

    const auto secret = temp.folder.getChildFile ("secret.txt");
    // The file really exists and can be read, so a failure below comes from the rule about
    // addresses and not from a missing file.
    ASSERT_TRUE (secret.replaceWithText ("private"));
    const auto local = juce::URL (secret).toString (false);
    server.route ("/sneaky", LoopbackServer::redirect (302, local));
    const auto elsewhere = folder.getChildFile ("elsewhere.mp3");
    EXPECT_EQ (test::failureOf ([&] { OM::download (server.url ("/sneaky"), elsewhere, 0, {}); }),
               "The catalogue returned an unexpected response (not a web address).");
    // Addresses handed in directly are held to the same rule.
    for (const auto& address : { local, secret.getFullPathName(), juce::String ("FILE://" + secret.getFullPathName()) })
        EXPECT_FALSE (test::failureOf ([&] { OM::download (address, elsewhere, 0, {}); }).isEmpty()) << address;
    EXPECT_FALSE (elsewhere.exists());
    // fetchData applies the same rule but reports it as an empty block instead of throwing.
    EXPECT_TRUE (OM::fetchData (local, 5000).isEmpty());
}

TEST_F (Downloads, ALimitStopsTheDownloadAndKeepsWhatArrived)
{
    server.route ("/long", LoopbackServer::bytes (20 << 20));
    // 8388608 bytes of a body of 20 MB. Reaching this limit ends the download successfully, unlike
    // the cap of downloadTrack, which makes it fail.
    const juce::int64 limit = 8 << 20;
    OM::download (server.url ("/long"), target, limit, {});
    EXPECT_GE (target.getSize(), limit);
    // Data arrives in blocks, so the last one may run past the limit; less than 64 KB of excess is
    // accepted.
    EXPECT_LE (target.getSize(), limit + 65535);
    EXPECT_FALSE (part (target).exists());
}

TEST_F (Downloads, ATrackLargerThanTheCapFailsAndLeavesNothing)
{
    // One body never ends and the other is a single byte over the cap of 1048576, so both a
    // running count and an exact comparison are needed to pass.
    auto endless = LoopbackServer::bytes (256 << 10);
    endless.endless = true;
    server.route ("/endless", endless);
    server.route ("/big", LoopbackServer::bytes ((1 << 20) + 1));
    for (auto path : { "/endless", "/big" })
    {
        EXPECT_EQ (test::failureOf ([&] { OM::downloadTrack (track ("A", "B", server.url (path)), folder, {}, 1 << 20); }),
                   "The file is larger than 1 MB.")
            << path;
        EXPECT_TRUE (filesIn (folder).isEmpty()) << path;
    }
    // Exactly the cap is still allowed.
    server.route ("/fits", LoopbackServer::bytes (1 << 20));
    EXPECT_EQ (OM::downloadTrack (track ("A", "B", server.url ("/fits")), folder, {}, 1 << 20).getSize(), 1 << 20);
}

TEST_F (Downloads, AnnouncedLengthsBeyondTheCapOrTheFreeSpaceAreRefusedBeforeWriting)
{
    // 3 GB announced: 2 GB were written before the cap stopped it. Each body here stops after
    // 100 bytes and waits: a download that went ahead would wait with it until it stalled.
    const auto room = folder.getParentDirectory().getBytesFreeOnVolume();
    ASSERT_GT (room, 0);
    // Sets up the route as well as returning its address, so the reply is ready by the time the
    // download in the same expression starts.
    auto announce = [&] (const juce::String& path, juce::int64 length) {
        auto reply = LoopbackServer::bytes (100);
        reply.announcedLength = length;
        reply.holdAfter = 100;
        server.route (path, reply);
        return server.url (path);
    };
    EXPECT_EQ (
        test::failureOf ([&] { OM::downloadTrack (track ("A", "B", announce ("/3gb", juce::int64 (3) << 30)), folder, {}); }),
        "The file is larger than 2048 MB.");
    // 1 GB more than is free now, so that space freed by other programs during the test doesn't
    // easily make the file fit.
    const auto huge = room + (juce::int64 (1) << 30);
    const auto sentence = test::failureOf ([&] { OM::download (announce ("/roomy", huge), target, 0, {}); });
    // The need is rounded up to whole megabytes: adding 1048575 before the shift turns 1048577
    // bytes into 2 MB, not 1. The free space is left out of the comparison because it can change
    // between the two readings.
    EXPECT_TRUE (
        sentence.startsWith ("The file needs " + juce::String ((huge + (1 << 20) - 1) >> 20) + " MB but the disk has only "))
        << sentence;
    EXPECT_TRUE (sentence.endsWith (" MB free.")) << sentence;
    EXPECT_TRUE (filesIn (folder).isEmpty());
    server.release();

    // A preview keeps only its first bytes: only those need room.
    server.rearm();
    auto limited = LoopbackServer::bytes (4096);
    limited.announcedLength = huge;
    limited.holdAfter = 4096;
    server.route ("/preview", limited);
    // The announced length exceeds the disk and the server waits after 4096 bytes, yet this
    // succeeds: with a limit of 2048 only that much needs room, and the download must end without
    // waiting for the rest.
    EXPECT_EQ (test::failureOf ([&] { OM::download (server.url ("/preview"), target, 2048, {}); }), "(no error)");
    EXPECT_GE (target.getSize(), 2048);
    EXPECT_LE (target.getSize(), 4096);
    server.release();
}

TEST_F (Downloads, ADownloadThatTricklesAfterItsHeadersShowsWhatCameAndSaysItStalled)
{
    // The headers, then a byte at a time with pauses: each byte is seen arriving and shown,
    // and a trickle far below a hundred bytes a second counts as stalled.
    LoopbackServer trickling;
    auto reply = LoopbackServer::bytes (100000);
    // One byte every 150 ms is about 7 bytes a second. Something always arrives before long, so a
    // rule that looked only for complete silence would never end this download.
    reply.pieceBytes = 1;
    reply.pauseMs = 150;
    trickling.route ("/slow.mp3", reply);
    const auto slow = track ("Slow", "Song", trickling.url ("/slow.mp3"));
    // The download's clock, in milliseconds. It is atomic because the test moves it while the
    // download reads it from another thread.
    std::atomic<double> now { 1000.0 };
    std::atomic<juce::int64> shown { 0 }, announced { 0 };
    // A plain string written by the job's thread, so it may be read only after the join; done is
    // the atomic flag to watch meanwhile.
    juce::String failure = "(running)";
    std::atomic<bool> done { false };
    std::thread job ([&] {
        failure = test::failureOf ([&] {
            // The last two arguments are the clock used to judge stalls and the progress callback,
            // which receives the bytes so far and the announced length.
            OM::downloadTrack (
                slow, folder, {}, OM::maxTrackBytes, [&] { return now.load(); },
                [&] (juce::int64 received, juce::int64 length) {
                    shown = received;
                    announced = length;
                });
        });
        done = true;
    });
    // Also makes sure that at least five bytes are counted, so the sentence checked below uses the
    // plural.
    ASSERT_TRUE (test::waitUntil ([&] { return shown.load() >= 5; }, 30000)) << "the bytes that came are shown";
    EXPECT_EQ (announced.load(), 100000);
    EXPECT_FALSE (done.load());
    // The clock moves on: fewer than stallBytes came in the last 30 seconds.
    now = now.load() + OM::stallMs;
    EXPECT_TRUE (test::waitUntil ([&] { return done.load(); }, 30000)) << "the stall ends it";
    job.join();
    EXPECT_TRUE (failure.startsWith ("127.0.0.1 stopped sending after ")) << failure;
    EXPECT_TRUE (failure.endsWith (" bytes, so the download was stopped.")) << failure;
    EXPECT_TRUE (filesIn (folder).isEmpty()) << "nothing is kept of it";
}

TEST_F (Downloads, ADownloadThatReceivesNothingFor30SecondsFails)
{
    struct Case
    {
        const char* what;
        double step; ///< how far the clock moves once bytes have arrived
        bool stalls;
    };
    // Two steps either side of the limit: the full 30 seconds ends the download, 100 ms less must
    // not.
    const Case cases[] = {
        { "30 s without a byte", OM::stallMs, true },
        { "29.9 s without a byte, then the rest", OM::stallMs - 100, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackServer stalling;
        auto reply = LoopbackServer::bytes (100000);
        reply.holdAfter = 4096;
        stalling.route ("/stall.mp3", reply);
        std::atomic<double> now { 1000.0 };
        juce::String failure = "(running)";
        std::atomic<bool> done { false };
        std::thread job ([&] {
            // The time-out of 30000 ms runs in real time and is kept long, so that it doesn't end
            // the transfer before the clock passed in does.
            failure = test::failureOf (
                [&] { OM::download (stalling.url ("/stall.mp3"), target, 0, {}, 30000, [&] { return now.load(); }); });
            done = true;
        });
        ASSERT_TRUE (stalling.waitForHeld (1, 30000));
        // Bytes seen arriving, then the clock moves on.
        ASSERT_TRUE (test::waitUntil ([&] { return part (target).getSize() >= 1024; }, 30000));
        now = now.load() + c.step;
        if (c.step >= OM::stallMs)
        {
            EXPECT_TRUE (test::waitUntil ([&] { return done.load(); }, 30000)) << "the stall ends it without the server";
        }
        else
        {
            juce::Thread::sleep (300); // the watch looks a few times a second: it must not fire
            EXPECT_FALSE (done.load());
        }
        // In the stalling case the download has already ended by now; in the other the rest of the
        // body arrives and completes it.
        stalling.release();
        job.join();
        if (c.stalls)
        {
            // How far it came: the bytes that arrived before the stall.
            EXPECT_TRUE (failure.startsWith ("127.0.0.1 stopped sending after ")) << failure;
            EXPECT_TRUE (failure.endsWith (" KB, so the download was stopped.")) << failure;
        }
        else
            EXPECT_EQ (failure, "(no error)");
        EXPECT_EQ (target.existsAsFile(), c.step < OM::stallMs);
        EXPECT_FALSE (part (target).exists());
        target.deleteFile();
    }
}

TEST_F (Downloads, TwoDownloadsOfOneNameAtOnceWriteTwoFiles)
{
    auto slow = LoopbackServer::bytes (300000);
    // Both replies stop after 100 bytes, so neither download can finish before the other has
    // chosen its name.
    slow.holdAfter = 100;
    server.route ("/track.mp3", slow);
    const auto result = track ("AC/DC", "T.N.T.", server.url ("/track.mp3"));

    juce::File files[2];
    juce::String errors[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = std::thread ([&, i] {
            // An exception that leaves a thread's function ends the process, so each thread
            // catches its own and leaves the message in its own slot.
            try
            {
                files[i] = OM::downloadTrack (result, folder, {});
            }
            catch (const OnlineMusicError& e)
            {
                errors[i] = e.message();
            }
        });
    // Two held replies prove that both downloads were under way at the same time.
    const bool bothStarted = server.waitForHeld (2, 30000);
    server.release();
    for (auto& run : runs)
        run.join();
    ASSERT_TRUE (bothStarted);
    EXPECT_EQ (errors[0] + errors[1], "");
    EXPECT_NE (files[0], files[1]);
    // The slash becomes a dash and the counter goes before the extension. The numbered file sorts
    // first because a space comes before a full stop. Which thread gets which name isn't fixed, so
    // the files are only compared with each other.
    EXPECT_EQ (filesIn (folder).joinIntoString ("|"), "AC-DC - T.N.T. 2.mp3|AC-DC - T.N.T..mp3");
    for (const auto& f : files)
        EXPECT_TRUE (holds (f, slow.body)) << f.getFullPathName();

    // Two direct downloads into one target: the second finds the name taken and writes nothing.
    server.rearm();
    server.route ("/held", slow);
    juce::String firstError;
    std::thread first ([&] { firstError = test::failureOf ([&] { OM::download (server.url ("/held"), target, 0, {}); }); });
    // The count of held replies runs on across release and rearm: two from above and this one make
    // three.
    ASSERT_TRUE (server.waitForHeld (3, 30000));
    // The first download owns the part file once its reply has started; wait for that.
    for (int i = 0; i < 3000 && ! part (target).exists(); ++i)
        juce::Thread::sleep (10);
    server.route ("/quick", LoopbackServer::bytes (10));
    // The failure must leave the first download's part file alone. The last check shows this, as
    // the first one still completes with its whole body.
    EXPECT_EQ (test::failureOf ([&] { OM::download (server.url ("/quick"), target, 0, {}); }),
               "Couldn't write to " + folder.getFullPathName());
    server.release();
    first.join();
    EXPECT_EQ (firstError, "(no error)");
    EXPECT_TRUE (holds (target, slow.body));
}

TEST_F (Downloads, PartFilesLeftByEarlierRunsAreTakenOverOrSkipped)
{
    const auto body = LoopbackServer::bytes (5000);
    server.route ("/a.mp3", body);
    ASSERT_TRUE (folder.createDirectory());
    // Nobody is writing to this part file, so the download replaces it, in contrast to the one in
    // use in the test before.
    ASSERT_TRUE (part (target).replaceWithText ("left over from a crash"));
    OM::download (server.url ("/a.mp3"), target, 0, {});
    EXPECT_TRUE (holds (target, body.body));
    EXPECT_FALSE (part (target).exists());

    // A track download never picks a name whose part file exists.
    ASSERT_TRUE (folder.getChildFile ("Band - Song.mp3.part").replaceWithText ("left over"));
    // downloadTrack has other names to choose from, so it moves on to the counter 2 even though a
    // direct download would take the old part file over.
    const auto file = OM::downloadTrack (track ("Band", "Song", server.url ("/a.mp3")), folder, {});
    EXPECT_EQ (file.getFileName(), "Band - Song 2.mp3");
}

TEST_F (Downloads, TrackFilesAreNamedAfterArtistAndTitle)
{
    server.route ("/a", LoopbackServer::bytes (100));
    const auto url = server.url ("/a");

    // The same result three times: free names, one after another.
    for (const auto* expected : { "AC-DC - T.N.T..mp3", "AC-DC - T.N.T. 2.mp3", "AC-DC - T.N.T. 3.mp3" })
        EXPECT_EQ (OM::downloadTrack (track ("AC/DC", "T.N.T.", url), folder, {}).getFileName(), expected);

    // Each of the 300 characters takes three bytes in UTF-8, 900 in all, so a limit counted in
    // characters would let too much through.
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x99\xab"), 300);
    struct Case
    {
        OnlineTrack result;
        juce::String name;
    };
    // Slashes and colons become dashes; other awkward characters and control characters are
    // dropped, and so is a leading dot, which would hide the file. Without an artist the dash
    // stays, and a name with nothing left becomes Track. The format is filtered as well:
    // "../../evil" shrinks to evil, so it can't lead out of the folder, and an empty one falls
    // back to mp3.
    const Case cases[] = {
        { track ("Mix\"er", "a<b>c*d?e|f#g@h,i;j^k\\l", url), "Mixer - abcdefghijkl.mp3" },
        { track ("A:B", "C/D", url), "A-B - C-D.mp3" },
        { track ("", "Title", url), "- Title.mp3" },
        { track ("", "", url), "-.mp3" },
        { track ("~", "home", url), "~ - home.mp3" },
        { track (".hidden", "x", url), "hidden - x.mp3" },
        { track ("Tab\tNew\nLine", "Bell\x07", url), "TabNewLine - Bell.mp3" },
        { track (juce::String::repeatedString (" ", 300), "", url), "Track.mp3" },
        { track ("A", "B", url, "../../evil"), "A - B.evil" },
        { track ("A", "B", url, ""), "A - B.mp3" },
    };
    // Each reply waits after its first bytes, so the part file can be looked for meanwhile.
    auto held = LoopbackServer::bytes (100);
    held.holdAfter = 50;
    server.route ("/held", held);
    // Held replies are counted over the server's whole life, so each round waits for one more than
    // the last.
    int holds = 0;
    for (const auto& c : cases)
    {
        // The part file lies beside the final name while the data arrives.
        auto result = c.result;
        result.downloadURL = server.url ("/held");
        juce::File file;
        std::thread run ([&] { file = OM::downloadTrack (result, folder); });
        const bool reached = server.waitForHeld (++holds, 30000);
        // The path is joined by hand because getChildFile treats a name that starts with a tilde
        // as an absolute path, and would look for "~ - home.mp3" outside the folder.
        const bool partBeside = test::waitUntil (
            [&] { return juce::File (folder.getFullPathName() + "/" + c.name + ".part").existsAsFile(); }, 30000);
        server.release();
        run.join();
        // Without this the next round's reply would run straight through, and the part file could
        // be gone before it was looked for.
        server.rearm();
        ASSERT_TRUE (reached) << c.name;
        EXPECT_EQ (file.getFileName(), c.name) << c.name;
        EXPECT_EQ (file.getParentDirectory(), folder) << c.name;
        EXPECT_TRUE (partBeside) << c.name;
    }

    // Long names fit the file system's limit, extension and counter included.
    const auto first = OM::downloadTrack (track (longName, longName, url), folder, {});
    // The second file needs a counter too, so its name shows whether room was left for it when the
    // long name was cut.
    const auto second = OM::downloadTrack (track (longName, longName, url), folder, {});
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());
    // Linux file systems commonly limit a name to 255 bytes, not characters, hence the count in
    // UTF-8.
    EXPECT_LE (second.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_EQ (filesIn (folder).joinIntoString ("|").contains (".part"), false);
}

TEST_F (Downloads, TracksWithoutAnAddressOrAPlaceToWriteFail)
{
    EXPECT_EQ (test::failureOf ([&] { OM::downloadTrack (track ("A", "B", ""), folder, {}); }),
               "The artist doesn't allow downloads of this track.");
    // The missing address is noticed before anything is sent.
    EXPECT_TRUE (server.requests().empty());

    // A folder below a plain file cannot be made, whoever runs the test.
    server.route ("/a", LoopbackServer::bytes (100));
    const auto blocker = temp.folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto impossible = blocker.getChildFile ("Downloads");
    // The sentence names the folder and not the file, for a track and for a direct download alike.
    EXPECT_EQ (test::failureOf ([&] { OM::downloadTrack (track ("A", "B", server.url ("/a")), impossible, {}); }),
               "Couldn't write to " + impossible.getFullPathName());
    EXPECT_EQ (test::failureOf ([&] { OM::download (server.url ("/a"), impossible.getChildFile ("x.mp3"), 0, {}); }),
               "Couldn't write to " + impossible.getFullPathName());
}

TEST_F (Downloads, AFullDiskRemovesThePartFile)
{
    server.route ("/big", LoopbackServer::bytes (1 << 20));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (target.replaceWithText ("earlier"));

    // A file-size limit makes writes fail as a full disk would.
    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previous), 0);
    // By default a write past the limit raises SIGXFSZ, which kills the process. With the signal
    // ignored the write returns an error instead, and the download can handle it.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // special rights. 256 KB is a quarter of the body, so writing fails part-way.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    // The message is stored and checked later, because the limit applies to the whole process and
    // has to be lifted before anything else writes to a file.
    const auto message = test::failureOf ([&] { OM::download (server.url ("/big"), target, 0, {}); });
    ::setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (message, "Couldn't save the download (disk full?).");
    EXPECT_FALSE (part (target).exists());
    // The old file is replaced only by a complete download, so it outlives a failed one.
    EXPECT_EQ (target.loadFileAsString(), "earlier");
}

TEST_F (Downloads, SmallFetchesAreCappedAndNeverFail)
{
    auto big = LoopbackServer::bytes (20 << 20);
    server.route ("/big", big);
    const auto data = OM::fetchData (server.url ("/big"), 30000);
    // Exactly 8 MB, with no excess as download allows itself. It is an ASSERT because the
    // comparison below reads this many bytes.
    ASSERT_EQ (data.getSize(), 8388608u);
    EXPECT_EQ (memcmp (data.getData(), big.body.getData(), data.getSize()), 0);

    auto cutOff = LoopbackServer::bytes (5000);
    cutOff.announcedLength = 9000;
    server.route ("/cut", cutOff);
    // 5000 of 9000 bytes arrived, but a partial result isn't handed out: the caller gets
    // everything up to the cap or nothing.
    EXPECT_TRUE (OM::fetchData (server.url ("/cut"), 5000).isEmpty());

    // Fetches that must succeed get time to spare on a loaded machine: the time-out also
    // ends a reply that stalls that long.
    server.route ("/cover.png", LoopbackServer::redirect (301, "/img/cover.png"));
    server.route ("/img/cover.png", LoopbackServer::bytes (4000, "image/png"));
    EXPECT_EQ (OM::fetchData (server.url ("/cover.png"), 30000).getSize(), 4000u);

    // A server that trickles fast enough never to stall still has to finish in time.
    auto trickle = LoopbackServer::bytes (1 << 20);
    // About 4000 bytes a second, so the megabyte would take over four minutes. Each pause is far
    // shorter than the time-out of 1 second, so only a limit on the whole fetch can end it.
    trickle.pieceBytes = 400;
    trickle.pauseMs = 100;
    server.route ("/trickle", trickle);
    EXPECT_TRUE (OM::fetchData (server.url ("/trickle"), 1000).isEmpty());

    // Requests from the earlier checks are already on the list, so the count is compared rather
    // than expected to be zero.
    const auto before = server.requests().size();
    EXPECT_TRUE (OM::fetchData ("", 5000).isEmpty());
    EXPECT_TRUE (OM::fetchData ("   ", 5000).isEmpty());
    EXPECT_EQ (server.requests().size(), before);
}

// The progress a track download reports: counts that grow with the bytes written, read
// with the announced length.
TEST_F (Downloads, ATrackDownloadReportsTheBytesReceivedAndTheAnnouncedLength)
{
    // Ten pieces of 2000 bytes, 20 ms apart, so that the body can't arrive in a single block and
    // progress has to be reported more than once.
    auto trickled = LoopbackServer::bytes (20000);
    trickled.pieceBytes = 2000;
    trickled.pauseMs = 20;
    server.route ("/sized", trickled);

    std::vector<std::pair<juce::int64, juce::int64>> calls;
    const auto file =
        OM::downloadTrack (track ("A", "Sized", server.url ("/sized")), folder, nullptr, OM::maxTrackBytes, {},
                           [&] (juce::int64 received, juce::int64 announced) { calls.emplace_back (received, announced); });
    EXPECT_TRUE (holds (file, trickled.body));
    ASSERT_GE (calls.size(), 2u) << "a trickled body arrives in several blocks";
    for (size_t i = 0; i < calls.size(); ++i)
    {
        // The announced length is known from the first call on, so a percentage can be worked out
        // right away.
        EXPECT_EQ (calls[i].second, 20000);
        if (i > 0)
        {
            // Strictly greater: a call that repeats the last count would fail here.
            EXPECT_GT (calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ (calls.back().first, 20000);
}

// Imports that begin together into a source's folder that doesn't exist yet: the one that
// found a level of it made by another meanwhile failed with "Couldn't write to".
TEST_F (Downloads, DownloadsBeginningTogetherMakeTheirNewFolderBetweenThem)
{
    server.route ("/small", LoopbackServer::bytes (1000));
    // A race may go well by luck, so it is run five times, each in a folder that doesn't exist
    // yet.
    for (int round = 0; round < 5; ++round)
    {
        // Three levels are missing at the start of each round, which gives the six downloads
        // several chances to meet while creating them.
        const auto fresh =
            temp.folder.getChildFile ("Round " + juce::String (round)).getChildFile ("new").getChildFile ("deeper");
        // Sized before the threads start. Each thread writes only its own element, and the vector
        // mustn't grow while they hold references into it.
        std::vector<juce::String> failures (6);
        std::vector<std::thread> runs;
        for (size_t i = 0; i < failures.size(); ++i)
            runs.emplace_back ([&, i] {
                // The titles differ, T0 to T5, so no download has to avoid another's name and the
                // folder is all they compete for.
                failures[i] = test::failureOf (
                    [&] { OM::downloadTrack (track ("A", "T" + juce::String ((int) i), server.url ("/small")), fresh); });
            });
        for (auto& r : runs)
            r.join();
        for (const auto& f : failures)
            EXPECT_EQ (f, "(no error)") << round;
        // Six files and no more: no part file may be left among them.
        EXPECT_EQ (filesIn (fresh).size(), 6) << round;
    }
}
