#pragma once
#include "analysis/BeatGrid.h"
#include "audio/DeckControls.h"
#include "audio/DeckEffectsChain.h"
#include "audio/SliceFrames.h"
#include "audio/TimeStretcher.h"
#include "stems/StemFile.h"
#include "core/JuceIncludes.h"
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class DeckEngine;

/** One of the engine's two playback decks.

    Message thread: load, post, the transport helpers, the voice settings and the
    continuous controls (stores only). Audio thread: drain, publishClock, render,
    processEQ, processFilterAndFx, processTransitionEcho, readInput, sampleAt.
    The message thread never changes what the audio thread reads in place: it
    posts commands or stores single atomics. */
class Deck
{
public:
    static constexpr int maxVoices = 6;
    static constexpr int queueSize = 128;
    static constexpr int stretchInputFrames = 65536;

    /** The decoded audio of one loaded track: the full mix or up to six stems as
        interleaved 16-bit stereo. Ready as soon as its buffers exist; decodedFrames
        grows as the decode thread fills it. */
    struct Media
    {
        int voiceCount = 1;
        std::atomic<bool> ready { false };
        std::atomic<bool> failed { false };
        std::atomic<bool> cancel { false };
        juce::int64 length = 0;       ///< frames of the longest voice (set before ready)
        double sampleRate = 44100.0;  ///< of the first file (set before ready)
        std::array<std::vector<int16_t>, maxVoices> voices;
        std::atomic<juce::int64> decodedFrames { 0 };

        /// Decodes the files into the voices, one file per voice (decode-pool thread).
        void decode (const std::vector<juce::File>& files);
    };

    enum class CommandType : int32_t { load = 0, play, pause, seek, nudge, scrub, setLoop, clearLoop, armStart, brake };

    /** A transport command, copied whole through the queue. */
    struct Command
    {
        CommandType type = CommandType::play;
        double value = 0.0;
        double secondValue = 0.0;
        int32_t deckIndex = 0;
        Media* media = nullptr;
    };
    static_assert (std::is_trivially_copyable_v<Command>);

    /** A replaced media waiting until the audio thread has consumed its replacement. */
    struct Retired
    {
        std::shared_ptr<Media> media;
        uint32_t sequence = 0;
    };

    enum class Effect { echo = 1, reverb = 2, crush = 3 };

    struct RenderClock
    {
        double position = 0.0;     ///< seconds at the first frame of the block
        juce::int64 sampleTime = 0;
        double rate = 1.0;
    };

    Deck (DeckEngine& engine, int index);
    ~Deck();

    // ---- message thread ----------------------------------------------------

    /// Loads a track: its file, optionally its cached stems (more than one plays
    /// stems) and its beat grid. Decoding runs on the engine's decode pool.
    void load (const juce::File& file, const std::optional<std::vector<ombrex::StemFile>>& stems,
               const std::optional<ombrex::BeatGrid>& grid);
    /// Releases retired media the audio thread is past, then queues the command.
    /// Returns false (and queues nothing) when the queue is full.
    bool post (const Command& command);
    bool isLoaded() const;
    double duration() const;
    bool isPlaying() const;
    double position() const;
    void pause();
    void play();
    void seek (double seconds);
    void scrub (double seconds);
    /// Recomputes the seven voice gains from the mute flags, solo voice and gain map.
    void applyVoiceGains();
    /// Any thread: the published clock, empty while the deck does not play.
    std::optional<RenderClock> renderClock() const;
    /// Records the optimistic state after a direct post.
    void recordOptimistic (std::optional<double> position, bool playing);

    const int index;
    juce::String loadedPath;
    std::optional<ombrex::BeatGrid> grid;
    double rate = 1.0;
    bool keyLock = true;
    bool stemMode = false;
    std::vector<ombrex::StemKind> voiceKinds;
    std::array<bool, maxVoices> muted {};
    int soloVoice = -1;
    std::map<int, double> stemGains;
    const std::shared_ptr<Media>& currentMedia() const noexcept { return current; }

    /** Continuous controls: written by the message thread, read once per slice. */
    using Controls = DeckControls;
    Controls controls;

    std::atomic<int32_t> loopPasses { 0 };

    // ---- audio thread ------------------------------------------------------

    /// Device start (not concurrent with the callback): sizes buffers and stretchers.
    void prepare (double deviceRate);
    /// Applies every queued command, then a pending seek and pending loop frames.
    void drain() noexcept;
    void publishClock (juce::int64 sampleTime) noexcept;
    /// The armed-start test for a slice of n frames against the other deck.
    void testArmedStart (const Deck& leader, int n) noexcept;
    /// Renders the deck into dry (n frames) and, when stems are masked, fxOut.
    /// Returns the effective effects mask.
    uint32_t render (float* const* dry, int n) noexcept;
    /// Runs the effects chain on dry (and on fxOutput when `mask` holds masked stems).
    void processEffects (float* const* dry, int n, uint32_t mask) noexcept;
    void readInput (int frames, uint32_t mask) noexcept;
    float sampleAt (int voice, int channel, juce::int64 frame) const noexcept;

    juce::AudioBuffer<float> fxOutput; ///< the masked stem voices of this slice
    float previousTrim = 1.0f, previousFader = 0.0f, heldLevel = 0.0f;

private:
    DeckEngine& engine;

    // message thread
    std::vector<std::shared_ptr<Media>> keepAlive;
    std::vector<Retired> retired;
    std::shared_ptr<Media> current;
    bool hasOptimistic = false;
    double optimisticPosition = 0.0;
    uint32_t optimisticSnapshot = 0;
    bool optimisticPlaying = false;
    void releaseRetired();

    // shared
    std::array<Command, queueSize> queue {};
    std::atomic<uint32_t> writeIndex { 0 }, readIndex { 0 };
    std::atomic<uint32_t> postedCount { 0 }, consumedCount { 0 };
    std::atomic<uint32_t> clockSequence { 0 };
    std::atomic<double> publishedPosition { 0.0 }, publishedRate { 1.0 };
    std::atomic<juce::int64> publishedSampleTime { 0 };
    std::atomic<bool> publishedPlaying { false };

    // audio thread: transport
    Media* media = nullptr;
    bool playing = false, armed = false;
    double armLeaderPosition = 0.0, armOwnStart = 0.0;
    int armLeader = 0;
    double position_ = 0.0;
    bool seekPending = false;
    double pendingSeek = 0.0;
    bool positionJump = true;
    double loopStartSeconds = -1.0, loopEndSeconds = -1.0;
    juce::int64 loopStartFrame = -1, loopEndFrame = -1;
    double brakeTotal = 0.0, brakeRemaining = 0.0;
    double scrubTarget = -1.0, scrubVelocity = 0.0;
    int startOffset = 0;
    double deviceRate = 44100.0;

    // audio thread: render state
    std::array<float, 7> previousGains {};
    bool stretchMode = false;
    uint32_t effectiveMask = 0;
    juce::int64 readCursor = 0;
    double inputFraction = 0.0;
    std::unique_ptr<ombrex::TimeStretcher> stretcherA, stretcherB;
    juce::AudioBuffer<float> dryInput, fxInput;
    juce::int64 decodedThisSlice = 0;

    // audio thread: effects
    DeckEffectsChain effects;

    void apply (const Command& c) noexcept;
    bool mediaReady() const noexcept { return media != nullptr && media->ready.load (std::memory_order_acquire); }
    bool validLoop() const noexcept { return loopStartFrame >= 0 && loopStartFrame < loopEndFrame; }
    void renderStretch (float* const* dry, int s, int n, double r, double step) noexcept;
    void renderVarispeed (float* const* dry, int s, int n, double step) noexcept;
    void renderScrub (float* const* dry, int n, double r) noexcept;
    float voiceTarget (int voice) const noexcept;

    friend class DeckEngine;
};
