#pragma once
#include "app_state/AppState.h"
#include "sampler_ui/ArpPage.h"
#include "sampler_ui/BusPage.h"
#include "sampler_ui/FxRackPanel.h"
#include "sampler_ui/InstrumentPage.h"
#include "sampler_ui/MixerPage.h"
#include "sampler_ui/ModPage.h"
#include "sampler_ui/PerformPage.h"
#include "sampler_ui/ShapePage.h"
#include "sampler_ui/SongPage.h"
#include "sampler_ui/SynthPage.h"
#include "sampler_ui/SamplerWidgets.h"
#include "sampler_ui/StepDetailRow.h"
#include "sampler_ui/TrackPicker.h"
#include "sampler_ui/WaveView.h"
#include "ui/Buttons.h"
#include "ui/Motion.h"
#include "ui/TypedText.h"
#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace ombrex::sampler
{
class PadEngine;
}
class SamplerStudio;
class PadEdits;
class PadPlaying;
class PadSelection;
class StudioSampling;

/** The pads screen (screen 3): a track picker with chop and capture controls, the 4 x 4
    pads of the current bank with the bank keys, the selected pad's sound, and the pattern
    area whose tabs show the step pattern or a kit page. It keeps no sampler data: every
    value is read from the studio, which it follows through its change messages, and
    every edit goes through the studio's parts. While the screen is visible a 33 ms tick
    (a Motion) repaints the parts of the live views that look different from their last
    paint, so nothing is painted while nothing plays. Message thread. */
class PadsScreen : public juce::Component, public juce::DragAndDropContainer, private juce::ChangeListener
{
public:
    /// Whether a key code is down now: the system's keyboard unless a test holds keys itself.
    using KeyQuery = std::function<bool (int keyCode)>;
    explicit PadsScreen (
        AppState& state, KeyQuery isKeyDown = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); });
    ~PadsScreen() override;

    /** A titled card holding one area of the screen, with its help button. */
    class Panel : public juce::Component
    {
    public:
        Panel();
        /// The card's title, painted at its top left (empty: none); repaints when it changed.
        void setHeading (const juce::String& text);
        const juce::String& heading() const noexcept { return title; }
        /// Shows the help button, opening the page of `topic`.
        void setHelpTopic (const juce::String& topic);
        const juce::String& helpTopic() const noexcept { return help.getTopic(); }
        /// Puts the help button at `area` in place of the top right corner, until the card
        /// is laid out again.
        void placeHelp (juce::Rectangle<int> area) { help.setBounds (area); }
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        juce::String title;
        HelpButton help { "getting-started" };
    };

    /** One key per bank; marks a queued switch, a layered bank and a bank that sounds. */
    class BankKey : public samplerui::Toggle
    {
    public:
        BankKey (int bank);
        const int bank;
        /// Marks a layered bank, a bank whose pattern sounds now and a queued switch to the
        /// bank; repaints when a mark changed.
        void setMarks (bool layered, bool soundsNow, bool queuedNow);
        void paintOverChildren (juce::Graphics&) override;

    private:
        bool layer = false, sounding = false, queued = false;
    };

    /** The 4 x 4 pads of the current bank: plays, selects and mutes them, opens the pad
        menu and takes tracks, stems and audio files dropped on a pad. */
    class PadGrid : public juce::Component, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget
    {
    public:
        /// What the grid reads and plays of the studio.
        struct Parts
        {
            PadSelection& selection;
            PadPlaying& playing;
            PadEdits& edits;
            StudioSampling& sampling;
            const ombrex::sampler::PadEngine& padEngine;
        };
        PadGrid (const Parts& studio, PadsScreen& screen);
        /// The pad under a point of the grid; -1 in a gap or outside.
        int padAt (juce::Point<float> p) const;
        juce::Rectangle<float> padBounds (int pad) const;
        /// Whether pad i shows as sounding now.
        bool lit (int pad) const;
        /// The small tag line of a pad ("KICK GATE C1 SEQ").
        juce::String tagLine (int pad) const;

        /** What the grid shows, pad by pad, and the modes that change every pad. Equal
            looks paint equal grids (a drop's target repaints when it moves). */
        struct Look
        {
            struct Pad
            {
                juce::String name, tags;
                bool sound = false, lit = false, muted = false, selected = false;
                bool operator== (const Pad&) const = default;
            };
            std::array<Pad, ombrex::sampler::padsPerBank> pads;
            bool levels = false, velocities = false, solo = false, muting = false;
            bool operator== (const Look&) const = default;
        };
        /// What the grid would paint now.
        Look look() const;
        /// Repaints the pads whose look changed since the last call, or the whole grid when a
        /// mode changed (the screen's tick); the areas it repainted, empty when none.
        juce::RectangleList<int> refresh();

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;
        bool isInterestedInFileDrag (const juce::StringArray&) override;
        void fileDragMove (const juce::StringArray&, int x, int y) override;
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray&, int x, int y) override;

    private:
        const Parts studio;
        PadsScreen& screen;
        Look shown;
        int pressed = -1;
        int dropTarget = -1;
        void setDropTarget (int pad);
    };

    /** The selected pad's row of the step pattern with the playhead. */
    class StepRow : public juce::Component
    {
    public:
        /// What the row reads and edits of the studio.
        struct Parts
        {
            const PadSelection& selection;
            PadEdits& edits;
            const ombrex::sampler::PadEngine& padEngine;
        };
        explicit StepRow (const Parts& studio);
        int stepAt (float x) const;

        /** What the row shows: which steps are on, how many there are and the playhead's. */
        struct Look
        {
            std::uint64_t on = 0; ///< bit j: step j is on
            int length = 0;
            int playhead = -1;
            bool operator== (const Look&) const = default;
        };
        /// What the row would paint now.
        Look look() const;
        /// Repaints the steps whose look changed since the last call (the screen's tick): a
        /// step turned on or off and the playhead's old and new step; the whole row when its
        /// length changed. The areas it repainted, empty when none.
        juce::RectangleList<int> refresh();

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

    private:
        const Parts studio;
        bool dragState = true;
        int lastStep = -1;
        Look shown;
    };

    /** The selected pad's steps as notes on a 13-row pitch grid. */
    class NotesGrid : public juce::Component
    {
    public:
        /// What the grid reads, edits and plays of the studio.
        struct Parts
        {
            const PadSelection& selection;
            PadEdits& edits;
            PadPlaying& playing;
            const ombrex::sampler::PadEngine& padEngine;
        };
        explicit NotesGrid (const Parts& studio);
        juce::Rectangle<float> area() const;
        juce::Rectangle<float> noteRect (int step) const;

        /// Repaints the grid when the playhead moved to another step (the screen's tick).
        void refresh();

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;

    private:
        const Parts studio;
        int baseNote = 0; ///< the lowest visible note: 0 or -12
        samplerui::Toggle higher { "+", Theme::textSecondary }, lower { "-", Theme::textSecondary };
        int shownPlayhead = -1;
        int dragStep = -1;
        bool pendingErase = false;
        int dragMode = 0; ///< 0 none, 1 pitch, 2 length, 3 nudge
        int savedNudge = 0;
        float stepWidth() const;
        int noteAt (float y) const;
        /// The step of the note under a point (a later note wins); -1 none.
        int noteUnder (juce::Point<float> p) const;
    };

    /** The last 2 seconds of the pads' output (all pads or the selected pad). */
    class WaveStrip : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        /// What the strip draws, and the settings that keep its source.
        struct Parts
        {
            const PadSelection& selection;
            const ombrex::sampler::PadEngine& padEngine;
            juce::PropertiesFile& settings;
        };
        explicit WaveStrip (const Parts& studio);
        /// Repaints the strip when levels came in since the last call, unless it showed
        /// silence and still does (the screen's tick).
        void refresh();
        /// Whether the strip shows levels, which scroll on as the engine renders.
        bool showsLevels() const noexcept { return shownWrite >= 0 && ! shownSilent; }
        /// Below this a level draws the silent line.
        static constexpr float silentLevel = 1.0e-4f;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        const Parts studio;
        int shownWrite = -1;
        bool shownSilent = false;
    };

    /// The screen's four cards, where their controls sit.
    enum class Area
    {
        sounds,
        pads,
        pad,
        pattern
    };
    Panel& panel (Area area);

    /// Reads every shown value from the studio again.
    void refresh();
    /// The capture's status line and the Record input button, which stops MIC 1 while it records.
    void refreshCapture();
    /// The panels' and controls' places.
    void resized() override;

    /// The menus, built afresh each time they open.
    juce::PopupMenu sessionMenu();
    juce::PopupMenu recordMenu();
    juce::PopupMenu toolsMenu();
    juce::PopupMenu padMenu (int pad);
    juce::PopupMenu laneTargetMenu();
    /// "Session N" for the first free N from the number of sessions + 1.
    static juce::String proposedSessionName (const juce::StringArray& sessions);

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void visibilityChanged() override;
    void focusLost (FocusChangeType) override;
    /// Lets go of every pad, fill and mute the keyboard holds (screen hidden or focus lost).
    void releaseHeldKeys();
    /// Lets go of the pad, fill and mute keys held that are no longer down; whether any was.
    bool letGoOfKeysUp();
    /// The pad a key plays (0 to 15), or -1 when it plays none.
    static int padKeyOf (const juce::KeyPress& key);
    /// The pads of the current bank that held keys play now.
    const std::set<int>& heldPads() const noexcept { return heldKeys; }

    /// The chop length in beats for the chop choice (a hit chop counts one bar).
    double chopBeats() const;
    /// The capture length in bars for the bar choice.
    int captureBars() const;

    /// The 400 peaks of a pad's sample, computed once per sample and region of sound.
    const std::vector<float>& peaksFor (const juce::String& sampleId);

    /// The tick: repaints what changed of the live views. It runs every frame while the
    /// screen shows and something moves (the pattern plays, a pad sounds, a meter falls, a
    /// capture or a queued bank waits) and for half a second after the last input, studio
    /// change or wake-up; while keys hold pads and nothing else moves, a few times a second
    /// to let go of keys whose release it didn't hear; then it stops.
    void timerCallback() { motion.tick(); }
    /// Starts the tick at its frame pace while the screen is visible, or keeps it going half
    /// a second more: a key pressed or let go, which the screen hears itself.
    void wake() { motion.wake(); }
    /// Whether the tick runs.
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// The tick's pace in milliseconds (0 when it doesn't run).
    int tickMilliseconds() const noexcept { return motion.interval(); }
    /// The tick's pace while something moves, and while only held keys keep it going.
    static constexpr int frameMilliseconds = 33, heldKeysMilliseconds = 250;
    /// Ticks in a row without anything moving after which the tick stops.
    static constexpr int settleTicks = 15;

private:
    void layoutEditor();
    void layoutLab();
    /// Loads a dropped track or stem onto a pad, as long as the chop choice says.
    void loadDropped (int pad, const juce::String& trackId, std::optional<ombrex::StemKind> stem);

    void showSessionMenu();
    void showRecordMenu();
    void showToolsMenu();
    void showLaneTargetMenu();
    void showPadMenu (int pad);
    /// Asks for a name in a small modal window; onName gets the typed text on OK.
    void askName (const juce::String& title, const juce::String& initial, std::function<void (const juce::String&)> onName);

    KeyQuery isKeyDown;
    AppState& app;
    SamplerStudio& studio;
    Panel soundsPanel, padsPanel, padPanel, patternPanel;

    samplerui::TrackPicker picker { app };
    samplerui::Choice chopBy { { "1 beat", "2 beats", "1 bar", "2 bars", "Hits" }, Theme::actionRed };
    samplerui::ValueBox fromBar { "From bar", 1, 999, 1, 0 };
    ChromeButton chopButton { "Chop to pads", Icons::Split, Theme::actionRed };
    samplerui::Choice sampleBars { { "1 bar", "2 bars", "4 bars", "8 bars" }, Theme::actionRed };
    ChromeButton sampleMasterButton { "Sample master", Icons::Record, juce::Colour (0xffebebeb) };
    ChromeButton resampleButton { "Resample pads", Icons::Record, juce::Colour (0xffebebeb) };
    ChromeButton recordInputButton { "Record input", Icons::Mic, juce::Colour (0xffebebeb) };
    static constexpr const char* recordInputTip =
        "Record MIC 1 (set up on the decks) onto the selected pad, from the pattern's next bar while it plays";
    juce::Label captureLabel;

    juce::OwnedArray<BankKey> bankKeys;
    samplerui::Toggle addBankKey { "+", Theme::textSecondary };
    samplerui::Toggle levelsKey { "16 levels", Theme::fx };
    samplerui::Toggle velocitiesKey { "16 vel", Theme::fx };
    ChromeButton sessionButton { "My kit", Icons::Folder, juce::Colour (0xffebebeb) };
    std::unique_ptr<PadGrid> padGrid;

    juce::Label padName;
    samplerui::WaveView waveView;
    samplerui::Choice playMode { { "One-shot", "Gate", "Loop" }, Theme::actionRed };
    Knob pitchKnob { "Pitch", { -24.0, 24.0 } };
    Knob levelKnob { "Level", { 0.0, 1.0 } };
    samplerui::Toggle reverseKey { "Reverse", Theme::fx };
    samplerui::Toggle syncKey { "Sync", Theme::transport };
    Knob panKnob { "Pan", { -1.0, 1.0 } };
    samplerui::Choice busChoice { { "Drums", "Bass", "Music", "Vox" }, Theme::fx };
    samplerui::Choice soundTab { { "Sound", "Shape", "Inst", "Arp", "Synth", "FX" }, Theme::actionRed };
    std::unique_ptr<samplerui::FxRackPanel> padEffects;
    std::unique_ptr<samplerui::InstrumentPage> instrumentPage;
    std::unique_ptr<samplerui::ShapePage> shapePage;
    std::unique_ptr<samplerui::ArpPage> arpPage;
    std::unique_ptr<samplerui::SynthPage> synthPage;
    samplerui::Choice chokeChoice { { "No choke", "C1", "C2", "C3", "C4" }, Theme::textSecondary };
    ChromeButton matchKeyButton { "Match key", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton normaliseButton { "Normalise", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton clearPadButton { "Clear", std::nullopt, juce::Colour (0xffebebeb) };

    ChromeButton playButton { "Play", Icons::Play, Theme::actionRed };
    samplerui::Toggle recStepsKey { "Rec steps", Theme::actionRed };
    samplerui::Toggle recOptionsKey { "...", Theme::textSecondary };
    std::unique_ptr<WaveStrip> waveStrip;
    samplerui::Toggle waveKey { "Wave", Theme::deckB };
    samplerui::Toggle followKey { "Follow decks", Theme::deckB };
    samplerui::ValueBox bpmBox { "BPM", 40, 250, 0.1, 1 };
    samplerui::ValueBox swingBox { "Swing", 0, 50, 1, 0 };
    samplerui::Choice lengthChoice { { "16 steps", "32", "48", "64" }, Theme::textSecondary };
    std::unique_ptr<StepRow> stepRow;
    std::unique_ptr<NotesGrid> notesGrid;
    samplerui::Toggle notesKey { "Notes", Theme::deckB };
    ChromeButton clearPatternButton { "Clear", std::nullopt, juce::Colour (0xffebebeb) };
    samplerui::Toggle layerKey { "Layer", Theme::deckB };
    samplerui::Toggle toolsKey { "Tools", Theme::textSecondary };
    samplerui::Toggle undoKey { "Undo", Theme::textSecondary };
    samplerui::Toggle redoKey { "Redo", Theme::textSecondary };
    juce::Label playingLabel;
    Knob volumeKnob { "Volume", { 0.0, 1.0 } };
    ChromeButton recordButton { "Record", Icons::Record, juce::Colour (0xffebebeb) };
    std::unique_ptr<samplerui::StepDetailRow> stepDetail;
    samplerui::Choice laneChoice { { "Velocity", "Length", "Nudge", "Pitch", "Filter", "Pan", "FX", "Chance", "Ratchet", "Fill",
                                     "Knobs", "Auto" },
                                   Theme::textSecondary };
    samplerui::Toggle recAutoKey { "Rec auto", Theme::actionRed };
    samplerui::Toggle overdubKey { "Overdub", Theme::textSecondary };
    ChromeButton laneTargetButton { "Knob", std::nullopt, juce::Colour (0xffebebeb) };
    samplerui::HoldKey fillKey { "Fill", Theme::deckB };
    samplerui::Toggle muteKey { "Mute", Theme::actionRed };
    samplerui::Toggle soloKey { "Solo", Theme::fx };
    samplerui::Choice labTab { { "Pattern", "Buses", "Modulators", "Perform", "Generate", "Mixer", "Song", "FX" },
                               Theme::actionRed };
    std::unique_ptr<samplerui::FxRackPanel> kitEffects;
    std::unique_ptr<samplerui::BusPage> busPage;
    std::unique_ptr<samplerui::MixerPage> mixerPage;
    std::unique_ptr<samplerui::ModPage> modPage;
    std::unique_ptr<samplerui::PerformPage> performPage;
    std::unique_ptr<samplerui::SongPage> songPage;
    std::unique_ptr<juce::Component> generatePage;
    juce::Label learnLabel;

    std::set<int> heldKeys;
    bool muteHeldByKey = false;

    bool automationShownPlaying = false; ///< whether the pattern played at the last tick
    /// The pad's name and the boxes' numbers being typed, committed when the screen goes or
    /// the program quits.
    TypedText::Fields typing;
    /// Whether anything the tick shows moves (keys held alone move nothing).
    bool moving() const;
    /// The tick's work: the live views repainted where they changed, keys let go whose
    /// release went unheard, the pace set; whether anything moves or keys hold pads.
    bool showLive();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void buildSoundsPanel();
    void buildPadsPanels();
    void buildPatternPanel();
    void selectLabTab (int tab);
    void refreshPeaks();
    void refreshLaneControls();
    void refreshRackNotes();
    /// The stand-ins and pages of the pattern panel by tab, null for the pattern itself.
    juce::Component* labPage (int tab) const;
    /// The controls only the "Pattern" tab shows.
    std::vector<juce::Component*> patternControls() const;
    /// The controls only the "Sound" tab of the Pad panel shows.
    std::vector<juce::Component*> soundControls() const;

    struct PeakCache
    {
        juce::String sample;
        const void* audio = nullptr;
        std::vector<float> peaks;
    } peakCache;

    /// Last: it goes first, before anything its tick reads.
    Motion motion { { frameMilliseconds, settleTicks }, [this] { return showLive(); } };
};
