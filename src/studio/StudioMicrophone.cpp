/*
 * Runs an action that needs MIC 1, first asking the host to switch the microphone on if it is off.
 * Only one request is out at a time, and one slot holds the action waiting for its answer. The
 * answer empties that slot, then either runs the action or shows why the input can't be had. An
 * answer that lands after the studio is gone is dropped.
 */
#include "studio/StudioMicrophone.h"
#include "audio/DeckEngine.h"
#include "studio/StudioContext.h"

StudioMicrophone::StudioMicrophone (StudioContext& c) : context (c) {}

bool StudioMicrophone::isOn() const
{
    return context.engine() != nullptr && context.engine()->mic (0).isOn();
}

void StudioMicrophone::whenOn (Use use, std::function<void()> goAhead)
{
    if (isOn())
    {
        if (goAhead)
            goAhead();
        return;
    }
    if (! context.host().switchMicOn)
    {
        context.show (refusal (MicAnswer::unavailable, use));
        return;
    }
    if (goAhead || ! asking)
    {
        // The use is stored with the action, so a refusal is worded for the press that is waiting.
        waiting = std::move (goAhead);
        waitingUse = use;
    }
    if (asking)
        return;
    // Set before the host is called, since the answer may come inside that call; set afterwards,
    // it would stay true and block later requests.
    asking = true;
    // The answer may come at once or after the permission question: either way it is
    // taken only while the studio exists.
    const auto token = context.liveness().token();
    context.host().switchMicOn ([this, token] (MicAnswer answer) {
        if (token.isAlive())
            answered (answer);
    });
}

void StudioMicrophone::answered (MicAnswer answer)
{
    asking = false;
    // The slot is emptied before the action runs, so the action may itself call whenOn.
    auto goAhead = std::exchange (waiting, nullptr);
    if (answer != MicAnswer::on)
    {
        context.show (refusal (answer, waitingUse));
        return;
    }
    if (goAhead)
        goAhead();
}

ombrex::Notice StudioMicrophone::refusal (MicAnswer answer, Use use)
{
    switch (answer)
    {
        case MicAnswer::noInput:
            return ombrex::Notice::guidance (
                "No microphone input", "No microphone input: choose one in Settings > General > Microphone, then try again.");
        case MicAnswer::refused:
            return ombrex::Notice::guidance ("Microphone access is off",
                                             "Microphone access is off: allow Tamberlo to use the microphone in your system's "
                                             "privacy or sound settings, then try again.");
        case MicAnswer::on:
        case MicAnswer::unavailable:
            break;
    }
    return ombrex::Notice::guidance ("MIC 1 is off",
                                     use == Use::record
                                         ? "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input."
                                         : "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record or hear an "
                                           "input: allow the microphone if asked.");
}
