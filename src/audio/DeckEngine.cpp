#include "audio/DeckEngine.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
void log (const char* text) { ombrex::log ("engine", text); }

/** A buffer view of n frames of a two-channel working buffer (no allocation). */
juce::AudioBuffer<float> view (juce::AudioBuffer<float>& b, int n)
{
    return juce::AudioBuffer<float> (b.getArrayOfWritePointers(), 2, n);
}
}

// ---- construction and destruction ----------------------------------------------------

DeckEngine::DeckEngine (const juce::File& dataFolder) : deviceStateFile (dataFolder.getChildFile ("audio-device.xml"))
{
    inputChannelIndex.fill (-1);
    outputChannelIndex.fill (-1);
    for (auto* b : { &inputBuffer, &deckBuffer, &masterBus, &cueBus, &sourceCueBus, &sourceBuffer, &micBusAll,
                     &micBusSpeakers, &micBusShow, &micBusPhones, &programBus })
        b->clear();
    silent = juce::SystemStats::getEnvironmentVariable ("OMBREX_SILENT", {}) == "1";

    const auto demo = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC", {});
    if (demo.isNotEmpty() && juce::File::isAbsolutePath (demo))
    {
        juce::AudioFormatManager basic;
        basic.registerBasicFormats();
        if (std::unique_ptr<juce::AudioFormatReader> reader { basic.createReaderFor (juce::File (demo)) })
            if (reader->lengthInSamples > 0 && reader->lengthInSamples < (juce::int64) reader->sampleRate * 600 + 1)
            {
                demoMic.setSize (2, (int) reader->lengthInSamples);
                demoMic.clear();
                reader->read (&demoMic, 0, (int) reader->lengthInSamples, 0, true, true);
                if (reader->numChannels == 1)
                    demoMic.copyFrom (1, 0, demoMic, 0, 0, demoMic.getNumSamples());
            }
    }

    std::unique_ptr<juce::XmlElement> saved;
    if (deviceStateFile.existsAsFile())
        saved = juce::parseXML (deviceStateFile);
    if (saved != nullptr)
    {
        // The stored input device is never reopened at start: the microphones open it.
        saved->removeAttribute ("audioInputDeviceName");
        saved->removeAttribute ("audioDeviceInChans");
        if (saved->getStringAttribute ("audioOutputDeviceName").isEmpty())
            saved.reset();
    }
    // Without any audio device (a machine without sound hardware) no device opens;
    // the decks accept commands and everything that waits for the audio thread returns.
    deviceManager.initialise (0, 8, saved.get(), true, {}, nullptr);
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    setCrossfader (0.0f);
}

DeckEngine::~DeckEngine()
{
    liveness.revoke();
    setRecorder (nullptr);
    recorderThread.stopThread (2000);
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    running.store (false);
    for (auto& deck : decks)
        deck.cancelDecoding();
    decodePool.removeAllJobs (true, 4000);
    // No callback runs any more: everything retired can go.
    for (auto& r : retiredObjects)
        r.free();
    retiredObjects.clear();
    for (int i = numMasterTaps - 1; i >= 0; --i)
        masterTaps[i].owner.reset();
    inserts[1].owner.reset();
    inserts[0].owner.reset();
    deviceManager.closeAudioDevice();
}

// ---- hand-offs ---------------------------------------------------------------

void DeckEngine::waitForCallback()
{
    if (! running.load())
        return;
    const auto target = callbackCount.load() + 2;
    const auto deadline = juce::Time::getMillisecondCounter() + 300;
    while (callbackCount.load() < target)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return;
        juce::Thread::sleep (1);
    }
}

void DeckEngine::freeRetired()
{
    const auto done = callbackCount.load();
    for (auto it = retiredObjects.begin(); it != retiredObjects.end();)
    {
        if (done >= it->after || ! running.load())
        {
            it->free();
            it = retiredObjects.erase (it);
        }
        else
            ++it;
    }
}

template <typename T>
void DeckEngine::replace (LiveSlot<T>& slot, std::unique_ptr<T> object)
{
    freeRetired();
    slot.live.exchange (object.get());
    // Every callback that began before the exchange may hold the old pointer; it is
    // safe to free once callbackCount has caught up with the callbacks begun so far.
    const auto begun = callbackStarted.load();
    waitForCallback();
    auto old = std::move (slot.owner);
    slot.owner = std::move (object);
    if (old == nullptr)
        return;
    if (callbackCount.load() >= begun || ! running.load())
        return; // old is freed here, on the message thread
    // The device stalled inside a callback: keep the object until it has finished.
    log ("a callback is still running after the grace period; freeing later");
    auto* raw = old.release();
    retiredObjects.push_back ({ begun, [raw] { delete raw; } });
}

void DeckEngine::addSource (juce::AudioSource* source)
{
    freeRetired();
    if (source == nullptr || std::find (sources.begin(), sources.end(), source) != sources.end())
        return;
    if (running.load())
        source->prepareToPlay (ombrex::sliceFrames, deviceRate.load());
    for (auto& slot : sourceSlots)
    {
        if (slot.source.load() == nullptr)
        {
            slot.headphones.exchange (false);
            slot.source.exchange (source);
            sources.push_back (source);
            return;
        }
    }
}

void DeckEngine::removeSource (juce::AudioSource* source)
{
    auto it = std::find (sources.begin(), sources.end(), source);
    if (source == nullptr || it == sources.end())
        return;
    for (auto& slot : sourceSlots)
    {
        juce::AudioSource* expected = source;
        slot.source.compare_exchange_strong (expected, nullptr);
    }
    sources.erase (it);
    const auto begun = callbackStarted.load();
    waitForCallback();
    // The caller destroys the source when this returns, so a callback stalled inside
    // its render must have finished first: wait on, as long as the device runs.
    if (callbackCount.load() < begun && running.load())
    {
        log ("a callback is still running after the grace period; waiting for it");
        while (callbackCount.load() < begun && running.load())
            juce::Thread::sleep (1);
    }
    source->releaseResources();
}

void DeckEngine::setSourceInHeadphones (juce::AudioSource* source, bool on)
{
    for (auto& slot : sourceSlots)
        if (source != nullptr && slot.source.load() == source)
            slot.headphones.exchange (on);
}

void DeckEngine::setMasterTap (int slot, AudioTap tap)
{
    jassert (slot >= 0 && slot < numMasterTaps);
    replace (masterTaps[slot], tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setMicTap (int slot, AudioTap tap)
{
    jassert (slot == 0 || slot == 1);
    replace (micTaps[slot], tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setInputTap (AudioTap tap)
{
    replace (inputTap, tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setInsert (int deck, std::unique_ptr<InsertSlot> slot)
{
    jassert (deck == 0 || deck == 1);
    if (slot != nullptr && slot->processor != nullptr)
    {
        slot->processor->setRateAndBufferSizeDetails (deviceRate.load(), ombrex::sliceFrames);
        slot->processor->prepareToPlay (deviceRate.load(), ombrex::sliceFrames);
        if (slot->buffer.getNumChannels() < 2 || slot->buffer.getNumSamples() < ombrex::sliceFrames)
            slot->buffer.setSize (std::max (2, slot->buffer.getNumChannels()), ombrex::sliceFrames);
        slot->midi.ensureSize (392);
    }
    replace (inserts[deck], std::move (slot));
}

void DeckEngine::setRecorder (std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer)
{
    replace (recorder, std::move (writer));
}

// ---- device ----------------------------------------------------------------------

double DeckEngine::sampleRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    return 44100.0;
}

bool DeckEngine::cueRunning() const
{
    const int cue = cueChannel.load();
    if (cue <= 1)
        return false;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;
    auto active = device->getActiveOutputChannels();
    return active[cue] && active[cue + 1];
}

void DeckEngine::closeInputs()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.inputChannels.isZero() && setup.inputDeviceName.isEmpty())
        return;
    for (auto& m : mics)
        m.on.exchange (false);
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    deviceManager.setAudioDeviceSetup (setup, true);
}

void DeckEngine::saveDeviceState()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;
    if (auto xml = deviceManager.createStateXml())
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        xml->writeTo (deviceStateFile, format);
    }
}

void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    deviceChanged();
}

void DeckEngine::deviceChanged()
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        deviceChangePending = false;
        saveDeviceState();
        return;
    }
    if (deviceChangePending)
        return;
    deviceChangePending = true;
    liveness.post ([this] {
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return;
        auto* type = deviceManager.getCurrentDeviceTypeObject();
        if (type == nullptr)
            return;
        type->scanForDevices();
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
        setup.inputDeviceName = {};
        setup.inputChannels.clear();
        setup.useDefaultInputChannels = false;
        setup.outputChannels.setRange (0, 8, true);
        setup.useDefaultOutputChannels = true;
        log ("the audio device was lost; opening the default device");
        deviceManager.setAudioDeviceSetup (setup, false);
    });
}

void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    deviceRate.store (rate);

    outputChannelIndex.fill (-1);
    auto outs = device->getActiveOutputChannels();
    for (int ch = 0, next = 0; ch < 64; ++ch)
        if (outs[ch])
            outputChannelIndex[(size_t) ch] = next++;
    inputChannelIndex.fill (-1);
    auto ins = device->getActiveInputChannels();
    for (int ch = 0, next = 0; ch < 64; ++ch)
        if (ins[ch])
            inputChannelIndex[(size_t) ch] = next++;

    for (auto& deck : decks)
        deck.player().prepare (rate);

    for (size_t i = 0; i < mics.size(); ++i)
    {
        micChains[i].prepare (rate);
        mics[i].meter.store (0.0f);
    }
    talkoverStage.prepare (rate);

    for (auto* s : sources)
        s->prepareToPlay (ombrex::sliceFrames, rate);
    for (auto& insert : inserts)
        if (auto* slot = insert.live.load(); slot != nullptr && slot->processor != nullptr)
        {
            slot->processor->setRateAndBufferSizeDetails (rate, ombrex::sliceFrames);
            slot->processor->prepareToPlay (rate, ombrex::sliceFrames);
        }
    running.store (true);
}

void DeckEngine::audioDeviceStopped()
{
    running.store (false);
    for (auto* s : sources)
        s->releaseResources();
}

// ---- the callback --------------------------------------------------------------------

void DeckEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numFrames, const juce::AudioIODeviceCallbackContext&)
{
    callbackStarted.fetch_add (1);
    const juce::ScopedNoDenormals noDenormals;
    const auto clock0 = sampleClock.load();
    for (auto& deck : decks)
    {
        deck.player().drain();
        deck.player().publishClock (clock0);
    }
    for (int offset = 0; offset < numFrames; offset += ombrex::sliceFrames)
        render (outputs, numOutputs, inputs, numInputs, offset, std::min (ombrex::sliceFrames, numFrames - offset));
    sampleClock.fetch_add (numFrames);
    callbackCount.fetch_add (1);
}

void DeckEngine::setCrossfader (float position)
{
    float a = 1.0f, b = 0.0f;
    if (position < -1.0f)
        a = 1.0f, b = 0.0f;
    else if (position > 1.0f)
        a = (float) (std::sqrt (2.0) * std::cos (M_PI / 2.0)), b = 1.0f;
    else
    {
        const double theta = (position + 1.0) / 2.0 * M_PI / 2.0;
        a = (float) std::min (1.0, std::sqrt (2.0) * std::cos (theta));
        b = (float) std::min (1.0, std::sqrt (2.0) * std::sin (theta));
    }
    decks[0].controls().crossfaderGain.exchange (a);
    decks[1].controls().crossfaderGain.exchange (b);
}

void DeckEngine::renderDeck (int index, int n) noexcept
{
    auto& deck = decks[(size_t) index].player();
    float* dry[2] = { deckBuffer.getWritePointer (0), deckBuffer.getWritePointer (1) };
    deck.render (dry, n);

    if (auto* insert = inserts[index].live.load(); insert != nullptr && insert->processor != nullptr)
    {
        auto& b = insert->buffer;
        b.copyFrom (0, 0, deckBuffer, 0, 0, n);
        b.copyFrom (1, 0, deckBuffer, 1, 0, n);
        for (int c = 2; c < b.getNumChannels(); ++c)
            b.clear (c, 0, n);
        insert->midi.clear();
        juce::AudioBuffer<float> slice (b.getArrayOfWritePointers(), b.getNumChannels(), n);
        insert->processor->processBlock (slice, insert->midi);
        deckBuffer.copyFrom (0, 0, b, 0, 0, n);
        deckBuffer.copyFrom (1, 0, b, 1, 0, n);
    }

    deck.applyTrim (deckBuffer, n);

    if (cueEnabled[(size_t) index].load())
        for (int c = 0; c < 2; ++c)
            cueBus.addFrom (c, 0, deckBuffer, c, 0, n);

    deck.applyFaderAndMeter (deckBuffer, n);

    for (int c = 0; c < 2; ++c)
        masterBus.addFrom (c, 0, deckBuffer, c, 0, n);
}

void DeckEngine::runTap (LiveSlot<AudioTap>& slot, juce::AudioBuffer<float>& bus, int n, juce::int64 time) noexcept
{
    if (auto* tap = slot.live.load(); tap != nullptr && *tap)
    {
        const auto v = view (bus, n);
        (*tap) (v, time);
    }
}

void DeckEngine::render (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset,
                         int n) noexcept
{
    const auto time = sampleClock.load() + offset;
    sliceTime.store (time);
    masterBus.clear (0, n);
    cueBus.clear (0, n);
    sourceCueBus.clear (0, n);

    decks[0].player().testArmedStart (decks[1].player(), n);
    decks[1].player().testArmedStart (decks[0].player(), n);
    renderDeck (0, n);
    renderDeck (1, n);

    renderMics (inputs, numInputs, offset, n);
    float speech = 0.0f;
    for (size_t i = 0; i < mics.size(); ++i)
        if (mics[i].on.load())
            speech = std::max (speech, micChains[i].slicePeak());
    talkoverStage.process (masterBus, n, speech, talkoverControls);

    for (auto& slot : sourceSlots)
    {
        auto* source = slot.source.load();
        if (source == nullptr)
            continue;
        sourceBuffer.clear (0, n);
        juce::AudioSourceChannelInfo info (&sourceBuffer, 0, n);
        source->getNextAudioBlock (info);
        if (sourceBuffer.hasBeenCleared())
            continue;
        auto& bus = slot.headphones.load() ? sourceCueBus : masterBus;
        for (int c = 0; c < 2; ++c)
            bus.addFrom (c, 0, sourceBuffer, c, 0, n);
    }

    for (int c = 0; c < 2; ++c)
    {
        programBus.copyFrom (c, 0, masterBus, c, 0, n);
        programBus.addFrom (c, 0, micBusShow, c, 0, n);
    }

    if (auto* writer = recorder.live.load())
        if (writer->write (programBus.getArrayOfReadPointers(), n))
            recordedFrames.fetch_add (n);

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
    runTap (micTaps[0], micBusAll, n, time);
    runTap (micTaps[1], micBusAll, n, time);
    runTap (inputTap, inputBuffer, n, time);
    runTap (masterTaps[0], masterBus, n, time);
    for (int t = 1; t < numMasterTaps; ++t)
        runTap (masterTaps[t], programBus, n, time);

    int phonesLeft = -1, phonesRight = -1;
    const int cue = cueChannel.load();
    if (cue >= 2 && cue <= 62)
    {
        const int left = outputChannelIndex[(size_t) cue];
        if (left >= 0 && left < numOutputs)
        {
            phonesLeft = left;
            const int right = outputChannelIndex[(size_t) cue + 1];
            if (right >= 0 && right < numOutputs)
                phonesRight = right;
            const float m = cueMix.load();
            const float v = silent ? 0.0f : cueVolume.load();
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
                for (int i = 0; i < n; ++i)
                    dst[i] = v * ((cb[i] + sb[i]) * (1.0f - m) + mb[i] * m + pb[i]);
            }
        }
    }

    for (int c = 0; c < 2; ++c)
        masterBus.addFrom (c, 0, micBusSpeakers, c, 0, n);

    const float g = silent ? 0.0f : 1.0f;
    for (int k = 0; k < numOutputs; ++k)
    {
        if (k == phonesLeft || k == phonesRight || outputs[k] == nullptr)
            continue;
        float* dst = outputs[k] + offset;
        if (k <= 1 && numOutputs >= 2)
            juce::FloatVectorOperations::copyWithMultiply (dst, masterBus.getReadPointer (k), g, n);
        else if (numOutputs == 1)
            for (int i = 0; i < n; ++i)
                dst[i] = 0.5f * g * (masterBus.getSample (0, i) + masterBus.getSample (1, i));
        else
            juce::FloatVectorOperations::clear (dst, n);
    }
}

// ---- microphones ----------------------------------------------------------------------

void DeckEngine::renderMics (const float* const* inputs, int numInputs, int offset, int n) noexcept
{
    for (auto* bus : { &micBusAll, &micBusSpeakers, &micBusShow, &micBusPhones })
        bus->clear (0, n);
    const float decay = MicLevel::meterDecay (n);
    // Any sample beyond this tells the meters the input carries sound.
    constexpr float signalThreshold = 0.001f;

    for (size_t index = 0; index < mics.size(); ++index)
    {
        auto& m = mics[index];
        auto& chain = micChains[index];
        chain.fetchSettings (m);

        auto position = [this] (int channel) { return channel >= 0 && channel < 64 ? inputChannelIndex[(size_t) channel] : -1; };
        const int L = position (m.inputLeft.load());
        const int R = position (m.inputRight.load());
        auto valid = [&] (int p) { return p >= 0 && p < numInputs && inputs != nullptr && inputs[p] != nullptr; };
        float target = MicLevel::target (m.on.load(), m.level.load());

        auto& buffer = chain.buffer();
        float* l = buffer.getWritePointer (0);
        float* r = buffer.getWritePointer (1);
        // The demo recording stands in for the first microphone's input.
        if (index == 0 && demoMic.getNumSamples() > 0)
        {
            m.signal.store (true);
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
            for (int i = 0; i < n && ! heard; ++i)
                heard = src[i] > signalThreshold || src[i] < -signalThreshold;
            m.signal.store (heard);
            if (chain.isSilent (target))
            {
                chain.skip (m, decay);
                continue;
            }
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
            std::fill (l, l + n, 0.0f);
            std::fill (r, r + n, 0.0f);
            target = 0.0f;
        }

        chain.process (m, n, target, decay);
        for (int c = 0; c < 2; ++c)
        {
            micBusAll.addFrom (c, 0, buffer, c, 0, n);
            if (m.toSpeakers.load())
                micBusSpeakers.addFrom (c, 0, buffer, c, 0, n);
            if (m.toShow.load())
                micBusShow.addFrom (c, 0, buffer, c, 0, n);
            if (m.toPhones.load())
                micBusPhones.addFrom (c, 0, buffer, c, 0, n);
        }
    }
}

// ---- tempo and phase sync --------------------------------------------------------------

std::optional<ombrex::TempoMatcher::Result> DeckEngine::sync (int followerIndex, int leaderIndex, double rangePercent)
{
    auto& follower = decks[(size_t) (followerIndex & 1)];
    auto& leader = decks[(size_t) (leaderIndex & 1)];
    if (! follower.grid().has_value() || ! leader.grid().has_value())
        return std::nullopt;

    const double followerTempo = 60.0 / follower.grid()->secondsPerBeatAt (follower.position());
    const double leaderTempo = leader.rate() * 60.0 / leader.grid()->secondsPerBeatAt (leader.position());
    const auto m = ombrex::TempoMatcher::match (followerTempo, leaderTempo, rangePercent, true);
    follower.setRate (std::clamp (m.ratio, 0.25, 4.0));

    const auto lc = leader.renderClock();
    const auto fc = follower.renderClock();
    if (lc.has_value() && fc.has_value())
    {
        const double fs = sampleRate();
        const auto t = std::max (lc->sampleTime, fc->sampleTime);
        const double leaderBeat = leader.grid()->beatAt (lc->position + (double) (t - lc->sampleTime) / fs * lc->rate);
        const double leaderPhase = leaderBeat - std::floor (leaderBeat);
        const double followerTime = fc->position + (double) (t - fc->sampleTime) / fs * fc->rate;
        const double followerBeat = follower.grid()->beatAt (followerTime);
        const double followerPhase = followerBeat - std::floor (followerBeat);
        double d = leaderPhase - followerPhase;
        if (d > 0.5)
            d -= 1.0;
        else if (d < -0.5)
            d += 1.0;
        const double shift = d * follower.grid()->secondsPerBeatAt (followerTime);
        const bool wasPlaying = follower.isPlaying();
        const double where = std::max (0.0, shift + follower.position());
        follower.post ({ Deck::CommandType::nudge, shift, 0.0, 0, nullptr });
        follower.recordOptimistic (where, wasPlaying);
    }
    return m;
}
