// The controller dispatch of the live decks: raw controller bytes through the fake
// MIDI ports to the decks and their lights back, and the action table per phase
// (fan-out to both decks, sync tap and hold, the FX channel chord, the hooks).
#include "DecksHarness.h"
#include "audio/Deck.h"
#include "../midi/FakeMidiDevices.h"
#include "StudioTone.h"
#include "sampler_engine/GrooveEngine.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioScenes.h"
#include <cmath>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using test::DecksHarness;
using namespace ombrex::midi;
using Bytes = std::vector<uint8_t>;

namespace
{
// Builds a button-down command that goes straight to handleMIDI, so a test of the action table
// needs neither a port nor a mapping. The phase carries the meaning and the value stays at 0.0.
Command press (Action a)
{
    return { a, Command::Phase::press, 0.0 };
}
Command release (Action a)
{
    return { a, Command::Phase::release, 0.0 };
}
// The tests pass v as the position of a knob or fader: 0.0 is one end, 1.0 the other and 0.5 the
// middle. The scaling to the mixer's own range happens behind handleMIDI.
Command value (Action a, double v)
{
    return { a, Command::Phase::value, v };
}

/** The harness with its controller layer on fake ports that a DDJ-400 is plugged into. */
struct Wired
{
    Wired()
    {
        // The port is plugged in before the controller is built, so the DDJ-400 is already among
        // the devices the MidiController is given.
        midi.plug ("ddj", "DDJ-400 MIDI 1");
        // The controllers take ownership of the MidiController, which works with the harness's
        // settings and the fake devices in place of the system's MIDI ports.
        h.decks->controllers().installController (std::make_unique<MidiController> (*h.state->settings(), midi.devices(), false));
    }
    DecksHarness h;
    test::FakeMidi midi;
};

/// Switches every effect of a deck off through the mixer.
void effectsOff (LiveDecks& d, int deck)
{
    // The mixer call used here is a toggle, so the state is checked first: toggling an effect that
    // is already off would switch it on. The array counts from 0 while the enum values used here
    // start at 1, hence e + 1.
    for (int e = 0; e < 3; ++e)
        if (d.mixer().state (deck).effectOn[(size_t) e])
            d.mixer().toggleEffect (deck, (Deck::Effect) (e + 1));
}

/// Points the controller's effect controls at a deck (2 both) as its FX channel button does.
void selectFxChannel (DecksHarness& h, int channel)
{
    h.time.milliseconds += 1000; // apart from any earlier press: no chord
    // The third field of the action carries the channel, since the button itself belongs to no
    // single deck; the second field stays 0.
    h.decks->controllers().handleMIDI (press ({ Action::beatFxDeck, 0, channel }));
}

// Puts a click track on each deck, 120 BPM on A and 124 on B, so that a sync has a tempo
// difference to close. ASSERT_TRUE returns from this helper only, not from the test that calls it.
void loadBoth (DecksHarness& h)
{
    for (int d = 0; d < 2; ++d)
    {
        test::ClickTrack click;
        click.bpm = d == 0 ? 120.0 : 124.0;
        h.decks->loader().load (h.addTrack (d == 0 ? "a" : "b", click), d, false);
        // Decoding goes on after load returns, so the test waits here until the deck has its audio
        // before anything is played.
        ASSERT_TRUE (h.waitDecoded (d));
    }
}
}

// Covers the whole way from bytes on a port to the decks and back to the lights; the tests below
// skip the bytes and start at the command.
TEST (ControllerDispatch, RawBytesDriveTheDecksAndTheLightsFollow)
{
    Wired w;
    auto& h = w.h;
    auto& c = h.decks->controllers().midi();
    // The mapping is picked from the port name, "DDJ-400 MIDI 1"; the bytes that follow mean
    // something only under this mapping.
    EXPECT_EQ (c.currentMapping().name, "Pioneer DDJ-400");
    loadBoth (h);

    // In a status byte the high half is the message kind (9 note on, 8 note off, B control change)
    // and the low half the channel. Here channel 0 addresses deck A and channel 1 deck B.
    w.midi.play ("ddj", { 0x90, 11, 127 }); // play A
    w.midi.play ("ddj", { 0x80, 11, 0 });
    h.play (50);
    EXPECT_TRUE (h.deck (0).isPlaying());
    EXPECT_FALSE (h.deck (1).isPlaying());

    w.midi.play ("ddj", { 0xB1, 19, 0 }); // channel fader B down
    EXPECT_DOUBLE_EQ (h.mixerState (1).volume, 0.0);
    // The fader's top value of 127 has to arrive as exactly 1.0, the B end of a crossfader range
    // that runs from -1 to 1.
    w.midi.play ("ddj", { 0xB6, 31, 127 }); // crossfader to B
    EXPECT_DOUBLE_EQ (h.decks->model().crossfader(), 1.0);
    w.midi.play ("ddj", { 0xB0, 7, 0 }); // EQ high A fully cut
    EXPECT_DOUBLE_EQ (h.mixerState (0).eqHigh, -1.0);

    // The pads of deck A send on channel 7, so 0x97 is a pad going down; note 0 is the first hot
    // cue, kept at index 0.
    w.midi.play ("ddj", { 0x97, 0, 127 }); // hot cue 1 of deck A stores the position
    EXPECT_TRUE (h.transportState (0).hotCues[0].has_value());
    // Shift is a state held between its note on and note off, so it must go down before the pad;
    // without it the same pad byte would be an ordinary hot cue press.
    w.midi.play ("ddj", { 0x90, 63, 127 }); // shift held
    w.midi.play ("ddj", { 0x97, 0, 127 });  // shift + pad clears it
    w.midi.play ("ddj", { 0x80, 63, 0 });
    EXPECT_FALSE (h.transportState (0).hotCues[0].has_value());
    EXPECT_FALSE (h.decks->controllers().shift());

    // In the same pad channel, note 100 is the 4-beat loop and note 98 the 1-beat one, as the
    // light checks below rely on.
    w.midi.play ("ddj", { 0x97, 100, 127 }); // loop pad: 4 beats on deck A
    EXPECT_TRUE (h.loopState (0).loopStart.has_value());
    EXPECT_EQ (h.loopState (0).loopBeats, 4);

    // The lights: the default echo of the bound notes. The controller's own 100 ms timer
    // also runs while the test pumps messages, so the last message per light counts.
    c.timerCallback();
    // Masking off the high half of the status byte finds both the note on (lit) and the note off
    // (dark) of a light. If nothing was sent for it the result is empty, so even the checks for a
    // dark light need a real message.
    auto lastOf = [&] (int channel, int number) {
        Bytes last;
        for (const auto& m : w.midi.sentTo ("out-ddj"))
            if (m.size() == 3 && (m[0] & 0x0F) == channel && m[1] == number)
                last = m;
        return last;
    };
    EXPECT_EQ (lastOf (0, 11), (Bytes { 0x90, 11, 127 }));   // play A lit
    EXPECT_EQ (lastOf (1, 11), (Bytes { 0x81, 11, 0 }));     // play B dark
    // A dark light is sent as a note off with value 0, so 0x80 rather than 0x90 with a zero.
    EXPECT_EQ (lastOf (0, 12), (Bytes { 0x80, 12, 0 }));     // cue A dark while playing
    EXPECT_EQ (lastOf (1, 12), (Bytes { 0x91, 12, 127 }));   // cue B lit: a track, not playing
    EXPECT_EQ (lastOf (7, 100), (Bytes { 0x97, 100, 127 })); // the 4-beat loop pad of deck A
    EXPECT_EQ (lastOf (7, 98), (Bytes { 0x87, 98, 0 }));     // the 1-beat one dark
    // With the record cleared and no deck changed, a second pass must send nothing: a light is
    // sent only when its state differs from what was sent last.
    w.midi.clearSent();
    c.timerCallback();
    EXPECT_TRUE (w.midi.sentTo ("out-ddj").empty());

    // The same note that started the deck now pauses it, so play is a toggle on the press.
    w.midi.play ("ddj", { 0x90, 11, 127 }); // pause A
    h.play (50);
    c.timerCallback();
    EXPECT_EQ (lastOf (0, 11), (Bytes { 0x80, 11, 0 }));
}

// Runs a table of knob positions through the dispatch and reads each result back from the part of
// the decks that holds it.
TEST (ControllerDispatch, ValueCommandsScaleIntoTheMixer)
{
    DecksHarness h;
    auto& d = *h.decks;
    struct Case
    {
        Action::Type type;
        double v;
        // A function rather than a number, because the value has to be read after the command, and
        // once more after the press.
        std::function<double()> read;
        double expected;
    };
    // Two-sided controls scale as 2v - 1: filter 0.75 gives 0.5, and an EQ at 0.51 gives 0.02,
    // which snaps to 0. Pitch multiplies that by its range of 8: 0.505 gives 0.08, below 2 % of 8,
    // so 0. Volume and the headphone values pass unchanged. The order of rows matters: pitch and
    // crossfader are first driven to an end, so the later 0 proves the snap and not just an
    // untouched default.
    const Case cases[] = {
        { Action::eqHigh, 1.0, [&] { return d.mixer().state (1).eqHigh; }, 1.0 },
        { Action::eqMid, 0.51, [&] { return d.mixer().state (1).eqMid; }, 0.0 }, // inside the dead zone
        { Action::eqLow, 0.0, [&] { return d.mixer().state (1).eqLow; }, -1.0 },
        { Action::filter, 0.75, [&] { return d.mixer().state (1).filter; }, 0.5 },
        { Action::volume, 0.25, [&] { return d.mixer().state (1).volume; }, 0.25 },
        { Action::gain, 0.0, [&] { return d.mixer().state (1).gain; }, -1.0 },
        { Action::pitch, 1.0, [&] { return d.tempo().state (1).pitch; }, 8.0 },
        { Action::pitch, 0.505, [&] { return d.tempo().state (1).pitch; }, 0.0 }, // below 2 % of the range
        { Action::crossfader, 0.0, [&] { return d.model().crossfader(); }, -1.0 },
        { Action::crossfader, 0.51, [&] { return d.model().crossfader(); }, 0.0 },
        { Action::cueMix, 0.3, [&] { return d.headphones().cueMix(); }, 0.3 },
        { Action::headphoneVolume, 0.6, [&] { return d.headphones().cueVolume(); }, 0.6 },
    };
    for (const auto& c : cases)
    {
        d.controllers().handleMIDI (value ({ c.type, 1, 0 }, c.v));
        EXPECT_NEAR (c.read(), c.expected, 1e-9) << Action::raw (c.type) << " " << c.v;
        // A press or a release of a continuous action does nothing.
        d.controllers().handleMIDI (press ({ c.type, 1, 0 }));
        EXPECT_NEAR (c.read(), c.expected, 1e-9) << Action::raw (c.type);
    }
    // The microphone index counts from 0 but the settings key from 1, so microphone 1 is stored
    // under "mic2.level".
    d.controllers().handleMIDI (value ({ Action::micLevel, 0, 1 }, 0.4));
    EXPECT_DOUBLE_EQ (d.microphones().mic (1).level, 0.4);
    EXPECT_DOUBLE_EQ (h.state->settings()->getDoubleValue ("mic2.level"), 0.4);
}

// Checks that the selected FX channel, and not the deck in the command, decides which decks an
// effect button reaches.
TEST (ControllerDispatch, EffectsFanOutByTheFxChannel)
{
    DecksHarness h;
    auto& d = *h.decks;
    struct Case
    {
        int fxChannel;
        bool a, b;
    };
    // The command is the same in each round and names deck 2; only the channel chosen before it
    // changes, so the differing results come from the channel alone.
    for (const auto& c : { Case { 0, true, false }, Case { 1, false, true }, Case { 2, true, true } })
    {
        // The effect action toggles, so an effect left on by the previous round would be switched
        // off instead of on.
        effectsOff (d, 0);
        effectsOff (d, 1);
        selectFxChannel (h, c.fxChannel);
        d.controllers().handleMIDI (press ({ Action::effect, 2, 1 }));
        EXPECT_EQ (d.mixer().state (0).effectOn[1], c.a) << c.fxChannel;
        EXPECT_EQ (d.mixer().state (1).effectOn[1], c.b) << c.fxChannel;
        // The light is on in all three rounds: one deck with the effect on is enough when that
        // deck is the selected channel.
        EXPECT_EQ (d.controllers().lightState ({ Action::effect, 2, 1 }), std::optional<bool> (true));
    }

    // Effect amount: with no effect on all three follow; with reverb on only reverb.
    effectsOff (d, 0);
    // The channel is still 2 from the last round above; deck 0 has no effect on, so the amount is
    // written to all three slots.
    d.controllers().handleMIDI (value ({ Action::effectAmount, 0, 0 }, 0.2));
    EXPECT_EQ (d.mixer().state (0).effectAmount, (std::array<double, 3> { 0.2, 0.2, 0.2 }));
    d.mixer().toggleEffect (0, Deck::Effect::reverb);
    d.controllers().handleMIDI (value ({ Action::effectAmount, 0, 0 }, 0.9));
    // Slot 1 is reverb. The other two keep 0.2, which shows that an amount goes only to the
    // effects that are on, once there is one.
    EXPECT_EQ (d.mixer().state (0).effectAmount, (std::array<double, 3> { 0.2, 0.9, 0.2 }));

    // FX select moves the selected effect, which effect 3 then toggles.
    effectsOff (d, 0);
    // Back to deck A alone, so the status text and the toggle that follow land on deck 0.
    selectFxChannel (h, 0);
    d.controllers().handleMIDI (press ({ Action::fxSelect, 0, 0 }));
    EXPECT_EQ (d.controllers().selectedFx(), 1);
    EXPECT_EQ (d.deck (0).status, "FX: Reverb");
    // Effect indexes 0 to 2 are fixed slots; index 3 stands for whichever effect is selected, here
    // slot 1 after one step from 0.
    d.controllers().handleMIDI (press ({ Action::effect, 0, 3 }));
    EXPECT_TRUE (d.mixer().state (0).effectOn[1]);
}

// Two different channel buttons count as one chord when the second comes less than 60 ms after the
// first.
TEST (ControllerDispatch, FxChannelButtonsPressedTogetherSelectBothDecks)
{
    struct Case
    {
        uint32_t gap;
        int expected;
    };
    // The limit is exclusive: 59 ms still selects both decks (2), while at exactly 60 ms the
    // second press simply replaces the first and gives 1.
    for (const auto& c : { Case { 0, 2 }, Case { 59, 2 }, Case { 60, 1 } })
    {
        // A new harness per round, so a press from the round before cannot take part in a chord.
        DecksHarness h;
        auto& d = *h.decks;
        d.controllers().handleMIDI (press ({ Action::beatFxDeck, 0, 0 }));
        EXPECT_EQ (d.controllers().fxChannel(), 0);
        // Only the clock moves, so the gap is exact and no tick or audio comes between the two
        // presses.
        h.time.milliseconds += c.gap;
        d.controllers().handleMIDI (press ({ Action::beatFxDeck, 0, 1 }));
        EXPECT_EQ (d.controllers().fxChannel(), c.expected) << c.gap;
    }
}

// Sync decides between tap and hold at 600 ms. The lock is set by a tick while the button is still
// down; the release then has to tell a tap from the end of a hold.
TEST (ControllerDispatch, SyncTapSyncsHoldLocksTapUnlocks)
{
    DecksHarness h;
    loadBoth (h);
    auto& d = *h.decks;
    const Action sync { Action::sync, 1, 0 };

    d.controllers().handleMIDI (press (sync));
    h.advance (100);
    d.controllers().handleMIDI (release (sync));
    EXPECT_TRUE (d.tempo().state (1).synced);
    EXPECT_FALSE (d.tempo().state (1).syncLock);

    d.controllers().handleMIDI (press (sync));
    // Two steps of 300 and 320 ms put one tick before the 600 ms limit and one after it, with the
    // button held throughout.
    h.advance (300);
    h.advance (320); // 620 ms held: the tick locks
    EXPECT_TRUE (d.tempo().state (1).syncLock);
    d.controllers().handleMIDI (release (sync));
    EXPECT_TRUE (d.tempo().state (1).syncLock); // the release of the hold leaves it locked

    struct Case
    {
        double held;
        bool lockedAfter;
    };
    // With no tick in between, the release has to measure the time itself: 700 ms counts as a hold
    // and leaves the lock, 599 ms is a tap and removes it.
    for (const auto& c : { Case { 700, true }, Case { 599, false } })
    {
        // Each round starts locked, as the taps and holds tested here are those on a locked deck.
        d.tempo().setSyncLock (1, true);
        d.controllers().handleMIDI (press (sync));
        h.time.milliseconds += (uint32_t) c.held; // no tick: a tap on a locked deck
        d.controllers().handleMIDI (release (sync));
        EXPECT_EQ (d.tempo().state (1).syncLock, c.lockedAfter) << c.held;
    }

    // With shift, sync toggles the lock at once.
    d.tempo().setSyncLock (1, false);
    // Shift is kept by the controllers between its press and release, so the sync press that
    // follows is read with shift held and acts without waiting for a release.
    d.controllers().handleMIDI (press ({ Action::shift, 0, 0 }));
    d.controllers().handleMIDI (press (sync));
    EXPECT_TRUE (d.tempo().state (1).syncLock);
    d.controllers().handleMIDI (release ({ Action::shift, 0, 0 }));
    EXPECT_FALSE (d.controllers().shift());
}

TEST (ControllerDispatch, PerformanceHooksAreCalledWhileSet)
{
    DecksHarness h;
    auto& d = *h.decks;
    // Nothing set: the actions do nothing and have no light.
    d.controllers().handleMIDI (press ({ Action::soundPad, 0, 2 }));
    d.controllers().handleMIDI (press ({ Action::looperRecord, 0, 0 }));
    // An empty result means the action has no light at all, which differs from false, a light that
    // exists and is dark.
    EXPECT_FALSE (d.controllers().lightState ({ Action::soundPad, 0, 2 }).has_value());
    EXPECT_FALSE (d.controllers().lightState ({ Action::looperUndo, 0, 0 }).has_value());

    std::vector<std::pair<int, bool>> pads;
    std::vector<int> looper;
    d.controllers().onSoundPad = [&] (int pad, bool down) { pads.emplace_back (pad, down); };
    d.controllers().onSoundPadLight = [] (int pad) { return std::optional<bool> (pad == 2); };
    // The looper hook receives only the action, with no pressed or released flag, so it can be
    // called for one of the two phases only.
    d.controllers().onLooperAction = [&] (int action) { looper.push_back (action); };
    d.controllers().onLooperLight = [] (int action) { return std::optional<bool> (action == Action::looperSource); };

    d.controllers().handleMIDI (press ({ Action::soundPad, 0, 2 }));
    d.controllers().handleMIDI (release ({ Action::soundPad, 0, 2 }));
    // Each looper action is pressed and released, six commands in all, yet three calls are
    // expected: the release calls nothing. The sound pad, in contrast, reports both phases.
    for (auto t : { Action::looperRecord, Action::looperSource, Action::looperUndo })
    {
        d.controllers().handleMIDI (press ({ t, 0, 0 }));
        d.controllers().handleMIDI (release ({ t, 0, 0 }));
    }
    EXPECT_EQ (pads, (std::vector<std::pair<int, bool>> { { 2, true }, { 2, false } }));
    EXPECT_EQ (looper, (std::vector<int> { Action::looperRecord, Action::looperSource, Action::looperUndo }));
    EXPECT_EQ (d.controllers().lightState ({ Action::soundPad, 0, 2 }), std::optional<bool> (true));
    EXPECT_EQ (d.controllers().lightState ({ Action::looperSource, 0, 0 }), std::optional<bool> (true));
    // Now that the light hook is set, the answer is false instead of empty: the hook's own result
    // is passed through.
    EXPECT_EQ (d.controllers().lightState ({ Action::looperRecord, 0, 0 }), std::optional<bool> (false));
}

TEST (ControllerDispatch, HeldActionsTalkoverAndLightsOfTheRest)
{
    DecksHarness h;
    auto& d = *h.decks;
    d.controllers().handleMIDI (press ({ Action::talkover, 0, 0 }));
    EXPECT_TRUE (d.microphones().isTalkHeld());
    // The press has to reach the engine's own atomic flag as well as the microphones' state.
    EXPECT_TRUE (h.engine().talkover().manual.load());
    EXPECT_EQ (d.controllers().lightState ({ Action::talkover, 0, 0 }), std::optional<bool> (true));
    d.controllers().handleMIDI (release ({ Action::talkover, 0, 0 }));
    EXPECT_FALSE (h.engine().talkover().manual.load());

    // Quantize and key lock start switched on and slip switched off, so a single press of each
    // gives false, false and true.
    d.controllers().handleMIDI (press ({ Action::quantize, 0, 0 }));
    EXPECT_FALSE (d.model().quantize());
    EXPECT_EQ (d.controllers().lightState ({ Action::quantize, 0, 0 }), std::optional<bool> (false));
    d.controllers().handleMIDI (press ({ Action::slip, 1, 0 }));
    EXPECT_TRUE (d.loops().state (1).slip);
    d.controllers().handleMIDI (press ({ Action::keyLock, 0, 0 }));
    EXPECT_FALSE (d.tempo().state (0).keyLock);
    // The fallback of true makes this pass only if the press really stored false; a missing key
    // would read as true.
    EXPECT_FALSE (h.state->settings()->getBoolValue ("decks.keyLockA", true));

    // Continuous controls and one-shot actions have no on or off state to show, so their light is
    // empty rather than dark.
    for (auto t : { Action::pitch, Action::jog, Action::crossfader, Action::browse, Action::hotCueDelete, Action::setCue })
        EXPECT_FALSE (d.controllers().lightState ({ t, 0, 0 }).has_value()) << Action::raw (t);
    EXPECT_EQ (d.controllers().lightState ({ Action::hotCue, 0, 9 }), std::optional<bool> (false));

    // Loading without a browse selection says what to do.
    d.controllers().handleMIDI (press ({ Action::load, 1, 0 }));
    // The message goes to the deck named in the load command, so the user sees it where the track
    // was expected.
    EXPECT_EQ (d.deck (1).status, "Turn the browse knob to pick a track first");
}

TEST (ControllerDispatch, BrowsingWalksTheListAndStopsAtItsEnds)
{
    DecksHarness h;
    auto& d = *h.decks;
    d.controllers().handleMIDI (press ({ Action::browseDown, 0, 0 }));
    EXPECT_TRUE (d.controllers().browseSelection().isEmpty()); // an empty library: nothing to select

    const auto first = h.addTrack ("one");
    const auto second = h.addTrack ("two");
    // With nothing selected, a turn downwards lands on the first track whatever its size: 3 steps
    // give the first of two tracks, not the last. It also brings up the live decks screen.
    d.controllers().handleMIDI ({ { Action::browse, 0, 0 }, Command::Phase::delta, 3.0 });
    EXPECT_EQ (d.controllers().browseSelection(), first);
    EXPECT_EQ (h.state->screen(), Screen::liveDecks);
    d.controllers().moveBrowse (1);
    // One step reaches the second and last track; this extra one must stay there instead of
    // wrapping to the first.
    d.controllers().moveBrowse (1);
    EXPECT_EQ (d.controllers().browseSelection(), second);
    d.controllers().handleMIDI (press ({ Action::browseUp, 0, 0 }));
    d.controllers().handleMIDI (press ({ Action::browseUp, 0, 0 }));
    EXPECT_EQ (d.controllers().browseSelection(), first);

    // Clearing the selection shows the other direction: a step up from nothing starts at the end
    // of the list.
    d.controllers().setBrowseSelection ({});
    d.controllers().moveBrowse (-1);
    EXPECT_EQ (d.controllers().browseSelection(), second);

    // The side panel's list, when it has one, is what the knob walks.
    d.controllers().setBrowseList (juce::StringArray (second));
    d.controllers().setBrowseSelection ({});
    d.controllers().moveBrowse (1);
    EXPECT_EQ (d.controllers().browseSelection(), second);

    d.controllers().handleMIDI (press ({ Action::load, 0, 0 }));
    EXPECT_EQ (h.deckState (0).trackId, second);
}

// The sampler actions reach the application state's sampler studio, and light from its state.
TEST (ControllerDispatch, SamplerActionsPlayTheStudioAndLightFromIt)
{
    DecksHarness h;
    auto& d = *h.decks;
    // These lights answer false, not empty, even before a pad has a sample or a scene is saved.
    const Action::Type sampler[] = { Action::samplerPad, Action::padsPlay, Action::groovePlay, Action::padsFill,
                                     Action::padsScene };
    for (auto t : sampler)
        EXPECT_EQ (d.controllers().lightState ({ t, 0, 1 }), std::optional<bool> (false))
            << "the studio exists from the start: " << Action::raw (t);

    auto& studio = h.state->sampler();
    // A failed save gives an empty id, and the pad edited below would then have nothing to play,
    // so the test stops here.
    const auto id = studio.samples().saveSample (test::studioTone(), "Burst");
    ASSERT_TRUE (id.isNotEmpty());
    studio.edits().editPad (3, [&] (ombrex::sampler::Pad& p) {
        p.sample = id;
        p.mode = 1;
    }); // gate: plays while held

    d.controllers().handleMIDI (press ({ Action::samplerPad, 0, 3 }));
    // Playing a pad from the controller also selects it in the studio.
    EXPECT_EQ (studio.selection().selectedPad(), 3);
    h.run (2048);
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 3 }), std::optional<bool> (true));
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 4 }), std::optional<bool> (false));
    d.controllers().handleMIDI (release ({ Action::samplerPad, 0, 3 }));
    // The engine runs on after the release so that the pad can come to its end before its light is
    // read.
    h.run (4096);
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 3 }), std::optional<bool> (false))
        << "the release stops the gated pad";

    d.controllers().handleMIDI (press ({ Action::padsPlay, 0, 0 }));
    EXPECT_TRUE (studio.padEngine().isPlaying());
    EXPECT_EQ (d.controllers().lightState ({ Action::padsPlay, 0, 0 }), std::optional<bool> (true));
    // Play for the pads, like groove play below, toggles on each press and needs no release in
    // between.
    d.controllers().handleMIDI (press ({ Action::padsPlay, 0, 0 }));
    EXPECT_FALSE (studio.padEngine().isPlaying());

    d.controllers().handleMIDI (press ({ Action::groovePlay, 0, 0 }));
    EXPECT_TRUE (studio.grooveEngine().isPlaying());
    EXPECT_EQ (d.controllers().lightState ({ Action::groovePlay, 0, 0 }), std::optional<bool> (true));
    d.controllers().handleMIDI (press ({ Action::groovePlay, 0, 0 }));
    EXPECT_FALSE (studio.grooveEngine().isPlaying());

    d.controllers().handleMIDI (press ({ Action::padsFill, 0, 0 }));
    EXPECT_TRUE (studio.padEngine().isFilling());
    EXPECT_EQ (d.controllers().lightState ({ Action::padsFill, 0, 0 }), std::optional<bool> (true));
    // Fill is held, not toggled: it lasts from the press to the release.
    d.controllers().handleMIDI (release ({ Action::padsFill, 0, 0 }));
    EXPECT_FALSE (studio.padEngine().isFilling());

    // The scene is saved at 0.25 and the level then moved to 0.75, so reading 0.25 after the scene
    // button proves the recall. The light tells that a scene is stored in the slot: 2 is lit
    // before it is recalled, the unused 5 is dark.
    studio.kitEdits().editBus (0, [] (ombrex::sampler::Bus& b) { b.level = 0.25; });
    studio.scenes().saveScene (2);
    studio.kitEdits().editBus (0, [] (ombrex::sampler::Bus& b) { b.level = 0.75; });
    EXPECT_EQ (d.controllers().lightState ({ Action::padsScene, 0, 2 }), std::optional<bool> (true));
    EXPECT_EQ (d.controllers().lightState ({ Action::padsScene, 0, 5 }), std::optional<bool> (false));
    d.controllers().handleMIDI (press ({ Action::padsScene, 0, 2 }));
    EXPECT_DOUBLE_EQ (studio.kit().buses[0].level, 0.25);

    // Notes play the selected pad, note 48 at its own pitch, only on the pads screen.
    studio.selection().select (3);
    h.state->setScreen (Screen::library);
    // Note 60 is 12 semitones above 48, so it plays the pad an octave up; on the library screen it
    // must not sound at all.
    d.controllers().unmappedNote (60, 100);
    h.run (2048);
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 3 }), std::optional<bool> (false));
    h.state->setScreen (Screen::pads);
    d.controllers().unmappedNote (60, 100);
    h.run (2048);
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 3 }), std::optional<bool> (true));
    // A velocity of 0 is the release of the note. Pad 3 is still in its gated mode, so this stops
    // it.
    d.controllers().unmappedNote (60, 0);
    h.run (4096);
    EXPECT_EQ (d.controllers().lightState ({ Action::samplerPad, 0, 3 }), std::optional<bool> (false));
}

// Follows the button through its three cases: not set up, ready to go live, and already live.
TEST (ControllerDispatch, BroadcastButtonGoesLiveAsksToEndAndLightsWhileLive)
{
    DecksHarness h;
    auto& d = *h.decks;
    EXPECT_EQ (d.controllers().lightState ({ Action::broadcast, 0, 0 }), std::optional<bool> (false));

    auto& b = d.broadcaster();
    std::vector<juce::String> boxes;
    // At -1 the box is recorded but never answered, as if left open; from 0 upwards it is the
    // button the user chose.
    int answer = -1;
    // Stands in for the message box and answers before it returns, so the result can be checked
    // right after the press.
    b.setAsk ([&] (juce::MessageBoxIconType, const juce::String& title, const juce::String&, const juce::StringArray&,
                   std::function<void (int)> done) {
        boxes.push_back (title);
        if (answer >= 0 && done)
            done (answer);
    });
    int dialogs = 0;
    b.onOpenDialog = [&] { ++dialogs; };

    // No stream key yet: the button opens the dialog instead of going live.
    d.controllers().handleMIDI (press ({ Action::broadcast, 0, 0 }));
    EXPECT_EQ (dialogs, 1);
    EXPECT_EQ (b.session(), nullptr);
    EXPECT_EQ (d.controllers().lightState ({ Action::broadcast, 0, 0 }), std::optional<bool> (false));

    // A server that accepts the connection and never answers keeps the broadcast connecting.
    const int sock = ::socket (AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname below reads back which.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (sock, (sockaddr*) &addr, sizeof (addr)), 0);
    // Once the socket listens, the system completes incoming connections by itself, so the test
    // needs no accept and no server thread.
    ASSERT_EQ (::listen (sock, 4), 0);
    socklen_t len = sizeof (addr);
    ::getsockname (sock, (sockaddr*) &addr, &len);
    // The destination is stored first and the settings read again, so the server and key are
    // written on top of what the broadcaster holds for the custom destination.
    auto s = b.getSettings();
    s.target.destination = broadcast::custom;
    b.setSettings (s);
    s = b.getSettings();
    // The port in the address is in network byte order, so ntohs turns it round before it goes
    // into the text.
    s.target.server = "rtmp://127.0.0.1:" + juce::String (ntohs (addr.sin_port)) + "/app";
    s.target.streamKey = "key";
    b.setSettings (s);

    d.controllers().handleMIDI (press ({ Action::broadcast, 0, 0 }));
    // The release must do nothing; if it counted as a second press, the end question would appear
    // here.
    d.controllers().handleMIDI (release ({ Action::broadcast, 0, 0 }));
    ASSERT_NE (b.session(), nullptr);
    EXPECT_TRUE (b.active());
    EXPECT_EQ (dialogs, 1);
    // The light is already on while the broadcast is still connecting, since it follows the active
    // state and not a finished connection.
    EXPECT_EQ (d.controllers().lightState ({ Action::broadcast, 0, 0 }), std::optional<bool> (true));

    // Pressed while live it asks first; keeping the stream changes nothing.
    answer = 0;
    d.controllers().handleMIDI (press ({ Action::broadcast, 0, 0 }));
    // The count of 1 also shows that going live asked nothing; only ending does.
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes.back(), "End the broadcast?");
    EXPECT_TRUE (b.active());
    answer = 1;
    // Keeping the stream is not remembered: the next press asks again, and answer 1 ends the
    // broadcast.
    d.controllers().handleMIDI (press ({ Action::broadcast, 0, 0 }));
    EXPECT_EQ (boxes.size(), 2u);
    EXPECT_FALSE (b.active());
    EXPECT_EQ (d.controllers().lightState ({ Action::broadcast, 0, 0 }), std::optional<bool> (false));
    ::close (sock);
}
