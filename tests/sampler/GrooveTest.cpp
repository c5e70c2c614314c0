// The groove: lanes of clips placed without overlap, clip limits, and groove.json.
#include "TestSupport.h"
#include "sampler/Groove.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

namespace
{
// Sets position and phrase and leaves the rest at the Clip defaults. Nothing is limited here, so a
// bar of -3 or a length of 0 reaches place just as the test wrote it.
Clip clip (int bar, int bars, const char* phrase = "p")
{
    Clip c;
    c.phrase = phrase;
    c.bar = bar;
    c.bars = bars;
    return c;
}

/// The lane as (bar, bars) pairs.
std::vector<std::pair<int, int>> lane (const Groove& g, int track = 0)
{
    std::vector<std::pair<int, int>> result;
    // The index is unchecked, so track must name an existing lane. Clips are taken in stored
    // order, so comparing two lanes also checks that place keeps them sorted by bar.
    for (const auto& c : g.tracks[(size_t) track].clips)
        result.emplace_back (c.bar, c.bars);
    return result;
}

using Lane = std::vector<std::pair<int, int>>;

/// The groove read from framework values and straight from the parsed text, which must agree.
Groove grooveFrom (const std::string& text)
{
    juce::var v;
    // EXPECT and not ASSERT, because ASSERT_ macros return without a value and this function
    // returns a Groove.
    EXPECT_TRUE (ombrex::sampler::json::parse (text.data(), text.size(), v).wasOk()) << text;
    Groove direct;
    // The second reading fills direct inside the callback. If the text is refused the callback
    // does not run, and direct stays a fresh groove.
    const auto read = ombrex::sampler::json::read (text.data(), text.size(), [&direct] (const ombrex::sampler::json::In& root) {
        direct = Groove::fromJson (root);
        return juce::Result::ok();
    });
    EXPECT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_TRUE (direct == Groove::fromVar (v)) << text;
    return direct;
}
}

TEST (Groove, FreshGrooveHasFourLanes)
{
    const Groove g;
    EXPECT_EQ (g.bpm, 120.0);
    EXPECT_EQ (g.bars, 16);
    EXPECT_EQ (g.masterVolume, 0.85);
    EXPECT_TRUE (g.limiter);
    EXPECT_TRUE (g.phrases.empty());
    // This has to be an ASSERT: the loop below indexes four tracks and would run past a shorter
    // vector.
    ASSERT_EQ (g.tracks.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const auto& t = g.tracks[(size_t) i];
        EXPECT_EQ (t.name, "Track " + juce::String (i + 1));
        EXPECT_EQ (t.volume, 0.8);
        EXPECT_EQ (t.pan, 0.0);
        EXPECT_FALSE (t.recording);
        EXPECT_EQ (t.input, GrooveTrack::mics);
    }
}

TEST (Groove, PlacingClipsCutsBackEarlierOnesAndDropsLaterOnes)
{
    // Each case builds its starting lane through place as well, so the clips in before must fit
    // the groove and not overlap, or the lane would already differ before the tested placement.
    struct Case
    {
        const char* name;
        Lane before;
        std::pair<int, int> placed;
        Lane after;
    };
    // A fresh groove has 16 bars, so { 14, 4 } keeps 16 - 14 = 2 bars, and a start of 20 moves to
    // the last bar, 15, with room for one. A start of -3 moves to 0 with its length kept. In
    // "across both" the new clip covers bars 3 to 6: the clip at 0 is cut to 3 bars, while the
    // clip at 4 starts inside it and goes entirely, bar 7 included.
    const Case cases[] = {
        { "clipped to the groove's end", {}, { 14, 4 }, { { 14, 2 } } },
        { "a bar beyond the end", {}, { 20, 4 }, { { 15, 1 } } },
        { "a negative bar", {}, { -3, 2 }, { { 0, 2 } } },
        { "no bars", {}, { 3, 0 }, { { 3, 1 } } },
        { "inside the first of two", { { 0, 4 }, { 4, 4 } }, { 2, 2 }, { { 0, 2 }, { 2, 2 }, { 4, 4 } } },
        { "across both", { { 0, 4 }, { 4, 4 } }, { 3, 4 }, { { 0, 3 }, { 3, 4 } } },
        { "inside a long one: its tail is not kept", { { 0, 8 } }, { 4, 2 }, { { 0, 4 }, { 4, 2 } } },
        { "at the same bar replaces", { { 4, 2 } }, { 4, 1 }, { { 4, 1 } } },
        { "touching clips stay", { { 0, 2 }, { 6, 2 } }, { 2, 4 }, { { 0, 2 }, { 2, 4 }, { 6, 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Groove g;
        for (const auto& [bar, bars] : c.before)
            g.place (0, clip (bar, bars));
        g.place (0, clip (c.placed.first, c.placed.second, "new"));
        EXPECT_EQ (lane (g), c.after);
        EXPECT_TRUE (g.tracks[1].clips.empty());
    }
    Groove g;
    // Tracks run from 0 to 3 here, so -1 and 4 name no lane. Both calls must do nothing, neither
    // add a lane nor fall back to a neighbouring one.
    g.place (-1, clip (0, 1));
    g.place (4, clip (0, 1));
    for (const auto& t : g.tracks)
        EXPECT_TRUE (t.clips.empty());
}

TEST (Groove, ClipLimitsKeepAQuarterBeatAudible)
{
    Clip c = clip (0, 1);
    c.offset = 9;
    c.gainDb = 20;
    c.cents = -80;
    c.semitones = 30;
    // The argument is the phrase's length in bars. Two bars are 8 beats, so the offset stops at 8
    // - 0.25 = 7.75, although the clip itself is only 4 beats long.
    c.limit (2);
    EXPECT_EQ (c.offset, 7.75);
    EXPECT_EQ (c.gainDb, 12.0);
    EXPECT_EQ (c.cents, -50);
    EXPECT_EQ (c.semitones, 24);

    Clip fades = clip (0, 1);
    fades.trimStart = 3;
    fades.trimEnd = 3;
    fades.fadeIn = 5;
    fades.fadeOut = 1;
    // The limits apply in order, each to what the one before leaves. Of the clip's 4 beats
    // trimStart takes 3, so trimEnd may take 4 - 3 - 0.25 = 0.75. The remaining 0.25 all goes to
    // fadeIn, which leaves nothing for fadeOut.
    fades.limit (4);
    EXPECT_EQ (fades.trimStart, 3.0);
    EXPECT_EQ (fades.trimEnd, 0.75);
    EXPECT_EQ (fades.fadeIn, 0.25);
    EXPECT_EQ (fades.fadeOut, 0.0);

    // A clip cut back by a later placement has its trims and fades brought inside it.
    Groove g;
    auto longClip = clip (0, 8);
    longClip.trimStart = 10;
    longClip.fadeOut = 12;
    // At 8 bars, 32 beats, a trim of 10 and a fade of 12 both fit. Cut to 2 bars, 8 beats, the
    // trim drops to 7.75 and the fade to the 0.25 that is left.
    g.place (0, longClip);
    g.place (0, clip (2, 1));
    // Taken after both placements, since a change to the vector can invalidate references into it.
    // The cut clip is at index 0 because it starts earlier.
    const auto& cut = g.tracks[0].clips[0];
    EXPECT_EQ (cut.bars, 2);
    EXPECT_EQ (cut.trimStart, 7.75);
    EXPECT_EQ (cut.trimEnd, 0.0);
    EXPECT_EQ (cut.fadeOut, 0.25);
}

TEST (Groove, LookUpRemoveAndAudibility)
{
    Groove g;
    // Two phrases share an id on purpose: the look-up returns the first, and it distinguishes
    // upper and lower case.
    g.phrases.push_back ({ "a", "First", "a.wav", 120, 1, 1, {} });
    g.phrases.push_back ({ "a", "Second", "b.wav", 120, 1, 1, {} });
    ASSERT_NE (g.phrase ("a"), nullptr);
    EXPECT_EQ (g.phrase ("a")->name, "First");
    EXPECT_EQ (g.phrase ("A"), nullptr);

    g.place (1, clip (0, 2, "x"));
    g.place (1, clip (4, 2, "y"));
    // A clip covers its start bar up to, but not including, bar + bars. The clip at 0 with 2 bars
    // therefore answers for bar 1 and no longer for bar 2.
    EXPECT_EQ (g.clipAt (1, 1)->phrase, "x");
    EXPECT_EQ (g.clipAt (1, 2), nullptr);
    EXPECT_EQ (g.clipAt (7, 0), nullptr);
    g.removeAt (1, 3); // between the clips
    EXPECT_EQ (lane (g, 1), (Lane { { 0, 2 }, { 4, 2 } }));
    // Bar 5 is the second bar of the clip at 4. Any bar a clip covers removes the whole clip, not
    // just its start bar.
    g.removeAt (1, 5);
    EXPECT_EQ (lane (g, 1), (Lane { { 0, 2 } }));
    g.removeAt (9, 0);

    // Solo outranks mute: track 2 has both and stays audible, while track 0, with neither, falls
    // silent. Once no track is soloed, mute alone decides.
    g.tracks[2].solo = true;
    g.tracks[2].mute = true;
    EXPECT_FALSE (g.audible (0));
    EXPECT_TRUE (g.audible (2));
    g.tracks[2].solo = false;
    g.tracks[0].mute = true;
    EXPECT_FALSE (g.audible (0));
    EXPECT_TRUE (g.audible (1));
    EXPECT_FALSE (g.audible (4));
    EXPECT_FALSE (g.audible (-1));
}

TEST (GrooveFile, RoundTripsWithItsKeysAndOmissions)
{
    Groove g;
    g.bpm = 97.5;
    g.bars = 32;
    g.masterVolume = 0.6;
    g.limiter = false;
    // The name's literal is split after \xbc because a hex escape takes in every hex digit that
    // follows, and the c of "cke" is one.
    g.phrases.push_back ({ "0123456789ab",
                           juce::CharPointer_UTF8 ("Br\xc3\xbc"
                                                   "cke"),
                           "Bridge 0123456789ab.wav", 87, 4, 1.5, juce::StringArray ("Bridge old1.wav", "Bridge old2.wav") });
    g.phrases.push_back ({ "ba9876543210", "Loop", "Loop ba9876543210.wav", 120, 2, 0.5, {} });
    g.tracks[1].recording = true;
    g.tracks[1].input = GrooveTrack::lineInput;
    g.tracks[1].stereo = g.tracks[1].monitor = true;
    g.tracks[2].pan = -0.4;
    g.tracks[3].solo = g.tracks[3].mute = true;
    // The phrase id must be one of the two above, since reading drops clips whose phrase is not
    // listed. The edits also lie within the clip limits, or the groove read back would differ.
    auto edited = clip (4, 4, "0123456789ab");
    edited.trimStart = 0.5;
    edited.fadeIn = 1.25;
    edited.reverse = true;
    edited.semitones = -3;
    edited.cents = 12;
    edited.gainDb = -6;
    // Placed out of order, bar 4 before bar 0. The file lists them by bar, so the edited clip is
    // the lane's second below.
    g.place (0, edited);
    g.place (0, clip (0, 2, "ba9876543210"));
    g.place (2, clip (10, 2, "ba9876543210"));

    const auto text = ombrex::sampler::json::toText (g.toVar());
    juce::var v;
    ASSERT_TRUE (ombrex::sampler::json::parse (text.data(), text.size(), v).wasOk());
    // The names are joined in the order the object holds them, so these checks pin the key order
    // as well as the set. The argument must be an object.
    auto keys = [] (const juce::var& o) {
        juce::StringArray k;
        for (const auto& p : o.getDynamicObject()->getProperties())
            k.add (p.name.toString());
        return k.joinIntoString (",");
    };
    EXPECT_EQ (keys (v), "bpm,bars,masterVolume,limiter,phrases,tracks");
    EXPECT_EQ (keys (v["phrases"][0]), "id,name,file,bpm,bars,gain,layers");
    EXPECT_EQ (keys (v["phrases"][1]), "id,name,file,bpm,bars,gain");
    EXPECT_EQ (keys (v["tracks"][0]), "name,volume,pan,mute,solo,input,stereo,monitor,clips");
    // "recording" appears only on a track that records, just as "layers" appears only on a phrase
    // that has some. Clips likewise leave out edits that are at their defaults.
    EXPECT_EQ (keys (v["tracks"][1]), "name,volume,pan,mute,solo,recording,input,stereo,monitor,clips");
    EXPECT_EQ (v["tracks"][1]["input"].toString(), "input");
    EXPECT_EQ (v["tracks"][0]["input"].toString(), "mics");
    EXPECT_EQ (keys (v["tracks"][0]["clips"][0]), "phrase,bar,bars");
    EXPECT_EQ (keys (v["tracks"][0]["clips"][1]), "phrase,bar,bars,trimStart,gainDb,fadeIn,reverse,semitones,cents");

    const auto back = Groove::fromVar (v);
    EXPECT_TRUE (back == g);
    EXPECT_EQ (ombrex::sampler::json::toText (back.toVar()), text);
}

TEST (GrooveFile, ReadingKeepsTheLaneLimitsAndDropsWhatIsNotThere)
{
    // Builds a groove text with plain tracks P0, P1 and so on, and recording tracks R0, R1 and so
    // on. For example, (1, 1, true) lists R0 and then P0.
    auto tracks = [] (int plain, int recording, bool recordingFirst) {
        std::string list;
        auto add = [&list] (bool rec, int i) {
            list += (list.empty() ? "" : ",") + std::string ("{\"name\": \"") + (rec ? "R" : "P") + std::to_string (i) + "\""
                + (rec ? ", \"recording\": true" : "") + "}";
        };
        for (int i = 0; i < recording && recordingFirst; ++i)
            add (true, i);
        for (int i = 0; i < plain; ++i)
            add (false, i);
        for (int i = 0; i < recording && ! recordingFirst; ++i)
            add (true, i);
        return "{\"tracks\": [" + list + "]}";
    };
    const auto fourteen = grooveFrom (tracks (14, 0, false));
    ASSERT_EQ (fourteen.tracks.size(), 8u);
    EXPECT_EQ (fourteen.tracks[7].name, "P7");
    // The limits count separately: 8 plain and 4 recording tracks. Of R0 to R5 the last two are
    // dropped, so P0 follows R3 and the total is 12.
    const auto mixed = grooveFrom (tracks (8, 6, true));
    ASSERT_EQ (mixed.tracks.size(), 12u);
    EXPECT_EQ (mixed.tracks[3].name, "R3");
    EXPECT_EQ (mixed.tracks[4].name, "P0");
    EXPECT_EQ (grooveFrom (R"({"tracks": []})").tracks.size(), 4u);
    EXPECT_EQ (grooveFrom (R"({"tracks": 5})").tracks.size(), 4u);

    const auto g = grooveFrom (R"({"bars": 999, "bpm": 10, "masterVolume": -1, "phrases": [
        {"id": "a", "file": "../secret.wav", "bars": 2, "layers": ["ok.wav", "..", "/abs.wav", 5, "sub/x.wav"]},
        {"id": "b", "file": "b.wav", "bars": 100, "gain": 9}],
      "tracks": [{"input": "line", "clips": [
        {"phrase": "zz", "bar": 0, "bars": 2},
        {"phrase": "a", "bar": 1, "bars": 3, "gainDb": 30, "offset": 50, "fadeOut": 99},
        {"phrase": "b", "bar": 300, "bars": 9, "semitones": 40}]}]})");
    EXPECT_EQ (g.bars, 256);
    EXPECT_EQ (g.bpm, 40.0);
    EXPECT_EQ (g.masterVolume, 0.0);
    // A file name with a path in it is emptied, but the phrase stays, so the clip naming "a" still
    // finds it. Unusable layer names are dropped from the list instead.
    EXPECT_TRUE (g.phrases[0].file.isEmpty());
    EXPECT_EQ (g.phrases[0].layers, juce::StringArray ("ok.wav"));
    EXPECT_EQ (g.phrases[1].bars, 64);
    EXPECT_EQ (g.phrases[1].gain, 2.0);
    // One listed track gives one lane. The four fresh lanes come only when the list is empty or is
    // not a list.
    ASSERT_EQ (g.tracks.size(), 1u);
    EXPECT_EQ (g.tracks[0].input, GrooveTrack::mics);
    const auto& clips = g.tracks[0].clips;
    ASSERT_EQ (clips.size(), 2u); // the clip naming no phrase is gone
    EXPECT_EQ (clips[0].phrase, "a");
    EXPECT_EQ (clips[0].gainDb, 12.0);
    EXPECT_EQ (clips[0].offset, 7.75); // limited by its phrase's 2 bars
    // The clip has 3 bars and no trims, so its fade may take all 12 beats.
    EXPECT_EQ (clips[0].fadeOut, 12.0);
    // The groove's bars were limited to 256, so bar 300 becomes the last one, 255, where a single
    // bar fits.
    EXPECT_EQ (clips[1].bar, 255);
    EXPECT_EQ (clips[1].bars, 1);
    EXPECT_EQ (clips[1].semitones, 24);
}

TEST (GrooveFile, TrashDeletesOnlyBareUnusedNamesInsideItsFolder)
{
    test::TempDataFolder data;
    const auto phrases = data.file ("Groove").getChildFile ("Phrases");
    phrases.createDirectory();
    for (const auto* name : { "gone.wav", "layer.wav", "kept.wav" })
        phrases.getChildFile (name).replaceWithText ("x");
    const auto outside = data.file ("Groove").getChildFile ("outside.wav");
    outside.replaceWithText ("x");

    Groove g;
    g.phrases.push_back ({ "p", "P", "kept.wav", 120, 1, 1, juce::StringArray ("layer.wav") });
    // Mixes both line ends with a repeat, a blank line, names that carry a path, the two dot names
    // and a layer still in use. Only gone.wav, once, and missing.wav are left.
    phrases.getChildFile ("trash.txt")
        .replaceWithText ("gone.wav\r\n../outside.wav\r\nlayer.wav\n  \n..\n.\nsub\\x.wav\ngone.wav\nmissing.wav\r\n");
    EXPECT_EQ (trashToDelete (g, phrases.getChildFile ("trash.txt").loadFileAsString()),
               juce::StringArray ("gone.wav", "missing.wav"));
    ombrex::InUseGuard guard ("groove", phrases);
    // Returns what was really deleted. missing.wav passed the filter but has no file, so it is not
    // reported.
    EXPECT_EQ (emptyTrash (phrases, g, guard), juce::StringArray ("gone.wav"));
    EXPECT_FALSE (phrases.getChildFile ("gone.wav").exists());
    EXPECT_TRUE (phrases.getChildFile ("layer.wav").exists());
    EXPECT_TRUE (phrases.getChildFile ("kept.wav").exists());
    EXPECT_TRUE (outside.exists());
    // A blank line or "." taken as a name would resolve to the Phrases folder itself.
    EXPECT_TRUE (phrases.exists());
    EXPECT_FALSE (phrases.getChildFile ("trash.txt").exists());
}

TEST (GrooveFile, TrashListsAddUpInWholeLines)
{
    test::TempDataFolder data;
    const auto phrases = data.file ("Groove").getChildFile ("Phrases");
    phrases.createDirectory();
    const auto trash = phrases.getChildFile ("trash.txt");
    // A list whose last line has no line end (written by hand, or cut short).
    trash.replaceWithText ("first.wav");
    // The new names must start on a line of their own, or the list would hold
    // "first.wavsecond.wav". The empty name adds no entry.
    trashFiles (phrases, juce::StringArray ("second.wav", "", "third.wav"));
    trashFiles (phrases, juce::StringArray ("fourth.wav"));
    EXPECT_EQ (trashToDelete (Groove(), trash.loadFileAsString()),
               juce::StringArray ("first.wav", "second.wav", "third.wav", "fourth.wav"));
    // Nothing beside it: the list was replaced whole, through no file left behind.
    EXPECT_EQ (phrases.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (GrooveFile, DamagedGrooveFileIsKeptAside)
{
    test::TempDataFolder data;
    const auto file = data.file ("Groove").getChildFile ("groove.json");
    Groove g;
    g.bpm = 99;
    ASSERT_TRUE (writeGrooveFile (file, g).isEmpty());
    Groove read;
    EXPECT_EQ (readGrooveFile (file, read).outcome, FileRead::read);
    EXPECT_EQ (read.bpm, 99.0);

    file.replaceWithText ("{\"bpm\": 77, ");
    // Fresh, so its bpm of 120 would show if the 77 in the damaged text had leaked through.
    Groove untouched;
    const auto result = readGrooveFile (file, untouched);
    EXPECT_EQ (result.outcome, FileRead::damaged);
    EXPECT_EQ (untouched.bpm, 120.0);
    EXPECT_TRUE (result.keptAs.getFileName().startsWith ("groove damaged "));
    EXPECT_TRUE (result.keptAs.existsAsFile());
}
