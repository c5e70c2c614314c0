#include "broadcast/AvOutput.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/BroadcastTarget.h"
#include "broadcast/CameraSource.h"
#include "broadcast/NowPlayingText.h"
#include <gtest/gtest.h>

using namespace broadcast;

namespace
{
Target icecastTarget()
{
    Target t;
    t.destination = icecast;
    t.host = "radio.example.org";
    t.password = "pw";
    return t;
}

Target rtmp (int destination, const juce::String& server, const juce::String& key)
{
    Target t;
    t.destination = destination;
    t.server = server;
    t.streamKey = key;
    return t;
}
}

TEST (BroadcastTarget, ValidationAndUrlsFollowTheTable)
{
    struct Case
    {
        const char* what;
        Target target;
        juce::String problem, url;
    };
    auto ice = [] (auto change) {
        auto t = icecastTarget();
        change (t);
        return t;
    };
    const std::vector<Case> cases {
        { "twitch uses its own server", rtmp (twitch, "rtmp://ignored", " key1 "), "", "rtmps://live.twitch.tv/app/key1" },
        { "youtube", rtmp (youtube, "", "abc-def"), "", "rtmps://a.rtmps.youtube.com/live2/abc-def" },
        { "twitch without key", rtmp (twitch, "", "  "), "Paste your stream key.", "" },
        { "inner space in key", rtmp (youtube, "", "ab cd"), "The stream key has spaces in it; paste it again.", "" },
        { "tab in key", rtmp (youtube, "", "ab\tcd"), "The stream key has spaces in it; paste it again.", "" },
        { "kick needs its server", rtmp (kick, " ", "k"), "Paste the server URL for Kick.", "" },
        { "mixcloud needs its server", rtmp (mixcloud, "", "k"), "Paste the server URL for Mixcloud Live.", "" },
        { "server scheme", rtmp (custom, "http://host/app", "k"), "The server URL starts with rtmp:// or rtmps://.", "" },
        { "upper-case scheme accepted", rtmp (custom, "RTMP://Host/app", "k"), "", "RTMP://Host/app/k" },
        { "custom without key", rtmp (custom, "rtmp://host/app", ""), "", "rtmp://host/app" },
        { "trailing slashes removed", rtmp (kick, "rtmps://host:443/app///", "k"), "", "rtmps://host:443/app/k" },
        { "unknown destination is Twitch", rtmp (9, "rtmp://x", "k"), "", "rtmps://live.twitch.tv/app/k" },
        { "icecast plain", icecastTarget(), "", "icecast://source:pw@radio.example.org:8000/stream" },
        { "icecast no host", ice ([] (Target& t) { t.host = "  "; }), "Enter the Icecast server's host name.", "" },
        { "icecast host with port", ice ([] (Target& t) { t.host = "host:8000"; }),
          "Enter just the host name (no http:// or port).", "" },
        { "icecast host with scheme", ice ([] (Target& t) { t.host = "http://host"; }),
          "Enter just the host name (no http:// or port).", "" },
        { "icecast port 0", ice ([] (Target& t) { t.port = 0; }), "Enter a port between 1 and 65535.", "" },
        { "icecast port 65536", ice ([] (Target& t) { t.port = 65536; }), "Enter a port between 1 and 65535.", "" },
        { "icecast mount /", ice ([] (Target& t) { t.mount = " / "; }), "Enter the mount point, like /live.", "" },
        { "icecast no password", ice ([] (Target& t) { t.password = ""; }), "Enter the source password.", "" },
        { "icecast mount gets a slash, empty user is source", ice ([] (Target& t) {
              t.mount = "live";
              t.user = " ";
          }),
          "", "icecast://source:pw@radio.example.org:8000/live" },
        { "icecast login percent-encoded", ice ([] (Target& t) {
              t.user = "me@x";
              t.password = "a@b:c d";
              t.port = 8443;
              t.tls = true;
          }),
          "", "icecast://me%40x:a%40b%3Ac%20d@radio.example.org:8443/stream" },
        { "icecast password of spaces", ice ([] (Target& t) { t.password = "  "; }), "",
          "icecast://source:%20%20@radio.example.org:8000/stream" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (problem (c.target), c.problem) << c.what;
        EXPECT_EQ (url (c.target), c.url) << c.what;
    }
}

TEST (BroadcastTarget, ClockScenesAndDestinationOrder)
{
    const std::vector<std::pair<double, juce::String>> clocks { { -3, "0:00" },    { 0.9, "0:00" },     { 65, "1:05" },
                                                                { 3599, "59:59" }, { 3600, "1:00:00" }, { 3725.7, "1:02:05" } };
    for (const auto& [s, text] : clocks)
        EXPECT_EQ (clock (s), text) << s;

    const std::vector<std::pair<juce::String, int>> scenes {
        { "camera", 0 }, { "camera_wave", 1 }, { "camera_deck", 2 }, { "deck_camera", 3 }, { "deck", 5 }, { "card", 4 },
        { "", 4 },       { "Deck", 4 }
    };
    for (const auto& [key, scene] : scenes)
        EXPECT_EQ (sceneFromKey (key), scene) << key;
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (sceneFromKey (sceneKey (s)), s);
    EXPECT_EQ (sceneKey (17), "card");

    const std::array<int, 6> order { 0, 1, 2, 3, 5, 4 };
    EXPECT_EQ (allDestinations, order);
    for (int d = 0; d < 6; ++d)
        EXPECT_EQ (table[(size_t) d].id, d);
}

TEST (BroadcastOutput, LogLinesNeverShowSecrets)
{
    setLogSecrets ({ "icecast://source:p%40ss@h:8000/live", "live_123_secret", "p@ss", "ab" });
    EXPECT_EQ (maskSecrets ("key live_123_secret refused"), "key *** refused");
    EXPECT_EQ (maskSecrets ("opening icecast://source:p%40ss@h:8000/live failed"), "opening *** failed");
    EXPECT_EQ (maskSecrets ("password p@ss and p%40ss"), "password *** and ***");
    EXPECT_EQ (maskSecrets ("ab stays"), "ab stays");
    setLogSecrets ({});
    EXPECT_EQ (maskSecrets ("live_123_secret"), "live_123_secret");
}

TEST (BroadcastOutput, ConfigurationFollowsDestinationAndBitrateSteps)
{
    BroadcastSession audioOnly (nullptr);
    audioOnly.setTarget (icecastTarget());
    const auto ice = audioOnly.avConfig();
    EXPECT_TRUE (ice.audioOnly);
    EXPECT_FALSE (ice.video);
    if (hasMp3Encoder())
    {
        EXPECT_EQ (ice.format, "mp3");
        EXPECT_EQ (ice.audioKbps, 192);
    }
    else
    {
        EXPECT_EQ (ice.format, "adts");
        EXPECT_EQ (ice.audioKbps, 160);
    }

    const std::vector<std::tuple<int, int, int>> table { { 0, 0, 2500 }, { 0, 1, 1875 }, { 0, 2, 1375 },
                                                         { 0, 3, 1000 }, { 0, 7, 1000 }, { 1, 0, 1200 },
                                                         { 1, 1, 900 },  { 1, 2, 660 },  { 1, 3, 480 } };
    for (const auto& [quality, steps, kbps] : table)
        EXPECT_EQ (BroadcastSession::videoKbpsFor (quality, steps), kbps) << quality << " " << steps;
    EXPECT_EQ (h264Candidates().strings.getLast(), "libx264");
}

TEST (BroadcastNowPlaying, TracklistLinesLicencesAndLevels)
{
    EXPECT_EQ (tracklistTime (65.4), "01:05");
    EXPECT_EQ (tracklistTime (307), "05:07");
    EXPECT_EQ (tracklistTime (3725), "1:02:05");

    const std::vector<TracklistEntry> entries { { "a", 65.4 }, { "gone", 70 }, { "b", 3725 } };
    const auto text = tracklistText (entries, [] (const juce::String& id, juce::String& artist, juce::String& title) {
        if (id == "gone")
            return false;
        artist = id == "a" ? "Artist" : "";
        title = id == "a" ? "One" : "Two";
        return true;
    });
    EXPECT_EQ (text, juce::String::fromUTF8 ("01:05 Artist \xe2\x80\x93 One\n1:02:05  \xe2\x80\x93 Two\n"));

    for (auto safe : { "CC BY 4.0", "Creative Commons Attribution", "Public Domain", "DJ Licence", "cc0", "ombrex_dj",
                       " Ombrex DJ licence " })
        EXPECT_TRUE (isStreamSafe (safe)) << safe;
    for (auto unsafe : { "", "All rights reserved", "  " })
        EXPECT_FALSE (isStreamSafe (unsafe)) << unsafe;

    ombrex::Waveform w;
    w.pointsPerSecond = 100;
    w.low.assign (1000, 0.1f);
    w.mid.assign (1000, 0.2f);
    w.high.assign (1000, 0.0f);
    w.high[500] = 0.9f; // at 5.00 s
    const auto levels = waveLevels (w, 5.0);
    ASSERT_EQ (levels.size(), 240u);
    EXPECT_EQ (levels[0], 0.0f);         // a window before the track's start is empty
    EXPECT_EQ (levels[110], 0.2f);       // 4.5 s: the loudest band
    EXPECT_FLOAT_EQ (levels[120], 0.9f); // the playhead's window
    EXPECT_EQ (levels[239], 0.0f);       // after the end of the track
}

TEST (BroadcastNowPlaying, IcecastTitleRequestCarriesMountSongAndLogin)
{
    auto t = icecastTarget();
    t.mount = "live";
    t.user = "";
    t.password = "p:w";
    const auto r = icecastTitleRequest (t, "AC/DC - Thunder & Co");
    EXPECT_EQ (r.address.toString (true),
               "http://radio.example.org:8000/admin/metadata?mount=%2Flive&mode=updinfo&song=AC%2FDC%20-%20Thunder%20%26%20Co");
    EXPECT_EQ (r.authorization, "Authorization: Basic " + juce::Base64::toBase64 ("source:p:w"));
    t.tls = true;
    EXPECT_TRUE (icecastTitleRequest (t, "x").address.toString (false).startsWith ("https://"));
}

TEST (BroadcastNowPlaying, TracklistFilesAreNamedByEndTimeAndNeverOverwritten)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-tracklist", "", false);
    const auto when = juce::Time (2026, 2, 3, 21, 4, 5);
    const auto first = writeTracklist (folder, juce::String::fromUTF8 ("00:00 A \xe2\x80\x93 B\n"), when);
    const auto second = writeTracklist (folder, "x\n", when);
    EXPECT_EQ (first.getFileName(), "Ombrex broadcast 2026-03-03 21.04.05.txt");
    EXPECT_EQ (second.getFileName(), "Ombrex broadcast 2026-03-03 21.04.05_2.txt");
    juce::MemoryBlock bytes;
    first.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "00:00 A \xe2\x80\x93 B\r\n");

    // A folder that cannot be made gives no file.
    const auto blocked = folder.getChildFile ("plain");
    blocked.replaceWithText ("x");
    EXPECT_EQ (writeTracklist (blocked.getChildFile ("sub"), "x\n", when), juce::File());
    folder.deleteRecursively();
}

TEST (BroadcastCamera, FramesCoverTheTargetAtEvenSizes)
{
    const std::vector<std::tuple<int, int, int, int>> cases {
        { 640, 480, 1280, 960 }, { 1920, 1080, 1280, 720 }, { 0, 0, 2, 2 }, { 1281, 720, 1280, 720 }, { 1280, 719, 1282, 720 }
    };
    for (const auto& [w, h, ow, oh] : cases)
    {
        const auto s = CameraSource::coverSize (w, h, 1280, 720);
        EXPECT_EQ (s.x, ow) << w << "x" << h;
        EXPECT_EQ (s.y, oh) << w << "x" << h;
    }
}
