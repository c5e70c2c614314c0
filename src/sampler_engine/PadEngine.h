#pragma once
#include "audio/LoopCapture.h"
#include "audio/QueuedAudioWriter.h"
#include "audio/RealtimeHandoff.h"
#include "sampler_engine/Arpeggiator.h"
#include "sampler_engine/BusEffect.h"
#include "sampler_engine/BusEq.h"
#include "sampler_engine/ChainEffect.h"
#include "sampler_engine/InstrumentVoice.h"
#include "sampler_engine/Limiter.h"
#include "sampler_engine/PadSound.h"
#include "sampler_engine/PadVoiceStages.h"
#include "sampler/StepClock.h"
#include "audio/Biquad.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ombrex::sampler
{
/** The real-time player of the pads kit: 416 pads played by hand, by MIDI, by the step
    sequencer and song and by per-pad arpeggiators, through 32 voices, up to 16 pad effect
    racks, four buses (equaliser, level, pan, ducking, XY) and the master (rack, glue,
    volume, limiter), with four modulators and the automation lanes moving
    pad and bus settings. An added source of the live engine; offline renders pull blocks from a
    private instance with their own clock.

    Audio thread: getNextAudioBlock only. Every other member runs on the message thread,
    which hands over through the event queue, the triple-buffered LabState, the per-pad
    Sound pointers and single atomic words; nothing is locked. */
class PadEngine : public juce::AudioSource
{
public:
    /// `clock` gives the live engine's sample time of the piece being rendered;
    /// `waitForCallback` blocks until the device has run callbacks past the call (null:
    /// the engine waits for its own callbacks); the engine and its capture use it.
    PadEngine (std::function<long long()> clock, std::function<void()> waitForCallback);
    ~PadEngine() override;

    //==============================================================================
    // Message thread: hand-offs.

    /// Queues one pad event (255 can wait). When the queue is full a press is dropped;
    /// a release is kept as a per-pad flag instead, so no note can stick.
    void push (const Event& event);

    void setStep (int bank, int pad, int step, unsigned char velocity);
    void setLock (int bank, int pad, int step, const StepLock& lock);
    void setKnobLock (int bank, int pad, int step, const KnobLock& knobs);
    void setAutomation (int bank, int lane, const ModTarget& target, const std::array<float, maxSteps>& values);
    void setSong (const std::vector<SongEntry>& song, bool loop);

    /// Writes the spare parameter block and swaps it in as the latest.
    void publish (const LabState& lab);

    /// Replaces one pad's sound; see setSounds.
    void setSound (int pad, std::unique_ptr<Sound> sound);
    /// Replaces many pads' sounds at once: every pointer is exchanged first, then one
    /// wait, then the whole batch is freed. A replaced sound the audio thread may still
    /// hold (the wait timed out) goes on a retire list instead of being freed.
    void setSounds (std::vector<std::pair<int, std::unique_ptr<Sound>>> batch);
    /// From now on every block of the kit's output (without the click) is written to
    /// `writer` (null: none), which `owner` keeps alive. The owner it replaces is released
    /// once no callback can still be writing to its writer: here, after the engine's wait,
    /// or else by a later collectRetired. True when it was released here.
    bool setRecorder (QueuedAudioWriter* writer, std::shared_ptr<void> owner);
    /// The writer blocks go to, or null.
    const QueuedAudioWriter* currentRecorder() const noexcept { return recorder.load(); }
    /// Frees retired sounds and recorders once the callback has moved past them (the studio's timer).
    void collectRetired();
    int retiredCount() const noexcept { return handoff.retiredCount(); }

    //==============================================================================
    // Shared words: the studio writes them on the message thread, the audio thread reads
    // them and the screens read them through a const engine. Each is one atomic word.

    // Transport.
    void setPlaying (bool on) noexcept { playing.store (on); }
    /// Whether the pattern or the song runs (a song that ends stops it on the audio thread).
    bool isPlaying() const noexcept { return playing.load(); }
    /// The engine time the pattern starts at, taken by the next block (-1: none).
    void setStartAt (long long time) noexcept { startAt.store (time); }
    void setBpm (double bpm) noexcept { tempo.store (bpm); }
    double bpm() const noexcept { return tempo.load(); }
    void setSwing (double swing) noexcept { swingAmount.store (swing); }
    double swing() const noexcept { return swingAmount.load(); }
    void setVolume (float volume) noexcept { masterVolume.store (volume); }
    float volume() const noexcept { return masterVolume.load(); }
    void setFill (bool on) noexcept { fill.store (on); }
    bool isFilling() const noexcept { return fill.load(); }
    void setSongMode (bool on) noexcept { songMode.store (on); }
    bool isSongMode() const noexcept { return songMode.load(); }
    void setMetronome (bool on) noexcept { metronome.store (on); }
    bool isMetronomeOn() const noexcept { return metronome.load(); }
    /// The engine time the count-in clicks from (-1: no count-in).
    void setCountInFrom (long long time) noexcept { countInStart.store (time); }
    long long countInFrom() const noexcept { return countInStart.load(); }

    // Banks: the layers that play, a queued switch, each bank's length.
    void setLayerMask (uint32_t banks) noexcept { layers.store (banks); }
    uint32_t layerMask() const noexcept { return layers.load(); }
    /// The layers to switch to at the end of the switch length (0: none queued; the audio
    /// thread clears it once it switched).
    void setPendingLayerMask (uint32_t banks) noexcept { pendingLayers.store (banks); }
    uint32_t pendingLayerMask() const noexcept { return pendingLayers.load(); }
    void setSwitchLength (int steps) noexcept { switchLength.store (steps); }
    void setBankLength (int bank, int steps) noexcept { bankLengths[(size_t) bank].store (steps); }
    int bankLength (int bank) const noexcept { return bankLengths[(size_t) bank].load(); }

    // Mutes and solos, one bit a pad of the bank.
    void setMuteMask (int bank, uint16_t pads) noexcept { muteMasks[(size_t) bank].store (pads); }
    void setMixMuteMask (int bank, uint16_t pads) noexcept { mixMuteMasks[(size_t) bank].store (pads); }
    uint16_t mixMuteMask (int bank) const noexcept { return mixMuteMasks[(size_t) bank].load(); }
    void setSoloMask (int bank, uint16_t pads) noexcept { soloMasks[(size_t) bank].store (pads); }
    uint16_t soloMask (int bank) const noexcept { return soloMasks[(size_t) bank].load(); }
    /// The pad heard alone while it is being edited (one bit), 0 for none.
    void setFocusMask (uint16_t pads) noexcept { focusedPads.store (pads); }
    uint16_t focusMask() const noexcept { return focusedPads.load(); }

    // The XY performance effect.
    void setXYOn (bool on) noexcept { xyOn.store (on); }
    bool isXYOn() const noexcept { return xyOn.load(); }
    /// The pad's position, 0..1 each: x first, then y.
    void setXYPosition (float x, float y) noexcept
    {
        xyX.store (x);
        xyY.store (y);
    }
    struct XYPosition
    {
        float x, y;
    };
    XYPosition xyPosition() const noexcept { return { xyX.load(), xyY.load() }; }
    /// The bus the XY effect sits on, -1 the master.
    void setXYBus (int bus) noexcept { xyTarget.store (bus); }
    int xyBus() const noexcept { return xyTarget.load(); }

    //==============================================================================
    // The kit's own output (without the click), captured for resampling.
    const lumo::LoopCapture& capture() const noexcept { return outputCapture; }
    /// Message thread: captures `frames` frames from engine time `start` (see LoopCapture::arm).
    void armCapture (long long start, int frames) { outputCapture.arm (start, frames); }
    /// Message thread: the finished capture, handed over; empty until one finished.
    juce::AudioBuffer<float> takeCapture() { return outputCapture.takeResult(); }

    //==============================================================================
    // Words published by the audio thread.

    /// The pattern's step (-1 stopped); the studio clears it when it stops the pattern.
    long long currentStep() const noexcept { return publishedStep.load(); }
    void clearCurrentStep() noexcept { publishedStep.store (-1); }
    /// The song entry playing, -1 for none, and the step it started on.
    int songIndex() const noexcept { return songEntry.load(); }
    long long entryStart() const noexcept { return songEntryStart.load(); }
    /// The engine time of the running pattern's step 0.
    long long patternOrigin() const noexcept { return originOut.load(); }
    /// The pad each voice plays, -1 for a free voice (the painters read relaxed).
    static constexpr int voiceCount = 32;
    int voicePad (int voice, std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        return voicePads[(size_t) voice].load (order);
    }
    /// Each modulator's latest output.
    float modValue (int modulator) const noexcept { return modValues[(size_t) modulator].load(); }
    /// The fractional step the automation lanes play, -1 while stopped.
    double automationStep() const noexcept { return automationPlayhead.load(); }
    /// A bus's ducking: the side signal's level (dB) and the gain taken off (dB, ≤ 0).
    float duckLevel (int bus) const noexcept { return duckLevels[(size_t) bus].load(); }
    float duckReduction (int bus) const noexcept { return duckReductions[(size_t) bus].load(); }

    /// Peak meters of the buses and the pads: the audio thread raises them, the screens'
    /// meters take them (back to 0) when they poll.
    void raiseBusPeak (int bus, float peak) noexcept { raise (busPeaks[(size_t) bus], peak); }
    float busPeak (int bus) const noexcept { return busPeaks[(size_t) bus].load(); }
    float takeBusPeak (int bus) noexcept { return busPeaks[(size_t) bus].exchange (0.0f); }
    void raisePadPeak (int pad, float peak) noexcept { raise (padPeaks[(size_t) pad], peak); }
    float takePadPeak (int pad) noexcept { return padPeaks[(size_t) pad].exchange (0.0f); }

    /// The level history the wave strip draws: ringSize levels of the master or the
    /// watched pad, the next written at historyWrite (the painters read relaxed).
    static constexpr int ringSize = 400;
    /// Message thread: the pad the watched history follows (-1: none).
    void setWatchedPad (int slot) noexcept { watchedPad.store (slot); }
    int historyWrite() const noexcept { return ringWrite.load(); }
    float historyLevel (int slot, bool watched, std::memory_order order = std::memory_order_seq_cst) const noexcept
    {
        return (watched ? padRing : masterRing)[(size_t) slot].load (order);
    }

    /// Fractional step of the running pattern at sample time t (any thread).
    double stepPosition (long long t) const noexcept;

    //==============================================================================
    /// Sizes the buffers and the effects' delay lines for the rate (allocates; never on
    /// the audio thread). Until the first call the engine renders nothing; an engine
    /// told to wait for its first sound only takes the rate (see waitForFirstSound).
    void prepareToPlay (int blockSize, double rate) override;
    /// Message thread, before the first prepareToPlay: the engine makes its buffers and
    /// the effects' delay lines (tens of megabytes) only when it is first to sound, at its
    /// first push or prepareForSound, not when the device starts. Until then it renders
    /// nothing. For the live kit, which most sessions never play.
    void waitForFirstSound() noexcept { waitsForSound = true; }
    /// Message thread: makes what prepareToPlay deferred, at the device's rate, before
    /// anything that sounds reaches the audio thread (allocates). At once when the engine
    /// was prepared before or nothing was deferred; without a device yet, the next
    /// prepareToPlay makes it.
    void prepareForSound();
    /// Whether the engine's buffers and effects are made (it renders).
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    void releaseResources() override {}
    /// Audio thread: mixes the kit's output into the region (adds to what is there).
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    double getRate() const noexcept { return rate; }

private:
    // Shared words written by the message thread (see the operations above).
    std::array<std::atomic<int32_t>, maxBanks> bankLengths;
    std::array<std::atomic<uint16_t>, maxBanks> muteMasks {}, mixMuteMasks {}, soloMasks {};
    std::atomic<uint16_t> focusedPads { 0 };
    std::atomic<bool> playing { false }, fill { false };
    std::atomic<long long> startAt { -1 };
    std::atomic<double> tempo { 120.0 }, swingAmount { 0.0 };
    std::atomic<float> masterVolume { 0.85f };
    std::atomic<uint32_t> layers { 1 }, pendingLayers { 0 };
    std::atomic<int32_t> switchLength { 16 };
    std::atomic<bool> songMode { false }, songLoop { true };
    std::atomic<bool> metronome { false };
    std::atomic<long long> countInStart { -1 };
    std::atomic<int32_t> watchedPad { -1 };
    std::atomic<bool> xyOn { false };
    std::atomic<float> xyX { 0.5f }, xyY { 0.0f };
    std::atomic<int32_t> xyTarget { -1 };
    lumo::LoopCapture outputCapture;

    // Words published by the audio thread.
    std::atomic<long long> publishedStep { -1 };
    std::atomic<int32_t> songEntry { -1 };
    std::atomic<long long> songEntryStart { 0 }, originOut { 0 };
    std::array<std::atomic<int32_t>, voiceCount> voicePads;
    std::array<std::atomic<float>, busCount> busPeaks {};
    std::array<std::atomic<float>, padCount> padPeaks {};
    std::array<std::atomic<float>, ringSize> masterRing {}, padRing {};
    std::atomic<int32_t> ringWrite { 0 };
    std::array<std::atomic<float>, modCount> modValues {};
    std::atomic<double> automationPlayhead { -1.0 };
    std::array<std::atomic<float>, busCount> duckLevels {}, duckReductions {};

    static void raise (std::atomic<float>& peak, float value) noexcept
    {
        if (value > peak.load (std::memory_order_relaxed))
            peak.exchange (value);
    }

    struct Voice
    {
        const Sound* sound = nullptr;
        int pad = 0;
        double position = 0, semitones = 0;
        float velocity = 0;
        bool held = false, isNew = false;
        int delay = 0, fade = -1, stopAt = -1, length = -1;
        uint32_t serial = 0;
        StepLock lock {};
        KnobLock knobs {};
        bool instrument = false;
        inst::Voice inst;
        PadEnvelope envelope;
        GainRamp gain;
        PadFilter filter;
        PadEqualiser eq;
    };

    struct PendingHit
    {
        long long time = 0;
        int pad = 0;
        float velocity = 0;
        int length = -1;
        uint64_t lock = 0;
        KnobLock knobs {};
    };

    struct BusState
    {
        juce::AudioBuffer<float> chainIn, directIn;
        bool active = false, directUsed = false;
        int silence = 0;
        float prevGain[2] { 0, 0 };
        std::array<ChainEffect, chainLength> chain;
        BusEq eq;
        float duckEnvelope = 0, duckGain = 1;
    };

    struct PadRack
    {
        std::array<BusEffect, rackSlotCount> effects;
        std::array<bool, rackSlotCount> wasOn {};
        int pad = -1;
        int silence = 0;
        float chainRatio = 1, prevGain = 1;
        juce::AudioBuffer<float> chainIn, directIn;
        bool hasInput = false;
    };

    static constexpr int maxVoices = voiceCount;
    static constexpr int sliceFrames = 64;
    static constexpr int maxPending = 256;
    static constexpr int fifoSize = 256;
    static constexpr int releaseWords = (padCount + 63) / 64;

    std::function<long long()> clock;
    double rate = 44100;

    // Queue and release flags.
    juce::AbstractFifo fifo { fifoSize };
    std::array<Event, fifoSize> events {};
    std::array<std::atomic<uint64_t>, releaseWords> releasePending {};

    // Triple buffer.
    std::array<std::unique_ptr<LabState>, 3> labs;
    std::atomic<int> latest { 1 }, spare { 2 };
    int active = 0;

    // Sounds and their retirement: the handoff counts the callbacks.
    std::array<std::atomic<const Sound*>, padCount> sounds {};
    RealtimeHandoff handoff;
    std::atomic<QueuedAudioWriter*> recorder { nullptr };
    std::shared_ptr<void> recorderOwner;

    // Pattern words.
    std::vector<std::atomic<uint8_t>> steps;
    std::vector<std::atomic<uint64_t>> stepLocks, knobLocks;
    std::array<std::atomic<uint32_t>, maxBanks * maxLanes> automationTargets {};
    std::vector<std::atomic<float>> automationValues;
    std::array<std::atomic<uint32_t>, maxSongEntries> songWords {};
    std::atomic<int32_t> songLength { 0 };

    // Preparation (message thread; the audio thread reads only `ready`).
    bool waitsForSound = false, soundWanted = false;
    int preparedBlock = 0;
    std::atomic<bool> ready { false };
    void prepareNow();

    // Audio-thread state.
    std::array<Voice, maxVoices> voices;
    uint32_t startCounter = 0;
    std::array<PendingHit, maxPending> pending {};
    int pendingCount = 0;
    StepClock seqClock;
    long long nextStep = 0, aheadStep = 0, switchStep = -1;
    int songPosition = 0;
    long long songStart = 0;
    uint32_t pendingMaskNow = 0;
    bool fillNow = false;
    std::array<BusState, busCount> buses;
    std::array<PadRack, padRackCount> racks;
    std::array<BusEffect, rackSlotCount> masterEffects;
    std::array<bool, rackSlotCount> masterWasOn {};
    std::array<BusEffect, 3> xyEffects; // filter, echo, reverb
    juce::AudioBuffer<float> xyScratch;
    float xyWet = 0;
    juce::AudioBuffer<float> scratch, instBuffer;
    std::array<float, padCount> sideLevels {};
    float watchedLevel = 0;
    float glueEnvelope = 0;
    Limiter limiter;
    float ringMaster = 0, ringPad = 0;
    int ringFrames = 0;
    int clickLeft = 0, clickIndex = 0, clickDelay = 0;
    double clickPhase = 0, clickFrequency = 1760;

    const LabState& lab() const noexcept { return *labs[(size_t) active]; }
    size_t wordIndex (int bank, int pad, int step) const noexcept
    {
        return (size_t) ((bank * padsPerBank + pad) * maxSteps + step);
    }

    // Voices (PadVoices.cpp).
    void startVoice (int pad, float velocity, double semitones, int delay, int length, const StepLock& lock,
                     const KnobLock& knobs, bool arpNote) noexcept;
    void releaseVoices (int pad, double note) noexcept;
    void renderVoice (Voice& voice, int frames) noexcept;
    void enterRelease (Voice& voice) noexcept;
    /// The voice's left and right gains for this slice: velocity, level, pan, mutes and solos.
    std::array<float, 2> voiceGains (const Voice& voice, const PadLab& pad) const noexcept;
    /// Renders an instrument voice's slice from frame `from` into the mono scratch buffer.
    const float* renderInstrument (Voice& voice, int from, int frames) noexcept;
    /// A sample voice's countdown and play position before a frame: its note length runs
    /// out into the release, a loop wraps; false once the sample has ended.
    bool sampleContinues (Voice& voice, const Sound& sound, int frames) noexcept;
    /// Counts down to a cut due within the slice, which starts the fade-out.
    void cutWhenDue (Voice& voice) noexcept;
    /// The envelope's level through the fade-out, which it counts down; false once faded out.
    bool fadeContinues (Voice& voice, float& level) noexcept;
    /// The pad rack or bus the voice plays into, marked as having sound.
    VoiceOutput outputFor (const Voice& voice, const PadLab& pad) noexcept;
    /// Publishes the slice's peak to the meters.
    void meterVoice (int pad, float peak) noexcept;

    // Arpeggiators (PadArpeggiator.cpp).
    std::array<arp::State, padCount> arps {};
    void arpPress (int pad, float velocity, double note, long long time, long long releaseAt) noexcept;
    void arpRelease (int pad, double note) noexcept;
    void runArpeggiators (long long t0, int n) noexcept;

    // Modulators and automation (PadModulators.cpp).
    struct Override
    {
        int kind = 0, index = 0;
        double value = 0;
    };
    std::array<double, modCount> modPhase {}, modAmount {};
    std::array<float, modCount> modOutput {};
    std::array<bool, modCount> modRetrigger {};
    double sliceBeat = 0; ///< beats at the current slice's first frame (the chain effects' clock)
    std::array<Override, 64> overrides {};
    int overrideCount = 0;
    void runModulators (long long t, int m) noexcept;
    /// Σ modulator amounts aimed at the target + Σ (override − base) of its overrides.
    double modulation (ModTargetKind kind, int index, double base) const noexcept;
    /// The level term of a pad: Σ amounts + Σ (override / gain − 1).
    double levelModulation (int pad, double gain) const noexcept;
    /// A voice's instrument knobs for this slice: patch, overrides, knob locks, amounts.
    std::array<float, knobCount> instrumentKnobs (int pad, const KnobLock& knobs) const noexcept;

    // Sequencer (PadSequencer.cpp).
    void runSequencer (long long t0, int n) noexcept;
    void playStep (long long k, long long T, bool negative, long long t0, int n) noexcept;
    bool songAdvance (long long step, int& position, long long& start) const noexcept;
    void startPending (long long t0, int n) noexcept;

    // Mix.
    void handleEvents (long long t0) noexcept;
    void renderSlice (long long t, int offset, int m) noexcept;
    void mixBuses (int offset, int m) noexcept;
    void runSidechains (const LabState& state, int m) noexcept;
    void renderPadRacks (const LabState& state, int m) noexcept;
    void applyRack (float* left, float* right, int m) noexcept;
    void applyXY (float* left, float* right, int m) noexcept;
    void runClick (long long t0, int n, const juce::AudioSourceChannelInfo& info) noexcept;
};
}
