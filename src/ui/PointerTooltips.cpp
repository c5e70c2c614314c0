#include "ui/PointerTooltips.h"

PointerTooltips::PointerTooltips (juce::Component& w, int delay) : window (w), delayMs (delay)
{
    window.addMouseListener (this, true);
}

PointerTooltips::~PointerTooltips()
{
    stopTimer();
    window.removeMouseListener (this);
}

void PointerTooltips::moved()
{
    lastMove = juce::Time::getMillisecondCounter();
    if (! tips.has_value())
        tips.emplace (&window, delayMs);
    if (! isTimerRunning())
        startTimer (1000);
}

void PointerTooltips::timerCallback()
{
    const bool resting = juce::Time::getMillisecondCounter() - lastMove > restMilliseconds;
    if (! resting || (tips.has_value() && tips->isVisible()))
        return;
    tips.reset();
    stopTimer();
}
