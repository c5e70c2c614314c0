#pragma once
#include <atomic>
#include <cstdint>

/** What came of asking for a microphone to be switched on: it is on, there is no input
    to open (no input device, or one without input channels), the system refused access,
    or nothing here can switch it (no live decks). */
enum class MicAnswer
{
    on,
    noInput,
    refused,
    unavailable
};

/** The parameter block of one microphone, handed over as one unit. */
struct MicParams
{
    float gainDb = 0.0f;
    bool lowCut = true;
    float eqLow = 0.0f, eqMid = 0.0f, eqHigh = 0.0f; ///< -1 .. +1 of the equaliser's range
    bool gate = true;
    float gateThresholdDb = -50.0f;
    bool compressor = true;
};

/** One microphone channel's controls: single atomics the message thread stores and
    the audio thread loads once per slice (signal and meter go the other way), and
    the parameter block, which the message thread replaces whole. Every switch is
    sequentially consistent, as plain atomic assignments are.

    Message thread: the setters but setSignal and setMeter, and setParams. Audio thread:
    setSignal, setMeter, fetchParams and the readers. */
class MicControls
{
public:
    void setOn (bool on) noexcept { switchedOn.store (on); }
    bool isOn() const noexcept { return switchedOn.load(); }
    /// Where the microphone is heard: the speakers, the show (recording and broadcast), the headphones.
    void setToSpeakers (bool on) noexcept { speakers.store (on); }
    bool toSpeakers() const noexcept { return speakers.load(); }
    void setToShow (bool on) noexcept { show.store (on); }
    bool toShow() const noexcept { return show.load(); }
    void setToPhones (bool on) noexcept { phones.store (on); }
    bool toPhones() const noexcept { return phones.load(); }
    /// The fader, 0..1.
    void setLevel (float level) noexcept { fader.store (level); }
    float level() const noexcept { return fader.load(); }
    /// Device input channels, -1 for none.
    void setInputLeft (int32_t channel) noexcept { left.store (channel); }
    int32_t inputLeft() const noexcept { return left.load(); }
    void setInputRight (int32_t channel) noexcept { right.store (channel); }
    int32_t inputRight() const noexcept { return right.load(); }

    /// Audio thread: whether the input carries sound.
    void setSignal (bool heard) noexcept { signal.store (heard); }
    bool hasSignal() const noexcept { return signal.load(); }
    /// Audio thread: the level meter's reading.
    void setMeter (float reading) noexcept { meterReading.store (reading); }
    float meter() const noexcept { return meterReading.load(); }

    /// Writes the whole parameter block (spin lock, then a new version).
    void setParams (const MicParams& params) noexcept;
    /// Copies the block into `into` when its version is not `version` and the
    /// message thread is not writing it right now (the audio thread never waits);
    /// true when it copied (and updated `version`).
    bool fetchParams (MicParams& into, int32_t& version) noexcept;

private:
    std::atomic<bool> switchedOn { false };
    std::atomic<bool> speakers { false }, show { true }, phones { false };
    std::atomic<bool> signal { false };
    std::atomic<float> fader { 0.8f };
    std::atomic<float> meterReading { 0.0f };
    std::atomic<int32_t> left { -1 }, right { -1 };

    std::atomic<int32_t> paramLock { 0 };
    MicParams pending;
    std::atomic<int32_t> pendingVersion { 1 };
};
