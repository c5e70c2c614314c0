#pragma once
#include "core/JuceBase.h"
#include <array>
#include <optional>
#include <vector>

/** The value types of the controller layer: a physical control, a program action,
    a binding of one to the other, the user's mapping with its JSON file form, an
    incoming event and the command the live decks receive. Plain values; an Event is
    made on the MIDI thread and copied to the message thread, everything else lives
    on the message thread. */
namespace ombrex::midi
{
/** One control of a controller. */
struct Control
{
    enum Kind
    {
        note = 0,
        cc = 1,
        pitchBend = 2
    };

    int kind = note;
    int channel = 0; ///< 0..15 (0 is the channel a user calls 1)
    int number = 0;  ///< 0..127; 0 for pitch bend

    bool operator== (const Control& o) const { return kind == o.kind && channel == o.channel && number == o.number; }
    bool operator!= (const Control& o) const { return ! (*this == o); }
    bool operator<(const Control& o) const;
};

/** One thing the program can do, with its deck and its one parameter. */
struct Action
{
    enum Type
    {
        play,
        cue,
        sync,
        keyLock,
        pitch,
        jog,
        hotCue,
        loop,
        stem,
        eqHigh,
        eqMid,
        eqLow,
        filter,
        volume,
        headphoneCue,
        load,
        effect,
        effectAmount,
        crossfader,
        cueMix,
        headphoneVolume,
        browse,
        browseUp,
        browseDown,
        soundPad,
        gain,
        hotCueDelete,
        syncLock,
        echoShorter,
        echoLonger,
        shift,
        setCue,
        fxSelect,
        beatFxDeck,
        beatJumpBack,
        beatJumpForward,
        loopIn,
        loopOut,
        reloop,
        slip,
        brake,
        quantize,
        record,
        faderFX,
        tempoBlend,
        broadcast,
        micOn,
        micLevel,
        talkover,
        looperRecord,
        looperSource,
        looperUndo,
        samplerPad,
        padsPlay,
        groovePlay,
        padsFill,
        padsScene
    };
    static constexpr int typeCount = 57;

    /// How a control bound to a type is read.
    enum class Input
    {
        button,
        value,
        delta
    };

    Type type = play;
    int deck = 0; ///< 0 A, 1 B, 2 both (effect, effectAmount, echoShorter, echoLonger only)
    int param = 0;

    bool operator== (const Action& o) const { return type == o.type && deck == o.deck && param == o.param; }
    bool operator!= (const Action& o) const { return ! (*this == o); }

    /// The stored word of a type ("play", "hotCue", …); empty outside 0..56.
    static juce::String raw (Type type);
    /// The title shown in the settings ("Hot cue 3", "Loop 1 beat", …).
    juce::String title() const;
    static Input input (Type type);
    /// Value and delta actions: never lit.
    static bool isContinuous (Type type) { return input (type) != Input::button; }
    static bool takesDeck (Type type);
    /// The four types whose deck may be 2 (the FX channel's decks).
    static bool allowsBothDecks (Type type);
    /// The action stored as a JSON value ({ "hotCue": { "deck": 1, "slot": 2 } }), or none.
    static std::optional<Action> fromVar (const juce::var& value);
    /// The 47 per-deck actions the settings offer for learning.
    static std::vector<Action> deckActions (int deck);

    static const std::array<const char*, 6> stemRaw;
    static const std::array<const char*, 4> effectRaw;
    static constexpr std::array<int, 5> loopLengths { 1, 2, 4, 8, 16 };
    static constexpr std::array<int, 6> stemPadOrder { 0, 1, 2, 4, 5, 3 };
};

/** How the value of a continuous control is read. */
enum class Encoding
{
    absolute = 0,
    relativeTwosComplement = 1,
    relativeOffset64 = 2
};

struct Binding
{
    Control control;
    Action action;
    Encoding encoding = Encoding::absolute;
    bool invert = false;
};

/** The user's list of bindings, in matching order. */
struct Mapping
{
    juce::String name { "My controller" };
    bool multi = false; ///< several controls may drive one action
    std::vector<Binding> bindings;

    /// Keeps one binding per control and one per action: drops both, then appends.
    void set (const Binding& binding);
    /// Keeps one binding per control: drops the control's binding, then appends.
    void add (const Binding& binding);
    /// The multi-line JSON text of the mapping file (CR LF line ends).
    juce::String toJSON() const;
    /// Reads a mapping file's text; none when it is not a mapping (also when it is not
    /// JSON the program reads: too large or nested too deeply). Bad bindings are
    /// skipped, numbers out of range clamped.
    static std::optional<Mapping> fromJSON (const juce::String& text);
    /// The same for the parsed value.
    static std::optional<Mapping> fromVar (const juce::var& root);
};

/** One incoming control event from a MIDI input or a game controller. */
struct Event
{
    int kind = Control::note;
    int channel = 0;
    int number = 0;
    int value = 0; ///< velocity (0 note off), cc 0..127, pitch bend 0..16383
};

/** What a control event means to the live decks. */
struct Command
{
    enum class Phase
    {
        press = 0,
        release = 1,
        value = 2,
        delta = 3
    };

    Action action;
    Phase phase = Phase::press;
    double value = 0.0; ///< value: 0..1; delta: signed steps
};
}
