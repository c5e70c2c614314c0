#pragma once
#include "render/MixLimiter.h"
#include "render/MixRenderer.h"
#include "core/Liveness.h"
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

class DeckEngine;

/** Plays a mix in the mix editor: an audio source that stays added to the live
    engine for the player's whole life, fed by its own "mix render" thread,
    which renders ahead in 2048-frame blocks through a look-ahead limiter into a
    lock-free FIFO. The engine's callback only copies from that FIFO.

    Message thread: construction, start, pause, the position and flags, destruction.
    Render thread: run (the only user of the renderer and the limiter while it
    runs, and the FIFO's only writer). Audio thread: getNextAudioBlock (the FIFO's
    only reader; never waits) and prepareToPlay. The render thread is always joined
    before the renderer, the limiter or the FIFO are reset or freed. */
class MixPlayer : public juce::AudioSource, private juce::Thread
{
public:
    static constexpr int fifoFrames = 65536;
    static constexpr int renderBlock = 2048;

    /// Adds itself to the engine.
    explicit MixPlayer (DeckEngine& engine, ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);
    /// Leaves the engine, then joins the render thread.
    ~MixPlayer() override;

    /// Plays the mix laid out by timeline (files: entry id to audio file) from a time
    /// in seconds (negative means 0), at the engine's current rate.
    void start (const ombrex::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double seconds);
    /// Stops playing and keeps the position.
    void pause();

    /// Mix time in seconds of the next frame the engine will hear.
    double positionSeconds() const;
    /// The callback plays from the FIFO.
    bool isPlaying() const noexcept { return playing.load(); }
    /// The whole mix, its tail and the limiter's delay were played.
    bool isFinished() const noexcept { return finished.load(); }
    /// The render thread has written the last frame into the FIFO. Any thread.
    bool isRenderDone() const noexcept { return renderDone.load(); }
    /// The rate the current renderer renders at.
    double renderRate() const noexcept { return sampleRate.load(); }
    /// Frames rendered ahead and waiting in the FIFO. Any thread.
    int bufferedFrames() const noexcept { return fifo.getNumReady(); }
    /// The lowest limiter gain since the last call (1 when nothing was limited).
    float takePeakGain() noexcept { return peakGain.exchange (1.0f); }
    /// The limiter's lowest gain in decibels (20 log10, floored at -60), for logging.
    static double gainDecibels (float gain) noexcept;
    /// Message thread: the renderer's two voices after its last block; both idle
    /// before the first start.
    std::array<MixRenderer::VoiceStatus, 2> voiceStatus() const
    {
        return renderer != nullptr ? renderer->status() : std::array<MixRenderer::VoiceStatus, 2> {};
    }

    /// Message thread: called after the player restarted itself because the device
    /// rate changed while it played.
    std::function<void()> onRestarted;

    // juce::AudioSource
    void prepareToPlay (int samplesPerBlockExpected, double rate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    DeckEngine& engine;
    ombrex::TimeStretcherFactory makeStretcher;
    std::unique_ptr<MixRenderer> renderer;
    juce::AbstractFifo fifo { fifoFrames };
    juce::AudioBuffer<float> ring { 2, fifoFrames };
    juce::AudioBuffer<float> block { 2, renderBlock };
    juce::SpinLock lock;
    std::atomic<bool> playing { false }, renderDone { false }, finished { false };
    std::atomic<juce::int64> samplesPlayed { 0 };
    std::atomic<double> preparedRate { 44100.0 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<float> peakGain { 1.0f };
    MixLimiter limiter;
    double startSeconds = 0.0;
    /// What the last start played, so a device rate change can render it again.
    std::optional<ombrex::MixTimeline> lastTimeline;
    std::map<std::string, juce::File> lastFiles;
    ombrex::Liveness liveness;

    void run() override;
    void stopRendering();
    void write (int frames);
    void restartAtDeviceRate();
    double engineRate() const;
};
