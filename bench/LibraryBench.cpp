// Times library.json save and load and look-up by identifier for a large library:
// 20,000 tracks and 200 mixes of 30 entries. Built with the project, not run by ctest.
#include "state/Library.h"
#include "state/Identifiers.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

void fill (ombrex::Library& library, std::mt19937& random)
{
    using namespace ombrex;
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    library.tracks.reserve (20000);
    for (int i = 0; i < 20000; ++i)
    {
        Track t;
        t.id = newIdentifier();
        t.title = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 track ")) + juce::String (i);
        t.artist = "Artist " + juce::String (i % 700);
        t.path = "/home/dj/Music/Collection/Artist " + juce::String (i % 700) + "/Track " + juce::String (i) + ".flac";
        t.duration = 180.0 + 240.0 * unit (random);
        t.bpm = 90.0 + 60.0 * unit (random);
        t.firstBeat = 0.5 * unit (random);
        t.detectedFirstBeat = t.firstBeat;
        t.gridAnchors = { { 64.0, 30.0 + unit (random) }, { 128.0, 60.0 + unit (random) } };
        t.detectedAnchors = t.gridAnchors;
        t.keyText = juce::String (1 + i % 12) + (i % 2 == 0 ? "A" : "B");
        t.energy = unit (random);
        t.rating = i % 6;
        t.analysis = AnalysisState::done;
        t.addedAt = juce::Time::getCurrentTime();
        t.album = "Album " + juce::String (i % 2000);
        t.genre = "House";
        t.year = 1990 + i % 35;
        for (int c = 0; c < 4; ++c)
            t.hotCues[(size_t) c] = 10.0 * c + unit (random);
        t.hotCueNames[0] = "Intro";
        library.tracks.push_back (std::move (t));
    }

    std::uniform_int_distribution<size_t> pick (0, library.tracks.size() - 1);
    for (int m = 0; m < 200; ++m)
    {
        Mix mix;
        mix.id = newIdentifier();
        mix.name = "Mix " + juce::String (m);
        mix.createdAt = juce::Time::currentTimeMillis();
        for (int e = 0; e < 30; ++e)
        {
            auto entry = MixEntry::forTrack (library.tracks[pick (random)].id);
            entry.stemGains[StemKind::vocals] = unit (random);
            if (e % 3 == 0)
                entry.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.2 }, { 4.0, 0.9 } });
            mix.entries.push_back (std::move (entry));
        }
        library.mixes.push_back (std::move (mix));
    }
}

void report (const char* line)
{
    std::printf ("[bench] %s\n", line);
    std::fflush (stdout);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    folder.createDirectory();
    ::setenv ("OMBREX_DATA", folder.getFullPathName().toRawUTF8(), 1);

    std::mt19937 random (20240501);
    std::vector<double> saves, loads;
    juce::String text;
    {
        ombrex::Library library;
        fill (library, random);
        for (int run = 0; run < 5; ++run)
        {
            const auto start = Clock::now();
            if (auto error = library.save(); error.isNotEmpty())
            {
                report (("save failed: " + error).toRawUTF8());
                return 1;
            }
            saves.push_back (millisecondsSince (start));
        }
    }
    const auto size = folder.getChildFile ("library.json").getSize();

    juce::StringArray ids;
    for (int run = 0; run < 5; ++run)
    {
        ombrex::Library library;
        const auto start = Clock::now();
        library.load();
        loads.push_back (millisecondsSince (start));
        if (library.tracks.size() != 20000 || library.mixes.size() != 200)
        {
            report ("load gave the wrong counts");
            return 1;
        }
        if (ids.isEmpty())
            for (auto& t : library.tracks)
                ids.add (t.id);
    }

    // Look-ups as the library screen makes them: an existing identifier per painted row.
    ombrex::Library library;
    library.load();
    std::vector<juce::String> order (ids.begin(), ids.end());
    std::shuffle (order.begin(), order.end(), random);
    constexpr int lookups = 1000000;
    size_t found = 0;
    auto start = Clock::now();
    library.track (order[0]); // builds the index
    const auto indexMs = millisecondsSince (start);
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        found += library.track (order[(size_t) i % order.size()]) != nullptr ? 1 : 0;
    const auto lookupNs = millisecondsSince (start) * 1.0e6 / lookups;

    report (("library of 20000 tracks and 200 mixes of 30 entries, library.json " + juce::String (size / 1024) + " KiB").toRawUTF8());
    report (("save: median " + juce::String (median (saves), 1) + " ms of 5").toRawUTF8());
    report (("load: median " + juce::String (median (loads), 1) + " ms of 5").toRawUTF8());
    report (("lookup by id: " + juce::String (lookupNs, 1) + " ns each over " + juce::String (lookups) + " (" + juce::String ((int) found)
             + " found); first look-up building the index " + juce::String (indexMs, 2) + " ms").toRawUTF8());

    folder.deleteRecursively();
    return found == (size_t) lookups ? 0 : 1;
}
