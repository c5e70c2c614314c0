/*
 * Runs one slice through a deck's effects by one of two routes, chosen by masked. Both routes call
 * each effect once per slice, switched on or not, because the effects keep state between slices
 * and the echo needs a call after switch-off to fade out.
 */
#include "audio/DeckEffectsChain.h"
#include "core/JuceBase.h"

void DeckEffectsChain::prepare (double deviceRate)
{
    equaliser.prepare (deviceRate);
    filter.prepare (deviceRate);
    transitionEcho.prepare (deviceRate);
    crush.prepare (deviceRate);
    echo.prepare (deviceRate);
    reverb.prepare (deviceRate);
}

void DeckEffectsChain::trackLoaded() noexcept
{
    // The other effects aren't touched here, so what they hold carries on into the new track.
    transitionEcho.clear();
}

void DeckEffectsChain::process (float* const* dry, float* const* fx, int n, bool masked, const DeckControls& c) noexcept
{
    // Each control is read once, so a change made during the slice waits for the next one.
    const float lowDb = c.eqLowDb.load(), midDb = c.eqMidDb.load(), highDb = c.eqHighDb.load();
    const float sweep = c.filter.load();
    // A 120 BPM grid at rate 1.05 gives 126 BPM; a grid tempo of 0 gives 0, which makes the echo
    // use its fallback tempo.
    const double tempo = c.rate.load() * c.gridTempo.load();
    const float transitionAmount = c.transitionEchoAmount.load(), transitionBeats = c.transitionEchoBeats.load();
    const bool crushOn = c.crushOn.load(), echoOn = c.echoOn.load(), reverbOn = c.reverbOn.load();
    const float crushAmount = c.crushAmount.load(), echoAmount = c.echoAmount.load(), reverbAmount = c.reverbAmount.load();
    const float echoBeats = c.echoBeats.load();

    if (! masked)
    {
        equaliser.process (dry[0], dry[1], n, lowDb, midDb, highDb);
        filter.process (dry[0], dry[1], n, sweep);
        transitionEcho.process (dry[0], dry[1], n, transitionAmount, tempo, transitionBeats);
        crush.process (dry[0], dry[1], n, crushOn, crushAmount);
        echo.process (dry[0], dry[1], n, echoOn, echoAmount, tempo, echoBeats);
        reverb.process (dry[0], dry[1], n, reverbOn, reverbAmount);
        return;
    }

    filter.process (fx[0], fx[1], n, sweep);
    crush.process (fx[0], fx[1], n, crushOn, crushAmount);
    echo.process (fx[0], fx[1], n, echoOn, echoAmount, tempo, echoBeats);
    reverb.process (fx[0], fx[1], n, reverbOn, reverbAmount);
    // The sum has to come before the equaliser, which runs once over all voices.
    juce::FloatVectorOperations::add (dry[0], fx[0], n);
    juce::FloatVectorOperations::add (dry[1], fx[1], n);
    equaliser.process (dry[0], dry[1], n, lowDb, midDb, highDb);
    transitionEcho.process (dry[0], dry[1], n, transitionAmount, tempo, transitionBeats);
}
