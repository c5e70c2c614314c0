/*
 * Stores a stereo take as separately allocated parts, reached through a table of atomic pointers
 * in which null means not made yet. The constructor makes the first parts and a Maker can make the
 * rest on another thread, while write and the readers look up a frame's part by dividing by
 * partFrames. Take and Maker share ownership of the table, so neither has to wait for the other to
 * finish. A take that goes away only raises a flag, which the making loop checks before each part.
 */
#include "sampler_engine/TakeAudio.h"
#include <algorithm>

namespace ombrex::sampler
{
namespace
{
// Process-wide total: raised as each part is made and lowered by the same size when it is freed.
std::atomic<long long> partBytes { 0 };
}

/** The part table and the parts, each of both channels interleaved. Parts are made by one
    thread at a time, first to last; `made` counts them and publishes each. */
struct TakeAudio::Maker::Parts
{
    // The count rounds up, so 65537 frames need two parts, the second holding one frame. It is
    // computed from frames, which must stay declared before it.
    explicit Parts (int totalFrames)
        : frames (std::max (1, totalFrames)), count ((frames + partFrames - 1) / partFrames),
          table (std::make_unique<std::atomic<float*>[]> ((size_t) count))
    {
        for (int k = 0; k < count; ++k)
            table[(size_t) k].store (nullptr);
    }

    ~Parts()
    {
        for (int k = 0; k < count; ++k)
            if (auto* p = table[(size_t) k].load())
            {
                delete[] p;
                partBytes.fetch_sub ((long long) sizeOf (k) * 2 * (long long) sizeof (float));
            }
    }

    int sizeOf (int part) const noexcept { return std::min (partFrames, frames - part * partFrames); }

    /// Makes the parts from the first unmade one up to (not including) end.
    void makeUpTo (int end, const std::function<bool()>& shouldStop)
    {
        // Starts from the count already made, so a later call carries on where an earlier one
        // stopped.
        for (int k = made.load(); k < std::min (end, count); ++k)
        {
            if (abandoned.load() || (shouldStop && shouldStop()))
                return;
            const auto samples = (size_t) sizeOf (k) * 2;
            auto* p = new float[samples];
            // Written here, so that the audio thread never meets a page the kernel has
            // yet to hand over.
            juce::FloatVectorOperations::clear (p, (int) samples);
            partBytes.fetch_add ((long long) (samples * sizeof (float)));
            // The release store comes after the clearing, so a thread that loads this pointer with
            // acquire also sees the zeros.
            table[(size_t) k].store (p, std::memory_order_release);
            // Raised after the pointer is stored, so once isComplete sees the full count, every
            // table entry is set.
            made.store (k + 1);
        }
    }

    const float* part (int k) const noexcept { return table[(size_t) k].load (std::memory_order_acquire); }

    const int frames, count;
    const std::unique_ptr<std::atomic<float*>[]> table;
    std::atomic<int> made { 0 };
    std::atomic<bool> abandoned { false }; ///< the take went: the rest is not made
};

TakeAudio::TakeAudio (int frames, int madeFrames) : parts (std::make_shared<Maker::Parts> (frames))
{
    // 70000 frames round up to two parts; a request for 0 still makes one.
    const int first = madeFrames < 0 ? parts->count : (madeFrames + partFrames - 1) / partFrames;
    parts->makeUpTo (std::max (1, first), {});
}

TakeAudio::~TakeAudio()
{
    // A Maker may be inside makeUpTo now, so the parts are not freed directly: the flag ends its
    // loop, and the last shared pointer to go deletes them.
    if (parts != nullptr)
        parts->abandoned.store (true);
}

// The source is left with null parts, the state the other methods test for.
TakeAudio::TakeAudio (TakeAudio&& other) noexcept : parts (std::move (other.parts)) {}

TakeAudio& TakeAudio::operator= (TakeAudio&& other) noexcept
{
    if (this != &other)
    {
        // The take being replaced gives up its parts just as the destructor would, so that a Maker
        // still filling them stops.
        if (parts != nullptr)
            parts->abandoned.store (true);
        parts = std::move (other.parts);
    }
    return *this;
}

int TakeAudio::getNumSamples() const noexcept
{
    return parts != nullptr ? parts->frames : 0;
}

bool TakeAudio::isComplete() const noexcept
{
    return parts != nullptr && parts->made.load() == parts->count;
}

float TakeAudio::getSample (int channel, int frame) const noexcept
{
    if (parts == nullptr || frame < 0 || frame >= parts->frames)
        return 0.0f;
    const auto* p = parts->part (frame / partFrames);
    // Samples are interleaved, left first; only the channel's lowest bit counts.
    return p != nullptr ? p[2 * (frame % partFrames) + (channel & 1)] : 0.0f;
}

// The caller keeps the range inside the take and gives dest two channels with room for it; there
// are no bounds checks here as there are in getSample.
void TakeAudio::copyTo (juce::AudioBuffer<float>& dest, int destStart, int from, int count) const
{
    if (parts == nullptr)
        return;
    float* left = dest.getWritePointer (0, destStart);
    float* right = dest.getWritePointer (1, destStart);
    for (int done = 0; done < count;)
    {
        const int frame = from + done, k = frame / partFrames, at = frame % partFrames;
        // Each pass ends at the request's end or the part's, whichever comes first: 10 frames from
        // 65530 are copied as 6, then 4.
        const int n = std::min (count - done, parts->sizeOf (k) - at);
        if (const auto* p = parts->part (k))
            for (int i = 0; i < n; ++i)
            {
                left[done + i] = p[2 * (at + i)];
                right[done + i] = p[2 * (at + i) + 1];
            }
        else
        {
            juce::FloatVectorOperations::clear (left + done, n);
            juce::FloatVectorOperations::clear (right + done, n);
        }
        done += n;
    }
}

TakeAudio TakeAudio::copy() const
{
    // Made whole, so each destination pointer below is non-null; parts the source lacks stay
    // silent in the copy.
    TakeAudio c (getNumSamples());
    if (parts != nullptr)
        for (int k = 0; k < parts->count; ++k)
            if (const auto* p = parts->part (k))
                std::copy (p, p + 2 * parts->sizeOf (k), c.parts->table[(size_t) k].load());
    return c;
}

TakeAudio::Maker TakeAudio::remainingMaker() const
{
    Maker m;
    m.parts = parts;
    return m;
}

void TakeAudio::Maker::make (const std::function<bool()>& shouldStop)
{
    if (parts != nullptr)
        parts->makeUpTo (parts->count, shouldStop);
}

// Never allocates or waits, as the audio thread needs. The frame must lie inside the take, since
// it indexes the table directly.
bool TakeAudio::write (int frame, float left, float right) noexcept
{
    if (parts == nullptr)
        return false;
    // The table's pointer is loaded with acquire: a part's clearing happens before its use.
    auto* p = parts->table[(size_t) (frame / partFrames)].load (std::memory_order_acquire);
    if (p == nullptr)
        return false;
    p += 2 * (frame % partFrames);
    p[0] = left;
    p[1] = right;
    return true;
}

long long TakeAudio::bytesAlive() noexcept
{
    return partBytes.load();
}
}
