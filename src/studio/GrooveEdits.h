#pragma once
#include "sampler/Groove.h"
#include <deque>
#include <functional>

namespace ombrex::sampler
{
class GrooveEngine;
}
class StudioContext;
class GroovePlayer;
class StudioMicrophone;

/** Edits of the groove with their own undo history, the selected track, phrase and clip,
    and the monitoring of the selected track's input. Message thread. */
class GrooveEdits
{
public:
    GrooveEdits (StudioContext& context, ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                 GroovePlayer& player, StudioMicrophone& microphone);

    /// Remembers the groove before an edit; the same non-empty label again within 999 ms
    /// merges into the step before.
    void checkpointGroove (const juce::String& label);
    /// Nothing is taken back while a take is armed.
    void undoGroove();
    void redoGroove();
    bool canUndoGroove() const noexcept { return ! grooveUndo.empty(); }
    bool canRedoGroove() const noexcept { return ! grooveRedo.empty(); }

    /// Places a phrase as a clip of its own length on a lane.
    void place (int track, const juce::String& phraseId, int bar);
    /// The groove's length (1..256 bars); clips past the end are cut back or dropped.
    void setGrooveBars (int bars);
    void editTrack (int track, const std::function<void (ombrex::sampler::GrooveTrack&)>& edit);
    /// Changes the clip of `track` covering `bar`; nothing without one.
    void editClip (int track, int bar, const std::function<void (ombrex::sampler::Clip&)>& edit);

    /// The selected track (-1 none); pushMonitor publishes what it monitors.
    int selectedTrack() const noexcept { return selectedTrackIndex; }
    void selectTrack (int track) noexcept { selectedTrackIndex = track; }
    /// The selected phrase's id ("" none).
    const juce::String& selectedPhrase() const noexcept { return selectedPhraseId; }
    void selectPhrase (const juce::String& id) { selectedPhraseId = id; }
    /// The clip the clip editor shows: its track (-1 none) and a bar it covers.
    int selectedClipTrack() const noexcept { return clipTrack; }
    int selectedClipBar() const noexcept { return clipBar; }
    void selectClip (int track, int bar) noexcept
    {
        clipTrack = track;
        clipBar = bar;
    }

    /// Publishes which lane passes its input through and how (the selected track when
    /// its monitor is on, else none).
    void pushMonitor();

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    GroovePlayer& player;
    StudioMicrophone& microphone;
    std::deque<ombrex::sampler::Groove> grooveUndo, grooveRedo;
    juce::String lastGrooveLabel;
    uint32_t lastGrooveTime = 0;
    bool grooveUndoReported = false;
    int selectedTrackIndex = -1;
    juce::String selectedPhraseId;
    int clipTrack = -1;
    int clipBar = 0;

    void restoreGroove (ombrex::sampler::Groove g);
};
