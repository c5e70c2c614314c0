/*
 * Mixes one slice at a time through a set of working buses. beginCallback runs first to bring the
 * decks up to date; render then sums the decks into the master bus, fills the separate microphone
 * buses, applies the talkover and adds the sources. The recorder and the taps are fed from these
 * buses before writeOutputs adds the speaker microphones to the master, so the order of the steps
 * decides who hears what.
 */
#include "audio/EngineRenderer.h"
#include "audio/DeckPlayer.h"
#include <algorithm>

namespace
{
/** A buffer view of n frames of a two-channel working buffer (no allocation). */
juce::AudioBuffer<float> view (juce::AudioBuffer<float>& b, int n)
{
    return juce::AudioBuffer<float> (b.getArrayOfWritePointers(), 2, n);
}
}

// Keeps the deck pointers and references to the controls, slots and demo recording, so all of them
// must outlive the renderer.
EngineRenderer::EngineRenderer (std::array<DeckPlayer*, 2> d, EngineControls& c, EngineSlots& s,
                                const juce::AudioBuffer<float>& demo)
    : decks (d), controls (c), slots (s), demoMic (demo)
{
    inputChannelIndex.fill (-1);
    outputChannelIndex.fill (-1);
    for (auto* b : { &inputBuffer, &deckBuffer, &masterBus, &cueBus, &sourceCueBus, &sourceBuffer, &micBusAll, &micBusSpeakers,
                     &micBusShow, &micBusPhones, &programBus })
        b->clear();
}

// The device passes just its active channels, packed together, so these tables turn a device
// channel into its place in that list. With outputs 0, 1, 4 and 5 active, channel 4 maps to 2 and
// channel 5 to 3; inactive channels stay at -1.
void EngineRenderer::prepare (double rate, const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs)
{
    outputChannelIndex.fill (-1);
    for (int ch = 0, next = 0; ch < maxChannels; ++ch)
        if (activeOutputs[ch])
            outputChannelIndex[(size_t) ch] = next++;
    inputChannelIndex.fill (-1);
    for (int ch = 0, next = 0; ch < maxChannels; ++ch)
        if (activeInputs[ch])
            inputChannelIndex[(size_t) ch] = next++;

    for (auto* deck : decks)
        deck->prepare (rate);
    for (size_t i = 0; i < micChains.size(); ++i)
    {
        micChains[i].prepare (rate);
        // Clears a level left over from before the restart.
        controls.mics[i].setMeter (0.0f);
    }
    talkover.prepare (rate);
}

void EngineRenderer::beginCallback (juce::int64 sampleTime) noexcept
{
    for (auto* deck : decks)
    {
        // Commands come first, so that the published clock already shows a seek or a start from
        // this callback.
        deck->drain();
        deck->publishClock (sampleTime);
    }
}

void EngineRenderer::renderDeck (int index, int n) noexcept
{
    auto& deck = *decks[(size_t) index];
    float* dry[2] = { deckBuffer.getWritePointer (0), deckBuffer.getWritePointer (1) };
    deck.render (dry, n);

    if (auto* insert = slots.inserts[index].get(); insert != nullptr && insert->processor != nullptr)
    {
        auto& b = insert->buffer;
        b.copyFrom (0, 0, deckBuffer, 0, 0, n);
        b.copyFrom (1, 0, deckBuffer, 1, 0, n);
        // An insert may have more than two channels; the extra ones must not carry the last
        // slice's output back in.
        for (int c = 2; c < b.getNumChannels(); ++c)
            b.clear (c, 0, n);
        // Without this, events from the last slice would reach the processor again.
        insert->midi.clear();
        // Shows the processor exactly n frames, whatever the buffer's capacity.
        juce::AudioBuffer<float> slice (b.getArrayOfWritePointers(), b.getNumChannels(), n);
        insert->processor->processBlock (slice, insert->midi);
        deckBuffer.copyFrom (0, 0, b, 0, 0, n);
        deckBuffer.copyFrom (1, 0, b, 1, 0, n);
    }

    deck.applyTrim (deckBuffer, n);
    // The cue send sits after the trim and before the fader, so a deck can be heard in the
    // headphones with its fader down.
    if (controls.cue.decks[(size_t) index].load())
        for (int c = 0; c < 2; ++c)
            cueBus.addFrom (c, 0, deckBuffer, c, 0, n);
    deck.applyFaderAndMeter (deckBuffer, n);

    for (int c = 0; c < 2; ++c)
        masterBus.addFrom (c, 0, deckBuffer, c, 0, n);
}

void EngineRenderer::renderMics (const float* const* inputs, int numInputs, int offset, int n) noexcept
{
    // The microphones add to these buses, so they must start each slice empty.
    for (auto* bus : { &micBusAll, &micBusSpeakers, &micBusShow, &micBusPhones })
        bus->clear (0, n);
    const float decay = MicLevel::meterDecay (n);
    // Any sample beyond this tells the meters the input carries sound.
    constexpr float signalThreshold = 0.001f;

    for (size_t index = 0; index < micChains.size(); ++index)
    {
        auto& m = controls.mics[index];
        auto& chain = micChains[index];
        chain.fetchSettings (m);

        // Gives the channel's place among the active inputs, or -1 if it is unset, out of range or
        // inactive.
        auto position = [this] (int channel) {
            return channel >= 0 && channel < maxChannels ? inputChannelIndex[(size_t) channel] : -1;
        };
        const int L = position (m.inputLeft());
        const int R = position (m.inputRight());
        auto valid = [&] (int p) { return p >= 0 && p < numInputs && inputs != nullptr && inputs[p] != nullptr; };
        float target = MicLevel::target (m.isOn(), m.level());

        auto& buffer = chain.buffer();
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        // The demo recording stands in for the first microphone's input.
        if (index == 0 && demoMic.getNumSamples() > 0)
        {
            m.setSignal (true);
            // The skip comes before the copy, so the demo position stands still meanwhile and the
            // recording later goes on from there.
            if (chain.isSilent (target))
            {
                chain.skip (m, decay);
                continue;
            }
            const int total = demoMic.getNumSamples();
            for (int i = 0; i < n; ++i)
            {
                l[i] = demoMic.getSample (0, demoPosition);
                r[i] = demoMic.getSample (1, demoPosition);
                if (++demoPosition >= total)
                    demoPosition = 0;
            }
        }
        else if (valid (L))
        {
            const float* src = inputs[L] + offset;
            bool heard = false;
            // Stops at the first sample beyond the threshold; just the left input is tested.
            for (int i = 0; i < n && ! heard; ++i)
                heard = src[i] > signalThreshold || src[i] < -signalThreshold;
            // Set before the skip below, so the meters show an incoming signal even for a
            // microphone that is not sounding.
            m.setSignal (heard);
            if (chain.isSilent (target))
            {
                chain.skip (m, decay);
                continue;
            }
            // A microphone without a usable right input plays its left one on both sides.
            const float* right = valid (R) ? inputs[R] + offset : src;
            std::copy (src, src + n, l);
            std::copy (right, right + n, r);
        }
        else
        {
            // No input: fade out what is still sounding.
            if (chain.isFadedOut())
            {
                chain.skip (m, decay);
                continue;
            }
            // Feeds zeros toward a target of 0, so the chain can finish its fade instead of
            // cutting off.
            std::fill (l, l + n, 0.0f);
            std::fill (r, r + n, 0.0f);
            target = 0.0f;
        }

        chain.process (m, n, target, decay);
        for (int c = 0; c < 2; ++c)
        {
            // This bus gets the microphone whatever its routing; the other three follow its
            // switches.
            micBusAll.addFrom (c, 0, buffer, c, 0, n);
            if (m.toSpeakers())
                micBusSpeakers.addFrom (c, 0, buffer, c, 0, n);
            if (m.toShow())
                micBusShow.addFrom (c, 0, buffer, c, 0, n);
            if (m.toPhones())
                micBusPhones.addFrom (c, 0, buffer, c, 0, n);
        }
    }
}

void EngineRenderer::renderSources (int n) noexcept
{
    for (auto& slot : slots.sources)
    {
        auto* source = slot.source.load();
        if (source == nullptr)
            continue;
        sourceBuffer.clear (0, n);
        juce::AudioSourceChannelInfo info (&sourceBuffer, 0, n);
        source->getNextAudioBlock (info);
        // Still marked as cleared means the source wrote nothing, so there is nothing to add.
        if (sourceBuffer.hasBeenCleared())
            continue;
        // A headphone source bypasses the master and with it the recorder and the master taps.
        auto& bus = slot.headphones.load() ? sourceCueBus : masterBus;
        for (int c = 0; c < 2; ++c)
            bus.addFrom (c, 0, sourceBuffer, c, 0, n);
    }
}

void EngineRenderer::runTap (EngineSlots::Live<EngineSlots::Tap>& slot, juce::AudioBuffer<float>& bus, int n,
                             juce::int64 time) noexcept
{
    // The inner check matters: calling an empty std::function throws, which would end the program
    // in a noexcept method.
    if (auto* tap = slot.get(); tap != nullptr && *tap)
    {
        const auto v = view (bus, n);
        (*tap) (v, time);
    }
}

void EngineRenderer::render (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset, int n,
                             juce::int64 time) noexcept
{
    // Stored first, so code called during this slice can already ask for its time.
    currentSliceTime.store (time);
    masterBus.clear (0, n);
    cueBus.clear (0, n);
    sourceCueBus.clear (0, n);

    // Both tests run before either deck renders; otherwise the second would compare with a deck
    // that had already moved on by this slice.
    decks[0]->testArmedStart (*decks[1], n);
    decks[1]->testArmedStart (*decks[0], n);
    renderDeck (0, n);
    renderDeck (1, n);

    renderMics (inputs, numInputs, offset, n);
    // The louder of the microphones that are on; one that is switched off and still fading out
    // does not count.
    float speech = 0.0f;
    for (size_t i = 0; i < micChains.size(); ++i)
        if (controls.mics[i].isOn())
            speech = std::max (speech, micChains[i].slicePeak());
    // At this point the master holds just the decks, so the talkover affects neither the
    // microphones nor the sources added next.
    talkover.process (masterBus, n, speech, controls.talkover);

    renderSources (n);

    // The program is the master plus the microphones sent to the show, whether or not they also go
    // to the speakers.
    for (int c = 0; c < 2; ++c)
    {
        programBus.copyFrom (c, 0, masterBus, c, 0, n);
        programBus.addFrom (c, 0, micBusShow, c, 0, n);
    }

    if (auto* writer = slots.recorder.get())
    {
        // A slice is counted whole, as recorded or as dropped.
        if (writer->write (programBus.getArrayOfReadPointers(), n))
            slots.recordedFrames.fetch_add (n);
        else
            slots.droppedFrames.fetch_add (n);
    }

    // The input tap's copy of device inputs 0 and 1 (input 0 repeated when there is no second).
    {
        const float* in0 = inputs != nullptr && numInputs > 0 ? inputs[0] : nullptr;
        const float* in1 = inputs != nullptr && numInputs > 1 && inputs[1] != nullptr ? inputs[1] : in0;
        if (in0 != nullptr)
            inputBuffer.copyFrom (0, 0, in0 + offset, n);
        else
            inputBuffer.clear (0, 0, n);
        if (in1 != nullptr)
            inputBuffer.copyFrom (1, 0, in1 + offset, n);
        else
            inputBuffer.clear (1, 0, n);
    }
    runTap (slots.micTaps[0], micBusAll, n, time);
    runTap (slots.micTaps[1], micBusAll, n, time);
    runTap (slots.inputTap, inputBuffer, n, time);
    // The first master tap hears the master without microphones; the others get the program.
    runTap (slots.masterTaps[0], masterBus, n, time);
    for (int t = 1; t < EngineSlots::numMasterTaps; ++t)
        runTap (slots.masterTaps[t], programBus, n, time);

    writeOutputs (outputs, numOutputs, offset, n);
}

void EngineRenderer::writeOutputs (float* const* outputs, int numOutputs, int offset, int n) noexcept
{
    const bool silent = controls.silent.load();
    int phonesLeft = -1, phonesRight = -1;
    const int cue = controls.cue.channel.load();
    // The headphone pair: the cued decks and sources blended with the master, plus
    // the microphones sent to the headphones.
    if (cue >= firstCueChannel && cue <= maxChannels - 2)
    {
        const int left = outputChannelIndex[(size_t) cue];
        if (left >= 0 && left < numOutputs)
        {
            phonesLeft = left;
            // If the right channel is not active, the left one still plays alone.
            const int right = outputChannelIndex[(size_t) cue + 1];
            if (right >= 0 && right < numOutputs)
                phonesRight = right;
            const float m = controls.cue.mix.load();
            const float v = silent ? 0.0f : controls.cue.volume.load();
            for (int c = 0; c < 2; ++c)
            {
                const int out = c == 0 ? phonesLeft : phonesRight;
                if (out < 0 || outputs[out] == nullptr)
                    continue;
                const float* cb = cueBus.getReadPointer (c);
                const float* sb = sourceCueBus.getReadPointer (c);
                const float* mb = masterBus.getReadPointer (c);
                const float* pb = micBusPhones.getReadPointer (c);
                float* dst = outputs[out] + offset;
                // With volume 0.5, mix 0.25, cued sound 0.4, master 0.8 and microphone 0.1, the
                // result is 0.5 * (0.3 + 0.2 + 0.1) = 0.3. The mix does not change the
                // microphone's share.
                for (int i = 0; i < n; ++i)
                    dst[i] = v * ((cb[i] + sb[i]) * (1.0f - m) + mb[i] * m + pb[i]);
            }
        }
    }

    // Done after the headphone blend, the recorder and the taps, which therefore get the master
    // without the speaker microphones.
    for (int c = 0; c < 2; ++c)
        masterBus.addFrom (c, 0, micBusSpeakers, c, 0, n);

    const float g = silent ? 0.0f : 1.0f;
    for (int k = 0; k < numOutputs; ++k)
    {
        // The headphone channels are already written; an unset one is -1 and matches no output.
        if (k == phonesLeft || k == phonesRight || outputs[k] == nullptr)
            continue;
        float* dst = outputs[k] + offset;
        if (k <= 1 && numOutputs >= 2)
            juce::FloatVectorOperations::copyWithMultiply (dst, masterBus.getReadPointer (k), g, n);
        else if (numOutputs == 1)
            for (int i = 0; i < n; ++i)
                dst[i] = monoShare * g * (masterBus.getSample (0, i) + masterBus.getSample (1, i));
        else
            juce::FloatVectorOperations::clear (dst, n);
    }
}
