// The library's operations on a track: each keeps its rule here, in one place, and goes
// through the library's own edit, which saves once and announces once. Message thread.
#include "library/Library.h"
#include "library/TagReader.h"
#include "library/TempoOctave.h"
#include "analysis/Structure.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

namespace ombrex
{
namespace
{
bool isSlot (int slot)
{
    return slot >= 0 && slot < Track::numHotCues;
}

/// A position in a track: one before the start is the start.
double fromStart (double seconds)
{
    // NaN compares false as well and becomes 0; setCuePoint has no finite check of its own.
    return seconds > 0.0 ? seconds : 0.0;
}

bool anyHotCue (const Track& t)
{
    return std::any_of (t.hotCues.begin(), t.hotCues.end(), [] (const auto& cue) { return cue.has_value(); });
}

/// The texts a user types into a track's information.
constexpr juce::String Track::*typedTexts[] = {
    &Track::title, &Track::artist, &Track::album,    &Track::albumArtist, &Track::label,
    &Track::isrc,  &Track::genre,  &Track::composer, &Track::comment,     &Track::license,
};

// Texts are written as given, so an empty one clears its field, and a typed year of 0 puts the
// track back to no year.
void takeTyped (Track& track, const TypedDetails& typed)
{
    for (const auto& [field, text] : typed.texts)
    {
        // The pointer can name any text member of Track; without this look-up a caller could
        // overwrite the id or the path.
        if (std::find (std::begin (typedTexts), std::end (typedTexts), field) != std::end (typedTexts))
            track.*field = text;
        else
            ombrex::log ("library", "a typed text for a field the user doesn't type was left out");
    }
    if (typed.year)
        track.year = *typed.year;
    // 127.5 becomes the tempo; 0, a negative number, NaN or infinity unsets it, after which grid()
    // returns nothing.
    if (typed.tempo)
        track.bpm = std::isfinite (*typed.tempo) && *typed.tempo > 0 ? std::optional<double> (*typed.tempo) : std::nullopt;
}

/// The stem state that `count` stem files on disk give: ready with them, else not split
/// (a failed split stays failed).
void stemsOnDiskInto (Track& t, int count)
{
    // With no file found, ready stems or a split under way fall back to not split, and count and
    // progress go to 0 to match.
    if (count <= 0)
    {
        t.stemCount = 0;
        if (t.stemStatus == StemStatus::splitting || t.stemStatus == StemStatus::ready)
            t.stemStatus = StemStatus::notSplit;
        t.splitProgress = 0.0;
        return;
    }
    t.stemCount = count;
    t.stemStatus = StemStatus::ready;
    t.splitProgress = 1.0;
}
}

// The change itself reports whether it altered anything, and tracksChanged runs only on true.
// False means either no such track or no change, so a caller that must tell the two apart looks
// the track up first, as setKey does.
bool Library::changeIfNeeded (const juce::String& id, const std::function<bool (Track&)>& change)
{
    auto* t = trackToChange (id);
    if (t == nullptr)
        return false;
    const auto before = t->id; // shared, so the change can't alter this text in place
    const bool changed = change (*t);
    keptIdentifier (*t, before);
    if (changed)
        tracksChanged (juce::StringArray (before));
    return changed;
}

//==============================================================================
bool Library::rate (const juce::String& id, int stars)
{
    return edit (id, [stars] (Track& t) { t.rating = std::clamp (stars, 0, 5); });
}

bool Library::setCuePoint (const juce::String& id, double seconds)
{
    return edit (id, [p = fromStart (seconds)] (Track& t) { t.cuePoint = p; });
}

bool Library::setHotCue (const juce::String& id, int slot, double seconds)
{
    if (! isSlot (slot) || ! std::isfinite (seconds))
        return false;
    return edit (id, [slot, p = fromStart (seconds)] (Track& t) { t.hotCues[(size_t) slot] = p; });
}

bool Library::clearHotCue (const juce::String& id, int slot)
{
    if (! isSlot (slot))
        return false;
    // Name and loop go with the position: setHotCue writes only the position, so leftovers would
    // attach themselves to the next cue set in this slot.
    return edit (id, [slot] (Track& t) {
        t.hotCues[(size_t) slot].reset();
        t.hotCueNames[(size_t) slot].clear();
        t.hotCueLoops[(size_t) slot].reset();
    });
}

bool Library::nameHotCue (const juce::String& id, int slot, const juce::String& name)
{
    if (! isSlot (slot))
        return false;
    return edit (id, [slot, name = name.trim()] (Track& t) { t.hotCueNames[(size_t) slot] = name; });
}

bool Library::setHotCues (const juce::String& id, const std::array<std::optional<double>, Track::numHotCues>& cues,
                          const std::array<std::optional<double>, Track::numHotCues>& loops)
{
    // Both arrays are replaced whole, so a slot that is empty in cues is emptied in the track.
    // Names stay as they are.
    return edit (id, [&cues, &loops] (Track& t) {
        t.hotCues = cues;
        t.hotCueLoops = loops;
    });
}

// Needs a grid, so a track without tempo is refused. Cues go only into free slots among the first
// four, in the order autoCues returns them.
bool Library::placeAutoCues (const juce::String& id)
{
    const auto* t = track (id);
    if (t == nullptr)
        return false;
    const auto grid = t->grid();
    if (! grid)
        return false;
    const auto cues = Structure::autoCues (waveform (id), *grid, 8);
    return edit (id, [&cues] (Track& track) {
        size_t slot = 0;
        for (const auto& [time, name] : cues)
        {
            // With slots 0 and 2 taken, the first cue lands in 1 and the second in 3; slot then
            // reaches 4 and further cues are dropped.
            while (slot < 4 && track.hotCues[slot].has_value())
                ++slot;
            if (slot >= 4)
                break;
            track.hotCues[slot] = time;
            track.hotCueNames[slot] = name;
            track.hotCueLoops[slot].reset();
            ++slot;
        }
    });
}

//==============================================================================
bool Library::nudgeTempo (const juce::String& id, double bpm)
{
    if (! std::isfinite (bpm))
        return false;
    // Here bpm is a difference, not a tempo: 127.5 with -0.5 gives 127. The floor of 1 keeps the
    // tempo positive for code that divides by it.
    return edit (id, [bpm] (Track& t) {
        if (t.bpm)
            t.bpm = std::max (1.0, *t.bpm + bpm);
    });
}

bool Library::changeTempoOctave (const juce::String& id, double factor)
{
    return edit (id, [this, &id, factor] (Track& t) { TempoOctave::change (t, factor, waveform (id)); });
}

bool Library::moveDownbeat (const juce::String& id, double beats, double seconds)
{
    if (! std::isfinite (beats) || ! std::isfinite (seconds))
        return false;
    // Beats become seconds at the track's tempo: at 120 BPM one beat is 60 / 120 = 0.5 s. Without
    // tempo only the seconds count. Anchors stay put, unlike in shiftGrid.
    return edit (id, [beats, seconds] (Track& t) { t.firstBeat += (t.bpm ? beats * 60.0 / *t.bpm : 0.0) + seconds; });
}

bool Library::setFirstBeat (const juce::String& id, double seconds)
{
    if (! std::isfinite (seconds))
        return false;
    return edit (id, [seconds] (Track& t) { t.firstBeat = seconds; });
}

bool Library::shiftGrid (const juce::String& id, double seconds)
{
    if (! std::isfinite (seconds))
        return false;
    return edit (id, [seconds] (Track& t) {
        t.firstBeat += seconds;
        for (auto& anchor : t.gridAnchors)
            anchor.time += seconds;
        // Without anchors the grid is even, so the first beat can be folded into the first
        // four-beat bar without moving the bar lines. At 120 BPM a bar is 2 s, and 2.3 becomes
        // 0.3. With anchors it stays, since their beat numbers go with this first beat.
        if (t.gridAnchors.empty() && t.bpm.has_value() && *t.bpm > 0)
        {
            const double bar = 4.0 * 60.0 / *t.bpm;
            t.firstBeat = std::fmod (t.firstBeat, bar);
            // fmod keeps the sign of its first argument: -0.5 stays -0.5 and needs one bar added,
            // giving 1.5.
            if (t.firstBeat < 0)
                t.firstBeat += bar;
        }
    });
}

bool Library::setGrid (const juce::String& id, double firstBeat, std::vector<BeatGrid::Anchor> anchors)
{
    const auto finite = [] (const BeatGrid::Anchor& a) { return std::isfinite (a.beat) && std::isfinite (a.time); };
    // Checked before the sort, because a NaN beat would break the strict ordering std::stable_sort
    // requires.
    if (! std::isfinite (firstBeat) || ! std::all_of (anchors.begin(), anchors.end(), finite))
        return false;
    std::stable_sort (anchors.begin(), anchors.end(), [] (const auto& a, const auto& b) { return a.beat < b.beat; });
    return edit (id, [firstBeat, &anchors] (Track& t) {
        t.firstBeat = firstBeat;
        t.gridAnchors = std::move (anchors);
    });
}

bool Library::removeGridAnchor (const juce::String& id, size_t index)
{
    const auto* t = track (id);
    if (t == nullptr || index >= t->gridAnchors.size())
        return false;
    return edit (id, [index] (Track& track) { track.gridAnchors.erase (track.gridAnchors.begin() + (std::ptrdiff_t) index); });
}

bool Library::useFixedGrid (const juce::String& id)
{
    return edit (id, [] (Track& t) { t.gridAnchors.clear(); });
}

// Empty text clears the key. Other text must parse and is stored in the parsed key's own spelling;
// malformed text is refused before the track is touched.
bool Library::setKey (const juce::String& id, const juce::String& camelot)
{
    juce::String text;
    if (camelot.isNotEmpty())
    {
        const auto key = MusicalKey::fromCamelot (camelot.toStdString());
        if (! key)
            return false;
        text = juce::String (key->camelot());
    }
    if (track (id) == nullptr)
        return false;
    // std::exchange hands back the old text, so setting the key the track already has counts as no
    // change and announces nothing. That is still a success for the caller, hence the plain true
    // below.
    changeIfNeeded (id, [&text] (Track& t) { return std::exchange (t.keyText, text) != text; });
    return true;
}

//==============================================================================
bool Library::setDetails (const juce::String& id, const TypedDetails& typed)
{
    return edit (id, [&typed] (Track& t) { takeTyped (t, typed); });
}

bool Library::rereadTags (const juce::String& id, const TrackTags& read, const TypedDetails& typedFirst)
{
    return edit (id, [&read, &typedFirst] (Track& t) {
        // The order decides: a tag the file has overwrites what was just typed, while typed text
        // stays where the file has none.
        takeTyped (t, typedFirst);
        t.takeTags (read, TagMerge::replace);
    });
}

bool Library::takeCollection (const juce::String& id, const CollectionTrack& info)
{
    return changeIfNeeded (id, [&info] (Track& track) {
        bool changed = false;
        if (info.grid && info.grid->bpm > 0)
        {
            track.bpm = info.grid->bpm;
            track.firstBeat = info.grid->firstBeat;
            track.gridAnchors = info.grid->anchors;
            track.importedGrid = true;
            changed = true;
        }

        if (info.key.isNotEmpty() && track.keyText.isEmpty())
        {
            track.keyText = info.key;
            track.importedKey = true;
            changed = true;
        }

        // Cues the user already set here win over the collection's, all or nothing.
        if (! anyHotCue (track))
        {
            // The test for hot cues ran once, before this loop, so cues stored here don't shut out
            // the ones that follow.
            for (const auto& cue : info.cues)
            {
                if (isSlot (cue.number))
                {
                    const auto slot = (size_t) cue.number;
                    track.hotCues[slot] = cue.start;
                    track.hotCueNames[slot] = cue.name;
                    if (cue.end && info.grid)
                    {
                        // The length in beats, rounded to the nearest quarter: from beat 16 to
                        // 20.1 is 4.1, times 4 is 16.4, rounded to 16, times 0.25 gives 4. Less
                        // than an eighth of a beat rounds to 0 and sets no loop.
                        const double beats =
                            std::round (4.0 * (info.grid->beatAt (*cue.end) - info.grid->beatAt (cue.start))) * 0.25;
                        // A loop that ends where it starts, or before, is no loop.
                        if (std::isfinite (beats) && beats > 0)
                            track.hotCueLoops[slot] = beats;
                    }
                    changed = true;
                }
                else if (! track.cuePoint)
                {
                    // Only the first memory cue can land here: once the cue point is set, the test
                    // above fails for later ones.
                    track.cuePoint = cue.start;
                    changed = true;
                }
            }
        }

        const auto fill = [&changed] (juce::String& field, const juce::String& value) {
            if (field.isEmpty() && value.isNotEmpty())
            {
                field = value;
                changed = true;
            }
        };
        fill (track.genre, info.genre);
        fill (track.album, info.album);
        fill (track.comment, info.comment);
        return changed;
    });
}

bool Library::takeFetched (const juce::String& id, const FetchedTrack& fetched)
{
    return edit (id, [&fetched] (Track& t) {
        // Title, licence and source URL are overwritten even by an empty text, the artist only by
        // a given one; album, genre and year just fill gaps.
        t.title = fetched.title;
        if (fetched.artist.isNotEmpty())
            t.artist = fetched.artist;
        if (t.album.isEmpty())
            t.album = fetched.album;
        if (t.genre.isEmpty())
            t.genre = fetched.genre;
        if (t.year == 0)
            t.year = fetched.year;
        t.license = fetched.licence;
        t.sourceURL = fetched.sourceURL;
        if (fetched.fromStore)
        {
            // Runs after the gap filling, so the store's genre replaces one the track already had.
            // The ISRC is taken on this path only.
            t.storeId = fetched.storeId;
            if (fetched.genre.isNotEmpty())
                t.genre = fetched.genre;
            if (fetched.isrc.isNotEmpty())
                t.isrc = fetched.isrc;
        }
    });
}

bool Library::takeFromBounce (const juce::String& id, const Track& source, const BounceCut& cut)
{
    return edit (id, [&source, &cut] (Track& made) {
        made.title = cut.title;
        made.artist = source.artist;
        made.album = source.album;
        made.genre = source.genre;
        made.keyText = source.keyText;
        made.comment = cut.comment;

        // The grid from the first whole beat at or after the cut's start.
        if (const auto grid = source.grid())
        {
            // k is the source beat that becomes beat 0. With a first beat at 0.5 s, 120 BPM and an
            // offset of 10.2 s, 9.7 / 0.5 = 19.4 gives k = 20; on a steady grid that beat lies at
            // 10.5 s and lands at 0.3 s. A first beat at or after the offset leaves k at 0.
            int k = 0;
            if (grid->firstBeat < cut.offset)
                k = (int) std::ceil ((cut.offset - grid->firstBeat) / (60.0 / grid->bpm));
            made.bpm = grid->bpm;
            made.firstBeat = std::max (0.0, grid->beatTime (k) - cut.offset);
            made.detectedFirstBeat = made.firstBeat;
            made.gridAnchors.clear();
            // Anchors are renumbered from k and timed from the cut: with k = 20, beat 24 becomes
            // beat 4. Those at or before k are dropped, as firstBeat already fixes beat 0.
            for (const auto& anchor : grid->anchors)
                if (anchor.beat > k)
                    made.gridAnchors.push_back ({ anchor.beat - k, anchor.time - cut.offset });
            made.detectedAnchors = made.gridAnchors;
            made.importedGrid = true;
        }

        // Slots are emptied first, so the new track ends up with just the source's cues inside the
        // cut, under their old slot numbers. The range is half-open: in a 30 s cut a cue at 0 s is
        // kept and one at 30 s is not.
        for (size_t j = 0; j < (size_t) Track::numHotCues; ++j)
        {
            made.hotCues[j].reset();
            made.hotCueNames[j] = {};
            made.hotCueLoops[j].reset();
            if (const auto t = source.hotCues[j])
            {
                const double d = *t - cut.offset;
                if (d >= 0.0 && d < cut.length)
                {
                    made.hotCues[j] = d;
                    made.hotCueNames[j] = source.hotCueNames[j];
                    made.hotCueLoops[j] = source.hotCueLoops[j];
                }
            }
        }

        if (cut.stems)
        {
            made.stemStatus = StemStatus::ready;
            made.splitProgress = 1.0;
            made.stemCount = *cut.stems;
        }
    });
}

//==============================================================================
void Library::splitsQueued (const juce::StringArray& ids)
{
    editTracks (ids, [] (Track& t) {
        t.stemStatus = StemStatus::splitting;
        t.splitProgress = 0.0;
    });
}

bool Library::splitProgress (const juce::String& id, double fraction)
{
    // std::clamp would pass NaN through, so it is refused here; infinities end up at 0 or 1.
    if (std::isnan (fraction))
        return false;
    return edit (
        id,
        [fraction = std::clamp (fraction, 0.0, 1.0)] (Track& t) {
            // A report marks the track as splitting again, so splitEnded has to come after the
            // last one, or the track would stay in that state.
            t.stemStatus = StemStatus::splitting;
            t.splitProgress = fraction;
        },
        false);
}

bool Library::splitEnded (const juce::String& id, StemStatus status, int stemsOnDisk)
{
    if (status == StemStatus::splitting)
        return false;
    return edit (id, [status, stemsOnDisk] (Track& t) {
        t.stemStatus = status;
        t.splitProgress = status == StemStatus::ready ? 1.0 : 0.0;
        t.stemCount = std::max (0, stemsOnDisk);
    });
}

void Library::stemsFound (const juce::StringArray& ids, const std::function<int (const juce::String&)>& stemsOnDisk)
{
    editTracks (ids, [&stemsOnDisk] (Track& t) { stemsOnDiskInto (t, stemsOnDisk (t.id)); });
}

void Library::stemsFoundForEveryTrack (const std::function<int (const juce::String&)>& stemsOnDisk)
{
    editEachTrack ([&stemsOnDisk] (Track& t) {
        // Status and count are enough to compare, since stemsOnDiskInto sets the progress from the
        // count alone.
        const auto before = std::make_tuple (t.stemStatus, t.stemCount);
        stemsOnDiskInto (t, stemsOnDisk (t.id));
        return before != std::make_tuple (t.stemStatus, t.stemCount);
    });
}

void Library::stemsDeleted()
{
    editEachTrack ([] (Track& t) {
        // Unlike stemsOnDiskInto, this clears a failed state too.
        t.stemStatus = StemStatus::notSplit;
        t.splitProgress = 0.0;
        t.stemCount = 0;
        return true;
    });
}

bool Library::setVocalPresence (const juce::String& id, double share)
{
    if (std::isnan (share))
        return false;
    return edit (id, [share = std::clamp (share, 0.0, 1.0)] (Track& t) { t.vocalPresence = share; });
}
}
