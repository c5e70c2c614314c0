#include "audio/JackDeviceType.h"
#include "core/Log.h"

using Answer = SoundServerProbe::Answer;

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
    framework->scanForDevices();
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
    return framework->createDevice (outputDeviceName, inputDeviceName);
}
