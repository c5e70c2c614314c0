// A deck's effect in a plug-in process of its own against the same effect in the program, with a
// real LV2 effect (Debian's mda-lv2 Overdrive, driven): 512-frame stereo blocks at 48 kHz handed
// over at the pace of a sound card, as the deck's audio thread does. Reports, in one run:
// - the CPU a second of audio costs (the audio thread's, plus the plug-in process's when it
//   plays there) for each, and their ratio (the aim is at most 1.15);
// - the block's round trip through the process (median and 99th percentile) with the machine
//   idle and beside busy loops on 4 threads a core;
// - the deadline misses a minute (a block that passed unprocessed) in both.
// Usage: tamberlo_bench_plugin_process [seconds a phase, 20 unless given]. Built with the
// project, not run by ctest; it needs the program (Tamberlo beside it) and mda-lv2.
#include "BenchTiming.h"
#include "effects/PluginHost.h"
#include "effects/PluginProcess.h"
#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
const double blockMs = 1000.0 * block / rate;

/// CPU seconds a process (or one of its threads: /proc/<pid>/task/<tid>) has used, user and
/// system, from its stat file; 0 when it is gone.
double cpuSeconds (const juce::File& folder)
{
    const auto fields = juce::StringArray::fromTokens (
        folder.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    if (fields.size() < 13)
        return 0.0;
    // After the name: state is field 0, utime 11, stime 12 (in clock ticks).
    return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

double processCpuSeconds (pid_t pid)
{
    return cpuSeconds (juce::File ("/proc/" + juce::String (pid)));
}

/// The folder of the process's thread of that name.
juce::File threadFolder (pid_t pid, const juce::String& name)
{
    for (auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return task;
    return {};
}

struct Phase
{
    double cpuPerSecond = 0.0;      ///< CPU seconds per second of audio
    std::vector<double> roundTrips; ///< ms, sorted
    juce::uint64 misses = 0, blocks = 0;
};

/// Hands `seconds` of a tone to `process` block by block at the pace of a sound card, on a
/// thread of its own (the deck's audio thread). extraCpu: the CPU seconds of another process
/// that plays the effect, read before and after.
Phase play (const std::function<void (juce::AudioBuffer<float>&)>& process, double seconds,
            const std::function<double()>& extraCpu)
{
    Phase result;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        const int blocks = (int) (seconds * rate / block);
        const double cpuStart = bench::threadCpuMilliseconds();
        const double extraStart = extraCpu();
        const auto start = bench::Clock::now();
        double phase = 0.0;
        result.roundTrips.reserve ((size_t) blocks);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const auto x = (float) (0.3 * std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            const auto began = bench::Clock::now();
            process (buffer);
            result.roundTrips.push_back (bench::millisecondsSince (began));
            // The next block comes when a sound card would ask for it.
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) ((b + 1) * blockMs * 1000.0)));
        }
        const double cpu = (bench::threadCpuMilliseconds() - cpuStart) / 1000.0 + (extraCpu() - extraStart);
        result.cpuPerSecond = cpu / seconds;
        result.blocks = (juce::uint64) blocks;
    });
    audio.join();
    std::sort (result.roundTrips.begin(), result.roundTrips.end());
    return result;
}

double percentile (const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[std::min (sorted.size() - 1, (size_t) (p * (double) sorted.size()))];
}

/** Busy loops on `threads` threads while it lives. */
struct BusyLoops
{
    explicit BusyLoops (int threads)
    {
        for (int i = 0; i < threads; ++i)
            loops.emplace_back ([this] {
                volatile double x = 1.0;
                while (! stop.load (std::memory_order_relaxed))
                    x = x * 1.0000001 + 1.0e-9;
            });
    }
    ~BusyLoops()
    {
        stop.store (true);
        for (auto& t : loops)
            t.join();
    }
    std::atomic<bool> stop { false };
    std::vector<std::thread> loops;
};

void pumpUntil (const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && ! done(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
}

int main (int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::max (2.0, std::atof (argv[1])) : 20.0;
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Tamberlo");
    if (! program.existsAsFile() || ! juce::File ("/usr/lib/lv2/mda.lv2").isDirectory())
    {
        std::cerr << "needs " << program.getFullPathName() << " and mda-lv2 (/usr/lib/lv2/mda.lv2)\n";
        return 1;
    }

    // The effect, and a state with its drive all the way up (it then does its full work).
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, "http://drobilla.net/plugins/mda/Overdrive");
    if (found.isEmpty())
    {
        std::cerr << "mda Overdrive not found\n";
        return 1;
    }
    const auto description = *found[0];
    juce::String error;
    auto instance = lv2.createInstanceFromDescription (description, rate, block, error);
    if (instance == nullptr)
    {
        std::cerr << "mda Overdrive not made: " << error << "\n";
        return 1;
    }
    instance->getParameters()[0]->setValueNotifyingHost (1.0f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    // In the program.
    PluginHost::useStereoMainBuses (*instance);
    PluginHost::Insert local (std::move (instance), false);
    local.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    const auto inProgram =
        play ([&] (juce::AudioBuffer<float>& b) { local.processBlock (b, midi); }, seconds, [] { return 0.0; });

    // In a process of its own, with the deck's real deadline (half a block).
    PluginProcess::Settings settings;
    settings.program = program;
    bool made = false;
    juce::String failure;
    PluginProcess::Remote::Callbacks callbacks;
    callbacks.made = [&] (const juce::String& e, const juce::PluginDescription&) {
        made = e.isEmpty();
        failure = e;
    };
    callbacks.failed = [&] (PluginProcess::Remote::Trouble, PluginProcess::Remote::When, const juce::String& how) {
        failure = "failed " + how;
    };
    PluginProcess::Remote remote (settings, description, rate, block, state, callbacks);
    pumpUntil ([&] { return made || failure.isNotEmpty(); }, 60000);
    if (! made)
    {
        std::cerr << "the plug-in process didn't make it: " << failure << "\n";
        return 1;
    }
    auto processInsert = remote.makeInsert (false);
    processInsert->prepareToPlay (rate, block);
    const auto pid = remote.processId();
    const auto childCpu = [pid] { return processCpuSeconds (pid); };
    // The audio path alone: the process's "plug-in audio" thread, without the framework's
    // own threads in it (its LV2 worker, which polls every millisecond while an LV2 plug-in lives).
    const auto audioThread = threadFolder (pid, "plug-in audio");
    const auto childAudioCpu = [audioThread] { return cpuSeconds (audioThread); };
    const auto through = [&] (juce::AudioBuffer<float>& b) { processInsert->processBlock (b, midi); };
    const auto missesBefore = remote.audio()->blocksMissed();
    auto inProcess = play (through, seconds, childCpu);
    inProcess.misses = remote.audio()->blocksMissed() - missesBefore;
    const auto audioPath = play (through, seconds, childAudioCpu);

    const int cores = (int) std::thread::hardware_concurrency();
    Phase loaded;
    {
        BusyLoops busy (4 * cores);
        const auto before = remote.audio()->blocksMissed();
        loaded = play (through, seconds, childCpu);
        loaded.misses = remote.audio()->blocksMissed() - before;
    }

    const auto perMinute = [seconds] (juce::uint64 misses) { return (double) misses * 60.0 / seconds; };
    std::printf ("plug-in process benchmark: mda Overdrive (driven), %d-frame blocks at %.0f Hz, %.0f s a phase, %d cores\n",
                 block, rate, seconds, cores);
    std::printf ("  CPU a second of audio: in the program %.3f ms, in its own process %.3f ms (audio thread and process)\n",
                 inProgram.cpuPerSecond * 1000.0, inProcess.cpuPerSecond * 1000.0);
    std::printf ("  ratio (process / program): %.2fx (aim <= 1.15x)\n", inProcess.cpuPerSecond / inProgram.cpuPerSecond);
    std::printf ("  the audio path alone (the deck's audio thread and the process's \"plug-in audio\" thread): %.3f ms, "
                 "ratio %.2fx\n",
                 audioPath.cpuPerSecond * 1000.0, audioPath.cpuPerSecond / inProgram.cpuPerSecond);
    std::printf ("  block in the program: median %.3f ms, 99th percentile %.3f ms\n", bench::median (inProgram.roundTrips),
                 percentile (inProgram.roundTrips, 0.99));
    std::printf ("  round trip, idle: median %.3f ms, 99th percentile %.3f ms, misses %.1f a minute (%llu of %llu blocks)\n",
                 bench::median (inProcess.roundTrips), percentile (inProcess.roundTrips, 0.99), perMinute (inProcess.misses),
                 (unsigned long long) inProcess.misses, (unsigned long long) inProcess.blocks);
    std::printf ("  round trip beside %d busy loops: median %.3f ms, 99th percentile %.3f ms, misses %.1f a minute "
                 "(%llu of %llu blocks)\n",
                 4 * cores, bench::median (loaded.roundTrips), percentile (loaded.roundTrips, 0.99), perMinute (loaded.misses),
                 (unsigned long long) loaded.misses, (unsigned long long) loaded.blocks);
    return 0;
}
