/*
 * Runs the sampler studio's pad generator inside a real AppState and checks what a run leaves
 * behind: the kit, the undo stack, the changed flag, the notices shown and the usage event. Each
 * test loads a kit, adjusts the settings with editSettings, and calls generate() or
 * captureRebound(), which work on the current bank and, for some modes, the selected pad. The
 * fixture collects notices and events through callbacks, so a test can tell a successful run from
 * one that was turned down.
 */
#include "studio/SamplerStudio.h"
#include "studio/GeneratorResults.h"
#include "studio/PadSelection.h"
#include "studio/StudioFiles.h"
#include "app_state/AppState.h"
#include "core/UsageEvents.h"
#include "generator/Generate.h"
#include "generator/Rebound.h"
#include "sampler/SampleAudio.h"
#include "generator/GeneratorFixtures.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex::gen;

namespace
{
/// One application state with its studio; records errors and usage events.
struct StudioFixture : ::testing::Test
{
    test::TempDataFolder data;
    /// The texts of boxes that stopped an action (failures and guidance); guidance again with its title.
    juce::StringArray errors, guidance;
    juce::StringArray events;
    juce::NamedValueSet lastEvent;
    // Owns the studio that the raw pointer below refers to, so that pointer is valid only between
    // SetUp and TearDown.
    std::unique_ptr<AppState> state;
    SamplerStudio* studio = nullptr;

    void SetUp() override
    {
        // Installed before the state is created, and limited to "pads_generate" so that other
        // usage events do not disturb the counts in the tests.
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            if (name == "pads_generate")
            {
                events.add (name);
                lastEvent = values;
            }
        });
        state = std::make_unique<AppState> ([this] (const ombrex::Notice& notice) {
            // Every notice except a success lands in errors. Guidance therefore appears in both
            // lists, and a real failure in errors alone.
            if (notice.kind != ombrex::BoxKind::success)
                errors.add (notice.message);
            if (notice.kind == ombrex::BoxKind::guidance)
                guidance.add (notice.title + ": " + notice.message);
        });
        studio = &state->sampler();
    }

    /// Makes a kit current as a loaded kit (first bank and pad selected, no undo steps).
    void loadKit (ombrex::sampler::Kit kit)
    {
        studio->files().loadKit (std::move (kit));
        studio->finishBackgroundWork();
    }

    // The state goes first, while the fixture its callbacks write to is still alive. The observer
    // also captures the fixture and is global, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override
    {
        state.reset();
        Analytics::setObserver (nullptr);
    }
};
}

TEST_F (StudioFixture, AppliedRunKeepsTheBanksLayerAndMutesAndCanBeUndone)
{
    auto kit = test::drumKit (32);
    auto& bank = kit.banks[0];
    bank.layer = true;
    bank.muted = 0x0003;
    // An odd value in the old pattern: the undo check below passes only if this very step comes
    // back.
    bank.steps[0][1] = 42;
    loadKit (kit);
    // A copy, taken after loading, since the run changes the kit in place.
    const auto before = studio->kit().banks[0];
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.style = DrumStyle::trap; });
    studio->generator().generate();

    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    const auto& after = studio->kit().banks[0];
    // The steps must differ while the layer and mute settings, which belong to the bank and not to
    // the pattern, stay as they were.
    EXPECT_FALSE (after == before);
    EXPECT_TRUE (after.layer);
    EXPECT_EQ (after.muted, 0x0003);
    EXPECT_TRUE (studio->files().changed());
    ASSERT_EQ (events.size(), 1);
    EXPECT_EQ (lastEvent["mode"].toString(), "drums");
    EXPECT_EQ (lastEvent["style"].toString(), "trap");
    EXPECT_EQ ((int) lastEvent["bars"], 2);

    ASSERT_TRUE (studio->generator().undoGenerated());
    EXPECT_TRUE (studio->kit().banks[0] == before);
    // One run makes one undo entry, so a second undo finds nothing and returns false.
    EXPECT_FALSE (studio->generator().undoGenerated());
}

// A failing mode on a bank that already holds steps must be shown as a failure: no
// change of the kit, no undo entry and no usage event.
TEST_F (StudioFixture, FailuresAreShownAndRecordNothingEvenOnABankWithSteps)
{
    struct Case
    {
        Mode mode;
        const char* message;
    };
    // Drums and pulses have no sentence of their own for this: their usual summary with a count of
    // 0 serves as the message.
    const Case cases[] = {
        { Mode::melody, "Pick a pad with a sound (not locked) for the melody" },
        { Mode::chords, "Pick a pad with a sound (not locked) for the chords" },
        { Mode::vox, "Chop a vocal onto the pads first" },
        { Mode::pulses, "Pulses on 0 pads" },
        { Mode::drums, "Boom bap, 16 steps, 0 sounds" },
        { Mode::rebound, "Nothing to generate: load some sounds on the pads first." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeKey (c.mode));
        // The fixture is shared by all cases, so the lists are emptied for each one. The events
        // are not, since no case may add any.
        errors.clear();
        guidance.clear();
        ombrex::sampler::Kit kit;
        kit.banks[0].pads[9].name = "Kick"; // a name but no sound
        kit.banks[0].steps[9][0] = 100;     // steps left from before
        kit.banks[0].steps[2][4] = 100;
        loadKit (kit);
        // Cleared after loading, so a flag set at the end could only come from the steps below.
        // Editing the settings and selecting a pad must not set it either.
        studio->files().setChanged (false);
        const auto before = studio->kit();
        studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.mode = c.mode; });
        // Pad 9 has a name and steps but no sound, so melody and chords find nothing to play on
        // the selected pad.
        studio->selection().select (9);
        studio->generator().generate();
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], c.message);
        // What to do first, not a failure.
        EXPECT_EQ (guidance, juce::StringArray (juce::String ("Nothing to generate: ") + c.message));
        EXPECT_TRUE (studio->kit() == before);
        EXPECT_TRUE (studio->generator().undoStack().empty());
        EXPECT_TRUE (events.isEmpty());
        EXPECT_FALSE (studio->files().changed());
    }
}

TEST_F (StudioFixture, VariationsFillTheFollowingBanksAndUndoRemovesThem)
{
    auto kit = test::drumKit();
    kit.banks[0].steps[1][4] = 100;
    loadKit (kit);
    const auto before = studio->kit();
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.mode = Mode::variations; });
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.variations = 2; });
    studio->generator().generate();
    // The source bank stays and two variations follow it: 1 + 2 = 3.
    ASSERT_EQ (studio->kit().banks.size(), 3u);
    EXPECT_EQ (studio->generator().variationCount(), 2);
    EXPECT_EQ (lastEvent["style"].toString(), "-");
    EXPECT_EQ (studio->kit().banks[2].steps[1][15], 112); // the fill of the last variation

    // The bank selected here is one that undo removes, so the selection has to move back to a bank
    // that still exists.
    studio->selection().setCurrentBank (2);
    ASSERT_TRUE (studio->generator().undoGenerated());
    EXPECT_TRUE (studio->kit() == before);
    EXPECT_EQ (studio->selection().currentBank(), 0);

    // Never past the 26th bank.
    auto full = studio->kit();
    full.banks.resize (ombrex::sampler::maxBanks);
    // The source is the last bank but one, index 24 of 0 to 25, which leaves a single bank after
    // it. Of the 3 variations asked for, only 1 can be made.
    full.banks[(size_t) ombrex::sampler::maxBanks - 2] = test::drumKit().banks[0];
    loadKit (full);
    studio->selection().setCurrentBank (ombrex::sampler::maxBanks - 2);
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.variations = 3; });
    studio->generator().generate();
    EXPECT_EQ (studio->kit().banks.size(), (size_t) ombrex::sampler::maxBanks);
    EXPECT_EQ (studio->generator().variationCount(), 1);
}

TEST_F (StudioFixture, UndoKeepsTheTwentyNewestRuns)
{
    loadKit (test::drumKit());
    for (uint32_t seed = 1; seed <= 25; ++seed)
    {
        studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.seed = seed; });
        studio->generator().generate();
    }
    // Of 25 runs the 20 newest are kept, so those with seeds 1 to 5 can no longer be undone.
    EXPECT_EQ (studio->generator().undoStack().entries.size(), 20u);
    int undone = 0;
    // undoGenerated() returns false once the stack is empty, which ends the loop.
    while (studio->generator().undoGenerated())
        ++undone;
    EXPECT_EQ (undone, 20);
}

// The notes capture plays the pad selected now, whatever pad the settings last held.
TEST_F (StudioFixture, NotesCaptureTargetsTheSelectedPad)
{
    loadKit (test::namedKit ({ "A", "B", "Keys" }, 32));
    // Sets the stored pad to a different one than the selection, so a capture that followed the
    // settings would put its hits in row 0.
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.pad = 0; });
    studio->selection().select (2);
    Rebound r;
    r.notes = true;
    // A fixed seed gives the same five balls on every run.
    Rng rng (1);
    for (int i = 0; i < 5; ++i)
        r.addBall (rng);
    studio->generator().captureRebound (r, 32, 0);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    EXPECT_GT (test::rowHits (studio->kit().banks[0], 2), 0);
    EXPECT_EQ (test::rowHits (studio->kit().banks[0], 0), 0);
    EXPECT_EQ (lastEvent["mode"].toString(), "rebound");

    // A capture without a pad to play reports it and changes nothing.
    studio->selection().select (7);
    const auto before = studio->kit();
    studio->generator().captureRebound (r, 32, 0);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_EQ (errors[0], "Rebound needs a pad with a sound");
    EXPECT_EQ (guidance, juce::StringArray ("Nothing captured: Rebound needs a pad with a sound"));
    EXPECT_TRUE (studio->kit() == before);
}

// Unnamed pads get their drum roles from their measured sounds: a hat sample on pad 0 and
// a kick sample on pad 1 play the style's hat and kick lines.
TEST_F (StudioFixture, DrumRolesAreMeasuredFromThePadsSamples)
{
    const double rate = 44100;
    // At 44100 samples a second the kick lasts 0.5 s and the hat 0.1 s.
    juce::AudioBuffer<float> kick (2, 22050), hat (2, 4410);
    juce::Random noise (3);
    for (int n = 0; n < kick.getNumSamples(); ++n)
    {
        const double t = n / rate;
        // A 50 Hz sine that fades with a time constant of 0.1 s: by then its level has dropped
        // from 0.9 to about 0.33.
        const auto v = (float) (0.9 * std::sin (2 * juce::MathConstants<double>::pi * 50 * t) * std::exp (-t / 0.1));
        kick.setSample (0, n, v);
        kick.setSample (1, n, v);
    }
    for (int n = 0; n < hat.getNumSamples(); ++n)
    {
        // nextFloat() gives 0 to 1, stretched here to noise between -1 and 1, which fades ten
        // times faster than the kick.
        const auto v = (noise.nextFloat() * 2 - 1) * (float) std::exp (-n / rate / 0.01);
        hat.setSample (0, n, v);
        hat.setSample (1, n, v);
    }
    // The files must be in the samples folder before the kit is loaded, because its pads refer to
    // them by name only. The hat goes first, so roles handed out by pad order would come out
    // swapped.
    ASSERT_TRUE (ombrex::sampler::writeWav (studio->samplesFolder().getChildFile ("one.wav"), hat, rate));
    ASSERT_TRUE (ombrex::sampler::writeWav (studio->samplesFolder().getChildFile ("two.wav"), kick, rate));

    ombrex::sampler::Kit kit;
    kit.banks[0].pads[0] = test::soundPad ("", "one.wav");
    kit.banks[0].pads[1] = test::soundPad ("", "two.wav");
    loadKit (kit);
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.mode = Mode::drums; });
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.style = DrumStyle::boombap; });
    studio->generator().editSettings ([&] (ombrex::gen::Settings& g) { g.complexity = 0; });
    studio->generator().generate();
    // One character per step, x for a hit: the hat plays every second step, 8 hits in 16.
    EXPECT_EQ (test::rowText (studio->kit().banks[0], 0, 16), "x.x.x.x.x.x.x.x.");
    // Compares only the first 11 steps, with kicks on steps 0, 7 and 10, and leaves the last five
    // open.
    EXPECT_EQ (test::rowText (studio->kit().banks[0], 1, 16).substring (0, 11), "x......x..x");
}
