// The libraries the benchmarks share: the large one (20,000 analysed tracks with tags,
// hot cues and grids, and 200 mixes of 30 entries) and one like a user's (the same
// counts, tracks with what an import and an analysis give them).
#pragma once
#include "library/Library.h"
#include "library/Identifiers.h"
#include <cstdlib>
#include <functional>
#include <random>

namespace bench
{
/// Changes a library track in place without saving or announcing it (the benchmark
/// announces what it measures), so that the library's writes stay out of the figures.
inline void changeInPlace (ombrex::Library& library, const juce::String& id, const std::function<void (ombrex::Track&)>& change)
{
    auto track = *library.track (id);
    change (track);
    library.replaceTrack (id, std::move (track));
}

inline void fillLibrary (ombrex::Library& library, std::mt19937& random)
{
    using namespace ombrex;
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<Track> tracks;
    tracks.reserve (20000);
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
        // Each track added in another minute: the writer's time text cache never helps.
        t.addedAt = juce::Time (juce::Time::currentTimeMillis() - (juce::int64) i * 61001);
        t.album = "Album " + juce::String (i % 2000);
        t.genre = "House";
        t.year = 1990 + i % 35;
        for (int c = 0; c < 4; ++c)
            t.hotCues[(size_t) c] = 10.0 * c + unit (random);
        t.hotCueNames[0] = "Intro";
        tracks.push_back (std::move (t));
    }
    library.setTracks (std::move (tracks));

    std::uniform_int_distribution<size_t> pick (0, library.tracks().size() - 1);
    for (int m = 0; m < 200; ++m)
    {
        Mix mix;
        mix.id = newIdentifier();
        mix.name = "Mix " + juce::String (m);
        mix.createdAt = juce::Time::currentTimeMillis();
        for (int e = 0; e < 30; ++e)
        {
            auto entry = MixEntry::forTrack (library.tracks()[pick (random)].id);
            entry.stemGains[StemKind::vocals] = unit (random);
            if (e % 3 == 0)
                entry.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.2 }, { 4.0, 0.9 } });
            mix.entries.push_back (std::move (entry));
        }
        library.addMix (std::move (mix));
    }
}
/** A library like a user's: 20,000 imported and analysed tracks with their tags and no
    grid anchors, hot cues or cue names, and 200 mixes of 30 entries with the transitions
    the presets make, a stem level on some entries and a drawn lane on a few. */
inline void fillUserLibrary (ombrex::Library& library, std::mt19937& random)
{
    using namespace ombrex;
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<Track> tracks;
    tracks.reserve (20000);
    for (int i = 0; i < 20000; ++i)
    {
        Track t;
        t.id = newIdentifier();
        const auto artist = "Artist " + juce::String (i % 1500);
        const auto album = "Album " + juce::String (i % 2400);
        t.title = "Title of track " + juce::String (i);
        t.artist = artist;
        t.album = album;
        t.path = "/home/dj/Music/" + artist + "/" + album + "/" + juce::String (1 + i % 12).paddedLeft ('0', 2)
            + " Title of track " + juce::String (i) + (i % 3 == 0 ? ".flac" : ".mp3");
        t.genre = i % 4 == 0 ? "Techno" : "House";
        t.year = 1990 + i % 35;
        t.duration = 180.0 + 240.0 * unit (random);
        t.bpm = 118.0 + 12.0 * unit (random);
        t.firstBeat = 0.5 * unit (random);
        t.detectedFirstBeat = t.firstBeat;
        t.keyText = juce::String (1 + i % 12) + (i % 2 == 0 ? "A" : "B");
        t.energy = unit (random);
        t.analysis = AnalysisState::done;
        t.addedAt = juce::Time (juce::Time::currentTimeMillis() - (juce::int64) i * 61001);
        tracks.push_back (std::move (t));
    }
    library.setTracks (std::move (tracks));

    std::uniform_int_distribution<size_t> pick (0, library.tracks().size() - 1);
    for (int m = 0; m < 200; ++m)
    {
        Mix mix;
        mix.id = newIdentifier();
        mix.name = "Friday set " + juce::String (m);
        mix.createdAt = juce::Time::currentTimeMillis() - (juce::int64) m * 86400000;
        for (int e = 0; e < 30; ++e)
        {
            auto entry = MixEntry::forTrack (library.tracks()[pick (random)].id);
            entry.transition = TransitionSpec ((TransitionPreset) ((m + e) % 6), std::nullopt, TempoMatcher::RampMode::ramp);
            if (e % 4 == 0)
                entry.stemGains[StemKind::vocals] = unit (random);
            if (e % 10 == 0)
                entry.stemAutomation[StemKind::bass] = StemAutomation ({ { 1.0, 0.2 }, { 4.0, 0.9 } });
            mix.entries.push_back (std::move (entry));
        }
        library.addMix (std::move (mix));
    }
}

/// An overview of the given length with some shape in each band.
inline ombrex::Waveform randomOverview (int minutes, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    ombrex::Waveform w;
    const int n = minutes * 60 * 50;
    for (auto* band : { &w.low, &w.mid, &w.high })
    {
        band->resize ((size_t) n);
        for (auto& v : *band)
            v = unit (random);
    }
    return w;
}

/// Points OMBREX_DATA at a fresh temporary folder and keeps the engine silent, so a
/// benchmark never touches the user's library or speakers. Returns the folder.
inline juce::File useTemporaryDataFolder (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
    folder.createDirectory();
    ::setenv ("OMBREX_DATA", folder.getFullPathName().toRawUTF8(), 1);
    ::setenv ("OMBREX_SILENT", "1", 1);
    return folder;
}
}
