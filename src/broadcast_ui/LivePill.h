#pragma once
#include "broadcast/BroadcastController.h"

namespace broadcast
{
/** The red top-bar pill shown while a broadcast is connecting, live or reconnecting:
    a status dot and "LIVE h:mm:ss"; a click opens the broadcast dialog. It follows the
    broadcast controller it is given (none: it stays hidden), so it works on every
    screen: every 250 ms from the broadcast's start until it has ended. Message thread. */
class LivePill : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit LivePill (Controller* controller);
    ~LivePill() override;

    /// The controller the pill follows (null: none); the one it followed must still exist.
    void setController (Controller* controller);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /// One 250 ms step (tests drive it directly).
    void tick() { timerCallback(); }
    /// Whether the 250 ms steps run.
    bool isTicking() const noexcept { return isTimerRunning(); }

    /// The broadcast's status as the pill last read it.
    const Status& shownStatus() const noexcept { return status; }

private:
    Status status;
    Controller* controller = nullptr;

    void timerCallback() override;
};
}
