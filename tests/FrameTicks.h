#pragma once
#include "TestSupport.h"
#include <optional>

namespace test
{
/** Sees a window's frame timer's next tick (the framework's repaint timer,
    cmake/juce_patches/01-frame-timer-rests.patch): listens to the window's vblank until its
    first tick (a listener keeps the timer running, so it leaves at once, not to change what
    it sees). Message thread. */
class NextTick : private juce::ComponentPeer::VBlankListener
{
public:
    explicit NextTick (juce::ComponentPeer& p) : peer (p) { peer.addVBlankListener (this); }
    ~NextTick() override { peer.removeVBlankListener (this); }

    NextTick (const NextTick&) = delete;
    NextTick& operator= (const NextTick&) = delete;

    /// When the tick came (juce::Time::getMillisecondCounterHiRes), none before it has.
    const std::optional<double>& came() const noexcept { return tickedAt; }

private:
    void onVBlank() override
    {
        if (! tickedAt)
            tickedAt = juce::Time::getMillisecondCounterHiRes();
        peer.removeVBlankListener (this);
    }

    juce::ComponentPeer& peer;
    std::optional<double> tickedAt;
};

/// Longer than the frame timer's longest wait while it only waits to let a paint's image
/// go (three seconds after the paint): a timer that gives no tick for this long rests.
constexpr int frameTimerQuietMs = 4500;

/** Waits (bounded) until the window's frame timer rests, with nothing left to paint or
    to hear from the server about its paints: a tick is looked for until one doesn't come
    for frameTimerQuietMs. False when it keeps ticking. */
inline bool frameTimerComesToRest (juce::ComponentPeer& peer)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        NextTick tick (peer);
        if (! waitUntil ([&] { return tick.came().has_value(); }, frameTimerQuietMs))
            return true;
    }
    return false;
}
}
