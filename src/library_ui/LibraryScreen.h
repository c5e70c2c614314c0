#pragma once
#include "library_ui/FindMusicView.h"
#include "library_ui/ImportChooser.h"
#include "library_ui/LibraryPanel.h"
#include "library_ui/LibrarySidebar.h"
#include "library_ui/SmartCrateDialog.h"
#include "library_ui/TrackInfoSheet.h"
#include "app_state/AppState.h"
#include "core/Liveness.h"
#include "ui/Motion.h"
#include "ui/SheetOverlay.h"

/** Screen 0, the library page: the sidebar on the left and beside it the library panel
    (search, toolbar, track table, preview bar, empty state) or the Find music view.
    It wires the panels to the application state, keeps the preview views in step with
    the preview player, refreshes on library changes (while it is shown; a hidden screen
    catches up when it is shown again), opens the track info sheet in a modal sheet and
    runs the library's demonstration hooks. Message thread. */
class LibraryScreen : public juce::Component, public juce::DragAndDropContainer, private juce::ChangeListener
{
public:
    /// soundPads: the live decks' sound pads that the Find music page sends sounds to (null: none).
    explicit LibraryScreen (AppState& state, OnlineSoundPads* soundPads = nullptr);
    ~LibraryScreen() override;

    /// Opens the info sheet of a library track (replacing an open one); nothing for an unknown id.
    void showInfo (const juce::String& trackId);
    /// The demonstrations the environment asks for, once.
    void runDemoHooks();

    void resized() override;
    void visibilityChanged() override;

    LibrarySidebar& sidebarPanel() noexcept { return sidebar; }
    LibraryPanel& libraryPanel() noexcept { return panel; }
    FindMusicView& findMusicView() noexcept { return findMusic; }
    TrackInfoSheet* openSheet() const noexcept { return sheet; }
    SheetOverlay* sheetOverlay() const noexcept { return overlay.get(); }
    /// The sidebar's new and edit smart crate dialog.
    SmartCrateDialog& crateDialog() noexcept { return crateEditor; }
    /// How often the library's changes have rebuilt the page (tests, benchmarks).
    int refreshes() const noexcept { return refreshCount; }
    /// Whether the preview bar's timer runs (only while a library preview plays and the
    /// panel shows).
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// The timer's pace in milliseconds (0 when it doesn't run).
    int tickMilliseconds() const noexcept { return motion.interval(); }
    /// The timer's pace while a preview plays: its marker and time move a few times a second.
    static constexpr int previewStepMilliseconds = 300;

private:
    AppState& state;
    LibrarySidebar sidebar;
    LibraryPanel panel;
    FindMusicView findMusic;
    ImportChooser importChooser { state };
    SmartCrateDialog crateEditor { state };
    std::unique_ptr<SheetOverlay> overlay;
    TrackInfoSheet* sheet = nullptr;
    std::function<void()> earlierPreviewCallback;
    bool demoPending = false;
    bool stale = false;
    int refreshCount = 0;
    uint64_t changesSeen = 0; ///< the library's changeCount the rows have taken in
    ombrex::Liveness liveness;
    /// The preview's markers and time; last: it goes first, before anything its tick reads.
    Motion motion { { previewStepMilliseconds, 1 }, [this] { return followPreview(); }, Motion::Start::atRest };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /// The tick: the preview views take their look; whether the preview still plays.
    bool followPreview();
    void previewChanged();
    /// Runs the timer while a preview plays and the panel shows, else stops it.
    void followPreviewWhilePlaying();
    void showFindMusic (bool shown);
    /// Shows the Find music view or the library panel as the state's flag says.
    void followFindMusic();
    void openMix (const juce::String& mixId);
    void load (const juce::String& trackId, int deck);
    void exportTracks (TrackTable::HardwareExport kind, const juce::StringArray& ids);
    void closeSheet();
};
