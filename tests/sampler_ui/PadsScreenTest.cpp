// The pads screen headless against the real studio on an engine the test drives: the
// settings it starts from, the layout at the threshold sizes, refresh after edits, the
// computer keyboard reaching the studio and the engine, steps and notes changing what the
// sequencer plays, undo and redo, keys let go when the screen hides, and the menus'
// enabling rules.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/PadsScreenControls.h"
#include "studio/AutomationRecording.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/StudioFiles.h"
#include "studio/StudioSampling.h"
#include "studio/StudioTempo.h"
#include "TestAudioFiles.h"
#include "../ui_script/UiControls.h"
#include "../ui/TestImages.h"
#include "ui/ValueControls.h"
#include "sampler_ui/SynthPage.h"
#include "sampler_ui/ArpPage.h"
#include "sampler_ui/ShapePage.h"
#include <set>

using padstest::mouse;

namespace
{
// Puts a real screen on top of the studio and stands in for the person at the keyboard and the
// audio device. Keys go through press and release, controls are worked by calling their callbacks,
// and the engine moves on when a test renders, so the order of calls in a test is the order in
// which things happen.
struct ScreenFixture : padstest::AppFixture
{
    std::unique_ptr<PadsScreen> screen;
    std::set<int> down; ///< key codes held, as the screen's key-state seam sees them

    // May be called again in one test: the new screen is built first and then replaces the old
    // one. Stored settings have to be in place before the call where a test wants the screen to
    // start from them.
    void open (int w = 1440, int h = 900)
    {
        // The screen asks this function whether a key is down, so the set decides it and not the
        // real keyboard.
        screen = std::make_unique<PadsScreen> (*state, [this] (int code) { return down.count (code) > 0; });
        screen->setSize (w, h);
    }
    void TearDown() override
    {
        // The screen was built on the state that the base class looks after, so it goes first.
        screen.reset();
        AppFixture::TearDown();
    }

    // The key joins the set before the screen hears of it, so that a look at the key state during
    // either call finds it down. The code is stored as given, so a capital 'A' is held as 'A'.
    void press (juce::juce_wchar c, juce::ModifierKeys mods = {})
    {
        down.insert ((int) c);
        screen->keyPressed (juce::KeyPress ((int) c, mods, c));
        screen->keyStateChanged (true);
    }
    // Takes out the key in both cases, as a pad played with shift was stored as a capital: press
    // ('A') is ended by release ('a'). The screen is then told that some key went up and has to
    // find out which.
    void release (juce::juce_wchar c)
    {
        down.erase ((int) c);
        down.erase ((int) juce::CharacterFunctions::toUpperCase (c));
        screen->keyStateChanged (false);
    }
    using Area = PadsScreen::Area;
    /// A control in a card by the name a UI script targets.
    template <class T = samplerui::Toggle>
    T& in (Area area, const juce::String& name)
    {
        return padsui::in<T> (*screen, area, name);
    }
    /// The row of keys in a card holding the key named `key`.
    samplerui::Choice& row (Area area, const juce::String& key) { return padsui::row (*screen, area, key); }
    template <class T>
    T& view (Area area)
    {
        return padsui::view<T> (*screen, area);
    }

    const ombrex::sampler::Bank& bank() { return studio->selection().bank(); }
    void soundOnPad (int pad)
    {
        // Half a second of sound, which several tests count on: rendering 48000 frames, a second,
        // outlasts it.
        const auto id = storeSine (0.5);
        studio->edits().editPad (pad, [&] (ombrex::sampler::Pad& p) {
            p.sample = id;
            p.name = "Sine " + juce::String (pad + 1);
            // Set to full level in place of the 0.8 a pad starts with.
            p.gain = 1.0;
        });
        // Waits for the work the edit started, so the sound is ready when the test first plays the
        // pad.
        studio->finishBackgroundWork();
    }
    /// Whether any voice sounds the current bank's pad.
    bool sounding (int pad)
    {
        // Voices carry a pad number counted through the whole kit, sixteen to a bank: pad 4 of the
        // second bank is 16 + 4 = 20. The same pad of another bank therefore doesn't count.
        for (int v = 0; v < ombrex::sampler::PadEngine::voiceCount; ++v)
            if (studio->padEngine().voicePad (v) == studio->selection().currentBank() * 16 + pad)
                return true;
        return false;
    }
    // The loudest level in the whole history ring, including sound from before the latest render.
    // It shows that something was heard, not that something is sounding now.
    float historyPeak()
    {
        float peak = 0;
        for (int slot = 0; slot < ombrex::sampler::PadEngine::ringSize; ++slot)
            peak = juce::jmax (peak, studio->padEngine().historyLevel (slot, false));
        return peak;
    }
};

/// The labels of a menu's items, with "-" for separators, "*" after a ticked item and
/// "!" after a disabled one.
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    // Goes through the top level alone. Items inside a submenu are not listed, and the submenu
    // shows as its own label.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSeparator ? juce::String ("-") : item.text + (item.isTicked ? "*" : "") + (item.isEnabled ? "" : "!"));
    }
    return items;
}

// Unlike the list above, this looks inside submenus too and gives the first item with the text, or
// null. The pointer leads into the menu that was passed, so callers keep that menu in a variable
// for as long as they use the item.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}
}

using PadsScreenStart = ScreenFixture;

TEST_F (PadsScreenStart, SettingsItStartsFrom)
{
    open();
    EXPECT_FALSE (in (Area::pattern, "Notes").isOn());
    EXPECT_FALSE (in (Area::pattern, "Wave").isOn());
    EXPECT_EQ (row (Area::pattern, "Modulators").selected(), 0);
    EXPECT_EQ (row (Area::sounds, "Hits").selected(), 0);
    EXPECT_EQ (row (Area::sounds, "8 bars").selected(), 1);
    // The bar number starts at 1, while the rows of keys around it count from 0.
    EXPECT_EQ (in<samplerui::ValueBox> (Area::sounds, "From bar").value(), 1);
    EXPECT_TRUE (in (Area::pattern, "Follow").isOn()) << "following the decks unless turned off";
    EXPECT_TRUE (screen->panel (Area::pattern).heading().isEmpty());
    EXPECT_EQ (view<ChromeButton> (Area::pads).getTitleText(), "My kit");
    EXPECT_EQ (in<juce::Label> (Area::pad, "Pad name").getText(), "Pad 1");
    EXPECT_EQ (padsui::bankKeys (*screen).size(), 1u);
    EXPECT_TRUE (padsui::bankKeys (*screen)[0]->isOn());

    struct Case
    {
        int storedTab, storedChop, tab, chop;
    };
    // A stored index outside the row is brought to its nearest end: tab 12 becomes 7 and -3
    // becomes 0, chop 9 becomes 4 and -1 becomes 0. The last case is in range and stays as it is.
    for (const auto& c : { Case { 12, 9, 7, 4 }, Case { -3, -1, 0, 0 }, Case { 5, 2, 5, 2 } })
    {
        state->settings()->setValue ("pads.labTab", c.storedTab);
        state->settings()->setValue ("pads.chop.by", c.storedChop);
        // A new screen for each case, since the stored values are picked up when it is built.
        open();
        EXPECT_EQ (row (Area::pattern, "Modulators").selected(), c.tab);
        EXPECT_EQ (row (Area::sounds, "Hits").selected(), c.chop);
        // One view belongs to the chosen tab: 0 shows the steps, 5 the mixer and 7 the effects.
        // The song page belongs to none of the three.
        EXPECT_EQ (view<samplerui::MixerPage> (Area::pattern).isVisible(), c.tab == 5);
        EXPECT_EQ (view<samplerui::FxRackPanel> (Area::pattern).isVisible(), c.tab == 7);
        EXPECT_FALSE (view<samplerui::SongPage> (Area::pattern).isVisible());
        EXPECT_EQ (view<PadsScreen::StepRow> (Area::pattern).isVisible(), c.tab == 0);
    }
}

TEST_F (PadsScreenStart, LayoutAtTheThresholdSizes)
{
    struct Case
    {
        int w, h, patternHeight, soundsWidth, padWidth;
    };
    // Heights 759 and 760 lie on either side of the step at which the pattern card grows from 186
    // to 214. The side cards are 240 and 260 at width 983, in between at 1200, and 320 and 340 at
    // both 1400 and 1440.
    const Case cases[] = {
        { 1440, 759, 186, 320, 340 }, { 1440, 760, 214, 320, 340 }, { 983, 760, 214, 240, 260 },
        { 1400, 900, 214, 320, 340 }, { 1200, 800, 214, 294, 290 },
    };
    for (const auto& c : cases)
    {
        open (c.w, c.h);
        EXPECT_EQ (screen->panel (Area::pattern).getHeight(), c.patternHeight) << c.w << "x" << c.h;
        EXPECT_EQ (screen->panel (Area::sounds).getWidth(), c.soundsWidth) << c.w << "x" << c.h;
        EXPECT_EQ (screen->panel (Area::pad).getWidth(), c.padWidth) << c.w << "x" << c.h;
        // The cards keep 12 between them and from the window's lower edge. At 1440 x 900 the
        // pattern card ends at 888 and starts at 674, so the sounds card ends at 662.
        EXPECT_EQ (screen->panel (Area::pattern).getBottom(), c.h - 12);
        EXPECT_EQ (screen->panel (Area::sounds).getBottom(), screen->panel (Area::pattern).getY() - 12);
        // The 1 allows for what whole-number division drops: a height of 401 gives 501 where the
        // exact limit is 501.25.
        EXPECT_LE (view<PadsScreen::PadGrid> (Area::pads).getWidth(),
                   view<PadsScreen::PadGrid> (Area::pads).getHeight() * 5 / 4 + 1)
            << "the grid is never wider than 1.25 x its height";
    }
}

TEST_F (PadsScreenStart, TabsAndTogglesShowTheirViews)
{
    open();
    // Calling the callback stands for a click. Key 5 brings up the effects, and the wave view and
    // the Pitch knob have to make way for them.
    padstest::keyOf (row (Area::pad, "Shape"), 5).onClick();
    EXPECT_TRUE (view<samplerui::FxRackPanel> (Area::pad).isVisible());
    EXPECT_LE (view<samplerui::FxRackPanel> (Area::pad).getHeight(), 260);
    EXPECT_FALSE (view<samplerui::WaveView> (Area::pad).isVisible());
    EXPECT_FALSE (in<Knob> (Area::pad, "Pitch").isVisible());
    padstest::keyOf (row (Area::pad, "Shape"), 0).onClick();
    EXPECT_TRUE (view<samplerui::WaveView> (Area::pad).isVisible());

    in (Area::pattern, "Wave").onClick();
    in (Area::pattern, "Notes").onClick();
    // The fallback is false, so true can come only from a value the toggle stored.
    EXPECT_TRUE (state->settings()->getBoolValue ("pads.waveView", false));
    EXPECT_TRUE (view<PadsScreen::WaveStrip> (Area::pattern).isVisible());
    EXPECT_TRUE (view<PadsScreen::NotesGrid> (Area::pattern).isVisible());
    EXPECT_FALSE (view<PadsScreen::StepRow> (Area::pattern).isVisible());
    // One is added so that the strip may touch the notes but not overlap them.
    EXPECT_LT (view<PadsScreen::WaveStrip> (Area::pattern).getBottom(), view<PadsScreen::NotesGrid> (Area::pattern).getY() + 1)
        << "the strip sits above the notes";
    EXPECT_TRUE (events.contains ("pads_notes"));
    in (Area::pattern, "Notes").onClick();
    in (Area::pattern, "Wave").onClick();

    padstest::keyOf (row (Area::pattern, "Chance"), 11).onClick();
    EXPECT_TRUE (in (Area::pattern, "Rec auto").isVisible());
    EXPECT_TRUE (in (Area::pattern, "Overdub").isVisible());
    // Kept as a reference because the button's text changes below: once it reads "Knob 1" it could
    // no longer be looked up as "No lanes".
    auto& laneTarget = in<ChromeButton> (Area::pattern, "No lanes");
    EXPECT_TRUE (laneTarget.isVisible());
    EXPECT_EQ (laneTarget.getWidth(), 150);
    EXPECT_EQ (laneTarget.getTitleText(), "No lanes");
    // The same button serves two lanes. It is 150 wide for the automation lane and 110 for the
    // knob lane, and the first key hides it.
    padstest::keyOf (row (Area::pattern, "Chance"), 10).onClick();
    EXPECT_FALSE (in (Area::pattern, "Rec auto").isVisible());
    EXPECT_EQ (laneTarget.getWidth(), 110);
    EXPECT_EQ (laneTarget.getTitleText(), "Knob 1");
    padstest::keyOf (row (Area::pattern, "Chance"), 0).onClick();
    EXPECT_FALSE (laneTarget.isVisible());

    padstest::keyOf (row (Area::pattern, "Modulators"), 2).onClick();
    // The choice of tab is stored at once, so that the next screen opens on it. The help topic
    // moves with the tab, and the transport's Play key isn't shown on this one.
    EXPECT_EQ (state->settings()->getIntValue ("pads.labTab"), 2);
    EXPECT_EQ (screen->panel (Area::pattern).helpTopic(), "pads#sound-lab");
    EXPECT_TRUE (view<samplerui::ModPage> (Area::pattern).isVisible());
    EXPECT_FALSE (in<ChromeButton> (Area::pattern, "Play").isVisible());
    padstest::keyOf (row (Area::pattern, "Modulators"), 7).onClick();
    EXPECT_EQ (screen->panel (Area::pattern).helpTopic(), "pads#effects-and-solo");
    EXPECT_LE (view<samplerui::FxRackPanel> (Area::pattern).getWidth(), 900);
}

using PadsScreenRefresh = ScreenFixture;

TEST_F (PadsScreenRefresh, ShowsTheModelAfterEachKindOfEdit)
{
    open();
    auto& s = *screen;
    soundOnPad (0);
    // The test calls refresh itself after each edit, so the checks don't depend on a change
    // message having been delivered.
    s.refresh();
    EXPECT_EQ (in<juce::Label> (Area::pad, "Pad name").getText(), "Sine 1");
    EXPECT_EQ (view<samplerui::WaveView> (Area::pad).peakColumns().size(), 400u);
    // The columns are scaled so that the loudest one is 1, whatever level the sound was stored at.
    EXPECT_FLOAT_EQ (*std::max_element (view<samplerui::WaveView> (Area::pad).peakColumns().begin(),
                                        view<samplerui::WaveView> (Area::pad).peakColumns().end()),
                     1.0f);
    EXPECT_TRUE (in<Knob> (Area::pad, "Pitch").isEnabled());

    // One edit sets several fields, each with its own control on the card, so a control that
    // refresh leaves out shows up below as a stale value.
    studio->edits().editPad (0, [] (ombrex::sampler::Pad& p) {
        p.mode = 2;
        p.pitch = 5;
        p.reverse = true;
        p.choke = 3;
        p.start = 0.25;
    });
    studio->kitEdits().editBus (1, [] (ombrex::sampler::Bus& b) { b.name = "Sub"; });
    s.refresh();
    EXPECT_EQ (row (Area::pad, "One-shot").selected(), 2);
    EXPECT_EQ (in<Knob> (Area::pad, "Pitch").getValue(), 5);
    EXPECT_TRUE (in (Area::pad, "Reverse").isOn());
    EXPECT_EQ (row (Area::pad, "No choke").selected(), 3);
    // The row is found by the name of its first bus, which the edit left alone. Key 1 takes its
    // text from the kit, so the new name appears there.
    EXPECT_EQ (padstest::keyOf (row (Area::pad, "Drums"), 1).getTitleText(), "Sub");
    EXPECT_DOUBLE_EQ (view<samplerui::WaveView> (Area::pad).regionStart(), 0.25);
    EXPECT_TRUE (view<samplerui::WaveView> (Area::pad).isReversed());

    // Pad 2 has no sound: its controls are off, its name is its number.
    studio->selection().select (1);
    s.refresh();
    EXPECT_EQ (in<juce::Label> (Area::pad, "Pad name").getText(), "Pad 2");
    EXPECT_TRUE (view<samplerui::WaveView> (Area::pad).peakColumns().empty());
    EXPECT_FALSE (in<Knob> (Area::pad, "Pitch").isEnabled());
    // Normalise can still be pressed on a pad without a sound, unlike the knob checked just before
    // it.
    EXPECT_TRUE (in<ChromeButton> (Area::pad, "Normalise").isEnabled());

    // A second bank rebuilds the keys with the new bank lit; layering shows in the label.
    in (Area::pads, "+").onClick();
    s.refresh();
    // The plus key adds a bank and makes it the current one. The bank keys are asked for again at
    // each check, because adding a bank rebuilds them and older pointers may lead nowhere.
    ASSERT_EQ (padsui::bankKeys (*screen).size(), 2u);
    EXPECT_EQ (padsui::bankKeys (*screen)[1]->getTitleText(), "B");
    EXPECT_TRUE (padsui::bankKeys (*screen)[1]->isOn());
    EXPECT_FALSE (padsui::bankKeys (*screen)[0]->isOn());
    // Layers bank A, index 0, while B is the current bank. The Layer key speaks for the current
    // bank and stays off, whereas the label names both banks that play.
    studio->edits().setLayer (0, true);
    s.refresh();
    EXPECT_FALSE (in (Area::pattern, "Layer").isOn()) << "the key shows the current bank, B";
    EXPECT_EQ (in<juce::Label> (Area::pattern, "Playing banks").getText(), "Plays A + B");
    in (Area::pattern, "Layer").onClick();
    s.refresh();
    EXPECT_TRUE (in (Area::pattern, "Layer").isOn());

    // Tempo, swing, length and volume, and their edits through the controls.
    in<samplerui::ValueBox> (Area::pattern, "BPM").onChange (300);
    // The box passes on 300 and the kit keeps 250, the upper limit.
    EXPECT_EQ (studio->kit().bpm, 250);
    // Here the fallback is true, so false shows that the setting was written.
    EXPECT_FALSE (state->settings()->getBoolValue ("pads.follow", true)) << "a tempo typed in stops following";
    in<samplerui::ValueBox> (Area::pattern, "Swing").onChange (50);
    // The control works in percent and the kit in fractions: 50 is stored as 0.5, and the engine
    // is given the same value.
    EXPECT_DOUBLE_EQ (studio->kit().swing, 0.5);
    EXPECT_DOUBLE_EQ (studio->padEngine().swing(), 0.5);
    padstest::keyOf (row (Area::pattern, "16 steps"), 3).onClick();
    // The fourth key stands for four times sixteen steps.
    EXPECT_EQ (bank().length, 64);
    in<Knob> (Area::pattern, "Volume").onChange (0.5);
    EXPECT_FLOAT_EQ (studio->padEngine().volume(), 0.5f);
    // The controls take their values from the kit, so after this the tempo box shows the limited
    // 250 and not the 300 typed into it.
    s.refresh();
    EXPECT_EQ (in<samplerui::ValueBox> (Area::pattern, "BPM").value(), 250);
    EXPECT_EQ (in<samplerui::ValueBox> (Area::pattern, "Swing").value(), 50);
    EXPECT_EQ (row (Area::pattern, "16 steps").selected(), 3);

    // Pad controls reach the pad: pitch rounds, pan snaps to the centre near it.
    studio->selection().select (0);
    // Choosing a pad doesn't change the bank, so this edit lands on bank B, where the plus key
    // left the selection. Bank A's pad is edited after selectBank.
    in<Knob> (Area::pad, "Pitch").onChange (3.6);
    EXPECT_EQ (bank().pads[0].pitch, 4) << "on bank B's pad 0";
    studio->selection().selectBank (0, true);
    in<Knob> (Area::pad, "Pitch").onChange (3.6);
    EXPECT_EQ (bank().pads[0].pitch, 4);
    // Rounds to the nearest semitone: 3.6 gave 4, and -0.4 gives 0.
    in<Knob> (Area::pad, "Pitch").onChange (-0.4);
    EXPECT_EQ (bank().pads[0].pitch, 0);
    // Anything closer to the centre than 0.03 becomes exactly 0. The value 0.03 itself is kept, so
    // the limit lies just below it.
    for (auto [v, stored] : { std::pair { 0.02, 0.0 }, std::pair { -0.029, 0.0 }, std::pair { 0.03, 0.03 } })
    {
        in<Knob> (Area::pad, "Pan").onChange (v);
        EXPECT_DOUBLE_EQ (bank().pads[0].pan, stored) << v;
    }
    in (Area::pad, "Sync").onClick();
    // The stored sine comes with no tempo. The key reports this and leaves the pad's setting off,
    // instead of switching on something that could not work.
    EXPECT_EQ (errors.joinIntoString ("|"), "This sound's tempo isn't known, so it can't follow the pads' tempo.");
    EXPECT_FALSE (bank().pads[0].sync);
}

TEST_F (PadsScreenRefresh, PadEffectNoteForTheSeventeenthPad)
{
    open();
    // Turns an effect on for all 32 pads of two banks, twice what the limit allows. Places go in
    // kit order, so bank A's sixteen pads use them up.
    arrangeKit ([] (ombrex::sampler::Kit& kit) {
        kit.banks.resize (2);
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 16; ++p)
                kit.banks[(size_t) b].pads[(size_t) p].fxRack.slots[1].on = true;
    });
    // Bank B's first pad is number 1 x 16 + 0 = 16 counting from 0, the seventeenth, and the first
    // to go without.
    studio->selection().selectBank (1, true);
    studio->selection().select (0);
    screen->refresh();
    EXPECT_EQ (view<samplerui::FxRackPanel> (Area::pad).noticeText(), "Up to 16 pads can have their own effects at once.");
    studio->selection().selectBank (0, true);
    // Number 15 counting from 0, the last pad with a place. Its notice has to be empty although
    // more pads than the limit have effects on.
    studio->selection().select (15);
    screen->refresh();
    EXPECT_EQ (view<samplerui::FxRackPanel> (Area::pad).noticeText(), "") << "the 16th pad in kit order still gets its effects";
}

using PadsScreenKeys = ScreenFixture;

TEST_F (PadsScreenKeys, KeyMapReachesTheStudio)
{
    open();
    soundOnPad (4);
    soundOnPad (0);
    auto& s = *screen;
    const auto command = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    struct Case
    {
        juce::juce_wchar key;
        juce::ModifierKeys mods;
        bool used;
    };
    // For these the screen has to answer that it did not use the key, so that the framework can
    // offer it elsewhere. With Ctrl or Cmd a '1' is no pad key, and with shift neither '!' nor the
    // space bar does anything here.
    const Case unused[] = {
        { '1', command, false },
        { 'k', {}, false },
        { '!', juce::ModifierKeys::shiftModifier, false },
        { ' ', juce::ModifierKeys::shiftModifier, false },
    };
    for (const auto& c : unused)
        EXPECT_EQ (s.keyPressed (juce::KeyPress ((int) c.key, c.mods, c.key)), c.used) << (int) c.key;

    // "q" is pad 5: it selects and plays once while held, and its release lets it go.
    press ('q');
    EXPECT_EQ (studio->selection().selectedPad(), 4);
    // The press reaches the engine as an event, so some audio has to be rendered before a voice
    // shows the pad.
    render (2048);
    EXPECT_TRUE (sounding (4));
    EXPECT_GT (historyPeak(), 0.05f) << "the output history shows the pad";
    s.keyPressed (juce::KeyPress ('q', {}, 'q')); // key repeat does not play it again
    EXPECT_EQ (screen->heldPads(), (std::set<int> { 4 }));
    release ('q');
    EXPECT_TRUE (screen->heldPads().empty());

    // Shift with a letter still plays its pad.
    press ('A', juce::ModifierKeys::shiftModifier);
    // The keyboard's rows lie four pads apart: '1' is pad 0, 'q' is pad 4 and 'a' is pad 8.
    EXPECT_EQ (studio->selection().selectedPad(), 8);
    release ('a');

    // Holding "m" mutes rows with pad keys; letting go ends mute mode.
    press ('m');
    EXPECT_TRUE (studio->playing().muteMode());
    press ('1');
    release ('1');
    press ('2');
    release ('2');
    // In mute mode a pad key flips the mute of its row. Bits 0 and 1 belong to the keys '1' and
    // '2', and letting those keys go leaves the mutes in place.
    EXPECT_EQ (bank().muted, 0b11);
    release ('m');
    EXPECT_FALSE (studio->playing().muteMode());
    // Mute switched on with the button is not switched off by tapping "m".
    in (Area::pattern, "Mute").onClick();
    press ('m');
    release ('m');
    // Letting "m" go ends the mode that "m" started. Here the mode was already on, so it has to
    // outlast the tap.
    EXPECT_TRUE (studio->playing().muteMode());
    in (Area::pattern, "Mute").onClick();

    // The fill lasts while "g" is down.
    press ('g');
    EXPECT_TRUE (studio->padEngine().isFilling());
    release ('g');
    EXPECT_FALSE (studio->padEngine().isFilling());

    // "o" flips the solo hold onto the selected pad; the event goes out once.
    studio->selection().select (4);
    press ('o');
    release ('o');
    EXPECT_TRUE (studio->selection().soloHold());
    // The mask names one pad, bit 4 for the selected one.
    EXPECT_EQ (studio->padEngine().focusMask(), 1 << 4);
    press ('o');
    release ('o');
    press ('o');
    release ('o');
    press ('o');
    release ('o');
    // Four taps in all: on, off, on, off. The event is sent for the first and not repeated when
    // the hold comes on again.
    EXPECT_EQ (studio->padEngine().focusMask(), 0);
    EXPECT_EQ (std::count (events.begin(), events.end(), juce::String ("pads_solo_hold")), 1);

    // Ctrl+Z undoes the last mute, Ctrl+Shift+Z redoes it.
    EXPECT_EQ (bank().muted, 0b11);
    // The fill, the mute mode and the solo holds since then left no undo step of their own, so
    // this reaches the mute of the second row and leaves bit 0 set.
    s.keyPressed (juce::KeyPress ('z', command, 'z'));
    EXPECT_EQ (bank().muted, 0b01);
    s.keyPressed (juce::KeyPress ('z', command.withFlags (juce::ModifierKeys::shiftModifier), 'Z'));
    EXPECT_EQ (bank().muted, 0b11);

    // Space plays and stops the pattern.
    auto& play = in<ChromeButton> (Area::pattern, "Play");
    // A true answer marks the key as used, so the framework does not also hand it to whatever else
    // would take the space bar.
    EXPECT_TRUE (s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_TRUE (studio->padEngine().isPlaying());
    s.timerCallback();
    EXPECT_EQ (play.getTitleText(), "Stop");
    s.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '));
    EXPECT_FALSE (studio->padEngine().isPlaying());
}

TEST_F (PadsScreenKeys, ChromaticKeysReleaseOnlyTheirNote)
{
    open();
    soundOnPad (0);
    studio->selection().select (0);
    in (Area::pads, "16 levels").onClick();
    EXPECT_TRUE (studio->playing().chromatic());
    EXPECT_TRUE (in (Area::pads, "16 levels").isOn());
    in (Area::pads, "16 vel").onClick();
    EXPECT_FALSE (studio->playing().chromatic()) << "the two modes exclude each other";
    in (Area::pads, "16 levels").onClick();
    // An instrument pad plays the keys' notes side by side (a sample pad cuts its last note).
    studio->edits().setInstrument (0, ombrex::inst::Engine::poly);
    // The instrument is prepared in the background, so the keys are pressed after that has
    // finished.
    studio->finishBackgroundWork();
    // Counts the voices of pad 0 of the first bank. Both keys play this one pad at different
    // pitches, so the number of voices tells how many notes sound.
    auto voices = [this] {
        int n = 0;
        for (int v = 0; v < ombrex::sampler::PadEngine::voiceCount; ++v)
            n += studio->padEngine().voicePad (v) == 0 ? 1 : 0;
        return n;
    };
    press ('1');
    press ('2');
    render (2048);
    EXPECT_EQ (voices(), 2) << "two keys play the selected pad at two pitches";
    release ('2');
    // Two seconds, so that the released note has time to fade out. The note of '1' has to sound
    // right through it, since its key is still down.
    render (96000);
    EXPECT_EQ (voices(), 1) << "the release of 2 ends only its own note";
    EXPECT_EQ (screen->heldPads(), (std::set<int> { 0 }));
    release ('1');
}

TEST_F (PadsScreenKeys, AHeldKeysAutoRepeatPlaysItsPadOnce)
{
    // A key held down repeats: the framework hands each repeat to the screen as a key-state
    // change to down and a press (the display sends repeats as presses alone), or as a press
    // alone. The pad sounds once, through to its end, and is let go when the key goes up,
    // heard or not.
    open();
    screen->setVisible (true);
    struct Delivery
    {
        const char* what;
        juce::juce_wchar key;
        juce::ModifierKeys mods;
        bool stateChange;
        bool releaseHeard;
    };
    // Each case is one way in which a held key can reach the screen. The last has no release call
    // at all, so the tick has to notice on its own that the key is up.
    const Delivery deliveries[] = {
        { "state change and press", '1', {}, true, true },
        { "press alone", 'w', {}, false, true },
        { "with shift, as a capital", 'A', juce::ModifierKeys::shiftModifier, true, true },
        { "its release unheard: the tick lets it go", 'z', {}, true, false },
    };
    for (const auto& d : deliveries)
    {
        SCOPED_TRACE (d.what);
        // Asks the screen's own key map for the pad, so the table names keys alone and the test
        // puts the sound where the key will look for it.
        const int pad = PadsScreen::padKeyOf (juce::KeyPress ((int) d.key, d.mods, d.key));
        ASSERT_GE (pad, 0);
        soundOnPad (pad); // half a second, one-shot
        press (d.key, d.mods);
        // The single strike that is allowed: the pad has to be heard here, or the silence checked
        // after the repeats would prove nothing.
        render (2048);
        EXPECT_TRUE (sounding (pad));
        render (48000); // a second: the sound has played to its end
        ASSERT_FALSE (sounding (pad));

        // Thirty repeats of 1600 frames make one second. A repeat that struck the pad near the end
        // would still be sounding afterwards, as the sound lasts 24000 frames.
        for (int i = 0; i < 30; ++i)
        {
            // The state change comes first and the press second, the order described at the top of
            // this test.
            if (d.stateChange)
                screen->keyStateChanged (true);
            screen->keyPressed (juce::KeyPress ((int) d.key, d.mods, d.key));
            render (1600);
        }
        EXPECT_FALSE (sounding (pad)) << "a repeat played the pad again";
        EXPECT_EQ (screen->heldPads(), (std::set<int> { pad }));
        // Nothing moves but the held key: the tick only looks for its release now and then.
        screen->timerCallback();
        // With nothing sounding but a key still held the tick slows down instead of stopping,
        // because a release that isn't announced would otherwise go unnoticed.
        EXPECT_EQ (screen->tickMilliseconds(), PadsScreen::heldKeysMilliseconds);

        if (d.releaseHeard)
            release (juce::CharacterFunctions::toLowerCase (d.key));
        else
        {
            // The key leaves the set without a call to the screen. The tick that follows asks the
            // key-state function and finds it up.
            down.erase ((int) d.key);
            screen->timerCallback();
        }
        EXPECT_TRUE (screen->heldPads().empty());
        // One more tick, after the pad has been let go, chooses the pace for a screen with no key
        // held.
        screen->timerCallback();
        EXPECT_NE (screen->tickMilliseconds(), PadsScreen::heldKeysMilliseconds) << "nothing held: the frame pace or none";
    }
}

TEST_F (PadsScreenKeys, HeldKeysAreLetGoWhenTheScreenHides)
{
    open();
    soundOnPad (0);
    screen->setVisible (true);
    press ('1');
    press ('g');
    press ('m');
    EXPECT_TRUE (studio->playing().muteMode());
    // The screen goes while the keys are still down: no stuck pad, fill or mute.
    screen->setVisible (false);
    // The three keys are still in the set, so the screen has let them go because it was hidden and
    // not because it saw them come up.
    EXPECT_TRUE (screen->heldPads().empty());
    EXPECT_FALSE (studio->padEngine().isFilling());
    EXPECT_FALSE (studio->playing().muteMode());
    render (48000);
    EXPECT_FALSE (sounding (0));
}

using PadsScreenPattern = ScreenFixture;

TEST_F (PadsScreenPattern, StepsAndNotesChangeWhatTheSequencerPlays)
{
    open();
    soundOnPad (0);
    studio->selection().select (0);
    screen->refresh();
    auto& row = view<PadsScreen::StepRow> (Area::pattern);
    // The row has to have been laid out, since the positions of the cells are worked out from its
    // width.
    ASSERT_GT (row.getWidth(), 100);
    auto centre = [&row] (int step) {
        return samplerui::StepDetailRow::cell (step, 16, (float) row.getWidth(), 10).getCentreX();
    };

    // A press turns step 0 on; dragging across paints three more on.
    row.mouseDown (mouse (row, centre (0), 5));
    row.mouseDrag (mouse (row, { centre (1), 5 }, { centre (0), 5 }));
    row.mouseDrag (mouse (row, { centre (2), 5 }, { centre (0), 5 }));
    row.mouseDrag (mouse (row, { centre (3), 5 }, { centre (0), 5 }));
    // 110 is the velocity the row gives a step it turns on.
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (bank().steps[0][(size_t) s], 110) << s;
    EXPECT_EQ (bank().steps[0][4], 0);

    // The undo and redo keys follow the history; the drag was one step.
    screen->timerCallback();
    EXPECT_TRUE (in (Area::pattern, "Undo").isEnabled());
    EXPECT_FALSE (in (Area::pattern, "Redo").isEnabled());
    in (Area::pattern, "Undo").onClick();
    // Steps 0 and 3 were set by different calls of the gesture, and one undo clears both.
    EXPECT_EQ (bank().steps[0][0], 0);
    EXPECT_EQ (bank().steps[0][3], 0);
    screen->timerCallback();
    EXPECT_TRUE (in (Area::pattern, "Redo").isEnabled());
    in (Area::pattern, "Redo").onClick();
    EXPECT_EQ (bank().steps[0][3], 110);

    // The pattern plays what the row shows.
    studio->tempo().setTempo (120.0);
    state->settings()->setValue ("pads.follow", false);
    auto& play = in<ChromeButton> (Area::pattern, "Play");
    play.onClick();
    render (48000);
    EXPECT_GT (historyPeak(), 0.05f);
    play.onClick();
    // Lets the last hits die away before the test goes on.
    render (48000);

    // Notes: a click writes a pitched step, a click on it again removes it.
    in (Area::pattern, "Notes").onClick();
    auto& notes = view<PadsScreen::NotesGrid> (Area::pattern);
    ASSERT_TRUE (notes.isVisible());
    // The first 30 pixels lie left of the steps. The rest is shared by sixteen columns, and the
    // height by thirteen rows.
    const float sw = (float) (notes.getWidth() - 30) / 16, rh = (float) notes.getHeight() / 13;
    // Adding a half aims at the middle of the cell. Thirteen semitone rows run from +12 at the top
    // down to 0, so row 5 is 12 - 5 = 7.
    const juce::Point<float> at { 30 + 8.5f * sw, 5.5f * rh }; // step 8, row 5: note +7
    notes.mouseDown (mouse (notes, at, at));
    notes.mouseUp (mouse (notes, at, at));
    EXPECT_EQ (bank().steps[0][8], 110);
    EXPECT_EQ (bank().locks[0][8].pitch, 7);
    // The same click at the same place. Since the step already has that pitch it is taken away,
    // where another row's pitch would not match.
    notes.mouseDown (mouse (notes, at, at));
    notes.mouseUp (mouse (notes, at, at));
    EXPECT_EQ (bank().steps[0][8], 0) << "a click on a note at its own pitch removes it";

    // Clear keeps the length; the pad without a sound takes no steps from the row.
    in (Area::pattern, "Notes").onClick();
    in<ChromeButton> (Area::pattern, "Clear").onClick();
    EXPECT_EQ (bank().steps[0][0], 0);
    studio->selection().select (5);
    // Pad 6 has no sound, so the press that turned a step on for pad 1 has to leave this pad's
    // step at 0.
    row.mouseDown (mouse (row, centre (2), 5));
    EXPECT_EQ (bank().steps[5][2], 0);
}

TEST_F (PadsScreenPattern, PeaksAreScannedOncePerSample)
{
    open();
    soundOnPad (0);
    const auto& first = screen->peaksFor (bank().pads[0].sample);
    // The address of the stored peaks. If it is the same after the edit and the refresh, the
    // sample was not scanned into a new list.
    const auto* data = first.data();
    in<Knob> (Area::pad, "Level").onChange (0.3);
    screen->refresh();
    EXPECT_EQ (screen->peaksFor (bank().pads[0].sample).data(), data) << "a level change keeps the peaks";

    // A sample of 200 frames still gets 400 peaks; a silent one 400 zeros.
    ombrex::sampler::Audio tiny;
    tiny.rate = 48000;
    tiny.buffer.setSize (1, 200);
    tiny.buffer.clear();
    tiny.buffer.setSample (0, 100, 0.5f);
    const auto tinyId = studio->samples().saveSample (tiny, "Tiny");
    const auto peaks = screen->peaksFor (tinyId);
    ASSERT_EQ (peaks.size(), 400u);
    // 400 blocks over 200 frames make two blocks to a frame, so frame 100 fills blocks 200 and
    // 201. Its level of 0.5 comes out as 1 because the peaks are scaled to the loudest.
    EXPECT_EQ (std::count (peaks.begin(), peaks.end(), 1.0f), 2) << "sample 100 lies in blocks 200 and 201";
    tiny.buffer.clear();
    // A silent sample has no loudest value to scale by, and dividing by it would spoil the
    // columns. They have to stay at exactly 0.
    const auto silent = screen->peaksFor (studio->samples().saveSample (tiny, "Silent"));
    ASSERT_EQ (silent.size(), 400u);
    EXPECT_EQ (std::count (silent.begin(), silent.end(), 0.0f), 400);
}

using PadsScreenMenus = ScreenFixture;

TEST_F (PadsScreenMenus, ItemsAndTheirEnablingRules)
{
    open();
    struct Case
    {
        int length;
        bool doubleOn, halveOn;
    };
    // The result has to be a length the row of keys offers: 16, 32, 48 or 64. Twice 48 is 96 and
    // too long, half of 48 is 24 and not offered, and half of 16 is too short.
    for (const auto& c :
         { Case { 16, true, false }, Case { 32, true, true }, Case { 48, false, false }, Case { 64, false, true } })
    {
        studio->edits().setLength (c.length);
        // Built again after each change of length, because the items are enabled or not when the
        // menu is made.
        const auto menu = screen->toolsMenu();
        EXPECT_EQ (findItem (menu, "Double")->isEnabled, c.doubleOn) << c.length;
        EXPECT_EQ (findItem (menu, "Halve")->isEnabled, c.halveOn) << c.length;
    }
    const auto tools = screen->toolsMenu();
    EXPECT_NE (findItem (tools, "+4 steps"), nullptr);
    EXPECT_NE (findItem (tools, "-1 semitone"), nullptr);
    EXPECT_EQ (itemsOf (tools)[0], "Pad 1");
    state->settings()->setValue ("pads.toolsAll", true);
    arrangeKit ([] (ombrex::sampler::Kit& kit) { kit.banks.resize (3); });
    studio->selection().selectBank (2, true);
    // With the setting on, the tools work on the whole bank, and the heading says so. The third
    // bank, index 2, goes by the letter C.
    EXPECT_EQ (itemsOf (screen->toolsMenu())[0], "All pads of bank C");

    // With nothing chosen yet the list shows the starting values, and the star marks the ticked
    // ones.
    const auto record = itemsOf (screen->recordMenu());
    EXPECT_TRUE (record.contains ("Quantise: 1/16"));
    EXPECT_TRUE (record.contains ("Fixed length (one step)*"));
    EXPECT_TRUE (record.contains ("Metronome: Off"));
    EXPECT_TRUE (record.contains ("Count-in: none"));
    EXPECT_TRUE (record.contains ("Normal*"));

    // Nothing is on pad 4, so the items that need a sound, or a track or deck to work with, end in
    // "!". Sampling and muting the row stay available.
    const auto emptyPad = itemsOf (screen->padMenu (3));
    EXPECT_TRUE (emptyPad.contains ("Load the picked track here!"));
    EXPECT_TRUE (emptyPad.contains ("Sample the master here"));
    // The groove's resample sits right after the pads' and is always offered: with
    // nothing to resample it says so.
    const int pads = emptyPad.indexOf ("Resample the pads here");
    ASSERT_GE (pads, 0);
    EXPECT_EQ (emptyPad[pads + 1], "Resample the groove here");
    const auto padMenu = screen->padMenu (3);
    const auto* groove = findItem (padMenu, "Resample the groove here");
    ASSERT_NE (groove, nullptr);
    // Runs what choosing the item would run. With the groove stopped it reports an error and
    // leaves no capture waiting.
    groove->action();
    EXPECT_EQ (errors.joinIntoString ("|"), "Play the groove first: resampling starts on its next bar.");
    EXPECT_FALSE (studio->sampling().pendingCapture().has_value());
    errors.clear();
    EXPECT_TRUE (emptyPad.contains ("Match the playing deck's key!"));
    EXPECT_TRUE (emptyPad.contains ("Resample through its bus's chain!"));
    EXPECT_TRUE (emptyPad.contains ("Clear pad!"));
    EXPECT_TRUE (emptyPad.contains ("Mute its pattern row"));

    padstest::keyOf (row (Area::pattern, "Chance"), 10).onClick();
    // The menu depends on the lane that is shown. Here it holds a single disabled line that says
    // why there is nothing to pick.
    EXPECT_EQ (itemsOf (screen->laneTargetMenu()), juce::StringArray { "The selected pad has no instrument!" });
    padstest::keyOf (row (Area::pattern, "Chance"), 11).onClick();
    EXPECT_EQ (itemsOf (screen->laneTargetMenu())[0], "No lanes yet: press Rec auto, play and turn a knob!");

    // Choosing an item acts: the metronome mode reaches the engine and the setting.
    const auto menu = screen->recordMenu();
    // Found inside the metronome's submenu, which the plain list above shows under its label
    // alone.
    const auto* on = findItem (menu, "On");
    ASSERT_NE (on, nullptr);
    on->action();
    EXPECT_EQ (state->settings()->getIntValue ("pads.metronome"), 1);
    EXPECT_TRUE (studio->padEngine().isMetronomeOn());
}

TEST_F (PadsScreenMenus, SessionMenuAndProposedNames)
{
    struct Case
    {
        juce::StringArray sessions;
        juce::String proposed;
    };
    // The results fit counting the sessions, adding one and moving past names in use whatever
    // their capitals. Three sessions give 4, which "session 4" holds, so 5 is proposed. "My kit"
    // alone gives 2, although no name has a number.
    const Case cases[] = {
        { { "Session 1", "Session 2", "session 4" }, "Session 5" },
        { {}, "Session 1" },
        { { "My kit" }, "Session 2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadsScreen::proposedSessionName (c.sessions), c.proposed);

    open();
    auto items = itemsOf (screen->sessionMenu());
    const auto dots = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    EXPECT_EQ (items[0], "New session" + dots);
    EXPECT_EQ (items[3], "Delete My kit" + dots + "!") << "the only session cannot be deleted";
    EXPECT_TRUE (items.contains ("Sell this beat" + dots));
    EXPECT_EQ (items[items.size() - 1], "My kit*");

    // An empty message means that the session was made. It becomes the current one, and the title
    // shows it after the refresh.
    ASSERT_EQ (studio->files().newSession ("Beat").message, "");
    screen->refresh();
    EXPECT_EQ (view<ChromeButton> (Area::pads).getTitleText(), "Beat");
    items = itemsOf (screen->sessionMenu());
    // No "!" at the end now: with two sessions the current one may be deleted.
    EXPECT_EQ (items[3], "Delete Beat" + dots);
    EXPECT_TRUE (items.contains ("Beat*"));
    EXPECT_TRUE (items.contains ("My kit"));
}

TEST_F (PadsScreenMenus, SellThisBeatOpensTheFormOnceUnderTheSessionsName)
{
    open();
    ASSERT_EQ (studio->files().newSession ("Night Drive").message, "");
    // Kept in a variable, as the item found in it is used until its action has run.
    const auto menu = screen->sessionMenu();
    const auto* sell = findItem (menu, "Sell this beat" + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
    ASSERT_NE (sell, nullptr);
    sell->action();
    EXPECT_EQ (std::count (events.begin(), events.end(), "beat_sell_open"), 1) << events.joinIntoString ("|");
    // The form is a modal window, so it is found by asking the framework which component is modal
    // at the moment.
    auto* form = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (form, nullptr);
    EXPECT_EQ (form->getTextEditorContents ("title"), "Night Drive") << "nothing typed yet: the session's name";
    // This pointer turns null by itself when the form is deleted. A plain pointer could not be
    // asked that.
    juce::Component::SafePointer<juce::Component> shown (form);
    // Ends the form with 0, as Cancel does. The form is deleted later by a message, so the test
    // waits for that instead of checking at once.
    form->exitModalState (0);
    EXPECT_TRUE (test::waitUntil ([&] { return shown == nullptr; })) << "Cancel closes and deletes the form";
    EXPECT_EQ (std::count (events.begin(), events.end(), "beat_sell_open"), 1);
}

TEST_F (PadsScreenPattern, AfterAChopAndTapsTheTimerStopsOnceAllIsAtRest)
{
    // A chop, then pads tapped by keys whose release the screen never hears (a script's key
    // press, or a release that went to another window), the wave view and the mixer's meters
    // shown: the engine renders on (a device runs) and the screen's timer stops once nothing
    // sounds, with its meters at rest.
    state->settings()->setValue ("pads.waveView", true);
    open();
    screen->setVisible (true);
    const auto file = data.file ("clicks.wav");
    juce::WavAudioFormat wav;
    // Eight seconds with a burst of 480 frames, a hundredth of a second, at each multiple of
    // 24000. That is one click per beat at the track's 120 BPM, and a quiet level of 0.05 fills
    // the gaps.
    ASSERT_TRUE (
        test::writeAudio (wav, file, 48000.0, 2, 48000 * 8, 16, [] (int, int i) { return i % 24000 < 480 ? 0.8f : 0.05f; }));
    ombrex::Track t;
    t.id = "T1";
    t.title = "Clicks";
    t.path = file.getFullPathName();
    t.duration = 8.0;
    t.bpm = 120.0;
    t.firstBeat = 0.0;
    // The track is marked as analysed and has its tempo and first beat filled in, so the chop by
    // beats can find its cuts without an analysis run.
    t.analysis = ombrex::AnalysisState::done;
    state->library().addTrack (t);
    studio->sampling().chop ("T1", std::nullopt, StudioSampling::ChopMode::beats, 1, 0.0);
    studio->finishBackgroundWork();
    for (const juce::juce_wchar key : { '1', '2' })
    {
        // Calls the screen directly and not through press, so the key is missing from the set: the
        // screen gets the press, but the key already counts as up.
        screen->keyPressed (juce::KeyPress ((int) key, {}, key));
        render (4800);
        test::pumpMessages (40);
    }
    // The device goes on rendering (silence, once the taps have sounded) while the screen ticks.
    for (int i = 0; i < 600 && screen->isTicking(); ++i)
    {
        render (1600);
        test::pumpMessages (33);
    }
    EXPECT_FALSE (screen->isTicking()) << "the screen's timer stops once all is at rest";
}

// "Record input" kept its label while MIC 1 recorded, so nothing said how to stop it, and a
// second press started the recording over (its percentage fell from 48 % to 39 %). While
// it waits or records the button says how to stop it and stops it, keeping the pad's sound.
TEST_F (PadsScreenPattern, RecordInputSaysHowToStopWhileItRecords)
{
    state->engine().mic (0).setOn (true);
    open();
    // Found once, while it still reads "Record input", since the text used to find it is the very
    // thing that changes.
    auto& button = in<ChromeButton> (Area::sounds, "Record input");
    const auto pressed = [&] {
        button.onClick();
        return button.getTitleText();
    };
    EXPECT_EQ (button.getTitleText(), "Record input");

    struct Case
    {
        const char* what;
        std::function<juce::String()> step;
        const char* title;
        bool armed;
        const char* status;
    };
    // The rows run in order and each starts where the one before it stopped. In the third the pads
    // wait to be recorded and not the input, so the button keeps its first text, and the fourth
    // press then puts the input in their place.
    const Case cases[] = {
        { "pressed", pressed, "Stop recording input", true, "Waiting for the next bar to record MIC 1\xe2\x80\xa6" },
        { "pressed again", pressed, "Record input", false, "" },
        { "the pads resampled instead",
          [&] {
              studio->sampling().resample (0, 1);
              screen->refreshCapture();
              return button.getTitleText();
          },
          "Record input", false, "Waiting for the next bar to record the pads\xe2\x80\xa6" },
        { "pressed once more", pressed, "Stop recording input", true, "Waiting for the next bar to record MIC 1\xe2\x80\xa6" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.step(), c.title);
        EXPECT_EQ (studio->sampling().micCapture().isArmed(), c.armed);
        EXPECT_EQ (studio->sampling().captureStatus(), juce::String::fromUTF8 (c.status));
        // The test renders no audio, so the next bar doesn't arrive and each capture is still
        // waiting when it is stopped or replaced.
        EXPECT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty()) << "nothing recorded lands on the pad";
    }
}

TEST_F (PadsScreenPattern, ControlsDisabledOnAnEmptyPadLookDisabled)
{
    // On an empty pad the Shape, Arp and Synth pages' controls that need a sound are
    // disabled: each draws differently from the same control enabled.
    open();
    screen->setVisible (true);
    ASSERT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty());
    std::vector<juce::Component*> pages { &uitest::first<samplerui::ShapePage> (*screen),
                                          &uitest::first<samplerui::ArpPage> (*screen),
                                          &uitest::first<samplerui::SynthPage> (*screen) };
    int checked = 0;
    for (auto* page : pages)
    {
        // The pages are shown and sized by hand, whatever tab is open, because a control that is
        // hidden or has no area is passed over below.
        page->setVisible (true);
        page->setBounds (0, 0, 1000, 360);
        std::vector<juce::Component*> disabled;
        // A std::function because the walk calls itself for the children. It gathers the disabled
        // controls before any is painted, so that enabling one for a picture can't change which
        // are found.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                const bool control = dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<Knob*> (child) != nullptr
                    || dynamic_cast<samplerui::ValueBox*> (child) != nullptr;
                if (control && child->isVisible() && ! child->getBounds().isEmpty() && ! child->isEnabled())
                    disabled.push_back (child);
                walk (*child);
            }
        };
        walk (*page);
        for (auto* control : disabled)
        {
            SCOPED_TRACE (control->getTitle());
            const auto looksDisabled = test::paintComponent (*control);
            // Enabled, with whatever above it disabled it.
            std::vector<juce::Component*> changed;
            // A component counts as disabled while any parent is, so enabling the control alone
            // may not be enough. The climb goes up to the top and notes what it changed.
            for (auto* c = control; c != nullptr; c = c->getParentComponent())
                if (! c->isEnabled())
                {
                    changed.push_back (c);
                    c->setEnabled (true);
                }
            const auto looksEnabled = test::paintComponent (*control);
            for (auto* c : changed)
                c->setEnabled (false);
            int differing = 0;
            for (int y = 0; y < looksEnabled.getHeight(); ++y)
                for (int x = 0; x < looksEnabled.getWidth(); ++x)
                    differing += looksEnabled.getPixelAt (x, y) != looksDisabled.getPixelAt (x, y) ? 1 : 0;
            // More than a twentieth of the area has to differ, so a few stray pixels don't pass.
            // For a knob of 62 x 76 that is more than 235.
            EXPECT_GT (differing, looksEnabled.getWidth() * looksEnabled.getHeight() / 20)
                << "a disabled control drawn like an enabled one";
            ++checked;
        }
    }
    // Without this the test would pass with nothing checked if no control came out disabled.
    EXPECT_GE (checked, 8) << "the pages' sound controls are disabled on an empty pad";
}

TEST_F (PadsScreenPattern, MetersAreAtRestWhenTheScreensTimerStops)
{
    // What the meters show once the screen's timer has stopped is the state at rest: no level
    // of pads that played unseen minutes before, none frozen when the device stopped.
    open();
    screen->setVisible (true);
    auto& mixer = uitest::first<samplerui::MixerPage> (*screen);
    auto& buses = uitest::first<samplerui::BusPage> (*screen);
    // Half a second of sound on pads 2 to 6, while pad 1 stays empty. The meters of the mixer page
    // are therefore read from strip 1 onwards.
    const auto sine = storeSine (0.5, 0.8f);
    arrangeKit ([&] (ombrex::sampler::Kit& kit) {
        for (int p = 1; p <= 5; ++p)
        {
            kit.banks[0].pads[(size_t) p].sample = sine;
            kit.banks[0].pads[(size_t) p].name = "Sine";
        }
    });
    // Sends the events straight to the studio, so no key is held that would keep the timer
    // running. The 9600 frames are a fifth of a second, and the pads are still sounding when it
    // returns.
    const auto play = [&] {
        for (int p = 1; p <= 5; ++p)
        {
            ombrex::sampler::Event e;
            e.pad = p;
            studio->playing().send (e);
        }
        render (9600);
    };
    // Runs the screen (the device rendering while `rendering`) until its timer stops.
    const auto settle = [&] (bool rendering) {
        return test::waitUntil (
            [&] {
                if (rendering)
                    render (1600);
                test::pumpMessages (33);
                return ! screen->isTicking();
            },
            60000);
    };
    // Whether a meter of the page draws anything but its empty bar.
    const auto lit = [] (juce::Component& page, juce::Rectangle<int> meter) {
        const auto image = test::paintComponent (page);
        const auto empty = image.getPixelAt (meter.getX() + 1, meter.getY() + 1);
        for (int y = meter.getY() + 1; y < meter.getBottom() - 1; ++y)
            for (int x = meter.getX() + 1; x < meter.getRight() - 1; ++x)
                if (image.getPixelAt (x, y) != empty)
                    return true;
        return false;
    };
    struct Case
    {
        const char* name;
        juce::Component* page;
        std::function<void()> sound;                     ///< what makes the meters move
        bool deviceStops;                                ///< the device stops while they show a level
        std::function<juce::Rectangle<int> (int)> meter; ///< meter n's area in the page
        int meters;
    };
    // The first case lets the pads play and fall silent while the page is hidden, then shows it.
    // The other two stop the device while a level is on view. The page set up by one case is
    // changed by the next, so each sets what is visible for itself.
    const Case cases[] {
        { "the mixer page, shown after its pads played unseen", &mixer,
          [&] {
              mixer.setVisible (false);
              play();
              ASSERT_TRUE (settle (true));
              mixer.setVisible (true);
              screen->wake();
          },
          false, [&] (int n) { return mixer.parts (n + 1).meter.toNearestInt(); }, 5 },
        { "the mixer page, the device stopped while its pads sounded", &mixer,
          [&] {
              // The page is visible and the screen awake while the pads sound, and messages are
              // pumped so that the timer can put a level on the meters before the device stops.
              mixer.setVisible (true);
              play();
              screen->wake();
              test::pumpMessages (60);
          },
          true, [&] (int n) { return mixer.parts (n + 1).meter.toNearestInt(); }, 5 },
        { "the bus page, the device stopped while its buses sounded", &buses,
          [&] {
              mixer.setVisible (false);
              buses.setVisible (true);
              play();
              screen->wake();
              test::pumpMessages (60);
          },
          true, [&] (int n) { return uitest::all<samplerui::Meter> (buses).at ((size_t) n)->getBoundsInParent(); }, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.page->setBounds (0, 0, 1200, 400);
        c.sound();
        // Tells the engine what a real device would on stopping, straight after the meters have
        // moved, so no render brings them down.
        if (c.deviceStops)
            state->engine().audioDeviceStopped();
        EXPECT_TRUE (settle (! c.deviceStops)) << "the timer stops";
        for (int n = 0; n < c.meters; ++n)
        {
            const auto area = c.meter (n);
            // An empty area has no pixels to compare and would pass as unlit, so it ends the test
            // here.
            ASSERT_FALSE (area.isEmpty()) << n;
            EXPECT_FALSE (lit (*c.page, area)) << "meter " << n << " shows a level at rest";
        }
        // Starts the device again, so that the next case has a running engine to play its pads on.
        if (c.deviceStops)
            state->engine().audioDeviceAboutToStart (&device);
    }
}
