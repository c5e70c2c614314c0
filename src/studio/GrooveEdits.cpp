// Groove edits with their own undo, the groove's selection and input monitoring.
#include "studio/GrooveEdits.h"
#include "core/UsageEvents.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GroovePlayer.h"
#include "studio/StudioContext.h"
#include "studio/StudioMicrophone.h"
#include "studio/StudioTempo.h"
#include <algorithm>

using namespace ombrex::sampler;

namespace
{
// Changes the groove and keeps two bounded histories of whole-groove copies, one for undo and one
// for redo. An edit checks its arguments, takes a checkpoint, changes the groove and then tells
// the player only as much as is needed: a rebuilt arrangement when clips, lanes or tempo changed,
// new gains or master values otherwise. Undo, redo and loading share restoreGroove, which also
// repairs selections that no longer point at anything. The selected lane decides which input the
// engine monitors, so edits that move lanes push the monitor again.
constexpr int grooveUndoDepth = 12;
}

GrooveEdits::GrooveEdits (StudioContext& c, Groove& g, GrooveEngine& e, GroovePlayer& p, StudioMicrophone& m, StudioTempo& t)
    : context (c), groove (g), grooveEngine (e), player (p), microphone (m), tempo (t)
{
}

// Must be called before the change, since it saves the groove as it stands. Calls with the same
// non-empty label in quick succession share one step, so a fader drag is undone in one go; an
// empty label makes a step of its own each time.
void GrooveEdits::checkpointGroove (const juce::String& label)
{
    const auto t = context.now();
    // A difference of 999 still merges, 1000 starts a new step. The time is renewed on each merge,
    // so calls at 0, 800 and 1600 stay one step, holding the groove from before the first. The
    // redo list needs no clearing here: the call that set the label emptied it, and a restore
    // clears the label.
    if (label.isNotEmpty() && label == lastGrooveLabel && (uint32_t) (t - lastGrooveTime) <= 999)
    {
        lastGrooveTime = t;
        return;
    }
    lastGrooveLabel = label;
    lastGrooveTime = t;
    grooveUndo.push_back (groove);
    while ((int) grooveUndo.size() > grooveUndoDepth)
        grooveUndo.pop_front();
    // A new edit starts another line of history; redoing onto it would throw the edit away.
    grooveRedo.clear();
}

void GrooveEdits::undoGroove()
{
    // While a take is armed nothing is restored, as the lanes could be swapped out under it.
    if (grooveUndo.empty() || grooveEngine.armedTake() != nullptr)
        return;
    auto previous = std::move (grooveUndo.back());
    grooveUndo.pop_back();
    // The present groove goes onto the other list before restoreGroove overwrites it, which is
    // what lets redo return to it.
    grooveRedo.push_back (groove);
    while ((int) grooveRedo.size() > grooveUndoDepth)
        grooveRedo.pop_front();
    restoreGroove (std::move (previous));
    if (! grooveUndoReported)
    {
        grooveUndoReported = true;
        Analytics::event ("groove_undo", {});
    }
}

void GrooveEdits::redoGroove()
{
    if (grooveRedo.empty() || grooveEngine.armedTake() != nullptr)
        return;
    auto next = std::move (grooveRedo.back());
    grooveRedo.pop_back();
    grooveUndo.push_back (groove);
    while ((int) grooveUndo.size() > grooveUndoDepth)
        grooveUndo.pop_front();
    restoreGroove (std::move (next));
}

void GrooveEdits::restoreGroove (Groove g)
{
    // Forgetting the label makes the next edit take a step of its own. Otherwise a fader moved
    // just after an undo would merge into a step that has already been taken back.
    lastGrooveLabel = {};
    groove = std::move (g);
    // The selections aren't part of the saved copies, so they can point past the restored groove:
    // lane 3 of a groove that now has three lanes is deselected.
    if (selectedTrackIndex >= (int) groove.tracks.size())
        selectedTrackIndex = -1;
    if (groove.clipAt (clipTrack, clipBar) == nullptr)
        clipTrack = -1;
    if (groove.phrase (selectedPhraseId) == nullptr)
        selectedPhraseId = {};
    pushMonitor();
    player.rebuildArrangement();
    context.markChanged();
}

// Both histories go first, because their copies belong to the former groove. Loading can't be
// undone.
void GrooveEdits::loadGroove (Groove newGroove)
{
    grooveUndo.clear();
    grooveRedo.clear();
    restoreGroove (std::move (newGroove));
}

void GrooveEdits::place (int track, const juce::String& phraseId, int bar)
{
    const auto* phrase = groove.phrase (phraseId);
    if (phrase == nullptr || track < 0 || track >= (int) groove.tracks.size())
        return;
    // The phrase pointer stays good across the checkpoint, which copies the groove and leaves its
    // phrases where they are.
    checkpointGroove ({});
    Clip clip;
    clip.phrase = phraseId;
    clip.bar = bar;
    clip.bars = phrase->bars;
    groove.place (track, clip);
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::setGrooveBars (int bars)
{
    checkpointGroove ({});
    groove.bars = juce::jlimit (1, maxGrooveBars, bars);
    for (int t = 0; t < (int) groove.tracks.size(); ++t)
    {
        auto clips = std::move (groove.tracks[(size_t) t].clips);
        // A moved-from vector has no promised content, so it is cleared before the clips are
        // placed again one by one.
        groove.tracks[(size_t) t].clips.clear();
        for (auto& c : clips)
            if (c.bar < groove.bars)
                groove.place (t, c);
    }
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::editTrack (int track, const std::function<void (GrooveTrack&)>& edit)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    // A copy from before the edit, as the callback may change anything in the lane. Comparing it
    // afterwards tells whether the arrangement must be rebuilt or new gains are enough.
    const auto clips = groove.tracks[(size_t) track].clips;
    checkpointGroove ("track " + juce::String (track));
    edit (groove.tracks[(size_t) track]);
    if (groove.tracks[(size_t) track].clips != clips)
    {
        player.rebuildArrangement();
    }
    else
    {
        player.publishLaneGains();
        // A monitored lane is heard as soon as MIC 1 is on: nothing waits for it.
        if (track == selectedTrackIndex && groove.tracks[(size_t) track].monitor)
            microphone.whenOn (StudioMicrophone::Use::recordOrHear, {});
        pushMonitor();
    }
    context.markChanged();
}

void GrooveEdits::editClip (int track, int bar, const std::function<void (Clip&)>& edit)
{
    const auto* found = groove.clipAt (track, bar);
    if (found == nullptr)
        return;
    // The edit works on a copy, so the lane stays untouched until the result has been limited and
    // found to differ.
    const Clip before = *found;
    Clip clip = before;
    edit (clip);
    clip.bars = std::max (1, clip.bars);
    if (const auto* phrase = groove.phrase (clip.phrase))
        clip.limit (phrase->bars);
    // An edit that changes nothing leaves no undo step behind.
    if (clip == before)
        return;
    // The label names the clip by its lane and its bar before the edit, so quick changes to one
    // clip merge and changes to another don't.
    checkpointGroove ("clip " + juce::String (track) + ":" + juce::String (before.bar));
    auto& clips = groove.tracks[(size_t) track].clips;
    // This finds the clip for certain: `before` was copied from this lane, and the checkpoint
    // doesn't change it.
    const auto it = std::find (clips.begin(), clips.end(), before);
    // With the same start and length the clip can't upset the order or run into a neighbour, so it
    // is replaced where it stands.
    if (clip.bar == before.bar && clip.bars == before.bars)
    {
        *it = clip;
    }
    else
    {
        // A moved or resized clip goes back through place, which keeps the lane sorted
        // and free of overlaps.
        clips.erase (it);
        groove.place (track, clip);
    }
    if (clip.reverse != before.reverse || clip.semitones != before.semitones || clip.cents != before.cents)
    {
        juce::NamedValueSet values;
        values.set ("kind", "pitch_reverse");
        Analytics::event ("groove_clip_edit", values);
    }
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::moveClip (int track, int bar, int toTrack, int toBar)
{
    const auto* found = groove.clipAt (track, bar);
    // The target is compared with the clip's own start and not with the bar asked for. Dropping a
    // clip where it already is leaves no undo step.
    if (found == nullptr || toTrack < 0 || toTrack >= (int) groove.tracks.size() || groove.bars <= 0
        || (toTrack == track && toBar == found->bar))
        return;
    checkpointGroove ({});
    // Copied before removeAt, which takes away the clip that `found` points to.
    auto clip = *found;
    const int from = clip.bar;
    groove.removeAt (track, bar);
    clip.bar = toBar;
    groove.place (toTrack, clip);
    // The selection follows the moved clip if it was the selected one, held to the last bar: a
    // drop at bar 10 of an 8-bar groove selects bar 7.
    if (clipTrack == track && clipBar == from)
        selectClip (toTrack, juce::jmin (toBar, groove.bars - 1));
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::removeClip (int track, int bar)
{
    if (groove.clipAt (track, bar) == nullptr)
        return;
    checkpointGroove ({});
    groove.removeAt (track, bar);
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::addTrack()
{
    int plain = 0, firstRecording = -1;
    for (int i = 0; i < (int) groove.tracks.size(); ++i)
    {
        if (! groove.tracks[(size_t) i].recording)
            ++plain;
        else if (firstRecording < 0)
            firstRecording = i;
    }
    // Two limits apply, one on all lanes and one on the ordinary ones. Reaching either returns
    // before the checkpoint.
    if ((int) groove.tracks.size() > maxTracks - 1 || plain >= maxPlainTracks)
        return;
    checkpointGroove ({});
    GrooveTrack track;
    track.name = "Track " + juce::String (plain + 1);
    // Ordinary lanes stay above the recording lanes.
    const int at = firstRecording < 0 ? (int) groove.tracks.size() : firstRecording;
    groove.tracks.insert (groove.tracks.begin() + at, track);
    // Selections are indexes, so those at or after the new lane move with their lanes. With a
    // recording lane selected at 2 and the new lane put there, the selection becomes 3.
    if (selectedTrackIndex >= at)
        ++selectedTrackIndex;
    if (clipTrack >= at)
        ++clipTrack;
    pushMonitor();
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::addRecordingTrack()
{
    int recording = 0;
    for (const auto& t : groove.tracks)
        recording += t.recording ? 1 : 0;
    if (recording >= maxRecordingTracks || (int) groove.tracks.size() >= maxTracks)
        return;
    checkpointGroove ({});
    GrooveTrack track;
    track.name = "Rec " + juce::String (recording + 1);
    track.recording = true;
    track.monitor = true;
    // Recording lanes are added at the end, so no existing index shifts, unlike in addTrack.
    groove.tracks.push_back (track);
    if (selectedTrackIndex < 0)
        selectedTrackIndex = (int) groove.tracks.size() - 1;
    pushMonitor();
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::renamePhrase (const juce::String& id, const juce::String& name)
{
    checkpointGroove ({});
    const auto trimmed = name.trim();
    for (auto& p : groove.phrases)
        if (p.id == id && trimmed.isNotEmpty())
            p.name = trimmed;
    context.markChanged();
}

void GrooveEdits::setBpm (double bpm)
{
    tempo.setGrooveFollow (false);
    checkpointGroove ("bpm");
    groove.bpm = juce::jlimit (40.0, 250.0, bpm);
    // Told after groove.bpm holds the limited value: 300 has become 250 by now.
    tempo.grooveTempoChanged();
    player.rebuildArrangement();
    context.markChanged();
}

void GrooveEdits::setMasterVolume (float volume)
{
    checkpointGroove ("master");
    groove.masterVolume = (double) juce::jlimit (0.0f, 1.0f, volume);
    // The volume is published on its own. No clip changes, so the arrangement isn't rebuilt while
    // a fader moves.
    player.publishMaster();
    context.markChanged();
}

void GrooveEdits::setLimiter (bool on)
{
    checkpointGroove ({});
    groove.limiter = on;
    player.publishMaster();
    context.markChanged();
}

// Works as a toggle: arming the armed lane deselects it. The selection isn't part of the groove,
// so there is no checkpoint and listeners get a change message without the groove being marked as
// changed.
void GrooveEdits::armTrack (int track)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    if (selectedTrackIndex == track)
    {
        selectedTrackIndex = -1;
    }
    else
    {
        selectedTrackIndex = track;
        if (groove.tracks[(size_t) track].monitor)
            microphone.whenOn (StudioMicrophone::Use::recordOrHear, {});
    }
    pushMonitor();
    context.sendChangeMessage();
}

// Brings the engine in line with the selection and can be called at any time. It first drops an
// index past the last lane, then monitors the selected lane if its monitor switch is on and the
// engine has a lane for it; in other cases it turns monitoring off with -1.
void GrooveEdits::pushMonitor()
{
    if (selectedTrackIndex >= (int) groove.tracks.size())
        selectedTrackIndex = -1;
    if (selectedTrackIndex >= 0 && selectedTrackIndex < GrooveEngine::laneCount
        && groove.tracks[(size_t) selectedTrackIndex].monitor)
    {
        const auto& t = groove.tracks[(size_t) selectedTrackIndex];
        grooveEngine.setMonitor (selectedTrackIndex, t.input, t.stereo);
    }
    else
    {
        grooveEngine.setMonitor (-1, 0, false);
    }
}
