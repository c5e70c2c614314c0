/*
 * Carries recorded frames from the audio thread to a raw file through a ring of chunks. add fills
 * one chunk with consecutive frames, publish hands it over, and writeQueued writes the published
 * chunks at the file positions their frame numbers give. Two running counters, published and
 * consumed, mark who owns each slot, with each thread storing only its own. The last chunk must be
 * published before close, which writes only what has been handed over.
 */
#include "sampler_engine/TakeSpool.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ombrex::sampler
{
TakeSpool::TakeSpool (const juce::File& file) : path (file), chunks (std::make_unique<Chunk[]> ((size_t) chunkCount))
{
    static_assert (std::is_trivially_copyable_v<Chunk>);
}

TakeSpool::~TakeSpool()
{
    if (fd >= 0)
        ::close (fd);
}

void TakeSpool::add (int frame, float left, float right) noexcept
{
    if (filling)
    {
        auto& c = chunks[fillingAt % chunkCount];
        // A chunk stores only its first frame number, so its frames must be consecutive: one that
        // starts at 100 and holds 3 accepts only 103. A gap, a step back or a full chunk publishes
        // it and starts another.
        if (c.count < chunkFrames && c.frame + c.count == frame)
        {
            c.samples[2 * c.count] = left;
            c.samples[2 * c.count + 1] = right;
            ++c.count;
            return;
        }
        publish();
    }
    const auto at = published.load (std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap: 5 - 4294967290 is 11. The acquire
    // pairs with the release store in writeQueued, so a slot is refilled only after its samples
    // have been written out.
    if (at - consumed.load (std::memory_order_acquire) >= (uint32_t) chunkCount)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    auto& c = chunks[at % chunkCount];
    c.frame = frame;
    c.count = 1;
    c.samples[0] = left;
    c.samples[1] = right;
    filling = true;
    fillingAt = at;
}

void TakeSpool::publish() noexcept
{
    if (! filling)
        return;
    filling = false;
    // The release makes the chunk's samples and count visible to the spool thread before the new
    // counter value is.
    published.store (fillingAt + 1, std::memory_order_release);
}

void TakeSpool::fail (const juce::String& why)
{
    // Keeps the first reason, as later errors may only follow from it.
    if (! failed)
        failure = why;
    failed = true;
}

bool TakeSpool::writeQueued (bool sync)
{
    if (! opened)
    {
        // Set before the attempt, so a failed open is not tried again on each call.
        opened = true;
        // Made empty here: a spool of an earlier take under this name is never written into.
        fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail (std::strerror (errno));
    }
    const auto end = published.load (std::memory_order_acquire);
    for (auto at = consumed.load (std::memory_order_relaxed); at != end; ++at)
    {
        const auto& c = chunks[at % chunkCount];
        if (! failed)
        {
            const auto bytes = (size_t) c.count * frameBytes;
            // Frame 1000 goes to byte 8000. Frames skipped before a later write leave a gap that
            // the file system reads back as zeros.
            const auto offset = (off_t) c.frame * frameBytes;
            size_t done = 0;
            while (done < bytes)
            {
                const auto n =
                    ::pwrite (fd, reinterpret_cast<const char*> (c.samples) + done, bytes - done, offset + (off_t) done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                {
                    fail (n < 0 ? juce::String (std::strerror (errno)) : juce::String ("the disk is full"));
                    break;
                }
                // pwrite may take only part of the request, so the loop goes on from where it
                // stopped.
                done += (size_t) n;
            }
            // Only ever grows: a chunk from earlier in the take doesn't lower it.
            if (! failed && c.frame + c.count > extent.load())
                extent.store ((long long) c.frame + c.count);
        }
        // Returns the slot to the audio thread, so it must come after the last use of c.
        consumed.store (at + 1, std::memory_order_release);
    }
    if (sync && ! failed && fd >= 0 && ::fdatasync (fd) != 0)
        fail (std::strerror (errno));
    return ! failed;
}

void TakeSpool::close()
{
    writeQueued (true);
    if (fd >= 0)
        ::close (fd);
    // Keeps the destructor from closing the descriptor a second time.
    fd = -1;
}

bool TakeSpool::read (const juce::File& file, juce::AudioBuffer<float>& dest, int destStart, long long from, int count)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    // Zeroed first, so whatever a short read doesn't fill stays silent.
    std::vector<float> frames ((size_t) std::max (0, count) * 2, 0.0f);
    if (count > 0 && in.setPosition (from * frameBytes))
        in.read (frames.data(), (int) (frames.size() * sizeof (float)));
    for (int i = 0; i < count; ++i)
    {
        dest.setSample (0, destStart + i, frames[(size_t) (2 * i)]);
        dest.setSample (1, destStart + i, frames[(size_t) (2 * i + 1)]);
    }
    return true;
}
}
