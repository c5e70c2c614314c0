#include "audio/MicControls.h"

void MicControls::setParams (const MicParams& params) noexcept
{
    int32_t expected = 0;
    // A failed exchange writes the value it found into expected; without the reset the next try
    // would swap 1 for 1 and enter a held lock.
    while (! paramLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
        expected = 0;
    pending = params;
    paramLock.store (0, std::memory_order_release);
    pendingVersion.fetch_add (1);
}

bool MicControls::fetchParams (MicParams& into, int32_t& version) noexcept
{
    const int32_t latest = pendingVersion.load();
    if (latest == version)
        return false;
    int32_t expected = 0;
    if (! paramLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return false;
    into = pending;
    // The version was read before the copy, so a block replaced in between is fetched again.
    version = latest;
    paramLock.store (0, std::memory_order_release);
    return true;
}
