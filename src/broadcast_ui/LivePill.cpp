/*
 * Shows a status pill by polling the controller's session. The controller's onStarted callback
 * starts a timer; each step copies the session's status for paint() to draw, until a state outside
 * the shown range stops the timer and hides the pill. After that, only another onStarted or
 * setController() call starts it again.
 */
#include "broadcast_ui/LivePill.h"
#include "ui/Theme.h"

namespace broadcast
{
LivePill::LivePill (Controller* c)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Live broadcast: click for the broadcast window");
    setVisible (false);
    setController (c);
}

LivePill::~LivePill()
{
    stopTimer();
}

void LivePill::setController (Controller* c)
{
    // Unhooks the controller being left, so its next broadcast no longer starts this pill's timer.
    if (controller != nullptr)
        controller->onStarted = nullptr;
    controller = c;
    // A timer already running is left to timerCallback(), which checks for a null controller.
    if (controller == nullptr)
        return;
    // The controller may outlive the pill (and the pill it).
    controller->onStarted = [safe = juce::Component::SafePointer<LivePill> (this)] {
        if (safe != nullptr)
            safe->startTimer (250);
    };
    // A broadcast already under way gave its start signal before the callback was set, so polling
    // begins here.
    if (controller->active())
        startTimer (250);
}

void LivePill::timerCallback()
{
    const auto* session = controller != nullptr ? controller->session() : nullptr;
    const auto st = session != nullptr ? session->status() : Status();
    // This relies on the order of the state enumerators. Status is stored only inside the range,
    // so shownStatus() keeps the last such reading after the end.
    if (st.state >= connecting && st.state <= reconnecting)
    {
        status = st;
        if (! isVisible())
        {
            setVisible (true);
            // Changing visibility does not lay out the parent, so it is asked to place its
            // children again.
            if (auto* parent = getParentComponent())
                parent->resized();
        }
        repaint();
    }
    else
    {
        stopTimer();
        if (isVisible())
        {
            setVisible (false);
            if (auto* parent = getParentComponent())
                parent->resized();
        }
    }
}

void LivePill::mouseUp (const juce::MouseEvent&)
{
    if (controller != nullptr && controller->onOpenDialog)
        controller->onOpenDialog();
}

void LivePill::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    const juce::Rectangle<float> pill ((float) b.getX() + 1, (float) b.getY() + 4, (float) juce::jmax (b.getWidth() - 2, 0),
                                       (float) juce::jmax (b.getHeight() - 8, 0));
    const bool isLive = status.state == live;
    g.setColour (Theme::ledRed.withAlpha (isLive ? 1.0f : 0.7f));
    g.fillRoundedRectangle (pill, pill.getHeight() / 2);

    const float x0 = pill.getX() + 10, w0 = juce::jmax (pill.getWidth() - 20, 0.0f);
    // Narrow pills shrink the dot's slot, then the gap: a width of 26 gives w0 = 4, d = 4, gap = 0
    // and no text width, never a negative one.
    const float d = juce::jmin (w0, 10.0f);
    const auto dot = (status.state == connecting || status.state == reconnecting) ? Theme::fx
        : status.congestion == 0                                                  ? Theme::ledGreen
        : status.congestion == 1                                                  ? Theme::fx
                                                                                  : Theme::ledRed;
    g.setColour (dot.interpolatedWith (juce::Colours::white, 0.2f));
    g.fillEllipse (juce::Rectangle<float> (9, 9).withCentre ({ x0 + d / 2, pill.getCentreY() }));

    const auto text = status.state == reconnecting ? juce::String::fromUTF8 ("Reconnecting\xe2\x80\xa6")
        : status.state == connecting               ? juce::String::fromUTF8 ("Connecting\xe2\x80\xa6")
                                                   : "LIVE " + clock (status.secondsLive);
    // Half-second phases: at 1700 ms, 1700 / 500 = 3 is odd, so the text dims.
    const bool dim = ! isLive && ((juce::Time::getMillisecondCounter() / 500) % 2) == 1;
    g.setColour (juce::Colours::white.withAlpha (dim ? (juce::uint8) 0x99 : (juce::uint8) 0xff));
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    const float gap = juce::jmin (w0 - d, 6.0f);
    g.drawText (text, juce::Rectangle<float> (x0 + d + gap, pill.getY(), w0 - d - gap, pill.getHeight()),
                juce::Justification::centredLeft, true);
}
}
