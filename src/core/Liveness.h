#pragma once
#include "core/JuceBase.h"
#include <atomic>
#include <functional>
#include <memory>

namespace ombrex
{
/** Whether the object that owns it still exists, for work that hands results back
    to the message thread.

    The owner keeps one as a member and revokes it first thing in its destructor (the
    member's own destructor revokes it too, but only after the owner's other members
    are gone). A function posted through it runs on the message thread, and only if the
    owner was not destroyed in the meantime. Worker jobs capture a Token, which they
    may check from any thread to stop early. */
class Liveness
{
public:
    /** A copyable view of the flag for worker jobs and delayed calls. */
    class Token
    {
    public:
        Token() = default;
        /// Any thread.
        bool isAlive() const noexcept { return flag != nullptr && flag->load (std::memory_order_acquire); }
        /// Any thread: runs `function` on the message thread unless the owner is gone by then.
        void post (std::function<void()> function) const;
        /// Message thread: runs `function` on the message thread after `milliseconds`, unless the owner is gone.
        void postAfter (int milliseconds, std::function<void()> function) const;

    private:
        friend class Liveness;
        explicit Token (std::shared_ptr<std::atomic<bool>> f) : flag (std::move (f)) {}
        std::shared_ptr<std::atomic<bool>> flag;
    };

    Liveness() = default;
    ~Liveness() { revoke(); }
    Liveness (const Liveness&) = delete;
    Liveness& operator= (const Liveness&) = delete;

    /// Message thread: nothing posted through this object or its tokens runs after this.
    void revoke() noexcept { flag->store (false, std::memory_order_release); }
    bool isAlive() const noexcept { return flag->load (std::memory_order_acquire); }
    Token token() const { return Token (flag); }
    void post (std::function<void()> function) const { token().post (std::move (function)); }
    void postAfter (int milliseconds, std::function<void()> function) const
    {
        token().postAfter (milliseconds, std::move (function));
    }

private:
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>> (true);
};
}
