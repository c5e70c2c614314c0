/*
 * Checks how pads get drum roles and what the generator then writes for them. Sound measurements
 * (low share, crossing rate, decay) feed one role lookup, names feed another, and drumRoles
 * settles a whole bank, handing roles nobody claimed to pads that have a sound. The pattern tests
 * go through runDrums, which generates from a kit and settings, and then read the steps, locks and
 * summary of the result. Random input and generator seeds are fixed, so a failure repeats; the
 * tests that count chance events allow a margin around the expected share.
 */
#include "generator/DrumRoles.h"
#include "generator/GenModes.h"
#include "GeneratorFixtures.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace ombrex::gen;

TEST (DrumRoles, NamesGiveRolesThroughTheKeywordTable)
{
    // Spelling variants must agree: "Kick 01", "Kick_01" and "BD" are all kicks, and "clap.wav"
    // shows that a file extension does no harm. "Chat" must give hat, while "Shaker" and "Shk"
    // land on different roles, so a change to the keywords or their order can show up here. An
    // empty name gives none.
    const std::pair<const char*, Role> cases[] = {
        { "Kick 01", Role::kick }, { "808", Role::none },      { "OH", Role::openHat },    { "Open Hat 2", Role::openHat },
        { "Hi-Hat", Role::hat },   { "Rimshot", Role::snare }, { "Chat", Role::hat },      { "Shaker", Role::hat },
        { "Shk", Role::perc },     { "Tom Hi", Role::perc },   { "Bass", Role::none },     { "BD", Role::kick },
        { "CH", Role::hat },       { "Kick_01", Role::kick },  { "clap.wav", Role::clap }, { "SD-2", Role::snare },
        { "Cowbell", Role::perc }, { "", Role::none },
    };
    for (const auto& [name, role] : cases)
    {
        EXPECT_EQ (roleFromName (name), role) << name;
    }
}

TEST (DrumRoles, SoundFeaturesGiveRolesByTheFirstRuleThatApplies)
{
    struct Case
    {
        double low, cross, decay;
        Role role;
    };
    // Several rows differ in one value only, to pin a boundary. With low 0.3 and cross 0.5, a
    // decay of 0.1 is a hat, 0.2 a snare and 0.4 an open hat. The last row has as much low end as
    // the kick in the first, yet its high crossing rate and short decay make it a hat.
    const Case cases[] = {
        { 0.6, 0.2, 5.0, Role::kick },  { 0.6, 0.3, 0.1, Role::perc },  { 0.6, 0.3, 0.3, Role::none },
        { 0.3, 0.5, 0.1, Role::hat },   { 0.3, 0.5, 0.2, Role::snare }, { 0.3, 0.5, 0.4, Role::openHat },
        { 0.3, 0.3, 1.0, Role::snare }, { 0.45, 0.3, 0.1, Role::perc }, { 0.1, 0.1, 0.5, Role::none },
        { 0.6, 0.5, 0.05, Role::hat },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (roleFromSound (c.low, c.cross, c.decay), c.role) << c.low << " " << c.cross << " " << c.decay;
    }
}

TEST (DrumRoles, MeasuredSoundsOfSynthesisedDrums)
{
    const double rate = 44100;
    std::vector<float> kick (22050), hat (4410), silence (4410);
    juce::Random noise (5);
    for (size_t n = 0; n < kick.size(); ++n)
    {
        const double t = (double) n / rate;
        // A 55 Hz sine with a time constant of 80 ms: it is 30 dB down after about 0.28 s, well
        // inside the half second of samples.
        kick[n] = (float) (std::sin (2 * juce::MathConstants<double>::pi * 55 * t) * std::exp (-t / 0.08));
    }
    for (size_t n = 0; n < hat.size(); ++n)
        hat[n] = (noise.nextFloat() * 2 - 1) * (float) std::exp (-(double) n / rate / 0.01);

    const auto k = measureSound (kick.data(), (int) kick.size(), rate);
    EXPECT_GT (k.lowShare, 0.55);
    EXPECT_LT (k.crossRate, 0.25);
    EXPECT_EQ (roleFromSound (k.lowShare, k.crossRate, k.decaySeconds), Role::kick);

    const auto h = measureSound (hat.data(), (int) hat.size(), rate);
    EXPECT_EQ (roleFromSound (h.lowShare, h.crossRate, h.decaySeconds), Role::hat);

    // The decay runs from the peak until the level is 30 dB below it; a level falling more
    // slowly than the follower's release is the sound itself.
    std::vector<float> swell (44100);
    // The level rises to its peak at sample 4410, 0.1 s in, and falls with a 50 ms time constant
    // on both sides.
    for (size_t n = 0; n < swell.size(); ++n)
        swell[n] = (float) std::exp (-std::abs ((double) n - 4410) / rate / 0.05);
    // 0.0316 is the amplitude ratio for -30 dB, so the expected time is 0.05 × 3.45, about 0.173
    // s. Timing from the start of the buffer would add the 0.1 s of rise and fail.
    EXPECT_NEAR (measureSound (swell.data(), (int) swell.size(), rate).decaySeconds, 0.05 * std::log (1 / 0.0316), 1e-3);

    // Silence: no energy, no crossings, decay the whole length (0.1 s: perc).
    const auto s = measureSound (silence.data(), (int) silence.size(), rate);
    EXPECT_EQ (s.lowShare, 0.0);
    EXPECT_EQ (s.crossRate, 0.0);
    EXPECT_DOUBLE_EQ (s.decaySeconds, 0.1);
    EXPECT_EQ (roleFromSound (s.lowShare, s.crossRate, s.decaySeconds), Role::perc);
}

TEST (DrumRoles, DecayIsTheTimeTheLevelTakesToFall30Decibels)
{
    // Tones and noise falling 30 dB in a known time, and noise that stops dead. Single
    // samples of a tone pass near zero every half period: the level must not.
    const double rate = 48000;
    // Natural log of the 30 dB amplitude ratio, about 3.45. Scaling the exponent by it makes the
    // level reach exactly -30 dB at t = seconds.
    const double fall = std::log (std::pow (10.0, 1.5));
    // One noise source runs through all the cases, so reordering or adding noise cases changes the
    // samples the later ones get.
    juce::Random noise (11);
    struct Case
    {
        const char* what;
        double hz, seconds; ///< hz 0: noise
        bool stops;         ///< flat, then silence
    };
    const Case cases[] = {
        { "220 Hz tone", 220, 0.1, false }, { "220 Hz tone", 220, 0.3, false }, { "220 Hz tone", 220, 0.5, false },
        { "1 kHz tone", 1000, 0.1, false }, { "1 kHz tone", 1000, 0.4, false }, { "noise", 0, 0.05, false },
        { "noise", 0, 0.5, false },         { "noise burst", 0, 0.04, true },   { "noise burst", 0, 0.09, true },
    };
    for (const auto& c : cases)
    {
        // The extra 0.3 s lets the level pass well below -30 dB before the buffer ends; otherwise
        // the buffer's end could be measured instead of the decay.
        std::vector<float> x ((size_t) ((c.seconds + 0.3) * rate));
        for (size_t n = 0; n < x.size(); ++n)
        {
            const double t = (double) n / rate;
            const double level = c.stops ? (t < c.seconds ? 1.0 : 0.0) : std::exp (-t / c.seconds * fall);
            const double wave = c.hz > 0 ? std::sin (2 * juce::MathConstants<double>::pi * c.hz * t) : noise.nextDouble() * 2 - 1;
            x[n] = (float) (0.8 * level * wave);
        }
        const double decay = measureSound (x.data(), (int) x.size(), rate).decaySeconds;
        if (c.stops)
        {
            // From the loudest sample, somewhere in the burst, to a little past its end.
            EXPECT_GT (decay, 0.0) << c.what << " " << c.seconds;
            EXPECT_LT (decay, c.seconds + 0.04) << c.what << " " << c.seconds;
        }
        else
        {
            // The tolerance is relative: 8 ms for a 0.1 s fall, 40 ms for 0.5 s.
            EXPECT_NEAR (decay, c.seconds, 0.08 * c.seconds) << c.what << " " << c.seconds;
        }
    }
}

TEST (DrumRoles, MissingKeyRolesGoToPadsWithASound)
{
    {
        ombrex::sampler::Bank bank;
        for (int p = 0; p < 16; ++p)
            bank.pads[(size_t) p] = test::soundPad ("", "s" + juce::String (p) + ".wav");
        const auto roles = drumRoles (bank, {});
        // Sixteen unnamed pads get one pad for each of these roles, in this order from pad 0. Clap
        // is not handed out, and the remaining pads stay none.
        const Role expected[5] = { Role::kick, Role::snare, Role::hat, Role::openHat, Role::perc };
        for (int p = 0; p < 16; ++p)
        {
            EXPECT_EQ (roles[(size_t) p], p < 5 ? expected[p] : Role::none) << p;
        }
    }
    {
        auto kit = test::namedKit ({ "Kick", "Snare", "Hat", "Clap", "" });
        auto& bank = kit.banks[0];
        // Only open hat and perc are still missing here, and this is the only unnamed pad with a
        // sound. It takes the open hat, which leaves no pad for perc.
        bank.pads[4].sample = "x.wav";
        bank.pads[4].bus = 2;
        const auto roles = drumRoles (bank, {});
        EXPECT_EQ (roles[3], Role::clap);
        EXPECT_EQ (roles[4], Role::openHat); // second pass, any bus
        EXPECT_EQ (std::count (roles.begin(), roles.end(), Role::perc), 0);
    }
    {
        // A looping pad on the drum bus ignores its sound role but can still be filled;
        // a pad without a sound is none whatever its name.
        ombrex::sampler::Bank bank;
        bank.pads[0] = test::soundPad ("Kick");
        bank.pads[1] = test::soundPad ("Loop");
        bank.pads[1].mode = 2;
        bank.pads[2].name = "Snare";
        Roles sound {};
        sound[1] = Role::hat;
        const auto roles = drumRoles (bank, sound);
        // Pad 2 is called Snare but has no sound, so the snare role is still missing and goes to
        // the looping pad. Once the mode is 0 the sound role counts, and the same pad becomes a
        // hat.
        EXPECT_EQ (roles[1], Role::snare);
        EXPECT_EQ (roles[2], Role::none);
        bank.pads[1].mode = 0;
        EXPECT_EQ (drumRoles (bank, sound)[1], Role::hat);
    }
}

namespace
{
// Generates drums for the kit with the settings the tests vary. The locked argument is a bit mask
// over pads: the value 1 locks pad 0.
Result runDrums (const ombrex::sampler::Kit& kit, DrumStyle style, double density, double complexity, uint32_t seed = 3,
                 uint16_t locked = 0)
{
    Settings settings;
    settings.mode = Mode::drums;
    settings.style = style;
    settings.density = density;
    settings.complexity = complexity;
    settings.seed = seed;
    settings.locked = locked;
    return generate (kit, 0, settings);
}
}

// With complexity 0 the written steps are the style's own: every 'x' (hats thinned below
// density 0.25) and some digit steps; never a step the line marks '0'.
TEST (DrumStyles, EveryStyleWritesOnlyItsLineAtComplexityZero)
{
    const auto kit = test::drumKit (64);
    for (auto style : allStyles)
        for (double density : { 0.0, 0.5, 1.0 })
        {
            SCOPED_TRACE (styleKey (style) + " " + juce::String (density));
            const auto result = runDrums (kit, style, density, 0.0);
            const auto& rows = table (style);
            ASSERT_EQ (rows.size(), 6u);
            for (int p = 0; p < 6; ++p)
            {
                const auto& row = rows[(size_t) p];
                // Row p must hold role p + 1, because the same index p also picks the pad whose
                // steps are compared below.
                ASSERT_EQ ((int) row.role, p + 1);
                for (int j = 0; j < 64; ++j)
                {
                    // A style's line covers 16 steps and repeats, so step 20 of the 64 is checked
                    // against character 4.
                    const char s = row.pattern[j % 16];
                    const auto v = result.bank.steps[(size_t) p][(size_t) j];
                    // Of the densities tried only 0.0 thins: a hat 'x' then survives on steps 0,
                    // 4, 8 and so on. Digit steps match neither check below, since they may or may
                    // not play; only their velocity range is tested.
                    const bool thinned = s == 'x' && row.role == Role::hat && density < 0.25 && j % 4 != 0;
                    if (s == 'x' && ! thinned)
                    {
                        EXPECT_NE (v, 0) << p << " step " << j;
                    }
                    if (s == '0' || thinned)
                    {
                        EXPECT_EQ (v, 0) << p << " step " << j;
                    }
                    if (v != 0)
                    {
                        EXPECT_GE (v, 30);
                        EXPECT_LE (v, 124);
                    }
                }
            }
            EXPECT_EQ (result.summary, styleCaption (style) + ", 64 steps, 6 sounds");
        }
}

TEST (DrumStyles, HatVelocitiesAccentTheBeatsAndSoftenTheOddSteps)
{
    const auto kit = test::drumKit();
    const auto result = runDrums (kit, DrumStyle::trap, 0.5, 0.0);
    for (int j = 0; j < 16; ++j)
    {
        // Beats get 98, odd steps 72 and the even steps between them 86, so steps 0 to 3 read 98,
        // 72, 86, 72, each give or take 4.
        const int base = j % 4 == 0 ? 98 : (j % 2 == 1 ? 72 : 86);
        EXPECT_NEAR (result.bank.steps[3][(size_t) j], base, 4) << j;
    }
    // Thinned Boom bap hats keep only the beats, accented.
    const auto thin = runDrums (kit, DrumStyle::boombap, 0.1, 0.0);
    EXPECT_EQ (test::rowText (thin.bank, 3, 16), "x...x...x...x...");
    for (int j : { 0, 4, 8, 12 })
    {
        EXPECT_NEAR (thin.bank.steps[3][(size_t) j], 104, 4);
    }
}

// The digit steps play with probability digit / 10 × (1.2 d + 0.4): over many seeds the
// House hat's '5' steps come out near 0.2 at density 0 and 0.8 at density 1.
TEST (DrumStyles, DigitStepsPlayWithTheirDensityScaledChance)
{
    const auto kit = test::drumKit (64);
    for (auto [density, expected] : { std::pair { 0.0, 0.2 }, std::pair { 1.0, 0.8 } })
    {
        int on = 0, total = 0;
        for (uint32_t seed = 1; seed <= 200; ++seed)
        {
            const auto result = runDrums (kit, DrumStyle::house, density, 0.0, seed);
            // Only even steps are counted, which gives 32 per run and 6400 over the 200 seeds.
            // That many draws keep the share within about 0.005 of its mean in the typical case,
            // so 0.02 is a comfortable margin. Fewer seeds would need a wider one.
            for (int j = 0; j < 64; j += 2)
            {
                on += result.bank.steps[3][(size_t) j] != 0 ? 1 : 0;
                ++total;
            }
        }
        EXPECT_NEAR ((double) on / total, expected, 0.02) << density;
    }
}

TEST (DrumStyles, LongPatternsEndInASnareAndClapFill)
{
    // At complexity 0.5 the fill plays plain hits; at 0.75 its snare steps carry a ratchet of 2,
    // while the clap steps keep 1.
    for (auto [complexity, ratchet] : { std::pair { 0.5, 1 }, std::pair { 0.75, 2 } })
    {
        const auto result = runDrums (test::drumKit (32), DrumStyle::lofi, 0.5, complexity);
        for (int j = 28; j < 32; ++j)
        {
            // The fill climbs by 14 a step over the last four steps: 70, 84, 98, 112.
            const int fill = 126 - 14 * (32 - j);
            EXPECT_NEAR (result.bank.steps[1][(size_t) j], fill, 4) << j;
            EXPECT_NEAR (result.bank.steps[2][(size_t) j], fill, 4) << j;
            EXPECT_EQ (result.bank.locks[1][(size_t) j].ratchet, ratchet);
            EXPECT_EQ (result.bank.locks[2][(size_t) j].ratchet, 1);
        }
        // A Lo-fi clap plays nothing but its fill.
        EXPECT_EQ (test::rowHits (result.bank, 2), 4);
    }
    // No fill zone on 16 steps or below complexity 0.5.
    EXPECT_EQ (test::rowHits (runDrums (test::drumKit (16), DrumStyle::lofi, 0.5, 1.0).bank, 2), 0);
    // Each of these two runs misses just one condition, length or complexity, so the clap row
    // shows that both are needed.
    EXPECT_EQ (test::rowHits (runDrums (test::drumKit (32), DrumStyle::lofi, 0.5, 0.4).bank, 2), 0);
}

TEST (DrumStyles, ComplexityAddsGhostSnaresAndHatVariations)
{
    int ghosts = 0, varied = 0;
    for (uint32_t seed = 1; seed <= 50; ++seed)
    {
        const auto bank = runDrums (test::drumKit(), DrumStyle::boombap, 0.5, 1.0, seed).bank;
        // Any snare on an odd step must be a ghost: quiet, and with a chance of 70. The 16-step
        // kit has no fill, which would otherwise put loud snares on odd steps too.
        for (int j = 1; j < 16; j += 2)
        {
            if (bank.steps[1][(size_t) j] != 0)
            {
                ++ghosts;
                EXPECT_EQ (bank.locks[1][(size_t) j].chance, 70);
                EXPECT_GE (bank.steps[1][(size_t) j], 30);
                EXPECT_LE (bank.steps[1][(size_t) j], 55);
            }
            if (bank.locks[3][(size_t) j].chance == 80)
                ++varied;
        }
    }
    // 50 seeds × 8 odd steps make 400 chances, so about 88 ghosts are expected and 64 to 112 pass.
    EXPECT_NEAR (ghosts / 400.0, 0.22, 0.06);
    EXPECT_EQ (varied, 0); // Boom bap hats have no odd steps to vary
}

TEST (DrumStyles, LockedAndSilentPadsKeepTheirRows)
{
    auto kit = test::drumKit();
    kit.banks[0].steps[0][3] = 77;
    kit.banks[0].locks[0][3].pitch = 5;
    kit.banks[0].pads[7].name = "Kick 2"; // a name without a sound
    kit.banks[0].steps[7][1] = 66;
    // The final 1 locks pad 0, whose steps and locks must come back unchanged. Pad 7 keeps its
    // step because it has no sound, and neither pad counts in the summary, hence 5 sounds.
    const auto result = runDrums (kit, DrumStyle::house, 0.5, 0.5, 3, 1);
    EXPECT_EQ (result.bank.steps[0], kit.banks[0].steps[0]);
    EXPECT_EQ (result.bank.locks[0], kit.banks[0].locks[0]);
    EXPECT_EQ (result.bank.steps[7], kit.banks[0].steps[7]);
    EXPECT_EQ (result.summary, "House, 16 steps, 5 sounds");
}

TEST (DrumStyles, NothingToWriteIsReportedAndNotApplicable)
{
    auto kit = test::namedKit ({});
    kit.banks[0].steps[4][0] = 100; // old steps on a pad without a sound
    const auto result = runDrums (kit, DrumStyle::trap, 0.5, 0.5);
    EXPECT_EQ (result.summary, "Trap, 16 steps, 0 sounds");
    // The hit count includes the old step that was kept, so hits alone cannot tell whether
    // anything was written; applicable() must be false even so.
    EXPECT_EQ (result.hits, 1);
    EXPECT_FALSE (result.applicable());

    const auto one = runDrums (test::namedKit ({ "Kick" }), DrumStyle::trap, 0.5, 0.5);
    // Takes the text after the last comma, to check that a single sound is written in the
    // singular.
    EXPECT_EQ (one.summary.fromLastOccurrenceOf (", ", false, false), "1 sound");
}
