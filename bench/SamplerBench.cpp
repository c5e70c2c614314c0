// Times saving and loading kit.json for a typical kit and for the densest one the file
// allows: 26 banks of 64 steps with every step locked; then the studio's message-thread
// time for loading and switching full kits while the live engine runs, and for the
// autosave of the densest kit. Built with the project, not run by ctest.
#include "BenchTiming.h"
#include "audio/EngineHarness.h"
#include "studio/SamplerStudio.h"
#include "studio/PadEdits.h"
#include "studio/SampleStore.h"
#include "studio/StudioFiles.h"
#include <atomic>
#include <thread>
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
    report ("  save: median " + juce::String (median (saves), 1) + " ms of 7: the JSON object "
            + juce::String (median (objects), 1) + " ms, its text " + juce::String (median (texts), 1)
            + " ms, writing and syncing the file " + juce::String (median (syncs), 1) + " ms");
    report ("  load: median " + juce::String (median (loads), 1)
            + " ms of 7, read from the parsed text (through framework values: parsing " + juce::String (median (parses), 1)
            + " ms, reading the kit " + juce::String (median (reads), 1) + " ms)");
    return true;
}
}

/// The densest kit with a sample on every one of its 416 pads (16 files shared).
ombrex::sampler::Kit denseWithSamples (SamplerStudio& studio)
{
    using namespace ombrex::sampler;
    auto kit = densest();
    std::vector<juce::String> ids;
    for (int i = 0; i < padsPerBank; ++i)
    {
        Audio audio;
        audio.rate = 48000;
        audio.buffer.setSize (2, 24000);
        for (int n = 0; n < audio.buffer.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                audio.buffer.setSample (c, n, 0.3f * (float) std::sin (n * 0.01 * (i + 1)) * (float) std::exp (-n / 6000.0));
        ids.push_back (studio.samples().saveSample (audio, "Hit " + juce::String (i)));
    }
    for (auto& bank : kit.banks)
        for (int p = 0; p < padsPerBank; ++p)
        {
            auto& pad = bank.pads[(size_t) p];
            pad.instrument = false;
            pad.sample = ids[(size_t) p];
            pad.sync = p % 4 == 0;
            pad.sourceBpm = 100;
        }
    return kit;
}

/// Loading and switching full kits, and the autosave, on the message thread while a
/// thread runs the live engine's callback at the pace of a 48 kHz device.
bool measureStudio()
{
    test::EngineHarness harness (48000.0);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        std::vector<float> left (512), right (512);
        float* outs[] = { left.data(), right.data() };
        auto next = Clock::now();
        while (running.load())
        {
            harness.engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
            next += std::chrono::microseconds (10667);
            std::this_thread::sleep_until (next);
        }
    });

    StudioHost host;
    host.engine = &harness.engine;
    host.dataFolder = harness.data.folder;
    std::vector<double> loads, switches, autosaves;
    {
        SamplerStudio studio (host);
        const auto kit = denseWithSamples (studio);
        studio.files().newSession ("Second");
        // Each step starts with the builder and saver idle, as they are when a person
        // clicks: their own work runs beside the message thread and is not counted.
        for (int run = 0; run < 5; ++run)
        {
            auto start = Clock::now();
            studio.files().loadKit (kit);
            loads.push_back (millisecondsSince (start));
            studio.finishBackgroundWork();
            start = Clock::now();
            studio.files().openSession (run % 2 == 0 ? "My kit" : "Second");
            switches.push_back (millisecondsSince (start));
            studio.finishBackgroundWork();
            studio.edits().toggleStep (0, run);
            start = Clock::now();
            studio.files().saveSoon();
            autosaves.push_back (millisecondsSince (start));
            studio.finishBackgroundWork();
        }
    }
    running.store (false);
    audio.join();
    report ("studio, 26 banks of 416 sampled pads (every 4th synced), the engine running:");
    report ("  loading the kit blocks the message thread: first (nothing stretched yet) " + juce::String (loads.front(), 1)
            + " ms, median " + juce::String (median (loads), 1) + " ms of 5 (aim 50 ms)");
    report ("  switching sessions: median " + juce::String (median (switches), 1) + " ms of 5 (aim 50 ms)");
    report ("  autosave of the densest kit: median " + juce::String (median (autosaves), 1) + " ms of 5 (aim 16 ms)");
    return true;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    folder.createDirectory();
    const bool ok = measure ("typical kit", test::fullKit (8, 6, 2), folder)
        && measure ("full kit", test::fullKit (26, 2, 16), folder) && measure ("densest kit", densest(), folder)
        && measureStudio();
    folder.deleteRecursively();
    return ok ? 0 : 1;
}
