// library.json byte for byte: a saved document compared with a fixture kept under
// tests/, so any change to member order, indentation, line ends, escapes or number
// text shows up as a difference in a file people already have.
#include "library/LibraryFile.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace ombrex;

namespace
{
/** Local time with a fixed offset and no daylight saving while it lives, so time
    text is the same on every machine. */
class FixedTimeZone
{
public:
    // Overrides TZ for the whole process and has the C library reread it. POSIX offsets count
    // westward, so "XST-5:30" lies five and a half hours ahead of UTC.
    FixedTimeZone()
    {
        // The text is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the environment changes.
        if (const char* old = std::getenv ("TZ"))
            previous = old, hadPrevious = true;
        ::setenv ("TZ", "XST-5:30", 1);
        ::tzset();
    }

    // Puts the earlier zone back and calls tzset again, since changing the variable alone need not
    // reach local time conversions. Tests that run later in this process would otherwise inherit
    // the fixed zone.
    ~FixedTimeZone()
    {
        if (hadPrevious)
            ::setenv ("TZ", previous.c_str(), 1);
        else
            ::unsetenv ("TZ");
        ::tzset();
    }

private:
    std::string previous;
    // Keeps a TZ that was not set apart from one set to empty text; the first must be removed
    // again, the second restored as empty.
    bool hadPrevious = false;
};

// A track with ordinary values in nearly all of its members. The fixture holds its written form,
// so changing a value here means changing the fixture as well.
Track fullTrack()
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // Characters of two, three and four bytes, next to a quote and a backslash, which JSON must
    // escape, and a slash, which it need not.
    t.title = juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5 \"live\" / back\\slash");
    t.artist = juce::CharPointer_UTF8 ("\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1");
    t.path = "/music/a b/track.flac";
    t.duration = 245.123456789;
    t.bpm = 127.46;
    t.firstBeat = 0.0123;
    t.detectedFirstBeat = 0.02;
    t.gridAnchors = { { 16.0, 7.6 }, { 32.0, 15.2 } };
    t.detectedAnchors = { { 64.0, 30.1 } };
    t.importedGrid = true;
    t.vocalPresence = 0.37;
    // Setting only slots 1 and 6 leaves gaps, so the fixture also pins how empty slots before,
    // between and after them are written.
    t.hotCueLoops[1] = 4.0;
    t.hotCueLoops[6] = 0.25;
    t.cuePoint = 1.5;
    t.keyText = "8A";
    t.rating = 4;
    t.energy = 0.81;
    t.analysis = AnalysisState::done;
    t.stemStatus = StemStatus::ready;
    // Months count from 0, so 4 is May, and the last argument makes this UTC. 21:07 on 3 May is
    // 02:37 on 4 May in the test's zone, so the offset changes the date too.
    t.addedAt = juce::Time (2024, 4, 3, 21, 7, 9, 345, false);
    t.album = "Album";
    t.albumArtist = "Album Artist";
    t.label = "Label";
    t.isrc = "GBAYE0000001";
    t.genre = "House";
    t.composer = "Composer";
    t.comment = juce::String ("tab\there\r\nline two\b\f") + juce::String::charToString (1) + juce::String::charToString (0x1f)
        + juce::String::charToString (0x7f) + " end";
    t.year = 1999;
    t.license = "CC BY 4.0";
    t.sourceURL = "https://example.org/t?a=1&b=2";
    t.storeId = "S-1";
    t.hotCues[0] = 0.5;
    t.hotCues[7] = 200.25;
    t.hotCueNames[0] = "Intro";
    t.hotCueNames[7] = juce::CharPointer_UTF8 ("Dr\xc3\xb6p");
    return t;
}

// Every branch of the framework's number text: integers held as doubles, the
// fixed forms with 10 to 20 decimals, the exponent forms at both ends, halfway
// cases, negative zero, and numbers that are not finite (written as null).
Track numbersTrack()
{
    Track t;
    t.id = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    // Three kinds of damage: a lead byte with no continuation, a byte that never occurs in UTF-8,
    // and a three-byte character cut off after two.
    t.title = juce::CharPointer_UTF8 ("broken \xc3 \xff end \xe2\x82");
    t.duration = 0.1 + 0.2;
    t.bpm = 1.0e-7;
    t.firstBeat = -0.0;
    t.detectedFirstBeat = 1.0e21;
    t.cuePoint = 123456.78901234567;
    t.vocalPresence = 1.0e-5;
    // Doubles just below a million are about 1.16e-10 apart, so this literal, 1e-11 short of it,
    // is stored as exactly 1000000.0.
    t.energy = 999999.99999999999;
    t.rating = 5;
    t.year = std::numeric_limits<int>::min();
    t.addedAt = juce::Time (0);
    // 2147483648 is one past the largest int, so it can't go through an int on its way to text. 1
    // + 2^-16 is 1.0000152587890625, seventeen digits ending in 5: an exact tie when rounded to
    // sixteen.
    t.gridAnchors = { { 1.0e6, -3.0 }, { 2147483648.0, 1.0 + std::ldexp (1.0, -16) }, { -1.0 / 3.0, 2.0 / 3.0 } };
    t.detectedAnchors = { { 0.00012345678901234567, 0.0012345678901234567 }, { 0.012345678901234567, 12345.678901234567 } };
    // Eight values for the eight hot cue slots. The last two are the smallest positive double and
    // the largest finite one; 99999.99999999999 stays just below 100000 instead of rounding up to
    // it.
    const double values[] = { std::nan (""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              5.0,
                              99999.99999999999,
                              1.0e-4 + 1.0e-19,
                              4.9e-324,
                              1.7976931348623157e308 };
    // The loops take the negated values, so both signs are covered: 5.0 becomes -5.0, and the
    // infinities trade places. The list must not grow longer than the slot arrays it fills.
    for (size_t i = 0; i < std::size (values); ++i)
    {
        t.hotCues[i] = values[i];
        t.hotCueLoops[i] = -values[i];
    }
    return t;
}

// Three entries that differ in what they carry: one with custom curves, lanes and cues, one joined
// cut with a curve emptied of its points, and one with no curves at all.
Mix fullMix()
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    m.name = juce::CharPointer_UTF8 ("Sommerf\xc3\xa4hrte \xe2\x80\x94 \xe5\xa4\x8f");
    m.masterBPM = 126.5;
    m.followTempo = true;
    // Month 11 is December. A mix keeps its creation time as a count of milliseconds, where a
    // track keeps a juce::Time.
    m.createdAt = juce::Time (2023, 11, 24, 18, 30, 0, 250, false).toMilliseconds();

    MixEntry a;
    a.id = "A1B2C3D4-0000-4000-8000-000000000001";
    a.track = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    a.transition = TransitionSpec (TransitionPreset::echoOut, 6, TempoMatcher::RampMode::hold);
    // Two points share position 0.5, a drop from 0.25 straight to 0.0. Their order carries the
    // meaning, so a writer that sorted or merged them would change the curve.
    a.transition.outgoing[StemKind::vocals] = GainCurve ({ { 0.0, 1.0 }, { 0.5, 0.25 }, { 0.5, 0.0 }, { 1.0, 0.0 } });
    a.transition.incoming[StemKind::piano] = GainCurve ({ { 0.0, 0.0 }, { 1.0, 1.5 } });
    a.transition.isCustom = true;
    a.offsetBars = -3;
    a.stemGains = { { StemKind::bass, 0.5 }, { StemKind::guitar, 1.25 } };
    a.stemAutomation[StemKind::drums] = StemAutomation ({ { 2.0, 0.5 }, { 4.5, 1.0 } });
    // A lane that exists but has no points, which is a different state from a lane that isn't in
    // the map.
    a.stemAutomation[StemKind::other] = StemAutomation();
    a.automation[AutoParam::filter] = StemAutomation ({ { 1.0, 0.3 } });
    a.automation[AutoParam::crush] = StemAutomation ({ { 0.0, 0.0 }, { 8.0, 0.9 } });
    a.cueIn = 4.0;
    a.cueOut = 60.5;

    MixEntry b;
    b.id = "A1B2C3D4-0000-4000-8000-000000000002";
    b.track = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    b.joined = true;
    b.transition = TransitionSpec (TransitionPreset::cut, std::nullopt, TempoMatcher::RampMode::instant);
    // The curve keeps its key and loses its points, while the third entry below drops the keys
    // themselves. The fixture pins both.
    b.transition.outgoing[StemKind::other].points.clear();

    MixEntry c;
    c.id = "A1B2C3D4-0000-4000-8000-000000000003";
    // No track in the document has this id, so writing must not depend on finding the track an
    // entry names.
    c.track = "missing";
    c.transition.outgoing.clear();
    c.transition.incoming.clear();
    c.automation[AutoParam::pan] = StemAutomation();
    m.entries = { a, b, c };
    return m;
}

// A mix with no name, entries or creation time set, which pins how the defaults are written. 1/7
// has no finite decimal form, so its tempo needs the full run of digits.
Mix bareMix()
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC96500";
    m.masterBPM = 1.0 / 7.0;
    return m;
}

// The path starts from a directory defined by the build, so the test finds the fixture whatever
// the working directory is.
juce::File fixture()
{
    return juce::File (TAMBERLO_SOURCE_DIR).getChildFile ("tests/library/fixtures/library-layout.json");
}

//==============================================================================
// Generated libraries, larger than the writer's buffers, with texts that need every
// escape and numbers of every kind. Everything comes from a seeded generator.

juce::String identifier (juce::Random& random)
{
    // Hex text has no leading zeros, so it is padded to 16 digits before the last ones are taken:
    // 0x2a with 4 digits gives "002a". Taking the last digits also drops higher bits, so callers
    // need not mask them.
    auto hex = [] (juce::uint64 v, int digits) {
        return juce::String::toHexString ((juce::int64) v).paddedLeft ('0', 16).getLastCharacters (digits);
    };
    // The two draws are separate declarators and so happen in this order; the generated texts
    // depend on it.
    const auto a = (juce::uint64) random.nextInt64(), b = (juce::uint64) random.nextInt64();
    // The layout of a random UUID: the third group starts with 4, and the fourth has its top bits
    // set to 10. Upper bits 0xffff of b become 0x3fff | 0x8000, written BFFF, so that group starts
    // with 8, 9, A or B.
    return (hex (a >> 32, 8) + "-" + hex (a >> 16, 4) + "-4" + hex (a, 3) + "-" + hex ((b >> 48 & 0x3fff) | 0x8000, 4) + "-"
            + hex (b, 12))
        .toUpperCase();
}

/// A text of pieces that each need something of the writer: escapes, every control
/// character, several bytes a character, and (unless `wellFormed`) broken UTF-8.
juce::String oddText (juce::Random& random, int pieces, bool wellFormed)
{
    // The last two parts are the malformed ones, a lone lead byte and an encoded surrogate. They
    // must stay at the end, because well-formed text is made by drawing from the first 11 only; a
    // new valid part goes before them and raises both counts.
    static const char* const parts[] = { "Caf\xc3\xa9",
                                         "\xe6\x9d\xb1\xe4\xba\xac",
                                         "\xf0\x9f\x8e\xb5",
                                         "\"",
                                         "\\",
                                         "\t",
                                         "\r\n",
                                         "/",
                                         "\x7f",
                                         "\xe2\x80\xa8",
                                         "plain words ",
                                         "\xc3",
                                         "\xed\xa0\x80" };
    juce::String text;
    for (int i = 0; i < pieces; ++i)
    {
        // Drawn even when a control character is then used instead. Moving this draw into the else
        // branch would shift the later draws and so change the generated libraries.
        const int which = random.nextInt (wellFormed ? 11 : 13);
        // Gives characters 1 to 31. Zero is left out because it would end the text, and the reader
        // refuses it as well.
        if (random.nextInt (8) == 0)
            text += juce::String::charToString ((juce::juce_wchar) (1 + random.nextInt (31)));
        else
            text += juce::String (juce::CharPointer_UTF8 (parts[which]));
    }
    return text;
}

/// A finite number: one with a few decimals, as positions are, or any bit pattern.
double anyNumber (juce::Random& random)
{
    // For example 1234567 / 10^4 - 1000 gives -876.5433. The results run from -1000 to just under
    // 1999000.
    if (random.nextBool())
        return random.nextInt (2000000) / std::pow (10.0, random.nextInt (9)) - 1000.0;
    // Draws again when the bits spell an infinity or NaN. That is one pattern in 2048, so a second
    // round is rare.
    for (;;)
    {
        const auto bits = (juce::uint64) random.nextInt64();
        double d;
        std::memcpy (&d, &bits, sizeof (d));
        if (std::isfinite (d))
            return d;
    }
}

// Tracks and mixes are kept together because the entries of the mixes name the tracks by id.
struct Generated
{
    std::vector<Track> tracks;
    std::vector<Mix> mixes;
};

/** Tracks with every member in use now and then, and mixes with custom curves, lanes
    and cues. Only texts and values that read back as they were unless `anything`. */
Generated generated (int trackCount, int mixCount, int entries, bool anything, juce::int64 seed)
{
    // Everything below draws from this one generator, so a draw added, removed or moved changes
    // all that follows it, and with it the recorded lengths and digests.
    juce::Random random (seed);
    constexpr juce::int64 lastTime = (juce::int64) 4102444800 * 1000; // 2100
    Generated library;
    auto maybeText = [&] {
        return random.nextInt (3) == 0 ? oddText (random, 1 + random.nextInt (6), ! anything) : juce::String();
    };
    auto maybeNumber = [&] { return random.nextInt (3) == 0 ? std::optional<double> (anyNumber (random)) : std::nullopt; };
    for (int i = 0; i < trackCount; ++i)
    {
        Track t;
        t.id = identifier (random);
        t.title = oddText (random, 1 + random.nextInt (8), ! anything);
        t.artist = oddText (random, random.nextInt (4), ! anything);
        // The path is built from the odd texts, so it carries their escapes and, where allowed,
        // their broken bytes.
        t.path = "/music/" + t.artist + "/" + t.title + ".flac";
        t.duration = anyNumber (random);
        t.bpm = maybeNumber();
        t.firstBeat = anyNumber (random);
        t.detectedFirstBeat = maybeNumber();
        t.cuePoint = maybeNumber();
        // Counts down to zero, so a draw of 2 adds two anchors and a draw of 0 adds none.
        for (int a = random.nextInt (3); --a >= 0;)
            t.gridAnchors.push_back ({ anyNumber (random), anyNumber (random) });
        for (int a = random.nextInt (2); --a >= 0;)
            t.detectedAnchors.push_back ({ anyNumber (random), anyNumber (random) });
        t.vocalPresence = maybeNumber();
        t.rating = random.nextInt (6);
        t.importedGrid = random.nextInt (5) == 0;
        t.importedKey = random.nextInt (5) == 0;
        for (auto& loop : t.hotCueLoops)
            loop = random.nextInt (6) == 0 ? std::optional<double> (anyNumber (random)) : std::nullopt;
        t.keyText = juce::String (1 + random.nextInt (12)) + (random.nextBool() ? "A" : "B");
        t.energy = anyNumber (random);
        t.analysis = random.nextInt (4) == 0 ? AnalysisState::failed : AnalysisState::done;
        t.stemStatus = random.nextInt (4) == 0 ? StemStatus::ready : StemStatus::notSplit;
        // Some in the same second as the one before, as an import adds them.
        t.addedAt = i > 0 && random.nextBool()
            ? library.tracks.back().addedAt + juce::RelativeTime::milliseconds (random.nextInt (300))
            : juce::Time (std::abs (random.nextInt64() % lastTime));
        t.album = maybeText();
        t.albumArtist = maybeText();
        t.label = maybeText();
        t.isrc = maybeText();
        t.genre = maybeText();
        t.composer = maybeText();
        t.comment = maybeText();
        t.license = maybeText();
        t.sourceURL = maybeText();
        t.storeId = maybeText();
        t.year = random.nextInt (3) == 0 ? 1900 + random.nextInt (130) : 0;
        for (int c = 0; c < Track::numHotCues; ++c)
            if (random.nextInt (3) == 0)
            {
                t.hotCues[(size_t) c] = anyNumber (random);
                t.hotCueNames[(size_t) c] = maybeText();
            }
        // Every seventh track, from the first on, has values replaced after they were drawn, which
        // takes nothing more from the generator.
        if (anything && i % 7 == 0)
        {
            // Numbers that are not finite are written as null.
            t.hotCues[0] = std::numeric_limits<double>::infinity();
            t.energy = std::nan ("");
        }
        library.tracks.push_back (std::move (t));
    }
    for (int m = 0; m < mixCount; ++m)
    {
        Mix mix;
        mix.id = identifier (random);
        mix.name = oddText (random, random.nextInt (5), ! anything);
        mix.masterBPM = 60.0 + random.nextInt (120000) / 1000.0;
        mix.followTempo = random.nextBool();
        mix.createdAt = std::abs (random.nextInt64() % lastTime);
        for (int e = 0; e < entries; ++e)
        {
            MixEntry entry;
            entry.id = identifier (random);
            // Without tracks there is nothing to pick from, and nextInt needs a range above zero,
            // so a fixed name stands in.
            entry.track = library.tracks.empty() ? juce::String ("none")
                                                 : library.tracks[(size_t) random.nextInt ((int) library.tracks.size())].id;
            // The casts turn 0 to 5 into a preset and 0 to 2 into a ramp mode, so reordering those
            // enumerators changes what a seed yields.
            entry.transition =
                TransitionSpec ((TransitionPreset) random.nextInt (6), std::nullopt, (TempoMatcher::RampMode) random.nextInt (3));
            if (random.nextInt (4) == 0)
            {
                entry.transition.outgoing[StemKind::piano] =
                    GainCurve ({ { 0.0, anyNumber (random) }, { 0.6, 0.5 }, { 1.0, 0.0 } });
                entry.transition.isCustom = true;
            }
            entry.offsetBars = random.nextInt (9) - 4;
            if (random.nextBool())
                entry.stemGains[(StemKind) random.nextInt (6)] = random.nextInt (1000) / 999.0;
            // The second point lies at 2.5 or later, so the positions always ascend from 1.0.
            if (random.nextInt (3) == 0)
                entry.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.25 }, { 2.5 + random.nextInt (8), 0.75 } });
            if (random.nextInt (5) == 0)
                entry.automation[(AutoParam) random.nextInt (6)] = StemAutomation ({ { 0.0, random.nextInt (100) / 99.0 } });
            // Quarter steps from 0 to 15.75. The cue out below starts at 16, so an entry with both
            // cues never ends before it begins.
            if (random.nextInt (4) == 0)
                entry.cueIn = random.nextInt (64) / 4.0;
            if (random.nextInt (4) == 0)
                entry.cueOut = 16.0 + random.nextInt (64) / 4.0;
            // The first entry has none before it to join, and the short circuit means that no
            // number is drawn for it.
            entry.joined = e > 0 && random.nextInt (6) == 0;
            mix.entries.push_back (std::move (entry));
        }
        library.mixes.push_back (std::move (mix));
    }
    return library;
}

/// FNV-1a over the text: a short name for a long text in the table below.
juce::uint64 digest (const std::string& text)
{
    // The multiplication is meant to overflow, and unsigned arithmetic wraps. The cast matters for
    // bytes above 0x7f: a signed char would extend 0xc3 into the upper bits and give another
    // digest.
    juce::uint64 h = 14695981039346656037ull;
    for (const auto c : text)
        h = (h ^ (unsigned char) c) * 1099511628211ull;
    return h;
}
}

TEST (LibraryFileLayout, SavedDocumentMatchesTheFixtureByteForByte)
{
    // Must outlive the write below, because times are turned into local text only then.
    FixedTimeZone zone;
    // Holds defaults apart from its id and two states that describe work in progress, so the
    // fixture shows what is stored for those.
    Track bare;
    bare.id = "bare";
    bare.analysis = AnalysisState::analysing;
    bare.stemStatus = StemStatus::splitting;
    const std::vector<Track> tracks { fullTrack(), numbersTrack(), bare };
    const std::vector<Mix> mixes { fullMix(), bareMix() };

    juce::MemoryOutputStream out;
    LibraryFile::write (out, tracks, mixes);
    juce::MemoryBlock expected;
    const bool haveFixture = fixture().loadFileAsData (expected);
    const juce::MemoryBlock actual (out.getData(), out.getDataSize());
    // A missing fixture fails the same way as a different one and is never created here. The
    // written text goes to the build directory, where it can be compared with the fixture.
    if (! haveFixture || actual != expected)
    {
        const auto written = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("library-layout.actual.json");
        written.replaceWithData (actual.getData(), actual.getSize());
        FAIL() << "library.json differs from " << fixture().getFullPathName() << "; what was written is in "
               << written.getFullPathName();
    }
}

TEST (LibraryFileLayout, GeneratedLibrariesAreWrittenAsTheyAlwaysWere)
{
    // The lengths and digests of the texts the writer wrote when these libraries were
    // first written: a change in any byte of any of them shows here. The texts run far
    // past the writer's buffer, in many records and in single long texts.
    FixedTimeZone zone;
    struct Case
    {
        const char* what;
        Generated library;
        size_t length;
        juce::uint64 digest;
    };
    // Built ahead of the table because three of its texts are replaced first. The long comment has
    // its own generator, so its content doesn't depend on how many draws the library took.
    auto longTexts = generated (3, 1, 2, true, 11);
    juce::Random random (12);
    longTexts.tracks[0].comment = oddText (random, 40000, false);
    // A quote is written as two bytes, so this title alone takes 140000 bytes in the file; the
    // 30000 control characters below take six each, 180000 in all.
    longTexts.tracks[1].title = juce::String::repeatedString ("\"", 70000);
    longTexts.tracks[2].hotCueNames[3] = juce::String::repeatedString (juce::String::charToString (1), 30000);
    // The 53 bytes of "nothing" can be counted by hand: 3 for the brace line, 17 for the version,
    // 17 for the tracks, 15 for the mixes and 1 for the closing brace, with CR LF counted as two.
    const Case cases[] = {
        { "nothing", {}, 53, 0x480282e38cea5722 },
        { "odd texts and numbers that are not finite", generated (400, 6, 12, true, 7), 787424, 0xa0a61bcafa79ef36 },
        { "many records", generated (2500, 24, 30, false, 8), 5997588, 0x564ed747243a51ef },
        { "single texts longer than the buffer", std::move (longTexts), 503153, 0xc821afbfe797a23b },
    };
    for (const auto& c : cases)
    {
        const auto text = LibraryFile::text (c.library.tracks, c.library.mixes);
        if (text.size() != c.length || digest (text) != c.digest)
        {
            // The case's description becomes part of the file name with its spaces dropped, as in
            // "library-generated-manyrecords.actual.json". ADD_FAILURE lets the loop go on, so
            // several failing cases leave a file each.
            const auto written =
                juce::File (TAMBERLO_BINARY_DIR)
                    .getChildFile ("library-generated-" + juce::String (c.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz")
                                   + ".actual.json");
            written.replaceWithData (text.data(), text.size());
            ADD_FAILURE() << c.what << ": " << text.size() << " bytes, digest 0x" << std::hex << digest (text) << std::dec
                          << ", not as before; what was written is in " << written.getFullPathName();
        }
    }
}

TEST (LibraryFileLayout, SavesSizedFromTheLastOneHoldWhatAFreshWriterWrites)
{
    // One writer saves a library that grows and shrinks, each text in a buffer sized
    // from the one before (the first from the file it replaces): every file must hold
    // what a writer without a past writes, neither cut at the room it expected nor
    // keeping anything of a longer text before it.
    FixedTimeZone zone;
    test::TempDataFolder data;
    const auto file = data.file ("library.json");
    const auto large = generated (900, 8, 25, false, 20);
    // Saved without the writer under test, which therefore meets a large existing file on its
    // first save and has no earlier text of its own.
    ASSERT_TRUE (LibraryFile::save (file, large.tracks, large.mixes).isEmpty());

    struct Step
    {
        const char* what;
        int tracks, mixes, entries;
        bool anything;
        juce::int64 seed;
    };
    // The order matters, since each step is judged against the size left by the one before. Seed
    // 22 appears twice so that the first 1200 tracks are the same and the text grows by little;
    // the last two steps give identical text.
    const Step steps[] = {
        { "a small library over a large file", 4, 1, 2, false, 21 },
        { "grown far past the last", 1200, 10, 30, false, 22 },
        { "grown by a little", 1210, 10, 30, false, 22 },
        { "grown by more than the room kept for growth", 1500, 12, 30, false, 23 },
        { "shrunk to a tenth", 150, 1, 5, true, 24 },
        { "shrunk to nothing", 0, 0, 0, false, 25 },
        { "grown from nothing", 600, 6, 20, true, 26 },
        { "the same again", 600, 6, 20, true, 26 },
    };
    // Lives outside the loop so that it carries its state from one save to the next.
    LibraryFile::Writer writer;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto library = generated (step.tracks, step.mixes, step.entries, step.anything, step.seed);
        ASSERT_TRUE (writer.save (file, library.tracks, library.mixes).isEmpty());
        const auto fresh = LibraryFile::text (library.tracks, library.mixes);
        juce::MemoryBlock saved;
        ASSERT_TRUE (file.loadFileAsData (saved));
        // Sizes are compared first, so memcmp never reads past the shorter of the two.
        EXPECT_TRUE (saved.getSize() == fresh.size() && std::memcmp (saved.getData(), fresh.data(), fresh.size()) == 0)
            << saved.getSize() << " bytes saved, " << fresh.size() << " written by a fresh writer";
        // Only counts are compared here, because steps with `anything` set hold broken UTF-8 and
        // infinite numbers that don't read back as they were.
        const auto read = LibraryFile::read (file);
        EXPECT_FALSE (read.damaged) << read.problem;
        EXPECT_EQ (read.tracks.size(), library.tracks.size());
        EXPECT_EQ (read.mixes.size(), library.mixes.size());
    }
}

TEST (LibraryFileLayout, AGeneratedLibraryReadsBackAsItWas)
{
    // Large enough that its tracks and mixes are read side by side.
    const auto library = generated (2500, 24, 30, false, 8);
    // Generated with `anything` off, so the texts are valid UTF-8 and the numbers finite, and
    // equality is a fair demand.
    const auto text = LibraryFile::text (library.tracks, library.mixes);
    const auto read = LibraryFile::parse (text.data(), text.size());
    ASSERT_FALSE (read.damaged) << read.problem;
    ASSERT_EQ (read.tracks.size(), library.tracks.size());
    for (size_t i = 0; i < read.tracks.size(); ++i)
    {
        SCOPED_TRACE (i);
        test::expectSameStoredFields (read.tracks[i], library.tracks[i]);
        // Stops at the first track that differs; one fault in the reader could otherwise be
        // reported thousands of times.
        if (::testing::Test::HasFailure())
            break;
    }
    ASSERT_EQ (read.mixes.size(), library.mixes.size());
    for (size_t i = 0; i < read.mixes.size(); ++i)
        EXPECT_TRUE (read.mixes[i] == library.mixes[i]) << "mix " << i;
}
