// The cost of the live render: one second of audio from two decks, as a fraction of
// real time on one core. Beside the engine with four stretchers (two decks of stems,
// each with its dry and its effects voices stretched), the same four stretchers fed
// exactly as the engine feeds them (the same signal held in 16 bits as a deck holds it,
// the same rates, slices of 512 device frames) outside the engine: Rubber Band alone
// with the program's options, the program's stretcher (Rubber Band and its resampler to
// the device rate), and Rubber Band alone on the same signal computed in floats. Rounds
// alternate so that a shared machine weighs on all of them alike.
// Not a test: run it by hand (`tamberlo_bench_engine [rounds, default 3]`).
#include "audio/EngineHarness.h"
#include "audio/Deck.h"
#include "audio/TimeStretcher.h"
#include <rubberband/RubberBandStretcher.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstdio>

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

struct Setup
{
    const char* name;
    bool stems;
    uint32_t fxMask;
};

/// A generated stem: a tone and a ramp, distinct for each stem.
float stemSample (size_t stem, int channel, int frame)
{
    return 0.1f * (float) std::sin (0.013 * (double) (stem + 1) * frame + channel)
        + 0.02f * (float) ((frame * (int) (stem + 7)) % 97) / 97.0f;
}

/// A sample as a deck plays it: held in 16 bits, read back as a float. The stretcher's
/// cost depends on it: the low-level noise of 16-bit audio makes Rubber Band's bin
/// classification markedly dearer than the same signal computed in floats.
float asDeckReadsIt (float x)
{
    constexpr float fullScale = 32767.0f;
    return (float) (int16_t) std::clamp (x * fullScale, -fullScale, fullScale) / fullScale;
}

constexpr double mediaRate = 44100.0, deviceRate = 48000.0;
constexpr double deckRates[2] = { 1.06, 0.94 };
constexpr uint32_t effectsStems = 0b000101;
constexpr int seconds = 20;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** The engine's four stretchers outside the engine: for each deck the dry voices (the
    stems outside the effects mask) and the effects voices, each a stereo sum of its
    stems as the deck reads them, fed slice by slice with the input the engine reads. */
class LoneStretchers
{
public:
    /// Rubber Band alone or the program's stretcher; the input in 16 bits as a deck holds
    /// it, or the same signal computed in floats.
    LoneStretchers (bool rubberBandOnly, bool sixteenBit) : raw (rubberBandOnly)
    {
        const int frames = (int) (mediaRate * (seconds + 4));
        for (auto& bus : input)
            for (auto& c : bus)
                c.assign ((size_t) frames, 0.0f);
        for (size_t s = 0; s < 6; ++s)
        {
            auto& bus = input[((effectsStems >> s) & 1u) ? 1 : 0];
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    bus[(size_t) c][(size_t) i] += sixteenBit ? asDeckReadsIt (stemSample (s, c, i)) : stemSample (s, c, i);
        }
        for (auto& o : output)
            o.assign (512, 0.0f);
        using RB = RubberBand::RubberBandStretcher;
        for (int k = 0; k < 4; ++k)
        {
            const double step = deckRates[k / 2] * mediaRate / deviceRate;
            if (raw)
            {
                // The options and set-up of the program's stretcher.
                rubberBand[(size_t) k] = std::make_unique<RB> ((size_t) deviceRate, 2,
                                                               RB::OptionProcessRealTime | RB::OptionEngineFiner
                                                                   | RB::OptionWindowShort | RB::OptionThreadingNever,
                                                               1.0, 1.0);
                rubberBand[(size_t) k]->setMaxProcessSize ((size_t) ombrex::TimeStretcher::maxInputPerCall);
                rubberBand[(size_t) k]->setTimeRatio (1.0 / deckRates[k / 2]);
            }
            else
            {
                auto& t = ours[(size_t) k];
                t = ombrex::makeTimeStretcher();
                t->configure (deviceRate);
                t->setTransposeFactor (mediaRate / deviceRate);
                t->setPlaybackRate (step);
                const float* in[2] = { input[(size_t) k % 2][0].data(), input[(size_t) k % 2][1].data() };
                const int length = t->outputSeekLength (step);
                t->outputSeek (in, length);
                cursor[(size_t) k] = length;
            }
        }
    }

    /// Renders `frames` device frames in slices of 512; the thread's CPU seconds.
    double run (int frames)
    {
        const double start = threadSeconds();
        for (int done = 0; done < frames; done += 512)
            for (size_t k = 0; k < 4; ++k)
                slice (k);
        return threadSeconds() - start;
    }

private:
    const bool raw;
    std::array<std::array<std::vector<float>, 2>, 2> input; // [dry, effects][channel]
    std::array<std::vector<float>, 2> output;
    std::array<std::unique_ptr<RubberBand::RubberBandStretcher>, 4> rubberBand;
    std::array<std::unique_ptr<ombrex::TimeStretcher>, 4> ours;
    std::array<juce::int64, 4> cursor {};
    std::array<double, 4> fraction {};

    void slice (size_t k)
    {
        const double step = deckRates[k / 2] * mediaRate / deviceRate;
        const double wanted = 512 * step + fraction[k];
        const int inputs = (int) wanted;
        fraction[k] = wanted - inputs;
        const auto& bus = input[k % 2];
        const float* in[2] = { bus[0].data() + cursor[k], bus[1].data() + cursor[k] };
        cursor[k] += inputs;
        float* out[2] = { output[0].data(), output[1].data() };
        if (! raw)
        {
            ours[k]->setTransposeFactor (mediaRate / deviceRate);
            ours[k]->setPlaybackRate (step);
            ours[k]->process (in, inputs, out, 512);
            return;
        }
        auto& rb = *rubberBand[k];
        rb.process (in, (size_t) inputs, false);
        for (int n = std::min (rb.available(), 512); n > 0; n = std::min (rb.available(), 512))
            rb.retrieve (out, (size_t) n);
    }
};

double measure (const Setup& setup, const std::vector<ombrex::StemFile>& stems, const juce::File& mix)
{
    test::EngineHarness h (48000.0, 2);
    for (int d = 0; d < 2; ++d)
    {
        auto& deck = h.engine.deck (d);
        deck.load (mix, setup.stems ? std::optional (stems) : std::nullopt, ombrex::BeatGrid { 124.0, 0.1, {} });
        h.waitDecoded (deck, 60000);
        deck.controls().rate.store (d == 0 ? 1.06 : 0.94);
        deck.controls().keyLock.store (true);
        deck.controls().fxMask.store (setup.fxMask);
        deck.controls().echoOn.store (true);
        deck.controls().reverbOn.store (true);
        deck.controls().crushOn.store (true);
        deck.controls().filter.store (-0.3f);
        deck.controls().eqLowDb.store (-8.0f);
        deck.controls().eqMidDb.store (2.0f);
        deck.controls().eqHighDb.store (3.0f);
        deck.controls().transitionEchoAmount.store (35.0f);
        deck.controls().trim.store (0.9f);
        deck.play();
    }
    h.run (48000); // warm up
    const double start = threadSeconds();
    h.run (48000 * seconds);
    return (threadSeconds() - start) / seconds;
}

}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDataFolder data;
    const auto kinds = ombrex::stemList (6);
    std::vector<ombrex::StemFile> stems;
    for (size_t s = 0; s < kinds.size(); ++s)
        stems.push_back ({ kinds[s],
                           test::writeWav (data.file ("stem" + juce::String ((int) s) + ".wav"), mediaRate, 2, 44100 * 40,
                                           [s] (int c, int i) { return stemSample (s, c, i); }) });
    const auto mix = stems[0].file;

    const Setup setups[] = {
        { "two decks of six stems, key lock, all effects, effects on two stems", true, 0b000101 },
        { "two decks of six stems, key lock, all effects on the whole deck", true, 0 },
        { "two full-mix decks, key lock, all effects", false, 0 },
    };
    // The engine with four stretchers beside the same stretchers alone, round by round.
    std::vector<double> engine, rubberBand, stretchers, floats;
    for (int round = 0; round < rounds; ++round)
    {
        engine.push_back (measure (setups[0], stems, mix));
        auto lone = [] (bool rubberBandOnly, bool sixteenBit) {
            LoneStretchers s (rubberBandOnly, sixteenBit);
            s.run (48000);
            return s.run (48000 * seconds) / seconds;
        };
        rubberBand.push_back (lone (true, true));
        stretchers.push_back (lone (false, true));
        floats.push_back (lone (true, false));
        std::printf ("[bench] round %d: engine %.1f %%, Rubber Band alone %.1f %%, the program's stretchers alone %.1f %%, "
                     "Rubber Band alone on float input %.1f %% of one core\n",
                     round + 1, engine.back() * 100.0, rubberBand.back() * 100.0, stretchers.back() * 100.0,
                     floats.back() * 100.0);
        std::fflush (stdout);
    }
    std::printf ("[bench] %s: %.1f %% of one core (44.1 kHz media on a 48 kHz device); its four stretchers fed the same way "
                 "outside the engine: Rubber Band alone %.1f %%, the program's stretchers (with the resampler) %.1f %%; "
                 "the engine is %.2fx Rubber Band alone (medians of %d rounds); Rubber Band alone on the same signal in "
                 "floats %.1f %% (the engine %.2fx that)\n",
                 setups[0].name, median (engine) * 100.0, median (rubberBand) * 100.0, median (stretchers) * 100.0,
                 median (engine) / median (rubberBand), rounds, median (floats) * 100.0, median (engine) / median (floats));
    for (size_t i = 1; i < std::size (setups); ++i)
    {
        const double load = measure (setups[i], stems, mix);
        std::printf ("[bench] %s: %.1f %% of one core (44.1 kHz media on a 48 kHz device)\n", setups[i].name, load * 100.0);
        std::fflush (stdout);
    }
    return 0;
}
