#pragma once
#include "render/MixAudition.h"
#include "app_state/AppState.h"
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/** The state and the edit operations of the mix editor: selection, zoom, expanded
    entries and their shown effect lanes, drags in progress, the audition and the
    one-step undo of an auto order. One per mix editor screen; every panel of the
    screen gets it by reference.

    The mix itself is never cached: it lives in the library and is looked up again
    on every call through mix(), so edits made elsewhere are seen at once. Which mix
    is current is AppState::currentMix. Selections, expanded entries and drags are
    kept as entry ids; operations that no longer find them do nothing.

    Message thread only. The audition's render thread works on its own copy of the
    timeline, so edits never race with rendering. */
class MixEditorController
{
public:
    /// Bounds of pixelsPerBar().
    static constexpr double minPixelsPerBar = 0.4;
    static constexpr double maxPixelsPerBar = 60.0;

    /// Builds the audition player (which adds itself to the engine).
    explicit MixEditorController (AppState& state);
    ~MixEditorController();

    /// Called after the current mix was created or switched.
    std::function<void()> onMixChanged;
    /// Called after the selection, the zoom or the audition state changed.
    std::function<void()> onChange;

    // ---- Queries
    /// The current mix: AppState::currentMix, else the library's first mix, else null.
    ombrex::Mix* mix() const;
    /// The stem kinds of the entry's track split; the four base stems otherwise.
    std::vector<ombrex::StemKind> stemsOf (const juce::String& entryId) const;
    /// Index of the entry in the current mix; -1 when absent.
    int entryIndex (const juce::String& entryId) const;
    /// The current mix laid out, with a pending drag or resize applied.
    ombrex::MixTimeline timeline() const;
    /// The auto order's proposal for the current mix: (entries, master tempo). The
    /// first entry stays first; entries of missing tracks go last.
    std::pair<std::vector<ombrex::MixEntry>, double> autoOrdered() const;
    /// Whether the last applied auto order can still be undone.
    bool canUndoOrder() const;
    /// What clashes where one entry leads into the next: tempos too far apart to match
    /// ("130.0 → 168.1 BPM"), keys that don't mix ("1B → 9B"), or both ("8A → 3B at
    /// 120.0 → 160.0 BPM"). Empty when nothing clashes, when a track is missing and when
    /// `into` carries straight on from `from` without a transition.
    juce::String clash (const ombrex::MixEntry& from, const ombrex::MixEntry& into) const;
    /// The shown effect lanes of an entry (volume and pan without a record).
    std::set<ombrex::AutoParam> paramsShown (const juce::String& entryId) const;
    /// The library the mixes and their tracks live in, to read.
    const ombrex::Library& library() const noexcept { return lib; }
    /// A track's waveform overview (loaded on first use; empty when there is none).
    const ombrex::Waveform& waveform (const juce::String& trackId) const { return lib.waveform (trackId); }
    /// The cover art of the library's tracks.
    ArtworkCache& artwork() const { return app.artwork(); }
    /// The library preview, to show what it plays.
    const PreviewPlayer& preview() const noexcept { return app.preview(); }
    /// The track the stem service is splitting now; empty when none.
    juce::String splittingTrack() const;
    /// Whether the clock shows bars and beats rather than time (a setting).
    bool clockInBars() const;

    // ---- View state
    /// Entry id whose outgoing transition is selected; empty when none.
    const juce::String& selectedTransition() const noexcept { return transitionSelected; }
    /// Entry id of the selected block; empty when none.
    const juce::String& selectedEntry() const noexcept { return entrySelected; }
    /// The entries shown with their lanes.
    const std::set<juce::String>& expandedEntries() const noexcept { return expanded; }
    bool isExpanded (const juce::String& entryId) const { return expanded.count (entryId) > 0; }
    double pixelsPerBar() const noexcept { return zoom; }
    bool browserShown() const noexcept { return browserVisible; }
    /// A block drag in progress: (entry id, the offset in bars it would get).
    const std::optional<std::pair<juce::String, int>>& pendingDrag() const noexcept { return drag; }
    /// The timeline viewport's visible width.
    int viewWidth() const noexcept { return visibleWidth; }

    // ---- Selection, view and notification
    void selectTransition (const juce::String& entryId);
    void selectTrack (const juce::String& entryId);
    /// Selects nothing; does not notify.
    void clearSelection();
    /// Clears the block selection only (a transition stays selected); does not notify.
    void deselectEntry() { entrySelected.clear(); }
    /// Shows the entry's lanes; does not notify.
    void expand (const juce::String& entryId) { expanded.insert (entryId); }
    /// Shows or hides the entry's lanes; does not notify.
    void toggleExpanded (const juce::String& entryId);
    /// Sets the effect lanes shown for the entry when expanded; does not notify.
    void setParamsShown (const juce::String& entryId, std::set<ombrex::AutoParam> params);
    /// Sets the zoom as given (the views keep it within bounds); does not notify.
    void setPixelsPerBar (double px) noexcept { zoom = px; }
    void setBrowserShown (bool shown) noexcept { browserVisible = shown; }
    void setViewWidth (int width) noexcept { visibleWidth = width; }
    /// Makes the clock show bars and beats, or time (a setting).
    void setClockInBars (bool bars);
    /// Switches to another mix of the library: selects nothing, collapses every entry
    /// and calls onMixChanged.
    void showMix (const juce::String& mixId);
    /// A block drag: the entry would get the offset (the timeline shows it, the mix is unchanged).
    void dragBlock (const juce::String& entryId, int offsetBars);
    /// A transition-length drag: the entry's transition would get the length.
    void dragTransitionLength (const juce::String& entryId, int bars);
    /// Drops the drags in progress without changing the mix.
    void cancelDrags() noexcept;
    /// Writes the drags in progress into the mix, ends them and saves (edited()).
    void commitDrags();
    /// Calls onChange when set.
    void changed();
    /// The one call after every in-place edit of the current mix: saves the library,
    /// broadcasts its change and, while auditioning, replays 250 ms after the last edit.
    void edited();

    // ---- Edits
    void newMix();
    /// Appends the library's tracks among the ids (in order, repeats kept) to the
    /// current mix, or to a new one when there is none.
    void addTracks (const juce::StringArray& trackIds);
    /// Cues the entry so its first drop lands right after the incoming transition;
    /// false (nothing changed) when that is not possible.
    bool lineUpDrop (const juce::String& entryId);
    /// Removes the entry from the current mix, with its selection and expansion, and saves.
    void removeEntry (const juce::String& entryId);
    /// Moves entry `from` to the insertion point `to` (0..n; negative means the front).
    void moveEntry (int from, int to);
    /// Splits the entry at a track bar; returns the second part's id or empty. Does
    /// not save: the caller follows with edited().
    juce::String splitEntry (const juce::String& entryId, double bar);
    /// Makes `bars` bars from `start` (track bars) play twice in a row.
    void repeatBars (const juce::String& entryId, double start, int bars);
    /// Puts the current entries into the order of the given ones (matched by id) and
    /// sets the master tempo. Refuses (false) when the given ids are not exactly the
    /// current ones, so a stale proposal never overwrites an edit made meanwhile.
    bool applyOrder (std::vector<ombrex::MixEntry> entries, double tempo);
    void undoOrder();
    /// Moves the track's beat grid back to the detected first beat; false (nothing
    /// changed) when there is no such track or it already sits there.
    bool resetBeatGrid (const juce::String& trackId);
    /// Puts the track's first beat there (the timeline's grid-flag drag), saved and announced
    /// by the library; while auditioning, replays as after an edit. False when there is no such track.
    bool setFirstBeat (const juce::String& trackId, double seconds);
    /// Asks the stem service to split the track's stems.
    void splitStems (const juce::String& trackId);
    /// Plays the library track in the preview, or stops it when it plays.
    void togglePreview (const juce::String& trackId, const juce::File& file);

    // ---- Audition (the state lives in `audition`)
    bool isPlaying() const noexcept { return audition.isPlaying(); }
    void play (double seconds) { audition.play (seconds); }
    void pause() { audition.pause(); }
    /// Pauses the audition when it plays (the live decks ask before an automatic mix starts).
    void pauseIfPlaying()
    {
        if (audition.isPlaying())
            audition.pause();
    }
    void seek (double seconds) { audition.seek (seconds); }
    double currentSeconds() const { return audition.currentSeconds(); }
    const juce::String& positionMix() const noexcept { return audition.positionMixId(); }
    /// -1 jumps back, anything else forward, to a transition start, and selects it.
    void jumpTransition (int direction) { audition.jumpTransition (direction); }
    /// (seconds, outgoing entry id) of every transition region, split seams included.
    std::vector<std::pair<double, juce::String>> transitionStarts() const { return audition.transitionStarts(); }
    /// Loops (start, end) in seconds; end must lie more than 0.25 s after start.
    void setLoop (double start, double end) { audition.setLoop (start, end); }
    const std::optional<std::pair<double, double>>& currentLoop() const noexcept { return audition.currentLoop(); }
    /// A library change: the audition replays when a track of the playing mix got stems.
    void libraryChanged() { audition.libraryChanged(); }
    /// The screen's tick: the audition follows its player.
    void follow() { audition.follow(); }
    /// The audition's player, to read what it plays.
    const MixPlayer& player() const noexcept { return audition.mixPlayer(); }
    /// The audition limiter's lowest gain since the last call (audio thread written), then resets it.
    float takePeakGain() noexcept { return audition.mixPlayer().takePeakGain(); }

    /// A tempo brought to the nearest multiple of 0.5 (halves away from zero).
    static double nearestHalf (double bpm) noexcept;

private:
    AppState& app;
    ombrex::Library& lib;
    juce::String transitionSelected;
    juce::String entrySelected;
    std::set<juce::String> expanded;
    /// Per entry id, the effect lanes shown when expanded; no record shows volume and pan.
    std::map<juce::String, std::set<ombrex::AutoParam>> shownParams;
    double zoom = 14.0;
    bool browserVisible = true;
    std::optional<std::pair<juce::String, int>> drag;
    std::optional<std::pair<juce::String, int>> resize;
    int visibleWidth = 800;
    MixAudition audition;
    std::vector<ombrex::MixEntry> undoEntries; ///< the entries before the last auto order
    std::optional<double> undoBPM;
    std::vector<juce::String> autoOrderIds; ///< the entry ids the last auto order produced

    JUCE_DECLARE_NON_COPYABLE (MixEditorController)
};

namespace MixDraw
{
/// Seconds as minutes, ":" and two-digit seconds ("62:05"); 0:00 for 0 or less and NaN.
juce::String clock (double seconds);
}
