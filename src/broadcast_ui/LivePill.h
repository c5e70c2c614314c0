#pragma once
#include "broadcast/BroadcastController.h"

namespace broadcast
{
/** The red top-bar pill shown while a broadcast is connecting, live or reconnecting:
    a status dot and "LIVE h:mm:ss"; a click opens the broadcast dialog. It follows the
    broadcast controller it is given (none: it stays hidden), so it works on every
    screen. Message thread. */
class LivePill : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit LivePill (Controller* controller);
    ~LivePill() override;

    /// The controller the pill follows (null: none).
    void setController (Controller* controller);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /// One 250 ms step (tests drive it directly).
    void tick() { timerCallback(); }

    /// The broadcast's status as the pill last read it.
    const Status& shownStatus() const noexcept { return status; }

private:
    Status status;
    Controller* controller;

    void timerCallback() override;
};
}
