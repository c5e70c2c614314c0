/*
 * Carries out the mix editor's edits on the library's current mix and keeps the screen's
 * selection, drags and undo record beside it. Mix edits look the mix up through mix(), find
 * entries by id and change them in place; they finish in edited(), which saves, broadcasts and
 * lets a playing audition replay, except splitEntry(), which leaves that to its caller. Drags stay
 * outside the mix, laid over a copy in timeline(), until commitDrags() writes them. applyOrder()
 * records what canUndoOrder() and undoOrder() need to take a reordering back.
 */
#include "mix_edit/MixEditorController.h"
#include "analysis/Structure.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include "mix/AutoMixer.h"
#include "analysis/TempoMatcher.h"
#include <cmath>

// The audition gets callbacks rather than a mix or a timeline, so each request reads the current
// state, pending drags included. The callbacks hold this, so they are valid only as long as the
// controller lives.
MixEditorController::MixEditorController (AppState& s)
    : app (s), lib (s.library()),
      audition (s.library(), s.engine(), &s.preview(),
                MixAudition::Source { [this] { return static_cast<const ombrex::Mix*> (mix()); }, [this] { return timeline(); } })
{
    audition.onSelectTransition = [this] (const juce::String& id) { selectTransition (id); };
    audition.onChange = [this] { changed(); };
}

MixEditorController::~MixEditorController() = default;

// Doubling turns half steps into whole numbers for the rounding: 123.3 becomes 246.6, then 247,
// then 123.5.
double MixEditorController::nearestHalf (double bpm) noexcept
{
    return std::round (bpm * 2.0) / 2.0;
}

// The pointer leads into the library, so fetch it again after adding a mix, as addTracks() does,
// instead of keeping it.
ombrex::Mix* MixEditorController::mix() const
{
    if (lib.mixes().empty())
        return nullptr;
    if (auto* m = lib.mix (app.currentMix()))
        return m;
    return lib.mix (lib.mixes().front().id);
}

// The four base stems are the answer for a missing mix, entry or track as well as for a track with
// a stem count of 0.
std::vector<ombrex::StemKind> MixEditorController::stemsOf (const juce::String& entryId) const
{
    if (const auto* m = mix())
        for (const auto& entry : m->entries)
            if (entry.id == entryId)
            {
                if (const auto* track = lib.track (entry.track); track != nullptr && track->stemCount > 0)
                    return ombrex::stemList (track->stemCount);
                break;
            }
    return ombrex::stemList (4);
}

int MixEditorController::entryIndex (const juce::String& entryId) const
{
    if (const auto* m = mix())
        for (size_t i = 0; i < m->entries.size(); ++i)
            if (m->entries[i].id == entryId)
                return (int) i;
    return -1;
}

// Pending drags are applied to a copy of the mix, so the layout previews them while the library
// keeps the old values until commitDrags(). Without a drag the copy is skipped.
ombrex::MixTimeline MixEditorController::timeline() const
{
    const auto* m = mix();
    if (m == nullptr)
        return ombrex::MixTimeline ({}, ombrex::MixTimeline::defaultMasterBPM, false);
    if (! drag && ! resize)
        return lib.timeline (*m);

    auto copy = *m;
    for (auto& entry : copy.entries)
    {
        if (drag && entry.id == drag->first)
            entry.offsetBars = drag->second;
        if (resize && entry.id == resize->first)
            entry.transition.bars = resize->second;
    }
    return lib.timeline (copy);
}

// A stored empty set is returned as it is, so an entry can be set to show no lanes; the volume and
// pan default applies only without a record.
std::set<ombrex::AutoParam> MixEditorController::paramsShown (const juce::String& entryId) const
{
    const auto found = shownParams.find (entryId);
    if (found != shownParams.end())
        return found->second;
    return { ombrex::AutoParam::volume, ombrex::AutoParam::pan };
}

void MixEditorController::changed()
{
    if (onChange)
        onChange();
}

// A transition and a block are never selected together through these two methods: selecting one
// clears the other before listeners are told.
void MixEditorController::selectTransition (const juce::String& entryId)
{
    transitionSelected = entryId;
    entrySelected = {};
    changed();
}

void MixEditorController::selectTrack (const juce::String& entryId)
{
    entrySelected = entryId;
    transitionSelected = {};
    changed();
}

void MixEditorController::clearSelection()
{
    transitionSelected = {};
    entrySelected = {};
}

void MixEditorController::toggleExpanded (const juce::String& entryId)
{
    if (expanded.count (entryId) > 0)
        expanded.erase (entryId);
    else
        expanded.insert (entryId);
}

void MixEditorController::setParamsShown (const juce::String& entryId, std::set<ombrex::AutoParam> params)
{
    shownParams[entryId] = std::move (params);
}

bool MixEditorController::clockInBars() const
{
    return app.settings()->getBoolValue ("mix.clockBars", false);
}

void MixEditorController::setClockInBars (bool bars)
{
    app.settings()->setValue ("mix.clockBars", bars);
}

juce::String MixEditorController::splittingTrack() const
{
    return app.stems().runningTrack();
}

// The current mix and the cleared view state are in place before onMixChanged runs, so a listener
// that calls mix() already gets the new one.
void MixEditorController::showMix (const juce::String& mixId)
{
    app.setCurrentMix (mixId);
    transitionSelected.clear();
    entrySelected.clear();
    expanded.clear();
    if (onMixChanged)
        onMixChanged();
}

// Holds one block drag at a time: each call replaces the last, and the offset is the final value
// for the entry, not a step added to it.
void MixEditorController::dragBlock (const juce::String& entryId, int offsetBars)
{
    drag = std::make_pair (entryId, offsetBars);
}

void MixEditorController::dragTransitionLength (const juce::String& entryId, int bars)
{
    resize = std::make_pair (entryId, bars);
}

void MixEditorController::cancelDrags() noexcept
{
    drag.reset();
    resize.reset();
}

// Both drags are found by id, so one whose entry has gone is dropped without effect. They are
// cleared before edited(), so a timeline built from then on comes from the mix alone.
void MixEditorController::commitDrags()
{
    if (auto* m = mix())
    {
        if (resize)
            if (const int index = entryIndex (resize->first); index >= 0)
                m->entries[(size_t) index].transition.bars = resize->second;
        if (drag)
            if (const int index = entryIndex (drag->first); index >= 0)
                m->entries[(size_t) index].offsetBars = drag->second;
    }
    cancelDrags();
    edited();
}

bool MixEditorController::resetBeatGrid (const juce::String& trackId)
{
    const auto* track = lib.track (trackId);
    // First beats closer than a microsecond count as equal, which avoids a save and a replay for a
    // difference that is mere rounding.
    if (track == nullptr || ! track->detectedFirstBeat || std::abs (*track->detectedFirstBeat - track->firstBeat) < 1e-6)
        return false;
    return setFirstBeat (trackId, *track->detectedFirstBeat);
}

bool MixEditorController::setFirstBeat (const juce::String& trackId, double seconds)
{
    if (! lib.setFirstBeat (trackId, seconds))
        return false;
    // The library has already saved and announced the change, so only the audition's replay
    // remains; calling edited() here would save and broadcast a second time.
    if (audition.isPlaying())
        audition.edited();
    return true;
}

void MixEditorController::splitStems (const juce::String& trackId)
{
    app.stems().split ({ trackId });
}

void MixEditorController::togglePreview (const juce::String& trackId, const juce::File& file)
{
    app.preview().toggle (trackId, file);
}

void MixEditorController::edited()
{
    lib.save();
    lib.sendChangeMessage();
    if (audition.isPlaying())
        audition.edited();
}

// The name counts the existing mixes: with two in the library the new one is "Mix 3". Drags are
// not touched here.
void MixEditorController::newMix()
{
    const auto name = "Mix " + juce::String ((int) lib.mixes().size() + 1);
    app.setCurrentMix (lib.newMix (name, {}).id);
    transitionSelected = {};
    entrySelected = {};
    expanded.clear();
    if (onMixChanged)
        onMixChanged();
}

void MixEditorController::addTracks (const juce::StringArray& trackIds)
{
    auto* m = mix();
    if (m == nullptr)
    {
        newMix();
        // Asked again because newMix() has just created the mix and made it current.
        m = mix();
        if (m == nullptr)
            return;
    }
    for (const auto& id : trackIds)
        if (lib.track (id) != nullptr)
            lib.append (*m, id);

    // A mix holding a single entry takes its master tempo from that track, so a first track at
    // 127.8 BPM sets 128.0. The test runs after the appends: adding two tracks at once to an empty
    // mix leaves the tempo as it was.
    if (m->entries.size() == 1)
        if (const auto* track = lib.track (m->entries.front().track); track != nullptr && track->bpm)
            m->masterBPM = nearestHalf (*track->bpm);
    edited();
}

// Works by moving the entry's cue-in, since the cue-in sits where the incoming transition starts.
// The first entry is refused because nothing leads into it. A track without a beat grid or without
// a drop section is refused before anything is written.
bool MixEditorController::lineUpDrop (const juce::String& entryId)
{
    auto* m = mix();
    const int index = entryIndex (entryId);
    if (m == nullptr || index < 1)
        return false;
    auto& entry = m->entries[(size_t) index];
    const auto* track = lib.track (entry.track);
    if (track == nullptr)
        return false;
    const auto grid = track->grid();
    if (! grid)
        return false;

    const auto sections = ombrex::Structure::sections (lib.waveform (track->id), *grid);
    const auto drop =
        std::find_if (sections.begin(), sections.end(), [] (const auto& s) { return s.kind == ombrex::Structure::drop; });
    if (drop == sections.end())
        return false;

    // Beats become bars of four, rounded to a whole bar. A drop at beat 128 is bar 32; with a
    // 16-bar transition the cue-in is bar 16, so the drop arrives just as the transition ends. If
    // the drop comes earlier than the transition is long, the cue-in stops at 0 and the drop falls
    // inside the transition.
    const double dropBar = std::round (grid->beatAt (drop->time) * 0.25);
    const double cueIn = std::max (0.0, dropBar - m->entries[(size_t) index - 1].transition.bars);
    entry.cueIn = cueIn;
    // A leftover offset would shift the drop away from the transition's end, and a joined entry
    // would have a seam instead of a transition.
    entry.offsetBars = 0;
    entry.joined = false;
    edited();
    return true;
}

void MixEditorController::removeEntry (const juce::String& entryId)
{
    auto* m = mix();
    if (m == nullptr)
        return;
    auto& entries = m->entries;
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.id == entryId; }),
                   entries.end());
    if (entrySelected == entryId)
        entrySelected.clear();
    if (transitionSelected == entryId)
        transitionSelected.clear();
    expanded.erase (entryId);
    edited();
}

// The target is an insertion point counted while the entry is still in the list, so both from and
// from + 1 mean its present place and change nothing, not even a save.
void MixEditorController::moveEntry (int from, int to)
{
    auto* m = mix();
    if (m == nullptr)
        return;
    const int n = (int) m->entries.size();
    if (from < 0 || from >= n)
        return;
    int target = 0;
    if (to >= 0)
    {
        target = std::min (to, n);
        if (target == from || target == from + 1)
            return;
    }
    else if (from == 0)
    {
        return;
    }

    auto moved = std::move (m->entries[(size_t) from]);
    m->entries.erase (m->entries.begin() + from);
    // Removing the entry moves later ones down by one. In A B C D, moving 1 to 3 erases B and
    // inserts at 2, giving A C B D.
    const int insertAt = from < target ? target - 1 : target;
    m->entries.insert (m->entries.begin() + insertAt, std::move (moved));
    edited();
}

// Both parts must be longer than half a bar: with cues at 8 and 16 the bar must lie strictly
// between 8.5 and 15.5. A missing cue counts as a very distant one. The negated test also refuses
// a NaN bar, as comparisons with NaN are false.
juce::String MixEditorController::splitEntry (const juce::String& entryId, double bar)
{
    auto* m = mix();
    const int index = entryIndex (entryId);
    if (m == nullptr || index < 0)
        return {};
    auto& entry = m->entries[(size_t) index];
    const double low = entry.cueIn ? *entry.cueIn + 0.5 : -999999999.5;
    const double high = entry.cueOut ? *entry.cueOut : 1.0e9;
    if (! (low < bar && bar < high - 0.5))
        return {};

    // The copy is taken before the first part's cue-out changes, so the second part keeps the
    // original cue-out and transition settings. Its offset is zeroed and it is joined, so it
    // carries straight on from the first.
    auto second = entry;
    second.id = ombrex::newMixIdentifier();
    second.cueIn = bar;
    second.joined = true;
    second.offsetBars = 0;
    entry.cueOut = bar;
    // The id is copied out before the move. The insertion may reallocate the entries, so the
    // reference to the first part must not be used after it.
    const auto id = second.id;
    m->entries.insert (m->entries.begin() + index + 1, std::move (second));
    return id;
}

// Cuts the range out as an entry of its own, then inserts a joined copy after it. With an entry
// from 0 to 32, start 8 and 4 bars, the parts become 0-8, 8-12, 8-12 and 12-32.
void MixEditorController::repeatBars (const juce::String& entryId, double start, int bars)
{
    auto* m = mix();
    const int index = entryIndex (entryId);
    if (m == nullptr || index < 0)
        return;

    auto middle = entryId;
    const auto& entry = m->entries[(size_t) index];
    const double low = entry.cueIn ? *entry.cueIn + 0.5 : -999999999.5;
    // A start within half a bar of the cue-in leaves no room for a front part, so the entry itself
    // serves as the middle. The limit is read before splitting, which may invalidate the entry
    // reference.
    if (low < start)
        if (const auto part = splitEntry (entryId, start); part.isNotEmpty())
            middle = part;
    // The result is not needed: if the end lies too near the cue-out to split, the middle simply
    // runs on to its cue-out.
    splitEntry (middle, start + bars);

    // Looked up by id because the splits have shifted positions.
    const int at = entryIndex (middle);
    if (at < 0)
        return;
    auto copy = m->entries[(size_t) at];
    copy.id = ombrex::newMixIdentifier();
    copy.cueIn = start;
    copy.cueOut = start + bars;
    copy.joined = true;
    copy.offsetBars = 0;
    m->entries.insert (m->entries.begin() + at + 1, std::move (copy));
    edited();
}

// Only proposes: it works on copies, and the caller hands the result to applyOrder(). A mix with
// fewer than two entries comes back unchanged with its own tempo.
std::pair<std::vector<ombrex::MixEntry>, double> MixEditorController::autoOrdered() const
{
    const auto* m = mix();
    if (m == nullptr)
        return { {}, 0.0 };
    if (m->entries.size() < 2)
        return { m->entries, m->masterBPM };

    std::vector<ombrex::MixCandidate> candidates;
    std::vector<ombrex::MixEntry> missing;
    for (const auto& entry : m->entries)
    {
        const auto* track = lib.track (entry.track);
        if (track == nullptr)
        {
            // Without a track there is no tempo, key or energy to order by, so these entries are
            // set aside and appended in their present order.
            missing.push_back (entry);
            continue;
        }
        candidates.push_back ({ entry.id, track->bpm, track->key(), track->energy });
    }

    std::vector<ombrex::MixEntry> result;
    // The candidates carry only what the ordering compares, so each id is mapped back to its full
    // entry.
    for (const auto& c : ombrex::AutoMixer::order (std::move (candidates), m->entries.front().id))
        for (const auto& entry : m->entries)
            if (entry.id == c.id)
            {
                result.push_back (entry);
                break;
            }
    result.insert (result.end(), missing.begin(), missing.end());

    // The mix's tempo stays when the leading track is missing or has no tempo.
    double tempo = m->masterBPM;
    if (! result.empty())
        if (const auto* track = lib.track (result.front().track); track != nullptr && track->bpm)
            tempo = nearestHalf (*track->bpm);
    return { std::move (result), tempo };
}

// A joined entry is skipped first, since the two parts of a split play on without a transition in
// which they could clash.
juce::String MixEditorController::clash (const ombrex::MixEntry& from, const ombrex::MixEntry& into) const
{
    const auto* a = lib.track (from.track);
    const auto* b = lib.track (into.track);
    if (a == nullptr || b == nullptr || into.joined)
        return {};
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
    // Beyond 16 % either way (halves and doubles allowed) the tempo match can't bring one
    // track to the other's tempo; a missing key or tempo never clashes on its own.
    const bool tempo = a->bpm && b->bpm && ! ombrex::TempoMatcher::match (*b->bpm, *a->bpm, 16.0, true).withinRange;
    const auto ka = a->key(), kb = b->key();
    const bool key = ka && kb && ! ka->isCompatible (*kb);
    const auto tempos = a->bpmText() + arrow + b->bpmText() + " BPM";
    const auto keys = ka && kb ? juce::String (ka->camelot()) + arrow + juce::String (kb->camelot()) : juce::String();
    if (key && tempo)
        return keys + " at " + tempos;
    return key ? keys : tempo ? tempos : juce::String();
}

bool MixEditorController::applyOrder (std::vector<ombrex::MixEntry> entries, double tempo)
{
    auto* m = mix();
    if (m == nullptr || entries.size() != m->entries.size())
        return false;

    // The proposal was made from an earlier state of the mix: take the current
    // contents of each entry, in the proposed order, and refuse when the entries
    // themselves changed meanwhile.
    std::vector<ombrex::MixEntry> ordered;
    // Marking matched entries stops one entry from being counted twice: for a current A B, a
    // proposal of A A fails on its second A. With the equal sizes checked above, success means a
    // true reordering.
    std::vector<bool> used (m->entries.size(), false);
    for (const auto& proposed : entries)
    {
        bool found = false;
        for (size_t i = 0; i < m->entries.size() && ! found; ++i)
            if (! used[i] && m->entries[i].id == proposed.id)
            {
                used[i] = true;
                ordered.push_back (m->entries[i]);
                found = true;
            }
        if (! found)
            return false;
    }

    // Nothing has been changed up to here, so a refusal leaves the mix and the earlier undo record
    // intact.
    undoEntries = m->entries;
    undoBPM = m->masterBPM;
    m->entries = std::move (ordered);
    m->masterBPM = tempo;
    autoOrderIds.clear();
    for (const auto& entry : m->entries)
        autoOrderIds.push_back (entry.id);
    edited();
    return true;
}

// Compares ids by position, so adding, removing, moving or splitting entries ends the undo, as
// does switching to a mix with other entries. Changing an entry's contents does not.
bool MixEditorController::canUndoOrder() const
{
    const auto* m = mix();
    if (m == nullptr || autoOrderIds.empty() || autoOrderIds.size() != m->entries.size())
        return false;
    for (size_t i = 0; i < autoOrderIds.size(); ++i)
        if (autoOrderIds[i] != m->entries[i].id)
            return false;
    return true;
}

// Restores the order but not the old contents: the saved entries supply just the sequence of ids,
// and the current entries are copied, so edits made since the reordering survive. The master tempo
// does return to its saved value, replacing a later change.
void MixEditorController::undoOrder()
{
    if (! canUndoOrder())
        return;
    auto* m = mix();
    std::vector<ombrex::MixEntry> restored;
    for (const auto& old : undoEntries)
        for (const auto& entry : m->entries)
            if (entry.id == old.id)
            {
                restored.push_back (entry);
                break;
            }
    if (restored.size() != m->entries.size())
        return;
    m->entries = std::move (restored);
    if (undoBPM)
        m->masterBPM = *undoBPM;
    // Emptying the ids makes canUndoOrder() false, so the same order can't be undone twice.
    autoOrderIds.clear();
    edited();
}

namespace MixDraw
{
juce::String clock (double seconds)
{
    // The cap keeps the conversion to a 64-bit integer within range, and infinity counts as 0 like
    // NaN. Fractions are cut off, not rounded: 3725.9 gives 3725, shown as 62:05.
    const auto s = seconds > 0.0 && std::isfinite (seconds) ? (juce::int64) std::min (seconds, 1.0e15) : (juce::int64) 0;
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}
}
