/*
 * Tests the export of stems to sampler cards in two stages. planFor turns tracks and Options into
 * a plan without converting audio: placed says which folder, file name and pad each clip gets, and
 * sources says which audio it comes from and which time range is cut. Writer then carries out such
 * a plan clip by clip and adds a read-me, and resultMessage words the outcome from that writer's
 * state. Plan tests get by with dummy stem files, whereas tests that run the writer to produce
 * clips first put real audio in the stem cache.
 */
#include "interchange/SpExport.h"
#include "stems/StemCache.h"
#include "../ExportCheckTools.h"
#include "../TestAudioFiles.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace SpExport;
using ombrex::SP::Model;
namespace tools = test::tools;

namespace
{
// A track in the data folder whose stem files exist (only their names matter to the plan).
ombrex::Track splitTrack (const juce::String& id, const juce::String& artist, const juce::String& title, int stems,
                          std::optional<double> bpm = 120, double duration = 240)
{
    ombrex::Track t;
    t.id = id;
    t.artist = artist;
    t.title = title;
    // Nothing is created at this path, so a test that writes clips must either point it at real
    // audio or expect the full track to fail.
    t.path = "/music/" + id + ".mp3";
    t.bpm = bpm;
    t.firstBeat = 0.5;
    t.duration = duration;
    for (auto kind : ombrex::stemList (stems))
    {
        // The cache derives the location from the track id and stem kind, so a test needs its
        // TempDataFolder in place before it calls this helper.
        const auto f = ombrex::StemCache::file (id, kind);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("stem");
    }
    return t;
}

juce::String padOf (const ombrex::SP::Placed& e)
{
    // Banks count from 0 and pads from 1: bank 0 with pad 1 reads A1, and a negative bank means
    // that no pad was assigned.
    return e.bank < 0 ? juce::String ("-")
                      : juce::String::charToString ((juce::juce_wchar) ('A' + e.bank)) + juce::String (e.pad);
}

const auto noStop = [] { return false; };
const auto noProgress = [] (double, const juce::String&) {};
}

TEST (SpPlan, FileNamesAndLengthTexts)
{
    // Slashes, colons, commas and semicolons become hyphens, accents are stripped and a long dash
    // turns into a plain one. A name left with nothing but dots and spaces would be unusable as a
    // file name, so it becomes "Untitled".
    const std::vector<std::pair<const char*, const char*>> names = {
        { "AC/DC: Live", "AC-DC- Live" },
        { "Beyonc\xc3\xa9 \xe2\x80\x94 Halo\xe2\x80\xa6", "Beyonce - Halo" },
        { "One, two; three", "One- two- three" },
        { " . . ", "Untitled" },
    };
    for (auto& [in, out] : names)
        EXPECT_EQ (ombrex::SP::fileName (juce::String::fromUTF8 (in), 60), out) << in;
    // The limit cuts in mid-word: 23 characters leave "ti" of "title".
    EXPECT_EQ (ombrex::SP::fileName ("1 Vocals A very long title indeed", 23), "1 Vocals A very long ti");

    // Options hold the card folder, the model, whether the full track is exported along with its
    // stems, the length in bars, where 0 means whole tracks, and the bar to start from.
    EXPECT_EQ (lengthText ({ {}, Model::mk2, true, 0, 1 }), "whole tracks");
    EXPECT_EQ (lengthText ({ {}, Model::mk2, true, 1, 1 }), "1 bar from bar 1");
    EXPECT_EQ (lengthText ({ {}, Model::mk2, true, 8, 17 }), "8 bars from bar 17");
    // A value outside the enum falls back to the facts of mk2.
    EXPECT_STREQ (ombrex::SP::modelFacts ((Model) 7).key, "mk2");
}

TEST (SpPlan, PadsPerBankByModel)
{
    test::TempDataFolder data;
    std::vector<ombrex::Track> tracks;
    for (int i = 1; i <= 4; ++i)
        tracks.push_back (splitTrack ("T" + juce::String (i), "Artist", "Title " + juce::String (i), 4));

    struct Case
    {
        const char* name;
        Model model;
        std::vector<ombrex::Track> tracks;
        juce::StringArray pads;
    };
    // Four stems plus the full track make five files. With sixteen pads to a bank, three tracks
    // take A1 to A15 and the fourth starts at B1, leaving A16 empty. The sx model has no such
    // rule: its third track runs from A11 over A12 into B1 to B3.
    const std::vector<Case> cases = {
        // Five files a track: the fourth track does not fit the one pad left in bank A.
        {
            "MK2 keeps a track in one bank", Model::mk2, tracks, { "A1",  "A2", "A3",  "A4",  "A5",  "A6",  "A7",
                                                                   "A8",  "A9", "A10", "A11", "A12", "A13", "A14",
                                                                   "A15", "B1", "B2",  "B3",  "B4",  "B5" } },
        { "SX fills banks of twelve", Model::sx, tracks, { "A1",  "A2",  "A3", "A4", "A5", "A6", "A7", "A8", "A9", "A10",
                                                           "A11", "A12", "B1", "B2", "B3", "B4", "B5", "B6", "B7", "B8" } },
        { "808 has no pads", Model::sp808, { tracks[0] }, { "-", "-", "-", "-", "-" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plan = planFor (c.tracks, { {}, c.model, true, 0, 1 });
        juce::StringArray pads;
        for (const auto& e : plan.placed)
            pads.add (padOf (e));
        EXPECT_EQ (pads.joinIntoString (" "), c.pads.joinIntoString (" "));
    }

    // A seven-file track starting mid-bank moves to the next bank.
    const auto six = planFor ({ tracks[0], splitTrack ("SIX", "", "Six", 6) }, { {}, Model::mk2, true, 0, 1 });
    // Five files and seven make twelve, which still fit the sixteen pads of bank A, so this track
    // stays there.
    EXPECT_EQ (padOf (six.placed[5]), "A6");
    EXPECT_EQ (padOf (six.placed[11]), "A12");
    const auto twelve =
        planFor ({ tracks[0], tracks[1], tracks[2], splitTrack ("SIX", "", "Six", 6) }, { {}, Model::mk2, true, 0, 1 });
    // Index 15 is the first file after three tracks of five, and the seven files from there take
    // B1 to B7.
    EXPECT_EQ (padOf (twelve.placed[15]), "B1") << "seven files do not fit the one pad left";
    EXPECT_EQ (padOf (twelve.placed[21]), "B7");

    // Past the tenth bank no pad is suggested.
    std::vector<ombrex::Track> many;
    for (int i = 0; i < 33; ++i)
        many.push_back (tracks[(size_t) (i % 4)]);
    // Thirty tracks of five files use up banks A to J at fifteen pads each, so index 149 is the
    // last file with a pad and the 31st track begins without one.
    const auto full = planFor (many, { {}, Model::mk2, true, 0, 1 }); // three tracks a bank
    EXPECT_EQ (padOf (full.placed[149]), "J15");
    EXPECT_EQ (padOf (full.placed[150]), "-");
    EXPECT_EQ (full.placed[150].pad, 0);

    // File names and folders.
    const auto mk2 = planFor ({ tracks[0] }, { {}, Model::mk2, true, 0, 1 });
    // On this model a track gets its own folder and its files are numbered from 1 within it.
    // Entries of placed and sources match by index: 0 is the vocals stem from the cache, 4 the
    // track's own file.
    EXPECT_EQ (mk2.placed[0].folder, "IMPORT/Artist - Title 1");
    EXPECT_EQ (mk2.placed[0].file, "1 Vocals Title 1.wav");
    EXPECT_EQ (mk2.placed[4].file, "5 Full Title 1.wav");
    EXPECT_EQ (mk2.sources[0].file, ombrex::StemCache::file ("T1", ombrex::StemKind::vocals));
    EXPECT_EQ (mk2.sources[0].title, "Title 1 [Vocals]");
    EXPECT_EQ (mk2.sources[4].file, juce::File ("/music/T1.mp3"));
    EXPECT_EQ (mk2.sources[4].title, "Title 1");
    const auto sx = planFor (tracks, { {}, Model::sx, false, 0, 1 });
    // Clips of different tracks share one folder here, so a three-digit number runs on across
    // them. Without the full track there are four files a track, which makes the second track's
    // drums number 6.
    EXPECT_EQ (sx.placed[0].folder, "ROLAND/IMPORT");
    EXPECT_EQ (sx.placed[5].file, "006 Drums Title 2.wav");
    const auto sp808 = planFor ({ splitTrack ("U", "Unknown artist", "Solo", 4) }, { {}, Model::sp808, false, 0, 1 });
    // The artist "Unknown artist" is left out of the folder name, and the file name omits the
    // title because the folder already carries it.
    EXPECT_EQ (sp808.placed[1].folder, "Tamberlo for SP-808/Solo");
    EXPECT_EQ (sp808.placed[1].file, "2 Drums.wav");
}

TEST (SpPlan, BarRangesAndSizes)
{
    test::TempDataFolder data;
    const auto gridded = splitTrack ("G", "A", "G", 4, 120, 240); // a beat every 0.5 s from 0.5 s
    const auto noGrid = splitTrack ("N", "A", "N", 4, std::nullopt, 240);
    const auto shortOne = splitTrack ("S", "A", "S", 4, 120, 10);

    struct Case
    {
        const char* name;
        ombrex::Track track;
        double length, fromBar;
        std::optional<std::pair<double, double>> range;
        int wentWhole;
    };
    // At 120 BPM a bar of four beats lasts 2 s, so bar n starts at 0.5 + (n - 1) * 2: bar 17 at
    // 32.5 s. On the 10 s track, eight bars from bar 2 would run from 2.5 to 18.5 s and are cut at
    // 10, while bar 9 would start at 16.5 s, past the end, so that track is exported whole.
    const std::vector<Case> cases = {
        { "bar 1 starts at the first beat", gridded, 8, 1, std::make_pair (0.5, 16.5), 0 },
        { "bar 0 is bar 1", gridded, 8, 0, std::make_pair (0.5, 16.5), 0 },
        { "bar 17", gridded, 1, 17, std::make_pair (32.5, 34.5), 0 },
        { "no grid goes whole once", noGrid, 8, 1, std::nullopt, 1 },
        { "cut at the track's end", shortOne, 8, 2, std::make_pair (2.5, 10.0), 0 },
        { "starts past the end", shortOne, 4, 9, std::nullopt, 1 },
        { "whole tracks asked for", gridded, 0, 5, std::nullopt, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = planFor ({ c.track }, { {}, Model::sp808, true, c.length, c.fromBar });
        ASSERT_EQ (plan.sources.size(), 5u);
        // This counts tracks rather than files, so five uncut sources add one. It stays 0 when
        // whole tracks were requested, because nothing fell short of the request.
        EXPECT_EQ (plan.wentWhole, c.wentWhole);
        for (const auto& s : plan.sources)
        {
            ASSERT_EQ (s.range.has_value(), c.range.has_value());
            if (c.range)
            {
                EXPECT_NEAR (s.range->start, c.range->first, 1e-9);
                EXPECT_NEAR (s.range->end, c.range->second, 1e-9);
            }
        }
    }

    // 60 s stems: 44.1 kHz for the SP-808, 48 kHz for the SP-404MK2.
    const auto minute = splitTrack ("M", "A", "M", 4, 120, 60);
    // The estimate follows the track's duration, as the dummy stems hold just a few bytes. Sixty
    // seconds at 44100 frames of 4 bytes make 10584000, plus 1024 a file, times the four stems
    // that remain with the full track switched off.
    EXPECT_EQ (planFor ({ minute }, { {}, Model::sp808, false, 0, 1 }).bytes, 4 * (10584000 + 1024));
    EXPECT_EQ (planFor ({ minute }, { {}, Model::mk2, false, 0, 1 }).bytes, 4 * (60LL * 48000 * 4 + 1024));
}

TEST (SpClips, WrittenAs16BitStereoAtTheModelsRate)
{
    test::TempDataFolder data;
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        Model model;
        std::optional<ombrex::SP::Range> range;
        const char* outRate;
        double seconds;
    };
    const std::vector<Case> cases = {
        { "22.05 kHz mono to the MK2", 22050, 1, Model::mk2, std::nullopt, "48000", 2.0 },
        { "48 kHz stereo to the MK2, cut", 48000, 2, Model::mk2, ombrex::SP::Range { 0.5, 1.25 }, "48000", 0.75 },
        { "44.1 kHz stereo to the SX", 44100, 2, Model::sx, std::nullopt, "44100", 2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = data.file ("source.wav");
        juce::WavAudioFormat wav;
        // The left channel counts samples, so a cut's first sample is known.
        ASSERT_TRUE (test::writeAudio (wav, source, c.rate, c.channels, (int) (2 * c.rate), 24,
                                       [&] (int ch, int i) { return ch == 0 ? (float) i / (float) (4 * c.rate) : -0.25f; }));
        // The reader takes over the released stream, and the true argument has the stream deleted
        // if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (source.createInputStream().release(), true));
        const auto out = data.file ("clip.wav");
        ASSERT_TRUE (
            ombrex::SP::writeClip (*reader, c.range, c.model, out, juce::String::fromUTF8 ("T\xc3\xadtle [Vocals]"), "Me"));

        auto p = tools::probe (out);
        EXPECT_EQ (p["codec_name"], "pcm_s16le");
        EXPECT_EQ (p["sample_rate"], c.outRate);
        EXPECT_EQ (p["channels"], "2");
        EXPECT_NEAR (p["duration"].getDoubleValue(), c.seconds, 0.001);
        const auto samples = tools::decode (out);
        ASSERT_GT (samples.size(), 100u);
        if (c.channels == 1)
        {
            // Decoded samples are interleaved with the left channel first, so these two are the
            // left and right of frame 1000.
            EXPECT_EQ (samples[2000], samples[2001]) << "mono is doubled";
        }
        else
        {
            EXPECT_NEAR (samples[1], -0.25f, 1e-3);
        }
        if (c.range)
        {
            // The ramp reaches t / 4 after t seconds, so a cut at 0.5 s has to open with 0.125; a
            // clip taken from the start would open with 0.
            EXPECT_NEAR (samples[0], 0.5 / 4, 1e-3) << "the clip begins at the cut";
        }
    }
}

TEST (SpWriter, WritesClipsAndAReadMe)
{
    test::TempDataFolder data;
    juce::FlacAudioFormat flac;
    std::vector<ombrex::Track> tracks { splitTrack ("T1", "Artist", "One", 4), splitTrack ("T2", "", "Two", 4) };
    // splitTrack left dummy text in the stem files and a path that leads nowhere, so real FLAC
    // audio replaces both before the writer reads them.
    for (auto& t : tracks)
    {
        for (auto kind : ombrex::stemList (4))
            ASSERT_TRUE (test::writeAudio (flac, ombrex::StemCache::file (t.id, kind), 44100, 2, 4410, 16,
                                           [] (int, int) { return 0.1f; }));
        t.path = data.file (t.id + ".flac").getFullPathName();
        ASSERT_TRUE (test::writeAudio (flac, juce::File (t.path), 44100, 1, 4410, 16, [] (int, int) { return 0.1f; }));
    }
    const auto card = data.file ("card");
    card.createDirectory();
    // The writer has to replace this text, not append to it; the startsWith check below would
    // catch a leftover.
    card.getChildFile ("Tamberlo SP-404MK2 pads.txt").replaceWithText ("old read-me");

    const Options options { card, Model::mk2, true, 0, 1 };
    Writer writer (planFor (tracks, options), options);
    std::vector<juce::String> status;
    ASSERT_TRUE (writer.run (noStop, [&] (double, const juce::String& t) {
        // Progress messages without a bracketed counter are ignored, which leaves one for each of
        // the ten clips.
        if (t.contains ("("))
            status.push_back (t);
    })) << writer.error();
    EXPECT_EQ (writer.written(), 10);
    EXPECT_TRUE (writer.readMeWritten());
    ASSERT_EQ (status.size(), 10u);
    EXPECT_EQ (status[0], "1 Vocals One.wav  (1 of 10)");
    EXPECT_EQ (status[9], "5 Full Two.wav  (10 of 10)");
    // With an empty artist the folder is named by the title alone, and the 44.1 kHz source has
    // been resampled.
    EXPECT_EQ (tools::probe (card.getChildFile ("IMPORT/Two/5 Full Two.wav"))["sample_rate"], "48000");

    const auto text = card.getChildFile ("Tamberlo SP-404MK2 pads.txt").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("Stems for the Roland SP-404MK2, made by Tamberlo\r\n"));
    EXPECT_TRUE (text.contains ("Files: 10, whole tracks, 16-bit 48 kHz stereo WAV.\r\n"));
    EXPECT_TRUE (text.contains ("\r\n\r\nArtist - One\r\n  A-1   Vocals  IMPORT/Artist - One/1 Vocals One.wav\r\n"));
    // Pads run on from the first track's five files, so the second begins at A-6. Spaces pad the
    // columns: "A-1" plus three is as wide as "A-10" plus two.
    EXPECT_TRUE (text.contains ("\r\n\r\nTwo\r\n  A-6   Vocals  IMPORT/Two/1 Vocals Two.wav\r\n"));
    EXPECT_TRUE (text.contains ("  A-10  Full    IMPORT/Two/5 Full Two.wav\r\n"));
    EXPECT_FALSE (text.contains ("More files than"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A read-me that cannot be written (a folder holds its name) is known as missing.
    card.getChildFile ("Tamberlo SP-404MK2 pads.txt").deleteFile();
    // create() also makes missing parent folders, which turns the read-me's name into a folder.
    card.getChildFile ("Tamberlo SP-404MK2 pads.txt/x").create();
    Writer blockedReadMe (planFor (tracks, options), options);
    // The clips themselves succeed, so run still returns true and the missing read-me shows only
    // through readMeWritten.
    ASSERT_TRUE (blockedReadMe.run (noStop, noProgress));
    EXPECT_FALSE (blockedReadMe.readMeWritten());
    EXPECT_TRUE (card.getChildFile ("Tamberlo SP-404MK2 pads.txt").isDirectory());
    // The message goes by what this writer recorded, not by the card's present state: its read-me
    // has since given way to a folder, yet it is still mentioned.
    EXPECT_TRUE (resultMessage (writer, options).contains ("10 files for the SP-404MK2 are in "));
    EXPECT_TRUE (
        resultMessage (writer, options).contains ("with \"Tamberlo SP-404MK2 pads.txt\" listing what goes on which pad."));
    EXPECT_FALSE (resultMessage (blockedReadMe, options).contains ("pads.txt")) << "never points at a read-me that isn't there";
    EXPECT_TRUE (resultMessage (blockedReadMe, options).contains ("couldn't be written"));
    EXPECT_TRUE (resultMessage (writer, options).endsWith ("Eject the card before you take it out."));

    // The SP-808 lists files without a pad column.
    const Options sp808 { card, Model::sp808, false, 0, 1 };
    // readMe builds its text from the plan and options, so no clip has to be written first.
    const auto text808 = readMe (planFor ({ tracks[0] }, sp808), sp808);
    EXPECT_TRUE (text808.contains ("\r\n  Vocals  Tamberlo for SP-808/Artist - One/1 Vocals.wav\r\n")) << text808;
}

TEST (SpWriter, FailureAndStopLeaveNoPartialClipAndNoReadMe)
{
    test::TempDataFolder data;
    juce::FlacAudioFormat flac;
    auto track = splitTrack ("T1", "", "One", 4);
    for (auto kind : ombrex::stemList (4))
        ASSERT_TRUE (
            test::writeAudio (flac, ombrex::StemCache::file ("T1", kind), 44100, 2, 44100, 16, [] (int, int) { return 0.1f; }));
    const auto card = data.file ("card");
    card.createDirectory();
    const Options options { card, Model::sx, true, 0, 1 }; // the full track's file is missing

    Writer failing (planFor ({ track }, options), options);
    EXPECT_FALSE (failing.run (noStop, noProgress));
    EXPECT_EQ (failing.error(),
               "Couldn't write " + card.getChildFile ("ROLAND/IMPORT/005 Full One.wav").getFullPathName()
                   + " from /music/T1.mp3 (its audio couldn't be read)");
    // The four stems finished before the failing full track still count as written.
    EXPECT_EQ (failing.written(), 4);
    EXPECT_FALSE (card.getChildFile ("Tamberlo SP-404SX pads.txt").exists());

    // Stopped in the middle of the third clip: two whole clips, nothing of the third, no read-me.
    card.deleteRecursively();
    // The failed run left four clips here, which would otherwise be listed among those of the
    // stopped run.
    card.createDirectory();
    int asked = 0;
    Writer stopped (planFor ({ track }, options), options);
    // That makes 7 checks a clip, 14 for two clips. Check 15 comes before the third clip and 16
    // before its first block; the 17th returns true, so the stop falls when the third clip is
    // already under way and has to be cleaned up.
    EXPECT_FALSE (stopped.run ([&] { return ++asked > 16; }, noProgress)); // a check before each clip and each of its 6 blocks
    // A stop also makes run return false, so the empty error text is what tells it from a failure.
    EXPECT_TRUE (stopped.error().isEmpty());
    const auto left = card.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    juce::StringArray names;
    for (const auto& f : left)
        names.add (f.getFileName());
    // The directory search promises no order, so the names are sorted before they are compared.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "001 Vocals One.wav", "002 Drums One.wav" }));

    // A card where the import folder cannot be made.
    const auto locked = data.file ("locked");
    // A plain file stands where the card folder should be, so no subfolder can be created below it
    // and the run ends with an error naming that folder.
    locked.replaceWithText ("a file");
    const Options blockedOptions { locked, Model::sx, true, 0, 1 };
    Writer blocked (planFor ({ track }, blockedOptions), blockedOptions);
    EXPECT_FALSE (blocked.run (noStop, noProgress));
    EXPECT_EQ (blocked.error(),
               "Couldn't create " + locked.getChildFile ("ROLAND/IMPORT").getFullPathName() + " (is the card locked or full?)");
}
