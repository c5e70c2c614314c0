#pragma once
#include "core/JuceBase.h"
#include "studio/StudioHost.h"
#include <functional>

class StudioContext;

/** MIC 1 for the studio's inputs: every press that records or hears an input (the
    pads' "Record input", the groove's take, arming or monitoring a monitored lane)
    comes here. When MIC 1 is off the host switches it on and the press goes ahead
    once it is on; when it can't come on the user is told why. Message thread. */
class StudioMicrophone
{
public:
    /// What a press wants the input for; it words the message when MIC 1 can't be had.
    enum class Use
    {
        record,      ///< recording an input onto a pad
        recordOrHear ///< a groove lane's take or monitoring
    };

    explicit StudioMicrophone (StudioContext& context);

    /// MIC 1 is on in the live engine.
    bool isOn() const;
    /// Runs `goAhead` once MIC 1 is on: at once when it is, else when the host's answer
    /// lands (never after the studio is gone). A press while the answer is on its way
    /// takes the place of the one waiting; one without anything to go ahead with (a
    /// monitored lane) leaves it waiting. Says why when MIC 1 can't come on.
    void whenOn (Use use, std::function<void()> goAhead);

    /// The message for an answer that is not "on".
    static ombrex::Notice refusal (MicAnswer answer, Use use);

private:
    StudioContext& context;
    bool asking = false;
    Use waitingUse = Use::record;
    std::function<void()> waiting;

    void answered (MicAnswer answer);
};
