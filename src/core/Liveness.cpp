/*
 * Tests the owner's flag twice, before queueing and just before the function runs.
 */
#include "core/Liveness.h"

namespace ombrex
{
void Liveness::Token::post (std::function<void()> function) const
{
    if (! isAlive())
        return;
    // The lambda shares ownership of the flag, so it can still be read after the owner is
    // destroyed.
    juce::MessageManager::callAsync ([f = flag, function = std::move (function)] {
        if (f->load (std::memory_order_acquire))
            function();
    });
}

void Liveness::Token::postAfter (int milliseconds, std::function<void()> function) const
{
    if (! isAlive())
        return;
    juce::Timer::callAfterDelay (milliseconds, [f = flag, function = std::move (function)] {
        if (f->load (std::memory_order_acquire))
            function();
    });
}
}
