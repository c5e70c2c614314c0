#pragma once
#include "core/JuceIncludes.h"
#include <vector>

/** The keyboard shortcuts of the live decks screen: the one table the help overlay
    and the tooltips that name a key read, and the decision which action a key press
    asks for. Pure; message thread. */
namespace DeckShortcuts
{
/** One help row: the keys and what they do. */
struct Row
{
    juce::String keys, description;
};

/** The rows of the table, by name, in the help overlay's order. */
enum class Topic
{
    play,
    cue,
    setCue,
    sync,
    syncLock,
    nextBeat,
    nextBar,
    loop,
    nudge,
    headphoneCue,
    hotCues,
    stemPads,
    crossfader,
    crossfaderCentre,
    microphone,
    talk,
    help
};

/// The 17 help rows, built on first use.
const std::vector<Row>& rows();
/// The keys text of one row ("Q", "T (hold)").
const juce::String& keys (Topic topic);

/** What a key press asks the screen to do. */
struct Action
{
    enum Kind
    {
        none,
        toggleHelp,
        closeHelp,
        togglePlay,
        cue,
        setCue,
        sync,
        toggleSyncLock,
        playOnNextBeat,
        toggleLoop,
        jog,
        toggleCue,
        hotCue,
        stemPad,
        crossfaderStep,
        crossfaderCentre,
        toggleMic,
        talk
    };
    Kind kind = none;
    int deck = 0;
    double value = 0.0; ///< the hot cue or stem index, the loop beats, the jog amount, the crossfader step; 1 for a bar start

    bool operator== (const Action&) const = default;
};

/// The action of a key press; none for keys the screen leaves to its parents
/// (anything with Ctrl or Alt, Escape while help is hidden, hot-cue keys 5, 6, - and =
/// without Shift, Shift+Space, the up arrow).
Action actionFor (const juce::KeyPress& key, bool helpShown);
}
