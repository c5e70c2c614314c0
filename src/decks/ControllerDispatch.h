#pragma once
#include "decks/DecksModel.h"
#include "midi/MidiController.h"
#include <memory>

namespace broadcast
{
class Controller;
}

namespace live
{
/** The controller dispatch of the live decks: commands from MIDI controllers and game
    controllers become deck, mixer, microphone and recording operations, and the light
    of every mapped button is answered from the same state. Also the controller's track
    browser, its shift and effect channel, and the hooks of the sound pads and the
    looper. Message thread. */
class ControllerDispatch
{
public:
    /** The feature objects the commands reach. */
    struct Targets
    {
        Transport& transport;
        Loops& loops;
        Tempo& tempo;
        Mixer& mixer;
        HeadphoneCue& headphones;
        StemPads& stemPads;
        Loader& loader;
        Microphones& microphones;
        SetRecording& recording;
        /// The broadcast controller, made on first use.
        std::function<broadcast::Controller&()> broadcaster;
        /// Whether a broadcast runs (without making the controller).
        std::function<bool()> broadcasting;
    };

    ControllerDispatch (DecksModel& model, Targets targets);
    ~ControllerDispatch();

    ControllerDispatch (const ControllerDispatch&) = delete;
    ControllerDispatch& operator= (const ControllerDispatch&) = delete;

    /// The controller input layer; never null once a controller is installed.
    MidiController& midi() const noexcept { return *controller; }
    /// Replaces the controller layer and fills its command, light and note callbacks
    /// (the owner installs one on the system's MIDI ports).
    void installController (std::unique_ptr<MidiController> controller);
    /// Carries out one controller command.
    void handleMIDI (const ombrex::midi::Command& command);
    /// Whether the light of an action's button is on; none: the action has no light.
    std::optional<bool> lightState (const ombrex::midi::Action& action) const;
    /// A note no binding took (velocity 0: note off).
    void unmappedNote (int note, int velocity);
    /// The sampler actions on the application state's sampler studio.
    void samplerPress (ombrex::midi::Action::Type type, int param);
    std::optional<bool> samplerLight (ombrex::midi::Action::Type type, int param) const;

    /// Moves the browse selection one step (+1 or -1) through the browse list.
    void moveBrowse (int step);
    /// The list the browse control steps through (the library's tracks when empty).
    void setBrowseList (const juce::StringArray& trackIds);
    const juce::StringArray& browseList() const noexcept { return browse; }
    /// The track the load buttons load.
    const juce::String& browseSelection() const noexcept { return selection; }
    void setBrowseSelection (const juce::String& trackId);

    /// The controller's shift.
    bool shift() const noexcept { return shiftHeld; }
    /// The deck the controller's effect controls address: 0, 1, 2 both.
    int fxChannel() const noexcept { return channel; }
    /// Echo, reverb, crush.
    int selectedFx() const noexcept { return selectedEffect; }

    /// After every controller event it took (the decks' tick wakes for what it changed).
    std::function<void()> onEventHandled;
    /// Filled by the looper and sound-pad owner; empty hooks are skipped (the action
    /// is the controller action's type number).
    std::function<void (int action)> onLooperAction;
    std::function<std::optional<bool> (int action)> onLooperLight;
    std::function<void (int pad, bool down)> onSoundPad;
    std::function<std::optional<bool> (int pad)> onSoundPadLight;

private:
    DecksModel& model;
    Targets to;
    std::unique_ptr<MidiController> controller;
    bool shiftHeld = false;
    int channel = 2;
    int selectedEffect = 0;
    uint32_t fxDeckPressTime = 0;
    int fxDeckPressDeck = -1;
    juce::StringArray browse;
    juce::String selection;

    void selectFxDeck (int deck);
    /// Where stem kind p sits in the deck's stem list, or -1.
    int stemPosition (int deck, int kind) const;
};
}
