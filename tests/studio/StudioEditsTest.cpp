// Pad, pattern and kit edits through the studio: what the live engine plays after each
// one, what undo brings back, the clamping and the refusals.
#include "StudioFixture.h"

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
// The largest gap between samples at the same index, 0 for identical recordings. Only the overlap
// is read, so the vectors may differ in length.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // A length mismatch starts at 1, far above both the 0.01 that counts as a change and the 1e-4
    // allowed for equal sound.
    float d = a.size() == b.size() ? 0.0f : 1.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
}

struct StudioEdits : StudioTest
{
    // Grows through the whole test and is not emptied by events.clear(), so counts taken from it
    // are totals since SetUp.
    std::vector<std::pair<juce::String, juce::NamedValueSet>> reported;

    void SetUp() override
    {
        StudioTest::SetUp();
        // Installed after the base SetUp, so `reported` holds nothing from opening the first
        // studio. Each event goes to both lists: `events` serves checks on names, `reported` those
        // that also need the values.
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            events.add (name);
            reported.emplace_back (name, values);
        });
    }

    // How often an event with exactly this name was sent since SetUp.
    int count (const juce::String& name) const
    {
        int n = 0;
        for (const auto& r : reported)
            n += r.first == name ? 1 : 0;
        return n;
    }

    /// Pad 0: a burst on bus 0 on steps 0, 4, 8 and 12; pad 1: the bass instrument on steps
    /// 2 and 10; pad 2: a burst on bus 1 on step 6.
    void makeBeat()
    {
        // The parts are spread so that the cases below have something to act on: the bass on step
        // 2 carries the knob locks, and the burst on bus 1 is what the ducking case turns down
        // when pad 0 plays.
        loadBurstOnPad (0);
        loadBurstOnPad (2);
        studio->edits().editPad (2, [] (Pad& p) { p.bus = 1; });
        studio->edits().setInstrument (1, ombrex::inst::Engine::bass);
        for (int s : { 0, 4, 8, 12 })
            studio->edits().toggleStep (0, s);
        studio->edits().toggleStep (1, 2);
        studio->edits().toggleStep (1, 10);
        studio->edits().toggleStep (2, 6);
    }

    /// One bar of the pattern as the live engine plays it, from silence.
    std::vector<float> playBar()
    {
        // The kit's engine is made before the lead-in (it waits for its first sound
        // otherwise; starting the pattern makes it), so that a reopened studio's
        // free-running modulators have the same history as the edited one's.
        studio->playing().playPattern();
        studio->playing().stopPattern();
        // At 48 kHz this is three seconds for anything still sounding to fade. Clearing the
        // outputs afterwards makes the returned recording begin with the bar itself.
        harness.run (48000 * 3);
        harness.clearOutputs();
        studio->playing().playPattern();
        // At 48 kHz, 96000 frames are 2 s, the length of a four-beat bar at 120 BPM; the extra
        // 1024 run a little past it.
        harness.run (96000 + 1024);
        studio->playing().stopPattern();
        // Comparisons see this one output only, so an edit has to be audible here to count as a
        // change.
        return harness.outputs[0];
    }
};

// After each edit the live engine plays something else, and exactly what a studio that
// loads the saved kit plays (so the edit reached the engine, not only the model). Undo of
// a bank edit brings back both the kit and the sound.
TEST_F (StudioEdits, EachEditChangesWhatPlaysAndUndoRestoresIt)
{
    using S = SamplerStudio;
    struct Case
    {
        const char* what;
        // Runs before the kit is copied and the first bar recorded, so its changes belong to the
        // starting point and not to the edit. An empty function is skipped.
        std::function<void (S&)> prepare;
        std::function<void (S&)> edit;
        // False for the chain, effect, duck and modulator edits. Those skip the undo checks but
        // still go through saving and reopening.
        bool undoable;
    };
    const Case cases[] = {
        { "a note on an empty step", {}, [] (S& s) { s.edits().setNote (0, 2, 7); }, true },
        { "a note taken off", {}, [] (S& s) { s.edits().setNote (0, 4, std::nullopt); }, true },
        { "a hit's timing",
          {},
          [] (S& s) {
              // Step 4 already holds a hit of pad 0, so the new timing has something to move. 11
              // is the largest nudge the clamp lets through.
              s.edits().editTiming (0, 4, [] (StepLock& l) {
                  l.nudge = 11;
                  l.len = 6;
              });
          },
          true },
        { "a knob lock",
          {},
          [] (S& s) {
              // Pad 1 is the bass and step 2 one of its hits. The knobs go to opposite ends of
              // their range to make the change easy to hear.
              s.edits().editKnobLock (1, 2, 0, 1.0);
              s.edits().editKnobLock (1, 2, 1, 0.0);
          },
          true },
        { "the pad equaliser",
          {},
          [] (S& s) {
              s.edits().editPadEq (0, [] (PadEq& e) {
                  e.low = 15;
                  e.mid = -15;
                  e.midHz = 220;
              });
          },
          true },
        { "the arpeggiator",
          {},
          [] (S& s) {
              s.edits().editArp (0, [] (arp::Settings& a) {
                  a.on = true;
                  a.rate = arp::Rate::thirtySecond;
              });
          },
          true },
        { "shift", {}, [] (S& s) { s.edits().applyTool (PadEdits::Tool::shift, 1); }, true },
        { "reverse", {}, [] (S& s) { s.edits().applyTool (PadEdits::Tool::reverse, 0); }, true },
        { "transpose", {}, [] (S& s) { s.edits().applyTool (PadEdits::Tool::transpose, 5); }, true },
        { "humanise", {}, [] (S& s) { s.edits().applyTool (PadEdits::Tool::humanise, 20); }, true },
        { "quantise", [] (S& s) { s.selection().select (2); }, [] (S& s) { s.edits().applyTool (PadEdits::Tool::quantise, 0); },
          true },
        { "a chain loaded",
          {},
          [] (S& s) {
              s.kitEdits().loadChain (0, { Effect { EffectKind::drive, 1.0, 0.2, 1.0, true }, Effect {}, Effect {} });
          },
          false },
        { "effects swapped",
          [] (S& s) {
              // Two different effects have to be in place first, or swapping the slots would leave
              // the chain as it was. The edit then turns drive before filter into filter before
              // drive.
              s.kitEdits().editBus (0, [] (Bus& b) {
                  b.chain[0] = { EffectKind::drive, 1.0, 0.5, 1.0, true };
                  b.chain[1] = { EffectKind::filter, 0.1, 0.0, 1.0, true };
              });
          },
          [] (S& s) { s.kitEdits().moveEffect (0, 0, 1); }, false },
        { "ducking",
          {},
          [] (S& s) {
              // Bus 1 carries only pad 2, on step 6, while the source, pad 0, hits on step 4
              // before it.
              s.kitEdits().editDuck (1, [] (Duck& d) {
                  d.fromKind = Duck::fromPad;
                  d.fromIndex = 0;
                  d.threshold = -40;
                  d.amount = 24;
              });
          },
          false },
        { "a learned modulator",
          [] (S& s) {
              s.kitEdits().editMod (0, [] (Modulator& m) {
                  m.shape = Modulator::Shape::square;
                  m.beats = 1;
                  // At depth 0 the modulator adds nothing to the first recording. Learning raises
                  // a zero depth to 0.5, which is what lets the new target be heard.
                  m.depth = 0;
                  m.retrigger = Modulator::Retrigger::bar;
              });
              // learn does nothing unless a modulator is waiting, so it is armed here and the edit
              // is only the touch on the control.
              s.kitEdits().setLearningModulator (0);
          },
          [] (S& s) {
              s.kitEdits().learn ({ ModTargetKind::padPitch, 0 });
          },
          false },
    };
    for (const auto& c : cases)
    {
        // Each case starts from an empty kit, not the one the case before saved.
        studio.reset();
        // Done after the studio is destroyed, so that it cannot write its files again once the
        // folders are gone.
        data.getChildFile ("Sampler").deleteRecursively();
        data.getChildFile ("Groove").deleteRecursively();
        open();
        makeBeat();
        if (c.prepare)
            c.prepare (*studio);
        // A copy, so the edit below cannot change what it is compared with.
        const auto before = studio->kit();
        const auto plays = playBar();
        // Two silent recordings would compare as equal and prove nothing, so the beat must be
        // heard before the edit is judged.
        ASSERT_GT (*std::max_element (plays.begin(), plays.end()), 0.05f) << c.what;

        c.edit (*studio);
        EXPECT_FALSE (studio->kit() == before) << c.what;
        const auto edited = playBar();
        // Changed means more than 0.01 apart at some sample, while the checks for equal sound
        // allow less than 1e-4. The wide gap keeps small rounding differences from deciding
        // either.
        EXPECT_GT (largestDifference (edited, plays), 0.01f) << c.what << ": what plays changes";

        if (c.undoable)
        {
            studio->padsUndo().undo();
            EXPECT_TRUE (studio->kit() == before) << c.what << ": undo restores the kit";
            EXPECT_LT (largestDifference (playBar(), plays), 1e-4f) << c.what << ": undo restores what plays";
            // Puts the edit back before the save. Otherwise the file would hold the undone kit and
            // the reopened studio could not match `edited`.
            studio->padsUndo().redo();
        }
        ASSERT_TRUE (studio->files().save());
        reopen();
        // `edited` was recorded from the running engine, this bar comes from a kit read from disk.
        // A change that reached only the model would sound here but not there.
        EXPECT_LT (largestDifference (playBar(), edited), 1e-4f) << c.what << ": the engine had the whole edit";
    }
}

TEST_F (StudioEdits, StepEditsClampAndKeepWhatTheyDoNotTouch)
{
    loadBurstOnPad (0);
    // A reference into the studio's kit, so every check below reads the state left by the edit
    // just before it.
    auto& b = studio->kit().banks[0];

    // On an empty step a note also needs a velocity and gets 110. The pitch of 15 is held to the
    // limit of 12.
    studio->edits().setNote (0, 3, 15);
    EXPECT_EQ (b.steps[0][3], 110);
    EXPECT_EQ (b.locks[0][3].pitch, 12);
    // Velocity and chance get values of their own so that the next two notes can show what they
    // leave alone. A new pitch keeps both; removing the note clears velocity and pitch but not the
    // chance.
    studio->edits().setStepVelocity (0, 3, 90);
    studio->edits().editLock (0, 3, [] (StepLock& l) { l.chance = 40; });
    studio->edits().setNote (0, 3, -4);
    EXPECT_EQ (b.steps[0][3], 90) << "an existing velocity stays";
    EXPECT_EQ (b.locks[0][3].pitch, -4);
    studio->edits().setNote (0, 3, std::nullopt);
    EXPECT_EQ (b.steps[0][3], 0);
    EXPECT_EQ (b.locks[0][3].pitch, 0);
    EXPECT_EQ (b.locks[0][3].chance, 40) << "the other lock fields stay";
    // Three setNote calls have been made by now and one event was sent.
    EXPECT_EQ (count ("pads_notes"), 1) << "once per run";

    // Length is kept within 1 to 384 and nudge within -11 to 11; this edit and the next go past
    // both ends of each.
    studio->edits().editTiming (0, 5, [] (StepLock& l) {
        l.len = 500;
        l.nudge = -20;
    });
    EXPECT_EQ (b.locks[0][5].len, 384);
    EXPECT_EQ (b.locks[0][5].nudge, -11);
    studio->edits().editTiming (0, 5, [] (StepLock& l) {
        l.len = 0;
        l.nudge = 30;
    });
    EXPECT_EQ (b.locks[0][5].len, 1);
    EXPECT_EQ (b.locks[0][5].nudge, 11);

    struct Knob
    {
        std::optional<double> value;
        int byte;
    };
    // A knob value is held to 0 to 1 and stored as value times 254, rounded: 0.5 gives 127 and
    // 0.999 gives 253.7, so 254. The halves 1.5 and 2.5 both give 2, as ties go to the even
    // number. No value is stored as 255, which a real value cannot reach.
    for (const auto& k : { Knob { 0.5, 127 }, Knob { 1.2, 254 }, Knob { -0.1, 0 }, Knob { std::nullopt, 255 },
                           Knob { 1.5 / 254, 2 }, Knob { 2.5 / 254, 2 }, Knob { 0.999, 254 } })
    {
        // Step 6 has no hit, and the lock is stored all the same.
        studio->edits().editKnobLock (0, 6, 2, k.value);
        EXPECT_EQ (b.knobs[0][6].values[2], k.byte) << (k.value ? *k.value : -1.0);
        EXPECT_EQ (b.knobs[0][6].values[1], KnobLock::noLock) << "the other knobs stay";
    }

    // Gate is kept within 1 to 100, octaves at most 3 and root at most 11. The pattern is set in
    // the same edit as the switch, so the event can name it.
    studio->edits().editArp (0, [] (arp::Settings& a) {
        a.gate = 0;
        a.octaves = 5;
        a.root = 12;
        a.on = true;
        a.pattern = arp::Pattern::pinky;
    });
    const auto& a = b.pads[0].arp;
    EXPECT_EQ (a.gate, 1);
    EXPECT_EQ (a.octaves, 3);
    EXPECT_EQ (a.root, 11);
    studio->edits().editArp (0, [] (arp::Settings& s) { s.gate = 300; });
    EXPECT_EQ (a.gate, 100);
    // The gate edit above was made with the arpeggiator already on and must not have sent a second
    // event.
    ASSERT_EQ (count ("pads_arp"), 1) << "sent on the switch on only";
    for (const auto& r : reported)
    {
        if (r.first == "pads_arp")
        {
            EXPECT_EQ (r.second["pattern"].toString(), "pinky");
        }
    }
    studio->edits().editArp (0, [] (arp::Settings& s) { s.on = false; });
    studio->edits().editArp (0, [] (arp::Settings& s) { s.on = true; });
    EXPECT_EQ (count ("pads_arp"), 2);

    studio->edits().editPadEq (0, [] (PadEq& e) {
        e.low = 40;
        e.mid = -40;
        e.high = 3;
        e.midHz = 20;
        e.midQ = 50;
    });
    // The fields run low, mid, midHz, midQ, high. The gains stop at 15 and -15, 20 Hz rises to
    // 100, the Q of 50 falls to 10, and the high gain of 3 is within range and stays.
    EXPECT_EQ (b.pads[0].eq, (PadEq { 15, -15, 100, 10, 3 }));
    studio->edits().editPadEq (0, [] (PadEq& e) {
        e.midHz = 1e6;
        e.midQ = 0;
    });
    EXPECT_EQ (b.pads[0].eq.midHz, 10000);
    EXPECT_EQ (b.pads[0].eq.midQ, 0.3);
    EXPECT_EQ (count ("pads_mixer"), 1);

    // Each control and step is its own undo step; one drag on one control is one.
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    // Undoing everything also takes back the loading of the burst, so the pad is empty again.
    EXPECT_TRUE (studio->kit().banks[0].pads[0].sample.isEmpty());
}

TEST_F (StudioEdits, OutOfRangeArgumentsChangeNothing)
{
    loadBurstOnPad (0);
    // Two entries, so that index 0 is the first and index 1 the last for the two song moves
    // refused below.
    studio->kitEdits().editSong ([] (std::vector<SongEntry>& song, bool&) { song = { { 0, 1 }, { 0, 2 } }; });
    const auto before = studio->kit();
    while (studio->padsUndo().canUndo())
        studio->padsUndo().undo();
    // The kit with nothing left to undo. The single redo that follows must bring back `before`,
    // which every row is compared with.
    const auto emptied = studio->kit();
    studio->padsUndo().redo();
    // Drops what the setup reported, as the rows expect no events at all.
    events.clear();

    using S = SamplerStudio;
    // Most index rows sit just outside a range: pads run 0 to 15, steps 0 to 15 at this length,
    // knobs 0 to 7, buses 0 to 3 and chain slots 0 to 2. The others are valid indexes with nothing
    // to do, such as a pad without a sound.
    const std::pair<const char*, std::function<void (S&)>> calls[] = {
        { "arp of pad 16", [] (S& s) { s.edits().editArp (16, [] (arp::Settings& a) { a.on = true; }); } },
        { "eq of pad -1", [] (S& s) { s.edits().editPadEq (-1, [] (PadEq& e) { e.low = 3; }); } },
        { "a note past the length", [] (S& s) { s.edits().setNote (0, 16, 3); } },
        { "a note on a pad without a sound", [] (S& s) { s.edits().setNote (5, 0, 3); } },
        { "timing past the length", [] (S& s) { s.edits().editTiming (0, 40, [] (StepLock& l) { l.len = 3; }); } },
        { "knob 8", [] (S& s) { s.edits().editKnobLock (0, 0, 8, 0.5); } },
        { "a chain on bus 4", [] (S& s) { s.kitEdits().loadChain (4, {}); } },
        { "an effect onto itself", [] (S& s) { s.kitEdits().moveEffect (0, 1, 1); } },
        { "an effect past the chain", [] (S& s) { s.kitEdits().moveEffect (0, 0, 3); } },
        { "ducking bus -1", [] (S& s) { s.kitEdits().editDuck (-1, [] (Duck& d) { d.amount = 3; }); } },
        { "the first song entry up", [] (S& s) { s.kitEdits().moveSongEntry (0, -1); } },
        { "the last song entry down", [] (S& s) { s.kitEdits().moveSongEntry (1, 1); } },
        { "learning without a modulator",
          [] (S& s) {
              s.kitEdits().learn ({ ModTargetKind::padPitch, 0 });
          } },
    };
    for (const auto& [what, call] : calls)
    {
        // All calls run on the same studio, so a change made by one row would also fail the rows
        // after it.
        call (*studio);
        EXPECT_TRUE (studio->kit() == before) << what;
        EXPECT_TRUE (events.isEmpty()) << what << ": " << events.joinIntoString (" ");
    }
    // Had any call added an undo step, this undo would only take back that step and the burst
    // would still be loaded.
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit() == emptied) << "no undo step was added";
}

TEST_F (StudioEdits, KitSectionEditsKeepTheirRules)
{
    // A bus never ducks itself; switching a duck on is reported every time.
    studio->kitEdits().editDuck (2, [] (Duck& d) {
        d.fromKind = Duck::fromBus;
        d.fromIndex = 2;
        d.amount = 12;
    });
    // The self-reference is replaced by no source, so the duck is not on and nothing is reported,
    // even with an amount of 12.
    EXPECT_EQ (studio->kit().buses[2].duck.fromKind, Duck::noSource);
    EXPECT_EQ (count ("pads_sidechain"), 0);
    studio->kitEdits().editDuck (2, [] (Duck& d) {
        d.fromKind = Duck::fromBus;
        d.fromIndex = 0;
    });
    studio->kitEdits().editDuck (2, [] (Duck& d) { d.amount = 0; });
    studio->kitEdits().editDuck (2, [] (Duck& d) {
        d.amount = 6;
        d.fromIndex = 99;
        d.ratio = 0;
    });
    // Naming bus 0 switches the duck on, amount 0 switches it off, and amount 6 switches it on
    // again: two reports.
    EXPECT_EQ (count ("pads_sidechain"), 2);
    // 99 is brought down to the last bus, 3, and the ratio of 0 is raised to 1.
    EXPECT_EQ (studio->kit().buses[2].duck.fromIndex, 3) << "a bus source names a bus";
    EXPECT_EQ (studio->kit().buses[2].duck.ratio, 1);

    // A modulator aimed at a moved effect follows it.
    studio->kitEdits().editMod (0, [] (Modulator& m) { m.target = { ModTargetKind::effectAmount, 3 }; });
    // An effect target counts three slots per bus: index 3 is bus 1 slot 0, index 5 is bus 1 slot
    // 2, and index 0 belongs to bus 0. Swapping slots 0 and 2 of bus 1 must turn 3 into 5 and 5
    // into 3, and leave 0 alone.
    studio->kitEdits().editMod (1, [] (Modulator& m) { m.target = { ModTargetKind::effectAmount, 0 }; });
    studio->kitEdits().editMod (2, [] (Modulator& m) { m.target = { ModTargetKind::effectAmount, 5 }; });
    studio->kitEdits().editBus (1, [] (Bus& b) {
        b.chain[0].kind = EffectKind::echo;
        b.chain[2].kind = EffectKind::crush;
    });
    studio->kitEdits().moveEffect (1, 0, 2);
    EXPECT_EQ (studio->kit().buses[1].chain[0].kind, EffectKind::crush);
    EXPECT_EQ (studio->kit().buses[1].chain[2].kind, EffectKind::echo);
    EXPECT_EQ (studio->kit().mods[0].target.index, 5);
    EXPECT_EQ (studio->kit().mods[1].target.index, 0) << "an effect of another bus";
    EXPECT_EQ (studio->kit().mods[2].target.index, 3);

    // Learning gives the waiting modulator its target once, with a depth it can be heard at.
    studio->kitEdits().editMod (3, [] (Modulator& m) {
        // Starts at 0 so that the 0.5 checked below can only come from learning.
        m.depth = 0;
        m.shape = Modulator::Shape::steps;
    });
    studio->kitEdits().setLearningModulator (3);
    studio->kitEdits().learn ({ ModTargetKind::busPan, 2 });
    // -1 means no modulator is waiting, so the later learn call for padPan finds nothing to aim.
    EXPECT_EQ (studio->kitEdits().learningModulator(), -1);
    EXPECT_EQ (studio->kit().mods[3].target, (ModTarget { ModTargetKind::busPan, 2 }));
    EXPECT_EQ (studio->kit().mods[3].depth, 0.5);
    ASSERT_EQ (count ("pads_mod"), 1);
    for (const auto& r : reported)
        if (r.first == "pads_mod")
        {
            EXPECT_EQ (r.second["shape"].toString(), "steps");
            EXPECT_EQ (r.second["target"].toString(), "busPan");
        }
    studio->kitEdits().learn ({ ModTargetKind::padPan, 0 });
    EXPECT_EQ (studio->kit().mods[3].target.kind, ModTargetKind::busPan) << "learning ends with the first control";

    // The song order.
    studio->kitEdits().editSong ([] (std::vector<SongEntry>& song, bool&) { song = { { 0, 1 }, { 0, 2 }, { 0, 3 } }; });
    // The repeat counts serve as labels. From 1, 2, 3, moving the last entry up gives 1, 3, 2, and
    // moving the first down then gives 3, 1, 2.
    studio->kitEdits().moveSongEntry (2, -1);
    EXPECT_EQ (studio->kit().song[1].repeats, 3);
    EXPECT_EQ (studio->kit().song[2].repeats, 2);
    studio->kitEdits().moveSongEntry (0, 1);
    EXPECT_EQ (studio->kit().song[0].repeats, 3);
    EXPECT_EQ (studio->kit().song[1].repeats, 1);
}

TEST_F (StudioEdits, ToolsChooseTheirRowsAndRefuseWithAMessage)
{
    loadBurstOnPad (0);
    loadBurstOnPad (1);
    studio->edits().toggleStep (0, 3);
    studio->edits().toggleStep (1, 3);
    studio->selection().select (0);
    studio->edits().applyTool (PadEdits::Tool::quantise, 0); // quarters: 3 goes to 4
    auto& b = studio->kit().banks[0];
    EXPECT_EQ (b.steps[0][4], 110);
    EXPECT_EQ (b.steps[1][3], 110) << "only the selected row";
    // Widens the tools from the selected row to every row. The next applyTool already follows it,
    // so pad 1's hit moves from step 3 to 4 though pad 0 is selected.
    settings->setValue ("pads.toolsAll", true);
    studio->edits().applyTool (PadEdits::Tool::quantise, 0);
    EXPECT_EQ (b.steps[1][4], 110);
    // Off again, so that the copied row of pad 1 below shows doubling ignores this choice. Its hit
    // on step 4 reappears on step 4 + 16 = 20.
    settings->setValue ("pads.toolsAll", false);

    studio->edits().applyTool (PadEdits::Tool::doubleLength, 0);
    EXPECT_EQ (b.length, 32);
    EXPECT_EQ (b.steps[1][20], 110) << "double copies every row";
    studio->edits().applyTool (PadEdits::Tool::doubleLength, 0);
    EXPECT_EQ (b.length, 64);
    const auto full = studio->kit();
    studio->edits().applyTool (PadEdits::Tool::doubleLength, 0);
    // Comparing the whole list also shows that the tools before this one raised no message.
    EXPECT_EQ (errors, juce::StringArray ("Only 16 and 32 step patterns double (64 steps at most)."));
    EXPECT_TRUE (studio->kit() == full);
    // This undo uses up the step left by the refused tool, so the pattern still has 64 steps when
    // the halving starts.
    studio->padsUndo().undo();
    EXPECT_TRUE (studio->kit() == full) << "the refused tool's undo step restores an unchanged kit";

    studio->edits().applyTool (PadEdits::Tool::halveLength, 0);
    EXPECT_EQ (studio->kit().banks[0].length, 32);
    studio->edits().applyTool (PadEdits::Tool::halveLength, 0);
    // The pattern is at 16 steps by now, after 64 and 32, so this third halving is the one
    // refused.
    studio->edits().applyTool (PadEdits::Tool::halveLength, 0);
    EXPECT_EQ (errors[1], "Only 32 and 64 step patterns halve.");
    EXPECT_EQ (studio->kit().banks[0].length, 16);
    // Two quantises, two doublings and two halvings went through.
    EXPECT_EQ (count ("pads_tool"), 6) << "refused tools send nothing";
    bool doubleSeen = false;
    // The event carries the short name "double", not the enumerator's doubleLength.
    for (const auto& r : reported)
        doubleSeen = doubleSeen || (r.first == "pads_tool" && r.second["tool"].toString() == "double");
    EXPECT_TRUE (doubleSeen);
}
