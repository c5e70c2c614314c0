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
    the parameter block, which the message thread replaces whole.

    Message thread: setParams. Audio thread: fetchParams. */
class MicControls
{
public:
    std::atomic<bool> on { false };
    std::atomic<bool> toSpeakers { false }, toShow { true }, toPhones { false };
    std::atomic<bool> signal { false }; ///< written by the audio thread: the input carries sound
    std::atomic<float> level { 0.8f };
    std::atomic<float> meter { 0.0f };                        ///< written by the audio thread
    std::atomic<int32_t> inputLeft { -1 }, inputRight { -1 }; ///< device input channels, -1 for none

    /// Writes the whole parameter block (spin lock, then a new version).
    void setParams (const MicParams& params) noexcept;
    /// Copies the block into `into` when its version is not `version` and the
    /// message thread is not writing it right now (the audio thread never waits);
    /// true when it copied (and updated `version`).
    bool fetchParams (MicParams& into, int32_t& version) noexcept;

private:
    std::atomic<int32_t> paramLock { 0 };
    MicParams pending;
    std::atomic<int32_t> pendingVersion { 1 };
};
