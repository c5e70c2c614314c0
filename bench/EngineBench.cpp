// The cost of the live render: one second of audio from two decks, as a fraction of
// real time on one core. Not a test: run it by hand (`tamberlo_bench_engine`).
#include "audio/EngineHarness.h"
#include "audio/Deck.h"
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
    const int seconds = 20;
    const double start = threadSeconds();
    h.run (48000 * seconds);
    return (threadSeconds() - start) / seconds;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    test::TempDataFolder data;
    const auto kinds = ombrex::stemList (6);
    std::vector<ombrex::StemFile> stems;
    for (size_t s = 0; s < kinds.size(); ++s)
        stems.push_back (
            { kinds[s],
              test::writeWav (data.file ("stem" + juce::String ((int) s) + ".wav"), 44100.0, 2, 44100 * 40, [s] (int c, int i) {
                  return 0.1f * (float) std::sin (0.013 * (double) (s + 1) * i + c)
                      + 0.02f * (float) ((i * (int) (s + 7)) % 97) / 97.0f;
              }) });
    const auto mix = stems[0].file;

    const Setup setups[] = {
        { "two decks of six stems, key lock, all effects, effects on two stems", true, 0b000101 },
        { "two decks of six stems, key lock, all effects on the whole deck", true, 0 },
        { "two full-mix decks, key lock, all effects", false, 0 },
    };
    for (const auto& s : setups)
    {
        const double load = measure (s, stems, mix);
        std::printf ("[bench] %s: %.1f %% of one core (44.1 kHz media on a 48 kHz device)\n", s.name, load * 100.0);
        std::fflush (stdout);
    }
    return 0;
}
