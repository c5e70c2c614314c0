#pragma once
#include "midi/MidiDevices.h"
#include "TestSupport.h"
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace test
{
/** Runs the message loop until everything posted before this call has run (posted
    calls run in order), bounded generously. */
inline void drainMessages()
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    for (int waited = 0; waited < 30000 && ! done->load(); ++waited)
        pumpMessages (1);
}

/** MIDI ports for tests: the test lists the devices, injects raw bytes into an open
    input (from a thread of its own, like a device's MIDI thread) and reads back what
    was sent to each output. The state is shared, so it outlives the controller that
    owns the MidiDevices object. */
struct FakeMidi
{
    struct State
    {
        std::mutex lock;
        juce::Array<MidiDevices::Port> inputs, outputs;
        std::map<juce::String, MidiDevices::Receiver> open;             ///< input identifier → receiver
        std::map<juce::String, std::vector<std::vector<uint8_t>>> sent; ///< output identifier → messages
        juce::StringArray openedOutputs;
        MidiDevices* devices = nullptr;
    };

    class Devices : public MidiDevices
    {
    public:
        explicit Devices (std::shared_ptr<State> s) : state (std::move (s)) { state->devices = this; }
        ~Devices() override { state->devices = nullptr; }

        juce::Array<Port> inputs() override
        {
            std::lock_guard<std::mutex> g (state->lock);
            return state->inputs;
        }
        juce::Array<Port> outputs() override
        {
            std::lock_guard<std::mutex> g (state->lock);
            return state->outputs;
        }

        std::unique_ptr<Input> openInput (const juce::String& id, Receiver receiver) override
        {
            std::lock_guard<std::mutex> g (state->lock);
            state->open[id] = std::move (receiver);
            return std::make_unique<OpenInput> (state, id);
        }

        std::unique_ptr<Output> openOutput (const juce::String& id) override
        {
            std::lock_guard<std::mutex> g (state->lock);
            for (const auto& o : state->outputs)
                if (o.identifier == id)
                {
                    state->openedOutputs.add (id);
                    return std::make_unique<OpenOutput> (state, id);
                }
            return nullptr;
        }

    private:
        std::shared_ptr<State> state;
    };

    struct OpenInput : MidiDevices::Input
    {
        OpenInput (std::shared_ptr<State> s, juce::String i) : state (std::move (s)), id (std::move (i)) {}
        ~OpenInput() override
        {
            std::lock_guard<std::mutex> g (state->lock);
            state->open.erase (id);
        }
        std::shared_ptr<State> state;
        juce::String id;
    };

    struct OpenOutput : MidiDevices::Output
    {
        OpenOutput (std::shared_ptr<State> s, juce::String i) : state (std::move (s)), id (std::move (i)) {}
        void send (const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> g (state->lock);
            state->sent[id].emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }
        std::shared_ptr<State> state;
        juce::String id;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    std::unique_ptr<MidiDevices> devices() { return std::make_unique<Devices> (state); }

    /// Adds an input (and an output of the same name unless told otherwise).
    void plug (const juce::String& id, const juce::String& name, bool withOutput = true)
    {
        {
            std::lock_guard<std::mutex> g (state->lock);
            state->inputs.add ({ id, name });
            if (withOutput)
                state->outputs.add ({ "out-" + id, name });
        }
    }

    /// Tells the controller the device list changed.
    void changed()
    {
        if (state->devices != nullptr && state->devices->onChange)
            state->devices->onChange();
    }

    /// Sends raw bytes from an input on a thread of its own, as a device's MIDI thread
    /// would; false when the input is not open.
    bool inject (const juce::String& id, std::vector<uint8_t> bytes)
    {
        MidiDevices::Receiver receiver;
        {
            std::lock_guard<std::mutex> g (state->lock);
            auto it = state->open.find (id);
            if (it == state->open.end())
                return false;
            receiver = it->second;
        }
        std::thread t ([&] { receiver (id, juce::MidiMessage (bytes.data(), (int) bytes.size())); });
        t.join();
        return true;
    }

    /// Injects and lets the posted call run.
    void play (const juce::String& id, std::vector<uint8_t> bytes)
    {
        EXPECT_TRUE (inject (id, std::move (bytes))) << id;
        drainMessages();
    }

    std::vector<std::vector<uint8_t>> sentTo (const juce::String& outputId)
    {
        std::lock_guard<std::mutex> g (state->lock);
        return state->sent[outputId];
    }

    void clearSent()
    {
        std::lock_guard<std::mutex> g (state->lock);
        state->sent.clear();
    }
};
}
