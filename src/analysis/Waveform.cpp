#include "analysis/Waveform.h"
#include <cmath>
#include <cstdio>
#include <atomic>
#include <limits>
#include <unistd.h>

namespace ombrex
{
Waveform Waveform::read (const juce::File& file)
{
    Waveform w;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return w;

    const auto total = in.getTotalLength();
    if (total < 12)
        return w;

    const auto pps = in.readDouble();
    const auto n = (juce::int64) in.readInt();
    // A rate that is not a positive number would reach divisions in every view.
    if (! std::isfinite (pps) || pps <= 0.0)
        return w;
    w.pointsPerSecond = pps;
    if (n <= 0 || total < 12 + 12 * n)
        return w;

    for (auto* band : { &w.low, &w.mid, &w.high })
    {
        band->resize ((size_t) n);
        if (in.read (band->data(), (int) (n * 4)) != (int) (n * 4))
        {
            w.low.clear(); w.mid.clear(); w.high.clear();
            return w;
        }
        for (auto& v : *band)
            v = juce::ByteOrder::swapIfBigEndian (v);
    }
    return w;
}

bool Waveform::write (const juce::File& file) const
{
    const auto n = std::min ({ low.size(), mid.size(), high.size() });
    if (n > (size_t) std::numeric_limits<int>::max() / 12)
        return false;

    juce::MemoryOutputStream out (12 + 12 * n);
    out.writeDouble (pointsPerSecond);
    out.writeInt ((int) n);
    for (const auto* band : { &low, &mid, &high })
        for (size_t i = 0; i < n; ++i)
            out.writeFloat ((*band)[i]);

    // A temporary file of its own (two writers of one track never share one), then
    // renamed over the target, so readers see the old file or the new one, never half.
    static std::atomic<juce::uint64> serial { 0 };
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    if (! folder.isDirectory()) // another writer may have made it meanwhile
        return false;
    const auto temp = folder.getChildFile ("." + file.getFileName() + "." + juce::String ((int) getpid()) + "-"
                                           + juce::String ((juce::int64) ++serial) + ".tmp");
    bool written = false;
    {
        juce::FileOutputStream stream (temp);
        if (stream.openedOk())
        {
            stream.truncate();
            written = stream.write (out.getData(), out.getDataSize());
            stream.flush();
            written = written && stream.getStatus().wasOk();
        }
    }
    if (! written
        || temp.getSize() != (juce::int64) out.getDataSize()
        || std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return false;
    }
    return true;
}
}
