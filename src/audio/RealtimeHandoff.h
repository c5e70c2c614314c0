#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** Hands objects from the message thread to an engine's audio-thread reader, and frees
    the ones it replaces on the message thread once no callback can use them.

    One per engine: the engine marks each of its callbacks with a Pass, the message
    thread publishes through Slots (or its own atomic pointers) and retires what it
    took out of the audio thread's reach. A retired object goes at once when no
    callback runs, after a wait for the callbacks when one does, and onto the retire
    list when that wait gives up (a callback stalled inside a plug-in or a slow tap);
    collect frees from the list what the callbacks have moved past since.

    A reader that keeps a published pointer from one callback to the next (a voice
    playing a sound) compares it with the published one at the start of each callback,
    before it uses it, and drops it when they differ.

    Audio thread: Pass, beginPass, endPass, Slot::get. Any thread: passes, stamp, isPast,
    waitUntil, wake. Message thread: everything else. Passes come from one audio thread
    at a time. */
class RealtimeHandoff
{
public:
    /// How long one wait for the callbacks lasts before it gives up.
    static constexpr int graceMilliseconds = 300;

    using Stamp = uint64_t;

    RealtimeHandoff() = default;
    /// Frees everything still retired: the owner has stopped its callbacks by then.
    ~RealtimeHandoff();

    RealtimeHandoff (const RealtimeHandoff&) = delete;
    RealtimeHandoff& operator= (const RealtimeHandoff&) = delete;

    /** One object the audio thread reads through an atomic pointer; the slot owns it. */
    template <typename T>
    class Slot
    {
    public:
        Slot() = default;
        Slot (const Slot&) = delete;
        Slot& operator= (const Slot&) = delete;

        /// Any thread: the published object, or null.
        T* get() const noexcept { return live.load(); }

    private:
        friend class RealtimeHandoff;
        std::atomic<T*> live { nullptr };
        std::unique_ptr<T> owner;
    };

    /** Marks one callback of the engine for as long as it lives. */
    class Pass
    {
    public:
        explicit Pass (RealtimeHandoff& h) noexcept : handoff (h) { handoff.beginPass(); }
        ~Pass() { handoff.endPass(); }
        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        RealtimeHandoff& handoff;
    };

    // ---- audio thread ----------------------------------------------------------------

    void beginPass() noexcept;
    /// Counts the callback as completed and wakes a message thread waiting for it.
    void endPass() noexcept;

    // ---- any thread ----------------------------------------------------------------------

    /// Callbacks completed so far.
    Stamp passes() const noexcept { return completed.load(); }
    /// Wakes the waits, so they look at their condition again (an owner whose device stopped).
    void wake() noexcept;

    // ---- message thread ------------------------------------------------------------------

    /// The owner's own wait (the live engine's, for a source of it), used instead of
    /// waiting for this handoff's callbacks; null waits for them.
    void setWait (std::function<void()> wait) { ownerWait = std::move (wait); }

    /// Publishes `next` in the slot and retires what it held (see retire); false when
    /// that stays on the retire list.
    template <typename T>
    bool publish (Slot<T>& slot, std::unique_ptr<T> next)
    {
        slot.live.exchange (next.get());
        return retire (std::exchange (slot.owner, std::move (next)));
    }

    /// Taken right after an object was unpublished: what isPast measures it against.
    Stamp stamp() const noexcept { return completed.load(); }
    /// Whether no callback can hold an object unpublished before `stamp` was taken.
    bool isPast (Stamp stamp) const noexcept;
    /// Waits until isPast (through the owner's wait when there is one, at most
    /// graceMilliseconds otherwise); returns isPast.
    bool waitPast (Stamp stamp);
    /// Waits, without polling, until `done` holds or `milliseconds` have passed; endPass
    /// and wake make it look again. Returns done().
    bool waitUntil (const std::function<bool()>& done, int milliseconds = graceMilliseconds);

    /// Frees `old`, which was just unpublished, once no callback can hold it: at once or
    /// after one wait; when the wait gives up it stays on the retire list. True when freed.
    bool retire (std::shared_ptr<void> old);
    /// Frees `old` now when `stamp` is past, else keeps it on the retire list. No wait.
    void defer (std::shared_ptr<void> old, Stamp stamp);
    /// Frees what the callbacks have moved past.
    void collect();
    /// Objects on the retire list.
    int retiredCount() const noexcept { return (int) retired.size(); }

private:
    struct Retired
    {
        std::shared_ptr<void> object;
        Stamp stamp = 0;
    };

    // Shared with the audio thread.
    std::atomic<Stamp> completed { 0 };
    std::atomic<int> active { 0 };
    /// The word a waiting message thread sleeps on: it changes at every endPass and wake.
    std::atomic<uint32_t> generation { 0 };
    std::atomic<int> sleepers { 0 };

    // Message thread.
    std::function<void()> ownerWait;
    std::vector<Retired> retired;

    void notifySleepers() noexcept;
};
