// The live decks' demonstration hooks in the real program under a display, playing
// into a private JACK server with its dummy backend: each run sets the demo variables
// and checks the tagged lines the program prints and what they did.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "../broadcast/StreamServers.h"
#include "midi/ControllerModel.h"
#include "library/LibraryFile.h"

namespace
{
/// The texts as a list (a braced list of mixed text types is ambiguous for StringArray).
juce::StringArray listOf (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& i : items)
        list.add (i);
    return list;
}

using e2e::Program;
using e2e::TestDisplay;
using namespace decks_e2e;

/// The output lines that start with prefix, in order.
juce::StringArray linesStarting (const juce::String& output, const juce::String& prefix)
{
    juce::StringArray lines, found;
    lines.addLines (output);
    for (const auto& l : lines)
        if (l.startsWith (prefix))
            found.add (l);
    return found;
}

/// The number that follows the first occurrence of label in a line (0 when absent).
double after (const juce::String& line, const juce::String& label)
{
    const int at = line.indexOf (label);
    return at < 0 ? 0.0 : line.substring (at + label.length()).trimStart().getDoubleValue();
}

/// A library of generated click tracks, analysed, with the given titles and tempos.
void writeLibrary (const test::TempDataFolder& data, const std::vector<std::pair<juce::String, double>>& titles)
{
    const auto music = data.file ("music");
    ASSERT_TRUE (music.createDirectory());
    std::vector<ombrex::Track> tracks;
    for (const auto& [title, bpm] : titles)
    {
        const auto file = music.getChildFile (title + ".wav");
        ASSERT_TRUE (writeClickTrack (file, bpm));
        tracks.push_back (libraryTrack (file, title, bpm));
    }
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());
}
}

// One run: the first two candidates loaded, deck A played, the master tapped, a hot
// cue set and jumped to, B synced, a key typed, controller events from a mapping file
// starting deck B, the mapping exported, a broadcast to a local RTMP server started
// and stopped, and the quit after its delay.
TEST (EndToEndDecksDemo, LoadsPlaysTapsFeedsControllerEventsAndGoesLive)
{
    const bool rtmp =
        test::StreamServer::available (test::RtmpServer::binary) && test::StreamServer::available (test::RtmpServer::module);
    if (! rtmp)
        GTEST_SKIP() << "nginx with the RTMP module is not installed";
    test::RtmpServer server;
    ASSERT_TRUE (server.start());
    JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    writeLibrary (data, { { "Night Drive", 120.0 }, { "Morning Glow", 126.0 }, { "Spare Tune", 124.0 } });

    // Note 36 on channel 1 plays deck B.
    const ombrex::midi::Action playB { ombrex::midi::Action::play, 1, 0 };
    ombrex::midi::Mapping mapping;
    mapping.bindings = { { { ombrex::midi::Control::note, 0, 36 }, playB } };
    const auto mappingFile = data.file ("demo mapping.json");
    ASSERT_TRUE (mappingFile.replaceWithText (mapping.toJSON()));
    const auto exported = data.file ("exported mapping.json");

    auto environment = jackEnvironment (jack);
    environment.set ("OMBREX_DEMO_DECKS", "1");
    environment.set ("OMBREX_DEMO_PLAY", "A");
    environment.set ("OMBREX_DEMO_TAP", "1");
    environment.set ("OMBREX_DEMO_HOTCUE", "1");
    environment.set ("OMBREX_DEMO_SYNC", "1");
    environment.set ("OMBREX_DEMO_KEYS", ">");
    environment.set ("OMBREX_DEMO_MIDI_MAP", mappingFile.getFullPathName());
    environment.set ("OMBREX_DEMO_MIDI_EVENTS", "note:0:36:127,wait:500,note:0:36:0,cc:0:99:5,bad:item");
    environment.set ("OMBREX_DEMO_MIDI_EXPORT", exported.getFullPathName());
    environment.set ("OMBREX_DEMO_BROADCAST", "rtmp://127.0.0.1:" + juce::String (server.port) + "/live/demo");
    environment.set ("OMBREX_DEMO_BROADCAST_STOP", "9");
    environment.set ("OMBREX_DEMO_LOG", "30");
    environment.set ("OMBREX_DEMO_QUIT", "25");
    Program app (data.folder, "decks", environment);
    ASSERT_NE (display.waitFor ("Tamberlo", app.pid, 90000), 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[midi] import " + mappingFile.getFullPathName() + ": ok (1 bindings)", 60000)) << app.output;

    // The controller events, one line each, the malformed item left out; then the export.
    const auto note = juce::String::fromUTF8 ("[midi] Note 36 \xc2\xb7 ch 1 ");
    ASSERT_TRUE (app.waitForOutput ("[midi] export " + exported.getFullPathName() + ": 1", 60000)) << app.output;
    EXPECT_EQ (linesStarting (app.output, "[midi] "),
               listOf ({ "[midi] import " + mappingFile.getFullPathName() + ": ok (1 bindings)", note + "on -> " + playB.title(),
                         note + "off -> " + playB.title(), juce::String::fromUTF8 ("[midi] CC 99 \xc2\xb7 ch 1 = 5 -> unmapped"),
                         "[midi] export " + exported.getFullPathName() + ": 1" }))
        << app.output;
    const auto readBack = ombrex::midi::Mapping::fromJSON (exported.loadFileAsString());
    ASSERT_TRUE (readBack.has_value());
    ASSERT_EQ (readBack->bindings.size(), 1u);
    EXPECT_EQ (readBack->bindings[0].action, playB);
    EXPECT_TRUE (exported.loadFileAsString().contains ("\r\n"));

    // The master tap heard deck A.
    ASSERT_TRUE (app.waitForOutput ("[tap] ", 60000)) << app.output;
    const auto tap = linesStarting (app.output, "[tap] ")[0];
    EXPECT_GT (after (tap, "[tap]"), 48000.0) << tap; // more than a second of frames in four
    EXPECT_GE (after (tap, "from engine time"), 0.0) << tap;
    EXPECT_GT (after (tap, "peak"), 0.05) << tap;
    EXPECT_GT (after (tap, "engine time now"), after (tap, "from engine time")) << tap;

    // Hot cue 1 set on the playing deck A; two seconds later the jump lands back on
    // it (within a beat, which the quantized jump keeps the phase of).
    ASSERT_TRUE (app.waitForOutput ("[decks] jump to hot cue 1 from ", 60000)) << app.output;
    const double cueAt = after (linesStarting (app.output, "[decks] hot cue 1 set at")[0], "set at");
    EXPECT_GT (cueAt, 0.0) << app.output;
    EXPECT_NEAR (after (linesStarting (app.output, "[decks] jump to hot cue 1")[0], "from"), cueAt, 0.55) << app.output;

    // B synced to A: 126 BPM brought to 120.
    const auto sync = linesStarting (app.output, "[decks] sync B -> A:");
    ASSERT_EQ (sync.size(), 1) << app.output;
    EXPECT_NEAR (after (sync[0], "pitch"), (120.0 / 126.0 - 1.0) * 100.0, 0.05) << sync[0];

    // The typed right arrow moved the crossfader one step.
    ASSERT_TRUE (app.waitForOutput ("[keys] '>': A playing 1 ", 60000)) << app.output;
    EXPECT_TRUE (linesStarting (app.output, "[keys] ")[0].contains ("| xfade 0.1 |")) << app.output;

    // The note started deck B: a later status line has it playing and moving on.
    ASSERT_TRUE (e2e::waitUntil (
        [&] {
            app.waitForOutput ("\x01", 50);
            const auto status = linesStarting (app.output, "[decks] t ");
            return ! status.isEmpty() && status[status.size() - 1].contains (" B pos ")
                && status[status.size() - 1].fromFirstOccurrenceOf (" B pos ", false, false).contains (" play 1 ")
                && after (status[status.size() - 1], " B pos ") > 1.0;
        },
        60000))
        << app.output;
    EXPECT_TRUE (linesStarting (app.output, "[decks] t ")[0].contains (" A pos ")) << app.output;

    // Live on the server, then stopped: the status lines end with a state past reconnecting.
    ASSERT_TRUE (app.waitForOutput ("[broadcast] state 2 ", 90000)) << app.output;
    ASSERT_TRUE (e2e::waitUntil (
        [&] {
            app.waitForOutput ("\x01", 50);
            const auto lines = linesStarting (app.output, "[broadcast] state ");
            const int last = lines.isEmpty() ? 0 : (int) after (lines[lines.size() - 1], "state");
            return last == 4 || last == 0; // ended, or no session any more
        },
        90000))
        << app.output;
    EXPECT_FALSE (app.output.contains ("/live/demo")) << "the stream address never reaches a line";

    // The quit after its delay ends the program cleanly.
    EXPECT_EQ (app.waitForExit (120000), 0) << app.output;

    juce::Array<juce::File> files;
    ASSERT_TRUE (e2e::waitUntil (
        [&] {
            files = server.recordings().findChildFiles (juce::File::findFiles, false, "*.flv");
            return ! files.isEmpty() && files[0].getSize() > 0;
        },
        30000));
    server.stop();
    const auto probe = test::Probe::of (files[0]);
    EXPECT_EQ (probe.stream ("video")["codec_name"].toString(), "h264") << juce::JSON::toString (probe.json);
    EXPECT_EQ (probe.stream ("audio")["codec_name"].toString(), "aac");
    EXPECT_GT (probe.duration(), 2.0);
    EXPECT_GT (probe.maxVolumeDb, -30.0) << "deck A's clicks reached the stream";
}

// One run: with no stored mix, the auto-mix demo makes "Netlabel Night" from the first
// three candidates with 4-bar cuts, plays it, takes a manual load as the next track,
// skips to just before the first transition and passes it, and draws the first
// track's vocal dots; everything it changed is in the saved library.
TEST (EndToEndDecksDemo, AutoMixPlaysAStoredMixOfGeneratedTracks)
{
    JackServer jack;
    ASSERT_TRUE (jack.running) << "jackd did not start";
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    writeLibrary (data, { { "Alpha Dawn", 122.0 }, { "Beta Night", 124.0 }, { "Gamma Rise", 126.0 }, { "Delta Late", 124.0 } });

    auto environment = jackEnvironment (jack);
    environment.set ("OMBREX_DEMO_AUTOMIX", "3");
    environment.set ("OMBREX_DEMO_PRESET", "cut");
    environment.set ("OMBREX_DEMO_BARS", "4");
    environment.set ("OMBREX_DEMO_SKIP", "3");
    environment.set ("OMBREX_DEMO_EDIT_DOTS", "2");
    environment.set ("OMBREX_DEMO_MANUAL_LOAD", "1");
    environment.set ("OMBREX_DEMO_LOG", "60");
    Program app (data.folder, "decks", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    ASSERT_TRUE (app.waitForOutput ("[decks] auto-mix \"Netlabel Night\" 3 tracks at ", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[decks] manual load \"Delta Late\" onto B", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[decks] skip to 3.0 s before transition 0", 60000)) << app.output;
    ASSERT_TRUE (app.waitForOutput ("[decks] edited the first track's vocal dots to 0", 60000)) << app.output;
    // The cut passes a few seconds later: B plays the manually loaded track as entry 1.
    ASSERT_TRUE (app.waitForOutput (" automix index 1 deck 1 ", 60000)) << app.output;
    const auto status = linesStarting (app.output, "[decks] t ");
    const auto running = status[status.size() - 1];
    EXPECT_TRUE (running.contains ("order: ")) << running;
    EXPECT_TRUE (running.contains ("Delta Late")) << running;
    // Each transition is skipped to once (the next one may have been reached by now).
    EXPECT_EQ (linesStarting (app.output, "[decks] skip to 3.0 s before transition 0").size(), 1) << app.output;
    EXPECT_LE (linesStarting (app.output, "[decks] skip to 3.0 s before transition 1").size(), 1) << app.output;

    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;
    const auto saved = ombrex::LibraryFile::read (data.file ("library.json"));
    ASSERT_EQ (saved.mixes.size(), 1u);
    const auto& mix = saved.mixes[0];
    EXPECT_EQ (mix.name, "Netlabel Night");
    ASSERT_EQ (mix.entries.size(), 3u);
    for (const auto& e : mix.entries)
    {
        EXPECT_EQ (e.transition.preset, ombrex::TransitionPreset::cut);
        EXPECT_EQ (e.transition.bars, 4);
    }
    ASSERT_EQ (mix.entries[0].stemAutomation.count (ombrex::StemKind::vocals), 1u);
    EXPECT_EQ (mix.entries[0].stemAutomation.at (ombrex::StemKind::vocals).points,
               (std::vector<ombrex::StemAutomation::Point> { { 0.0, 0.0 } }));
}
