/*
 * Runs a picture's timer only while there is movement to show. Each tick asks the step and the
 * followed states whether anything moved and counts the quiet ticks in a row; at settleTicks the
 * timer stops. A wake-up clears that count and returns to the pace's interval, but starts no timer
 * while a component that must be visible is hidden.
 */
#include "ui/Motion.h"

/** The watch of a component: its input through MouseActivity, its showing and hiding
    through a listener. */
struct Motion::ComponentWatch : private juce::ComponentListener
{
    ComponentWatch (Motion& m, juce::Component& c, Shown s) : motion (m), component (c), shown (s)
    {
        component.addComponentListener (this);
    }
    ~ComponentWatch() override { component.removeComponentListener (this); }

    bool allowsRunning() const { return shown == Shown::any || component.isVisible(); }

    Motion& motion;
    juce::Component& component;
    const Shown shown;
    MouseActivity input { component, [this] { motion.wake(); } };

private:
    void componentVisibilityChanged (juce::Component&) override
    {
        if (allowsRunning())
            motion.wake();
        else
            motion.rest();
    }
};

Motion::Motion (Pace p, std::function<bool()> s, Start start)
    : pace (p), step (std::move (s)), quietTicks (start == Start::awake ? 0 : p.settleTicks), currentInterval (p.milliseconds)
{
    jassert (pace.milliseconds > 0 && pace.settleTicks > 0);
    if (start == Start::awake)
        startTimer (currentInterval);
}

Motion::~Motion()
{
    stopTimer();
    for (auto& remove : unwatch)
        remove();
}

void Motion::watchInput (juce::Component& component, Shown shown)
{
    // One component a picture: the one it draws in.
    jassert (shownWatch == nullptr);
    shownWatch = std::make_unique<ComponentWatch> (*this, component, shown);
    if (! mayRun())
        rest();
}

bool Motion::mayRun() const
{
    return shownWatch == nullptr || shownWatch->allowsRunning();
}

void Motion::wake()
{
    quietTicks = 0;
    currentInterval = pace.milliseconds;
    // A stopped timer reports interval 0, so it starts here; one already at this interval is left
    // alone, since restarting would put off its next tick at every wake-up.
    if (mayRun() && getTimerInterval() != currentInterval)
        startTimer (currentInterval);
    if (onWake)
        onWake();
}

void Motion::tick()
{
    bool moves = step();
    // Every followed state is sampled, so that each snapshot is the one of this tick.
    for (auto& changed : followed)
        moves = changed() || moves;
    // With settleTicks 3, two quiet ticks and then a moving one give 1, 2, 0, and three more quiet
    // ticks are needed to stop.
    quietTicks = moves ? 0 : quietTicks + 1;
    if (quietTicks >= pace.settleTicks || ! mayRun())
    {
        stopTimer();
        return;
    }
    if (getTimerInterval() != currentInterval)
        startTimer (currentInterval);
}

void Motion::rest()
{
    // A full count lets a tick() called at rest stop again at once unless something moves.
    quietTicks = pace.settleTicks;
    stopTimer();
}

void Motion::setInterval (int milliseconds)
{
    jassert (milliseconds > 0);
    currentInterval = milliseconds;
}
