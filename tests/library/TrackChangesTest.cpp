// The library's operations on a track keep the track's rules, so no caller has to: each
// case starts from one track, asks for one change, and says the whole track it leaves and
// whether the change was saved and announced.
#include "library/Library.h"
#include "library/TagReader.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

using namespace ombrex;

namespace
{
// The table changes the track with this id, which startingTrack() hands out. The other id is in no
// library of the table or of the missing-track test, while the stems test at the end gives it to a
// second track.
const juce::String changedId = "5A1C3E7B-2D4F-4A6B-8C9D-0E1F2A3B4C5D";
const juce::String absentId = "9E8D7C6B-5A4F-4E3D-8C2B-1A0F9E8D7C6B";
// Where a position, time, progress or share must be finite, the cases expect this to be refused. A
// cue point becomes the start instead, and a typed tempo is removed.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

/** A track at 120 BPM (a bar is 2 s), first beat at 0.25 s, key 8A, a named hot cue with
    a loop on pad 4, a rating and a genre. */
Track startingTrack()
{
    // The expected numbers below are worked out from these. A beat is 0.5 s, so moving the
    // downbeat by one beat and 0.125 s gives 0.25 + 0.5 + 0.125 = 0.875. A fixed grid slid by -0.5
    // s reaches -0.25, and one bar of 2 s brings it to 1.75. Changing the tempo or the first beat
    // means working those cases out again.
    Track t;
    t.id = changedId;
    t.title = "Tide";
    t.artist = "Low";
    t.path = "/music/tide.wav";
    t.duration = 180.0;
    t.bpm = 120.0;
    t.firstBeat = 0.25;
    t.keyText = "8A";
    t.genre = "House";
    t.rating = 2;
    // Pads count from 0, so index 3 is the fourth pad. The position is in seconds but the loop is
    // in beats: 4.0 lasts 2 s at this tempo.
    t.hotCues[3] = 4.25;
    t.hotCueNames[3] = "Drop";
    t.hotCueLoops[3] = 4.0;
    return t;
}

// Each anchor is a beat number and its time in seconds. On the fixed 120 BPM grid, beat 16 would
// fall at 8.25 s and beat 32 at 16.25 s, so these anchors lie 0.05 s and 0.15 s late and really
// bend the grid.
const std::vector<BeatGrid::Anchor> twoAnchors { { 16.0, 8.3 }, { 32.0, 16.4 } };

/** Every field of two tracks, the stored ones and those kept only while the program runs. */
void expectSameTrack (const Track& found, const Track& expected)
{
    // The copy read back after a save is compared with this helper alone, because the three fields
    // below are not stored.
    test::expectSameStoredFields (found, expected);
    EXPECT_EQ (found.splitProgress, expected.splitProgress);
    EXPECT_EQ (found.stemCount, expected.stemCount);
    EXPECT_EQ (found.analysis, expected.analysis);
}

// A field is named by a pointer to a member of Track, so a case can pass any of its string fields,
// even one the user may not type, such as the path. Year and tempo stay unset here; a case that
// needs them fills them in afterwards.
TypedDetails typedTexts (std::vector<std::pair<juce::String Track::*, juce::String>> texts)
{
    TypedDetails typed;
    typed.texts = std::move (texts);
    return typed;
}

/** What a collection knows in the cases: a 124 BPM grid, key 5A, a hot cue with a loop of
    8 beats, a memory cue, and texts. */
CollectionTrack fullCollection()
{
    CollectionTrack info;
    BeatGrid grid;
    grid.bpm = 124.0;
    grid.firstBeat = 0.1;
    info.grid = grid;
    info.key = "5A";
    // Pad index, start, end and name, with both times in seconds. The end is 10 + 8 * 60 / 124,
    // about 13.87 s, which at the collection's own 124 BPM turns back into the 8 beats that Track
    // keeps for a loop.
    info.cues.push_back ({ 1, 10.0, 10.0 + 8 * 60.0 / 124.0, "Verse" });
    // Pad -1 stands for no pad: this cue ends up as the track's cue point, not as a hot cue.
    info.cues.push_back ({ -1, 2.0, std::nullopt, {} });
    // The starting track already has a genre, so this one must not get through, while the album
    // and comment below fill fields it has empty.
    info.genre = "Techno";
    info.album = "Long Player";
    info.comment = "from the other program";
    return info;
}

// All fields are filled whatever the flag says, so the two cases that use this differ only in it:
// genre, ISRC and store id reach the track only when it is true. No artist is set, and the track
// keeps its own.
FetchedTrack fetched (bool fromStore)
{
    FetchedTrack f;
    f.title = "Fetched";
    f.album = "Long Player";
    f.genre = "Jazz";
    f.year = 1999;
    f.isrc = "GBABC2400001";
    f.licence = "CC BY 4.0";
    f.sourceURL = "https://example.org/tracks/1";
    f.storeId = "store-1";
    f.fromStore = fromStore;
    return f;
}

/** The track a bounce cut 10 s from, 3 s into its file: hot cues before, inside and after
    the stretch, and a flexible grid with an anchor inside it. */
Track bounceSource()
{
    // The case cuts from 3 s to 13 s. The cue at 1 s lies before that, the one at 4.25 s from
    // startingTrack inside, and the one at 14 s behind it.
    auto t = startingTrack();
    // The bounced track has no album of its own, so finding this one there shows that the text
    // came from the source.
    t.album = "Source LP";
    t.hotCues[0] = 1.0;
    t.hotCueNames[0] = "Intro";
    t.hotCues[5] = 14.0;
    t.gridAnchors = { { 16.0, 8.25 } }; // on the 120 BPM grid, so beat 6 is at 3.25 s
    return t;
}

// One row of the table. The test applies start to a fresh track, adds it to a library, runs
// change, and compares the result with the same track after expect. An empty start or expect
// leaves the track as it is.
struct Case
{
    const char* what;
    std::function<void (Track&)> start; ///< how the case's track differs from startingTrack
    std::function<bool (Library&)> change;
    // What the operation returns, which is separate from the two flags below: setting the key the
    // track already has returns true, yet nothing is saved or announced.
    bool accepted;
    bool saved;
    bool announced;
    // The whole track is compared, so every field the operation touches has to be set here, side
    // effects included.
    std::function<void (Track&)> expect; ///< what the change makes of the starting track
};

// Lets operations whose result is not used fit the signature of Case::change. It returns true
// whatever happened, so for those rows accepted checks nothing, and the track, saved and announced
// carry the test.
bool lastly (const std::function<void()>& f)
{
    f();
    return true;
}

// Every row runs on its own library, so the order of rows does not matter and none can rely on
// what another left behind.
const Case cases[] = {
    // Rating and cues.
    { "five stars at most",
      {},
      [] (Library& l) { return l.rate (changedId, 7); },
      true,
      true,
      true,
      [] (Track& t) { t.rating = 5; } },
    { "no fewer than none",
      {},
      [] (Library& l) { return l.rate (changedId, -3); },
      true,
      true,
      true,
      [] (Track& t) { t.rating = 0; } },
    { "a cue point before the start is the start",
      {},
      [] (Library& l) { return l.setCuePoint (changedId, -2.0); },
      true,
      true,
      true,
      [] (Track& t) { t.cuePoint = 0.0; } },
    { "a cue point that is not a number is the start",
      {},
      [] (Library& l) { return l.setCuePoint (changedId, notANumber); },
      true,
      true,
      true,
      [] (Track& t) { t.cuePoint = 0.0; } },
    { "a hot cue moved keeps its name and loop",
      {},
      [] (Library& l) { return l.setHotCue (changedId, 3, 9.5); },
      true,
      true,
      true,
      [] (Track& t) { t.hotCues[3] = 9.5; } },
    { "there is no ninth pad",
      {},
      [] (Library& l) { return l.setHotCue (changedId, Track::numHotCues, 1.0); },
      false,
      false,
      false,
      {} },
    { "a hot cue at no finite place is refused",
      {},
      [] (Library& l) { return l.setHotCue (changedId, 0, std::numeric_limits<double>::infinity()); },
      false,
      false,
      false,
      {} },
    { "a cleared hot cue takes its name and loop with it",
      {},
      [] (Library& l) { return l.clearHotCue (changedId, 3); },
      true,
      true,
      true,
      [] (Track& t) {
          // Name and loop have to go with the position, because setHotCue keeps whatever name and
          // loop the pad holds. Left behind, they would turn up on the next cue set there.
          t.hotCues[3].reset();
          t.hotCueNames[3].clear();
          t.hotCueLoops[3].reset();
      } },
    { "a hot cue's name is trimmed",
      {},
      [] (Library& l) { return l.nameHotCue (changedId, 3, "  Break \n"); },
      true,
      true,
      true,
      [] (Track& t) { t.hotCueNames[3] = "Break"; } },
    { "a deck's pads replace positions and loops, the names stay",
      {},
      [] (Library& l) {
          // All pads are handed over at once, so an empty entry clears its pad: index 3 loses its
          // position and its loop, and only the name "Drop" remains.
          std::array<std::optional<double>, Track::numHotCues> cues {}, loops {};
          cues[0] = 2.0;
          loops[0] = 8.0;
          return l.setHotCues (changedId, cues, loops);
      },
      true,
      true,
      true,
      [] (Track& t) {
          t.hotCues = {};
          t.hotCueLoops = {};
          t.hotCues[0] = 2.0;
          t.hotCueLoops[0] = 8.0;
      } },

    // Tempo and grid.
    { "the tempo never goes below 1 BPM", [] (Track& t) { t.bpm = 1.004; },
      [] (Library& l) { return l.nudgeTempo (changedId, -0.01); }, true, true, true, [] (Track& t) { t.bpm = 1.0; } },
    { "the downbeat moves by beats at the track's tempo, and seconds",
      {},
      [] (Library& l) { return l.moveDownbeat (changedId, 1.0, 0.125); },
      true,
      true,
      true,
      [] (Track& t) { t.firstBeat = 0.875; } },
    { "without a tempo only the seconds move the downbeat", [] (Track& t) { t.bpm.reset(); },
      [] (Library& l) { return l.moveDownbeat (changedId, 1.0, 0.125); }, true, true, true,
      [] (Track& t) { t.firstBeat = 0.375; } },
    { "a first beat at no finite time is refused",
      {},
      [] (Library& l) { return l.setFirstBeat (changedId, notANumber); },
      false,
      false,
      false,
      {} },
    { "a slid flexible grid moves every anchor with its first beat", [] (Track& t) { t.gridAnchors = twoAnchors; },
      [] (Library& l) { return l.shiftGrid (changedId, 3.0); }, true, true, true,
      [] (Track& t) {
          // The first beat moves by the full 3 s and the anchors keep beat numbers 16 and 32,
          // which count from it. A fixed grid given the same slide is brought back by whole bars
          // instead: 3.25 s less one bar of 2 s is 1.25 s.
          t.firstBeat = 3.25;
          t.gridAnchors = { { 16.0, 8.3 + 3.0 }, { 32.0, 16.4 + 3.0 } };
      } },
    { "a slid fixed grid keeps its first beat in the first bar",
      {},
      [] (Library& l) { return l.shiftGrid (changedId, 3.0); },
      true,
      true,
      true,
      [] (Track& t) { t.firstBeat = 1.25; } },
    { "a fixed grid slid before the start comes back into the first bar",
      {},
      [] (Library& l) { return l.shiftGrid (changedId, -0.5); },
      true,
      true,
      true,
      [] (Track& t) { t.firstBeat = 1.75; } },
    { "a slide by no finite time is refused",
      {},
      [] (Library& l) { return l.shiftGrid (changedId, notANumber); },
      false,
      false,
      false,
      {} },
    { "a grid placed by hand is kept in beat order",
      {},
      [] (Library& l) {
          // The later anchor is passed first, so the ascending order expected below can only come
          // from the library.
          return l.setGrid (changedId, 0.3, { twoAnchors[1], twoAnchors[0] });
      },
      true,
      true,
      true,
      [] (Track& t) {
          t.firstBeat = 0.3;
          t.gridAnchors = twoAnchors;
      } },
    { "a grid with an anchor at no finite time is refused",
      {},
      [] (Library& l) {
          // One bad anchor refuses the whole grid. The first beat of 0.3 is valid, but it must not
          // be applied either, so the track still has 0.25.
          return l.setGrid (changedId, 0.3, { { 16.0, notANumber } });
      },
      false,
      false,
      false,
      {} },
    { "an anchor is taken out by its place", [] (Track& t) { t.gridAnchors = twoAnchors; },
      [] (Library& l) { return l.removeGridAnchor (changedId, 0); }, true, true, true,
      [] (Track& t) { t.gridAnchors = { twoAnchors[1] }; } },
    { "there is no anchor past the last",
      [] (Track& t) { t.gridAnchors = twoAnchors; },
      [] (Library& l) { return l.removeGridAnchor (changedId, 2); },
      false,
      false,
      false,
      {} },
    { "a fixed grid drops the anchors and keeps the first beat", [] (Track& t) { t.gridAnchors = twoAnchors; },
      [] (Library& l) { return l.useFixedGrid (changedId); }, true, true, true, [] (Track& t) { t.gridAnchors.clear(); } },

    // Key.
    { "a key is kept in its Camelot form",
      {},
      [] (Library& l) { return l.setKey (changedId, "10b"); },
      true,
      true,
      true,
      [] (Track& t) { t.keyText = "10B"; } },
    { "an empty key is none",
      {},
      [] (Library& l) { return l.setKey (changedId, {}); },
      true,
      true,
      true,
      [] (Track& t) { t.keyText.clear(); } },
    { "a key past 12 is refused", {}, [] (Library& l) { return l.setKey (changedId, "13A"); }, false, false, false, {} },
    { "a key that is not Camelot is refused",
      {},
      [] (Library& l) { return l.setKey (changedId, "C major"); },
      false,
      false,
      false,
      {} },
    { "the key the track has is neither saved nor announced",
      {},
      [] (Library& l) { return l.setKey (changedId, "8a"); },
      true,
      false,
      false,
      {} },

    // What a user typed, and the file's tags.
    { "typed texts, year and tempo in one change",
      {},
      [] (Library& l) {
          // Three texts, a year and a tempo go in as one change, which must lead to a single save
          // and a single announcement.
          auto typed = typedTexts ({ { &Track::title, "Dawn" }, { &Track::comment, "warm-up" }, { &Track::license, "CC0" } });
          typed.year = 2021;
          typed.tempo = 126.0;
          return l.setDetails (changedId, typed);
      },
      true,
      true,
      true,
      [] (Track& t) {
          t.title = "Dawn";
          t.comment = "warm-up";
          t.license = "CC0";
          t.year = 2021;
          // A new tempo leaves the first beat where it was, at 0.25 s.
          t.bpm = 126.0;
      } },
    { "a typed text for a field the user doesn't type is left out",
      {},
      [] (Library& l) {
          // The path and key are dropped without refusing the call, and the title beside them is
          // still applied. A key has to go through setKey, which checks its form.
          return l.setDetails (
              changedId,
              typedTexts ({ { &Track::path, "/elsewhere.wav" }, { &Track::keyText, "1A" }, { &Track::title, "Dawn" } }));
      },
      true,
      true,
      true,
      [] (Track& t) { t.title = "Dawn"; } },
    { "a typed tempo of nothing leaves the track without one",
      {},
      [] (Library& l) {
          // A tempo of zero is not the same as an unset one: zero removes the track's tempo, while
          // unset leaves it alone, as in the cases that type only texts.
          TypedDetails typed;
          typed.tempo = 0.0;
          return l.setDetails (changedId, typed);
      },
      true,
      true,
      true,
      [] (Track& t) { t.bpm.reset(); } },
    { "a typed tempo that is not a number leaves the track without one",
      {},
      [] (Library& l) {
          TypedDetails typed;
          typed.tempo = notANumber;
          return l.setDetails (changedId, typed);
      },
      true,
      true,
      true,
      [] (Track& t) { t.bpm.reset(); } },
    { "the file's tags win over what was typed; what they lack keeps it",
      {},
      [] (Library& l) {
          // The title is both read and typed, so the two compete. The comment is only typed and
          // the year only read, and both are taken.
          TrackTags read;
          read.title = "From the file";
          read.year = 2003;
          return l.rereadTags (changedId, read, typedTexts ({ { &Track::title, "Typed" }, { &Track::comment, "typed" } }));
      },
      true,
      true,
      true,
      [] (Track& t) {
          t.title = "From the file";
          t.comment = "typed";
          t.year = 2003;
      } },

    // Another program's collection, a catalogue and the store.
    { "a collection gives its grid, a key where there is none, cues where there are none and texts where empty",
      [] (Track& t) {
          // Key, cues, names and loops are emptied so that the collection has something to fill.
          // The genre stays, and "House" must survive the collection's "Techno".
          t.keyText.clear();
          t.hotCues = {};
          t.hotCueNames = {};
          t.hotCueLoops = {};
      },
      [] (Library& l) { return l.takeCollection (changedId, fullCollection()); }, true, true, true,
      [] (Track& t) {
          // The grid replaces the tempo and first beat the track already had, unlike the key, cues
          // and texts, which only fill gaps.
          t.bpm = 124.0;
          t.firstBeat = 0.1;
          t.importedGrid = true;
          t.keyText = "5A";
          // Set only when the key is really taken: the case with the cue "Held", whose track keeps
          // 8A, expects no such mark.
          t.importedKey = true;
          t.hotCues[1] = 10.0;
          t.hotCueNames[1] = "Verse";
          t.hotCueLoops[1] = 8.0;
          t.cuePoint = 2.0;
          t.album = "Long Player";
          t.comment = "from the other program";
      } },
    { "a collection with nothing new changes, saves and announces nothing",
      {},
      [] (Library& l) {
          // One hot cue on the track keeps out the whole list of cues, including the memory cue at
          // 2 s, although startingTrack sets no cue point.
          auto info = fullCollection();
          info.grid.reset(); // the track's key, cues and genre are its own
          // The track has neither an album nor a comment, so either of them would be taken and
          // count as a change.
          info.album = info.comment = {};
          return l.takeCollection (changedId, info);
      },
      false,
      false,
      false,
      {} },
    { "a collection's loop that ends where it starts is no loop", [] (Track& t) { t.hotCues = {}; },
      [] (Library& l) {
          // The start empties only the cue positions. Pad index 3 still has its name and loop, yet
          // the track counts as having no cues, and the collection's are taken.
          auto info = fullCollection();
          // Start and end are both 6 s, a length of zero beats. The cue and its name are kept and
          // only the loop is left out.
          info.cues = { { 2, 6.0, 6.0, "Held" } };
          return l.takeCollection (changedId, info);
      },
      true, true, true,
      [] (Track& t) {
          t.bpm = 124.0;
          t.firstBeat = 0.1;
          t.importedGrid = true;
          t.hotCues[2] = 6.0;
          t.hotCueNames[2] = "Held";
          t.album = "Long Player";
          t.comment = "from the other program";
      } },
    { "a catalogue's track keeps the file's genre and artist, and takes no store fields",
      {},
      [] (Library& l) { return l.takeFetched (changedId, fetched (false)); },
      true,
      true,
      true,
      [] (Track& t) {
          t.title = "Fetched";
          t.album = "Long Player";
          t.year = 1999;
          t.license = "CC BY 4.0";
          t.sourceURL = "https://example.org/tracks/1";
      } },
    { "the store's genre and ISRC win over the file's",
      {},
      [] (Library& l) { return l.takeFetched (changedId, fetched (true)); },
      true,
      true,
      true,
      [] (Track& t) {
          t.title = "Fetched";
          t.album = "Long Player";
          // Only the store may replace a genre the file already had; the catalogue case above
          // leaves "House" in place.
          t.genre = "Jazz";
          t.year = 1999;
          t.isrc = "GBABC2400001";
          t.license = "CC BY 4.0";
          t.sourceURL = "https://example.org/tracks/1";
          t.storeId = "store-1";
      } },

    // A bounce of a stretch of another track.
    { "a bounce keeps its source's texts, its grid from the first whole beat, the cues inside and its stems",
      [] (Track& t) {
          // A cue the bounced file brought itself. It has to disappear, because the pads are
          // replaced by those of the source, not merged with them.
          t.hotCues[7] = 2.0;
          t.hotCueNames[7] = "From the file";
      },
      [] (Library& l) {
          // The cut gives its own title and comment, which win over the source's. Offset and
          // length are seconds in the source.
          BounceCut cut;
          cut.title = "Tide (mix edit)";
          cut.comment = "Bounced";
          cut.offset = 3.0;
          cut.length = 10.0;
          cut.stems = 4;
          return l.takeFromBounce (changedId, bounceSource(), cut);
      },
      true, true, true,
      [] (Track& t) {
          t.title = "Tide (mix edit)";
          t.comment = "Bounced";
          t.album = "Source LP";
          // Beat 6 of the source, at 3.25 s, is the first at or after 3 s: 0.25 s into the cut.
          t.firstBeat = 0.25;
          // The detected grid is set to the same values as the grid in use, so both describe the
          // cut and not the source's timeline.
          t.detectedFirstBeat = 0.25;
          // Source beat 6 becomes beat 0, so the anchor's beat is 16 - 6 = 10 and its time 8.25 -
          // 3 = 5.25 s.
          t.gridAnchors = { { 10.0, 5.25 } };
          t.detectedAnchors = t.gridAnchors;
          t.importedGrid = true;
          t.hotCues = {};
          t.hotCueNames = {};
          t.hotCueLoops = {};
          // The cue moves by the offset, 4.25 - 3 = 1.25 s, and stays on its pad. Its loop is in
          // beats, so it needs no shift.
          t.hotCues[3] = 1.25;
          t.hotCueNames[3] = "Drop";
          t.hotCueLoops[3] = 4.0;
          // The cut came with four stems, so the track is ready at once without a split of its
          // own.
          t.stemStatus = StemStatus::ready;
          t.splitProgress = 1.0;
          t.stemCount = 4;
      } },

    // Stems and vocals.
    { "a queued split starts from nothing", [] (Track& t) { t.splitProgress = 0.7; },
      [] (Library& l) { return lastly ([&] { l.splitsQueued (juce::StringArray (changedId)); }); }, true, true, true,
      [] (Track& t) {
          // The 0.7 left in the track must not show as progress of the new split.
          t.stemStatus = StemStatus::splitting;
          t.splitProgress = 0.0;
      } },
    { "a split's progress is announced, not saved",
      {},
      [] (Library& l) { return l.splitProgress (changedId, 0.4); },
      true,
      false,
      true,
      [] (Track& t) {
          // A progress report also sets the status: this track was not queued first, yet it counts
          // as splitting afterwards.
          t.stemStatus = StemStatus::splitting;
          t.splitProgress = 0.4;
      } },
    { "progress past the end is whole",
      {},
      [] (Library& l) { return l.splitProgress (changedId, 1.5); },
      true,
      false,
      true,
      [] (Track& t) {
          // Progress of 1.0 does not make the track ready. That takes splitEnded, which also
          // brings the number of stems.
          t.stemStatus = StemStatus::splitting;
          t.splitProgress = 1.0;
      } },
    { "progress that is not a number is refused",
      {},
      [] (Library& l) { return l.splitProgress (changedId, notANumber); },
      false,
      false,
      false,
      {} },
    { "a split that ended ready is whole, with its stems", [] (Track& t) { t.stemStatus = StemStatus::splitting; },
      [] (Library& l) { return l.splitEnded (changedId, StemStatus::ready, 6); }, true, true, true,
      [] (Track& t) {
          // No progress was reported in this case, so the 1.0 comes from the end of the split
          // itself.
          t.stemStatus = StemStatus::ready;
          t.splitProgress = 1.0;
          t.stemCount = 6;
      } },
    { "a split that failed has no progress",
      [] (Track& t) {
          t.stemStatus = StemStatus::splitting;
          t.splitProgress = 0.6;
      },
      [] (Library& l) { return l.splitEnded (changedId, StemStatus::failed, 0); }, true, true, true,
      [] (Track& t) {
          t.stemStatus = StemStatus::failed;
          t.splitProgress = 0.0;
      } },
    { "a split can't end as still splitting",
      {},
      [] (Library& l) { return l.splitEnded (changedId, StemStatus::splitting, 0); },
      false,
      false,
      false,
      {} },
    { "stems found on disk make a track ready",
      {},
      [] (Library& l) {
          // The callback answers for the disk: it takes a track id and returns how many stems
          // exist, with 0 for none.
          return lastly ([&] { l.stemsFound (juce::StringArray (changedId), [] (const juce::String&) { return 4; }); });
      },
      true,
      true,
      true,
      [] (Track& t) {
          t.stemStatus = StemStatus::ready;
          t.splitProgress = 1.0;
          t.stemCount = 4;
      } },
    { "a split that was under way with no stems on disk is not split",
      [] (Track& t) {
          // Progress and stem count are set as well, to show that all three fields are reset and
          // not just the status.
          t.stemStatus = StemStatus::splitting;
          t.splitProgress = 0.5;
          t.stemCount = 4;
      },
      [] (Library& l) {
          return lastly ([&] { l.stemsFound (juce::StringArray (changedId), [] (const juce::String&) { return 0; }); });
      },
      true, true, true,
      [] (Track& t) {
          t.stemStatus = StemStatus::notSplit;
          t.splitProgress = 0.0;
          t.stemCount = 0;
      } },
    { "a failed split with no stems on disk stays failed",
      [] (Track& t) { t.stemStatus = StemStatus::failed; },
      [] (Library& l) {
          // Nothing in the track changes here, yet a save and an announcement are expected.
          // stemsFoundForEveryTrack differs in this: it does neither when all tracks already agree
          // with the disk.
          return lastly ([&] { l.stemsFound (juce::StringArray (changedId), [] (const juce::String&) { return 0; }); });
      },
      true,
      true,
      true,
      {} },
    { "a vocal share above the whole is the whole",
      {},
      [] (Library& l) { return l.setVocalPresence (changedId, 1.4); },
      true,
      true,
      true,
      [] (Track& t) { t.vocalPresence = 1.0; } },
    { "a vocal share that is not a number is refused",
      {},
      [] (Library& l) { return l.setVocalPresence (changedId, notANumber); },
      false,
      false,
      false,
      {} },
};
}

TEST (TrackChanges, EachOperationKeepsItsRuleAndSavesAndAnnouncesOnce)
{
    // Declared outside the loop, so it outlives every library made inside it.
    test::TempDataFolder data;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::WatchedLibrary w;
        auto start = startingTrack();
        // Calling an empty std::function throws, so rows that leave start or expect out have to be
        // skipped here and below.
        if (c.start)
            c.start (start);
        w.library.addTrack (start);
        // Counting begins after the track is added, so that adding it does not count as a save or
        // announcement of the change.
        w.startCounting();

        EXPECT_EQ (c.change (w.library), c.accepted);
        // Copied from the track as it was before the change, so a refused row with no expect
        // demands that nothing at all moved.
        auto expected = start;
        if (c.expect)
            c.expect (expected);
        const auto* found = w.library.track (changedId);
        // Unlike the EXPECT checks, this one ends the whole test when it fails, so the rows after
        // it would not run. The pointer is used right below.
        ASSERT_NE (found, nullptr);
        expectSameTrack (*found, expected);

        EXPECT_EQ (w.announcements(), c.announced ? 1u : 0u);
        if (c.announced)
        {
            EXPECT_EQ (w.library.tracksChangedSince (w.seen), juce::StringArray (changedId)) << "only its row needs updating";
        }
        // Checked before the written copy is read, so that a pending save has been flushed by
        // then.
        EXPECT_EQ (w.writesAfterFlush(), c.saved ? 1 : 0);
        if (c.saved)
        {
            const auto written = w.written (changedId);
            ASSERT_TRUE (written.has_value());
            test::expectSameStoredFields (*written, expected);
        }
    }
}

// A change for a track that has gone (removed while a split ran, or while a sheet was open)
// is refused, and nothing is saved or announced.
TEST (TrackChanges, ATrackThatIsNotThereIsNeitherChangedNorSavedNorAnnounced)
{
    test::TempDataFolder data;
    // The arguments are ones an existing track would accept, such as a rating of 3 or the key 8A,
    // so a refusal comes from the id alone. A new operation that takes a track id belongs in this
    // list.
    const std::function<bool (Library&)> changes[] = {
        [] (Library& l) { return l.rate (absentId, 3); },
        [] (Library& l) { return l.setCuePoint (absentId, 1.0); },
        [] (Library& l) { return l.setHotCue (absentId, 0, 1.0); },
        [] (Library& l) { return l.clearHotCue (absentId, 3); },
        [] (Library& l) { return l.nameHotCue (absentId, 3, "Drop"); },
        [] (Library& l) { return l.setHotCues (absentId, {}, {}); },
        [] (Library& l) { return l.placeAutoCues (absentId); },
        [] (Library& l) { return l.nudgeTempo (absentId, 0.01); },
        [] (Library& l) { return l.changeTempoOctave (absentId, 2.0); },
        [] (Library& l) { return l.moveDownbeat (absentId, 1.0, 0.0); },
        [] (Library& l) { return l.setFirstBeat (absentId, 0.5); },
        [] (Library& l) { return l.shiftGrid (absentId, 0.5); },
        [] (Library& l) { return l.setGrid (absentId, 0.5, {}); },
        [] (Library& l) { return l.removeGridAnchor (absentId, 0); },
        [] (Library& l) { return l.useFixedGrid (absentId); },
        [] (Library& l) { return l.setKey (absentId, "8A"); },
        [] (Library& l) {
            return l.setDetails (absentId, typedTexts ({ { &Track::title, "Dawn" } }));
        },
        [] (Library& l) { return l.rereadTags (absentId, {}, {}); },
        [] (Library& l) { return l.takeCollection (absentId, fullCollection()); },
        [] (Library& l) { return l.takeFetched (absentId, fetched (true)); },
        [] (Library& l) { return l.takeFromBounce (absentId, bounceSource(), {}); },
        [] (Library& l) { return l.splitProgress (absentId, 0.5); },
        [] (Library& l) { return l.splitEnded (absentId, StemStatus::ready, 4); },
        [] (Library& l) { return l.setVocalPresence (absentId, 0.5); },
        [] (Library& l) {
            // The results of these two are not used, so false is returned by hand and the counts
            // below do the checking.
            l.splitsQueued (juce::StringArray (absentId));
            l.stemsFound (juce::StringArray (absentId), [] (const juce::String&) { return 4; });
            return false;
        },
    };
    test::WatchedLibrary w;
    // The library holds one other track, so that the last check can show no change strayed onto
    // it.
    w.library.addTrack (startingTrack());
    w.startCounting();
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        // Failures name the position in the list, counted from 0: change 2 is setHotCue.
        SCOPED_TRACE ("change " + std::to_string (i));
        EXPECT_FALSE (changes[i](w.library));
        // Counting is not restarted between changes, so one stray announcement also fails every
        // later round. The first failing round is the one to look at.
        EXPECT_EQ (w.announcements(), 0u);
    }
    EXPECT_EQ (w.writesAfterFlush(), 0);
    expectSameTrack (*w.library.track (changedId), startingTrack());
}

// Every track's stems as the disk has them, at the start: a library whose tracks already
// say so is neither saved nor announced; one that changed is, once for all.
TEST (TrackChanges, StemsFoundForEveryTrackSaveAndAnnounceOnlyAChange)
{
    test::TempDataFolder data;
    test::WatchedLibrary w;
    auto ready = startingTrack();
    // Exactly what stemsFound makes of a track with four stems. If one of the three fields
    // differed, the first call below would count as a change.
    ready.stemStatus = StemStatus::ready;
    ready.splitProgress = 1.0;
    ready.stemCount = 4;
    auto other = startingTrack();
    // Here this id belongs to a track that exists. It has no stems, which agrees with the 0 the
    // callback returns for it.
    other.id = absentId;
    w.library.addTrack (ready);
    w.library.addTrack (other);
    w.startCounting();

    const auto asOnDisk = [] (const juce::String& id) { return id == changedId ? 4 : 0; };
    w.library.stemsFoundForEveryTrack (asOnDisk);
    EXPECT_EQ (w.announcements(), 0u);
    EXPECT_EQ (w.writesAfterFlush(), 0);

    // Only the first track changes, from four stems to none, and the whole pass over the library
    // makes one announcement and one save.
    w.library.stemsFoundForEveryTrack ([] (const juce::String&) { return 0; });
    EXPECT_EQ (w.announcements(), 1u);
    // An empty optional means there is no list of rows, so a view has to refresh them all.
    // Operations on a single track give a list with its id instead.
    EXPECT_EQ (w.library.tracksChangedSince (w.seen), std::optional<juce::StringArray>()) << "any row may have changed";
    EXPECT_EQ (w.library.track (changedId)->stemStatus, StemStatus::notSplit);
    EXPECT_EQ (w.library.track (changedId)->stemCount, 0);
    EXPECT_EQ (w.writesAfterFlush(), 1);

    // The stems deleted: every track is not split, whatever it held, saved and announced.
    w.library.splitsQueued (juce::StringArray (absentId));
    // Restarted so that the save and announcement of the queued split are not counted with those
    // of the deletion.
    w.startCounting();
    w.library.stemsDeleted();
    for (const auto& id : { changedId, absentId })
    {
        // The two tracks get here from different states: the first was already not split, the
        // second was splitting.
        EXPECT_EQ (w.library.track (id)->stemStatus, StemStatus::notSplit) << id;
        EXPECT_EQ (w.library.track (id)->splitProgress, 0.0) << id;
    }
    EXPECT_EQ (w.announcements(), 1u);
    EXPECT_EQ (w.writesAfterFlush(), 1);
}
