/*
 * Exercises how a library makes mixes, adds to them, orders their tracks, lays them out on a
 * timeline and repairs them on load. Each test first sets up a temporary data folder, then a
 * library whose tracks are mostly put straight into the list, with no audio behind them. Entries
 * refer to tracks by identifier text, so a track can vanish while its entry stays, and several
 * tests turn on that gap. Change messages arrive through the message loop, and a flush brings a
 * delayed save to disk before the file is looked for.
 */
#include "library/Library.h"
#include "library/Identifiers.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
// The destructor uses the library again to stop listening, so a counter is declared after its
// library and destroyed before it.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (Library& l) : library (l) { library.addChangeListener (this); }
    ~ChangeCounter() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    // Change messages are delivered later by the message loop, so the loop has to run before the
    // total is read. The total isn't reset between calls.
    int settle()
    {
        test::pumpMessages (30);
        return count;
    }
    Library& library;
    int count = 0;
};

juce::String addTrack (Library& library, std::optional<double> bpm, const char* key = "", double energy = 0.5)
{
    Track t;
    t.id = newIdentifier();
    t.bpm = bpm;
    t.keyText = key;
    t.energy = energy;
    t.duration = 240.0;
    library.addTrack (t);
    return t.id;
}

juce::File libraryJson()
{
    return Library::dataFolder().getChildFile ("library.json");
}
}

TEST (LibraryMix, NewMixTempoFromItsFirstTrack)
{
    test::TempDataFolder data;
    // The first track's tempo is rounded to the nearest half, upwards from the middle: 127.74
    // doubled is 255.48, which gives 255 and 127.5, while 127.75 doubled is 255.5, which gives 256
    // and 128.0. A track without a tempo gives 124.
    const std::pair<std::optional<double>, double> cases[] = {
        { 127.74, 127.5 }, { 127.75, 128.0 }, { std::nullopt, 124.0 }, { 90.25, 90.5 }
    };
    for (auto [bpm, master] : cases)
    {
        Library library;
        const auto id = addTrack (library, bpm);
        const auto& m = library.newMix ("M", { id });
        EXPECT_EQ (m.masterBPM, master);
    }
}

TEST (LibraryMix, NewMixSavesNotifiesAndAsksForStems)
{
    test::TempDataFolder data;
    Library library;
    ChangeCounter changes (library);
    juce::StringArray needsStems;
    library.onTrackNeedsStems = [&] (const juce::String& id) { needsStems.add (id); };

    // The result is a reference into the library's own list, so each mix is checked before the
    // next newMix can move its elements.
    const auto& empty = library.newMix ("Empty", {});
    EXPECT_TRUE (empty.entries.empty());
    EXPECT_EQ (empty.masterBPM, 124.0);
    EXPECT_TRUE (isIdentifier (empty.id));
    EXPECT_EQ (changes.settle(), 1);
    library.flush();
    EXPECT_TRUE (libraryJson().existsAsFile());

    // One identifier is taken as it is; with two, automatic order drops the unknown one.
    const auto& single = library.newMix ("Single", { "no such track" });
    ASSERT_EQ (single.entries.size(), 1u);
    EXPECT_EQ (single.entries[0].track, "no such track");

    const auto known = addTrack (library, 120.0);
    const auto& pair = library.newMix ("Pair", { "no such track", known });
    ASSERT_EQ (pair.entries.size(), 1u);
    const auto& e = pair.entries[0];
    EXPECT_EQ (e.track, known);
    EXPECT_TRUE (isIdentifier (e.id));
    EXPECT_EQ (e.transition, TransitionSpec (TransitionPreset::bassSwap, 16, TempoMatcher::RampMode::ramp));
    EXPECT_EQ (e.offsetBars, 0);
    EXPECT_FALSE (e.cueIn || e.cueOut || e.joined);
    // "Single" asked for the unknown identifier it took as it was, and "Pair" for the one track it
    // kept.
    EXPECT_EQ (needsStems, juce::StringArray (juce::String ("no such track"), known));
    EXPECT_EQ (library.mixes().size(), 3u);
    EXPECT_EQ (library.mix (pair.id), &library.mixes().back());
}

TEST (LibraryMix, NewMixOrdersByKeyTempoAndEnergy)
{
    test::TempDataFolder data;
    Library library;
    const auto fast = addTrack (library, 128.0, "8A", 0.9);
    const auto slow = addTrack (library, 120.0, "8A", 0.4);
    const auto& m = library.newMix ("Ordered", { fast, slow });
    ASSERT_EQ (m.entries.size(), 2u);
    EXPECT_EQ (m.entries[0].track, slow) << "the lowest tempo starts";
    EXPECT_EQ (m.masterBPM, 120.0);
    // A second argument fixes the starting track, so the faster one now leads.
    EXPECT_EQ (library.autoOrder ({ fast, slow }, fast), juce::StringArray (fast, slow));
    // Unknown identifiers are dropped, but a repeated track stays repeated.
    EXPECT_EQ (library.autoOrder ({ fast, "gone", fast }), juce::StringArray (fast, fast));
    Library empty;
    EXPECT_TRUE (empty.autoOrder ({ fast }).isEmpty());
}

TEST (LibraryMix, AddToMix)
{
    test::TempDataFolder data;
    Library library;
    const auto a = addTrack (library, 127.74);
    const auto b = addTrack (library, 100.0);
    const auto mixId = library.newMix ("M", {}).id;
    ChangeCounter changes (library);

    // A mix identifier that names no mix: nothing saved, nothing sent.
    libraryJson().deleteFile();
    library.addToMix ("nope", { a });
    EXPECT_EQ (changes.settle(), 0);
    EXPECT_FALSE (libraryJson().exists());

    library.addToMix (mixId, { "unknown", a, b, a });
    auto* m = library.mix (mixId);
    ASSERT_NE (m, nullptr);
    // Of four identifiers the unknown one is dropped; the rest keep their order, the repeat of the
    // first track included.
    ASSERT_EQ (m->entries.size(), 3u);
    EXPECT_EQ (m->masterBPM, 127.5) << "an empty mix takes its first track's tempo";
    EXPECT_EQ (changes.settle(), 1);
    library.flush();
    EXPECT_TRUE (libraryJson().existsAsFile());

    // 110 is neither the 127.5 taken before nor the 100 of the track added next, so it can stay
    // only if a mix with entries keeps its tempo.
    m->masterBPM = 110.0;
    library.addToMix (mixId, { b });
    EXPECT_EQ (library.mix (mixId)->masterBPM, 110.0);
    EXPECT_EQ (changes.settle(), 2);
    library.addToMix (mixId, {});
    EXPECT_EQ (changes.settle(), 3) << "an empty list on an existing mix still saves and notifies";
}

TEST (LibraryMix, TimelineLeavesOutMissingTracksByPosition)
{
    test::TempDataFolder data;
    Library library;
    const auto a = addTrack (library, 124.0);
    const auto b = addTrack (library, 124.0);
    const auto c = addTrack (library, 124.0);
    auto& m = library.newMix ("M", {});
    for (auto* id : { &a, &b, &c })
        library.append (m, *id);
    const auto cut = TransitionSpec (TransitionPreset::cut, std::nullopt, TempoMatcher::RampMode::ramp);
    m.entries[0].transition = cut;
    m.entries[0].joined = true;
    m.entries[2].joined = true;

    auto full = library.timeline (m);
    ASSERT_EQ (full.items().size(), 3u);
    EXPECT_FALSE (full.items()[0].seamIn) << "the first entry is never joined";
    EXPECT_TRUE (full.items()[2].seamIn);
    EXPECT_EQ (full.items()[1].entryId, m.entries[1].id);

    // The middle track is gone: the first still carries its transition into the third.
    library.eraseTracks (1, 2);
    m.entries[2].joined = false;
    auto gap = library.timeline (m);
    ASSERT_EQ (gap.items().size(), 2u);
    EXPECT_EQ (gap.items()[1].entryId, m.entries[2].id);
    ASSERT_EQ (gap.transitions().size(), 1u);
    EXPECT_EQ (gap.transitions()[0].spec.preset, TransitionPreset::cut);

    // The last track is gone too: the timeline has the first alone.
    library.eraseTracks (library.tracks().size() - 1, library.tracks().size());
    EXPECT_EQ (library.timeline (m).items().size(), 1u);
    library.setTracks ({});
    EXPECT_TRUE (library.timeline (m).items().empty());

    // Two entries of one track are two items, told apart by their entry identifiers.
    Library twice;
    const auto t = addTrack (twice, 126.0);
    auto& m2 = twice.newMix ("Twice", { t });
    twice.append (m2, t);
    const auto tl = twice.timeline (m2);
    ASSERT_EQ (tl.items().size(), 2u);
    EXPECT_NE (tl.items()[0].entryId, tl.items()[1].entryId);
}

TEST (LibraryMix, RemovingATrackDropsItsEntriesButKeepsTheMix)
{
    test::TempDataFolder data;
    Library library;
    const auto a = addTrack (library, 124.0);
    const auto b = addTrack (library, 124.0);
    // The identifier is copied out, because the next newMix may move the mixes and leave a
    // reference to this one dangling.
    const auto mixId = library.newMix ("M", { a, b }).id;
    library.newMix ("Only A", { a });
    library.remove ({ a });
    ASSERT_EQ (library.mixes().size(), 2u);
    ASSERT_EQ (library.mix (mixId)->entries.size(), 1u);
    EXPECT_EQ (library.mix (mixId)->entries[0].track, b);
    EXPECT_TRUE (library.mixes()[1].entries.empty());
}

TEST (LibraryMix, EntriesFollowATrackWhoseIdentifierWasReplaced)
{
    test::TempDataFolder data;
    // "track-1" isn't in the program's form, so loading replaces it and the entry that names it
    // must follow. The two entries also share an unusable identifier and must each get their own.
    // "gone" names no track and stays as it is.
    libraryJson().replaceWithText (R"({"tracks": [{"id": "track-1", "title": "Old form"}],
        "mixes": [{"id": "6F9619FF-8B86-4011-B42D-00C04FC964FF", "entries": [{"id": "../e", "track": "track-1"}, {"id": "../e", "track": "gone"}]}]})");
    Library library;
    EXPECT_TRUE (library.load().isEmpty());
    const auto newId = library.tracks()[0].id;
    ASSERT_TRUE (isIdentifier (newId));
    const auto& entries = library.mixes()[0].entries;
    EXPECT_EQ (entries[0].track, newId);
    EXPECT_EQ (entries[1].track, "gone");
    EXPECT_TRUE (isIdentifier (entries[0].id));
    EXPECT_TRUE (isIdentifier (entries[1].id));
    EXPECT_NE (entries[0].id, entries[1].id);
    EXPECT_EQ (library.timeline (library.mixes()[0]).items().size(), 1u);
}
