// The controller dispatch: commands from MIDI controllers and game controllers become
// deck, mixer, microphone and recording operations; the light of every mapped button
// is answered from the same state. Also the controller's track browser and the hold-
// to-solo of the stem pads. Message thread.
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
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

namespace
{
/// The sync control's release after at most this long unlocks a locked deck.
constexpr uint32_t syncTapMilliseconds = 599;
/// Pressing the two single-deck FX channel buttons within this long selects both.
constexpr uint32_t fxChordMilliseconds = 59;
/// A stem pad held this long solos its stem.
constexpr int stemSoloMilliseconds = 350;
// Indexed by selectedFx, which fxSelect keeps at 0 to 2, so the order has to match the effect
// numbering that toggleEffect uses less one.
const char* const fxTitles[] = { "Echo", "Reverb", "Crush" };

/// A bipolar control from a value 0..1, with a small dead zone around the centre.
double bipolar (double v, double deadZone)
{
    // Maps 0..1 onto -1..1. The dead zone is cut out, not rescaled: with 0.03, v = 0.51 gives 0.02
    // and becomes 0, while v = 0.52 gives 0.04 and passes unchanged. Nothing is clamped here, so
    // callers that need a strict range clamp the result themselves.
    const double x = 2.0 * v - 1.0;
    return std::abs (x) < deadZone ? 0.0 : x;
}
}

// Takes ownership of the controller and hooks it up to this object. Passing null drops the
// previous controller and leaves none installed. The three callbacks capture this, so the
// controller must not call them once this object is gone.
void LiveDecks::installController (std::unique_ptr<MidiController> controller)
{
    midi = std::move (controller);
    if (midi == nullptr)
        return;
    midi->onCommand = [this] (const Command& c) { handleMIDI (c); };
    midi->lightState = [this] (const Action& a) { return lightState (a); };
    midi->onUnmappedNote = [this] (int note, int velocity) { unmappedNote (note, velocity); };
}

// Translates a stem kind, as a mapping names it, into the position the deck uses for its voices
// and mute flags. With voice kinds {2, 0}, kind 0 gives position 1 and kind 3 gives -1. While the
// deck reports no voices, kinds 0 to 3 stand for themselves, so a pad still passes a usable
// number.
int LiveDecks::stemPosition (int d, int kind) const
{
    const auto& kinds = engineDeck (d).voiceKinds();
    if (kinds.empty())
        return kind >= 0 && kind <= 3 ? kind : -1;
    for (size_t i = 0; i < kinds.size(); ++i)
        if ((int) kinds[i] == kind)
            return (int) i;
    return -1;
}

// Runs one controller command in two steps: a command for both decks is split up first, then the
// phase picks the switch that handles it. An action missing from the switch of its phase does
// nothing, which is why toggles act on the press and ignore their release. When an action gains a
// state here, lightState needs the matching case.
void LiveDecks::handleMIDI (const Command& c)
{
    const auto& a = c.action;
    // Deck 2 means the decks chosen by fxChannel: 0, 1, or 2 for both. The command is copied and
    // sent through this method again with deck 0 or 1, so the recursion ends after one level. Each
    // deck then flips its own state: with an effect on in deck 0 and off in deck 1, a toggle for
    // both swaps them.
    if (a.deck == 2 && Action::allowsBothDecks (a.type))
    {
        auto one = c;
        if (fxChannel == 0 || fxChannel == 2)
        {
            one.action.deck = 0;
            handleMIDI (one);
        }
        if (fxChannel == 1 || fxChannel == 2)
        {
            one.action.deck = 1;
            handleMIDI (one);
        }
        return;
    }

    // Deck 2 on an action that does not allow both decks ends up as deck 1 here, and negative
    // numbers as deck 0, so the array accesses below stay in range.
    const int d = std::clamp (a.deck, 0, 1);
    auto& s = decks[(size_t) d];
    const int p = a.param;
    const double v = c.value;

    switch (c.phase)
    {
        case Command::Phase::press:
            switch (a.type)
            {
                case Action::play: togglePlay (d); break;
                case Action::cue: shift ? setCue (d) : cue (d); break;
                case Action::sync: syncButton (d, true); break;
                case Action::keyLock:
                    // The flag alone changes nothing audible; applyMixer passes it on to the
                    // engine deck.
                    s.keyLock = ! s.keyLock;
                    applyMixer (d);
                    savePrefs();
                    break;
                case Action::hotCue:
                    if (p >= 0 && p <= 7)
                        shift ? clearCue (d, p) : hotCue (d, p);
                    break;
                case Action::loop: toggleLoop (d, p); break;
                // A kind the deck does not have arrives as -1. stemPad ignores it in stem mode,
                // but before that any pad press asks for the split, whatever its number.
                case Action::stem: stemPad (d, stemPosition (d, p)); break;
                case Action::headphoneCue: toggleCue (d); break;
                case Action::load:
                    // The selection is kept as an id, so it is looked up again here in case the
                    // track has left the library since it was picked. userLoad then decides how
                    // the load behaves while a stored mix runs.
                    if (browseSelection.isNotEmpty() && state.library.track (browseSelection) != nullptr)
                        userLoad (browseSelection, d);
                    else
                        setStatus (d, "Turn the browse knob to pick a track first");
                    break;
                case Action::effect:
                {
                    // Parameter 3 means whichever effect fxSelect has chosen, and 0 to 2 name an
                    // effect directly. The Deck::Effect values used here start at 1, so index 2 is
                    // passed as 3 and toggleEffect subtracts the one again.
                    const int e = p == 3 ? selectedFx : p;
                    if (e >= 0 && e <= 2)
                        toggleEffect (d, (Deck::Effect) (e + 1));
                    break;
                }
                case Action::browseUp: moveBrowse (-1); break;
                case Action::browseDown: moveBrowse (1); break;
                case Action::soundPad:
                    if (onSoundPad)
                        onSoundPad (p, true);
                    break;
                case Action::hotCueDelete: clearCue (d, std::clamp (p, 0, 7)); break;
                case Action::syncLock: setSyncLock (d, ! s.syncLock); break;
                case Action::echoShorter: stepEchoBeats (d, -1); break;
                case Action::echoLonger: stepEchoBeats (d, 1); break;
                case Action::shift: shift = true; break;
                case Action::setCue: setCue (d); break;
                case Action::fxSelect:
                    // Steps 0, 1, 2 and back to 0. The choice is shared by both decks, and the
                    // status goes to each deck that fxChannel currently covers.
                    selectedFx = (selectedFx + 1) % 3;
                    if (fxChannel == 0 || fxChannel == 2)
                        setStatus (0, juce::String ("FX: ") + fxTitles[selectedFx]);
                    if (fxChannel == 1 || fxChannel == 2)
                        setStatus (1, juce::String ("FX: ") + fxTitles[selectedFx]);
                    break;
                case Action::beatFxDeck: selectFxDeck (p); break;
                case Action::beatJumpBack: beatJump (d, -s.beatJumpBeats); break;
                case Action::beatJumpForward: beatJump (d, s.beatJumpBeats); break;
                case Action::loopIn: setLoopIn (d); break;
                case Action::loopOut: loopOut (d); break;
                case Action::reloop: reloop (d); break;
                case Action::slip:
                    s.slip = ! s.slip;
                    if (s.slip)
                        setStatus (d, "Slip on: leaving a loop returns to where the track would be");
                    else
                    {
                        // Clearing slipActive along with the switch keeps a slip already under way
                        // from outliving the setting.
                        s.slipActive = false;
                        setStatus (d, "Slip off");
                    }
                    break;
                case Action::brake:
                    // Only a playing deck is braked. s.playing is cleared at once, so the play
                    // light, which reads it, goes out with the press and does not wait for the
                    // audio thread to work through the command.
                    if (engineDeck (d).isPlaying())
                    {
                        engineDeck (d).post ({ Deck::CommandType::brake, 1.0, 0.0, 0, nullptr });
                        engineDeck (d).recordOptimistic ({}, false);
                        s.playing = false;
                        Analytics::event ("deck_brake");
                    }
                    break;
                case Action::quantize:
                    quantize = ! quantize;
                    savePrefs();
                    break;
                case Action::record: toggleRecording(); break;
                case Action::faderFX: cycleFaderFX(); break;
                case Action::tempoBlend:
                    tempoBlend = ! tempoBlend;
                    savePrefs();
                    // The blend is applied only when it is switched on; switching it off just
                    // stores the setting.
                    if (tempoBlend)
                    {
                        Analytics::event ("tempo_blend");
                        applyTempoBlend();
                    }
                    break;
                case Action::broadcast:
                    // Goes live when the target is complete (else opens the dialog), or asks
                    // to end the running broadcast.
                    broadcaster().toggle();
                    break;
                case Action::micOn:
                {
                    const int m = std::clamp (p, 0, 1);
                    setMicOn (m, ! mics[(size_t) m].on);
                    break;
                }
                case Action::talkover:
                    // Kept in two places: talkHeld for the button's light and the engine's atomic
                    // for the audio side. The release case has to clear both.
                    talkHeld = true;
                    engine.talkover().manual.store (true);
                    break;
                // The three looper buttons share one callback, which gets the action type as an
                // int to tell them apart. lightState asks looperLight with the same number.
                case Action::looperRecord:
                case Action::looperSource:
                case Action::looperUndo:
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
                default: break;
            }
            break;

        case Command::Phase::release:
            switch (a.type)
            {
                case Action::sync: syncButton (d, false); break;
                case Action::soundPad:
                    if (onSoundPad)
                        onSoundPad (p, false);
                    break;
                case Action::shift: shift = false; break;
                case Action::samplerPad:
                    if (p >= 0 && p < 16)
                        state.sampler().playing().padUp (p);
                    break;
                case Action::padsFill:
                    state.sampler().playing().setFill (false);
                    break;
                case Action::talkover:
                    talkHeld = false;
                    engine.talkover().manual.store (false);
                    break;
                default: break;
            }
            break;

        case Command::Phase::value:
            switch (a.type)
            {
                case Action::pitch:
                {
                    // The full travel covers pitchRange either way, with a dead zone of 2 % of the
                    // range around the centre. With a pitchRange of 8, v = 0.75 gives 4, and v =
                    // 0.505 gives 0.08, which is under 0.16 and becomes 0.
                    double pitch = (2.0 * v - 1.0) * s.pitchRange;
                    if (std::abs (pitch) < 0.02 * s.pitchRange)
                        pitch = 0.0;
                    setPitch (d, pitch);
                    break;
                }
                // The knob and fader cases store the value in the deck state first and then call
                // applyMixer, which sends the whole strip to the engine. Setting the field without
                // that call would leave the sound as it was.
                case Action::eqHigh: s.eqHigh = bipolar (v, 0.03); applyMixer (d); break;
                case Action::eqMid: s.eqMid = bipolar (v, 0.03); applyMixer (d); break;
                case Action::eqLow: s.eqLow = bipolar (v, 0.03); applyMixer (d); break;
                case Action::filter: s.filter = bipolar (v, 0.03); applyMixer (d); break;
                case Action::volume: s.volume = std::clamp (v, 0.0, 1.0); applyMixer (d); break;
                case Action::gain: s.gain = std::clamp (bipolar (v, 0.03), -1.0, 1.0); applyMixer (d); break;
                case Action::effectAmount: effectAmountFor (d, v); break;
                case Action::crossfader: setCrossfader (bipolar (v, 0.03)); break;
                case Action::cueMix: setCueMix (v); break;
                case Action::headphoneVolume: setCueVolume (v); break;
                case Action::micLevel:
                    mics[(size_t) std::clamp (p, 0, 1)].level = std::clamp (v, 0.0, 1.0);
                    applyMics();
                    break;
                default: break;
            }
            break;

        case Command::Phase::delta:
            // A jog passes its full amount on, while browsing uses only the direction: a delta of
            // 3 moves the selection by one track, just as 1 does.
            if (a.type == Action::jog)
                jog (d, v);
            else if (a.type == Action::browse)
                moveBrowse (v > 0 ? 1 : -1);
            break;
    }
}

// Gives one button three uses. A press syncs an unlocked deck, a press with shift toggles the
// lock, and a short tap on a locked deck unlocks it on release. The unlock has to wait for the
// release because only then is the length of the press known.
void LiveDecks::syncButton (int d, bool down)
{
    auto& s = decks[(size_t) d];
    auto& press = syncPresses[(size_t) d];
    if (down)
    {
        if (shift)
        {
            setSyncLock (d, ! s.syncLock);
            return;
        }
        press.time = now();
        press.longPressHandled = false;
        press.held = true;
        // A locked deck is left alone on the press, since this press may turn out to be the tap
        // that unlocks it.
        if (! s.syncLock)
            sync (d);
        return;
    }
    press.held = false;
    // The hold has already had its effect, so its release only resets the flag and must not count
    // as a tap too.
    if (press.longPressHandled)
    {
        press.longPressHandled = false;
        return;
    }
    // Time 0 means no press was noted. Pressed at 1000 and released at 1500, the 500 ms are within
    // 599 and the lock opens; released at 1700, it stays locked. The unsigned subtraction also
    // holds when the millisecond counter wraps.
    if (s.syncLock && press.time != 0 && now() - press.time <= syncTapMilliseconds)
        setSyncLock (d, false);
}

// Sets which decks the deck 2 commands reach. The first button of a chord selects its own deck at
// once, and the second widens the choice to both if it follows in time: 0 at 1000 and 1 at 1040
// end with 2, while 1 at 1100 ends with 1.
void LiveDecks::selectFxDeck (int p)
{
    const uint32_t time = now();
    // The partner of p is 1 - p, so pressing the same button twice quickly is no chord. A
    // remembered 2 matches neither partner, so a single-deck press right after it selects that
    // deck alone.
    if (p == 2)
        fxChannel = 2;
    else if ((p == 0 || p == 1) && fxDeckPressDeck == 1 - p && time - fxDeckPressTime <= fxChordMilliseconds)
        fxChannel = 2;
    else
        fxChannel = std::clamp (p, 0, 2);
    fxDeckPressTime = time;
    fxDeckPressDeck = p;
}

// One knob serves three effects. With echo and crush on, only their amounts follow it and reverb
// keeps its own. With none on, all three are set, so whichever is switched on next starts at the
// knob's position.
void LiveDecks::effectAmountFor (int d, double v)
{
    auto& s = decks[(size_t) d];
    const bool anyOn = std::any_of (s.effectOn.begin(), s.effectOn.end(), [] (bool on) { return on; });
    for (size_t e = 0; e < 3; ++e)
        if (! anyOn || s.effectOn[e])
            s.effectAmount[e] = std::clamp (v, 0.0, 1.0);
    writeEffects (d);
}

// Answers on or off for actions that have a state, and no value for those without one or whose
// callback is not set. It only reads, and it has to resolve parameters as handleMIDI does, or a
// button would show something other than what it switches.
std::optional<bool> LiveDecks::lightState (const Action& a) const
{
    const int d = std::clamp (a.deck, 0, 1);
    const auto& s = decks[(size_t) d];
    const int p = a.param;
    switch (a.type)
    {
        case Action::play: return s.playing;
        // Lit when a track is loaded and standing still, so it goes out while the deck plays.
        case Action::cue: return track (d) != nullptr && ! s.playing;
        case Action::sync: return s.synced || s.syncLock;
        case Action::keyLock: return s.keyLock;
        case Action::hotCue: return p >= 0 && p <= 7 && s.hotCues[(size_t) p].has_value();
        // Only the pad of the running length lights: with a loop of 4 beats, the pad with
        // parameter 4 is on and the one with 8 is off.
        case Action::loop: return s.beatLoop && s.loopBeats == p;
        case Action::stem:
        {
            const int i = stemPosition (d, p);
            // Lit means audible, so muting a stem puts its pad out. The range check comes before
            // the array access because stemPosition may return -1.
            return engineDeck (d).stemMode() && i >= 0 && i < maxStems && ! s.stemMuted[(size_t) i];
        }
        case Action::headphoneCue: return cueOn[(size_t) d];
        case Action::load: return track (d) != nullptr;
        case Action::effect:
        {
            const int e = p == 3 ? selectedFx : p;
            // A button for both decks is lit if at least one of the decks selected by fxChannel
            // has the effect on.
            if (a.deck == 2)
                return ((fxChannel == 0 || fxChannel == 2) && decks[0].effectOn[(size_t) (e % 3)])
                    || ((fxChannel == 1 || fxChannel == 2) && decks[1].effectOn[(size_t) (e % 3)]);
            return e >= 0 && e <= 2 && s.effectOn[(size_t) e];
        }
        case Action::soundPad:
            if (soundPadLight)
                return soundPadLight (p);
            return std::nullopt;
        case Action::syncLock: return s.syncLock;
        case Action::shift: return shift;
        case Action::loopIn: return s.loopIn.has_value();
        case Action::loopOut:
        case Action::reloop: return s.loopStart.has_value();
        case Action::slip: return s.slip;
        case Action::quantize: return quantize;
        case Action::record: return isRecording();
        case Action::faderFX: return faderFX != 0;
        case Action::tempoBlend: return tempoBlend;
        // The null check matters: calling broadcaster() here would create the controller just to
        // answer a light.
        case Action::broadcast: return broadcast != nullptr && broadcast->active();
        case Action::micOn: return mics[(size_t) std::clamp (p, 0, 1)].on;
        // The light follows the talkover gain as well as the button, so it stays on after the
        // release until the gain is back at 0.9 or above.
        case Action::talkover: return talkHeld || engine.talkover().gain.load() < 0.9f;
        case Action::looperRecord:
        case Action::looperSource:
        case Action::looperUndo:
            if (looperLight)
                return looperLight ((int) a.type);
            return std::nullopt;
        case Action::samplerPad:
        case Action::padsPlay:
        case Action::groovePlay:
        case Action::padsFill:
        case Action::padsScene:
            return samplerLight (a.type, p);
        default: return std::nullopt;
    }
}

// Handles the presses for the sampler studio; the releases of samplerPad and padsFill are dealt
// with in handleMIDI. Pad numbers are clamped to 0..15 and scenes to 0..7, and pads from a
// controller button sound at full velocity.
void LiveDecks::samplerPress (Action::Type type, int p)
{
    auto& studio = state.sampler();
    switch (type)
    {
        case Action::samplerPad: studio.playing().padDown (std::clamp (p, 0, 15), 1.0f); break;
        case Action::padsPlay:
            // Start or stop is decided by the engine's own playing flag, the one samplerLight
            // reads too, so the button stays right when the pattern was started from somewhere
            // else.
            if (studio.padEngine().playing.load())
                studio.playing().stopPattern();
            else
                studio.playing().playPattern();
            break;
        case Action::groovePlay:
            if (studio.grooveEngine().playing.load())
                studio.groovePlayer().stopGroove();
            else
                studio.groovePlayer().playGroove();
            break;
        case Action::padsFill: studio.playing().setFill (true); break;
        case Action::padsScene: studio.scenes().recallScene (std::clamp (p, 0, 7)); break;
        default: break;
    }
}

std::optional<bool> LiveDecks::samplerLight (Action::Type type, int p) const
{
    const auto& studio = state.sampler();
    switch (type)
    {
        case Action::samplerPad:
        {
            // Lit while a voice plays the key.
            const int key = studio.selection().currentBank() * 16 + std::clamp (p, 0, 15);
            for (const auto& pad : studio.padEngine().voicePads)
                if (pad.load() == key)
                    return true;
            return false;
        }
        case Action::padsPlay: return studio.padEngine().playing.load();
        case Action::groovePlay: return studio.grooveEngine().playing.load();
        case Action::padsFill: return studio.padEngine().fill.load();
        case Action::padsScene: return studio.kit().scenes[(size_t) std::clamp (p, 0, 7)].used;
        default: return std::nullopt;
    }
}

void LiveDecks::unmappedNote (int note, int velocity)
{
    // Notes play the pads screen's selected pad, note 48 at the pad's own pitch.
    if (state.screen != Screen::pads)
        return;
    auto& studio = state.sampler();
    ombrex::sampler::Event e;
    e.pad = studio.selection().currentBank() * ombrex::sampler::padsPerBank + studio.selection().selectedPad();
    e.value = note - 48;
    // Velocity 0 is treated as the note's release. Note 60 at velocity 127 presses the pad with
    // value 12 and velocity 1.0, and its release carries the same value 12 so the two can be
    // matched.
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
    studio.padEngine().push (e);
}

void LiveDecks::moveBrowse (int step)
{
    // A copy, so filling it from the library leaves browseList empty and the next turn of the knob
    // reads the library afresh.
    juce::StringArray list = browseList;
    if (list.isEmpty())
        for (const auto& t : state.library.tracks)
            list.add (t.id);
    if (list.isEmpty())
        return;
    const int last = list.size() - 1;
    const int i = list.indexOf (browseSelection);
    // With nothing selected, or a selection no longer in the list, turning forwards starts at the
    // first track and turning back at the last. Otherwise the ends hold: in a list of five, a step
    // of 1 from index 4 stays at 4.
    const int next = i < 0 ? (step > 0 ? 0 : last) : std::clamp (i + step, 0, last);
    browseSelection = list[next];
    state.setScreen (Screen::liveDecks);
}

// Starts the timing of a hold and changes no sound yet. Pressed at 1000 and released at 1200, the
// callback at 1350 finds the token cleared and does nothing, and stemPadUp toggles the mute. Still
// held at 1350, the stem is soloed until the release.
void LiveDecks::stemPadDown (int d, int stem)
{
    if (d < 0 || d >= numDecks || stem < 0 || stem >= maxStems)
        return;
    // At least 1, because 0 is the token of a released pad. The mask keeps the clock value
    // positive as an int.
    const int token = (int) std::max<uint32_t> (1, now() & 0x7fffffff);
    stemPadTokens[(size_t) d][(size_t) stem] = token;
    liveness.postAfter (stemSoloMilliseconds, [this, d, stem, token] {
        // A different token means the pad was released, or released and pressed again, since this
        // callback was posted. The deck may also have lost its stems meanwhile, so stem mode is
        // asked now and not at the press.
        if (stemPadTokens[(size_t) d][(size_t) stem] != token || ! engineDeck (d).stemMode())
            return;
        decks[(size_t) d].soloStem = stem;
        engineDeck (d).setSoloVoice (stem);
        engineDeck (d).applyVoiceGains();
    });
}

// Ends a press. The token is cleared first so a pending solo callback finds no match, and then
// either the solo is lifted or, after a short press, the pad acts as a normal stem pad.
void LiveDecks::stemPadUp (int d, int stem)
{
    if (d < 0 || d >= numDecks || stem < 0 || stem >= maxStems)
        return;
    stemPadTokens[(size_t) d][(size_t) stem] = 0;
    auto& s = decks[(size_t) d];
    // The return keeps a hold from also toggling the stem's mute when the solo ends.
    if (s.soloStem == stem)
    {
        s.soloStem = -1;
        engineDeck (d).setSoloVoice (-1);
        engineDeck (d).applyVoiceGains();
        return;
    }
    stemPad (d, stem);
}
