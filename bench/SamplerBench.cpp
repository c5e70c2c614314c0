// Times saving and loading kit.json for a typical kit and for the densest one the file
// allows: 26 banks of 64 steps with every step locked. Built with the project, not run by ctest.
#include "BenchTiming.h"
#include "core/JuceIncludes.h"
#include "core/FileReplace.h"
#include "sampler/SamplerFiles.h"
#include "sampler/SamplerJson.h"
#include "sampler/SamplerFixtures.h"
#include <algorithm>

namespace
{
using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::report;

/// Every step of every pad of every bank locked, with knob locks, at 64 steps.
ombrex::sampler::Kit densest()
{
    using namespace ombrex::sampler;
    auto kit = test::fullKit (maxBanks, 1, maxLanes, 7);
    for (auto& bank : kit.banks)
    {
        bank.length = maxSteps;
        for (int p = 0; p < padsPerBank; ++p)
            for (int j = 0; j < maxSteps; ++j)
            {
                auto& lock = bank.locks[(size_t) p][(size_t) j];
                lock.len = 1 + (p * 64 + j) % 384;
                lock.nudge = (j % 23) - 11;
                for (size_t k = 0; k < (size_t) knobCount; ++k)
                    bank.knobs[(size_t) p][(size_t) j].values[k] = (uint8_t) ((p + j + (int) k) % 255);
            }
    }
    return kit;
}

bool measure (const char* name, const ombrex::sampler::Kit& kit, const juce::File& folder)
{
    using namespace ombrex::sampler;
    const auto file = folder.getChildFile (juce::String (name) + ".json");
    std::vector<double> objects, texts, syncs, saves, parses, reads, loads;
    std::string text; // kept from run to run, as the save keeps its own
    size_t size = 0;
    for (int run = 0; run < 7; ++run)
    {
        auto start = Clock::now();
        auto object = kit.toVar();
        objects.push_back (millisecondsSince (start));
        start = Clock::now();
        json::write (text, object);
        texts.push_back (millisecondsSince (start));
        object = juce::var();
        size = text.size();

        start = Clock::now();
        ombrex::replaceFile (file, text.data(), text.size());
        syncs.push_back (millisecondsSince (start));

        start = Clock::now();
        if (const auto error = writeKitFile (file, kit); error.isNotEmpty())
        {
            report ("save failed: " + error);
            return false;
        }
        saves.push_back (millisecondsSince (start));

        start = Clock::now();
        juce::var v;
        json::parse (text.data(), text.size(), v);
        parses.push_back (millisecondsSince (start));
        start = Clock::now();
        const auto fromText = Kit::fromVar (v);
        reads.push_back (millisecondsSince (start));

        Kit loaded;
        start = Clock::now();
        readKitFile (file, loaded);
        loads.push_back (millisecondsSince (start));
        if (! (loaded == fromText) || loaded.banks.size() != kit.banks.size())
        {
            report ("the kit did not load back");
            return false;
        }
    }
    size_t locks = 0;
    for (const auto& bank : kit.banks)
        for (int p = 0; p < padsPerBank; ++p)
            for (int j = 0; j < bank.length; ++j)
                locks += ! bank.locks[(size_t) p][(size_t) j].isDefault() || ! bank.knobs[(size_t) p][(size_t) j].isEmpty();
    report (juce::String (name) + ": " + juce::String ((int) kit.banks.size()) + " banks, " + juce::String ((int) locks)
            + " lock records, kit.json " + juce::String ((double) size / 1024.0, 1) + " KiB");
    report ("  save: median " + juce::String (median (saves), 1) + " ms of 7: the JSON object " + juce::String (median (objects), 1)
            + " ms, its text " + juce::String (median (texts), 1) + " ms, writing and syncing the file "
            + juce::String (median (syncs), 1) + " ms");
    report ("  load: median " + juce::String (median (loads), 1) + " ms of 7 (parsing " + juce::String (median (parses), 1)
            + " ms, reading the kit " + juce::String (median (reads), 1) + " ms)");
    return true;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    folder.createDirectory();
    const bool ok = measure ("typical kit", test::fullKit (8, 6, 2), folder)
                    && measure ("full kit", test::fullKit (26, 2, 16), folder)
                    && measure ("densest kit", densest(), folder);
    folder.deleteRecursively();
    return ok ? 0 : 1;
}
