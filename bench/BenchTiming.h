// The clock, the median and the report line the benchmark programs share.
#pragma once
#include "core/JuceIncludes.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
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

/// One result line, flushed at once so a long run shows its progress.
inline void report (const juce::String& line)
{
    std::printf ("[bench] %s\n", line.toRawUTF8());
    std::fflush (stdout);
}
}
