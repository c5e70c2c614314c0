// Modulator and automation-lane targets of a hand-edited kit.json: kept as written, out of
// range ones moving nothing live, in bank renders or after a scene recall, saved unchanged.
#include "StudioFixture.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include <limits>

using namespace ombrex::sampler;
using test::StudioTest;

namespace
{
struct KitTargets : StudioTest
{
    juce::String tone; ///< a stored sample: 0.3 s of a bright 220 Hz tone

    void SetUp() override
    {
        StudioTest::SetUp();
        Audio audio;
        audio.rate = 48000;
        audio.buffer.setSize (2, 14400);
        for (int i = 0; i < 14400; ++i)
            for (int c = 0; c < 2; ++c)
                audio.buffer.setSample (c, i, 0.4f * (float) (std::fmod (220.0 * i / 48000.0, 1.0) * 2 - 1));
        tone = studio->samples().saveSample (audio, "Tone");
        ASSERT_TRUE (tone.isNotEmpty());
    }

    /// Pad 0 plays the tone (or, for instrument knobs, is a bass instrument) on the Drums bus
    /// through a low-pass shape, hit on step 0; the bus's first chain slot and the master
    /// rack's first slot are on, so a target at index 0 of every kind is heard.
    Kit baseKit (bool instrument) const
    {
        Kit kit;
        auto& pad = kit.banks[0].pads[0];
        pad.name = "Tone";
        pad.sample = instrument ? juce::String() : tone;
        pad.instrument = instrument;
        pad.engine = ombrex::inst::Engine::bass;
        pad.params.fill (0.5f);
        pad.shape.filter = 1;
        pad.shape.cutoff = 0.6;
        pad.shape.resonance = 0.3;
        kit.banks[0].steps[0][0] = 120;
        kit.buses[0].chain[0] = { EffectKind::drive, 0.5, 0.5, 1.0, true };
        kit.master.effects.slots[0] = { true, 0.5 };
        return kit;
    }

    /// Writes `kit` as kit.json, as a user's editor would leave it, and opens the studio on it.
    void openOn (const Kit& kit)
    {
        studio.reset();
        const auto file = data.getChildFile ("Sampler/kit.json");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (writeKitFile (file, kit).isEmpty());
        open();
        ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    }

    /// What the pattern plays live in its first half second (both channels, one after the other).
    std::vector<float> playLive()
    {
        studio->playing().playPattern();
        harness.clearOutputs();
        harness.run (24000);
        studio->playing().stopPattern();
        harness.run (4800); // anything still sounding ends before the next play
        auto out = harness.outputs[0];
        out.resize (24000);
        out.insert (out.end(), harness.outputs[1].begin(), harness.outputs[1].begin() + 24000);
        return out;
    }

    std::vector<float> renderBank()
    {
        const auto audio = studio->renders().renderBank (studio->kit().banks[0], 1, 48000, false, -1);
        std::vector<float> out;
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), audio.buffer.getReadPointer (c), audio.buffer.getReadPointer (c) + 96000);
        return out;
    }

    static float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = a.size() == b.size() ? 0.0f : 1e9f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    }
};

/// A modulator that holds -1 at full depth (a steps shape) on `target`.
Modulator holdingLow (ModTarget target)
{
    Modulator m;
    m.shape = Modulator::Shape::steps;
    m.steps.fill (-1.0);
    m.depth = 1.0;
    m.target = target;
    return m;
}

AutomationLane laneAtZero (ModTarget target)
{
    AutomationLane lane;
    lane.target = target;
    lane.values.fill (0.0f);
    return lane;
}
}

TEST_F (KitTargets, OutOfRangeTargetsMoveNothingAndAreSavedAsRead)
{
    // What the kit plays without modulators or lanes, for a sample pad and an instrument pad.
    std::vector<float> quietLive[2], quietRender[2];
    for (int instrument = 0; instrument < 2; ++instrument)
    {
        openOn (baseKit (instrument == 1));
        quietLive[instrument] = playLive();
        quietRender[instrument] = renderBank();
        ASSERT_GT (*std::max_element (quietLive[instrument].begin(), quietLive[instrument].end()), 0.01f) << "pad 0 sounds";
    }

    const char* const names[] = { "padPitch", "padCutoff", "padResonance", "padPan",       "padLevel",  "busLow",   "busMid",
                                  "busHigh",  "busLevel",  "busPan",       "effectAmount", "instParam", "rackLevel" };
    const int highest[] = { 415, 415, 415, 415, 415, 3, 3, 3, 3, 3, 11, 3327, 3 };
    for (int k = 0; k < (int) std::size (names); ++k)
    {
        const auto kind = (ModTargetKind) (k + 1);
        const bool instrument = kind == ModTargetKind::instParam;
        SCOPED_TRACE (names[k]);

        // In range: index 0 (pad A1, the Drums bus, its first effect, A1's first knob, the
        // rack's first slot) is heard, live and in a render.
        auto kit = baseKit (instrument);
        kit.mods[0] = holdingLow ({ kind, 0 });
        kit.banks[0].automation = { laneAtZero ({ kind, 0 }) };
        openOn (kit);
        EXPECT_GT (largestDifference (playLive(), quietLive[instrument]), 1e-3f) << "index 0 is heard live";
        EXPECT_GT (largestDifference (renderBank(), quietRender[instrument]), 1e-3f) << "index 0 is heard in a render";

        // Out of range: just past the highest index (a render re-aims a bank's lanes at bank
        // A, which would fold pad 416 back onto A1), 999 (a real knob for instParam, so
        // 9999 there), below zero, at 2^24 (a lane's engine word keeps 24 bits of index)
        // and the int limits. The kit's four modulators take the first four, the first
        // scene's the others, and each has a lane.
        const int outside[] = { highest[k] + 1,
                                highest[k] < 999 ? 999 : 9999,
                                -7,
                                -1,
                                1 << 24,
                                (1 << 24) + 5,
                                std::numeric_limits<int>::max(),
                                std::numeric_limits<int>::min() };
        static_assert (std::size (outside) == 2 * modCount);
        kit = baseKit (instrument);
        kit.scenes[0].used = true;
        kit.scenes[0].buses = kit.buses;
        kit.scenes[0].master = kit.master;
        for (int i = 0; i < (int) std::size (outside); ++i)
        {
            const ModTarget target { kind, outside[i] };
            ASSERT_FALSE (targetInRange (target)) << outside[i];
            auto& mod = i < modCount ? kit.mods[(size_t) i] : kit.scenes[0].mods[(size_t) (i - modCount)];
            mod = holdingLow (target);
            kit.banks[0].automation.push_back (laneAtZero (target));
        }
        openOn (kit);
        const auto& read = studio->kit();
        for (int i = 0; i < (int) std::size (outside); ++i)
        {
            const ModTarget target { kind, outside[i] };
            EXPECT_EQ (i < modCount ? read.mods[(size_t) i].target : read.scenes[0].mods[(size_t) (i - modCount)].target, target)
                << outside[i];
            EXPECT_EQ (read.banks[0].automation[(size_t) i].target, target) << outside[i];
        }

        // Saved again, every index is what the file said.
        const auto file = data.getChildFile ("Sampler/kit.json");
        file.deleteFile();
        ASSERT_TRUE (studio->files().save());
        juce::var saved;
        const auto text = file.loadFileAsString().toStdString();
        ASSERT_TRUE (ombrex::sampler::json::parse (text.data(), text.size(), saved).wasOk());
        for (int i = 0; i < (int) std::size (outside); ++i)
        {
            const auto& mod = i < modCount ? saved["mods"][i] : saved["scenes"][0]["mods"][i - modCount];
            EXPECT_EQ (mod["target"].toString(), names[k]) << outside[i];
            EXPECT_EQ ((int) mod["targetIndex"], outside[i]);
            EXPECT_EQ (saved["banks"][0]["automation"][i]["target"].toString(), names[k]) << outside[i];
            EXPECT_EQ ((int) saved["banks"][0]["automation"][i]["index"], outside[i]);
        }

        EXPECT_LT (largestDifference (playLive(), quietLive[instrument]), 1e-6f) << "live";
        EXPECT_LT (largestDifference (renderBank(), quietRender[instrument]), 1e-6f) << "bank render";
        studio->scenes().recallScene (0);
        ASSERT_EQ (studio->kit().mods[0].target, (ModTarget { kind, outside[modCount] }));
        EXPECT_LT (largestDifference (playLive(), quietLive[instrument]), 1e-6f) << "live, the scene's modulators recalled";
    }
}
