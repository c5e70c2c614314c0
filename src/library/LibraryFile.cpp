/*
 * Turns the library's JSON document into tracks and mixes and back again. Reading goes from read
 * or parse through a json::Document to fromDocument, which fills Track and Mix items made
 * beforehand, on several threads when the lists are long. Writing goes through a DocumentWriter
 * that builds the whole text in memory before a file or stream is touched. Both directions share
 * the key enums and name tables, so a new member needs its enumerator, its name, a line in the
 * reader and one in the writer. Odd values inside a track or mix fall back to defaults, while text
 * that does not parse, or a root or list of the wrong kind, is reported as damaged.
 */
#include "library/LibraryFile.h"
#include "core/JsonText.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include "core/ThreadNames.h"
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <sched.h>
#include <system_error>
#include <thread>

namespace ombrex
{
namespace
{
using json::Value;
using namespace json::lenient;

//==========================================================================
// Member names, in the order the writer writes them.
namespace TrackKey
{
// Each enumerator is the index of its name in trackNames, so the two must keep the same order: bpm
// is 5 and trackNames[5] is "bpm". New keys go before count, which gives the table its size.
enum
{
    id,
    title,
    artist,
    path,
    duration,
    bpm,
    firstBeat,
    detectedFirstBeat,
    cuePoint,
    gridAnchors,
    detectedAnchors,
    vocalPresence,
    rating,
    importedGrid,
    importedKey,
    hotCueLoops,
    key,
    energy,
    analysis,
    stemStatus,
    addedAt,
    album,
    albumArtist,
    label,
    isrc,
    genre,
    composer,
    comment,
    license,
    sourceURL,
    storeId,
    year,
    hotCues,
    hotCueNames,
    count
};
}
// One name too many does not compile, but one too few leaves an empty name at the end, and two
// swapped names would read and write values under each other's key without any error.
constexpr std::array<std::string_view, TrackKey::count> trackNames {
    "id",       "title",       "artist",          "path",          "duration", "bpm",          "firstBeat",   "detectedFirstBeat",
    "cuePoint", "gridAnchors", "detectedAnchors", "vocalPresence", "rating",   "importedGrid", "importedKey", "hotCueLoops",
    "key",      "energy",      "analysis",        "stemStatus",    "addedAt",  "album",        "albumArtist", "label",
    "isrc",     "genre",       "composer",        "comment",       "license",  "sourceURL",    "storeId",     "year",
    "hotCues",  "hotCueNames"
};

namespace MixKey
{
enum
{
    id,
    name,
    masterBPM,
    followTempo,
    createdAt,
    entries,
    count
};
}
constexpr std::array<std::string_view, MixKey::count> mixNames {
    "id", "name", "masterBPM", "followTempo", "createdAt", "entries"
};

namespace EntryKey
{
// Indexes entryNames in the same way. Inside DocumentWriter some of these names are hidden by
// methods of the same name and must be qualified there.
enum
{
    id,
    track,
    transition,
    offsetBars,
    stemGains,
    stemAutomation,
    automation,
    cueIn,
    cueOut,
    joined,
    count
};
}
constexpr std::array<std::string_view, EntryKey::count> entryNames { "id",        "track",          "transition", "offsetBars",
                                                                     "stemGains", "stemAutomation", "automation", "cueIn",
                                                                     "cueOut",    "joined" };

namespace TransitionKey
{
enum
{
    preset,
    bars,
    tempoMode,
    outgoing,
    incoming,
    isCustom,
    count
};
}
constexpr std::array<std::string_view, TransitionKey::count> transitionNames { "preset",   "bars",     "tempoMode",
                                                                               "outgoing", "incoming", "isCustom" };

namespace RootKey
{
enum
{
    version,
    tracks,
    mixes,
    count
};
}
constexpr std::array<std::string_view, RootKey::count> rootNames { "version", "tracks", "mixes" };

/** The members of one object that have known names, looked up once. Files keep
        the writer's order, so each name is first looked for after the previous
        one. When a name appears twice the later value counts, as it did with the
        framework's parser. */
template <size_t N>
struct Members
{
    // Only a reference is kept, so the table must outlive this object; the tables used here are
    // constants at namespace scope.
    const std::array<std::string_view, N>& names;
    // A name the object does not have leaves its value empty, which readers can tell apart from a
    // value that is there but null.
    std::array<Value, N> values {};

    // Anything but an object leaves all values empty, so callers need no check of their own. Names
    // not in the table are passed over, at the cost of comparing them with all N names.
    Members (const std::array<std::string_view, N>& namesToUse, const Value& object) : names (namesToUse)
    {
        const auto members = json::objectOf (object);
        if (! members)
            return;
        size_t next = 0;
        for (auto field : *members)
            for (size_t i = 0; i < N; ++i)
            {
                // The search starts at next and wraps round, so N tries cover the table once from
                // any start. After id and title next is 2; a bpm that follows is compared with
                // artist, path, duration and bpm, four tries. A next equal to N wraps straight to
                // 0.
                const auto k = next + i < N ? next + i : next + i - N;
                if (names[k] == field.key)
                {
                    values[k] = field.value;
                    next = k + 1;
                    break;
                }
            }
    }

    // There is no range check: k must be an enumerator of the key enum that belongs to the table,
    // and never its count.
    const Value& operator[] (int k) const { return values[(size_t) k]; }
};

constexpr std::array<std::string_view, 1> pointsName { "points" };
// Index 0 is the position and 1 the gain, for curves and lanes alike. The writer spells "x", "bar"
// and "gain" out itself, so a change here must be made there too.
constexpr std::array<std::string_view, 2> curvePointNames { "x", "gain" };
constexpr std::array<std::string_view, 2> lanePointNames { "bar", "gain" };

juce::Time timeFromView (std::string_view text);

juce::Time timeOf (const Value& value)
{
    // Must live as long as the view that textView returns, since that view may point into it.
    std::string scratch;
    return timeFromView (textView (value, scratch));
}

//==========================================================================
// Reading

/// Room for the values of a list, made once; a very long list grows as it is read.
size_t reserveFor (simdjson::dom::array list)
{
    // A list of 10 points reserves 10 places and one of 5000 reserves 256, so a huge list does not
    // claim its memory up front.
    return std::min (list.size(), (size_t) 256);
}

// An anchor is stored as a pair with the beat first and the time second, as
// DocumentWriter::anchors writes it. Elements that are not lists of exactly two are dropped; that
// size check is also what lets value_unsafe be used on both positions without looking at its
// error.
std::vector<BeatGrid::Anchor> readAnchors (const Value& value)
{
    std::vector<BeatGrid::Anchor> anchors;
    if (auto list = json::arrayOf (value))
        for (anchors.reserve (reserveFor (*list)); auto element : *list)
            if (const auto pair = json::arrayOf (element); pair && pair->size() == 2)
                anchors.push_back ({ number (pair->at (0).value_unsafe()), number (pair->at (1).value_unsafe()) });
    return anchors;
}

// The position in the list is the slot number, so a null still counts: [null, 12.5] leaves slot 0
// as it was and sets slot 1 to 12.5. Elements past the last slot are ignored, and a short list
// leaves the remaining slots alone.
void readSlots (const Value& value, std::array<std::optional<double>, Track::numHotCues>& slots)
{
    if (auto list = json::arrayOf (value))
    {
        size_t i = 0;
        for (auto element : *list)
        {
            if (i == slots.size())
                break;
            if (! element.is_null())
                slots[i] = number (element);
            ++i;
        }
    }
}

bool equals (const Value& value, std::string_view word)
{
    std::string scratch;
    return textView (value, scratch) == word;
}

/// Fills a track made by the default constructor.
void readTrack (const Value& v, Track& t)
{
    const Members<TrackKey::count> m (trackNames, v);
    t.id = text (m[TrackKey::id]);
    t.title = text (m[TrackKey::title]);
    t.artist = text (m[TrackKey::artist]);
    t.path = text (m[TrackKey::path]);
    t.duration = number (m[TrackKey::duration]);
    if (const auto& bpm = m[TrackKey::bpm]; bpm && ! bpm->is_null())
    {
        // A tempo that is not a number is written as null, so it reads as none.
        const auto value = number (bpm);
        if (std::isfinite (value))
            t.bpm = value;
    }
    t.firstBeat = number (m[TrackKey::firstBeat]);
    // Stays unset when the member is missing, which is not the same as a first beat at 0. The
    // writer leaves unset values out, so the difference survives a save and a load.
    if (m[TrackKey::detectedFirstBeat])
        t.detectedFirstBeat = number (m[TrackKey::detectedFirstBeat]);
    if (m[TrackKey::cuePoint])
        t.cuePoint = number (m[TrackKey::cuePoint]);
    t.gridAnchors = readAnchors (m[TrackKey::gridAnchors]);
    t.detectedAnchors = readAnchors (m[TrackKey::detectedAnchors]);
    if (m[TrackKey::vocalPresence])
        t.vocalPresence = number (m[TrackKey::vocalPresence]);
    // Stars outside the range are pulled in: 9 reads as 5 and -1 as 0.
    t.rating = std::clamp (integer (m[TrackKey::rating]), 0, 5);
    t.importedGrid = boolean (m[TrackKey::importedGrid]);
    t.importedKey = boolean (m[TrackKey::importedKey]);
    readSlots (m[TrackKey::hotCueLoops], t.hotCueLoops);
    t.keyText = text (m[TrackKey::key]);
    // A missing energy means the middle value, not zero, which is why absence is tested before the
    // number is read.
    t.energy = m[TrackKey::energy] ? number (m[TrackKey::energy]) : 0.5;

    // The whole word must match, and a missing or unknown word gives pending, the state that has
    // the track analysed again at start.
    const auto& analysis = m[TrackKey::analysis];
    t.analysis = equals (analysis, "done") ? AnalysisState::done
        : equals (analysis, "failed")      ? AnalysisState::failed
                                           : AnalysisState::pending;
    // There is no test for "notSplit": it is what the writer stores for the other states, and it
    // comes out of the fallback here.
    const auto& stems = m[TrackKey::stemStatus];
    t.stemStatus = equals (stems, "ready") ? StemStatus::ready
        : equals (stems, "failed")         ? StemStatus::failed
                                           : StemStatus::notSplit;

    t.addedAt = timeOf (m[TrackKey::addedAt]);
    t.album = text (m[TrackKey::album]);
    t.albumArtist = text (m[TrackKey::albumArtist]);
    t.label = text (m[TrackKey::label]);
    t.isrc = text (m[TrackKey::isrc]);
    t.genre = text (m[TrackKey::genre]);
    t.composer = text (m[TrackKey::composer]);
    t.comment = text (m[TrackKey::comment]);
    t.license = text (m[TrackKey::license]);
    t.sourceURL = text (m[TrackKey::sourceURL]);
    t.storeId = text (m[TrackKey::storeId]);
    t.year = integer (m[TrackKey::year]);
    readSlots (m[TrackKey::hotCues], t.hotCues);
    // A name belongs to the slot at the same position, so the writer stores empty names as well to
    // keep the later ones in place.
    if (auto names = json::arrayOf (m[TrackKey::hotCueNames]))
    {
        size_t i = 0;
        for (auto name : *names)
        {
            if (i == t.hotCueNames.size())
                break;
            t.hotCueNames[i++] = text (name);
        }
    }
}

/// Members of an object keyed by a word (stems, effect parameters): the last
/// value of each known word.
template <typename Key, size_t N, typename FromRaw>
std::array<Value, N> byWord (const Value& object, FromRaw fromRaw)
{
    // The key's own number is its place in the array, so keys must count up from 0. Words that
    // fromRaw does not know, and keys numbered N or higher, are dropped without a message.
    std::array<Value, N> values {};
    if (const auto members = json::objectOf (object))
        for (auto field : *members)
            if (const auto key = fromRaw (field.key); key && (size_t) *key < N)
                values[(size_t) *key] = field.value;
    return values;
}

// These bound the numeric values of StemKind and AutoParam in byWord. A new enumerator numbered 6
// would be written but lost on reading until its bound is raised.
constexpr size_t numStems = 6;
constexpr size_t numAutoParams = 6;

std::map<StemKind, GainCurve> readCurves (const Value& value)
{
    // A stem that is not in the file gets no entry, while a stem that is there without enough
    // points still gets one with a flat curve. A single point such as x 0.5 with gain 0.2 is
    // thrown away in that case.
    std::map<StemKind, GainCurve> curves;
    const auto stems = byWord<StemKind, numStems> (value, stemFromRaw);
    for (size_t s = 0; s < numStems; ++s)
    {
        if (! stems[s])
            continue;
        std::vector<GainCurve::Point> points;
        // The temporary Members is gone once the condition has been evaluated. The list stays
        // usable because a simdjson array is a light handle into the parsed document, which must
        // therefore outlive all reading.
        if (auto list = json::arrayOf (Members<1> (pointsName, stems[s])[0]))
            for (points.reserve (reserveFor (*list)); auto p : *list)
            {
                const Members<2> point (curvePointNames, p);
                points.push_back ({ number (point[0]), number (point[1]) });
            }
        if (points.size() < 2)
            points = { { 0.0, 1.0 }, { 1.0, 1.0 } }; // a curve needs two points: flat full gain
        curves[(StemKind) s] = GainCurve (std::move (points));
    }
    return curves;
}

template <typename Key, size_t N, typename FromRaw>
std::map<Key, StemAutomation> readLanes (const Value& value, FromRaw fromRaw)
{
    // Unlike a curve, a lane needs only one point, and a lane without points gets no entry at all.
    // The writer leaves empty lanes out too, so the maps match after a save and a load.
    std::map<Key, StemAutomation> lanes;
    const auto byKey = byWord<Key, N> (value, fromRaw);
    for (size_t k = 0; k < N; ++k)
    {
        if (! byKey[k])
            continue;
        std::vector<StemAutomation::Point> points;
        if (auto list = json::arrayOf (Members<1> (pointsName, byKey[k])[0]))
            for (points.reserve (reserveFor (*list)); auto p : *list)
            {
                const Members<2> point (lanePointNames, p);
                points.push_back ({ number (point[0]), number (point[1]) });
            }
        if (! points.empty())
            lanes[(Key) k] = StemAutomation (std::move (points)); // sorts, raises bars to 0, clamps gains
    }
    return lanes;
}

TransitionSpec readTransition (const Value& v)
{
    // A missing transition, or one that is no object, becomes a bass swap with a ramped tempo.
    // Unknown words further down fall back to the same preset and mode.
    if (! v || ! v->is_object())
        return TransitionSpec (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp);

    const Members<TransitionKey::count> m (transitionNames, v);
    std::string scratch;
    const auto preset =
        presetFromRaw (std::string (textView (m[TransitionKey::preset], scratch))).value_or (TransitionPreset::bassSwap);
    const auto mode =
        rampModeFromRaw (std::string (textView (m[TransitionKey::tempoMode], scratch))).value_or (TempoMatcher::RampMode::ramp);
    std::optional<int> bars;
    // A transition length below one bar would reach divisions in the timeline.
    if (m[TransitionKey::bars] && integer (m[TransitionKey::bars]) >= 1)
        bars = integer (m[TransitionKey::bars]);

    // As TransitionSpec (preset, bars, mode) makes it, without making the preset's
    // curves where the file gives both.
    static const TransitionSpec withoutCurves = [] {
        // Runs once, on the first call. The language makes other threads wait for it, which
        // matters because mixes are read on several threads; after that the result is only copied
        // from.
        TransitionSpec blank;
        blank.outgoing.clear();
        blank.incoming.clear();
        return blank;
    }();
    TransitionSpec t = withoutCurves;
    t.preset = preset;
    // A length of 0 or -4 in the file never reached the optional, so it ends up here as the
    // preset's own length, just as a missing one does.
    t.bars = bars.has_value() ? *bars : presetDefaultBars (preset);
    t.tempoMode = mode;
    // Must come before the two reads below, since it fills both maps. With only outgoing in the
    // file, both get the preset's curves and then outgoing is replaced. An empty object counts as
    // given, so it yields no curves rather than the preset's.
    if (! m[TransitionKey::outgoing] || ! m[TransitionKey::incoming])
        presetCurves (preset, t.outgoing, t.incoming);
    if (m[TransitionKey::outgoing])
        t.outgoing = readCurves (m[TransitionKey::outgoing]);
    if (m[TransitionKey::incoming])
        t.incoming = readCurves (m[TransitionKey::incoming]);
    t.isCustom = boolean (m[TransitionKey::isCustom]);
    return t;
}

MixEntry readEntry (const Value& v)
{
    const Members<EntryKey::count> m (entryNames, v);
    // Only stems named in the file get a gain; for the others the map has no entry, which the
    // writer keeps so.
    std::map<StemKind, double> stemGains;
    const auto gains = byWord<StemKind, numStems> (m[EntryKey::stemGains], stemFromRaw);
    for (size_t s = 0; s < numStems; ++s)
        if (gains[s])
            stemGains[(StemKind) s] = number (gains[s]);
    // Keeps a missing cue apart from a cue at 0.
    auto optionalNumber = [] (const Value& value) { return value ? std::optional<double> (number (value)) : std::nullopt; };
    // Made whole at once, so no default transition is made only to be replaced.
    return MixEntry { .id = text (m[EntryKey::id]),
                      .track = text (m[EntryKey::track]),
                      .transition = readTransition (m[EntryKey::transition]),
                      .offsetBars = integer (m[EntryKey::offsetBars]),
                      .stemGains = std::move (stemGains),
                      .stemAutomation = readLanes<StemKind, numStems> (m[EntryKey::stemAutomation], stemFromRaw),
                      .automation = readLanes<AutoParam, numAutoParams> (m[EntryKey::automation], autoParamFromRaw),
                      .cueIn = optionalNumber (m[EntryKey::cueIn]),
                      .cueOut = optionalNumber (m[EntryKey::cueOut]),
                      .joined = boolean (m[EntryKey::joined]) };
}

/// Fills a mix made by the default constructor.
void readMix (const Value& v, Mix& mix)
{
    const Members<MixKey::count> m (mixNames, v);
    mix.id = text (m[MixKey::id]);
    mix.name = text (m[MixKey::name]);
    // A missing tempo leaves the one from Mix's constructor, while one that is present but zero,
    // negative or not finite becomes 124.
    if (m[MixKey::masterBPM])
    {
        // The timeline divides by the master tempo: anything but a positive number
        // falls back to the default.
        const auto bpm = number (m[MixKey::masterBPM]);
        mix.masterBPM = (std::isfinite (bpm) && bpm > 0.0) ? bpm : 124.0;
    }
    mix.followTempo = boolean (m[MixKey::followTempo]);
    // A mix keeps its creation time as milliseconds, where a track keeps a juce::Time; the text in
    // the file has the same form for both.
    mix.createdAt = timeOf (m[MixKey::createdAt]).toMilliseconds();
    if (auto list = json::arrayOf (m[MixKey::entries]))
        for (mix.entries.reserve (list->size()); auto element : *list)
            mix.entries.push_back (readEntry (element));
}

/// The cores this process may run on (all of them unless it was confined to some).
size_t usableCores()
{
    // The call fails when the machine has more processors than cpu_set_t can hold, and then the
    // thread library's count is used. That count may be 0 when unknown, so both ways are raised to
    // at least 1, which the callers' arithmetic relies on.
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return (size_t) std::max (1, CPU_COUNT (&set));
    return (size_t) std::max (1u, std::thread::hardware_concurrency());
}

/** Reads the elements of a list into `into`, which holds as many default-made items,
    in up to `parts` runs of elements side by side, each on a thread of its own (added
    to `running`); with `keepOne` the first run is returned for the caller to run
    instead. The runs share nothing but the parsed document, which all only read. */
template <typename Item, typename Read>
std::function<void()> readInRuns (simdjson::dom::array list, std::vector<Item>& into, size_t parts, bool keepOne, Read read,
                                  std::vector<std::future<void>>& running)
{
    // Does nothing rather than being empty, because calling an empty std::function throws and the
    // caller calls the result in any case.
    std::function<void()> kept = [] {};
    const auto size = into.size();
    if (size == 0)
        return kept;
    // Rounded up so that no more than `parts` runs come out: 5 items in 2 parts make runs of 3 and
    // 2. parts must be at least 1.
    const auto perRun = (size + parts - 1) / parts;
    size_t at = 0;
    // A simdjson array can only be walked from the front, so this loop steps over the elements on
    // the calling thread just to find where each run starts. It stops by the size of `into`, which
    // therefore must not exceed the list's length.
    for (auto it = list.begin(); at < size; ++it, ++at)
    {
        if (at % perRun != 0)
            continue;
        // Each run has its own copy of the iterator but refers to the caller's vector, so that
        // vector must not be resized or destroyed until the runs have ended. Runs cover separate
        // ranges, so no two of them write the same item.
        auto run = [it, from = at, end = std::min (size, at + perRun), &into, read]() mutable {
            for (auto i = from; i < end; ++i, ++it)
                read (*it, into[i]);
        };
        if (keepOne && at == 0)
        {
            kept = run;
            continue;
        }
        try
        {
            // The number is taken on the calling thread, before the new thread starts. As
            // `running` is shared by both lists, the threads of the second list count on from
            // those of the first.
            running.push_back (std::async (std::launch::async, [run, number = (int) running.size() + 1]() mutable {
                ombrex::nameThisThread (ombrex::threadName ("library file", number));
                run();
            }));
        }
        catch (const std::system_error&)
        {
            run(); // no thread to be had: read it here
        }
    }
    return kept;
}

// The document must have parsed without error, as its root is used here without a check; both
// callers see to that first.
LibraryFile::Contents fromDocument (const json::Document& document)
{
    LibraryFile::Contents contents;
    const Value root = document.root();
    if (! root->is_object())
    {
        contents.damaged = true;
        contents.problem = "it does not hold a library";
        return contents;
    }

    const Members<RootKey::count> m (rootNames, root);
    const auto& tracks = m[RootKey::tracks];
    const auto& mixes = m[RootKey::mixes];
    const auto trackList = json::arrayOf (tracks);
    const auto mixList = json::arrayOf (mixes);

    // A large library's tracks and mixes are read side by side, each list in up to one
    // run for every two cores this process may use, at most four (a load at start-up
    // waits for this); a small one on this thread alone. Items are filled where they
    // lie, never moved.
    constexpr size_t tracksPerRun = 2000, mixesPerRun = 20;
    // With 8 cores a list gets at most 4 runs, with 4 cores at most 2, with one core 1. So on 8
    // cores 9000 tracks are read in 4 runs, but 3000 tracks in a single one.
    const auto cores = usableCores();
    const auto perList = std::clamp<size_t> (cores / 2, 1, 4);
    auto partsFor = [perList] (size_t size, size_t perRun) { return std::clamp<size_t> (size / perRun, 1, perList); };
    const auto trackParts = trackList ? partsFor (trackList->size(), tracksPerRun) : 1;
    const auto mixParts = mixList ? partsFor (mixList->size(), mixesPerRun) : 1;
    // When both lists are long and there are two cores, all mix runs go to other threads and this
    // one takes the first track run. On 8 cores, 10000 tracks and 100 mixes make 4 mix threads and
    // 3 track threads beside this one, 8 in all. Otherwise this thread also keeps the first run of
    // mixes.
    const bool large = trackList && mixList && trackList->size() >= tracksPerRun && mixList->size() >= mixesPerRun;
    // Declared after contents on purpose of order: should an exception leave this function, these
    // futures go first, and their destructors wait for the threads while the vectors they fill
    // still exist.
    std::vector<std::future<void>> running;
    std::function<void()> keptMixes = [] {}, keptTracks = [] {};
    if (mixList)
    {
        // The full size is set before any run starts, because the runs write straight into these
        // elements and growing the vector later would move them.
        contents.mixes.resize (mixList->size());
        keptMixes = readInRuns (
            *mixList, contents.mixes, mixParts, ! large || cores < 2,
            [] (simdjson::dom::element e, Mix& mix) { readMix (e, mix); }, running);
    }
    if (trackList)
    {
        contents.tracks.resize (trackList->size());
        keptTracks = readInRuns (
            *trackList, contents.tracks, trackParts, true, [] (simdjson::dom::element e, Track& track) { readTrack (e, track); },
            running);
    }
    // The kept runs come after all threads have been started; run any earlier, they would hold up
    // the start of the others.
    keptTracks();
    keptMixes();
    // Waits for each thread and passes on an exception thrown in it, so contents is not looked at
    // before it is complete.
    for (auto& run : running)
        run.get();

    // A missing list is not damage, but one that is present in another form is, null included.
    // What could be read of the other list stays in contents.
    if ((tracks && ! tracks->is_array()) || (mixes && ! mixes->is_array()))
    {
        contents.damaged = true;
        contents.problem = "part of it is not in the expected form";
    }
    return contents;
}

bool isBlank (const char* bytes, size_t size)
{
    // Returns true for a size of 0 as well. The four characters are the ones JSON allows between
    // its tokens.
    return std::all_of (bytes, bytes + size, [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

LibraryFile::Contents failed (const juce::String& why)
{
    // The lists stay empty, so a caller must look at damaged to tell this from a library without
    // tracks.
    LibraryFile::Contents contents;
    contents.damaged = true;
    contents.problem = why;
    return contents;
}

//==========================================================================
// Time text

/** juce::Time::fromISO8601, step for step, on bytes. */
juce::Time timeFromView (std::string_view text)
{
    // Empty text and any text that does not fit give the default Time, which is the start of 1970,
    // so a caller cannot tell a failure from that moment.
    if (text.empty())
        return {};
    size_t at = 0;
    // Gives 0 past the end. That is neither a digit nor a separator, so text that is cut short
    // fails in fixedSizeInt without a length check at each step.
    auto peek = [&] { return at < text.size() ? (unsigned char) text[at] : 0; };
    // Wants exactly this many digits and returns -1 when one is missing. The separator after them
    // is skipped if it is there but not demanded, so 2024-03-05 and 20240305 both read; a skip of
    // 0 means there is none.
    auto fixedSizeInt = [&] (int digits, char skip) {
        int n = 0;
        for (int i = 0; i < digits; ++i)
        {
            const auto digit = (int) peek() - '0';
            if (digit < 0 || digit > 9)
                return -1;
            ++at;
            n = n * 10 + digit;
        }
        if (skip != 0 && peek() == (unsigned char) skip)
            ++at;
        return n;
    };

    const auto year = fixedSizeInt (4, '-');
    if (year < 0)
        return {};
    const auto month = fixedSizeInt (2, '-');
    if (month < 0)
        return {};
    const auto day = fixedSizeInt (2, 0);
    if (day < 0)
        return {};

    int hours = 0, minutes = 0, milliseconds = 0;
    // A date alone is taken as midnight.
    if (peek() == 'T')
    {
        ++at;
        hours = fixedSizeInt (2, ':');
        if (hours < 0)
            return {};
        minutes = fixedSizeInt (2, ':');
        if (minutes < 0)
            return {};
        const auto seconds = fixedSizeInt (2, 0);
        if (seconds < 0)
            return {};
        if (peek() == '.' || peek() == ',')
        {
            // Exactly three digits are read: ".5" fails, and in ".1234" the 4 is left over and
            // then refused as a time zone.
            ++at;
            milliseconds = fixedSizeInt (3, 0);
            if (milliseconds < 0)
                return {};
        }
        // Seconds travel within the milliseconds, so 12.345 becomes 12345, and the Time below is
        // made with 0 seconds.
        milliseconds += 1000 * seconds;
    }

    // No zone at all is treated like Z, as UTC. Whatever follows the zone is not looked at.
    const auto next = peek();
    if (at < text.size())
        ++at;
    if (next == '-' || next == '+')
    {
        // Minutes are needed as well as hours, with or without the colon: +02:00 and +0200 read,
        // +02 does not.
        const auto offsetHours = fixedSizeInt (2, ':');
        if (offsetHours < 0)
            return {};
        const auto offsetMinutes = fixedSizeInt (2, 0);
        if (offsetMinutes < 0)
            return {};
        const auto offsetMs = (offsetHours * 60 + offsetMinutes) * 60 * 1000;
        milliseconds += next == '-' ? offsetMs : -offsetMs; // the framework's sign: text minus offset is UTC
    }
    else if (next != 0 && next != 'Z')
    {
        return {};
    }
    // The framework counts months from 0, and the final false says that the fields are UTC rather
    // than local time.
    return juce::Time (year, month - 1, day, hours, minutes, 0, milliseconds, false);
}

/** juce::Time::toISO8601 (true), byte for byte, remembering the text of the last
        second so times of one import cost one look-up of the local time. */
class TimeWriter
{
public:
    void append (std::string& out, juce::Time time)
    {
        const auto ms = time.toMilliseconds();
        // Times before 1970 must not get past this test: division rounds towards zero, so the
        // remainders used for the digits below would be negative.
        if (ms < 0 || (! isCached (ms / 1000) && ! cache (ms / 1000)))
        {
            out += time.toISO8601 (true).toStdString(); // before 1970 or an odd year: the framework's own
            return;
        }
        out += head;
        // A time of 12345 ms gives second 12 and milli 345, written as "12.345" between head and
        // tail.
        const auto second = (int) ((ms / 1000) % 60), milli = (int) (ms % 1000);
        const char digits[] = { (char) ('0' + second / 10), (char) ('0' + second % 10),     '.',
                                (char) ('0' + milli / 100), (char) ('0' + milli / 10 % 10), (char) ('0' + milli % 10) };
        out.append (digits, sizeof (digits));
        out += tail;
    }

private:
    // Starts at -1, which no second sent here can equal, since append turns negative times away
    // first; so the first call fills the texts.
    juce::int64 cachedSecond = -1;
    // The head holds the date and time up to the colon after the minutes, the tail the zone;
    // seconds and milliseconds go between them.
    std::string head, tail;

    bool isCached (juce::int64 second) const { return second == cachedSecond; }

    // Both failures return before head or tail is changed, so the texts of the remembered second
    // stay valid for it.
    bool cache (juce::int64 second)
    {
        const auto now = (time_t) second;
        std::tm local {}, utc {};
        if (localtime_r (&now, &local) == nullptr || gmtime_r (&now, &utc) == nullptr)
            return false;
        const auto year = local.tm_year + 1900;
        // The reader takes exactly four digits for the year, so a longer or negative one cannot go
        // through this format.
        if (year < 0 || year > 9999)
            return false;
        char text[32];
        std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:", year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min);
        head = text;

        // The framework's offset: the UTC fields taken as local time.
        utc.tm_isdst = -1;
        // Two hours ahead of UTC, the UTC fields read as local time lie 7200 seconds too early, so
        // the offset is 7200 and the text "+02:00".
        const auto offset = (int) (second - (juce::int64) mktime (&utc));
        if (offset == 0)
        {
            tail = "Z";
        }
        else
        {
            // An offset of -12600 seconds is -210 minutes: the division gives -3 and the remainder
            // of the absolute value 30, which prints as "-03:30" with one sign only.
            const auto minutes = offset / 60;
            std::snprintf (text, sizeof (text), "%+03d:%02d", minutes / 60, std::abs (minutes) % 60);
            tail = text;
        }
        cachedSecond = second;
        return true;
    }
};

//==========================================================================
// Writing

const char* analysisWord (AnalysisState s)
{
    // The words must stay the ones readTrack compares with, or a finished track would come back as
    // pending.
    switch (s)
    {
        case AnalysisState::done:
            return "done";
        case AnalysisState::failed:
            return "failed";
        default:
            return "pending"; // in-progress states are not stored
    }
}

const char* stemStatusWord (StemStatus s)
{
    switch (s)
    {
        case StemStatus::ready:
            return "ready";
        case StemStatus::failed:
            return "failed";
        default:
            return "notSplit";
    }
}

// Writes one document into the caller's string, which must outlive it. Members go out in the order
// of the key enums, so on reading Members finds most names near where it starts to look. Texts
// from fixed sets and times go through w.word, free text such as titles through w.string.
class DocumentWriter
{
public:
    DocumentWriter (std::string& out, size_t expectedSize) : w (out, expectedSize) {}

    void document (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
    {
        w.beginObject();
        w.key (rootNames[RootKey::version]);
        w.integer (1);
        w.key (rootNames[RootKey::tracks]);
        w.beginArray();
        for (const auto& t : tracks)
            track (t);
        w.endArray();
        w.key (rootNames[RootKey::mixes]);
        w.beginArray();
        for (const auto& m : mixes)
            mix (m);
        w.endArray();
        w.endObject();
    }

private:
    json::Writer w;
    // One for the whole document, so tracks and mixes that share a second share its remembered
    // text.
    TimeWriter times;
    // Kept between calls only to reuse its memory; time clears it first.
    std::string timeText;

    // These overloads look k up in trackNames, so they serve tracks only. An int value would be
    // taken as a double, which is why rating and year call w.integer themselves.
    void member (int k, const juce::String& value)
    {
        w.key (trackNames[(size_t) k]);
        w.string (value);
    }
    void member (int k, double value)
    {
        w.key (trackNames[(size_t) k]);
        w.number (value);
    }
    void memberIfNotEmpty (int k, const juce::String& value)
    {
        if (value.isNotEmpty())
            member (k, value);
    }

    void time (juce::Time t)
    {
        timeText.clear();
        times.append (timeText, t);
        w.word (timeText);
    }

    void anchors (int k, const std::vector<BeatGrid::Anchor>& list)
    {
        w.key (trackNames[(size_t) k]);
        w.beginArray();
        for (const auto& a : list)
        {
            w.beginArray();
            w.number (a.beat);
            w.number (a.time);
            w.endArray();
        }
        w.endArray();
    }

    // An empty slot is written as null to hold its place, as readSlots counts on: with only the
    // third of the slots set, the list starts with two nulls.
    void slots (int k, const std::array<std::optional<double>, Track::numHotCues>& list)
    {
        w.key (trackNames[(size_t) k]);
        w.beginArray();
        for (const auto& s : list)
            if (s)
                w.number (*s);
            else
                w.null();
        w.endArray();
    }

    // Members that are unset, empty, zero or false are mostly left out, relying on readTrack to
    // arrive at the same value when they are missing.
    void track (const Track& t)
    {
        using namespace TrackKey;
        w.beginObject();
        member (id, t.id);
        member (title, t.title);
        member (artist, t.artist);
        member (path, t.path);
        member (duration, t.duration);
        if (t.bpm)
            member (bpm, *t.bpm);
        member (firstBeat, t.firstBeat);
        if (t.detectedFirstBeat)
            member (detectedFirstBeat, *t.detectedFirstBeat);
        if (t.cuePoint)
            member (cuePoint, *t.cuePoint);
        if (! t.gridAnchors.empty())
            anchors (gridAnchors, t.gridAnchors);
        if (! t.detectedAnchors.empty())
            anchors (detectedAnchors, t.detectedAnchors);
        if (t.vocalPresence)
            member (vocalPresence, *t.vocalPresence);
        if (t.rating > 0)
        {
            w.key (trackNames[rating]);
            w.integer (t.rating);
        }
        if (t.importedGrid)
        {
            w.key (trackNames[importedGrid]);
            w.boolean (true);
        }
        if (t.importedKey)
        {
            w.key (trackNames[importedKey]);
            w.boolean (true);
        }
        if (std::any_of (t.hotCueLoops.begin(), t.hotCueLoops.end(), [] (auto& s) { return s.has_value(); }))
            slots (hotCueLoops, t.hotCueLoops);
        member (key, t.keyText);
        // Written whatever its value, since a missing energy reads as 0.5 and a track with 0 would
        // change.
        member (energy, t.energy);
        w.key (trackNames[analysis]);
        w.word (analysisWord (t.analysis));
        w.key (trackNames[stemStatus]);
        w.word (stemStatusWord (t.stemStatus));
        w.key (trackNames[addedAt]);
        time (t.addedAt);
        memberIfNotEmpty (album, t.album);
        memberIfNotEmpty (albumArtist, t.albumArtist);
        memberIfNotEmpty (label, t.label);
        memberIfNotEmpty (isrc, t.isrc);
        memberIfNotEmpty (genre, t.genre);
        memberIfNotEmpty (composer, t.composer);
        memberIfNotEmpty (comment, t.comment);
        memberIfNotEmpty (license, t.license);
        memberIfNotEmpty (sourceURL, t.sourceURL);
        memberIfNotEmpty (storeId, t.storeId);
        if (t.year != 0)
        {
            w.key (trackNames[year]);
            w.integer (t.year);
        }
        slots (hotCues, t.hotCues);
        // Either no name is written or one for each slot, empty ones included, because the reader
        // matches them by position.
        if (std::any_of (t.hotCueNames.begin(), t.hotCueNames.end(), [] (auto& s) { return s.isNotEmpty(); }))
        {
            w.key (trackNames[hotCueNames]);
            w.beginArray();
            for (const auto& n : t.hotCueNames)
                w.string (n);
            w.endArray();
        }
        w.endObject();
    }

    // Shared by curves and lanes, whose points name their position differently. The `if constexpr`
    // leaves the branch not taken uncompiled for that point type, so neither type needs the
    // other's field.
    template <typename Point>
    void pointList (const std::vector<Point>& points, std::string_view position)
    {
        w.key (pointsName[0]);
        w.beginArray();
        for (const auto& p : points)
        {
            w.beginObject();
            w.key (position);
            if constexpr (std::is_same_v<Point, GainCurve::Point>)
                w.number (p.x);
            else
                w.number (p.bar);
            w.key ("gain");
            w.number (p.gain);
            w.endObject();
        }
        w.endArray();
    }

    // Every stem in the map is written, also one whose curve has no points.
    void curves (std::string_view name, const std::map<StemKind, GainCurve>& map)
    {
        // Written even when the map is empty: readTransition takes a missing member as a request
        // for the preset's curves, so leaving it out would bring back curves that had been
        // removed.
        w.key (name);
        w.beginObject();
        for (const auto& [stem, curve] : map)
        {
            w.key (stemRawValue (stem));
            w.beginObject();
            pointList (curve.points, "x");
            w.endObject();
        }
        w.endObject();
    }

    template <typename Key, typename RawName>
    void lanes (std::string_view name, const std::map<Key, StemAutomation>& map, RawName rawName)
    {
        // With no points in any lane the member is left out whole, which reads back as an empty
        // map.
        if (std::none_of (map.begin(), map.end(), [] (auto& l) { return ! l.second.points.empty(); }))
            return;
        w.key (name);
        w.beginObject();
        for (const auto& [key, lane] : map)
        {
            if (lane.points.empty())
                continue;
            w.key (rawName (key));
            w.beginObject();
            pointList (lane.points, "bar");
            w.endObject();
        }
        w.endObject();
    }

    // Nothing is left out here, because several members that are missing would be filled in from
    // the preset.
    void transition (const TransitionSpec& t)
    {
        using namespace TransitionKey;
        w.key (entryNames[EntryKey::transition]);
        w.beginObject();
        w.key (transitionNames[preset]);
        w.word (presetRawValue (t.preset));
        w.key (transitionNames[bars]);
        w.integer (t.bars);
        w.key (transitionNames[tempoMode]);
        w.word (rampModeRawValue (t.tempoMode));
        curves (transitionNames[outgoing], t.outgoing);
        curves (transitionNames[incoming], t.incoming);
        w.key (transitionNames[isCustom]);
        w.boolean (t.isCustom);
        w.endObject();
    }

    void entry (const MixEntry& e)
    {
        using namespace EntryKey;
        w.beginObject();
        w.key (entryNames[id]);
        w.string (e.id);
        // Qualified because the class's own track method hides the enumerator that the using
        // directive brings in.
        w.key (entryNames[EntryKey::track]);
        w.string (e.track);
        transition (e.transition);
        w.key (entryNames[offsetBars]);
        w.integer (e.offsetBars);
        if (! e.stemGains.empty())
        {
            w.key (entryNames[stemGains]);
            w.beginObject();
            for (const auto& [stem, level] : e.stemGains)
            {
                w.key (stemRawValue (stem));
                w.number (level);
            }
            w.endObject();
        }
        lanes (entryNames[stemAutomation], e.stemAutomation, stemRawValue);
        lanes (entryNames[automation], e.automation, autoParamRawValue);
        // Tests whether the cue is set, not its value, so a cue at 0 is still written.
        if (e.cueIn)
        {
            w.key (entryNames[cueIn]);
            w.number (*e.cueIn);
        }
        if (e.cueOut)
        {
            w.key (entryNames[cueOut]);
            w.number (*e.cueOut);
        }
        if (e.joined)
        {
            w.key (entryNames[joined]);
            w.boolean (true);
        }
        w.endObject();
    }

    void mix (const Mix& m)
    {
        using namespace MixKey;
        w.beginObject();
        w.key (mixNames[id]);
        w.string (m.id);
        w.key (mixNames[name]);
        w.string (m.name);
        w.key (mixNames[masterBPM]);
        w.number (m.masterBPM);
        w.key (mixNames[followTempo]);
        w.boolean (m.followTempo);
        w.key (mixNames[createdAt]);
        // Goes back from milliseconds to a Time, so the same TimeWriter serves mixes and tracks.
        time (juce::Time (m.createdAt));
        w.key (mixNames[entries]);
        w.beginArray();
        for (const auto& e : m.entries)
            entry (e);
        w.endArray();
        w.endObject();
    }
};
}

//==============================================================================
juce::String LibraryFile::timeText (juce::Time time)
{
    std::string text;
    // A new writer for each call, so nothing is remembered from one call to the next.
    TimeWriter().append (text, time);
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::Time LibraryFile::timeFromText (const juce::String& text)
{
    return timeFromView (text.toRawUTF8());
}

LibraryFile::Contents LibraryFile::parse (const void* data, size_t size)
{
    // Blank text is an empty library, not a damaged one; the parser would refuse it as having no
    // value.
    if (isBlank (static_cast<const char*> (data), size))
        return {};
    json::Document document;
    if (auto r = document.parse (data, size); r.failed())
        return failed (r.getErrorMessage());
    return fromDocument (document);
}

LibraryFile::Contents LibraryFile::read (const juce::File& file)
{
    // A missing file gives the same answer as a blank one: no tracks, no mixes and no damage.
    if (! file.exists())
        return {};

    // Far above any real library; a bigger file is not read into memory.
    constexpr juce::int64 maxBytes = (juce::int64) 1 << 30;
    // Needed because exists is also true for folders.
    if (file.isDirectory())
        return failed ("it is a folder");

    auto stream = openForReading (file);
    if (stream == nullptr)
        return failed ("it could not be opened");
    // The size is asked of the opened stream, and it must be checked before the buffer of that
    // size is made below.
    const auto size = stream->getTotalLength();
    if (size > maxBytes)
        return failed ("it is too large");
    // Read with the parser's padding after the text, so it is parsed where it lies. It
    // comes in parts that fit the cache, each looked through for a backslash while it
    // is there: the program writes none but in rare texts, and text without one needs
    // no second pass over the whole from memory to find escapes the parser lets by.
    simdjson::padded_string bytes ((size_t) size);
    // A file of 2.5 MiB comes in two parts of 1048576 bytes and one of 524288. The small parts
    // also keep each length within the int that read takes.
    constexpr juce::int64 part = 1 << 20;
    bool backslash = false;
    for (juce::int64 at = 0; at < size; at += part)
    {
        const auto length = (int) std::min (part, size - at);
        auto* const into = bytes.data() + at;
        // A part that comes up short fails the whole read, so a library that was cut off is not
        // taken for a complete one.
        if (stream->read (into, length) != length)
            return failed ("it could not be read");
        backslash = backslash || std::memchr (into, '\\', (size_t) length) != nullptr;
    }
    if (isBlank (bytes.data(), bytes.size()))
        return {};

    // Parsed in place, so bytes must outlive the document and everything read from it; being
    // declared earlier, it is destroyed later.
    json::Document document;
    // The flag has to be true whenever there is a backslash anywhere in the text, as without it
    // the second look for bad escapes is left out.
    if (auto r = document.parsePadded (bytes.data(), bytes.size(), {}, backslash); r.failed())
        return failed (r.getErrorMessage());
    return fromDocument (document);
}

std::string LibraryFile::text (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    return Writer().text (tracks, mixes);
}

void LibraryFile::write (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    const auto document = text (tracks, mixes);
    out.write (document.data(), document.size());
}

juce::String LibraryFile::save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    // A new Writer has no last length, so this way each save takes its first guess from the size
    // of the file on disk. A Writer that is kept guesses from its own last text.
    return Writer().save (file, tracks, mixes);
}

std::string LibraryFile::Writer::text (const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    // An eighth more than last time covers the edits between two saves; a text that
    // grows further grows its buffer as it goes. Without a last text the buffer starts
    // small: guessing from the counts would mostly reserve far too much.
    const auto last = lastLength.load (std::memory_order_relaxed);
    std::string out;
    // After a text of 800000 bytes the next buffer is made for 904096: the length, an eighth of it
    // and 4096 more.
    DocumentWriter (out, last == 0 ? 0 : last + last / 8 + 4096).document (tracks, mixes);
    // Relaxed order is enough because the number stands alone and is only a guess: an outdated one
    // costs some memory or some growing, never a wrong text.
    lastLength.store (out.size(), std::memory_order_relaxed);
    return out;
}

juce::String LibraryFile::Writer::save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    // Must come before text, which picks its buffer size from the last length. A missing file has
    // size 0 and so gives no guess.
    if (lastLength.load (std::memory_order_relaxed) == 0)
        expect ((size_t) std::max<juce::int64> (0, file.getSize())); // the last save, when there is one
    // The whole text is finished before the file is touched, so an exception while building it
    // leaves the saved library as it was.
    const auto document = text (tracks, mixes);
    return replaceFile (file, document.data(), document.size());
}
}
