#pragma once
#include "core/JuceBase.h"
#include <functional>
#include <memory>

/** The MIDI ports the controller layer talks to, behind one small interface: list
    the inputs and outputs, open an input with a receiver, open an output and send to
    it, and hear when the device list changes. The program uses the framework's
    ports (systemMidiDevices); tests use a backend that injects raw bytes. */
class MidiDevices
{
public:
    struct Port
    {
        juce::String identifier; ///< stable while the device stays plugged in
        juce::String name;       ///< what the device calls itself
    };

    /** An open input; it delivers messages until it is deleted. */
    class Input
    {
    public:
        virtual ~Input() = default;
    };

    /** An open output. */
    class Output
    {
    public:
        virtual ~Output() = default;
        /// Message thread: sends one message (a channel message or a whole SysEx).
        virtual void send (const juce::MidiMessage& message) = 0;
    };

    /// Called on the device's own thread with the input's identifier and each message.
    using Receiver = std::function<void (const juce::String& identifier, const juce::MidiMessage& message)>;

    virtual ~MidiDevices() = default;
    virtual juce::Array<Port> inputs() = 0;
    virtual juce::Array<Port> outputs() = 0;
    /// Opens and starts an input, or null when it cannot be opened.
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver receiver) = 0;
    /// Opens an output, or null when it cannot be opened.
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;

    /// Message thread: called when devices come or go. Set by the user of the ports.
    std::function<void()> onChange;
};

/// The framework's MIDI ports; the device list is watched once a second.
std::unique_ptr<MidiDevices> systemMidiDevices();
