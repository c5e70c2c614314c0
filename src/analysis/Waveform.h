#pragma once
#include "core/JuceBase.h"
#include <cstdint>
#include <vector>

namespace ombrex
{
/** A track's overview: points per second and three band levels (low, mid, high),
    each normalised to 0..1, of equal length. File form, all little-endian:
    points per second (64-bit float), point count n (32-bit signed), then the low,
    mid and high bands as n 32-bit floats each. */
struct Waveform
{
    double pointsPerSecond = 50.0;
    std::vector<float> low, mid, high;
    /// Tells the waveforms of a process apart, so that views can keep what they measured
    /// of one: every new waveform takes a number of its own (a copy keeps it, holding the
    /// same points). Code that changes the points of an existing waveform takes a new one.
    std::uint64_t revision = nextRevision();

    /// A number no waveform of this process had before. Any thread.
    static std::uint64_t nextRevision() noexcept;

    size_t size() const noexcept { return low.size(); }
    bool empty() const noexcept { return low.empty(); }

    /// Reads a waveform file. A missing, short or damaged file gives a waveform
    /// without points; never reads more than the count the file can hold.
    static Waveform read (const juce::File& file);
    /// Writes the file whole through a temporary file; false when that failed.
    bool write (const juce::File& file) const;
};
}
