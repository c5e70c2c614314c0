// The Find music page in the real program, under a display and beside a JACK server with
// its dummy backend (ctest runs this through tests/run_with_display.sh and
// tests/run_with_jack.sh), against catalogue and store servers on the loopback host that
// the program is pointed at by its environment. The demonstration hooks search, preview,
// import and send a short sound to a sound pad; screenshots of the page are kept in
// build/e2e-screenshots for a person to look at.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "LoopbackServer.h"
#include "TestAudioFiles.h"
#include <cmath>

namespace
{
using e2e::Program;
using e2e::TestDisplay;
using test::LoopbackServer;

/// A WAV tone of some seconds as a reply body.
LoopbackServer::Reply wavSeconds (double seconds)
{
    LoopbackServer::Reply r;
    r.type = "audio/wav";
    const int frames = (int) (seconds * 44100.0);
    auto* out = new juce::MemoryOutputStream (r.body, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.3f * std::sin ((float) i * 0.05f) * (i % 22050 < 11025 ? 1.0f : 0.3f));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return r;
}

/// The same tone as MP3 (made by the ffmpeg program), as the BBC serves its previews.
LoopbackServer::Reply mp3Seconds (double seconds, const juce::File& folder)
{
    const auto source = folder.getChildFile ("preview-source.wav"), encoded = folder.getChildFile ("preview.mp3");
    const auto wav = wavSeconds (seconds);
    source.replaceWithData (wav.body.getData(), wav.body.getSize());
    LoopbackServer::Reply r;
    r.type = "audio/mpeg";
    if (! test::runFFmpeg (
            { "-i", source.getFullPathName(), "-codec:a", "libmp3lame", "-b:a", "128k", encoded.getFullPathName() })
        || ! encoded.loadFileAsData (r.body))
        return wav;
    return r;
}

/** The catalogues and the store on one loopback server, and the variables that point the
    program at it. */
struct LocalServices
{
    LoopbackServer server;

    explicit LocalServices (const juce::File& folder)
    {
        server.route (
            "/bbc/api/sfx/search",
            LoopbackServer::json (R"({"results":[{"id":"NHU0501","description":"Air horn, three blasts","duration":4000,)"
                                  R"("additionalMetadata":{"recordist":"BBC"},"categories":[{"className":"Horns"}]},)"
                                  R"({"id":"NHU0502","description":"Rain on a tin roof","duration":95000}]})"));
        server.route ("/media/mp3/NHU0501.mp3", mp3Seconds (20.0, folder));
        server.route ("/media/wav/NHU0501.wav", wavSeconds (4.0));
        server.route ("/store/api/tmbo/genres", LoopbackServer::json (R"({"genres":[]})"));
        juce::StringArray items;
        const char* titles[] = { "Warehouse Lights", "Deep Current", "Night Drive" };
        for (int i = 0; i < 3; ++i)
            items.add ("{\"id\":\"s" + juce::String (i) + "\",\"title\":\"" + titles[i]
                       + "\",\"artist\":{\"name\":\"Local Seller\"},\"genre\":\"techno\",\"bpm\":" + juce::String (122 + i * 2)
                       + ",\"key\":\"" + juce::String (8 + i) + "a\",\"duration_sec\":" + juce::String (300 + i * 17)
                       + ",\"licence\":\"dj\",\"price_cents\":" + juce::String (i == 0 ? 0 : 149 * i) + "}");
        server.route ("/store/api/tmbo/tracks", LoopbackServer::json ("{\"items\":[" + items.joinIntoString (",") + "]}"));
    }

    juce::StringPairArray environment (const juce::File& folder) const
    {
        juce::StringPairArray e;
        e.set ("OMBREX_BBC_SERVER", server.url ("/bbc"));
        e.set ("OMBREX_BBC_MEDIA", server.url ("/media"));
        e.set ("OMBREX_BBC_SITE", server.url ("/site"));
        e.set ("OMBREX_ARCHIVE_SERVER", server.url ("/ia"));
        e.set ("OMBREX_JAMENDO_SERVER", server.url ("/jamendo"));
        e.set ("OMBREX_ITUNES_SERVER", server.url ("/itunes"));
        e.set ("OMBREX_DEEZER_SERVER", server.url ("/deezer"));
        e.set ("OMBREX_STORE_SERVER", server.url ("/store/"));
        e.set ("OMBREX_STORE_SITE", "https://site.test/");
        e.set ("OMBREX_DOWNLOADS", folder.getChildFile ("Downloads").getFullPathName());
        e.set ("TMPDIR", folder.getChildFile ("tmp").getFullPathName());
        e.set ("XDG_CACHE_HOME", folder.getChildFile ("cache home").getFullPathName());
        e.set ("no_proxy", "127.0.0.1,localhost");
        e.set ("NO_PROXY", "127.0.0.1,localhost");
        e.set ("OMBREX_SILENT", "1");
        return e;
    }
};

/// The library.json entry (as text) that holds this title, or empty.
juce::String entryWith (const juce::File& data, const juce::String& title)
{
    const auto json = juce::JSON::parse (data.getChildFile ("library.json").loadFileAsString());
    if (auto* tracks = json.getProperty ("tracks", {}).getArray())
        for (const auto& t : *tracks)
            if (t.getProperty ("title", {}).toString() == title)
                return juce::JSON::toString (t, true);
    return {};
}
}

TEST (FindMusicEndToEnd, SearchPreviewImportAndSoundPad)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isNotEmpty())
        << "run through tests/run_with_jack.sh";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    LocalServices services (data.folder);
    const auto dataFolder = data.folder.getChildFile ("Data");

    auto environment = services.environment (data.folder);
    environment.set ("OMBREX_DEMO_FIND", "bbc:air horn");
    environment.set ("OMBREX_DEMO_FIND_ACCEPT_BBC", "1");
    environment.set ("OMBREX_DEMO_FIND_PREVIEW", "1");
    environment.set ("OMBREX_DEMO_FIND_IMPORT", "1");
    environment.set ("OMBREX_DEMO_FIND_PAD", "1:3");
    Program app (dataFolder, "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[find] BBC Sound Effects \"air horn\": 2 results", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[find] preview Air horn, three blasts playing", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[find] imported ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains ("licence=RemArc")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[lumo] send to pad 3: ", 60000)) << app.output;
    EXPECT_TRUE (app.output.contains ("as \"Air horn, three blasts\"")) << app.output;
    EXPECT_FALSE (app.output.contains ("FAILED")) << app.output;

    // The import lands in library.json with the catalogue's title and artist, and is analysed.
    ASSERT_TRUE (e2e::waitUntil (
        [&] { return entryWith (dataFolder, "Air horn, three blasts").contains ("\"analysis\": \"done\""); }, 120000))
        << entryWith (dataFolder, "Air horn, three blasts") << app.output;
    const auto entry = entryWith (dataFolder, "Air horn, three blasts");
    EXPECT_TRUE (entry.contains ("\"artist\": \"BBC\"")) << entry;
    EXPECT_TRUE (entry.contains ("BBC Sound Effects")) << entry;
    // The 20-second preview still plays: its row shows the stop button, the imported row "In library".
    e2e::screenshot ("find-music-results-preview-imported");
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

TEST (FindMusicEndToEnd, StoreListingAndSignInPanels)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    LocalServices services (data.folder);
    {
        auto environment = services.environment (data.folder);
        environment.set ("OMBREX_DEMO_FIND", "store:");
        Program app (data.folder.getChildFile ("Data"), "library", environment);
        const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
        ASSERT_NE (window, 0u) << app.output;
        ASSERT_TRUE (app.waitForOutput ("[find] Tamberlo Store \"\": 3 results", 60000)) << app.output;
        // A step after the results: the window has taken them in before the picture.
        ASSERT_TRUE (app.step ("find:@Search")) << app.output;
        e2e::screenshot ("find-music-store");
        EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    }
    auto environment = services.environment (data.folder);
    environment.set ("OMBREX_DEMO_FIND", "store:");
    environment.set ("OMBREX_DEMO_FIND_SIGNIN", "1");
    Program app (data.folder.getChildFile ("Data"), "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.step ("find:@SEND+CODE", 60000)) << app.output; // the sign-in panel shows
    e2e::screenshot ("find-music-store-sign-in");
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

// An import started and stopped by the row's button, by name: while the file trickles in
// the row shows how far it is, and once stopped nothing of it is left and the row offers
// the import again.
TEST (FindMusicEndToEnd, ADownloadIsStoppedByItsRowsButton)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    LocalServices services (data.folder);
    auto slow = wavSeconds (4.0); // about 350 kB at 10 kB a second
    slow.pieceBytes = 1000;
    slow.pauseMs = 100;
    services.server.route ("/media/wav/NHU0501.wav", slow);
    auto environment = services.environment (data.folder);
    environment.set ("OMBREX_DEMO_FIND", "bbc:air horn");
    environment.set ("OMBREX_DEMO_FIND_ACCEPT_BBC", "1");
    Program app (data.folder.getChildFile ("Data"), "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[find] BBC Sound Effects \"air horn\": 2 results", 60000)) << app.output;

    ASSERT_TRUE (app.step ("click:@Import:+Air+horn", 60000)) << app.output;
    ASSERT_TRUE (app.step ("find:@Cancel:+Air+horn", 60000)) << app.output;
    const auto folder = data.folder.getChildFile ("Downloads");
    const auto files = [&] {
        juce::StringArray found;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            found.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getSize()));
        return found;
    };
    const auto partSize = [&] {
        juce::int64 size = 0;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.part"))
            size = std::max (size, f.getSize());
        return size;
    };
    ASSERT_TRUE (e2e::waitUntil ([&] { return partSize() > 30000; }, 60000)) << files().joinIntoString (", ") << app.output;
    ASSERT_TRUE (app.step ("find:@Cancel:+Air+horn")) << "still downloading" << app.output;
    // The pointer off the row, which otherwise offers "Cancel" in place of the figure.
    ASSERT_TRUE (app.step ("move:@Import:+Rain")) << app.output;
    // The row's figure is read a few times a second: a moment for it to reach the picture.
    juce::Thread::sleep (600);
    e2e::screenshot ("find-music-download-in-progress");

    ASSERT_TRUE (app.step ("click:@Cancel:+Air+horn")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[find] import stopped Air horn, three blasts", 60000)) << app.output;
    ASSERT_TRUE (app.step ("find:@Import:+Air+horn", 60000)) << "the row offers the import again" << app.output;
    EXPECT_EQ (files().joinIntoString (", "), "") << "nothing of the download is left";
    EXPECT_FALSE (app.output.contains ("FAILED")) << app.output;
    e2e::screenshot ("find-music-download-stopped");
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}

//==============================================================================
// Quitting while Find music's requests wait on a server that answers nothing, trickles or
// sends a body without end: the pool waited, its threads were killed by force and the
// program ended with "FATAL: exception not rethrown" (SIGABRT). Each state quits by SIGTERM
// and by the window's close, each kind of request (a preview, an import and a send to a
// sound pad at once; a search; the store) both ways across the states.
namespace
{
enum class Misbehaviour
{
    silent,
    trickle,
    endless
};

LoopbackServer::Reply misbehaving (Misbehaviour m, const juce::String& type)
{
    auto reply = LoopbackServer::bytes (1 << 20, type);
    switch (m)
    {
        case Misbehaviour::silent:
            reply.silent = true;
            break;
        case Misbehaviour::trickle: // 500 bytes a second of a megabyte announced
            reply.pieceBytes = 100;
            reply.pauseMs = 200;
            break;
        case Misbehaviour::endless: // about 200 kB a second, without a length or an end
            reply.endless = true;
            reply.pieceBytes = 1024;
            reply.pauseMs = 5;
            break;
    }
    return reply;
}

enum class Waiting
{
    transfers, ///< a preview, an import and a send to a sound pad, after the search answered
    search,
    store
};

enum class QuitBy
{
    signal,
    window
};

/// The quit's bound: the aim is 2 s (bench/quit.sh measures it); this leaves room for a
/// loaded machine while still far below the many seconds the waits took before.
constexpr double quitBoundMs = 5000;

/** Starts the program with the requests of `waiting` held by a server that misbehaves,
    quits it once they are under way and checks the exit, the time and the files left. */
void quitWhileWaiting (Misbehaviour m, Waiting waiting, QuitBy by)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    LocalServices services (data.folder);
    auto& server = services.server;
    auto environment = services.environment (data.folder);
    std::vector<std::pair<juce::String, int>> awaited; ///< paths and how many requests to see
    switch (waiting)
    {
        case Waiting::transfers:
            server.route ("/media/mp3/NHU0501.mp3", misbehaving (m, "audio/mpeg"));
            server.route ("/media/wav/NHU0501.wav", misbehaving (m, "audio/wav"));
            environment.set ("OMBREX_DEMO_FIND", "bbc:air horn");
            environment.set ("OMBREX_DEMO_FIND_PREVIEW", "1");
            environment.set ("OMBREX_DEMO_FIND_IMPORT", "1");
            environment.set ("OMBREX_DEMO_FIND_PAD", "1:3");
            awaited = { { "/media/mp3/NHU0501.mp3", 1 }, { "/media/wav/NHU0501.wav", 2 } };
            break;
        case Waiting::search:
            server.route ("/bbc/api/sfx/search", misbehaving (m, "application/json"));
            environment.set ("OMBREX_DEMO_FIND", "bbc:air horn");
            awaited = { { "/bbc/api/sfx/search", 1 } };
            break;
        case Waiting::store:
            server.route ("/store/api/tmbo/tracks", misbehaving (m, "application/json"));
            server.route ("/store/api/tmbo/genres", misbehaving (m, "application/json"));
            environment.set ("OMBREX_DEMO_FIND", "store:");
            awaited = { { "/store/api/tmbo/tracks", 1 } };
            break;
    }
    environment.set ("OMBREX_DEMO_FIND_ACCEPT_BBC", "1");
    Program app (data.folder.getChildFile ("Data"), "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (e2e::waitUntil (
        [&] {
            for (const auto& [path, count] : awaited)
                if (server.requestsFor (path) < count)
                    return false;
            return true;
        },
        60000))
        << app.output;
    juce::Thread::sleep (500); // the replies under way

    double startedAt = 0;
    if (by == QuitBy::signal)
    {
        startedAt = juce::Time::getMillisecondCounterHiRes();
        ::kill (app.pid, SIGTERM);
    }
    else
    {
        // Closed again should the window miss the event; the time counts from the quit's start.
        for (int attempt = 0; attempt < 10 && startedAt == 0; ++attempt)
        {
            const int from = app.output.length();
            display.close (window);
            if (app.waitForOutputAfter (from, "[app] quitting", 3000))
                startedAt = juce::Time::getMillisecondCounterHiRes();
        }
        ASSERT_GT (startedAt, 0.0) << app.output;
    }
    const int code = app.waitForExit (60000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - startedAt;
    EXPECT_EQ (code, 0) << app.output;
    EXPECT_LT (ms, quitBoundMs) << app.output;
    EXPECT_FALSE (app.output.contains ("FATAL")) << app.output;

    // No download stopped part-way is left, whole or in part: not the import, not the
    // sound pad's, not the preview in the cache (beside the cache's own record of its files).
    juce::StringArray left;
    for (const auto& f : data.folder.findChildFiles (juce::File::findFiles, true, "*"))
    {
        const auto name = f.getFileName();
        const bool preview = f.getParentDirectory().getFileName() == "Ombrex previews" && name != "cached.txt";
        if (name.endsWith (".part") || name.contains ("Air horn") || preview)
            left.add (f.getRelativePathFrom (data.folder));
    }
    EXPECT_TRUE (left.isEmpty()) << left.joinIntoString (", ");
    server.release();
}
}

TEST (FindMusicEndToEnd, QuitsAtOnceWhileTheServerAnswersNothing)
{
    quitWhileWaiting (Misbehaviour::silent, Waiting::transfers, QuitBy::signal);
    quitWhileWaiting (Misbehaviour::silent, Waiting::search, QuitBy::window);
    quitWhileWaiting (Misbehaviour::silent, Waiting::store, QuitBy::signal);
}

TEST (FindMusicEndToEnd, QuitsAtOnceWhileTheServerTrickles)
{
    quitWhileWaiting (Misbehaviour::trickle, Waiting::transfers, QuitBy::window);
    quitWhileWaiting (Misbehaviour::trickle, Waiting::search, QuitBy::signal);
    quitWhileWaiting (Misbehaviour::trickle, Waiting::store, QuitBy::window);
}

TEST (FindMusicEndToEnd, QuitsAtOnceWhileTheServerSendsWithoutEnd)
{
    quitWhileWaiting (Misbehaviour::endless, Waiting::transfers, QuitBy::signal);
    quitWhileWaiting (Misbehaviour::endless, Waiting::search, QuitBy::window);
    quitWhileWaiting (Misbehaviour::endless, Waiting::store, QuitBy::signal);
}
