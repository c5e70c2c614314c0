#pragma once
#include "analysis/BeatGrid.h"
#include "audio/DeckClock.h"
#include "audio/DeckCommandQueue.h"
#include "audio/DeckControls.h"
#include "audio/DeckMedia.h"
#include "audio/RealtimeHandoff.h"
#include "audio/TimeStretcher.h"
#include "core/StemFile.h"
#include "core/JuceBase.h"
#include "core/WorkerPool.h"
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DeckPlayer;

/** One of the engine's two playback decks, the message thread's side of it.

    Everything here runs on the message thread, except renderClock (any thread).
    The deck reaches its audio-thread half (player) only by posting commands
    through the queue and by storing the single atomics of its controls (a load first
    has the player make its key lock's stretchers, before the command is posted); the media
    it hands over stays alive until the audio thread has taken its replacement, and is
    then retired through the engine's RealtimeHandoff. Stems that arrive for a playing
    track decode beside the media that plays, which the audio thread then swaps for them
    between two blocks at the same playhead. */
class Deck
{
public:
    static constexpr int maxVoices = DeckMedia::maxVoices;
    static_assert (DeckControls::voiceGainCount == maxVoices + 1);

    using Media = DeckMedia;
    using CommandType = DeckCommandType;
    using Command = DeckCommand;
    using RenderClock = DeckRenderClock;
    using Controls = DeckControls;
    using StretcherFactory = ombrex::TimeStretcherFactory;
    using Effect = DeckEffect;

    /// Deck `index` decodes its tracks on `decodePool`, frees replaced media through the
    /// engine's `handoff` and builds its stretchers with `makeStretcher` when the device starts.
    Deck (int index, ombrex::WorkerPool& decodePool, RealtimeHandoff& handoff,
          StretcherFactory makeStretcher = ombrex::makeTimeStretcher);
    ~Deck();

    Deck (const Deck&) = delete;
    Deck& operator= (const Deck&) = delete;

    /// Loads a track: its file, optionally its cached stems (more than one plays
    /// stems) and its beat grid. Decoding runs on the decode pool.
    void load (const juce::File& file, const std::optional<std::vector<ombrex::StemFile>>& stems,
               const std::optional<ombrex::BeatGrid>& grid);
    /// How a change-over to stems stands (finishStemChange).
    enum class StemChange
    {
        none,     ///< no stems were waiting
        decoding, ///< they are not decoded yet
        changed,  ///< the change-over was queued now
        failed    ///< they could not be decoded and were dropped; the media plays on
    };
    /// Starts decoding the loaded track's stems (more than one) beside the media that
    /// plays, which keeps playing until finishStemChange changes over. Does nothing
    /// while other stems are pending; a load drops them.
    void startStemChange (const std::vector<ombrex::StemFile>& stems);
    /// Stems are waiting for their change-over.
    bool isChangingStems() const noexcept { return pending != nullptr; }
    /// Once the pending stems are fully decoded, queues the change-over to them at the
    /// playhead (keeping play state, rate, loop and effects) and takes them as the voices:
    /// stemMode and voiceKinds change, the mutes clear, the solo voice and the stem gains
    /// stay. Call it often (the decks' tick does).
    StemChange finishStemChange();

    /// Releases retired media the audio thread is past, then queues the command.
    /// Returns false (and queues nothing) when the queue is full.
    bool post (const Command& command);
    /// Records the optimistic state after a direct post.
    void recordOptimistic (std::optional<double> position, bool playing);
    bool isLoaded() const;
    /// A load's decode has not finished (nor failed nor been given up).
    bool isDecoding() const;
    double duration() const;
    bool isPlaying() const;
    double position() const;
    void pause();
    void play();
    void seek (double seconds);
    void scrub (double seconds);
    /// Any thread: the published clock, empty while the deck does not play.
    std::optional<RenderClock> renderClock() const { return clock.read(); }
    /// Loops the audio thread has wrapped so far.
    int loopPasses() const noexcept { return clock.loopPasses(); }

    int index() const noexcept { return deckIndex; }
    const juce::String& loadedPath() const noexcept { return path; }
    const std::optional<ombrex::BeatGrid>& grid() const noexcept { return beatGrid; }
    /// Replaces the beat grid of the loaded track (an edited grid) without reloading.
    void setGrid (const std::optional<ombrex::BeatGrid>& newGrid);
    const std::shared_ptr<Media>& currentMedia() const noexcept { return current; }

    /// The rate the deck plays at (1 = the track's own tempo); also stored in the controls.
    double rate() const noexcept { return playRate; }
    void setRate (double rate);
    /// Keeps the pitch while the rate changes; also stored in the controls.
    bool keyLock() const noexcept { return keyLocked; }
    void setKeyLock (bool on);

    /// The voices are stems (one per kind in voiceKinds) rather than the full mix.
    bool stemMode() const noexcept { return stems; }
    const std::vector<ombrex::StemKind>& voiceKinds() const noexcept { return kinds; }
    /// Voice settings: take effect with applyVoiceGains.
    void setMuted (int voice, bool muted);
    bool isMuted (int voice) const;
    /// The one stem voice heard alone, or -1.
    void setSoloVoice (int voice) noexcept { solo = voice; }
    int soloVoice() const noexcept { return solo; }
    void setStemGain (ombrex::StemKind kind, double gain);
    void clearStemGains() { gains.clear(); }
    const std::map<int, double>& stemGains() const noexcept { return gains; }
    /// Recomputes the seven voice gains from the mute flags, solo voice and gain map.
    void applyVoiceGains();

    /// The continuous controls: stored here, loaded by the audio thread.
    Controls& controls() noexcept { return continuous; }
    const Controls& controls() const noexcept { return continuous; }

    /// Asks every decode of this deck to stop (before the pool is waited for).
    void cancelDecoding();

    /// The audio-thread half, for the engine's device start and callback.
    DeckPlayer& player() noexcept { return *audio; }

private:
    /** A replaced media waiting until the audio thread has consumed the load of its replacement. */
    struct Retired
    {
        std::shared_ptr<Media> media;
        uint32_t sequence = 0;
    };

    /// Where a newly loaded track's transition echo starts.
    static constexpr float defaultTransitionEchoBeats = 0.75f;

    const int deckIndex;
    ombrex::WorkerPool& decodePool;
    RealtimeHandoff& handoff;

    // Shared with the audio thread.
    Controls continuous;
    DeckCommandQueue queue;
    DeckClock clock;
    std::unique_ptr<DeckPlayer> audio;

    // Message thread.
    juce::String path;
    std::optional<ombrex::BeatGrid> beatGrid;
    double playRate = 1.0;
    bool keyLocked = true;
    bool stems = false;
    std::vector<ombrex::StemKind> kinds;
    std::array<bool, maxVoices> muted {};
    int solo = -1;
    std::map<int, double> gains;
    std::vector<std::shared_ptr<Media>> keepAlive;
    std::vector<Retired> retired;
    std::shared_ptr<Media> current;
    /// Stems decoding for a change-over, and their kinds.
    std::shared_ptr<Media> pending;
    std::vector<ombrex::StemKind> pendingKinds;
    /// Whether the latest change-over replaced a full mix, and the queue count at which
    /// the audio thread has taken it.
    bool fullMixUntilChange = false;
    uint32_t changeSequence = 0;
    bool hasOptimistic = false;
    double optimisticPosition = 0.0;
    uint32_t optimisticSnapshot = 0;
    bool optimisticPlaying = false;

    void releaseRetired();
    /// Runs the media's decode of these files on the decode pool.
    void decode (const std::shared_ptr<Media>& media, std::vector<juce::File> files);
    void dropPending();
    /// The full mix may still play a block before the change-over to stems reaches it.
    bool fullMixMayPlay() const noexcept;
};
