#pragma once
#include "core/JuceIncludes.h"
#include "online/OnlineTrack.h"
#include <functional>

/** What the Find music page asks of the live decks' sound pads: a short online sound put
    on a pad. The performance layer provides it while the live decks screen exists.
    Message thread; onStart and onDone arrive on it too. */
class OnlineSoundPads
{
public:
    virtual ~OnlineSoundPads() = default;

    /// The six-pad menu for one catalogue result.
    virtual void showPadMenu (const ombrex::OnlineTrack& track, std::function<void()> onStart,
                              std::function<void (juce::String)> onDone) = 0;
    /// Downloads the result and puts it on the pad (0..5); onDone gets an error text, or empty.
    virtual void sendToPad (const ombrex::OnlineTrack& track, int pad, std::function<void()> onStart,
                            std::function<void (juce::String)> onDone) = 0;
};
