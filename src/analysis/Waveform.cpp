/*
 * Loads and saves a track's overview and hands out the revision numbers. read checks the header
 * against the file's length before it makes room for points; write builds the whole file in memory
 * and passes it to replaceFile in one piece.
 */
#include "analysis/Waveform.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ombrex
{
std::uint64_t Waveform::nextRevision() noexcept
{
    // The first number given is 1. Relaxed order is enough, since the numbers must differ but
    // guard no other data.
    static std::atomic<std::uint64_t> counter { 0 };
    return counter.fetch_add (1, std::memory_order_relaxed) + 1;
}

Waveform Waveform::read (const juce::File& file)
{
    Waveform w;
    auto opened = openForReading (file);
    if (opened == nullptr)
        return w;
    auto& in = *opened;

    const auto total = in.getTotalLength();
    if (total < 12)
        return w;

    const auto pps = in.readDouble();
    const auto n = (juce::int64) in.readInt();
    // A rate that is not a positive number would reach divisions in every view.
    if (! std::isfinite (pps) || pps <= 0.0)
        return w;
    w.pointsPerSecond = pps;
    // The header takes 8 + 4 bytes and each point 3 × 4, so 100 points need 1212 bytes.
    if (n <= 0 || total < 12 + 12 * n)
        return w;

    for (auto* band : { &w.low, &w.mid, &w.high })
    {
        band->resize ((size_t) n);
        if (in.read (band->data(), (int) (n * 4)) != (int) (n * 4))
        {
            w.low.clear();
            w.mid.clear();
            w.high.clear();
            return w;
        }
        for (auto& v : *band)
            v = juce::ByteOrder::swapIfBigEndian (v);
    }
    return w;
}

bool Waveform::write (const juce::File& file) const
{
    // The shortest band sets the count, so no band is read past its end.
    const auto n = std::min ({ low.size(), mid.size(), high.size() });
    if (n > (size_t) std::numeric_limits<int>::max() / 12)
        return false;

    file.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out (12 + 12 * n);
    out.writeDouble (pointsPerSecond);
    out.writeInt ((int) n);
    for (const auto* band : { &low, &mid, &high })
        for (size_t i = 0; i < n; ++i)
            out.writeFloat ((*band)[i]);
    return replaceFile (file, out.getData(), out.getDataSize()).isEmpty();
}
}
