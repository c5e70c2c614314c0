// The bus page headless against the real studio: each knob's position to the stored
// value and its text, renames, the master view, edits changing what the engine renders,
// and the meters.
#include "sampler_ui/SoundPagesFixture.h"
#include "sampler_ui/BusPage.h"
#include "studio/KitEdits.h"
#include "studio/PadsUndo.h"
#include "studio/StudioFiles.h"
#include "ui_script/UiControls.h"

namespace sm = ombrex::sampler;

namespace
{
// Drives the bus page through its controls' callbacks and compares three things: the kit stored in
// the studio, the texts the page shows after a refresh, and the sound or peaks of the engine. Bus
// indices count from 0 here and from 1 in the page's texts; index 4 selects the master.
struct BusPageTest : padstest::OnePage<samplerui::BusPage, 900, 220>
{
    const sm::Bus& bus (int b) { return studio->kit().buses[(size_t) b]; }
    /// Turns a knob as a drag does and shows the model again, as the screen would.
    void turn (Knob& knob, double position)
    {
        // Calling the callback stores the value without moving the knob itself; the refresh then
        // sets the knob and its tooltip from the stored value.
        knob.onChange (position);
        page->refresh();
    }

    /// The page's control of kind T titled exactly `name` (one bus knob is "Low", another "Low cut").
    template <class T = Knob>
    T& titled (const juce::String& name)
    {
        for (auto* c : uitest::all<T> (*page))
            if (c->getTitle() == name)
                return *c;
        // A missing title ends the test with the name in the message, where a null result would
        // crash without saying which control was sought.
        throw std::runtime_error (("no control titled " + name).toStdString());
    }
    /// The key that shows bus n (4: the master).
    samplerui::Toggle& busKey (int n)
    {
        return uitest::named<samplerui::Toggle> (*page, n < 4 ? "Show bus " + juce::String (n + 1) : juce::String ("The master"));
    }
    /// Bus n's mute key.
    samplerui::Toggle& muteKey (int n)
    {
        // The mute keys share one tooltip, so they can be told apart only by their order on the
        // page; `at` throws if there are fewer than expected.
        std::vector<samplerui::Toggle*> mutes;
        for (auto* key : uitest::all<samplerui::Toggle> (*page))
            if (key->getTooltip() == "Mute this bus")
                mutes.push_back (key);
        return *mutes.at ((size_t) n);
    }
    /// Bus n's meter.
    samplerui::Meter& meter (int n) { return *uitest::all<samplerui::Meter> (*page).at ((size_t) n); }
};

TEST_F (BusPageTest, KnobPositionsToStoredValuesAndTexts)
{
    struct Case
    {
        const char* knob; ///< its title
        double position;
        // A pointer to member lets one loop read a different field of the bus for each case.
        double sm::Bus::*field;
        double stored;
        const char* tooltip;
    };
    // The cut knobs run on a logarithmic scale from 20 Hz to 20 kHz: position 0.5 gives 20 *
    // 1000^0.5 = 632.46 Hz. Near the open end they snap to it, as 0.005 would otherwise give about
    // 20.7 Hz. The tone gains go in half-decibel steps, so 3.3 becomes 3.5 and -2.2 becomes -2.0,
    // and a pan of 0.02 snaps to the centre.
    const Case cases[] = {
        { "Low cut", 0.005, &sm::Bus::lowCut, 20.0, "Low cut off" },
        { "Low cut", 0.5, &sm::Bus::lowCut, 632.455532, "Low cut 632 Hz" },
        { "High cut", 0.995, &sm::Bus::highCut, 20000.0, "High cut off" },
        { "High cut", 0.5, &sm::Bus::highCut, 632.455532, "High cut 632 Hz" },
        { "Mid Hz", 0.5, &sm::Bus::midHz, 1000.0, "Mid frequency 1.0 kHz" },
        { "Low", 3.3, &sm::Bus::low, 3.5, "Low (120 Hz) +3.5 dB" },
        { "High", -2.2, &sm::Bus::high, -2.0, "High (8 kHz) -2.0 dB" },
        { "Level", 0.25, &sm::Bus::level, 0.25, "Level 25%" },
        { "Pan", 0.02, &sm::Bus::pan, 0.0, "Pan centre" },
        { "Pan", -0.35, &sm::Bus::pan, -0.35, "Pan 35 L" },
    };
    for (const auto& c : cases)
    {
        auto& knob = titled (c.knob);
        turn (knob, c.position);
        SCOPED_TRACE (c.tooltip);
        EXPECT_NEAR (bus (0).*(c.field), c.stored, 1e-4);
        EXPECT_EQ (knob.getTooltip(), c.tooltip);
    }
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "bus edits take no undo step";
    // The Mid Hz knob's position is read back from the stored frequency.
    EXPECT_NEAR (titled ("Mid Hz").getValue(), 0.5, 1e-9);
}

TEST_F (BusPageTest, RenamesAreTrimmedAndCut)
{
    page->select (2);
    const auto before = bus (2).name;
    // A name that is blank once trimmed is refused, and the bus keeps the one it had.
    for (const auto* text : { "   ", "" })
    {
        // The synchronous notification runs the label's callback before setText returns, so the
        // stored name can be checked on the next line.
        titled<juce::Label> ("Bus name").setText (text, juce::sendNotificationSync);
        EXPECT_EQ (bus (2).name, before);
    }
    // Trimming comes before the cut: the 28 characters left after trimming are cut to 24. Cutting
    // first would spend two of the 24 on the leading spaces.
    titled<juce::Label> ("Bus name").setText ("  A name of thirty characters!  ", juce::sendNotificationSync);
    EXPECT_EQ (bus (2).name, "A name of thirty charact");
    page->refresh();
    EXPECT_EQ (busKey (2).getTitleText(), "A name of thirty charact");
}

TEST_F (BusPageTest, PadsListAndMasterView)
{
    soundOnPad (0);
    soundOnPad (4);
    // Moves the pad at index 4 to the second bus; the page then lists it there as pad 5 and no
    // longer on the first bus.
    studio->edits().editShape (4, [] (sm::Pad& p) { p.bus = 1; });
    page->refresh();
    EXPECT_EQ (titled<juce::Label> ("Bus details").getText(), "Pads 1");
    busKey (1).onClick();
    EXPECT_EQ (titled<juce::Label> ("Bus details").getText(), "Pads 5");
    busKey (3).onClick();
    EXPECT_EQ (titled<juce::Label> ("Bus details").getText(), "No pads of this bank");

    busKey (4).onClick();
    EXPECT_TRUE (titled ("Glue").isVisible());
    EXPECT_FALSE (titled ("Low cut").isVisible());
    EXPECT_FALSE (titled<juce::Label> ("Bus name").isVisible());
    EXPECT_TRUE (titled<juce::Label> ("Bus details").getText().startsWith ("Every bus plays into the master"));
    // The glue switch and the glue knob share a title, so the control type given to the lookup
    // decides which of them is found.
    titled<samplerui::Toggle> ("Glue").onClick();
    titled ("Glue").onChange (0.7);
    // The limiter starts switched on, so one click turns it off, while the same click on the glue
    // turns that on.
    titled<samplerui::Toggle> ("Limiter").onClick();
    EXPECT_TRUE (studio->kit().master.glue);
    EXPECT_DOUBLE_EQ (studio->kit().master.glueAmount, 0.7);
    EXPECT_FALSE (studio->kit().master.limiter);
    titled ("Volume").onChange (0.4);
    EXPECT_DOUBLE_EQ (studio->kit().volume, 0.4);
    // The volume must reach the running engine as well as the kit, and without a refresh in
    // between.
    EXPECT_FLOAT_EQ (studio->padEngine().volume(), 0.4f);
    page->refresh();
    EXPECT_TRUE (titled<samplerui::Toggle> ("Glue").isOn());
    EXPECT_FALSE (titled<samplerui::Toggle> ("Limiter").isOn());

    busKey (0).onClick();
    EXPECT_TRUE (titled ("Low cut").isVisible());
    EXPECT_FALSE (titled ("Glue").isVisible());
}

TEST_F (BusPageTest, EditsChangeWhatTheBusPlays)
{
    soundOnPad (0, true); // noise, on bus 1 (index 0)
    const auto open = hit (0);
    turn (titled ("High cut"), 0.4); // about 316 Hz
    const auto cut = hit (0);
    // The later checks are relative to this first hit; if it were silent, the level ratio at the
    // end would divide by zero.
    ASSERT_GT (energy (open), 1.0);
    EXPECT_LT (highEnergy (cut), 0.1 * highEnergy (open)) << "the high cut takes the high band away";

    // Opens the filter again, so that the mute and level checks differ from the first hit by one
    // setting each.
    turn (titled ("High cut"), 1.0);
    muteKey (0).onClick();
    // An energy ratio of 1e-4 is an amplitude ratio of 0.01, which leaves room for the short ramp
    // down.
    EXPECT_LT (energy (hit (0)), 1e-4 * energy (open)) << "a muted bus is silent (after its gain ramp)";
    muteKey (0).onClick();
    turn (titled ("Level"), 0.5);
    const auto half = hit (0);
    // Energy goes with the square of the amplitude, so half the level leaves about a quarter of
    // the energy, and the root brings that back to 0.5. The tolerance accepts 0.35 to 0.65.
    EXPECT_NEAR (std::sqrt (energy (half) / energy (open)), 0.5, 0.15) << "level halves the amplitude";
}

TEST_F (BusPageTest, MetersFollowPeaksAndFall)
{
    auto& engine = studio->audioSide().pads;
    engine.raiseBusPeak (2, 0.5f);
    // Feeding moves each peak out of the engine into its meter and leaves zero behind, so a peak
    // is shown once and the next one starts from nothing.
    page->feedMeters();
    EXPECT_FLOAT_EQ (meter (2).currentLevel(), 0.5f);
    EXPECT_FLOAT_EQ (engine.busPeak (2), 0.0f) << "taken by exchange";
    page->feedMeters();
    // No new peak arrived, so the meter falls gradually instead of dropping to zero: 0.425 is 0.85
    // of the 0.5 shown before.
    EXPECT_FLOAT_EQ (meter (2).currentLevel(), 0.425f);

    juce::Image image (juce::Image::ARGB, 5, 100, true);
    // The bar's height is the square root of the level: 0.25 lights 50 of the 100 rows. A level of
    // 1.2 is over full scale, so it fills the meter and turns it red.
    for (auto [level, litRows, red] : { std::tuple { 0.25f, 50, false }, std::tuple { 1.2f, 100, true } })
    {
        meter (0).feed (level, 0.0f); // no fall: the meter shows this level
        meter (0).setBounds (0, 0, 5, 100);
        image.clear (image.getBounds());
        juce::Graphics g (image);
        meter (0).paint (g);
        // Rows count from the top, so with 50 lit rows this samples row 52, just inside the bar,
        // and the next line samples row 47, just above it.
        const auto mid = image.getPixelAt (2, 100 - litRows + 2);
        const auto above = image.getPixelAt (2, juce::jmax (0, 100 - litRows - 3));
        EXPECT_EQ (mid.getRed() > 200 && mid.getGreen() < 120, red) << level;
        // A full bar has no unlit row above it to compare with.
        if (litRows < 100)
        {
            EXPECT_NE (above, mid) << "the bar stops at the square root of the level";
        }
    }
}
}

namespace
{
using sm::EffectKind;

TEST_F (BusPageTest, SlotMenuEnablingAndPicks)
{
    struct Case
    {
        int slot;
        const char* left;
        const char* right;
    };
    // An exclamation mark after an item's text marks it as disabled: the first slot can't move
    // left and the last can't move right.
    for (const auto& c : { Case { 0, "Move left!", "Move right" }, Case { 1, "Move left", "Move right" },
                           Case { 2, "Move left", "Move right!" } })
    {
        const auto items = padstest::menuItems (page->kindMenu (c.slot));
        EXPECT_TRUE (items.contains (c.left)) << c.slot;
        EXPECT_TRUE (items.contains (c.right)) << c.slot;
        EXPECT_TRUE (items.contains ("Remove!")) << "an empty slot";
    }

    // Menu ids are the effect kind plus one, which keeps 0 free for a dismissed menu and makes id
    // 1 the empty kind that removes the effect.
    page->kindChosen (1, (int) EffectKind::echo + 1);
    page->refresh();
    const auto& echo = bus (0).chain[1];
    EXPECT_EQ (echo.kind, EffectKind::echo);
    EXPECT_DOUBLE_EQ (echo.amount, 0.45);
    EXPECT_DOUBLE_EQ (echo.tone, 0.4);
    EXPECT_DOUBLE_EQ (echo.mix, 0.35);
    EXPECT_TRUE (echo.on);
    auto& kind = uitest::named<ChromeButton> (*page, "Effect 2 of the chain");
    auto& tone = titled ("Effect 2 tone");
    auto& on = titled<samplerui::Toggle> ("Effect 2 on");
    EXPECT_EQ (kind.getTitleText(), "2  Echo");
    // The tone knob takes its meaning from the kind: for an echo it picks a note length, so 0.4
    // reads as a dotted eighth and 0.1 further down as a sixteenth.
    EXPECT_EQ (tone.getLabel(), "1/8.");
    EXPECT_EQ (tone.getTooltip(), "Time 1/8. (follows the tempo)");
    EXPECT_EQ (titled ("Effect 2 amount").getLabel(), "Repeats");
    EXPECT_TRUE (on.isOn());
    // The asterisk marks the ticked item, the kind now in the slot.
    EXPECT_TRUE (padstest::menuItems (page->kindMenu (1)).contains ("Echo*"));
    EXPECT_TRUE (events.contains ("pads_effect"));

    tone.onChange (0.1);
    on.onClick();
    page->refresh();
    EXPECT_EQ (tone.getLabel(), "1/16");
    EXPECT_FALSE (bus (0).chain[1].on);
    // The slot now holds a changed tone and is switched off; choosing its own kind again must
    // bring back the defaults, not be skipped as no change.
    page->kindChosen (1, (int) EffectKind::echo + 1);
    EXPECT_DOUBLE_EQ (bus (0).chain[1].tone, 0.4) << "the same kind again starts afresh";
    EXPECT_TRUE (bus (0).chain[1].on);

    // Id 100 is the item that moves an effect left, so the echo goes from the second slot to the
    // first.
    page->kindChosen (1, 100);
    EXPECT_EQ (bus (0).chain[0].kind, EffectKind::echo) << "moved left";
    EXPECT_FALSE (studio->padsUndo().canUndo()) << "chain edits take no undo step";
}

TEST_F (BusPageTest, RemovingFreesItsModulatorAndAKindChangeKeepsIt)
{
    page->select (2);
    page->kindChosen (0, (int) EffectKind::drive + 1);
    const auto& mods = studio->kit().mods;
    // A modulator addresses an effect by one number, bus times 3 plus slot: the first slot of the
    // bus at index 2 is 2 * 3 + 0 = 6.
    studio->kitEdits().editMod (1, [] (sm::Modulator& m) { m.target = { sm::ModTargetKind::effectAmount, 2 * 3 + 0 }; });
    page->kindChosen (0, (int) EffectKind::chorus + 1);
    EXPECT_EQ (mods[1].target.index, 6) << "a new kind keeps the modulator";
    // Emptying the slot has to reset the modulator aimed at it; a target left behind would act on
    // whatever effect is put there next.
    page->kindChosen (0, 1);
    EXPECT_EQ (bus (2).chain[0].kind, EffectKind::none);
    EXPECT_EQ (mods[1].target, sm::ModTarget {});
    page->refresh();
    EXPECT_FALSE (titled ("Effect 1 amount").isVisible());

    // Index 4 is the master, which has no chain among the buses, so a pick made there must be
    // ignored and not land on a neighbouring bus.
    page->select (4);
    page->kindChosen (0, (int) EffectKind::drive + 1);
    for (const auto& b : studio->kit().buses)
        EXPECT_EQ (b.chain[0].kind, EffectKind::none) << "the master view picks nothing";
}

TEST_F (BusPageTest, SavedChainsAreNamedReplacedAndDeleted)
{
    // Asks the studio for the saved chains on each call, so every check sees the list as it stands
    // after the last save or delete.
    auto names = [this] {
        juce::StringArray list;
        for (const auto& c : studio->files().savedChains())
            list.add (c.name);
        return list;
    };
    const auto empty = padstest::menuItems (page->chainMenu ({}));
    EXPECT_TRUE (empty.contains ("Your chains!"));
    EXPECT_FALSE (empty.contains ("Delete"));
    EXPECT_TRUE (empty.contains ("Resample pad 1 through its bus!"));

    page->chainChosen (padstest::menuIdOf (page->chainMenu ({}), "Presets/Dub echo"), {});
    EXPECT_EQ (bus (0).chain, samplerui::BusPage::chainPresets()[1].chain);
    const auto fifty = juce::String::repeatedString ("x", 50);
    struct Case
    {
        juce::String name;
        juce::StringArray after;
    };
    // Each case adds to the list left by the one before. A name is trimmed and cut to 40
    // characters before it is compared, so the 50 and the 42 character names replace the same
    // entry. Replacing moves the entry to the end, and a blank name saves nothing.
    const Case cases[] = {
        { "  Drums chain ", { "Drums chain" } },
        { "Second", { "Drums chain", "Second" } },
        { "Drums chain", { "Second", "Drums chain" } },
        { fifty, { "Second", "Drums chain", fifty.substring (0, 40) } },
        { fifty, { "Second", "Drums chain", fifty.substring (0, 40) } },
        { fifty.substring (0, 40) + "yy", { "Second", "Drums chain", fifty.substring (0, 40) } },
        { "   ", { "Second", "Drums chain", fifty.substring (0, 40) } },
        { "../../outside", { "Second", "Drums chain", fifty.substring (0, 40), "../../outside" } },
    };
    for (const auto& c : cases)
    {
        studio->files().saveChain (c.name, bus (0).chain);
        EXPECT_EQ (names(), c.after) << c.name;
    }
    // A name with path parts is kept as plain text in the list and must not create anything above
    // the data folder.
    EXPECT_FALSE (data.folder.getParentDirectory().getChildFile ("outside").exists());
    EXPECT_TRUE (errors.isEmpty());

    // The menu's ids refer to positions in this list, so the same list goes to chainMenu and to
    // chainChosen; a different one could load or delete the wrong chain.
    auto saved = studio->files().savedChains();
    const auto menu = page->chainMenu (saved);
    EXPECT_TRUE (padstest::menuItems (menu).contains ("Delete"));
    page->chainChosen (padstest::menuIdOf (menu, "Clear the chain"), saved);
    EXPECT_EQ (bus (0).chain[0].kind, EffectKind::none) << "cleared";
    page->chainChosen (padstest::menuIdOf (menu, "Your chains/Drums chain"), saved);
    EXPECT_EQ (bus (0).chain, saved[1].chain) << "loaded from the list as shown";
    // With four chains saved, an id 99 past the first delete item belongs to none of them, and
    // nothing may be deleted.
    page->chainChosen (padstest::menuIdOf (menu, "Your chains/Delete/Second") + 99, saved);
    EXPECT_EQ (names().size(), 4);
    page->chainChosen (padstest::menuIdOf (menu, "Your chains/Delete/Drums chain"), saved);
    EXPECT_FALSE (names().contains ("Drums chain"));
}

TEST_F (BusPageTest, ChainMenuItemsKeepTheirMeaningWhateverTheNumberOfSavedChains)
{
    // 100 + n ran into "Save this chain..." and "Clear the chain" once 101 chains were saved.
    const auto save = juce::String ("Save this chain") + juce::String::charToString (0x2026);
    // The counts lie on both sides of 100, with none, one and many more, so that id ranges that
    // grow into each other show up.
    for (const int count : { 0, 1, 99, 100, 101, 102, 250, 1000 })
    {
        SCOPED_TRACE (count);
        std::vector<sm::ChainPreset> saved ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            saved[(size_t) i].name = "Chain " + juce::String (i);
            saved[(size_t) i].chain[0].kind = EffectKind::crush;
            // Every chain gets its own amount, from 0.0005 up to 0.5 at a count of 1000, so
            // loading a wrong one can't pass for the right one.
            saved[(size_t) i].chain[0].amount = (i + 1) / 2000.0;
        }
        const auto menu = page->chainMenu (saved);
        auto ids = padstest::menuIds (menu);
        // Each saved chain has two items, one to load and one to delete; the presets and three
        // single items come on top. With 101 chains that is 202 plus the presets plus 3.
        EXPECT_EQ (ids.size(), (size_t) (2 * count) + samplerui::BusPage::chainPresets().size() + 3);
        // Sorting puts equal ids side by side, which is the only place adjacent_find looks for
        // them.
        std::sort (ids.begin(), ids.end());
        EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end()) << "every id is one item's";

        // Each item does what its text says.
        page->chainChosen (padstest::menuIdOf (menu, "Presets/Dub echo"), saved);
        EXPECT_EQ (bus (0).chain, samplerui::BusPage::chainPresets()[1].chain);
        page->chainChosen (padstest::menuIdOf (menu, "Clear the chain"), saved);
        EXPECT_EQ (bus (0).chain, sm::Chain {});
        // Tries the first, middle and last chain; with none saved, the range check below skips all
        // three.
        for (const int k : { 0, count / 2, count - 1 })
            if (k >= 0 && k < count)
            {
                page->chainChosen (padstest::menuIdOf (menu, "Your chains/Chain " + juce::String (k)), saved);
                EXPECT_EQ (bus (0).chain, saved[(size_t) k].chain) << k;
            }
        const auto before = bus (0).chain;
        page->chainChosen (padstest::menuIdOf (menu, save), saved);
        EXPECT_EQ (bus (0).chain, before) << "saving asks for a name and loads nothing";
        auto* asking = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (asking, nullptr) << "the name is asked for";
        EXPECT_EQ (asking->getName(), "Save chain");
        asking->exitModalState (0); // it deletes itself once dismissed
        // The dialog is dismissed and deleted from the message loop, so the loop has to run before
        // the next count opens another one.
        test::pumpMessages (10);
    }
}

TEST_F (BusPageTest, AChainFilterChangesWhatTheBusPlays)
{
    // Noise is used because it has a high band for the filter to take away.
    soundOnPad (0, true);
    const auto open = hit (0);
    page->kindChosen (0, (int) EffectKind::filter + 1);
    titled ("Effect 1 amount").onChange (0.1);
    const auto filtered = hit (0);
    ASSERT_GT (energy (open), 1.0);
    EXPECT_LT (highEnergy (filtered), 0.2 * highEnergy (open)) << "the chain's filter lowers the high band";
    titled<samplerui::Toggle> ("Effect 1 on").onClick();
    const auto bypassed = hit (0);
    // The two limits lie apart, below 0.2 with the filter and above 0.5 without it, so a switch
    // that did nothing would fail one of them.
    EXPECT_GT (highEnergy (bypassed), 0.5 * highEnergy (open)) << "switched off, the filter lets it through";
}
}
