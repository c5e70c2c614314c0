#pragma once
#include "library/Library.h"
#include "library/Track.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <vector>

namespace test
{
/** Every stored field of two tracks, one expectation each so a failure names it. */
inline void expectSameStoredFields (const ombrex::Track& r, const ombrex::Track& t)
{
    EXPECT_EQ (r.id, t.id);
    EXPECT_EQ (r.title, t.title);
    EXPECT_EQ (r.artist, t.artist);
    EXPECT_EQ (r.path, t.path);
    EXPECT_EQ (r.duration, t.duration);
    EXPECT_EQ (r.bpm, t.bpm);
    EXPECT_EQ (r.firstBeat, t.firstBeat);
    EXPECT_EQ (r.detectedFirstBeat, t.detectedFirstBeat);
    EXPECT_EQ (r.gridAnchors, t.gridAnchors);
    EXPECT_EQ (r.detectedAnchors, t.detectedAnchors);
    EXPECT_EQ (r.importedGrid, t.importedGrid);
    EXPECT_EQ (r.importedKey, t.importedKey);
    EXPECT_EQ (r.vocalPresence, t.vocalPresence);
    EXPECT_EQ (r.hotCueLoops, t.hotCueLoops);
    EXPECT_EQ (r.cuePoint, t.cuePoint);
    EXPECT_EQ (r.keyText, t.keyText);
    EXPECT_EQ (r.rating, t.rating);
    EXPECT_EQ (r.energy, t.energy);
    EXPECT_EQ (r.stemStatus, t.stemStatus);
    EXPECT_EQ (r.addedAt, t.addedAt);
    EXPECT_EQ (r.album, t.album);
    EXPECT_EQ (r.albumArtist, t.albumArtist);
    EXPECT_EQ (r.label, t.label);
    EXPECT_EQ (r.isrc, t.isrc);
    EXPECT_EQ (r.genre, t.genre);
    EXPECT_EQ (r.composer, t.composer);
    EXPECT_EQ (r.comment, t.comment);
    EXPECT_EQ (r.year, t.year);
    EXPECT_EQ (r.license, t.license);
    EXPECT_EQ (r.sourceURL, t.sourceURL);
    EXPECT_EQ (r.storeId, t.storeId);
    EXPECT_EQ (r.hotCues, t.hotCues);
    EXPECT_EQ (r.hotCueNames, t.hotCueNames);
}

/** A library whose writes are counted and kept (not written to disk), with a view that
    listens to its announcements. */
struct WatchedLibrary : juce::ChangeListener
{
    WatchedLibrary() { library.addChangeListener (this); }
    ~WatchedLibrary() override { library.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }

    /// Counts from here: what was written and announced so far is done with.
    void startCounting()
    {
        library.flush();
        test::pumpMessages (20);
        const std::lock_guard<std::mutex> g (lock);
        writes = 0;
        heard = 0;
        seen = library.changeCount();
    }

    /// The writes since counting started, once every save asked for is written.
    int writesAfterFlush()
    {
        library.flush();
        const std::lock_guard<std::mutex> g (lock);
        return writes;
    }

    /// The track as the last write held it.
    std::optional<ombrex::Track> written (const juce::String& id)
    {
        const std::lock_guard<std::mutex> g (lock);
        for (const auto& t : lastWrite)
            if (t.id == id)
                return t;
        return std::nullopt;
    }

    /// How many announcements were made since counting started.
    uint64_t announcements() const { return library.changeCount() - seen; }

    std::mutex lock;
    int writes = 0;
    std::vector<ombrex::Track> lastWrite;
    int heard = 0;
    uint64_t seen = 0;
    ombrex::Library library { [this] {
        ombrex::Library::Options options;
        options.writeFile = [this] (const juce::File&, const std::vector<ombrex::Track>& tracks,
                                    const std::vector<ombrex::Mix>&) {
            const std::lock_guard<std::mutex> g (lock);
            ++writes;
            lastWrite = tracks;
            return juce::String();
        };
        return options;
    }() };
};
}
