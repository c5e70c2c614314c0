#include "audio/RealtimeHandoff.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr uint32_t aliveMark = 0xA11CE5ED, deadMark = 0xDEADBEEF;

/** A published object that knows whether it is still alive, and counts how many exist. */
struct Watched
{
    explicit Watched (std::atomic<int>& l, int v) : live (l), value (v) { live.fetch_add (1); }
    ~Watched()
    {
        mark.store (deadMark);
        live.fetch_sub (1);
    }
    std::atomic<int>& live;
    std::atomic<uint32_t> mark { aliveMark };
    int value;
};
}

TEST (RealtimeHandoff, TheTwoCallbackRule)
{
    // Steps run on one thread: b begins a callback, e ends it, s publishes a new object
    // without waiting (as if the wait had given up), c frees what is due.
    struct Case
    {
        const char* name;
        const char* steps;
        int alive;   ///< objects alive at the end, the published one included
        int retired; ///< objects on the retire list at the end
    };
    const Case cases[] = {
        { "swapped with no callback running: freed at once", "bes", 1, 0 },
        { "swapped inside a callback: kept while it runs", "bs", 2, 1 },
        { "the callback in flight ended, the next one runs: kept", "bsebc", 2, 1 },
        { "two callbacks past the swap, a third runs: freed", "bsebebc", 1, 0 },
        { "the callback in flight ended and none runs: freed", "bsec", 1, 0 },
        { "a later swap frees what is past and keeps what is not", "bsebebs", 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<int> live { 0 };
        RealtimeHandoff handoff;
        handoff.setWait ([] {});
        RealtimeHandoff::Slot<Watched> slot;
        handoff.publish (slot, std::make_unique<Watched> (live, 0));
        int published = 0;
        for (const char* step = c.steps; *step != 0; ++step)
        {
            if (*step == 'b')
                handoff.beginPass();
            else if (*step == 'e')
                handoff.endPass();
            else if (*step == 's')
                handoff.publish (slot, std::make_unique<Watched> (live, ++published));
            else
                handoff.collect();
        }
        EXPECT_EQ (live.load(), c.alive);
        EXPECT_EQ (handoff.retiredCount(), c.retired);
        EXPECT_EQ (slot.get()->value, published);
    }
}

TEST (RealtimeHandoff, AWaitGivesUpOnAStalledCallbackAndTheRetireListFreesLater)
{
    RealtimeHandoff handoff;
    std::atomic<bool> stop { false }, stall { false }, stalled { false };
    std::atomic<int> live { 0 };
    RealtimeHandoff::Slot<Watched> slot;
    handoff.publish (slot, std::make_unique<Watched> (live, 0));
    std::thread audio ([&] {
        while (! stop.load())
        {
            const RealtimeHandoff::Pass pass (handoff);
            if (auto* w = slot.get(); w != nullptr && w->mark.load() != aliveMark)
                ADD_FAILURE() << "read a freed object";
            while (stall.load())
            {
                stalled.store (true);
                std::this_thread::yield();
            }
        }
    });

    stall.store (true);
    while (! stalled.load())
        std::this_thread::yield();
    // The callback is stuck inside: the wait gives up and the old object waits on the list.
    EXPECT_FALSE (handoff.publish (slot, std::make_unique<Watched> (live, 1)));
    EXPECT_EQ (handoff.retiredCount(), 1);
    EXPECT_EQ (live.load(), 2);
    stall.store (false);
    EXPECT_TRUE (handoff.waitUntil (
        [&] {
            handoff.collect();
            return handoff.retiredCount() == 0;
        },
        30000));
    stop.store (true);
    audio.join();
    EXPECT_EQ (live.load(), 1);
}

// The publisher replaces objects as fast as it can, the audio thread reads them through
// every callback (and keeps one across callbacks, as a voice keeps its sound), and a
// third thread waits for callbacks the way the engine's waitForCallback does. Nothing may
// be freed while the audio thread can read it, every object is freed once, and no wait
// may miss its wake-up. Run under the sanitizers too.
TEST (RealtimeHandoff, StressPublisherAudioThreadAndWaiter)
{
    for (const bool ownWait : { true, false })
    {
        SCOPED_TRACE (ownWait ? "the handoff's own wait" : "no wait: everything through the retire list");
        std::atomic<int> live { 0 };
        std::atomic<long> badReads { 0 }, reads { 0 };
        std::atomic<bool> stop { false };
        {
            RealtimeHandoff handoff;
            if (! ownWait)
                handoff.setWait ([] {});
            RealtimeHandoff::Slot<Watched> slot;
            handoff.publish (slot, std::make_unique<Watched> (live, 0));

            std::thread audio ([&] {
                const Watched* held = nullptr;
                int pass = 0;
                while (! stop.load())
                {
                    const RealtimeHandoff::Pass p (handoff);
                    // What was kept from the last callback is compared first, never read.
                    if (held != slot.get())
                        held = slot.get();
                    for (int i = 0; i < 64 && held != nullptr; ++i)
                    {
                        if (held->mark.load() != aliveMark)
                            badReads.fetch_add (1);
                        reads.fetch_add (1, std::memory_order_relaxed);
                    }
                    if (++pass % 97 == 0)
                        std::this_thread::yield();
                }
            });

            std::atomic<long> waits { 0 }, missed { 0 };
            std::thread waiter ([&] {
                while (! stop.load())
                {
                    const auto target = handoff.passes() + 2;
                    if (! handoff.waitUntil ([&] { return handoff.passes() >= target || stop.load(); }, 30000))
                        missed.fetch_add (1);
                    waits.fetch_add (1);
                }
            });

            // At least this many publications, over at least this many callbacks.
            constexpr int publications = 20000;
            constexpr RealtimeHandoff::Stamp callbacks = 5000;
            ASSERT_TRUE (handoff.waitUntil ([&] { return handoff.passes() > 0; }, 30000));
            int published = 0;
            while (published < publications || handoff.passes() < callbacks)
            {
                handoff.publish (slot, std::make_unique<Watched> (live, ++published));
                if (published % 1000 == 0)
                    handoff.collect();
            }
            EXPECT_TRUE (handoff.waitUntil (
                [&] {
                    handoff.collect();
                    return handoff.retiredCount() == 0;
                },
                30000));
            stop.store (true);
            handoff.wake();
            audio.join();
            waiter.join();

            EXPECT_EQ (badReads.load(), 0);
            EXPECT_GT (reads.load(), 0);
            EXPECT_EQ (missed.load(), 0);
            EXPECT_GT (waits.load(), 0);
            EXPECT_EQ (live.load(), 1) << "only the published object is left";
            EXPECT_EQ (slot.get()->value, published);
        }
        EXPECT_EQ (live.load(), 0);
    }
}
