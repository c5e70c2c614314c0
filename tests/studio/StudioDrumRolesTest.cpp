// Drum roles the studio reads from pads' sounds for a drums run: generated drum sounds and
// a chopped tonal track, measured the way a Generate press measures them.
#include "StudioFixture.h"
#include "generator/DrumRoles.h"
#include <map>

using namespace ombrex::sampler;
using ombrex::gen::Role;

namespace
{
constexpr double soundRate = 48000;

/// The level factor at `t` seconds of a sound that falls 30 dB in `seconds`.
double fall30 (double t, double seconds)
{
    return std::exp (-t / seconds * std::log (std::pow (10.0, 1.5)));
}

/// `seconds` of sound, sample n from fn(t).
std::vector<float> sound (double seconds, const std::function<double (double)>& fn)
{
    std::vector<float> x ((size_t) std::llround (seconds * soundRate));
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) fn ((double) n / soundRate);
    return x;
}

juce::String featuresText (const std::vector<float>& x)
{
    const auto f = ombrex::gen::measureSound (x.data(), (int) x.size(), soundRate);
    return "lowShare " + juce::String (f.lowShare, 3) + ", crossRate " + juce::String (f.crossRate, 3) + ", decay "
        + juce::String (f.decaySeconds, 3) + " s";
}

/// The studio with a library of one track, "tonal", that the test writes.
struct DrumRolesTest : test::StudioTest
{
    StudioHost::Track tonal;

    void SetUp() override
    {
        StudioTest::SetUp();
        studio.reset();
        auto h = host();
        h.track = [this] (const juce::String& id) -> std::optional<StudioHost::Track> {
            if (id == "tonal")
                return tonal;
            return std::nullopt;
        };
        studio = std::make_unique<SamplerStudio> (h);
        studio->finishBackgroundWork();
    }

    /// Stores a mono sound as a stereo sample and puts it on a pad of the current bank.
    void loadOnPad (int p, const std::vector<float>& x, const juce::String& name)
    {
        Audio audio;
        audio.rate = soundRate;
        audio.buffer.setSize (2, (int) x.size());
        for (int c = 0; c < 2; ++c)
            audio.buffer.copyFrom (c, 0, x.data(), (int) x.size());
        const auto id = studio->samples().saveSample (audio, name);
        ASSERT_TRUE (id.isNotEmpty());
        studio->edits().editPad (p, [&] (Pad& pad) {
            pad.sample = id;
            pad.name = name;
        });
    }
};
}

TEST_F (DrumRolesTest, GeneratedDrumSoundsGetTheirRoles)
{
    juce::Random random (57);
    const auto noise = [&random] { return random.nextDouble() * 2 - 1; };
    // Noise through a one-pole high-pass at 1 kHz and a one-pole low-pass at 4 kHz.
    double low = 0, band = 0;
    const auto midNoise = [&] {
        const double w = noise();
        low += (1 - std::exp (-2 * M_PI * 1000 / soundRate)) * (w - low);
        band += (1 - std::exp (-2 * M_PI * 4000 / soundRate)) * (w - low - band);
        return 2 * band;
    };

    struct Case
    {
        const char* what;
        std::vector<float> x;
        Role role;
        double start = 0, end = 1;
    };
    const Case cases[] = {
        { "low sine thump falling 30 dB in 0.3 s",
          sound (0.6, [] (double t) { return 0.9 * std::sin (2 * M_PI * 55 * t) * fall30 (t, 0.3); }), Role::kick },
        { "40 ms noise burst", sound (0.04, [&] (double) { return 0.8 * noise(); }), Role::hat },
        { "noise falling 30 dB in 0.5 s", sound (0.8, [&] (double t) { return 0.8 * noise() * fall30 (t, 0.5); }),
          Role::openHat },
        { "mid-band noise burst falling 30 dB in 0.2 s", sound (0.3, [&] (double t) { return midNoise() * fall30 (t, 0.2); }),
          Role::snare },
        // The pad plays only the first 0.08 s of a long noise: what it plays is a hat.
        { "the first tenth of 0.8 s of slowly falling noise",
          sound (0.8, [&] (double t) { return 0.8 * noise() * fall30 (t, 2.0); }), Role::hat, 0, 0.1 },
    };

    for (int p = 0; p < (int) std::size (cases); ++p)
    {
        const auto& c = cases[p];
        loadOnPad (p, c.x, "Sound " + juce::String (p + 1));
        studio->edits().editPad (p, [&c] (Pad& pad) {
            pad.start = c.start;
            pad.end = c.end;
        });
    }
    const auto roles = studio->generator().soundRoles();
    const auto bankRoles = ombrex::gen::drumRoles (studio->selection().bank(), roles);
    for (int p = 0; p < (int) std::size (cases); ++p)
    {
        const auto& c = cases[p];
        const auto played = std::vector<float> (c.x.begin() + (long) (c.start * (double) c.x.size()),
                                                c.x.begin() + (long) (c.end * (double) c.x.size()));
        EXPECT_EQ (roles[(size_t) p], c.role) << c.what << ": " << featuresText (played);
        EXPECT_EQ (bankRoles[(size_t) p], c.role) << c.what << ": the generator's roles of the bank";
    }
    for (int p = (int) std::size (cases); p < padsPerBank; ++p)
        EXPECT_EQ (roles[(size_t) p], Role::none) << "pad " << p << " has no sound";
}

TEST_F (DrumRolesTest, AChoppedTonalTrackGetsTheRolesOfItsNotes)
{
    // 120 BPM, a note on each of 16 beats, four kinds of note in turn: a pluck that dies in
    // 0.12 s, a held note, a note swelling in over 80 ms and held, a 60 ms staccato note.
    // Each held note is faded out over the last 5 ms before the next beat.
    enum Kind
    {
        pluck,
        held,
        swell,
        staccato
    };
    const double hz[] = { 220, 262, 294, 330, 392, 440, 349, 247 };
    const auto note = [] (Kind kind, double t) {
        switch (kind)
        {
            case pluck:
                return std::min (1.0, t / 0.002) * fall30 (t, 0.12);
            case held:
                return std::min ({ 1.0, t / 0.01, (0.5 - t) / 0.005 }) * fall30 (t, 3.0);
            case swell:
                return std::min ({ 1.0, t / 0.08, (0.5 - t) / 0.005 }) * fall30 (t, 3.0);
            case staccato:
                return std::min (1.0, t / 0.005) * (t < 0.06 ? 1.0 : fall30 (t - 0.06, 0.03));
        }
        return 0.0;
    };
    const double beat = 0.5;
    const auto file = test::writeWav (harness.file ("tonal.wav"), soundRate, 2, (int) (16 * beat * soundRate), [&] (int, int i) {
        const double time = i / soundRate;
        const int b = std::min (15, (int) (time / beat));
        const double t = time - b * beat, f = hz[b % 8];
        const double wave =
            0.6 * std::sin (2 * M_PI * f * t) + 0.25 * std::sin (4 * M_PI * f * t) + 0.1 * std::sin (6 * M_PI * f * t);
        return (float) (0.7 * wave * std::max (0.0, note ((Kind) (b % 4), t)));
    });
    tonal.title = "Tonal";
    tonal.file = file;
    tonal.duration = 16 * beat;
    tonal.bpm = 120;
    tonal.key = "8A";
    ombrex::BeatGrid grid;
    grid.bpm = 120;
    tonal.grid = grid;

    studio->selection().select (0);
    studio->sampling().chop ("tonal", std::nullopt, StudioSampling::ChopMode::beats, 1, 0);
    ASSERT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    const auto& bank = studio->selection().bank();
    for (int p = 0; p < padsPerBank; ++p)
        ASSERT_FALSE (bank.pads[(size_t) p].sample.isEmpty()) << "pad " << p << " holds a slice";

    // Short notes are percussion; notes that still sound at the end of their slice are no drum.
    const auto roles = studio->generator().soundRoles();
    std::map<Role, int> counts;
    for (int p = 0; p < padsPerBank; ++p)
    {
        const auto kind = (Kind) (p % 4);
        EXPECT_EQ (roles[(size_t) p], kind == pluck || kind == staccato ? Role::perc : Role::none) << "pad " << p;
        ++counts[roles[(size_t) p]];
    }
    EXPECT_GT (counts.size(), 1u) << "sixteen slices of one track need not be one drum";

    // The generator then hands the key roles it lacks to the held notes.
    const auto bankRoles = ombrex::gen::drumRoles (bank, roles);
    for (auto role : { Role::kick, Role::snare, Role::hat, Role::openHat, Role::perc })
        EXPECT_NE (std::find (bankRoles.begin(), bankRoles.end(), role), bankRoles.end()) << "role " << (int) role;
}
