/*
 * Puts the MidiDevices interface on top of JUCE's MIDI ports. Ports are listed and opened by
 * identifier, and an open that JUCE refuses comes back as null. An open input hands each message
 * straight to its receiver on JUCE's MIDI thread, while an output sends on the caller's thread.
 * Device changes are found by polling on the message thread, which then calls onChange.
 */
#include "midi/MidiDevices.h"

namespace
{
class SystemInput : public MidiDevices::Input, private juce::MidiInputCallback
{
public:
    SystemInput (const juce::String& id, MidiDevices::Receiver r) : identifier (id), receiver (std::move (r)) {}
    ~SystemInput() override
    {
        // Null when open() failed or was never called, so there is nothing to stop.
        if (device != nullptr)
            device->stop();
    }

    bool open()
    {
        device = juce::MidiInput::openDevice (identifier, this);
        if (device == nullptr)
            return false;
        // An opened device stays silent until it is started.
        device->start();
        return true;
    }

private:
    juce::String identifier;
    MidiDevices::Receiver receiver;
    // Declared last so that it is destroyed first, while the receiver its callback uses still
    // exists.
    std::unique_ptr<juce::MidiInput> device;

    // The framework's MIDI thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        receiver (identifier, message);
    }
};

class SystemOutput : public MidiDevices::Output
{
public:
    explicit SystemOutput (std::unique_ptr<juce::MidiOutput> d) : device (std::move (d)) {}
    void send (const juce::MidiMessage& message) override { device->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> device;
};

/** The framework's ports. Version 7.0.5 of the framework has no device-list
    notification, so a timer compares the lists once a second. */
class SystemDevices : public MidiDevices, private juce::Timer
{
public:
    SystemDevices()
    {
        // Taken before the timer starts, so ports already present do not count as a change on the
        // first tick.
        last = snapshot();
        startTimer (1000);
    }

    juce::Array<Port> inputs() override { return convert (juce::MidiInput::getAvailableDevices()); }
    juce::Array<Port> outputs() override { return convert (juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver receiver) override
    {
        auto input = std::make_unique<SystemInput> (identifier, std::move (receiver));
        if (! input->open())
            return nullptr;
        return input;
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        auto device = juce::MidiOutput::openDevice (identifier);
        if (device == nullptr)
            return nullptr;
        return std::make_unique<SystemOutput> (std::move (device));
    }

private:
    juce::StringArray last;

    static juce::Array<Port> convert (const juce::Array<juce::MidiDeviceInfo>& list)
    {
        juce::Array<Port> ports;
        for (const auto& d : list)
            ports.add ({ d.identifier, d.name });
        return ports;
    }

    // The prefixes keep an input and an output with the same identifier apart. The comparison is
    // by position, so a reordered list also counts as a change.
    juce::StringArray snapshot()
    {
        juce::StringArray ids;
        for (const auto& d : juce::MidiInput::getAvailableDevices())
            ids.add ("in " + d.identifier);
        for (const auto& d : juce::MidiOutput::getAvailableDevices())
            ids.add ("out " + d.identifier);
        return ids;
    }

    void timerCallback() override
    {
        auto now = snapshot();
        if (now == last)
            return;
        last = std::move (now);
        if (onChange)
            onChange();
    }
};
}

std::unique_ptr<MidiDevices> systemMidiDevices()
{
    return std::make_unique<SystemDevices>();
}
