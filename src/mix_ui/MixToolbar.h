#pragma once
#include "mix_edit/MixEditorController.h"
#include "ui/Buttons.h"
#include "ui/TransportButtons.h"
#include "ui/TypedText.h"
#include <array>
#include <functional>
#include <optional>

/** The strip across the top of the mix editor: transport with its play menu,
    previous and next transition, the position clock (time or bars, editable), the
    mix name with the mix menu, the master tempo (typed, nudged, stepped or
    dragged), zoom, the browser toggle and Auto order with its undo. It keeps no
    mix data: every action goes through the controller, and the mix is always the
    controller's current one. Message thread only. */
class MixToolbar : public juce::Component
{
public:
    /** A text field laid over the clock or the tempo; Up and Down nudge when onNudge is set. */
    class FieldEditor : public juce::TextEditor
    {
    public:
        /// direction +1 or -1, fine while Shift is held.
        std::function<void (int, bool)> onNudge;
        bool keyPressed (const juce::KeyPress&) override;
    };

    /** The TIME / BARS switch of the clock. */
    class UnitSwitch : public PressButton
    {
    public:
        /// Shows "BARS" (true) or "TIME" and repaints.
        void showBars (bool bars)
        {
            showsBars = bars;
            repaint();
        }

    protected:
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        bool showsBars = false;
    };

    /** The key that shows or hides the track browser. */
    class BrowserToggle : public PressButton
    {
    public:
        /// Lights the key while the browser shows, and repaints.
        void showOpen (bool open)
        {
            browserOpen = open;
            repaint();
        }

    protected:
        void paintButton (juce::Graphics&, bool over, bool down) override;

    private:
        bool browserOpen = true;
    };

    explicit MixToolbar (MixEditorController& controller);
    ~MixToolbar() override;

    /// Syncs every widget with the controller; called by the screen's refresh.
    void update();
    /// Refreshes the play key and the clock text; called by the screen's timer.
    void tick();
    /// The clock's text of the position (current) or of the mix length.
    juce::String clockText (bool current) const;
    /// Applies the clock editor's text: seeks to the time or bar it names.
    void commitClock();
    /// Sets the master tempo rounded to 0.1 (fine) or 0.5, within 60..200, and saves.
    void setBPM (double bpm, bool fine);
    /// Opens a field editor over an area (nothing without a mix).
    void startEditing (FieldEditor& editor, juce::Rectangle<int> area);
    /// The play key's drop-down: ways to start and looping a transition.
    void showPlayMenu();
    /// The mix menu: switch mix, rename, new mix.
    void showMixMenu();
    /// The auto-order preview in a call-out box at the Auto order key.
    void showAutoOrder();
    /// The play menu's items; built fresh from the controller at every opening.
    juce::PopupMenu playMenu();
    juce::PopupMenu mixMenu();
    /// Zooms the timeline by a factor (0.4..60 px per bar) and notifies.
    void zoomBy (double factor);
    /// Fits the whole mix into the timeline's visible width.
    void fitZoom();
    /// The transport key's click (shift: from the selected track or transition).
    void pressPlay (bool onChevron, bool shift);
    /// Drives the clock, transition jumps, tempo, zoom and auto order the way their
    /// controls do and prints what each step gave as "[toolbar]" lines; leaves the
    /// mix's order and (to the half BPM) its tempo as they were.
    void selfCheck();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /// Whether the last layout had room for the "BPM" caption by the tempo.
    bool showsBpmLabel() const noexcept { return showBpmLabel; }
    /// Whether the last layout squeezed the play key to its icon and tightened the gaps.
    bool isCompact() const noexcept { return compact; }

private:
    TransportButton playButton { "Play", Icons::Play, Theme::transport };
    IconButton prevButton, nextButton;
    FieldEditor clockEditor, bpmEditor;
    UnitSwitch unitSwitch;
    juce::TextEditor nameEditor;
    IconButton mixMenuButton;
    Stepper bpmStepper;
    IconButton zoomOutButton, zoomInButton, fitButton;
    BrowserToggle browserToggle;
    ChromeButton autoOrderButton { "Auto order", Icons::Wand, juce::Colour (0xfff5811f) };
    ChromeButton undoOrderButton { "Undo", std::nullopt, juce::Colour (0xffebebeb) };
    juce::Rectangle<int> clockArea, bpmArea;
    std::array<juce::Rectangle<int>, 3> separators;
    bool showBpmLabel = true;
    bool compact = false;
    MixEditorController& controller;
    juce::String clockTextCache;
    double dragStartBpm = 0.0;
    bool draggingBpm = false, bpmPressed = false;
    int bpmClickCount = 0;
    /// The mix's name and the typed tempo, each committed on leaving and at the quit.
    TypedText::Fields nameTyping { [this] { storeName(); } }, bpmTyping { [this] { storeTypedBpm(); } };

    bool clockBars() const;
    /// The typed name, when it is one and another than the mix's.
    void storeName();
    /// Return in the tempo field: the typed tempo goes in and the field closes.
    void commitTypedBpm();
    /// The typed tempo, when it is within 60..200.
    void storeTypedBpm();
    void storeBpm (double bpm);
    void placeEditor (FieldEditor& editor, juce::Rectangle<int> area);
    void hideEditor (FieldEditor& editor);
    void setupField (FieldEditor& editor);
    void runDemoHook (const juce::String& value);
};

namespace MixToolbarMath
{
/// A typed position: a time ("2:11", "1:02:03", "2:11.5") or a bar with an optional
/// beat ("57", "57.3", "bar 9") against the timeline; nothing for anything else.
std::optional<double> parseClock (const juce::String& text, const ombrex::MixTimeline& timeline);

/// The tempo a drag of dy pixels (down positive) from startBpm gives: 0.5 BPM per
/// 6 px, 0.1 with fine, rounded to that step and limited to 60..200.
double draggedBpm (double startBpm, int dy, bool fine);

/// A typed or stepped tempo rounded to 0.1 (fine) or 0.5 and limited to 60..200.
double roundedBpm (double bpm, bool fine);

/** The start points of the play menu and of a shift-click (seconds of mix time). */
struct StartPoints
{
    std::optional<double> trackStart;
    std::optional<double> leadIn;                        ///< a bar before the transition, never before 0
    std::optional<std::pair<double, double>> transition; ///< (start, end)
};

/// The start points for the controller's selection in the current mix.
StartPoints startPoints (const MixEditorController& controller);
}
