#pragma once
#include "mix_edit/MixEditorController.h"
#include "mix_ui/ExportDialog.h"
#include "mix_ui/MixLibraryBrowser.h"
#include "mix_ui/MixTimelineView.h"
#include "mix_ui/MixToolbar.h"
#include "mix_ui/TrackStemInspector.h"
#include "mix_ui/Tracklist.h"
#include "mix_ui/TransitionInspector.h"
#include "app_state/AppState.h"
#include "render/MixExportJob.h"
#include "ui/Motion.h"
#include <memory>

namespace live
{
class AutoMix;
}

/** The mix editor screen: the toolbar over the middle column, the tracklist on the
    left, the timeline in the middle, the track browser below it behind a resizable
    divider, and on the right the transition or the track stem inspector. It owns
    the controller all panels share, refreshes every panel from one place, follows
    the audition on a 33 ms tick and plays or pauses on Space. The tick (a Motion) runs
    while the audition or a preview plays or a demonstration runs, and for half a second
    after the last input, change or showing of the screen; then it stops. While the
    library has no mix it shows an empty state with a "New mix" key. Message thread only. */
class MixEditorScreen : public juce::Component, public juce::DragAndDropContainer, private juce::ChangeListener
{
public:
    /// decksMix: where the demo hooks hand a mix to the live decks (null: nowhere).
    MixEditorScreen (AppState& state, live::AutoMix* decksMix);
    ~MixEditorScreen() override;

    /// Brings visibility, layout and every panel up to date with the current mix.
    void refresh();
    /// Opens the export sheet of the current mix (the top bar's Export).
    void exportMix() { exportSheets.show (this, {}); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    /// The demo and self-check hooks that OMBREX_DEMO_ variables ask for: build a
    /// mix of the library's analysed tracks, shape it, run the timeline's gesture
    /// checks, play, export or bounce it and hand it to the decks, reporting on
    /// standard output. Called at the end of every timer tick, showing or not.
    void runDemoHooks();
    /// Makes the demo hooks take the current mix as theirs: the next tick shapes and
    /// checks it instead of building one.
    void demoOnCurrentMix() { mixDemoStage = 1; }
    /// 0 not started, 1 mix made, 2 set-up done, 100 off.
    int demoStage() const noexcept { return mixDemoStage; }
    /// Until when (s of the hi-res millisecond counter) the hooks print "[mix] heard" lines.
    double demoLogUntil() const noexcept { return mixLogUntil; }

    /// Starts the timer, or keeps it running for another half second: a change the screen
    /// doesn't hear itself (a preview started from its browser).
    void wake() { motion.wake(); }
    /// Whether the screen's timer runs.
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// Ticks in a row without anything moving after which the timer stops.
    static constexpr int settleTicks = 15;

    /// Pauses the audition when it plays (the live decks ask before an automatic mix starts).
    void pauseIfPlaying() { controller.pauseIfPlaying(); }
    /// The editor's state, read-only: selection, zoom, the audition and the current mix.
    const MixEditorController& editing() const noexcept { return controller; }
    /// Where the grip between the timeline and the track browser is; empty while the browser is hidden.
    juce::Rectangle<int> dividerBounds() const noexcept { return divider; }

private:
    AppState& state;
    live::AutoMix* const decksMix;
    MixEditorController controller;
    /// The export sheets over this editor; they go before the controller they work on.
    ExportSheets exportSheets { controller };
    Tracklist tracklist;
    MixToolbar toolbar;
    MixTimelineView timeline;
    MixLibraryBrowser browser;
    TransitionInspector transitionInspector;
    TrackStemInspector stemInspector;
    ChromeButton newMixButton { "New mix", Icons::Plus, Theme::fx };
    juce::Rectangle<int> divider;

    int mixDemoStage = 0;      ///< 0 not started, 1 mix made, 2 set-up done, 100 off
    double mixLogUntil = 0.0;  ///< "[mix] heard" lines while now (s) is below this
    double mixNextLogAt = 0.0; ///< the earliest moment of the next such line
    bool hasMix = false;
    bool browserWasShown = true;
    int dragStartHeight = -1;
    std::unique_ptr<MixExportRun> demoExport; ///< the demo hooks' export; cancelled when the screen goes
    /// Last: it goes first, before anything its tick reads.
    Motion motion { { 33, settleTicks }, [this] { return tick(); } };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /// The tick's work: the audition followed, the panels' live parts, the demo hooks;
    /// whether anything moves.
    bool tick();

    // The steps of runDemoHooks (MixEditorScreenDemo.cpp) and the timeline's
    // gesture checks (MixEditorScreenChecks.cpp).
    void demoSetUp();
    void printMixSummary();
    void printHeard();
    void checkAutomationLanes (int entry);
    void checkStemDots (int entry);
    void checkGridFlag (const juce::String& value);
    void checkGestures();
};
