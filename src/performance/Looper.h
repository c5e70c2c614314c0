#pragma once
#include "analysis/BeatGrid.h"
#include "audio/LoopCapture.h"
#include "audio/RealtimeHandoff.h"
#include "core/JuceBase.h"
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo
{
/** What the looper needs to know to arm a recording: the two decks as the engine
    sees them, the mixer and microphone state and the device's timing. A plain value,
    filled on the message thread from the live decks. */
struct RecordRequest
{
    struct DeckView
    {
        bool playing = false;
        std::optional<ombrex::BeatGrid> grid;
        /// Track position (seconds), the engine sample time of that position, playback rate.
        std::optional<std::tuple<double, long long, double>> clock;
    };
    std::array<DeckView, 2> decks;
    double crossfader = 0.0;     ///< -1 deck A .. 1 deck B
    int source = 0;              ///< 0 master, 1 microphone, 2 both
    bool micOn = false;          ///< either microphone is switched on
    double engineRate = 44100.0; ///< the engine's sample rate
    double looperRate = 44100.0; ///< the looper's sample rate
    int bars = 4;
    double micOffsetMs = 0.0;    ///< the microphone loop offset, -50..50
    long long deviceLatency = 0; ///< input + output latency of the open device, frames
};

/** The arming arithmetic's answer: where the recording starts, how long it is and how
    much later the microphone capture starts; or the sentence that tells the user why
    nothing was armed. */
struct RecordPlan
{
    juce::String error;
    juce::String errorTitle; ///< names the situation the error describes ("No deck playing")
    int deck = -1;
    long long start = 0;
    int length = 0;
    long long micDelay = 0;
    double seconds = 0.0;
    double bpm = 0.0;
    int bars = 0;
};

/// Message thread: plans a recording on the next beat of the deck to follow.
RecordPlan planRecording (const RecordRequest& request);
/// Frames the microphone capture starts after the master: offset plus device latency, never negative.
long long micDelayFrames (double engineRate, double offsetMs, long long deviceLatency);

inline const juce::String playDeckFirst = "Play a deck first. The looper records in time with the playing deck.";
inline const juce::String micFirst = "Turn on a MIC first: the looper is set to record the microphone.";
inline const juce::String micOffTitle = "No MIC on";

/** The looper: records 1, 2, 4 or 8 bars of the master and/or the microphones on the
    next beat and plays them back as a loop in phase with the recording; overdubs add
    layers from the loop's next start, with four undo steps.

    Audio thread: getNextAudioBlock (as an engine source), tap (master tap 0) and
    micTap (microphone tap 0). Everything else runs on the message thread. */
class Looper : public juce::AudioSource
{
public:
    enum State
    {
        empty = 0,
        waiting = 1,
        recording = 2,
        playing = 3,
        stopped = 4
    };
    static constexpr std::array<int, 4> barChoices { 1, 2, 4, 8 };
    static constexpr int maxUndo = 4;
    static constexpr int scratchFrames = 4096;

    struct Loop
    {
        juce::AudioBuffer<float> audio;
    };

    /// now: the engine's current sample time; may be empty.
    explicit Looper (std::function<long long()> now = {});
    ~Looper() override;
    /// Sets the engine's two-callback wait for the looper and both captures.
    void setWait (std::function<void()> wait);
    /// Loops replaced while a block could still read them, kept until it has moved on.
    int retiredCount() const noexcept { return handoff.retiredCount(); }

    // ---- message thread -----------------------------------------------------------

    /// Arms a recording from a plan (which must carry no error); any loop goes silent.
    void armRecording (const RecordPlan& plan);
    /// Arms an overdub from the loop's next start at least 50 ms ahead; false when
    /// nothing was armed (not playing, one pending, no loop).
    bool armOverdub (long long micDelay);
    /// Advances the state machine and frees the loops the audio thread has moved past
    /// (the owner's 33 ms timer).
    void update();
    void undoLayer();
    void clear();
    void stop();
    void resume();
    /// Capture progress while waiting or recording, loop position while playing, else 0.
    double progress() const;

    State state() const noexcept { return current; }
    int getSource() const noexcept { return source; }
    void setSource (int s) noexcept { source = juce::jlimit (0, 2, s); }
    bool overdubPending() const noexcept { return pendingOverdub; }
    int layerCount() const noexcept { return layers; }
    bool hasLoop() const noexcept { return loop != nullptr; }
    const Loop* currentLoop() const noexcept { return loop.get(); }
    double loopSeconds() const noexcept { return seconds; }
    int bars() const noexcept { return barCount; }
    long long recordStart() const noexcept { return startTime; }
    long long loopStartTime() const noexcept { return loopStart.load(); }
    double sampleRate() const noexcept { return rate.load(); }
    void setSampleRate (double r) noexcept
    {
        if (r > 0)
            rate.store (r);
    }
    float level() const noexcept { return gain.load(); }
    void setLevel (double v) noexcept { gain.store ((float) juce::jlimit (0.0, 1.0, v)); }

    /// Writes the loop as a 24-bit stereo WAV into the folder ("Loop <time>.wav", a
    /// number in brackets when taken). Answers the file, or the reason it could not.
    std::pair<juce::File, juce::String> saveLoop (const juce::File& folder, double fileRate) const;

    // ---- audio thread ---------------------------------------------------------------

    void prepareToPlay (int samplesPerBlock, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /// Master tap: feeds the master capture (without the loop during an overdub).
    void tap (const juce::AudioBuffer<float>& block, long long time) noexcept;
    /// Microphone tap: feeds the microphone capture.
    void micTap (const juce::AudioBuffer<float>& block, long long time) noexcept { micCapture.process (block, time); }

private:
    std::optional<juce::AudioBuffer<float>> takeCaptured (long long& end);
    void cancelOverdub();
    void publish (Loop* l);
    /// Frees loops once no block can read them: at once, after the engine's wait, or from
    /// the retire list at a later update when that wait gave up.
    void retire (std::vector<std::unique_ptr<Loop>> old);

    std::function<long long()> now;
    LoopCapture masterCapture, micCapture;
    RealtimeHandoff handoff;
    juce::AudioBuffer<float> scratch;
    std::atomic<bool> subtract { false };
    std::atomic<double> rate { 44100.0 };
    std::atomic<float> gain { 0.9f };
    std::atomic<Loop*> playingLoop { nullptr };
    std::atomic<long long> loopStart { 0 };
    std::atomic<long long> playPosition { -1 };

    // Audio thread only.
    float previousGain = 0.0f;
    /// What the latest block added to its buffer, from engine time renderedTime, so the
    /// master tap can take the loop out of an overdub without reading the loop again.
    juce::AudioBuffer<float> rendered;
    long long renderedTime = -1;
    int renderedFrames = 0;
    /// The loop's frames that follow the latest block, from engine time tailTime: a
    /// loop taken away fades out over them in the next block.
    juce::AudioBuffer<float> tail;
    long long tailTime = -1;
    int tailFrames = 0;

    // Message thread only.
    bool wantMaster = false, wantMic = false, pendingOverdub = false;
    int source = 0, layers = 0, barCount = 0;
    State current = empty;
    double seconds = 0.0;
    long long startTime = 0, overdubMicDelay = 0, recordMicDelay = 0;
    std::unique_ptr<Loop> loop;
    std::vector<std::unique_ptr<Loop>> undo;
};
}
