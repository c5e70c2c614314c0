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
class StudioTempo;

/** Edits of the groove with their own undo history, the selected track, phrase and clip,
    and the monitoring of the selected track's input. Each edit takes its undo step,
    republishes what it changed, marks the groove changed and sends one change message.
    Message thread. */
class GrooveEdits
{
public:
    GrooveEdits (StudioContext& context, ombrex::sampler::Groove& groove, ombrex::sampler::GrooveEngine& grooveEngine,
                 GroovePlayer& player, StudioMicrophone& microphone, StudioTempo& tempo);

    /// Remembers the groove before an edit; the same non-empty label again within 999 ms
    /// merges into the step before.
    void checkpointGroove (const juce::String& label);
    /// Nothing is taken back while a take is armed.
    void undoGroove();
    void redoGroove();
    bool canUndoGroove() const noexcept { return ! grooveUndo.empty(); }
    bool canRedoGroove() const noexcept { return ! grooveRedo.empty(); }

    /// Makes a whole groove current, one put together elsewhere: the undo history is
    /// forgotten, the selection keeps what still exists, and the groove is arranged,
    /// published and marked changed.
    void loadGroove (ombrex::sampler::Groove newGroove);

    /// Places a phrase as a clip of its own length on a lane.
    void place (int track, const juce::String& phraseId, int bar);
    /// The groove's length (1..256 bars); clips past the end are cut back or dropped.
    void setGrooveBars (int bars);
    void editTrack (int track, const std::function<void (ombrex::sampler::GrooveTrack&)>& edit);
    /// Changes the clip of `track` covering `bar`; nothing without one.
    void editClip (int track, int bar, const std::function<void (ombrex::sampler::Clip&)>& edit);
    /// Moves the clip of `track` covering `bar` to start at `toBar` on `toTrack` (a clip
    /// it lands on gives way as placing does); nothing without one or when it stays.
    void moveClip (int track, int bar, int toTrack, int toBar);
    /// Takes away the clip of `track` covering `bar`; nothing without one.
    void removeClip (int track, int bar);
    /// Adds an ordinary lane ("Track N") above the recording lanes, while there are fewer
    /// than maxPlainTracks of them and room for one more lane.
    void addTrack();
    /// Adds a recording lane ("Rec N", monitoring on) at the bottom, while there are fewer
    /// than maxRecordingTracks; it is selected when no lane is.
    void addRecordingTrack();
    /// Gives a phrase another name (trimmed); a blank name keeps the old one.
    void renamePhrase (const juce::String& id, const juce::String& name);

    /// The groove's tempo typed in (40..250): the groove stops following the decks and
    /// catches up once the tempo has settled. Typing in a row merges into one undo step.
    void setBpm (double bpm);
    /// The master volume (0..1), published at once; a drag merges into one undo step.
    void setMasterVolume (float volume);
    /// The master limiter on or off, published at once.
    void setLimiter (bool on);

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

    /// Selects the lane takes record onto, or lets go of it when it is the selected one;
    /// selecting a monitored lane switches MIC 1 on. Then publishes the monitoring and
    /// sends a change message.
    void armTrack (int track);

    /// Publishes which lane passes its input through and how (the selected track when
    /// its monitor is on, else none).
    void pushMonitor();

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    ombrex::sampler::GrooveEngine& grooveEngine;
    GroovePlayer& player;
    StudioMicrophone& microphone;
    StudioTempo& tempo;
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
