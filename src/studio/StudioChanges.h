#pragma once
#include "core/JuceBase.h"

/** The studio's change messages as screens hear them: a listener is called back on the
    message thread (calls in a row come as one) after an operation of the studio changed
    something it shows. Only the studio's parts send them, through their shared context.
    Message thread. */
class StudioChanges : private juce::ChangeBroadcaster
{
public:
    using juce::ChangeBroadcaster::addChangeListener;
    using juce::ChangeBroadcaster::removeChangeListener;
    /// Calls the listeners now with a message still waiting, instead of from the loop.
    using juce::ChangeBroadcaster::dispatchPendingMessages;

private:
    friend class StudioContext;
};
