// Groove edits with their own undo, the groove's selection and input monitoring.
#include "studio/GrooveEdits.h"
#include "core/UsageEvents.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GroovePlayer.h"
#include "studio/StudioContext.h"
#include "studio/StudioMicrophone.h"
#include <algorithm>

using namespace ombrex::sampler;

namespace
{
constexpr int grooveUndoDepth = 12;
}

GrooveEdits::GrooveEdits (StudioContext& c, Groove& g, GrooveEngine& e, GroovePlayer& p, StudioMicrophone& m)
    : context (c), groove (g), grooveEngine (e), player (p), microphone (m)
{
}

void GrooveEdits::checkpointGroove (const juce::String& label)
{
    const auto t = context.now();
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
    grooveRedo.clear();
}

void GrooveEdits::undoGroove()
{
    if (grooveUndo.empty() || grooveEngine.armedTake() != nullptr)
        return;
    auto previous = std::move (grooveUndo.back());
    grooveUndo.pop_back();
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
    lastGrooveLabel = {};
    groove = std::move (g);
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

void GrooveEdits::place (int track, const juce::String& phraseId, int bar)
{
    const auto* phrase = groove.phrase (phraseId);
    if (phrase == nullptr || track < 0 || track >= (int) groove.tracks.size())
        return;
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
    const Clip before = *found;
    Clip clip = before;
    edit (clip);
    clip.bars = std::max (1, clip.bars);
    if (const auto* phrase = groove.phrase (clip.phrase))
        clip.limit (phrase->bars);
    // An edit that changes nothing leaves no undo step behind.
    if (clip == before)
        return;
    checkpointGroove ("clip " + juce::String (track) + ":" + juce::String (before.bar));
    auto& clips = groove.tracks[(size_t) track].clips;
    const auto it = std::find (clips.begin(), clips.end(), before);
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

void GrooveEdits::pushMonitor()
{
    if (selectedTrackIndex >= (int) groove.tracks.size())
        selectedTrackIndex = -1;
    if (selectedTrackIndex >= 0 && selectedTrackIndex < GrooveEngine::laneCount
        && groove.tracks[(size_t) selectedTrackIndex].monitor)
    {
        const auto& t = groove.tracks[(size_t) selectedTrackIndex];
        grooveEngine.monitorInput.store (t.input);
        grooveEngine.monitorStereo.store (t.stereo);
        grooveEngine.monitorLane.store (selectedTrackIndex);
    }
    else
    {
        grooveEngine.monitorInput.store (0);
        grooveEngine.monitorStereo.store (false);
        grooveEngine.monitorLane.store (-1);
    }
}
