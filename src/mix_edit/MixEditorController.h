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
    /// Bounds of pixelsPerBar.
    static constexpr double minPixelsPerBar = 0.4;
    static constexpr double maxPixelsPerBar = 60.0;

    /// Builds the audition player (which adds itself to the engine).
    explicit MixEditorController (AppState& state);
    ~MixEditorController();

    AppState& state;
    ombrex::Library& library;
    juce::String selectedTransition; ///< entry id whose outgoing transition is selected
    juce::String selectedEntry;      ///< entry id of the selected block
    std::set<juce::String> expandedEntries;
    /// Per entry id, the effect lanes shown when expanded; no record shows volume and pan.
    std::map<juce::String, std::set<ombrex::AutoParam>> shownParams;
    double pixelsPerBar = 14.0;
    bool browserShown = true;
    /// A block drag in progress: (entry id, the offset in bars it would get).
    std::optional<std::pair<juce::String, int>> pendingDrag;
    /// A transition-length drag in progress: (entry id, the length it would get).
    std::optional<std::pair<juce::String, int>> pendingResize;
    int viewWidth = 800; ///< the timeline viewport's visible width
    MixAudition audition;
    /// Called after the current mix was created or switched.
    std::function<void()> onMixChanged;
    /// Called after the selection, the zoom or the audition state changed.
    std::function<void()> onChange;
    std::vector<ombrex::MixEntry> undoEntries; ///< the entries before the last auto order
    std::optional<double> undoBPM;
    std::vector<juce::String> autoOrderIds; ///< the entry ids the last auto order produced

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
    /// The shown effect lanes of an entry (volume and pan without a record).
    std::set<ombrex::AutoParam> paramsShown (const juce::String& entryId) const;

    // ---- Selection and notification
    void selectTransition (const juce::String& entryId);
    void selectTrack (const juce::String& entryId);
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

    /// A tempo brought to the nearest multiple of 0.5 (halves away from zero).
    static double nearestHalf (double bpm) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (MixEditorController)
};

namespace MixDraw
{
/// Seconds as minutes, ":" and two-digit seconds ("62:05"); 0:00 for 0 or less and NaN.
juce::String clock (double seconds);
}
