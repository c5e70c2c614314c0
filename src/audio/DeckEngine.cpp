#include "audio/DeckEngine.h"
#include "state/Library.h"

namespace
{
juce::File deviceStateFile()
{
    return ombrex::Library::dataFolder().getChildFile ("audio-device.xml");
}
}

DeckEngine::DeckEngine()
{
    silent = juce::SystemStats::getEnvironmentVariable ("OMBREX_SILENT", {}) == "1";

    std::unique_ptr<juce::XmlElement> saved;
    if (deviceStateFile().existsAsFile())
        saved = juce::parseXML (deviceStateFile());
    if (saved != nullptr)
        saved->removeAttribute ("audioInputDeviceName"); // the stored input device is ignored at start

    // Without any audio device (a machine with no sound hardware) this leaves no
    // device open and the engine simply renders nothing.
    deviceManager.initialise (0, 2, saved.get(), true);
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
}

DeckEngine::~DeckEngine()
{
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void DeckEngine::addSource (juce::AudioSource* source)
{
    if (source == nullptr)
        return;
    for (auto& s : slots)
        if (s.source.load() == source)
            return;
    for (auto& s : slots)
    {
        if (s.source.load() == nullptr)
        {
            if (deviceRunning.load())
                source->prepareToPlay (blockSize, sampleRate);
            s.headphones.store (false);
            s.source.store (source);
            return;
        }
    }
}

void DeckEngine::removeSource (juce::AudioSource* source)
{
    for (auto& s : slots)
    {
        if (s.source.load() == source && source != nullptr)
        {
            s.source.store (nullptr);
            waitForCallbacks();
            source->releaseResources();
        }
    }
}

void DeckEngine::setSourceInHeadphones (juce::AudioSource* source, bool on)
{
    for (auto& s : slots)
        if (s.source.load() == source)
            s.headphones.store (on);
}

void DeckEngine::waitForCallbacks()
{
    if (! deviceRunning.load())
        return;
    const auto start = callbackCount.load();
    for (int waited = 0; waited < 300 && callbackCount.load() < start + 2; ++waited)
        juce::Thread::sleep (1);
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

void DeckEngine::saveDeviceState()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;
    if (auto xml = deviceManager.createStateXml())
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        xml->writeTo (deviceStateFile(), format);
    }
}

void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    saveDeviceState();
}

void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    mixBuffer.setSize (2, juce::jmax (blockSize, 4096));
    for (auto& s : slots)
        if (auto* src = s.source.load())
            src->prepareToPlay (blockSize, sampleRate);
    deviceRunning.store (true);
}

void DeckEngine::audioDeviceStopped()
{
    deviceRunning.store (false);
}

void DeckEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (numSamples <= mixBuffer.getNumSamples())
    {
        for (auto& s : slots)
        {
            auto* src = s.source.load();
            if (src == nullptr)
                continue;
            juce::AudioSourceChannelInfo info (&mixBuffer, 0, numSamples);
            mixBuffer.clear (0, numSamples);
            src->getNextAudioBlock (info);
            if (! silent)
                for (int c = 0; c < juce::jmin (2, numOutputs); ++c)
                    if (outputs[c] != nullptr)
                        juce::FloatVectorOperations::add (outputs[c], mixBuffer.getReadPointer (c), numSamples);
        }
    }
    callbackCount.fetch_add (1);
}
