// A live broadcast from the real program under a display (tests/run_with_display.sh
// starts Xvfb), playing two decks into a private JACK server, to an Icecast server on
// loopback that the test starts: the broadcast dialog opened and Go live pressed with
// the mouse, what the server receives probed, the stop confirmed from the keyboard and
// the end summary with its tracklist.
#include <gtest/gtest.h>
#include "../broadcast/StreamServers.h"
#include "DecksEndToEnd.h"
#include "library/LibraryFile.h"
#include "library/SecretStore.h"

namespace
{
/** What ffprobe reads from a live stream URL: codec name and sample rate of its audio. */
std::pair<juce::String, juce::String> probeAudio (const juce::String& url)
{
    juce::ChildProcess probe;
    if (! probe.start ({ "ffprobe", "-v", "error", "-rw_timeout", "30000000", "-show_entries",
                         "stream=codec_type,codec_name,sample_rate", "-of", "json", url }))
        return {};
    const auto json = juce::JSON::parse (probe.readAllProcessOutput());
    if (auto* streams = json["streams"].getArray())
        for (auto& s : *streams)
            if (s["codec_type"].toString() == "audio")
                return { s["codec_name"].toString(), s["sample_rate"].toString() };
    return {};
}

juce::var icecastSource (int port)
{
    const auto json =
        juce::JSON::parse (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/status-json.xsl").readEntireTextStream());
    const auto source = json["icestats"]["source"];
    return source.isArray() ? source[0] : source;
}
}

TEST (EndToEndBroadcast, TwoPlayingDecksGoLiveToIcecastFromTheDialogAndStop)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer icecast;
    ASSERT_TRUE (icecast.start());
    decks_e2e::JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    e2e::TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";

    test::TempDataFolder data;
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    const auto fileA = music.getChildFile ("Low Tide - Night Drive.wav");
    const auto fileB = music.getChildFile ("Sun Ray - Morning Glow.wav");
    ASSERT_TRUE (decks_e2e::writeClickTrack (fileA, 120.0));
    ASSERT_TRUE (decks_e2e::writeClickTrack (fileB, 126.0));
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"),
                                            { decks_e2e::libraryTrack (fileA, "Night Drive", 120.0),
                                              decks_e2e::libraryTrack (fileB, "Morning Glow", 126.0) },
                                            {})
                     .isEmpty());

    // The Icecast target as the dialog stores it: the login in settings.xml, the source
    // password in the secret store's private file (no Secret Service answers here).
    {
        // (The program's own options come with its state header, which cannot sit beside
        // Xlib's; the file is the same XML properties file.)
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (data.file ("settings.xml"), options);
        settings.setValue ("broadcast.dest", "icecast");
        settings.setValue ("broadcast.icecast.host", "127.0.0.1");
        settings.setValue ("broadcast.icecast.port", icecast.port);
        settings.setValue ("broadcast.icecast.mount", "/live");
        settings.setValue ("broadcast.icecast.user", "source");
        settings.setValue ("broadcast.icecast.name", "Test Radio");
        SecretStore (&settings, data.folder, SecretStore::Backend::fileOnly).set ("broadcast.icecast.password", icecast.password);
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    ASSERT_FALSE (data.file ("settings.xml").loadFileAsString().contains (icecast.password));

    juce::StringPairArray environment;
    environment.set ("JACK_DEFAULT_SERVER", jack.name);
    environment.set ("JACK_NO_START_SERVER", "1");
    environment.set ("DBUS_SESSION_BUS_ADDRESS", "");
    environment.set ("OMBREX_SILENT", "1"); // nothing to the speakers; the broadcast taps the master before
    environment.set ("OMBREX_WINDOW", "1440x900");
    environment.set ("OMBREX_LOAD_A", fileA.getFullPathName());
    environment.set ("OMBREX_LOAD_B", fileB.getFullPathName());
    environment.set ("OMBREX_SMOKE", "1"); // plays both decks
    e2e::Program app (data.folder, "decks", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("SMOKE a=", 90000)) << app.output;
    ASSERT_TRUE (app.output.contains ("playing=1")) << app.output;

    // The top bar's Broadcast Live button, then Go live below the Icecast form's fields.
    ASSERT_TRUE (app.step ("click:@Stream+your+set+live")) << app.output;
    const auto dialog = display.waitFor ("Broadcast live", app.pid, 30000);
    ASSERT_NE (dialog, 0u) << "the broadcast dialog did not open: " << app.output;
    ASSERT_TRUE (app.step ("click:@Go+live")) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[broadcast] going live to Icecast radio", 60000)) << app.output;
    // The name is read from the same status reply that showed the mount: a second request
    // can come back empty on a loaded machine.
    juce::var source;
    ASSERT_TRUE (e2e::waitUntil (
        [&] {
            source = icecastSource (icecast.port);
            return source["listenurl"].toString().endsWith ("/live");
        },
        60000))
        << app.output;
    EXPECT_EQ (source["server_name"].toString(), "Test Radio");
    EXPECT_FALSE (app.output.contains (icecast.password));

    // A listener of the mount hears MP3 (or AAC without the MP3 encoder) at 48 kHz.
    const auto [codec, rate] = probeAudio ("http://127.0.0.1:" + juce::String (icecast.port) + "/live");
    EXPECT_TRUE (codec == "mp3" || codec == "aac") << codec;
    EXPECT_EQ (rate, "48000");
    // Icecast shows the playing track as the stream's title.
    EXPECT_TRUE (
        e2e::waitUntil ([&] { return icecastSource (icecast.port)["title"].toString().startsWith ("Test Artist - "); }, 30000))
        << juce::JSON::toString (icecastSource (icecast.port));

    // Live until the mount has taken more than the three seconds checked below.
    EXPECT_TRUE (e2e::waitUntil ([&] { return test::Probe::of (icecast.dumpFile()).duration() > 3.5; }, 60000));
    EXPECT_TRUE (e2e::screenshot ("broadcast-live").existsAsFile());

    // End broadcast (the same button), then confirm from the keyboard.
    ASSERT_TRUE (app.step ("click:@End+broadcast")) << app.output;
    const auto confirm = display.waitFor ("End the broadcast?", app.pid, 30000);
    ASSERT_NE (confirm, 0u) << app.output;
    EXPECT_TRUE (e2e::screenshot ("broadcast-end-confirm").existsAsFile());
    e2e::sendKeys (confirm, "Return");
    const auto summary = display.waitFor ("Broadcast ended", app.pid, 30000);
    ASSERT_NE (summary, 0u) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[broadcast] ended after ", 30000)) << app.output;
    EXPECT_TRUE (e2e::screenshot ("broadcast-summary").existsAsFile());
    EXPECT_TRUE (e2e::waitUntil ([&] { return icecastSource (icecast.port)["listenurl"].toString().isEmpty(); }, 30000));

    // The tracklist went into the recordings folder the summary names.
    const auto lists =
        data.folder.getChildFile ("Ombrex Recordings").findChildFiles (juce::File::findFiles, false, "Ombrex broadcast *.txt");
    ASSERT_EQ (lists.size(), 1) << app.output;
    const auto tracklist = lists[0].loadFileAsString();
    EXPECT_TRUE (tracklist.startsWith ("00:00 Test Artist")) << tracklist;
    EXPECT_TRUE (tracklist.contains ("Night Drive") || tracklist.contains ("Morning Glow")) << tracklist;

    // What went out: the decks' clicks, not silence.
    icecast.stop();
    const auto dump = test::Probe::of (icecast.dumpFile());
    EXPECT_GT (dump.duration(), 3.0);
    EXPECT_GT (dump.maxVolumeDb, -30.0);

    // Done, then quit: the program ends cleanly.
    e2e::sendKeys (summary, "Return");
    EXPECT_TRUE (e2e::waitUntil ([&] { return display.find ("Broadcast ended", app.pid) == 0; }, 30000));
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
}
