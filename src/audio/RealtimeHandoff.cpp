#include "audio/RealtimeHandoff.h"
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The waits sleep in the kernel on `generation` (a futex) rather than polling it. Waking
// them is the audio thread's part: one atomic load of `sleepers` and, only when a message
// thread sleeps, one FUTEX_WAKE system call. That neither locks nor allocates, and it
// never blocks. std::atomic::wait and notify_all do the same on this platform (libstdc++
// 12, bits/atomic_wait.h: a 4-byte atomic is the futex word itself, notify checks a
// waiter count in a static pool and wakes with FUTEX_WAKE_PRIVATE, no mutex), but they
// have no timeout, and a wait for a callback stalled inside a plug-in must give up
// rather than hang the window.
static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

namespace
{
/// Sleeps while *word == seen, at most `nanoseconds`; any change or a wake ends it early.
void sleepWhile (std::atomic<uint32_t>& word, uint32_t seen, long long nanoseconds) noexcept
{
    const timespec timeout { (time_t) (nanoseconds / 1000000000), (long) (nanoseconds % 1000000000) };
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
}

void wakeAll (std::atomic<uint32_t>& word) noexcept
{
    syscall (SYS_futex, reinterpret_cast<uint32_t*> (&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
}

RealtimeHandoff::~RealtimeHandoff()
{
    retired.clear();
}

// ---- audio thread -------------------------------------------------------------------------

void RealtimeHandoff::beginPass() noexcept
{
    active.fetch_add (1);
}

void RealtimeHandoff::endPass() noexcept
{
    completed.fetch_add (1);
    active.fetch_sub (1);
    notifySleepers();
}

void RealtimeHandoff::notifySleepers() noexcept
{
    // Bumping the word before looking for sleepers pairs with a waiter that announces
    // itself before it reads the word: either this sees the sleeper, or the sleeper sees
    // the new word and does not sleep.
    generation.fetch_add (1);
    if (sleepers.load() != 0)
        wakeAll (generation);
}

void RealtimeHandoff::wake() noexcept
{
    notifySleepers();
}

// ---- the rule ---------------------------------------------------------------------------------

bool RealtimeHandoff::isPast (Stamp stamp) const noexcept
{
    // The two-callback rule. `stamp` counts the callbacks completed when the object was
    // unpublished. A callback running at that moment may have read the old pointer; it
    // is callback stamp + 1. What it carried over to the next callback (a voice started
    // on the old sound) is dropped at the start of callback stamp + 2, which began after
    // the exchange and reads the new pointer. Once that one has completed as well,
    // nothing refers to the old object: two callbacks past the swap.
    // When no callback runs at all, the next one begins after the exchange and drops
    // whatever earlier ones carried before using it, so the object can go at once.
    // (Sequentially consistent: a callback that marks itself active after this load
    // reads the slots after the exchange that preceded it.)
    return active.load() == 0 || completed.load() >= stamp + 2;
}

// ---- message thread ---------------------------------------------------------------------------

bool RealtimeHandoff::waitUntil (const std::function<bool()>& done, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    if (done())
        return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds (milliseconds);
    sleepers.fetch_add (1);
    for (;;)
    {
        const auto seen = generation.load();
        if (done())
            break;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            break;
        sleepWhile (generation, seen, left);
    }
    sleepers.fetch_sub (1);
    return done();
}

bool RealtimeHandoff::waitPast (Stamp stamp)
{
    if (isPast (stamp))
        return true;
    if (ownerWait)
    {
        ownerWait();
        return isPast (stamp);
    }
    return waitUntil ([this, stamp] { return isPast (stamp); });
}

bool RealtimeHandoff::retire (std::shared_ptr<void> old)
{
    const auto s = stamp();
    collect();
    if (old == nullptr || waitPast (s))
        return true; // old is freed here, on the message thread
    retired.push_back ({ std::move (old), s });
    return false;
}

void RealtimeHandoff::defer (std::shared_ptr<void> old, Stamp s)
{
    collect();
    if (old != nullptr && ! isPast (s))
        retired.push_back ({ std::move (old), s });
}

void RealtimeHandoff::collect()
{
    for (auto it = retired.begin(); it != retired.end();)
    {
        if (isPast (it->stamp))
            it = retired.erase (it);
        else
            ++it;
    }
}
