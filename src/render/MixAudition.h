#pragma once
#include "render/MixPlayer.h"
#include "library/Library.h"
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class PreviewPlayer;

/** The mix editor's audition: plays the mix on screen through its own player from
    any time, keeps the playback position, replays 250 ms after the last edit or
    when new stems arrive, loops a range and jumps between transitions. The mix
    editor's controller owns one and tells it which mix is current.

    Message thread only; the player's threads touch only the player. */
class MixAudition : private juce::Timer
{
public:
    static constexpr int replayDelayMs = 250;

    /** What the audition asks its owner about the mix on screen. */
    struct Source
    {
        /// The mix on screen, or null.
        std::function<const ombrex::Mix*()> currentMix;
        /// The current mix laid out with any pending drag applied; when empty the
        /// library's layout of the stored mix is used.
        std::function<ombrex::MixTimeline()> timeline;
    };

    /// preview may be null (nothing to stop then).
    MixAudition (ombrex::Library& library, DeckEngine& engine, PreviewPlayer* preview, Source source,
                 ombrex::TimeStretcherFactory makeStretcher = ombrex::makeTimeStretcher);
    ~MixAudition() override;

    /// Selects a transition by its outgoing entry id (a transition jump).
    std::function<void (const juce::String&)> onSelectTransition;
    /// Called after every change of the audition's state.
    std::function<void()> onChange;

    /// Starts (or restarts) the current mix at a time; pauses the live decks and the
    /// library preview first. Does nothing without a mix or entries.
    void play (double seconds);
    /// Stops and keeps the position; clears the loop.
    void pause();
    /// Moves the position; playback restarts there while this mix plays.
    void seek (double seconds);
    /// The position to show for the current mix (0 for another mix).
    double currentSeconds() const;
    /// -1 jumps back, anything else forward, to a transition start, and selects it.
    void jumpTransition (int direction);
    /// (seconds, outgoing entry id) of every transition region, split seams included.
    std::vector<std::pair<double, juce::String>> transitionStarts() const;
    /// A library change: replays within 250 ms when a track of the playing mix got
    /// (other) stems meanwhile.
    void libraryChanged();
    /// An edit of the playing mix: replays 250 ms after the last of a burst of edits.
    void edited();
    /// The screen's 33 ms tick: follows the player, wraps the loop, notices the end.
    void follow();

    /// Loops (start, end) in seconds; end must lie more than 0.25 s after start.
    void setLoop (double start, double end);
    const std::optional<std::pair<double, double>>& currentLoop() const noexcept { return loop; }

    bool isPlaying() const noexcept { return playing; }
    const juce::String& positionMixId() const noexcept { return positionMix; }
    MixPlayer& mixPlayer() noexcept { return player; }
    const MixPlayer& mixPlayer() const noexcept { return player; }

private:
    ombrex::Library& library;
    DeckEngine& engine;
    PreviewPlayer* preview;
    const Source source;
    MixPlayer player;
    juce::String positionMix;
    double position = 0.0;
    bool playing = false;
    std::map<juce::String, int> playedStemCounts;
    std::optional<std::pair<double, double>> loop;

    ombrex::MixTimeline currentTimeline() const;
    void changed();
    void timerCallback() override;
};
