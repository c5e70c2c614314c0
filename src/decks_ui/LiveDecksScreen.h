#pragma once
#include "decks_ui/DeckPanel.h"
#include "decks_ui/DeckSidePanel.h"
#include "decks_ui/DeckShortcuts.h"
#include "decks_ui/DeckWaveforms.h"
#include "decks_ui/MixerPanel.h"
#include "decks_ui/PadsToggle.h"
#include "decks_ui/PanelGrip.h"
#include "performance_ui/OmbrexLumo.h"
#include "ui/Motion.h"
#include <array>
#include <functional>
#include <memory>
#include <utility>

class LiveDecks;

/** The live decks screen: lays out the scrolling waveforms, the sound-pad row, the
    decks row (deck panel A, mixer, deck panel B, designed at 1584 x 420 and drawn
    scaled), the deck side panel and its grip over the live decks controller it is
    given, handing each panel the parts it uses; drives everything from one 16 ms
    tick and takes the keyboard shortcuts, with their help overlay. The tick (a Motion)
    runs while something moves on the screen (the controller ticks, a meter falls, a demo
    runs) and for half a second after the last input, shown or hidden screen or controller
    wake-up, so that what an action changed lands; then it stops. Message thread. */
class LiveDecksScreen : public juce::Component, public juce::DragAndDropContainer, public PerformanceStripHost
{
public:
    /// Whether a key code is down now: the system's keyboard unless a test holds keys itself.
    using KeyQuery = std::function<bool (int keyCode)>;
    /// scanning: how the performance layer's plug-in host scans (tests scan no format).
    /// isKeyDown: the talk hold asks it on every key release.
    LiveDecksScreen (
        AppState& state, LiveDecks& decks, PluginHost::ScanSettings scanning = {},
        KeyQuery isKeyDown = [] (int code) { return juce::KeyPress::isKeyCurrentlyDown (code); });
    ~LiveDecksScreen() override;

    /** One help row. */
    using Shortcut = DeckShortcuts::Row;
    /// The rows of the keyboard shortcut help.
    static const std::vector<Shortcut>& shortcuts() { return DeckShortcuts::rows(); }

    /// Takes the sound-pad strip (may be empty) into the pads row and lays out again.
    void setSoundPadStrip (std::unique_ptr<juce::Component> strip) override;
    /// Takes a deck's effect slot (may be empty) into its deck panel.
    void setInsertSlot (int deck, std::unique_ptr<juce::Component> slot) override;
    /// Takes the looper strip (may be empty) into the mixer panel.
    void setLooperSlot (std::unique_ptr<juce::Component> strip) override;
    /// The demonstration hooks the timer runs first on every tick: the OMBREX_DEMO_
    /// variables load decks, start an auto-mix, move controls, type keys, go live and
    /// feed controller events, printing tagged lines on standard output.
    void runDemoHooks();
    /// Feeds the scripted controller events items[from...] to the controller layer as
    /// a device named "demo" would, one "[midi]" line each; a wait item continues the
    /// script later. After the last item the mapping goes to OMBREX_DEMO_MIDI_EXPORT.
    void injectMidi (const juce::StringArray& items, int from);
    /// One tick of the screen's timer (the timer calls it every 16 ms).
    void tick() { motion.tick(); }
    /// Starts the timer, or keeps it running for another half second: a change the screen
    /// doesn't hear itself (the controller started ticking).
    void wake() { motion.wake(); }
    /// Whether the screen's timer runs.
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// Ticks in a row without anything moving after which the timer stops.
    static constexpr int settleTicks = 30;

    LiveDecks& controller() noexcept { return decks; }
    /// The performance layer (looper, sound pads, deck effects), built after the controller.
    OmbrexLumo& performance() noexcept { return *lumo; }
    DeckPanel& deckPanel (int deck) { return *panels[(size_t) (deck & 1)]; }
    MixerPanel& mixerPanel() noexcept { return mixer; }
    DeckWaveforms& deckWaveforms() noexcept { return waveforms; }
    juce::Component& decksRow() noexcept { return row; }
    DeckSidePanel& sidePanel() noexcept { return side; }
    juce::Component& panelGrip() noexcept { return grip; }
    juce::Component& panelToggle() noexcept { return toggle; }
    bool isHelpShown() const noexcept { return helpShown; }

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;

private:
    bool talkKeyHeld = false;
    bool helpShown = false;
    AppState& state;
    LiveDecks& decks;
    DeckSidePanel side;
    DeckWaveforms waveforms;
    std::unique_ptr<juce::Component> strip;
    PadsToggle padsToggle;
    juce::Component row;
    std::array<std::unique_ptr<DeckPanel>, 2> panels;
    MixerPanel mixer;
    KeyQuery isKeyDown;
    int tickCount = 0;
    bool wasShowing = false;
    bool focusPending = false; ///< the screen became showing and has not got the keyboard yet
    bool smokeCheck = false;   ///< OMBREX_SMOKE: the playback self-check also prints the state after every shortcut
    bool narrow = false;
    bool panelShown = false;
    ChromeButton toggle { {}, Icons::List, juce::Colour (0xffebebeb) };
    int panelHeight = 0;
    PanelGrip grip;
    std::unique_ptr<OmbrexLumo> lumo; ///< destroyed first, before the controller it hooks into

    // The demonstration hooks' state machine (times in seconds of the high-resolution counter).
    int demoStage = 0;      ///< -1 off, 0 not started, 1 waiting for the library, 2 waiting a second, 3 running
    double demoStart = 0.0; ///< when step 1 finished
    double nextLogAt = 0.0; ///< earliest moment of the next status line
    double logUntil = 0.0;  ///< status lines are printed while the clock is below it
    int skippedFor = -1;    ///< the auto-mix transition the skip hook last served
    /// Last: it goes first, before anything its tick reads.
    Motion motion { { 16, settleTicks }, [this] { return refreshShown(); } };

    /// The tick's work: the demo hooks, the keyboard focus and the panels; whether
    /// anything moves.
    bool refreshShown();
    void apply (const DeckShortcuts::Action& action);
    int padsReserve (bool forHeightCap) const;
    void updatePadsTooltip();
    void showRecordingSaved();
    void printSmoke();
    void printKeyState (const juce::KeyPress& key);
    void demoFirstStep (double now);
    void demoSecondStep();
    void demoAutoMix (const juce::StringArray& candidates);
    void demoBroadcast();
    void demoTap();
    void demoTypeKeys();
    void demoNextBeatReport (double at);
    void demoSkip (double now);
    void demoStatusLine (double now);
};
