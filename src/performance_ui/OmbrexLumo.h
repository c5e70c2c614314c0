#pragma once
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "core/Notice.h"
#include "core/WebDeadline.h"
#include "core/WorkerPool.h"
#include "effects/PluginHost.h"
#include "performance/Looper.h"
#include "performance/SoundPadBank.h"
#include "performance/SoundPads.h"
#include "online/OnlineTrack.h"
#include "performance_ui/OnlineSoundPads.h"
#include "ui/Motion.h"
#include <functional>
#include <memory>
#include <optional>

class AppState;

namespace LumoUI
{
class LooperStrip;
class SoundPadStrip;
class PluginSlot;
}

namespace live
{
class DecksModel;
class Microphones;
class ControllerDispatch;
class Transport;
}

/** The screen that hosts the performance layer's strips: the sound-pad row, each deck's
    effect slot and the mixer's looper slot. Null takes a strip away. Message thread. */
class PerformanceStripHost
{
public:
    virtual ~PerformanceStripHost() = default;
    virtual void setSoundPadStrip (std::unique_ptr<juce::Component> strip) = 0;
    virtual void setInsertSlot (int deck, std::unique_ptr<juce::Component> slot) = 0;
    virtual void setLooperSlot (std::unique_ptr<juce::Component> strip) = 0;
};

/** The performance layer: owns the sound pads, their bank, the looper and the plug-in
    host; adds the pads and the looper to the engine (and the looper on master tap 0
    and microphone tap 0), puts the looper, sound-pad and effect-slot strips on the
    live decks screen, fills the live decks controller's pad and looper hooks, puts the
    online sounds the Find music page sends on pads, and runs a 33 ms timer for the
    looper's state machine, the strips and pending failures while something moves (the
    looper works, a pad is held, a demonstration runs) and for a few ticks after a wake-up
    (a press, a looper action, a change of the bank or the plug-ins, the screen's input);
    then it stops. Created by the live decks
    screen after its controller and destroyed before it; the root hands it to the
    library screen, which goes first.
    Message thread (the pads' rate-change callback only posts back to it). */
class OmbrexLumo : public OnlineSoundPads
{
public:
    /// The controller action numbers of the three looper actions.
    static constexpr int looperRecordAction = 49, looperSourceAction = 50, looperUndoAction = 51;

    /** The parts of the live decks controller the performance layer works with. */
    struct Decks
    {
        const live::DecksModel& model;
        live::Microphones& microphones;
        live::ControllerDispatch& controllers;
        live::Transport& transport;
    };

    /// scanning: how the plug-in host scans (tests scan no format).
    OmbrexLumo (AppState& app, const Decks& decks, PerformanceStripHost& screen, PluginHost::ScanSettings scanning = {});
    ~OmbrexLumo() override;

    /// One tick of the 33 ms timer.
    void tick() { motion.tick(); }
    /// Starts the timer, or keeps it running a few more ticks: a controller's or the
    /// screen's action, which the layer doesn't hear itself.
    void wake() { motion.wake(); }
    /// Whether the timer runs.
    bool isTicking() const noexcept { return motion.isRunning(); }
    /// Whether anything the tick follows moves.
    bool moving() const;
    /// Ticks in a row without anything moving after which the timer stops.
    static constexpr int settleTicks = 3;

    // ---- looper ---------------------------------------------------------------------

    /// Arms a recording of `barCount` bars on the next beat of the playing deck, or tells why not.
    void looperRecord();
    /// Arms an overdub from the loop's next start (while playing).
    void looperOverdub();
    /// Writes the loop into "Loops" in the data folder and imports it.
    void saveLoopToLibrary();
    /// master -> mic -> both -> master, stored in "lumo.looperSource".
    void stepLooperSource();
    /// The controller's looper button (press) and light.
    void looperAction (int type);
    std::optional<bool> looperLight (int type) const;

    // ---- pads -------------------------------------------------------------------------

    /// A pad pressed (down) or released from a controller, the strip or the demo hooks.
    void padButton (int pad, bool down);
    /// A file chooser for a pad; the chosen file goes to the bank.
    void chooseFile (int pad);
    /// "held 0,1,... peak 0.412 names Air horn/..." for the demo log (reads and resets the peak).
    juce::String padsDescription();

    // ---- online sounds ---------------------------------------------------------------

    /// The six-pad menu for one catalogue result.
    void showPadMenu (const ombrex::OnlineTrack& track, std::function<void()> onStart,
                      std::function<void (juce::String)> onDone) override;
    /// Downloads the result on the download pool and puts it on the pad.
    void sendToPad (const ombrex::OnlineTrack& track, int pad, std::function<void()> onStart,
                    std::function<void (juce::String)> onDone) override;
    /// "Sound pads" beside the downloads folder.
    static juce::File padDownloadsFolder();

    /// The demo hooks driven by the OMBREX_DEMO_* variables; run at the end of every tick.
    void runDemoHooks();

    // ---- what the layer holds, read-only ---------------------------------------------

    const lumo::SoundPads& soundPads() const noexcept { return pads; }
    const SoundPadBank& padBank() const noexcept { return bank; }
    const lumo::Looper& loopRecorder() const noexcept { return looper; }
    const PluginHost& pluginHost() const noexcept { return plugins; }
    /// The length of the next recording, in bars.
    int recordingBars() const noexcept { return barCount; }
    void setRecordingBars (int bars) { barCount = bars; }

    /// Puts a file on a pad through the bank (saved); false, with the bank's error to show, if unusable.
    bool assignPadFile (const juce::File& file, int pad) { return bank.assignFile (file, pad); }
    /// Puts audio on a pad as it stands, without a file behind it; an empty buffer leaves it silent.
    void setPadAudio (juce::AudioBuffer<float> audio, int pad) { pads.setBuffer (std::move (audio), pad); }
    /// Loads an effect into a deck's insert; `done` runs on the message thread once it is in.
    void loadInsert (const juce::PluginDescription& description, int deck, std::function<void()> done)
    {
        plugins.load (description, deck, std::move (done));
    }
    void toggleInsertBypass (int deck) { plugins.toggleBypass (deck); }

private:
    // The layer's own strips draw and drive its parts.
    friend class LumoUI::LooperStrip;
    friend class LumoUI::SoundPadStrip;
    friend class LumoUI::PluginSlot;

    AppState& app;
    const Decks decks;
    lumo::SoundPads pads;
    SoundPadBank bank;
    lumo::Looper looper;
    PluginHost plugins;
    int barCount = 4;
    PerformanceStripHost& screen;
    /// Asked for when the owner goes: cuts the downloads' exchanges, whatever the server does.
    ombrex::web::Stop stop;
    ombrex::WorkerPool downloads { "sound download", 1 };

    /// The tick's work: the looper, the strips, errors to show, the demo hooks; whether
    /// anything moves.
    bool step();
    /// Shows why the looper can't record: what to do first, or a failure.
    void report (const ombrex::Notice& notice);
    void finishSend (const ombrex::OnlineTrack& track, int pad, const juce::File& file, const juce::String& error,
                     const std::function<void (juce::String)>& onDone);
    void installStrips();
    void removeStrips();
    void demoPluginStep();

    ombrex::Liveness alive;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::Component> padStrip, looperStrip;
    std::array<juce::Component::SafePointer<juce::Component>, 2> slots;
    std::array<bool, lumo::SoundPads::numPads> paintedHeld {};

    // Demo hooks.
    int demoStage = 0;
    double demoStart = 0, demoNext = 0, demoLogEnd = 0, demoHoldDone = 0;
    juce::PluginDescription demoChoice;
    int demoCandidates = 0;

    /// Last: it goes first, before anything its tick reads.
    Motion motion { { 33, settleTicks }, [this] { return step(); } };
};
