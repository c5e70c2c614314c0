// The controller dispatch: commands from MIDI controllers and game controllers become
// deck, mixer, microphone and recording operations; the light of every mapped button
// is answered from the same state. Also the controller's track browser. Message thread.
#include "decks/ControllerDispatch.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "broadcast/BroadcastController.h"
#include "decks/HeadphoneCue.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "decks/Microphones.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "studio/GroovePlayer.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioScenes.h"
#include <algorithm>
#include <cmath>

using ombrex::midi::Action;
using ombrex::midi::Command;

namespace live
{
namespace
{
/// Pressing the two single-deck FX channel buttons within this long selects both.
constexpr uint32_t fxChordMilliseconds = 59;
// The order here must follow the Deck::Effect values: selectedEffect indexes this array, and the
// effect action turns the same index e into the enum value e + 1, so "Echo" stands for value 1.
// Reordering one side alone would make the status line name another effect than the one toggled.
const char* const fxTitles[] = { "Echo", "Reverb", "Crush" };

/// A bipolar control from a value 0..1, with a small dead zone around the centre.
double bipolar (double v, double deadZone)
{
    // Maps 0.5 to 0. With a dead zone of 0.03, v = 0.51 gives 0.02 and is returned as 0, while v =
    // 0.52 gives 0.04 and passes unchanged. Values outside the zone are not rescaled, so the
    // result steps from 0 straight to about 0.03. Nothing is clamped here; an input outside 0..1
    // yields a result outside -1..1.
    const double x = 2.0 * v - 1.0;
    return std::abs (x) < deadZone ? 0.0 : x;
}
}

ControllerDispatch::ControllerDispatch (DecksModel& m, Targets t) : model (m), to (std::move (t)) {}

ControllerDispatch::~ControllerDispatch()
{
    // The controller's callbacks capture this and read the other members, so it is destroyed in
    // the destructor body, while those members still exist.
    controller.reset();
}

void ControllerDispatch::installController (std::unique_ptr<MidiController> next)
{
    // Assigning first destroys the previous controller together with its callbacks. Passing null
    // is therefore the way to have no controller installed.
    controller = std::move (next);
    if (controller == nullptr)
        return;
    // onEventHandled runs after the command has taken effect, so a listener that reads state or
    // lights sees the new values. It fires once per incoming command, even when handleMIDI applies
    // that command to both decks.
    controller->onCommand = [this] (const Command& c) {
        handleMIDI (c);
        if (onEventHandled)
            onEventHandled();
    };
    controller->onLightState = [this] (const Action& a) { return lightState (a); };
    controller->onUnmappedNote = [this] (int note, int velocity) {
        unmappedNote (note, velocity);
        if (onEventHandled)
            onEventHandled();
    };
}

// Translates a stem kind, as used in mappings, into the position of that stem on the deck, which
// depends on the order of the deck's voice kinds. Returns -1 when the deck has no such stem.
int ControllerDispatch::stemPosition (int d, int kind) const
{
    // With kinds listed as 2, 0, 5, kind 5 gives position 2 and kind 1 gives -1. A deck that lists
    // no kinds takes kinds 0 to 3 as positions directly.
    const auto& kinds = model.engineDeck (d).voiceKinds();
    if (kinds.empty())
        return kind >= 0 && kind <= 3 ? kind : -1;
    for (size_t i = 0; i < kinds.size(); ++i)
        if ((int) kinds[i] == kind)
            return (int) i;
    return -1;
}

// Resolves which deck is meant, then chooses by phase and by action type. Pairs of phase and type
// that have no case are ignored, so an action that must react to letting go needs its own case
// under release.
void ControllerDispatch::handleMIDI (const Command& c)
{
    const auto& a = c.action;
    // Deck 2 means the decks chosen by the FX channel buttons: channel 0 or 1 is a single deck and
    // 2 is both. The command is copied with a real deck number and handled again, so the recursion
    // ends after one level. With channel 2 it runs for deck 0 and then for deck 1.
    if (a.deck == 2 && Action::allowsBothDecks (a.type))
    {
        auto one = c;
        if (channel == 0 || channel == 2)
        {
            one.action.deck = 0;
            handleMIDI (one);
        }
        if (channel == 1 || channel == 2)
        {
            one.action.deck = 1;
            handleMIDI (one);
        }
        return;
    }

    // Everything below can index two decks without further checks.
    const int d = std::clamp (a.deck, 0, 1);
    const int p = a.param;
    const double v = c.value;

    switch (c.phase)
    {
        case Command::Phase::press:
            switch (a.type)
            {
                case Action::play:
                    to.transport.togglePlay (d);
                    break;
                case Action::cue:
                    // shiftHeld is the live state of the shift button, set on its press and
                    // cleared on its release, so it is the moment of this press that decides
                    // between the two meanings.
                    shiftHeld ? to.transport.setCue (d) : to.transport.cue (d);
                    break;
                case Action::sync:
                    // Sync is a press and release pair: syncDown receives the shift state here,
                    // and syncUp follows from the release phase.
                    to.tempo.syncDown (d, shiftHeld);
                    break;
                case Action::keyLock:
                    to.tempo.setKeyLock (d, ! to.tempo.state (d).keyLock);
                    break;
                case Action::hotCue:
                    if (p >= 0 && p <= 7)
                        shiftHeld ? to.transport.clearCue (d, p) : to.transport.hotCue (d, p);
                    break;
                case Action::loop:
                    to.loops.toggleLoop (d, p);
                    break;
                case Action::stem:
                    to.stemPads.stemPad (d, stemPosition (d, p));
                    break;
                case Action::headphoneCue:
                    to.headphones.toggleCue (d);
                    break;
                case Action::load:
                    // The selection is only an id and may name a track that has left the library
                    // since it was picked, so it is looked up again here. An empty or stale id
                    // leads to the status message instead of a load.
                    if (selection.isNotEmpty() && model.state().library().track (selection) != nullptr)
                        to.loader.userLoad (selection, d);
                    else
                        model.setStatus (d, "Turn the browse knob to pick a track first");
                    break;
                case Action::effect:
                {
                    // Parameter 3 stands for the effect last chosen with fxSelect; 0 to 2 name a
                    // fixed effect. lightState resolves the parameter the same way, so button and
                    // light agree.
                    const int e = p == 3 ? selectedEffect : p;
                    if (e >= 0 && e <= 2)
                        to.mixer.toggleEffect (d, (Deck::Effect) (e + 1));
                    break;
                }
                case Action::browseUp:
                    moveBrowse (-1);
                    break;
                case Action::browseDown:
                    moveBrowse (1);
                    break;
                case Action::soundPad:
                    if (onSoundPad)
                        onSoundPad (p, true);
                    break;
                case Action::hotCueDelete:
                    to.transport.clearCue (d, std::clamp (p, 0, 7));
                    break;
                case Action::syncLock:
                    to.tempo.setSyncLock (d, ! to.tempo.state (d).syncLock);
                    break;
                case Action::echoShorter:
                    to.mixer.stepEchoBeats (d, -1);
                    break;
                case Action::echoLonger:
                    to.mixer.stepEchoBeats (d, 1);
                    break;
                case Action::shift:
                    shiftHeld = true;
                    break;
                case Action::setCue:
                    to.transport.setCue (d);
                    break;
                case Action::fxSelect:
                    // Cycles 0, 1, 2 and back to 0. Only the choice changes here; no effect is
                    // switched on or off. The title is shown on each deck the FX channel covers.
                    selectedEffect = (selectedEffect + 1) % 3;
                    if (channel == 0 || channel == 2)
                        model.setStatus (0, juce::String ("FX: ") + fxTitles[selectedEffect]);
                    if (channel == 1 || channel == 2)
                        model.setStatus (1, juce::String ("FX: ") + fxTitles[selectedEffect]);
                    break;
                case Action::beatFxDeck:
                    selectFxDeck (p);
                    break;
                case Action::beatJumpBack:
                    // The jump length is the deck's own setting, negated to go backwards, so both
                    // jump buttons follow a change of beatJumpBeats.
                    to.loops.beatJump (d, -to.loops.state (d).beatJumpBeats);
                    break;
                case Action::beatJumpForward:
                    to.loops.beatJump (d, to.loops.state (d).beatJumpBeats);
                    break;
                case Action::loopIn:
                    to.loops.setLoopIn (d);
                    break;
                case Action::loopOut:
                    to.loops.loopOut (d);
                    break;
                case Action::reloop:
                    to.loops.reloop (d);
                    break;
                case Action::slip:
                    to.loops.toggleSlip (d);
                    break;
                case Action::brake:
                    to.transport.brake (d);
                    break;
                case Action::quantize:
                    to.transport.setQuantize (! model.quantize());
                    break;
                case Action::record:
                    to.recording.toggleRecording();
                    break;
                case Action::faderFX:
                    to.mixer.cycleFaderFX();
                    break;
                case Action::tempoBlend:
                    to.tempo.setTempoBlend (! to.tempo.tempoBlend());
                    break;
                case Action::broadcast:
                    // Goes live when the target is complete (else opens the dialog), or asks
                    // to end the running broadcast.
                    to.broadcaster().toggle();
                    break;
                case Action::micOn:
                {
                    const int m = std::clamp (p, 0, 1);
                    to.microphones.setMicOn (m, ! to.microphones.mic (m).on);
                    break;
                }
                case Action::talkover:
                    to.microphones.setTalk (true);
                    break;
                case Action::looperRecord:
                case Action::looperSource:
                case Action::looperUndo:
                    // The three looper actions share one callback, which receives the enum value
                    // as a number and has to tell them apart by it.
                    if (onLooperAction)
                        onLooperAction ((int) a.type);
                    break;
                case Action::samplerPad:
                case Action::padsPlay:
                case Action::groovePlay:
                case Action::padsFill:
                case Action::padsScene:
                    samplerPress (a.type, p);
                    break;
                default:
                    break;
            }
            break;

        case Command::Phase::release:
            switch (a.type)
            {
                case Action::sync:
                    to.tempo.syncUp (d);
                    break;
                case Action::soundPad:
                    if (onSoundPad)
                        onSoundPad (p, false);
                    break;
                case Action::shift:
                    // Shift, talkover and fill last only while their buttons are held, so each
                    // needs this release half to end what its press began.
                    shiftHeld = false;
                    break;
                case Action::samplerPad:
                    if (p >= 0 && p < 16)
                        model.state().sampler().playing().padUp (p);
                    break;
                case Action::padsFill:
                    model.state().sampler().playing().setFill (false);
                    break;
                case Action::talkover:
                    to.microphones.setTalk (false);
                    break;
                default:
                    break;
            }
            break;

        case Command::Phase::value:
            switch (a.type)
            {
                case Action::pitch:
                {
                    // The fader position is scaled by the deck's current pitch range, with a dead
                    // zone of 2 percent of that range. For a range of 8, v = 0.75 gives 4, while v
                    // = 0.505 gives 0.08, which is below 0.16 and becomes exactly 0. The same
                    // position gives another pitch once the range is changed.
                    const double range = to.tempo.state (d).pitchRange;
                    double pitch = (2.0 * v - 1.0) * range;
                    if (std::abs (pitch) < 0.02 * range)
                        pitch = 0.0;
                    to.tempo.setPitch (d, pitch);
                    break;
                }
                case Action::eqHigh:
                    to.mixer.setEq (d, Mixer::Band::high, bipolar (v, 0.03));
                    break;
                case Action::eqMid:
                    to.mixer.setEq (d, Mixer::Band::mid, bipolar (v, 0.03));
                    break;
                case Action::eqLow:
                    to.mixer.setEq (d, Mixer::Band::low, bipolar (v, 0.03));
                    break;
                case Action::filter:
                    to.mixer.setFilter (d, bipolar (v, 0.03));
                    break;
                case Action::volume:
                    to.mixer.setVolume (d, std::clamp (v, 0.0, 1.0));
                    break;
                case Action::gain:
                    // The clamp is needed because bipolar does not limit its result.
                    to.mixer.setGain (d, std::clamp (bipolar (v, 0.03), -1.0, 1.0));
                    break;
                case Action::effectAmount:
                    to.mixer.setEffectAmount (d, v);
                    break;
                case Action::crossfader:
                    to.mixer.setCrossfader (bipolar (v, 0.03));
                    break;
                case Action::cueMix:
                    to.headphones.setCueMix (v);
                    break;
                case Action::headphoneVolume:
                    to.headphones.setCueVolume (v);
                    break;
                case Action::micLevel:
                    to.microphones.setLevel (std::clamp (p, 0, 1), std::clamp (v, 0.0, 1.0));
                    break;
                default:
                    break;
            }
            break;

        case Command::Phase::delta:
            // Jog passes the delta on with its size. Browse uses only the direction, so a delta of
            // 5 still moves by one track.
            if (a.type == Action::jog)
                to.transport.jog (d, v);
            else if (a.type == Action::browse)
                moveBrowse (v > 0 ? 1 : -1);
            break;
    }
}

// Chooses the decks that deck 2 commands act on. A press of 0 at 1000 ms followed by 1 at 1040 ms
// is 40 ms apart, within the limit of 59, and selects both; with the second press at 1100 ms, deck
// 1 alone is selected. The first press of a chord takes effect at once and is then widened by the
// second.
void ControllerDispatch::selectFxDeck (int p)
{
    const uint32_t time = model.now();
    if (p == 2)
        channel = 2;
    else if ((p == 0 || p == 1) && fxDeckPressDeck == 1 - p && time - fxDeckPressTime <= fxChordMilliseconds)
        channel = 2;
    else
        channel = std::clamp (p, 0, 2);
    // Stored after the comparison, which needs the previous press. A stored 2 equals neither 1 - 0
    // nor 1 - 1, so the button for both decks cannot form the first half of a chord.
    fxDeckPressTime = time;
    fxDeckPressDeck = p;
}

// Answers from current state on every call and keeps no copy of what a light last showed. An empty
// result means there is no state to report for the action, which differs from false, meaning
// unlit.
std::optional<bool> ControllerDispatch::lightState (const Action& a) const
{
    const int d = std::clamp (a.deck, 0, 1);
    // A const method does not make the object behind the model reference const, so std::as_const
    // is what selects read-only access here.
    const auto& s = std::as_const (model).deck (d);
    const int p = a.param;
    switch (a.type)
    {
        case Action::play:
            return s.playing;
        case Action::cue:
            // Lit when a track is loaded and the deck stands still.
            return std::as_const (model).track (d) != nullptr && ! s.playing;
        case Action::sync:
            // Lit for either state, whereas the syncLock light below reports the lock alone.
            return to.tempo.state (d).synced || to.tempo.state (d).syncLock;
        case Action::keyLock:
            return to.tempo.state (d).keyLock;
        case Action::hotCue:
            // The range test must come first, as it guards the array index.
            return p >= 0 && p <= 7 && to.transport.state (d).hotCues[(size_t) p].has_value();
        case Action::loop:
            // In a row of loop buttons only the one whose length equals the running beat loop is
            // lit.
            return to.loops.state (d).beatLoop && to.loops.state (d).loopBeats == p;
        case Action::stem:
        {
            // Lit means the stem is heard. The -1 for a stem the deck lacks is caught by the range
            // test before it can be used as an index, and leaves the button dark.
            const int i = stemPosition (d, p);
            return model.engineDeck (d).stemMode() && i >= 0 && i < DecksModel::maxStems
                && ! to.stemPads.state (d).stemMuted[(size_t) i];
        }
        case Action::headphoneCue:
            return to.headphones.cueOn (d);
        case Action::load:
            return std::as_const (model).track (d) != nullptr;
        case Action::effect:
        {
            // The test for deck 2 uses a.deck because d has already been clamped to 1. For deck 2
            // the light is on when at least one deck covered by the FX channel has the effect on.
            const int e = p == 3 ? selectedEffect : p;
            if (a.deck == 2)
                return ((channel == 0 || channel == 2) && to.mixer.state (0).effectOn[(size_t) (e % 3)])
                    || ((channel == 1 || channel == 2) && to.mixer.state (1).effectOn[(size_t) (e % 3)]);
            return e >= 0 && e <= 2 && to.mixer.state (d).effectOn[(size_t) e];
        }
        case Action::soundPad:
            if (onSoundPadLight)
                return onSoundPadLight (p);
            return std::nullopt;
        case Action::syncLock:
            return to.tempo.state (d).syncLock;
        case Action::shift:
            return shiftHeld;
        case Action::loopIn:
            return to.loops.state (d).loopIn.has_value();
        case Action::loopOut:
        case Action::reloop:
            return to.loops.state (d).loopStart.has_value();
        case Action::slip:
            return to.loops.state (d).slip;
        case Action::quantize:
            return model.quantize();
        case Action::record:
            return to.recording.isRecording();
        case Action::faderFX:
            return to.mixer.faderFX() != 0;
        case Action::tempoBlend:
            return to.tempo.tempoBlend();
        case Action::broadcast:
            // The callback is optional; without it the light is simply off.
            return to.broadcasting && to.broadcasting();
        case Action::micOn:
            return to.microphones.mic (std::clamp (p, 0, 1)).on;
        case Action::talkover:
            // The light also stays on after the button is let go, for as long as the talkover gain
            // is still below 0.9.
            return to.microphones.isTalkHeld() || model.engine().talkover().gain.load() < 0.9f;
        case Action::looperRecord:
        case Action::looperSource:
        case Action::looperUndo:
            if (onLooperLight)
                return onLooperLight ((int) a.type);
            return std::nullopt;
        case Action::samplerPad:
        case Action::padsPlay:
        case Action::groovePlay:
        case Action::padsFill:
        case Action::padsScene:
            return samplerLight (a.type, p);
        default:
            return std::nullopt;
    }
}

// Receives only type and parameter, so a pad press from here always uses the fixed strength 1.0,
// whatever value the command carried.
void ControllerDispatch::samplerPress (Action::Type type, int p)
{
    auto& studio = model.state().sampler();
    switch (type)
    {
        case Action::samplerPad:
            studio.playing().padDown (std::clamp (p, 0, 15), 1.0f);
            break;
        case Action::padsPlay:
            // Both toggles ask the engine whether it is playing instead of keeping a flag, so they
            // stay right when playback was started or stopped elsewhere.
            if (studio.padEngine().isPlaying())
                studio.playing().stopPattern();
            else
                studio.playing().playPattern();
            break;
        case Action::groovePlay:
            if (studio.grooveEngine().isPlaying())
                studio.groovePlayer().stopGroove();
            else
                studio.groovePlayer().playGroove();
            break;
        case Action::padsFill:
            studio.playing().setFill (true);
            break;
        case Action::padsScene:
            studio.scenes().recallScene (std::clamp (p, 0, 7));
            break;
        default:
            break;
    }
}

std::optional<bool> ControllerDispatch::samplerLight (Action::Type type, int p) const
{
    const auto& studio = model.state().sampler();
    switch (type)
    {
        case Action::samplerPad:
        {
            // Lit while a voice plays the key.
            const int key = studio.selection().currentBank() * 16 + std::clamp (p, 0, 15);
            // Voices report pads numbered across all banks. Pad 5 of bank 2 is key 2 * 16 + 5 =
            // 37, so the same pad sounding from another bank does not light this button.
            for (int voice = 0; voice < ombrex::sampler::PadEngine::voiceCount; ++voice)
                if (studio.padEngine().voicePad (voice) == key)
                    return true;
            return false;
        }
        case Action::padsPlay:
            return studio.padEngine().isPlaying();
        case Action::groovePlay:
            return studio.grooveEngine().isPlaying();
        case Action::padsFill:
            return studio.padEngine().isFilling();
        case Action::padsScene:
            // Shows whether the scene slot is in use, not which scene was recalled last.
            return studio.kit().scenes[(size_t) std::clamp (p, 0, 7)].used;
        default:
            return std::nullopt;
    }
}

void ControllerDispatch::unmappedNote (int note, int velocity)
{
    // Notes play the pads screen's selected pad, note 48 at the pad's own pitch.
    if (model.state().screen() != Screen::pads)
        return;
    // The event addresses the pad by its number across all banks and carries the pitch as an
    // offset from note 48: note 60 gives 12 and note 36 gives -12.
    auto& studio = model.state().sampler();
    ombrex::sampler::Event e;
    e.pad = studio.selection().currentBank() * ombrex::sampler::padsPerBank + studio.selection().selectedPad();
    e.value = note - 48;
    // Velocity 0 counts as letting go, as is usual in MIDI. In both branches playing() is told
    // first, through arpNoteOn or releaseKey, and the event is sent afterwards.
    if (velocity > 0)
    {
        studio.playing().arpNoteOn (note - 48);
        e.type = ombrex::sampler::Event::press;
        e.velocity = std::clamp (velocity / 127.0f, 0.0f, 1.0f);
    }
    else
    {
        e.type = ombrex::sampler::Event::releaseNote;
        e.velocity = 0;
        studio.playing().releaseKey();
    }
    studio.playing().send (e);
}

// Moves the controller's track selection by one step and brings up the decks screen. The list set
// by setBrowseList is used when it has entries, otherwise the library's tracks in their own order.
void ControllerDispatch::moveBrowse (int step)
{
    auto& state = model.state();
    juce::StringArray list = browse;
    if (list.isEmpty())
        for (const auto& t : state.library().tracks())
            list.add (t.id);
    if (list.isEmpty())
        return;
    const int last = list.size() - 1;
    const int i = list.indexOf (selection);
    // A selection missing from the list starts at the first track when moving down and at the last
    // when moving up. Otherwise the move stops at the ends without wrapping: in a list of 5, index
    // 4 with step 1 stays at 4.
    const int next = i < 0 ? (step > 0 ? 0 : last) : std::clamp (i + step, 0, last);
    selection = list[next];
    // Reached even when the selection is already at an end and does not move, but not when there
    // are no tracks at all.
    state.setScreen (Screen::liveDecks);
}

void ControllerDispatch::setBrowseList (const juce::StringArray& trackIds)
{
    // The selection is left as it is. If the new list lacks it, the next browse step begins at one
    // end of that list; an empty list makes browsing fall back to the library.
    browse = trackIds;
}

void ControllerDispatch::setBrowseSelection (const juce::String& trackId)
{
    // The id is stored without a check; the load action looks it up in the library when it is
    // pressed.
    selection = trackId;
}
}
