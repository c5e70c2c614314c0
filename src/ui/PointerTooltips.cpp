#include "ui/PointerTooltips.h"

PointerTooltips::PointerTooltips (juce::Component& w, Times t) : window (w), times (t)
{
    window.addMouseListener (this, true);
}

PointerTooltips::~PointerTooltips()
{
    stopTimer();
    window.removeMouseListener (this);
}

int PointerTooltips::tickMs() const noexcept
{
    return juce::jlimit (50, 1000, std::min (times.restMs, times.shownMs) / 4);
}

void PointerTooltips::moved (const juce::MouseEvent& e)
{
    // A move the framework makes up at the same place is not the pointer moving.
    const auto at = e.getScreenPosition();
    if (lastPosition == at)
        return;
    lastPosition = at;
    lastMove = juce::Time::getMillisecondCounter();
    tipSeen.reset();
    if (! tips.has_value())
        tips.emplace (&window, times.delayMs);
    if (! isTimerRunning())
        startTimer (tickMs());
}

void PointerTooltips::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (isShowingTip())
    {
        // A tip left on screen goes a while after it showed, while the pointer rests.
        if (! tipSeen.has_value())
            tipSeen = now;
        if (now - *tipSeen < (juce::uint32) times.shownMs)
            return;
    }
    else if (now - lastMove < (juce::uint32) times.restMs)
        return;
    tips.reset();
    tipSeen.reset();
    stopTimer();
}
