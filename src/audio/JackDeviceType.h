#pragma once
#include "audio/SoundServerProbe.h"
#include "core/JuceBase.h"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

/** The framework's JACK device type, which lets its JACK client library talk to the server
    only once the sound server probe has found that the server answers: a server that has
    stopped answering would hold the message thread inside the library for as long as it is
    stopped (the start's device opening, a lost device's reopening, the audio settings).
    While the probe finds no server, or one that doesn't answer, the type lists no devices
    and opens none, and its last answer says why. The framework scans every type twice in a
    row at the start and opens a device right after: an answer, and a scan made on it, are
    kept for a moment, so one probe serves them all.

    Its devices ask the same before they open, close or go (a switch of output, a
    microphone's inputs, another sample rate): a device of a server that stopped answering
    is left as it is, its client never closed, instead of holding the thread that closes it.
    The quit's close, which runs on a thread it waits for a bounded time, closes without
    asking (closeWithoutAsking).

    Message thread, as the device manager that owns it, but for the quit's close. */
class JackDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    using Ask = std::function<SoundServerProbe::Answer()>;
    /// How long an answer and a scan made on it are kept unless told otherwise.
    static constexpr int standardKeptMs = 2000;

    /// framework: the framework's own JACK type, which this one works through; ask: the
    /// probe; keptMs: how long an answer and a scan are kept.
    JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> framework, Ask ask, int keptMs = standardKeptMs);
    ~JackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /// The probe's latest answer (unchecked before the first).
    SoundServerProbe::Answer lastAnswer() const noexcept { return answer; }
    /// Takes an answer the probe gave elsewhere (a check made away from the message
    /// thread) as the latest; a scan or an opening while it is kept goes by it.
    void takeAnswer (SoundServerProbe::Answer fresh);
    /// From now on its devices close and go without asking the probe (the quit's close).
    void closeWithoutAsking() noexcept { askBeforeClosing = false; }

private:
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<juce::AudioIODeviceType> framework;
    Ask ask;
    const std::chrono::milliseconds keptFor;
    SoundServerProbe::Answer answer = SoundServerProbe::Answer::unchecked;
    std::optional<Clock::time_point> answeredAt, scannedAt;
    bool scanned = false; ///< the framework's type holds the names of a scan
    bool askBeforeClosing = true;

    class Device;

    /// Whether the library may talk to the server now: asks the probe unless an answer is
    /// kept. A server that couldn't be checked is talked to, as before there was a probe.
    bool serverAnswers();
    bool kept (const std::optional<Clock::time_point>& when) const;
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
};
