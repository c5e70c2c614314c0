// The performance layer on the live decks screen, headless over the real engine on a
// device the test drives: the owner's hooks and refusals, a loop recorded from a
// playing deck and saved into the library, the pads following a rate change, the three
// strips (layout, tooltips, repaint rule, mouse events) and sending an online sound to a pad.
#include "../decks/DecksHarness.h"
#include "LoopbackServer.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "decks_ui/LiveDecksScreen.h"
#include "effects/BuiltinEffects.h"
#include "performance_ui/LooperStrip.h"
#include "performance_ui/PluginSlot.h"
#include "performance_ui/SoundPadStrip.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui_script/UiControls.h"

using lumo::Looper;
using test::DecksHarness;

namespace
{
// The live decks screen on a test device, for the tests that need nothing prepared beforehand.
// Members are declared in the order they depend on each other: the harness holds the state, the
// controller is built on that state, and the screen on both, so C++ tears them down in the reverse
// order.
struct Fixture
{
    Fixture()
    {
        controller = std::make_unique<LiveDecks> (*h.state);
        screen = std::make_unique<LiveDecksScreen> (*h.state, *controller, test::DecksHarness::scanNoPlugins);
    }
    // Lets go of the screen while the controller and the state it was given still exist. A test
    // may have reset it already; resetting an empty pointer does nothing.
    ~Fixture() { screen.reset(); }

    // This and the helpers below go through the screen, so they can't be called once a test has
    // reset it. A test that does so takes its references first.
    OmbrexLumo& lumo() { return screen->performance(); }
    LiveDecks& decks() { return screen->controller(); }
    LumoUI::LooperStrip& looperStrip() { return uitest::first<LumoUI::LooperStrip> (screen->mixerPanel()); }
    LumoUI::PluginSlot& slot (int d) { return uitest::first<LumoUI::PluginSlot> (screen->deckPanel (d)); }
    // Looks among the screen's direct children by type. With no strip there it throws, which fails
    // the test with a message instead of handing back a bad reference.
    LumoUI::SoundPadStrip& padStrip()
    {
        for (auto* c : screen->getChildren())
            if (auto* s = dynamic_cast<LumoUI::SoundPadStrip*> (c))
                return *s;
        throw std::runtime_error ("no pad strip");
    }

    /// Renders with the owner's tick between slices.
    void play (int frames)
    {
        // The last slice is what is left over: 9600 frames go as four slices of 2048 and one of
        // 1408.
        for (int done = 0; done < frames; done += 2048)
        {
            h.run (std::min (2048, frames - done));
            lumo().tick();
        }
    }

    DecksHarness h { 48000.0, 2, 2, false };
    std::unique_ptr<LiveDecks> controller;
    std::unique_ptr<LiveDecksScreen> screen;
};

// Builds an event by hand, with c as both the target and the origin and the position in c's own
// coordinates. downAt counts only when dragged is true; otherwise the press is taken to have been
// at the same point.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {}, bool dragged = false,
                        juce::Point<float> downAt = {})
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &c, &c, t,
                             dragged ? downAt : at, t, 1, dragged);
}

// A press and a release at one point with no drag between. The left button is added for the press,
// while the release carries just the given modifiers.
void click (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    c.mouseDown (mouse (c, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier)));
    c.mouseUp (mouse (c, at, mods));
}
}

TEST (PerformanceLayer, HooksFilledAndClearedWithTheScreen)
{
    // The controller belongs to the fixture, not to the screen, so d and the hooks reference taken
    // from it stay valid after the screen is reset at the end.
    Fixture f;
    auto& d = f.decks();
    const auto& hooks = d.controllers();
    // The lines below call these hooks directly, and calling an empty std::function throws, so the
    // test stops here if one is unset.
    ASSERT_TRUE (hooks.onSoundPad && hooks.onSoundPadLight && hooks.onLooperAction && hooks.onLooperLight);
    d.controllers().onSoundPad (0, true);
    EXPECT_TRUE (f.lumo().soundPads().isHeld (0));
    // The light hooks answer in three ways: true is lit, false is dark, and no value leaves the
    // decision to the controller.
    EXPECT_EQ (d.controllers().onSoundPadLight (0), std::optional<bool> (true));
    d.controllers().onSoundPad (0, false);
    EXPECT_EQ (d.controllers().onSoundPadLight (0), std::optional<bool> (false));
    // Pads count from 0, so 6 is the first number past the last pad. The answer for it is dark,
    // not "no value".
    d.controllers().onSoundPad (6, true);
    EXPECT_EQ (d.controllers().onSoundPadLight (6), std::optional<bool> (false)) << "pads beyond six are ignored";
    EXPECT_EQ (d.controllers().onLooperLight (3), std::nullopt) << "other actions keep the controller's own rules";

    // master -> mic -> both -> master, stored as it goes.
    for (int expected : { 1, 2, 0 })
    {
        d.controllers().onLooperAction (OmbrexLumo::looperSourceAction);
        EXPECT_EQ (f.lumo().loopRecorder().getSource(), expected);
        // The default of -1 tells a missing setting from a stored 0, which is the master source
        // reached on the last step.
        EXPECT_EQ (f.h.state->settings()->getIntValue ("lumo.looperSource", -1), expected);
        EXPECT_EQ (d.controllers().onLooperLight (OmbrexLumo::looperSourceAction), std::optional<bool> (expected != 0));
    }
    // The performance layer goes with the screen, so a hook left set could call into something
    // destroyed.
    f.screen.reset();
    EXPECT_FALSE (hooks.onSoundPad || hooks.onSoundPadLight || hooks.onLooperAction || hooks.onLooperLight);
}

TEST (PerformanceLayer, RefusalsReachTheErrorBoxAndRecordNoEvents)
{
    Fixture f;
    // No deck is playing, so there is no beat to start from and the recorder must stay empty.
    f.decks().controllers().onLooperAction (OmbrexLumo::looperRecordAction);
    EXPECT_EQ (f.lumo().loopRecorder().state(), Looper::empty);
    ASSERT_EQ (f.h.errorsSoFar().size(), 1);
    EXPECT_EQ (f.h.errorsSoFar()[0], lumo::playDeckFirst);
    EXPECT_TRUE (f.h.eventsNamed ("looper_record").empty());

    // A pad file that can't be used: the "Sound pad" box within one tick.
    f.h.state->settings(); // the settings exist
    const auto text = f.h.media.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    // The name ends in .wav but the content is plain text, so it is the decoding that refuses it.
    // The call returns false at once, while the message waits in the pad bank until the next tick
    // hands it to the error box and empties it.
    EXPECT_FALSE (f.lumo().assignPadFile (text, 2));
    f.lumo().tick();
    EXPECT_TRUE (f.h.errorsSoFar().contains ("Couldn't use notes.wav: " + lumo::SoundPads::unreadable));
    EXPECT_TRUE (f.lumo().padBank().error().isEmpty()) << "shown once";
}

TEST (PerformanceLayer, LoopFromAPlayingDeckIsSavedAndImported)
{
    Fixture f;
    // At 120 BPM a beat lasts 0.5 s, which is 24000 frames at this 48000 Hz rate. The loop length
    // checked further down follows from it.
    const auto id = f.h.addTrack ("Clicks", { 120.0, 0.25, 20.0, 48000.0 });
    f.decks().loader().load (id, 0, false);
    ASSERT_TRUE (f.h.waitDecoded (0));
    f.decks().transport().togglePlay (0);
    // The recorder takes its timing from a playing deck. 9600 frames are 0.2 s, enough to have the
    // deck running before recording is asked for.
    f.play (9600);
    ASSERT_TRUE (f.h.deck (0).isPlaying());
    f.lumo().setRecordingBars (1);
    f.decks().controllers().onLooperAction (OmbrexLumo::looperRecordAction);
    ASSERT_TRUE (f.h.errorsSoFar().isEmpty()) << f.h.errorsSoFar().joinIntoString ("\n");
    // Asking for a recording just arms it: the recorder waits for the deck's next beat, and the
    // light is still dark. The event is recorded already at this point, not when the loop is
    // finished.
    EXPECT_EQ (f.lumo().loopRecorder().state(), Looper::waiting);
    EXPECT_EQ (f.decks().controllers().onLooperLight (OmbrexLumo::looperRecordAction), std::optional<bool> (false));
    const auto events = f.h.eventsNamed ("looper_record");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0]["bars"].toString(), "1");
    EXPECT_EQ (events[0]["source"].toString(), "master");
    // The recording starts on a beat of the deck: a beat's click is at the loop's frame 0.
    for (int i = 0; i < 200 && f.lumo().loopRecorder().state() != Looper::playing; ++i)
        f.play (2048);
    // The wait above is bounded: 200 slices of 2048 frames are about 8.5 s of audio, well over the
    // half second to the next beat plus the 2 s bar. A recorder that gets stuck fails here instead
    // of hanging the test.
    ASSERT_EQ (f.lumo().loopRecorder().state(), Looper::playing);
    const auto& loop = f.lumo().loopRecorder().currentLoop()->audio;
    // One bar is 4 beats of 0.5 s, so 2 s, which is 96000 frames at 48000 Hz.
    EXPECT_EQ (loop.getNumSamples(), 96000);
    int firstClick = -1;
    for (int i = 0; i < loop.getNumSamples() && firstClick < 0; ++i)
        if (loop.getSample (0, i) > 0.5f)
            firstClick = i;
    EXPECT_LE (firstClick, 2) << "the loop starts on the beat";

    // The same action means something else in each state: it armed a recording when the looper was
    // empty, and now that a loop plays it asks for an overdub. The request is pending straight
    // away and turns the light on.
    f.decks().controllers().onLooperAction (OmbrexLumo::looperRecordAction); // playing: overdub
    EXPECT_TRUE (f.lumo().loopRecorder().overdubPending());
    EXPECT_EQ (f.h.eventsNamed ("looper_overdub").size(), 1u);
    EXPECT_EQ (f.decks().controllers().onLooperLight (OmbrexLumo::looperRecordAction), std::optional<bool> (true));

    f.lumo().saveLoopToLibrary();
    const auto loops = ombrex::Library::dataFolder().getChildFile ("Loops");
    const auto files = loops.findChildFiles (juce::File::findFiles, false, "*.wav");
    // Exactly one file must be there before files[0] is looked up in the library.
    ASSERT_EQ (files.size(), 1);
    EXPECT_NE (f.h.state->library().trackWithFile (files[0]), nullptr) << "imported";
    EXPECT_EQ (f.h.eventsNamed ("looper_save").size(), 1u);

    // A failed save is told and records nothing.
    loops.deleteRecursively();
    // A plain file now has the folder's name, so the Loops folder can't be made again and no loop
    // can be written into it.
    loops.replaceWithText ("in the way");
    f.lumo().saveLoopToLibrary();
    EXPECT_TRUE (f.h.errorsSoFar().joinIntoString ("\n").contains ("Couldn't save the loop"));
    // Still the one event from the save that worked.
    EXPECT_EQ (f.h.eventsNamed ("looper_save").size(), 1u);
}

TEST (PerformanceLayer, RateChangeRebuildsEveryPadAndStopsAHeldOne)
{
    Fixture f;
    f.lumo().padButton (1, true);
    ASSERT_TRUE (f.lumo().soundPads().isHeld (1));
    // The length of pad 0 at the first rate, to compare with after the change. Pad 1 is the one
    // being held, so the test covers both a held pad and an idle one.
    const int before = f.lumo().soundPads().sample (0)->audio.getNumSamples();
    test::RoutedDevice faster (96000.0, 2, 2);
    // Calls the engine's device callback directly, as the audio device does when it starts. The
    // pads are rebuilt by way of the message loop, so nothing can be checked until messages have
    // been pumped.
    f.h.state->engine().audioDeviceAboutToStart (&faster); // the device restarts at another rate
    test::pumpMessages (50);
    EXPECT_EQ (f.lumo().soundPads().sampleRate(), 96000.0);
    EXPECT_FALSE (f.lumo().soundPads().isHeld (1));
    // A pad keeps its duration, so twice the rate needs twice the frames: one second goes from
    // 48000 to 96000.
    EXPECT_EQ (f.lumo().soundPads().sample (0)->audio.getNumSamples(), before * 2);
}

TEST (LooperStripTest, LayoutTooltipsAndClicks)
{
    Fixture f;
    auto& strip = f.looperStrip();
    // The strip keeps 16 px free at either side of the mixer panel. It starts at 392 and is 400
    // shorter than the panel, which leaves 8 px below it.
    EXPECT_EQ (strip.getBounds(),
               juce::Rectangle<int> (16, 392, f.screen->mixerPanel().getWidth() - 32, f.screen->mixerPanel().getHeight() - 400));
    // At full height the caption ends at x 270, 4 px before the level knob, and the knob ends
    // flush with the strip's right edge at 300.
    strip.setSize (300, 80);
    EXPECT_EQ (strip.areas().mainButton, juce::Rectangle<float> (244, 0, 34, 34));
    EXPECT_EQ (strip.areas().caption, juce::Rectangle<float> (0, 50, 270, 24));
    EXPECT_EQ (uitest::named<Knob> (strip, "Loop level").getBounds(), juce::Rectangle<int> (274, 50, 26, 26));
    // At 30 px high there is no second row. The knob moves up beside the buttons at 275 to 300,
    // the main button ends at 249, and the caption is dropped, which shows as an empty rectangle.
    strip.setSize (300, 30);
    EXPECT_EQ (strip.areas().mainButton, juce::Rectangle<float> (300 - 50 - 26, 0, 25, 25));
    EXPECT_TRUE (strip.areas().caption.isEmpty());
    EXPECT_EQ (uitest::named<Knob> (strip, "Loop level").getBounds(), juce::Rectangle<int> (275, 0, 25, 25));
    // Back to full height, since the pointer positions below come from the areas of this layout.
    strip.setSize (300, 80);

    struct Tip
    {
        int bars;
        const char* text;
    };
    for (const auto& t : { Tip { 1, "Record 1 bar from the next beat" }, Tip { 8, "Record 8 bars from the next beat" } })
    {
        f.lumo().setRecordingBars (t.bars);
        // The tooltip is worked out when the pointer moves, so the move has to come after the
        // change of bars.
        strip.mouseMove (mouse (strip, strip.areas().mainButton.getCentre()));
        EXPECT_EQ (strip.getTooltip(), t.text);
    }
    // Two pixels outside the button's corner still count as on it: the area that answers the
    // pointer is larger than the button.
    strip.mouseMove (mouse (strip, strip.areas().clearButton.getTopLeft().translated (-2, -2)));
    EXPECT_EQ (strip.getTooltip(), "Clear the loop");
    // A bar button has no tooltip, and moving onto one must also clear the tip left by the clear
    // button.
    strip.mouseMove (mouse (strip, strip.areas().barButtons[0].getCentre()));
    EXPECT_EQ (strip.getTooltip(), "");

    // Bar buttons and the source button act on release.
    click (strip, strip.areas().barButtons[1].getCentre());
    EXPECT_EQ (f.lumo().recordingBars(), 2);
    click (strip, strip.areas().sourceButton.getCentre());
    EXPECT_EQ (f.lumo().loopRecorder().getSource(), 1);
    EXPECT_EQ (f.h.state->settings()->getIntValue ("lumo.looperSource"), 1);
    // Two more clicks take the source from 1 through 2 and back round to 0.
    click (strip, strip.areas().sourceButton.getCentre());
    click (strip, strip.areas().sourceButton.getCentre());
    EXPECT_EQ (f.lumo().loopRecorder().getSource(), 0);

    // The main button while empty records (refused here: no deck plays), a drag cancels.
    const auto main = strip.areas().mainButton;
    // The main button spans x 244 to 278, so a release 8 px right of its centre, at 269, is still
    // inside it. It is the drag that cancels the click, not leaving the button.
    strip.mouseDown (mouse (strip, main.getCentre(), juce::ModifierKeys::leftButtonModifier));
    strip.mouseUp (mouse (strip, main.getCentre().translated (8, 0), {}, true, main.getCentre()));
    EXPECT_TRUE (f.h.errorsSoFar().isEmpty()) << "a drag of 8 px is no click";
    click (strip, main.getCentre());
    // The refusal is the proof that a plain click did reach the recorder.
    EXPECT_EQ (f.h.errorsSoFar().size(), 1);

    // A right-click opens the menu and records nothing. With no display known (as here) the
    // menu goes on the stand-in the program's look and feel gives it, as in the program.
    OmbrexLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    strip.mouseDown (mouse (strip, main.getCentre(), juce::ModifierKeys::rightButtonModifier));
    strip.mouseUp (mouse (strip, main.getCentre(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (f.h.errorsSoFar().size(), 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "the menu";
    // The menu closes through the message loop, not during this call, so the test waits until no
    // modal component is left.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (
        test::waitUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 30000));
    // The look and feel is a local object, so JUCE must stop using it as the default before it
    // goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (LooperStripTest, RepaintsOnlyOnAVisibleChange)
{
    Fixture f;
    auto& strip = f.looperStrip();
    // Counted from here, because building the screen may have repainted the strip already.
    const int before = strip.repaintCount();
    strip.refresh();
    strip.refresh();
    EXPECT_EQ (strip.repaintCount(), before);
    f.lumo().setRecordingBars (8);
    strip.refresh();
    EXPECT_EQ (strip.repaintCount(), before + 1);
    f.lumo().stepLooperSource();
    strip.refresh();
    EXPECT_EQ (strip.repaintCount(), before + 2);
    // A tick with nothing changed since the last refresh must not repaint either.
    f.lumo().tick();
    EXPECT_EQ (strip.repaintCount(), before + 2);
}

TEST (SoundPadStripTest, LayoutGlyphsLinesAndPresses)
{
    Fixture f;
    auto& strip = f.padStrip();
    strip.setSize (852, 80);
    // The 252 px that aren't pads are 150 left of them, five gaps of 10, and 52 right of them for
    // the knob and its margins. At 852 px wide a pad is 100 px, so pads start at 150, 260 and so
    // on, and the last ends at 800, 10 px before the knob. d is the strip's height less 8 px above
    // and below.
    const float p = (852 - 252) / 6.0f, d = 64;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (strip.padArea (i), juce::Rectangle<float> (150 + i * (p + 10), 8 + (d - 48) / 2, p, 48));
    EXPECT_EQ (uitest::named<Knob> (strip, "Sound pad level").getBounds(), juce::Rectangle<int> (810, 8, 30, 64));

    struct Glyph
    {
        const char* name;
        int glyph;
    };
    // Letter case doesn't matter, and the telling word may stand anywhere in the name. "MC boom"
    // gets the same glyph as a shout.
    for (const auto& g : { Glyph { "Big SHOUT", 35 }, Glyph { "Uplifter", 38 }, Glyph { "kick 2", 39 }, Glyph { "Pad", 27 },
                           Glyph { "MC boom", 35 } })
        EXPECT_EQ ((int) LumoUI::SoundPadStrip::glyphFor (g.name), g.glyph) << g.name;

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // Lengths are given in frames at the pads' own rate, so the durations hold at any rate. A
    // sound of 0.4 s reads 0:01 and not 0:00, and 72.6 s reads 1:13. The number in front is the
    // pad's index plus one.
    f.lumo().setPadAudio (juce::AudioBuffer<float> (2, (int) (0.4 * f.lumo().soundPads().sampleRate())), 0);
    EXPECT_EQ (strip.secondLine (0), "1" + dot + "0:01");
    f.lumo().setPadAudio (juce::AudioBuffer<float> (2, (int) (72.6 * f.lumo().soundPads().sampleRate())), 1);
    EXPECT_EQ (strip.secondLine (1), "2" + dot + "1:13");
    f.lumo().setPadAudio ({}, 2);
    EXPECT_EQ (strip.secondLine (2), "3" + dot + "empty");

    // Hold to play: press sounds, release stops, wherever the pointer is at release.
    const auto centre = strip.padArea (3).getCentre();
    strip.mouseDown (mouse (strip, centre, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (f.lumo().soundPads().isHeld (3));
    // The point (5, 5) is left of the first pad. The strip has to remember which pad was pressed,
    // or a pointer that slid away would leave the pad sounding.
    strip.mouseUp (mouse (strip, { 5, 5 }));
    EXPECT_FALSE (f.lumo().soundPads().isHeld (3));
    strip.mouseMove (mouse (strip, centre));
    EXPECT_EQ (strip.getTooltip(), "Riser: hold to play");
    EXPECT_EQ (strip.hoveredPad(), 3);

    // Renaming keeps 40 characters; a blank name keeps the old one.
    strip.applyName (4, "  " + juce::String::repeatedString ("x", 50) + " ");
    EXPECT_EQ (f.lumo().padBank().slots()[4].name.length(), 40);
    strip.applyName (4, "   ");
    EXPECT_EQ (f.lumo().padBank().slots()[4].name.length(), 40);

    // A dropped file goes to the pad under the drop; between pads nothing happens.
    const auto file = f.h.media.getChildFile ("drop.wav");
    test::DecksHarness::writeClickTrack (file, { 120.0, 0.0, 1.0, 48000.0 });
    // The first pad starts at x 150, so 148 just misses it and the drop is ignored.
    strip.filesDropped ({ file.getFullPathName() }, 148, 40);
    EXPECT_EQ (f.lumo().padBank().slots()[5].name, "Boom");
    // The pad under a dragged file is marked as the target while it hovers. The drop clears the
    // mark to -1 and names the pad after the file, without its extension.
    strip.fileDragMove ({ file.getFullPathName() }, (int) strip.padArea (5).getCentreX(), 40);
    EXPECT_EQ (strip.dropTarget(), 5);
    strip.filesDropped ({ file.getFullPathName() }, (int) strip.padArea (5).getCentreX(), 40);
    EXPECT_EQ (strip.dropTarget(), -1);
    EXPECT_EQ (f.lumo().padBank().slots()[5].name, "drop");
    EXPECT_EQ (strip.padColour (5), juce::Colour (0xff4fb8c9));
}

TEST (PluginSlotTest, FaceTooltipAndRemoveArea)
{
    Fixture f;
    auto& slot = f.slot (0);
    EXPECT_EQ (slot.getBounds().getWidth(), 100);
    EXPECT_EQ (slot.getBounds().getHeight(), 28);
    EXPECT_EQ (slot.faceText(), "PLUG-IN");
    EXPECT_EQ (slot.getTooltip(), "Insert an effect plug-in");
    EXPECT_TRUE (slot.removeArea().isEmpty());

    const auto& host = f.lumo().pluginHost();
    bool loaded = false;
    // Loading goes on after this call returns, so the slot shows the loading face first. The
    // callback writes to a local variable, and messages have to be pumped until it has run.
    f.lumo().loadInsert (builtin::descriptions()[3], 0, [&] { loaded = true; });
    EXPECT_EQ (slot.faceText(), juce::String::fromUTF8 ("LOADING\xe2\x80\xa6"));
    for (int i = 0; i < 3000 && ! loaded; ++i)
        test::pumpMessages (10);
    ASSERT_TRUE (loaded);
    const auto name = host.name (0);
    EXPECT_EQ (slot.faceText(), name.toUpperCase());
    EXPECT_EQ (slot.getTooltip(), "Plug-in: " + name);
    // The remove cross takes the last 26 px of the 100 px slot, from x 74 to the right edge. The
    // points at x 90 below fall inside it.
    EXPECT_EQ (slot.removeArea(), juce::Rectangle<int> (74, 0, 26, 28));
    f.lumo().toggleInsertBypass (0);
    // The slot hears of the host's change through the message loop.
    test::pumpMessages (20);
    EXPECT_EQ (slot.getTooltip(), "Plug-in: " + name + " (bypassed)");
    slot.mouseMove (mouse (slot, { 90, 14 }));
    EXPECT_EQ (slot.getTooltip(), "Remove " + name + " from this deck");
    // The cross acts on the press, with no release sent, and the insert is gone by the time the
    // call returns.
    slot.mouseDown (mouse (slot, { 90, 14 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (host.insert (0), nullptr) << "the cross removes without a menu";
}

TEST (PluginSlotTest, MenuNamesFailedPlugInsWithWhyAndCancelsALoad)
{
    // What an earlier scan kept: two plug-ins that failed, in Plugins.xml's BLACKLISTED form.
    DecksHarness h { 48000.0, 2, 2, false };
    // This has to be in place before the screen is built, because the screen's plug-in host reads
    // it. That is why the test sets up its own harness, controller and screen instead of using the
    // fixture.
    h.data.file ("Plugins.xml")
        .replaceWithText ("<KNOWNPLUGINS>"
                          "<BLACKLISTED id=\"/plugins/HangVerb.vst3\" name=\"HangVerb\" format=\"VST3\""
                          " reason=\"didn't answer within 20 s while it was checked\"/>"
                          "<BLACKLISTED id=\"/plugins/Crash.vst3\" name=\"Crash\" format=\"VST3\""
                          " reason=\"crashed while it was checked (Aborted)\"/>"
                          "</KNOWNPLUGINS>");
    LiveDecks controller (*h.state);
    LiveDecksScreen screen (*h.state, controller, test::DecksHarness::scanNoPlugins);
    auto& slot = uitest::first<LumoUI::PluginSlot> (screen.deckPanel (0));
    ASSERT_TRUE (test::waitUntil ([&] { return screen.performance().pluginHost().hasList(); }));

    struct Item
    {
        juce::String text;
        bool enabled;
        std::function<void()> action;
    };
    // Builds the menu afresh at each call and copies out what is needed, so the items outlive it.
    // Separators and section headers are left out, which makes front() the first item that can be
    // chosen.
    const auto items = [&slot] {
        std::vector<Item> all;
        const auto menu = slot.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
                all.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().action });
        return all;
    };
    // Returns an iterator into the vector passed in, so compare it with that same vector's end and
    // don't keep it once the vector is filled again.
    const auto find = [] (const std::vector<Item>& all, const juce::String& text) {
        return std::find_if (all.begin(), all.end(), [&] (const Item& i) { return i.text == text; });
    };
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    auto all = items();
    for (const auto& [text, name] :
         { std::pair<juce::String, const char*> { "Crash" + dash + "crashed while it was checked (Aborted)", "Crash" },
           { "HangVerb" + dash + "didn't answer within 20 s while it was checked", "HangVerb" } })
    {
        const auto item = find (all, text);
        ASSERT_NE (item, all.end()) << name;
        EXPECT_FALSE (item->enabled) << name << " is never chosen";
    }
    // Crash is listed before HangVerb although the file has them the other way round.
    EXPECT_LT (find (all, "Crash" + dash + "crashed while it was checked (Aborted)"),
               find (all, "HangVerb" + dash + "didn't answer within 20 s while it was checked"));
    ASSERT_NE (find (all, "Try failed plug-ins again"), all.end());
    EXPECT_EQ (find (all, "Cancel loading Phaser"), all.end());

    // While a plug-in loads, the menu's first item gives the load up; the deck keeps what it had.
    auto& host = screen.performance().pluginHost();
    screen.performance().loadInsert (builtin::descriptions()[0], 0, [] {});
    slot.refresh(); // as the host's change, on its way, does
    EXPECT_EQ (slot.getTooltip(), "Loading Phaser" + juce::String::fromUTF8 ("\xe2\x80\xa6") + " (click to cancel)");
    all = items();
    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all.front().text, "Cancel loading Phaser");
    // Runs what choosing the item would run. Loading stops at once, and the pumping after it gives
    // a late answer from the load the chance to arrive: the deck must still end up with no insert.
    all.front().action();
    EXPECT_FALSE (host.isLoading (0));
    test::pumpMessages (100);
    EXPECT_EQ (host.insert (0), nullptr);
    EXPECT_EQ (slot.faceText(), "PLUG-IN");
    all = items();
    EXPECT_EQ (find (all, "Cancel loading Phaser"), all.end());
}

TEST (PluginSlotTest, APlugInThatFailedWhilePlayingIsNotRestoredAndTheSlotOffersLoadAgainAndRemove)
{
    // What a run left: deck A's insert saved, then its plug-in marked as crashed while it played.
    DecksHarness h { 48000.0, 2, 2, false };
    h.data.file ("Plugins.xml")
        .replaceWithText ("<KNOWNPLUGINS>"
                          "<BLACKLISTED id=\"http://tamberlo.test/plugins/crashrun\" name=\"Crash Run\" format=\"LV2\""
                          " reason=\"crashed while it played (Segmentation fault)\"/>"
                          "</KNOWNPLUGINS>");
    // The same name, format and identifier as the failed entry above, so the saved insert is
    // recognised as the plug-in that crashed.
    juce::PluginDescription crash;
    crash.name = "Crash Run";
    crash.pluginFormatName = "LV2";
    crash.fileOrIdentifier = "http://tamberlo.test/plugins/crashrun";
    // The description is nested inside another element, so it is written without an XML header,
    // which is not allowed in the middle of a document.
    const auto saved = "<OMBREXPLUGIN bypassed=\"0\">"
        + crash.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "</OMBREXPLUGIN>";
    h.state->settings()->setValue (PluginHost::settingsKey (0), saved);
    LiveDecks controller (*h.state);
    LiveDecksScreen screen (*h.state, controller, test::DecksHarness::scanNoPlugins);
    auto& slot = uitest::first<LumoUI::PluginSlot> (screen.deckPanel (0));
    const auto& host = screen.performance().pluginHost();
    // Gives a restore that was started by mistake the time to show itself before the checks that
    // nothing is loading.
    test::pumpMessages (50);

    // Not loaded (no process was started for it): the slot says so and why.
    EXPECT_FALSE (host.isLoading (0));
    EXPECT_EQ (host.remote (0), nullptr);
    EXPECT_EQ (slot.getTooltip(), "Crash Run wasn't restored: it crashed while it played (Segmentation fault).");
    // The button is found by its position, so it has to remain the slot's first child.
    auto* button = dynamic_cast<juce::TextButton*> (slot.getChildComponent (0));
    ASSERT_NE (button, nullptr);
    EXPECT_TRUE (button->isVisible());
    EXPECT_EQ (button->getButtonText(), "Load again");
    // At a deck's usual width the face says what happened in a word, the button is an arrow;
    // a wide slot has room for the whole sentence.
    const int usual = slot.getWidth();
    for (const auto& [width, face] : { std::pair { usual, "SKIPPED" }, std::pair { 400, "CRASH RUN WASN'T RESTORED" } })
    {
        SCOPED_TRACE (width);
        slot.setSize (width, slot.getHeight());
        EXPECT_EQ (slot.faceText(), face);
        EXPECT_FALSE (slot.removeArea().isEmpty());
        EXPECT_FALSE (button->getBounds().intersects (slot.removeArea())) << "the button leaves the remove cross free";
        // The button takes at most half the slot, so the face text keeps room at either width.
        EXPECT_LE (button->getWidth(), width / 2);
    }
    slot.setSize (usual, slot.getHeight());
    juce::StringArray items;
    const auto menu = slot.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
            items.add (it.getItem().text);
    ASSERT_GE (items.size(), 2);
    EXPECT_EQ (items[0], "Load Crash Run again");
    EXPECT_EQ (items[1], "Remove");
    EXPECT_EQ (h.state->settings()->getValue (PluginHost::settingsKey (0)), saved) << "its saved insert is kept";

    // The cross removes it: the slot is empty again, the saved insert gone.
    slot.mouseDown (mouse (slot, slot.removeArea().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier));
    test::pumpMessages (20);
    EXPECT_EQ (slot.faceText(), "PLUG-IN");
    EXPECT_FALSE (button->isVisible());
    // With the setting gone, the next start has nothing to restore or to report as skipped.
    EXPECT_FALSE (h.state->settings()->containsKey (PluginHost::settingsKey (0)));
}

TEST (PerformanceLayer, SendingAnOnlineSoundPutsItOnAPad)
{
    Fixture f;
    test::LoopbackServer server;
    juce::MemoryBlock body;
    {
        const auto file = f.h.media.getChildFile ("rain.wav");
        // Made at 44100 Hz on purpose, so that putting it on a pad of the 48000 Hz device has to
        // convert the rate.
        test::DecksHarness::writeClickTrack (file, { 120.0, 0.0, 2.0, 44100.0 });
        file.loadFileAsData (body);
    }
    server.route ("/rain.wav", { 200, "audio/wav", body });
    // Sends downloads into the test's own folder for as long as this object lives.
    test::ScopedEnv downloads ("OMBREX_DOWNLOADS", f.h.media.getChildFile ("Ombrex/Downloads").getFullPathName());

    ombrex::OnlineTrack track;
    track.source = ombrex::OnlineTrack::Source::bbcSoundEffects;
    track.title = "  Rain on a tin roof, recorded at night in the garden shed  ";
    track.artist = "Field";
    track.format = "wav";
    track.downloadURL = server.url ("/rain.wav");
    juce::StringArray done;
    int started = 0;
    // An empty message means success. The callbacks write to the locals above, so the test must
    // not go on before both sends have reported.
    f.lumo().sendToPad (
        track, 1, [&] { ++started; }, [&] (juce::String m) { done.add (m.isEmpty() ? "ok" : m); });
    auto bad = track;
    bad.title = "Thunder";
    bad.downloadURL = {};
    // There is no address to download from, so this one must fail. It is also sent without a
    // started callback, which has to be accepted.
    f.lumo().sendToPad (bad, 2, {}, [&] (juce::String m) { done.add (m); });
    for (int i = 0; i < 3000 && done.size() < 2; ++i)
        test::pumpMessages (10);
    ASSERT_EQ (done.size(), 2);
    EXPECT_EQ (started, 1);
    // The sends report in the order they were made, the good one first.
    EXPECT_EQ (done[0], "ok");
    // The title's outer spaces are trimmed before it is cut to 40 characters, the same limit as
    // for a renamed pad.
    EXPECT_EQ (f.lumo().padBank().slots()[1].name, "Rain on a tin roof, recorded at night in");
    EXPECT_FALSE (f.lumo().padBank().slots()[1].builtIn);
    EXPECT_TRUE (juce::File (f.lumo().padBank().slots()[1].file).isAChildOf (OmbrexLumo::padDownloadsFolder()));
    // The file's 2 s were 88200 frames at 44100 Hz and are 96000 at the device's 48000 Hz.
    EXPECT_EQ (f.lumo().soundPads().sample (1)->audio.getNumSamples(), 96000);
    EXPECT_TRUE (done[1].startsWith ("Couldn't download Thunder: ")) << done[1];
    // A failed download leaves the pad with the sound it had.
    EXPECT_EQ (f.lumo().padBank().slots()[2].name, "Laser");
}
