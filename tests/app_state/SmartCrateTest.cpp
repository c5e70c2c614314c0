/*
 * Pins down how a smart crate decides which tracks belong to it and how it survives being edited,
 * stored and reloaded. The first tests build crates and tracks in memory and ask matches() about
 * them at one fixed moment, so age results don't depend on the clock. The form test turns typed
 * text into a crate and back. The AppState tests use a temporary data folder, where one state
 * writes the library.smartCrates setting and a later one reads it. The last tests feed extreme
 * JSON numbers through fromVar() and toVar(), which have to agree with each other.
 */
#include "app_state/AppState.h"
#include "library/SmartCrate.h"
#include "core/JsonVar.h"
#include "core/UsageEvents.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using ombrex::SmartCrate;
using ombrex::SmartCrateForm;
using ombrex::Track;

namespace
{
// Months count from 0 in juce::Time, so this is noon on 10 May 2024, and the final false makes it
// UTC. Each age below is worked out from this value, which lets a case sit exactly on a limit.
const juce::Time now (2024, 4, 10, 12, 0, 0, 0, false);

/** A crate with the rules given, in the order of the record. */
SmartCrate crate (double bpmMin, double bpmMax, const char* key = "", const char* genre = "", const char* text = "",
                  int addedDays = 0, int stems = 0, int vocals = 0)
{
    // A tempo bound of 0, an empty text and a 0 in the last three mean that rule is not set, so a
    // case passes values just for the rules it is about.
    SmartCrate c;
    c.id = "C";
    c.name = "Crate";
    c.bpmMin = bpmMin;
    c.bpmMax = bpmMax;
    c.key = key;
    c.genre = genre;
    c.text = text;
    c.addedDays = addedDays;
    c.stems = stems;
    c.vocals = vocals;
    return c;
}

// The base track passes the age rules used below, having been added one day before now. Neither
// its title nor its artist contains "love", which the file name case relies on. Genre, comment,
// stems and vocals stay at the defaults of Track, and that default vocal presence counts as
// unmeasured.
Track track (std::optional<double> bpm = 124.0, const char* key = "8A")
{
    Track t;
    t.id = "T";
    t.title = "Night Drive";
    t.artist = "Low Tide";
    t.bpm = bpm;
    t.keyText = key;
    t.addedAt = now - juce::RelativeTime::days (1);
    return t;
}
}

// A tempo passes when it, its double or its half lies in the range, give or take 0.05. For 120 to
// 130, 62.5 doubles to 125 and 250 halves to 125, but 100 gives 200 and 50, which both miss. The
// tolerance applies after halving: with a top of 100, 200.1 halves to 100.05 and passes, while
// 200.2 halves to 100.1 and fails.
TEST (SmartCrate, TempoRuleCountsHalfAndDoubleTimeWithinTheTolerance)
{
    struct Case
    {
        double from, to;
        // Empty means the track has no tempo; a failure message prints it as -1.
        std::optional<double> bpm;
        bool passes;
    };
    for (const auto c :
         { Case { 120, 130, 62.5, true },                                                       // doubled
           Case { 120, 130, 250, true },                                                        // halved
           Case { 120, 130, 100, false }, Case { 120, 130, 119.96, true },                      // within 0.05 below
           Case { 120, 130, 119.94, false }, Case { 128, 0, 127.96, true },                     // no upper bound
           Case { 128, 0, 300, true }, Case { 128, 0, 64, true }, Case { 0, 100, 200.1, true }, // half time counts: up to 200.1
           Case { 0, 100, 200.2, false }, Case { 138, 142, 70, true }, Case { 68, 72, 140, true },
           Case { 120, 130, std::nullopt, false } }) // no tempo fails a tempo rule
        EXPECT_EQ (crate (c.from, c.to).matches (track (c.bpm), now), c.passes)
            << c.from << "-" << c.to << " with " << c.bpm.value_or (-1);
}

// Each row sets a single rule and leaves the others off, so its result comes from that rule alone.
TEST (SmartCrate, KeyGenreWordsAgeStemsAndVocalsRules)
{
    auto withGenre = track();
    withGenre.genre = "Deep House";
    auto withComment = track();
    withComment.comment = "Lovely at sunrise";
    // "love" appears nowhere but in the path, so a match here would mean that the word rule also
    // searches file names.
    auto inFileNameOnly = track();
    inFileNameOnly.path = "/music/love.wav";
    auto sevenDays = track();
    sevenDays.addedAt = now - juce::RelativeTime::days (7);
    // One minute past the limit, against exactly on it above: the age limit is inclusive and is
    // measured in time, not in whole calendar days.
    auto sevenDaysAndAMinute = track();
    sevenDaysAndAMinute.addedAt = now - juce::RelativeTime::days (7) - juce::RelativeTime::minutes (1);
    auto ready = track();
    ready.stemStatus = ombrex::StemStatus::ready;
    auto splitting = track();
    splitting.stemStatus = ombrex::StemStatus::splitting;
    // The values sit around two separate limits. With vocals wanted, 0.25 passes and 0.2 fails;
    // with instrumental wanted, 0.09 passes and 0.1 fails. The first limit is inclusive and the
    // second is not.
    auto vocal = track(), faint = track(), instrumental = track(), borderline = track();
    vocal.vocalPresence = 0.25;
    faint.vocalPresence = 0.2;
    instrumental.vocalPresence = 0.09;
    borderline.vocalPresence = 0.1;

    struct Case
    {
        const char* what;
        SmartCrate crate;
        Track track;
        bool passes;
    };
    // A key fits itself, its neighbours with the same letter and the same number with the other
    // letter. The numbers wrap, so 12A fits 1A, but changing number and letter together, as from
    // 8A to 9B, does not fit. A key rule that can't be read rejects the track instead of being
    // ignored, whereas an unknown stems value such as 7 is ignored.
    const Case cases[] = {
        { "8a fits 8A", crate (0, 0, "8a"), track (124.0, "8A"), true },
        { "8A fits 9A", crate (0, 0, "8A"), track (124.0, "9A"), true },
        { "8A fits 8B", crate (0, 0, "8A"), track (124.0, "8B"), true },
        { "8A does not fit 10A", crate (0, 0, "8A"), track (124.0, "10A"), false },
        { "8A does not fit 9B", crate (0, 0, "8A"), track (124.0, "9B"), false },
        { "12A fits 1A", crate (0, 0, "12A"), track (124.0, "1A"), true },
        { "a key rule fails a track without key", crate (0, 0, "8A"), track (124.0, ""), false },
        { "a key that is not Camelot matches nothing", crate (0, 0, "H9"), track (124.0, "8A"), false },
        { "genre contains, any case", crate (0, 0, "", "house"), withGenre, true },
        { "genre missing", crate (0, 0, "", "techno"), withGenre, false },
        { "words in the comment", crate (0, 0, "", "", "love"), withComment, true },
        { "words in the title", crate (0, 0, "", "", "NIGHT dr"), track(), true },
        { "words only in the file name", crate (0, 0, "", "", "love"), inFileNameOnly, false },
        { "words are one text, not split", crate (0, 0, "", "", "drive night"), track(), false },
        { "added exactly 7 days ago", crate (0, 0, "", "", "", 7), sevenDays, true },
        { "added 7 days and a minute ago", crate (0, 0, "", "", "", 7), sevenDaysAndAMinute, false },
        { "stems ready wanted, ready", crate (0, 0, "", "", "", 0, 1), ready, true },
        { "stems ready wanted, splitting", crate (0, 0, "", "", "", 0, 1), splitting, false },
        { "not split wanted, splitting counts", crate (0, 0, "", "", "", 0, 2), splitting, true },
        { "not split wanted, ready", crate (0, 0, "", "", "", 0, 2), ready, false },
        { "other stems values are no rule", crate (0, 0, "", "", "", 0, 7), ready, true },
        { "with vocals at 0.25", crate (0, 0, "", "", "", 0, 0, 1), vocal, true },
        { "with vocals below 0.25", crate (0, 0, "", "", "", 0, 0, 1), faint, false },
        { "instrumental below 0.1", crate (0, 0, "", "", "", 0, 0, 2), instrumental, true },
        { "instrumental at 0.1", crate (0, 0, "", "", "", 0, 0, 2), borderline, false },
        { "vocals unmeasured fail with vocals", crate (0, 0, "", "", "", 0, 0, 1), track(), false },
        { "vocals unmeasured fail instrumental", crate (0, 0, "", "", "", 0, 0, 2), track(), false },
        { "no rules pass everything", crate (0, 0), track (std::nullopt, ""), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.crate.matches (c.track, now), c.passes) << c.what;
}

TEST (SmartCrate, EveryRuleMustPassTogether)
{
    // Tempo, key, genre, words, age, stems and vocals all set; each case breaks one.
    const auto all = crate (120, 130, "8A", "house", "drive", 30, 1, 1);
    // Passes all seven rules: 125 is in range, 9A neighbours 8A, "Night Drive" contains "drive",
    // and the age is one day out of 30.
    auto good = track (125.0, "9A");
    good.genre = "House";
    good.stemStatus = ombrex::StemStatus::ready;
    good.vocalPresence = 0.6;
    EXPECT_TRUE (all.matches (good, now));

    // Each change must break its own rule and no other. 90 BPM fails because 180 and 45 also miss
    // 120 to 130, and a new title is enough for the words because the artist "Low Tide" doesn't
    // contain "drive".
    std::vector<std::pair<const char*, std::function<void (Track&)>>> breaks = {
        { "tempo", [] (Track& t) { t.bpm = 90.0; } },
        { "key", [] (Track& t) { t.keyText = "3B"; } },
        { "genre", [] (Track& t) { t.genre = "Techno"; } },
        { "words", [] (Track& t) { t.title = "Sunrise"; } },
        { "age", [] (Track& t) { t.addedAt = now - juce::RelativeTime::days (31); } },
        { "stems", [] (Track& t) { t.stemStatus = ombrex::StemStatus::notSplit; } },
        { "vocals", [] (Track& t) { t.vocalPresence = 0.05; } },
    };
    for (auto& [what, change] : breaks)
    {
        // A fresh copy each time, so that an earlier break can't be the reason a later one fails.
        auto t = good;
        change (t);
        EXPECT_FALSE (all.matches (t, now)) << what;
    }
}

TEST (SmartCrate, FormShowsAndReadsWhatTheDialogHolds)
{
    // An unset tempo or age is shown as an empty field, not as 0. The suggested name "Warm-up"
    // differs from "Smart crate", the name given when the field is left blank.
    const auto empty = SmartCrateForm::of ({});
    EXPECT_EQ (empty.name, "Warm-up");
    EXPECT_EQ (empty.bpmMin, "");
    EXPECT_EQ (empty.days, "");

    // Untidy typing on purpose: outer spaces are trimmed, the key is put in capitals, "14 days"
    // reads as 14, and a tempo that is no number becomes 0.
    SmartCrateForm f;
    f.name = "   ";
    f.bpmMin = " 122.5";
    f.bpmMax = "fast";
    f.key = " 8a ";
    f.genre = " House ";
    f.text = " night ";
    f.days = "14 days";
    f.stems = 2;
    f.vocals = 1;
    auto c = f.applyTo ({});
    EXPECT_EQ (c.name, "Smart crate");
    EXPECT_EQ (c.bpmMin, 122.5);
    EXPECT_EQ (c.bpmMax, 0.0); // not a number: no bound
    EXPECT_EQ (c.key, "8A");
    EXPECT_EQ (c.genre, "House");
    EXPECT_EQ (c.text, "night");
    EXPECT_EQ (c.addedDays, 14);
    EXPECT_EQ (c.stems, 2);
    EXPECT_EQ (c.vocals, 1);

    // What the dialog shows for that crate reads back to the same crate.
    c.id = "X";
    // Comparing the JSON text checks all the stored members at once, the id included, which has to
    // come through the trip unchanged.
    const auto again = SmartCrateForm::of (c).applyTo (c);
    EXPECT_EQ (juce::JSON::toString (again.toVar(), true), juce::JSON::toString (c.toVar(), true));
}

TEST (SmartCrate, SavedAsOneLineInTheStoredOrderAndReadBackAtStart)
{
    // Has to exist before the first AppState, because the settings are read from this folder. Both
    // states below share it, which is what makes the second one a restart.
    test::TempDataFolder data;
    juce::StringArray events;
    Analytics::setObserver ([&events] (const juce::String& name, const juce::NamedValueSet&) { events.add (name); });
    juce::String firstId;
    {
        AppState state;
        SmartCrateForm form;
        // The two escaped bytes are é in UTF-8, and CharPointer_UTF8 is needed because a plain
        // char literal is taken as ASCII. The space after them matters too: a hex digit there
        // would be read as part of the escape.
        form.name = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 warm-up"));
        form.bpmMin = "122";
        form.bpmMax = "128.5";
        form.key = "8a";
        form.days = "7";
        form.stems = 1;
        // An empty id asks for a new crate and returns the id it was given; passing an existing id
        // edits that crate. The new crate also becomes the current one.
        firstId = state.storeSmartCrate ({}, form);
        EXPECT_EQ (state.currentCrate(), firstId);
        EXPECT_FALSE (state.findMusicShown());
        ASSERT_EQ (state.smartCrates().size(), 1u);
        EXPECT_EQ (firstId.length(), 36);

        const auto text = state.settings()->getValue ("library.smartCrates");
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));
        const juce::StringArray order { "\"id\"",    "\"name\"", "\"bpmMin\"",    "\"bpmMax\"", "\"key\"",
                                        "\"genre\"", "\"text\"", "\"addedDays\"", "\"stems\"",  "\"vocals\"" };
        // Starts at -1 so that a first member at position 0 would still count as later. A missing
        // member gives -1 from indexOf and fails the same check. The quotes in the search text
        // keep it to whole member names.
        int at = -1;
        for (const auto& member : order)
        {
            const int next = text.indexOf (member);
            EXPECT_GT (next, at) << member << " in " << text;
            at = next;
        }

        // Editing changes that crate in place; a second one is appended.
        form.name = "Peak";
        form.vocals = 2;
        EXPECT_EQ (state.storeSmartCrate (firstId, form), firstId);
        // The form still holds the other fields, so the second crate differs from the edited one
        // just in its name and id.
        form.name = "";
        state.storeSmartCrate ({}, form);
        ASSERT_EQ (state.smartCrates().size(), 2u);
        EXPECT_EQ (state.smartCrates()[0].name, "Peak");
        EXPECT_EQ (state.smartCrates()[0].vocals, 2);
        EXPECT_EQ (state.smartCrates()[1].name, "Smart crate");
        // Puts the setting on disk, where the second AppState looks for it.
        state.settings()->saveIfNeeded();
    }
    Analytics::setObserver (nullptr);
    int made = 0;
    for (const auto& e : events)
        made += e == "smart_crate" ? 1 : 0;
    EXPECT_EQ (made, 2); // one per new crate, none for the edit

    AppState again;
    ASSERT_EQ (again.smartCrates().size(), 2u);
    const auto& c = again.smartCrates()[0];
    EXPECT_EQ (c.id, firstId);
    EXPECT_EQ (c.name, "Peak");
    EXPECT_EQ (c.bpmMin, 122.0);
    EXPECT_EQ (c.bpmMax, 128.5);
    EXPECT_EQ (c.key, "8A");
    EXPECT_EQ (c.addedDays, 7);
    EXPECT_EQ (c.stems, 1);
    EXPECT_EQ (c.vocals, 2);
}

// A ChangeBroadcaster delivers its messages later, from the message loop, and merges those still
// waiting. Three changes in a row therefore reach each listener as one callback.
TEST (SmartCrate, SavingNotifiesTheStateAndTheLibraryOnce)
{
    test::TempDataFolder data;
    AppState state;
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } stateChanges, libraryChanges;
    state.addChangeListener (&stateChanges);
    state.library().addChangeListener (&libraryChanges);
    state.addSmartCrate ({});
    state.saveSmartCrates();
    state.saveSmartCrates();
    // Both counts stay at 0 until the message loop runs, so the checks have to come after this.
    test::pumpMessages (50);
    EXPECT_EQ (stateChanges.count, 1);
    EXPECT_EQ (libraryChanges.count, 1);
    // The broadcasters keep plain pointers, and the counters, declared after state, are destroyed
    // before it.
    state.removeChangeListener (&stateChanges);
    state.library().removeChangeListener (&libraryChanges);
}

// Covers text that isn't JSON, valid JSON holding one crate object instead of a list, and a bare
// number. Each has to give an empty list and still let the state start.
TEST (SmartCrate, UnreadableSettingGivesNoCrates)
{
    test::TempDataFolder data;
    for (const char* text : { "{not json", "{\"id\":\"A\"}", "42" })
    {
        {
            // The inner scope closes this settings file before AppState opens the same one.
            juce::PropertiesFile settings (data.file ("settings.xml"), AppState::settingsOptions());
            settings.setValue ("library.smartCrates", text);
            settings.saveIfNeeded();
        }
        AppState state;
        EXPECT_TRUE (state.smartCrates().empty()) << text;
    }
}

TEST (SmartCrate, NumbersPastAnIntegerAreClamped)
{
    // What the settings fuzzer found: converting these to int was undefined.
    struct Case
    {
        const char* json;
        int addedDays, stems, vocals;
    };
    const int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    // Members left out read as 0. Fractions are cut towards zero, so 7.9 gives 7 and -1.5 gives
    // -1. Text is read as a number from its start, so "30 days" gives 30, and "1e61" is clamped
    // like the plain number. True counts as 1 and an array as 0.
    const Case cases[] = {
        { R"({"addedDays": 2.2e31})", top, 0, 0 },
        { R"({"stems": 1e61})", 0, top, 0 },
        { R"({"vocals": -1e300, "stems": -2.2e31})", 0, bottom, bottom },
        { R"({"addedDays": 1e999, "stems": -1e999})", top, bottom, 0 },
        { R"({"addedDays": 9223372036854775807, "stems": -9223372036854775808})", top, bottom, 0 },
        { R"({"addedDays": 7.9, "stems": -1.5, "vocals": true})", 7, -1, 1 },
        { R"({"addedDays": "30 days", "stems": "1e61", "vocals": [1]})", 30, top, 0 },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        ASSERT_TRUE (ombrex::json::parse (juce::String (c.json), value).wasOk()) << c.json;
        const auto read = SmartCrate::fromVar (value);
        EXPECT_EQ (read.addedDays, c.addedDays) << c.json;
        EXPECT_EQ (read.stems, c.stems) << c.json;
        EXPECT_EQ (read.vocals, c.vocals) << c.json;
        EXPECT_EQ (SmartCrate::fromVar (read.toVar()).addedDays, read.addedDays) << "what it writes reads back the same";
    }
}

TEST (SmartCrate, TempoBoundsPastTheNumberRangeAreNoBound)
{
    // What the settings fuzzer found: an infinite bound was written back as null and
    // read again as 0, so a crate changed on its first save.
    struct Case
    {
        const char* json;
        double bpmMin, bpmMax;
    };
    // What matters is whether the value is finite, not whether it is a sensible tempo: 1.9e25 is
    // kept, while 1e999 exceeds a double and becomes 0, which means no bound. One bad bound leaves
    // the other untouched.
    const Case cases[] = {
        { R"({"bpmMin": 118.5, "bpmMax": 1e999})", 118.5, 0.0 },
        { R"({"bpmMin": -1e999, "bpmMax": 128})", 0.0, 128.0 },
        { R"({"bpmMin": 1e999, "bpmMax": -1e999})", 0.0, 0.0 },
        { R"({"bpmMin": 1.9e25, "bpmMax": "fast"})", 1.9e25, 0.0 },
    };
    for (const auto& c : cases)
    {
        juce::var value;
        ASSERT_TRUE (ombrex::json::parse (juce::String (c.json), value).wasOk()) << c.json;
        const auto read = SmartCrate::fromVar (value);
        EXPECT_EQ (read.bpmMin, c.bpmMin) << c.json;
        EXPECT_EQ (read.bpmMax, c.bpmMax) << c.json;
        // The round trip goes through real text because that is where an infinity would be lost;
        // passing the var straight back to fromVar() would not show it. Both texts use 15 decimal
        // places so they can be compared directly.
        const auto text = juce::JSON::toString (read.toVar(), true, 15);
        juce::var again;
        ASSERT_TRUE (ombrex::json::parse (text, again).wasOk()) << text;
        EXPECT_EQ (juce::JSON::toString (SmartCrate::fromVar (again).toVar(), true, 15), text)
            << "what it writes reads back the same";
    }
}
