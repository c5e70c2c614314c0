#include "core/LibraryCall.h"
#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrex
{
namespace
{
std::atomic<const char*> holding { nullptr };
std::atomic<unsigned> count { 0 };
std::atomic<void (*)()> enterHook { nullptr };
static_assert (std::atomic<const char*>::is_always_lock_free, "read from signal handlers");
static_assert (std::atomic<unsigned>::is_always_lock_free, "read from signal handlers");

bool onMainThread() noexcept
{
    return (pid_t)::syscall (SYS_gettid) == ::getpid();
}
}

LibraryCall::LibraryCall (const char* what) noexcept : onMain (onMainThread())
{
    if (! onMain)
        return;
    previous = holding.load();
    // The count first: a handler that sees the new call sees its number.
    count.fetch_add (1);
    holding.store (what);
    if (auto* hook = enterHook.load())
        hook();
}

LibraryCall::~LibraryCall()
{
    if (! onMain)
        return;
    // Back in an outer call, that call counts as entered again: the wait for it starts anew.
    count.fetch_add (1);
    holding.store (previous);
    if (previous != nullptr)
        if (auto* hook = enterHook.load())
            hook();
}

const char* LibraryCall::holdingMainThread() noexcept
{
    return holding.load();
}

unsigned LibraryCall::entered() noexcept
{
    return count.load();
}

void LibraryCall::onEnter (void (*hook)()) noexcept
{
    enterHook.store (hook);
}
}
