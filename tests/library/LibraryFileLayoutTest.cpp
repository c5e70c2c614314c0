// library.json byte for byte: a saved document compared with a fixture kept under
// tests/, so any change to member order, indentation, line ends, escapes or number
// text shows up as a difference in a file people already have.
#include "library/LibraryFile.h"
#include <gtest/gtest.h>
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
    FixedTimeZone()
    {
        if (const char* old = std::getenv ("TZ"))
            previous = old, hadPrevious = true;
        ::setenv ("TZ", "XST-5:30", 1);
        ::tzset();
    }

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
    bool hadPrevious = false;
};

Track fullTrack()
{
    Track t;
    t.id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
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
    t.hotCueLoops[1] = 4.0;
    t.hotCueLoops[6] = 0.25;
    t.cuePoint = 1.5;
    t.keyText = "8A";
    t.rating = 4;
    t.energy = 0.81;
    t.analysis = AnalysisState::done;
    t.stemStatus = StemStatus::ready;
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
    t.title = juce::CharPointer_UTF8 ("broken \xc3 \xff end \xe2\x82");
    t.duration = 0.1 + 0.2;
    t.bpm = 1.0e-7;
    t.firstBeat = -0.0;
    t.detectedFirstBeat = 1.0e21;
    t.cuePoint = 123456.78901234567;
    t.vocalPresence = 1.0e-5;
    t.energy = 999999.99999999999;
    t.rating = 5;
    t.year = std::numeric_limits<int>::min();
    t.addedAt = juce::Time (0);
    t.gridAnchors = { { 1.0e6, -3.0 }, { 2147483648.0, 1.0 + std::ldexp (1.0, -16) }, { -1.0 / 3.0, 2.0 / 3.0 } };
    t.detectedAnchors = { { 0.00012345678901234567, 0.0012345678901234567 }, { 0.012345678901234567, 12345.678901234567 } };
    const double values[] = { std::nan (""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              5.0,
                              99999.99999999999,
                              1.0e-4 + 1.0e-19,
                              4.9e-324,
                              1.7976931348623157e308 };
    for (size_t i = 0; i < std::size (values); ++i)
    {
        t.hotCues[i] = values[i];
        t.hotCueLoops[i] = -values[i];
    }
    return t;
}

Mix fullMix()
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    m.name = juce::CharPointer_UTF8 ("Sommerf\xc3\xa4hrte \xe2\x80\x94 \xe5\xa4\x8f");
    m.masterBPM = 126.5;
    m.followTempo = true;
    m.createdAt = juce::Time (2023, 11, 24, 18, 30, 0, 250, false).toMilliseconds();

    MixEntry a;
    a.id = "A1B2C3D4-0000-4000-8000-000000000001";
    a.track = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    a.transition = TransitionSpec (TransitionPreset::echoOut, 6, TempoMatcher::RampMode::hold);
    a.transition.outgoing[StemKind::vocals] = GainCurve ({ { 0.0, 1.0 }, { 0.5, 0.25 }, { 0.5, 0.0 }, { 1.0, 0.0 } });
    a.transition.incoming[StemKind::piano] = GainCurve ({ { 0.0, 0.0 }, { 1.0, 1.5 } });
    a.transition.isCustom = true;
    a.offsetBars = -3;
    a.stemGains = { { StemKind::bass, 0.5 }, { StemKind::guitar, 1.25 } };
    a.stemAutomation[StemKind::drums] = StemAutomation ({ { 2.0, 0.5 }, { 4.5, 1.0 } });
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
    b.transition.outgoing[StemKind::other].points.clear();

    MixEntry c;
    c.id = "A1B2C3D4-0000-4000-8000-000000000003";
    c.track = "missing";
    c.transition.outgoing.clear();
    c.transition.incoming.clear();
    c.automation[AutoParam::pan] = StemAutomation();
    m.entries = { a, b, c };
    return m;
}

Mix bareMix()
{
    Mix m;
    m.id = "6F9619FF-8B86-4011-B42D-00C04FC96500";
    m.masterBPM = 1.0 / 7.0;
    return m;
}

juce::File fixture()
{
    return juce::File (TAMBERLO_SOURCE_DIR).getChildFile ("tests/library/fixtures/library-layout.json");
}
}

TEST (LibraryFileLayout, SavedDocumentMatchesTheFixtureByteForByte)
{
    FixedTimeZone zone;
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
    if (! haveFixture || actual != expected)
    {
        const auto written = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("library-layout.actual.json");
        written.replaceWithData (actual.getData(), actual.getSize());
        FAIL() << "library.json differs from " << fixture().getFullPathName() << "; what was written is in "
               << written.getFullPathName();
    }
}
