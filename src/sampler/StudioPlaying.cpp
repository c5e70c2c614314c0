// Playing the pads live: presses, the pattern's start and stop, the fill.
#include "sampler/SamplerStudio.h"
#include "core/UsageEvents.h"

using namespace ombrex::sampler;

// Turns presses and transport actions into stores and events on padEngine, then sends a change
// message. In mute mode a press toggles the pad's mute and returns before it is selected or
// pushed. Starting writes the layers, count-in and start time before `playing`, since the engine
// takes the request on seeing that flag.
void SamplerStudio::padDown (int pad, float)
{
    if (! validPad (pad))
        return;
    if (muteMode)
    {
        toggleMute (pad);
        return;
    }
    selectedPad = pad;
    padEngine->focusMask.store (soloHold ? (uint16_t) (1u << pad) : (uint16_t) 0);
    Event e;
    e.type = Event::press;
    // The event carries a kit-wide slot, the same numbering rebuildSound passes to setSound.
    e.pad = currentBank * padsPerBank + pad;
    e.velocity = 1.0f;
    padEngine->push (e);
    sendChangeMessage();
}

void SamplerStudio::playPattern()
{
    padEngine->songMode.store (false);
    padEngine->layerMask.store (kit.patternBanks (currentBank));
    std::optional<long long> start;
    if (settings().getBoolValue ("pads.follow", true))
        start = nextDeckBar();
    padEngine->countInFrom.store (-1);
    padEngine->metronome.store (settings().getIntValue ("pads.metronome", 0) == 1);
    // The engine takes the start request when it sees `playing`.
    padEngine->startAt.store (start.value_or (engineTime() + 1024));
    padEngine->playing.store (true);
    juce::NamedValueSet values;
    values.set ("steps", bank().length);
    values.set ("banks", juce::BigInteger ((juce::int64) kit.patternBanks (currentBank)).countNumberOfSetBits());
    Analytics::event ("pads_play", values);
    sendChangeMessage();
}

void SamplerStudio::stopPattern()
{
    // The flag goes down before the step is reset to -1.
    padEngine->playing.store (false);
    padEngine->currentStep.store (-1);
    padEngine->songMode.store (false);
    padEngine->layerMask.store (kit.patternBanks (currentBank));
    sendChangeMessage();
}

void SamplerStudio::setFill (bool on)
{
    padEngine->fill.store (on);
    if (on)
        labUsed ("fill");
    sendChangeMessage();
}
