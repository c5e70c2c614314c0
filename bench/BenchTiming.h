// The clock, the median and the report line the benchmark programs share.
#pragma once
#include "core/JuceIncludes.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench
{
using Clock = std::chrono::steady_clock;

inline double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

inline double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/// The milliseconds of each of `runs` calls of work (given the run's number), sorted.
template <typename Work>
std::vector<double> sortedTimes (int runs, Work&& work)
{
    std::vector<double> out;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        work (run);
        out.push_back (millisecondsSince (start));
    }
    std::sort (out.begin(), out.end());
    return out;
}

/// Milliseconds of CPU the calling thread has used: beside a wall time, it shows what a
/// step cost on a shared machine.
inline double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/// "median … ms, worst … ms" of sorted times.
inline juce::String medianAndWorst (const std::vector<double>& sorted)
{
    return "median " + juce::String (sorted[sorted.size() / 2], 2) + " ms, worst " + juce::String (sorted.back(), 2) + " ms";
}

/// One result line, flushed at once so a long run shows its progress.
inline void report (const juce::String& line)
{
    std::printf ("[bench] %s\n", line.toRawUTF8());
    std::fflush (stdout);
}
}
