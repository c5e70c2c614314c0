#include "audio/JackDeviceType.h"
#include "core/Log.h"
#include "core/QuitSignalCheck.h"
#include "core/ThreadNames.h"

using Answer = SoundServerProbe::Answer;

namespace
{
/// Names the JACK client library's own threads (its audio thread among them), made inside its
/// calls below, so that they can be told from the program's.
ombrex::ThreadsMadeWithin clientThreadsMade()
{
    return ombrex::ThreadsMadeWithin ("jack client");
}
}

/** One of the framework's JACK devices, whose opening, closing and end (the calls that wait
    for the server) go ahead only while the server answers. */
class JackDeviceType::Device : public juce::AudioIODevice
{
public:
    Device (JackDeviceType& t, std::unique_ptr<juce::AudioIODevice> d)
        : juce::AudioIODevice (d->getName(), d->getTypeName()), type (t), device (std::move (d))
    {
    }

    ~Device() override
    {
        if (! left && mayClose())
            return;
        // Its client stays open on the server until the process ends: closing it would wait
        // for as long as the server is stopped. It plays nothing, its callback gone.
        device->stop();
        ombrex::log ("audio", "the JACK server doesn't answer: its device \"" + getName() + "\" is left without closing it");
        [[maybe_unused]] auto* kept = device.release();
    }

    juce::AudioIODevice& framework() noexcept { return *device; }

    juce::StringArray getOutputChannelNames() override { return device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return device->getDefaultBufferSize(); }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int bufferSize) override
    {
        if (left || ! type.serverAnswers())
            return "The JACK sound server doesn't answer.";
        const auto client = clientThreadsMade();
        auto error = device->open (inputs, outputs, rate, bufferSize);
        ombrex::QuitSignalCheck::afterStarting ("the JACK client");
        return error;
    }

    void close() override
    {
        if (! left && mayClose())
            return device->close();
        device->stop();
        left = true;
    }

    bool isOpen() override { return ! left && device->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override { device->start (callback); }
    void stop() override { device->stop(); }
    bool isPlaying() override { return device->isPlaying(); }
    juce::String getLastError() override { return device->getLastError(); }
    int getCurrentBufferSizeSamples() override { return device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return device->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return device->getInputLatencyInSamples(); }
    int getXRunCount() const noexcept override { return device->getXRunCount(); }

private:
    JackDeviceType& type;
    std::unique_ptr<juce::AudioIODevice> device;
    bool left = false; ///< its client was left open on a server that doesn't answer

    bool mayClose() { return ! type.askBeforeClosing || type.serverAnswers(); }
};

JackDeviceType::JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> type, Ask asker, int keptMs)
    : juce::AudioIODeviceType (type->getTypeName()), framework (std::move (type)), ask (std::move (asker)), keptFor (keptMs)
{
    // A JACK device tells its type when its ports change; whoever listens to this type hears it.
    framework->addListener (this);
}

JackDeviceType::~JackDeviceType()
{
    framework->removeListener (this);
}

bool JackDeviceType::kept (const std::optional<Clock::time_point>& when) const
{
    return when.has_value() && Clock::now() - *when < keptFor;
}

void JackDeviceType::takeAnswer (Answer fresh)
{
    if (fresh != answer)
        ombrex::log ("audio", juce::String ("the JACK server: ") + SoundServerProbe::describe (fresh));
    answer = fresh;
    answeredAt = Clock::now();
}

bool JackDeviceType::serverAnswers()
{
    if (! kept (answeredAt))
        takeAnswer (ask());
    return answer == Answer::answers || answer == Answer::unchecked;
}

void JackDeviceType::scanForDevices()
{
    if (! serverAnswers())
    {
        scanned = false;
        scannedAt.reset();
        return;
    }
    // The framework's start scans twice in a row: the names of a moment ago still hold.
    if (scanned && kept (scannedAt))
        return;
    {
        const auto client = clientThreadsMade();
        framework->scanForDevices();
    }
    scanned = true;
    scannedAt = Clock::now();
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return scanned ? framework->getDeviceNames (wantInputNames) : juce::StringArray();
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return scanned ? framework->getDefaultDeviceIndex (forInput) : -1;
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* checked = dynamic_cast<Device*> (device))
        device = &checked->framework();
    return scanned ? framework->getIndexOfDevice (device, asInput) : -1;
}

bool JackDeviceType::hasSeparateInputsAndOutputs() const
{
    return framework->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! scanned || ! serverAnswers())
        return nullptr;
    std::unique_ptr<juce::AudioIODevice> device;
    {
        const auto client = clientThreadsMade();
        device.reset (framework->createDevice (outputDeviceName, inputDeviceName));
    }
    return device != nullptr ? new Device (*this, std::move (device)) : nullptr;
}
