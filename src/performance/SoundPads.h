#pragma once
#include "audio/RealtimeHandoff.h"
#include "core/JuceBase.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace lumo
{
/** The six sounds the program makes itself, in pad order. */
enum class BuiltInSound : int
{
    airHorn = 0,
    siren,
    laser,
    riser,
    noise,
    boom
};
inline constexpr std::array<BuiltInSound, 6> allBuiltInSounds { BuiltInSound::airHorn, BuiltInSound::siren, BuiltInSound::laser,
                                                                BuiltInSound::riser,   BuiltInSound::noise, BuiltInSound::boom };
/// "Air horn", "Siren", ...; empty for any other value.
juce::String soundTitle (BuiltInSound sound);
/// The stored word: "airHorn", "siren", "laser", "riser", "noise", "boom"; empty for any other value.
juce::String soundRawValue (BuiltInSound sound);
/// Synthesises a built-in sound at the rate as one mono array (finished: peak 0.7, 4 ms fades).
std::vector<float> makeBuiltInSound (BuiltInSound sound, double rate);

/** Six hold-to-play pads over the master: a press starts the pad's sample from the
    beginning and repeats it while held, a release fades it out over 18 ms.

    Audio thread: getNextAudioBlock (prepareToPlay runs where the engine prepares its
    sources and only calls onRateChange). Everything else runs on the message thread;
    samples and presses reach the audio thread through atomics. */
class SoundPads : public juce::AudioSource
{
public:
    static constexpr int numPads = 6;
    static constexpr double maxSeconds = 30.0;

    struct Sample
    {
        juce::AudioBuffer<float> audio;
    };

    /// waitForAudio: the engine's two-callback wait, before an old sample is released
    /// (null: the pads wait for their own callbacks).
    explicit SoundPads (double sampleRate = 44100.0, std::function<void()> waitForAudio = {});
    ~SoundPads() override;

    /// Called from prepareToPlay with a new device rate; the owner rebuilds the pads.
    std::function<void (double)> onRateChange;

    // ---- message thread -------------------------------------------------------------

    void setBuffer (juce::AudioBuffer<float> buffer, int pad);
    void setBuiltIn (BuiltInSound sound, int pad);
    /// Reads a file into the pad (resampled to the pads' rate); empty on success, else the reason.
    juce::String setFile (const juce::File& file, int pad);
    /// Starts a pad that has a sample and is not held; false when nothing happened.
    bool press (int pad);
    /// Releases a held pad; false when it was not held.
    bool release (int pad);
    bool isHeld (int pad) const noexcept { return pad >= 0 && pad < numPads && held[(size_t) pad]; }
    const Sample* sample (int pad) const noexcept { return pad >= 0 && pad < numPads ? samples[(size_t) pad].get() : nullptr; }
    double sampleRate() const noexcept { return rate.load(); }
    void setSampleRate (double r) noexcept
    {
        if (r > 0)
            rate.store (r);
    }
    void setLevel (double v) noexcept { level.store ((float) juce::jlimit (0.0, 1.0, v)); }
    float getLevel() const noexcept { return level.load(); }
    /// The largest output sample since the last call; resets it.
    float takePeak() noexcept { return peak.exchange (0.0f); }

    static const juce::String unreadable;
    static juce::String tooLong();

    // ---- audio thread -----------------------------------------------------------------

    void prepareToPlay (int samplesPerBlock, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    struct Voice
    {
        const Sample* sample = nullptr;
        int lastEvent = 0;
        bool playing = false, releasing = false;
        int position = 0;
        float envelope = 0.0f;
    };

    std::atomic<double> rate;
    std::function<void()> waitForAudio;
    std::array<std::shared_ptr<Sample>, numPads> samples;
    std::array<bool, numPads> held {};
    std::array<int, numPads> counter {};
    std::array<std::atomic<const Sample*>, numPads> live {};
    /// Counts the callbacks; a replaced sample is freed once they are past it.
    RealtimeHandoff handoff;
    std::array<std::atomic<int>, numPads> event {};
    std::atomic<float> level { 0.8f }, peak { 0.0f };

    std::array<Voice, numPads> voices {};
    float previousLevel = 0.8f;
};
}
