/*
 * Checks how mixes are turned into library JSON and read back. Helpers wrap one Mix or one entry
 * in a whole document, so every case goes through LibraryFile::text, LibraryFile::parse or both.
 * Written text is also read with juce::JSON, which shows member names, order and words that a
 * plain round trip would hide. The later tests feed hand-written JSON with missing, misspelled or
 * out-of-range values and pin down what the reader puts in their place. The tests share no state
 * and can run in any order.
 */
#include "library/LibraryFile.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
// The expectation is not fatal, so the contents come back even after a failure. As all reading
// helpers end here, each lenient case also demands that its odd values do not mark the document as
// damaged.
LibraryFile::Contents parseDocument (const std::string& text)
{
    auto contents = LibraryFile::parse (text.data(), text.size());
    EXPECT_FALSE (contents.damaged) << contents.problem << " in " << text;
    return contents;
}

juce::String mixText (const Mix& m)
{
    const auto text = LibraryFile::text ({}, { m });
    // The bytes must be decoded as UTF-8 with their explicit length, or names outside ASCII would
    // be garbled before the checks see them.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/// The mix's written record, through the framework's own parser.
juce::var mixVar (const Mix& m)
{
    return juce::JSON::parse (mixText (m))["mixes"][0];
}

// Falls back to a default Mix when nothing was read, so a failed count is reported without
// indexing an empty vector.
Mix throughText (const Mix& m)
{
    const auto contents = parseDocument (LibraryFile::text ({}, { m }));
    EXPECT_EQ (contents.mixes.size(), 1u);
    return contents.mixes.empty() ? Mix() : contents.mixes[0];
}

/// One mix record read the way library.json is read.
Mix readMix (const juce::String& record)
{
    // A record such as {"id": "X"} becomes {"mixes": [{"id": "X"}]}, a document with no other
    // members.
    const auto contents = parseDocument (("{\"mixes\": [" + record + "]}").toStdString());
    EXPECT_EQ (contents.mixes.size(), 1u) << record;
    return contents.mixes.empty() ? Mix() : contents.mixes[0];
}

// Wraps the entry in a mix, which readMix then wraps in a document. The text may be any JSON
// value, as long as it yields exactly one entry.
MixEntry readEntry (const juce::String& entryText)
{
    const auto m = readMix ("{\"entries\": [" + entryText + "]}");
    EXPECT_EQ (m.entries.size(), 1u);
    return m.entries.empty() ? MixEntry() : m.entries[0];
}

// Names come in the order the parser met them, which is the order in the text. The value must be a
// JSON object: for any other kind getDynamicObject() gives null, which is dereferenced here.
juce::StringArray memberNames (const juce::var& v)
{
    juce::StringArray names;
    for (auto& p : v.getDynamicObject()->getProperties())
        names.add (p.name.toString());
    return names;
}

// The spec expected from the reader when only the preset, and perhaps the length, is usable. Ramp
// is the mode expected for a missing or unknown "tempoMode".
TransitionSpec defaults (TransitionPreset p, std::optional<int> bars = std::nullopt)
{
    return TransitionSpec (p, bars, TempoMatcher::RampMode::ramp);
}
}

TEST (LibraryMixFile, EveryMixFieldSurvivesWriteAndRead)
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    m.name = juce::CharPointer_UTF8 ("Sommerf\xc3\xa4hrte \xe2\x80\x94 \xe5\xa4\x8f");
    m.masterBPM = 126.5;
    m.followTempo = true;
    // juce::Time counts months from 0, so 11 is December. The 250 milliseconds make the round trip
    // fail if the written time is cut to whole seconds.
    m.createdAt = juce::Time (2023, 11, 24, 18, 30, 0, 250).toMilliseconds();

    MixEntry a = MixEntry::forTrack ("0F8FAD5B-D9CB-469F-A165-70867728950E");
    a.transition = TransitionSpec (TransitionPreset::echoOut, 6, TempoMatcher::RampMode::hold);
    // Two points share x = 0.5, a vertical drop from 0.25 to 0. Both must survive in this order,
    // so sorting or removing duplicates by x must not disturb them.
    a.transition.outgoing[StemKind::vocals] = GainCurve ({ { 0.0, 1.0 }, { 0.5, 0.25 }, { 0.5, 0.0 }, { 1.0, 0.0 } });
    a.transition.incoming[StemKind::piano] = GainCurve ({ { 0.0, 0.0 }, { 1.0, 1.5 } });
    a.transition.isCustom = true;
    a.offsetBars = -3;
    a.stemGains = { { StemKind::bass, 0.5 }, { StemKind::guitar, 1.25 } };
    a.stemAutomation[StemKind::drums] = StemAutomation ({ { 2.0, 0.5 }, { 4.5, 1.0 } });
    a.automation[AutoParam::filter] = StemAutomation ({ { 1.0, 0.3 } });
    a.automation[AutoParam::crush] = StemAutomation ({ { 0.0, 0.0 }, { 8.0, 0.9 } });
    a.cueIn = 4.0;
    a.cueOut = 60.5;
    MixEntry b = MixEntry::forTrack ("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    b.joined = true;
    b.transition = TransitionSpec (TransitionPreset::cut, std::nullopt, TempoMatcher::RampMode::instant);
    m.entries = { a, b };

    const auto text = mixText (m);
    EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 ("\xe5\xa4\x8f")));
    EXPECT_EQ (throughText (m), m);
}

TEST (LibraryMixFile, MembersAreWrittenInOrderAndOnlyWhenTheTableSays)
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    // Even an empty name and an empty entry list are written; a mix record has no optional members
    // here.
    const auto bare = mixVar (m);
    EXPECT_EQ (memberNames (bare).joinIntoString (","), "id,name,masterBPM,followTempo,createdAt,entries");

    MixEntry e = MixEntry::forTrack ("T");
    e.automation[AutoParam::pan] = StemAutomation(); // a lane without dots is not written
    // Clears the points but keeps the map key, so the stem must still appear, unlike the
    // automation lane above.
    e.transition.outgoing[StemKind::other].points.clear();
    m.entries = { e };
    const auto v = mixVar (m)["entries"][0];
    // The pan lane was the only one, so the whole "automation" member disappears along with the
    // unset gains, cues and joined flag.
    EXPECT_EQ (memberNames (v).joinIntoString (","), "id,track,transition,offsetBars");
    EXPECT_EQ (memberNames (v["transition"]).joinIntoString (","), "preset,bars,tempoMode,outgoing,incoming,isCustom");
    EXPECT_EQ (memberNames (v["transition"]["outgoing"]).joinIntoString (","), "vocals,drums,bass,other");
    EXPECT_EQ (v["transition"]["outgoing"]["other"]["points"].size(), 0) << "a curve without points is still written";
    EXPECT_EQ (v["transition"]["preset"].toString(), "bassSwap");
    EXPECT_EQ ((int) v["transition"]["bars"], 16);

    m.entries[0].joined = true;
    // A gain of 0 is still written: being in the map decides, not the value.
    m.entries[0].stemGains[StemKind::vocals] = 0.0;
    m.entries[0].cueOut = 2.0;
    const auto w = mixVar (m)["entries"][0];
    // The members follow the writer's fixed order, not the order of assignment: joined was set
    // first and comes last.
    EXPECT_EQ (memberNames (w).joinIntoString (","), "id,track,transition,offsetBars,stemGains,cueOut,joined");
}

TEST (LibraryMixFile, WordTablesThroughTheFile)
{
    const std::pair<const char*, TransitionPreset> presets[] = {
        { "blend", TransitionPreset::blend },       { "bassSwap", TransitionPreset::bassSwap },
        { "vocalOut", TransitionPreset::vocalOut }, { "drumSwap", TransitionPreset::drumSwap },
        { "echoOut", TransitionPreset::echoOut },   { "cut", TransitionPreset::cut },
    };
    const std::pair<const char*, TempoMatcher::RampMode> modes[] = {
        { "ramp", TempoMatcher::RampMode::ramp },
        { "instant", TempoMatcher::RampMode::instant },
        { "hold", TempoMatcher::RampMode::hold },
    };
    // Runs all 18 pairs of preset and mode, checking the exact words as well as the way back.
    for (auto [word, preset] : presets)
        for (auto [modeWord, mode] : modes)
        {
            MixEntry e;
            e.transition = TransitionSpec (preset, std::nullopt, mode);
            Mix m;
            m.entries = { e };
            const auto v = mixVar (m)["entries"][0]["transition"];
            EXPECT_EQ (v["preset"].toString(), word);
            EXPECT_EQ (v["tempoMode"].toString(), modeWord);
            EXPECT_EQ (throughText (m).entries[0].transition, e.transition) << word << " " << modeWord;
        }

    MixEntry e;
    // The casts rely on the stems being numbered 0 to 5. Each gets its own gain, 0.0 to 0.5, so a
    // word read back as the wrong stem breaks the final equality. The automation lanes below work
    // the same way.
    for (int s = 0; s < 6; ++s)
        e.stemGains[(StemKind) s] = s / 10.0;
    for (int p = 0; p < 6; ++p)
        e.automation[(AutoParam) p] = StemAutomation ({ { 1.0, p / 10.0 } });
    Mix m;
    m.entries = { e };
    const auto v = mixVar (m)["entries"][0];
    EXPECT_EQ (memberNames (v["stemGains"]).joinIntoString (","), "vocals,drums,bass,other,guitar,piano");
    EXPECT_EQ (memberNames (v["automation"]).joinIntoString (","), "volume,pan,filter,echo,reverb,crush");
    EXPECT_EQ (throughText (m), m);
}

TEST (LibraryMixFile, LenientMixReaderTable)
{
    const auto emptyMix = readMix (R"({"id": "X"})");
    EXPECT_EQ (emptyMix.id, "X");
    EXPECT_TRUE (emptyMix.name.isEmpty());
    EXPECT_EQ (emptyMix.masterBPM, 124.0);
    EXPECT_FALSE (emptyMix.followTempo);
    EXPECT_EQ (emptyMix.createdAt, 0);
    EXPECT_TRUE (emptyMix.entries.empty());

    // A master tempo that would reach a division as 0, a negative or a non-number reads as the default.
    const std::pair<const char*, double> tempos[] = {
        { R"({"masterBPM": 128.5})", 128.5 }, { R"({"masterBPM": null})", 124.0 },  { R"({"masterBPM": 0})", 124.0 },
        { R"({"masterBPM": -90})", 124.0 },   { R"({"masterBPM": 1e999})", 124.0 }, { R"({"masterBPM": "x"})", 124.0 },
    };
    // 1e999 is valid JSON grammar but too large for a double, so it tests overflow rather than
    // syntax.
    for (auto [text, bpm] : tempos)
        EXPECT_EQ (readMix (text).masterBPM, bpm) << text;

    // Month 1 is February, and the final false asks for UTC to match the "Z" in the text.
    EXPECT_EQ (readMix (R"({"createdAt": "2016-02-16T15:03:57.999Z", "followTempo": true})").createdAt,
               juce::Time (2016, 1, 16, 15, 3, 57, 999, false).toMilliseconds());
    // Elements that are not objects still produce entries, so the list keeps its length.
    EXPECT_EQ (readMix (R"({"entries": [1, "x", null, {}]})").entries.size(), 4u);
}

TEST (LibraryMixFile, LenientEntryReaderTable)
{
    struct Case
    {
        const char* json;
        TransitionSpec expected;
    };
    const Case transitions[] = {
        { R"({})", defaults (TransitionPreset::bassSwap) },
        { R"({"transition": 5})", defaults (TransitionPreset::bassSwap) },
        { R"({"transition": {"preset": "cut"}})", defaults (TransitionPreset::cut) },
        { R"({"transition": {"preset": "cut", "bars": 12}})", defaults (TransitionPreset::cut, 12) },
        { R"({"transition": {"preset": "Blend"}})", defaults (TransitionPreset::bassSwap) },
        { R"({"transition": {"preset": "blend", "bars": 0}})", defaults (TransitionPreset::blend) },
        { R"({"transition": {"preset": "echoOut", "bars": -4}})", defaults (TransitionPreset::echoOut) },
        { R"({"transition": {"preset": "vocalOut", "bars": 1e999}})", defaults (TransitionPreset::vocalOut) },
        { R"({"transition": {"preset": "drumSwap", "tempoMode": "glide"}})", defaults (TransitionPreset::drumSwap) },
    };
    // Preset words are case-sensitive: "Blend" falls back to bassSwap. A length of 0, -4 or 1e999
    // counts as absent and gives the preset's own, while 12 is kept.
    for (const auto& c : transitions)
        EXPECT_EQ (readEntry (c.json).transition, c.expected) << c.json;

    // An empty "outgoing" keeps no curves; a missing one gets the preset's.
    auto t = readEntry (R"({"transition": {"preset": "blend", "outgoing": {}, "incoming": 3}})").transition;
    EXPECT_TRUE (t.outgoing.empty());
    // The number 3 counts as present but holds no curves, so the preset's incoming curves are not
    // filled in.
    EXPECT_TRUE (t.incoming.empty());
    t = readEntry (R"({"transition": {"preset": "blend"}})").transition;
    EXPECT_EQ (t.outgoing, defaults (TransitionPreset::blend).outgoing);
    // Each side is decided separately: an empty "outgoing" leaves the incoming curves and the
    // length of 3 bars untouched.
    t = readEntry (R"({"transition": {"preset": "cut", "bars": 3, "outgoing": {}}})").transition;
    EXPECT_TRUE (t.outgoing.empty());
    EXPECT_EQ (t.incoming, defaults (TransitionPreset::cut).incoming);
    EXPECT_EQ (t.bars, 3);
    t = readEntry (R"({"transition": {"preset": "echoOut", "tempoMode": "hold", "incoming": {}}})").transition;
    EXPECT_EQ (t.outgoing, defaults (TransitionPreset::echoOut).outgoing);
    EXPECT_TRUE (t.incoming.empty());
    EXPECT_EQ (t.bars, defaults (TransitionPreset::echoOut).bars);
    EXPECT_EQ (t.tempoMode, TempoMatcher::RampMode::hold);

    // Full gain from start to end, expected in place of a curve with fewer than two points.
    const std::vector<GainCurve::Point> flat { { 0.0, 1.0 }, { 1.0, 1.0 } };
    t = readEntry (R"({"transition": {"outgoing": {"vocals": {"points": [{"x": 0.3, "gain": 0}]}, "drums": {"points": []},
                                      "bass": {}, "Other": {"points": [{"x": 0, "gain": 0}, {"x": 1, "gain": 0}]},
                                      "piano": {"points": [{"x": 0.8, "gain": 0}, {"x": 0.2, "gain": 1.5}]}}}})")
            .transition;
    // "Other" is dropped for its capital letter, leaving four of five. The default preset's own
    // "other" curve is not merged in either. The check is fatal because operator[] below would
    // insert missing stems.
    ASSERT_EQ (t.outgoing.size(), 4u);
    EXPECT_EQ (t.outgoing[StemKind::vocals].points, flat);
    EXPECT_EQ (t.outgoing[StemKind::drums].points, flat);
    EXPECT_EQ (t.outgoing[StemKind::bass].points, flat);
    // Points are sorted by x, each keeping its gain, and 1.5 is not cut to 1.
    EXPECT_EQ (t.outgoing[StemKind::piano].points, (std::vector<GainCurve::Point> { { 0.2, 1.5 }, { 0.8, 0.0 } }));

    const auto e = readEntry (R"({"id": "E", "track": "T", "offsetBars": 2.9, "stemGains": {"Vocals": 0.1, "bass": 0.5, "x": 1},
        "stemAutomation": {"drums": {"points": [{"bar": 6, "gain": -0.2}, {"bar": -3, "gain": 1.7}]}, "bass": {"points": []}, "vocals": 4},
        "automation": {"pan": {"points": []}, "echo": {"points": [{"bar": 1, "gain": 0.5}]}},
        "cueIn": 1.5, "cueOut": null})");
    EXPECT_EQ (e.id, "E");
    EXPECT_EQ (e.track, "T");
    // The fraction is dropped, not rounded: 2.9 gives 2.
    EXPECT_EQ (e.offsetBars, 2);
    EXPECT_EQ (e.stemGains, (std::map<StemKind, double> { { StemKind::bass, 0.5 } }));
    ASSERT_EQ (e.stemAutomation.size(), 1u);
    // Automation is clamped as well as sorted: bar -3 with gain 1.7 becomes (0, 1), and bar 6 with
    // gain -0.2 becomes (6, 0). The empty bass lane and the numeric vocals value leave no lane
    // behind.
    EXPECT_EQ (e.stemAutomation.at (StemKind::drums).points, (std::vector<StemAutomation::Point> { { 0.0, 1.0 }, { 6.0, 0.0 } }));
    ASSERT_EQ (e.automation.size(), 1u);
    EXPECT_EQ (e.automation.count (AutoParam::echo), 1u);
    EXPECT_EQ (e.cueIn, 1.5);
    EXPECT_EQ (e.cueOut, 0.0);
    EXPECT_FALSE (e.joined);
    EXPECT_FALSE (readEntry (R"({"joined": false})").joined);
}
