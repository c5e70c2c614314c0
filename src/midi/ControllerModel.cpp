/*
 * Holds the table of bindable actions and converts actions and whole mappings to and from JSON.
 * Reading goes from Mapping::fromJSON through Mapping::fromVar to Action::fromVar for each
 * binding, which clamps numbers and turns down what it can't identify; writing goes through toJSON
 * and writeAction. Both directions share the same word tables, where a word's position is the
 * stored number, so the order of those tables must match the enums and parameters they stand for.
 * Mapping::set and Mapping::add keep at most one binding per control, and loading goes through
 * them too.
 */
#include "midi/ControllerModel.h"
#include <cmath>
#include "core/JsonVar.h"
#include <algorithm>
#include <functional>
#include <limits>
#include <string>

namespace ombrex::midi
{
namespace
{
// One action type's entry: raw is the key that identifies the action in JSON, so changing it makes
// saved bindings unreadable, while title is display text that can be reworded. Titles ending in a
// space are prefixes that Action::title completes from the parameter.
struct TypeInfo
{
    const char* raw;
    const char* title;
    Action::Input input;
};

using In = Action::Input;

// Indexed by Action::Type.
const std::array<TypeInfo, Action::typeCount> typeInfos { {
    { "play", "Play / Pause", In::button },
    { "cue", "Cue", In::button },
    { "sync", "Sync", In::button },
    { "keyLock", "Key lock", In::button },
    { "pitch", "Pitch fader", In::value },
    { "jog", "Jog wheel", In::delta },
    { "hotCue", "Hot cue ", In::button },
    { "loop", "Loop ", In::button },
    { "stem", "Stem: ", In::button },
    { "eqHigh", "EQ high", In::value },
    { "eqMid", "EQ mid", In::value },
    { "eqLow", "EQ low", In::value },
    { "filter", "Filter", In::value },
    { "volume", "Channel fader", In::value },
    { "headphoneCue", "Headphone cue", In::button },
    { "load", "Load selected track", In::button },
    { "effect", "Effect: ", In::button },
    { "effectAmount", "Effect amount", In::value },
    { "crossfader", "Crossfader", In::value },
    { "cueMix", "Cue mix", In::value },
    { "headphoneVolume", "Headphone level", In::value },
    { "browse", "Browse (encoder)", In::delta },
    { "browseUp", "Browse up", In::button },
    { "browseDown", "Browse down", In::button },
    { "soundPad", "Sound pad ", In::button },
    { "gain", "Gain (trim)", In::value },
    { "hotCueDelete", "Delete hot cue ", In::button },
    { "syncLock", "Sync lock (stays on)", In::button },
    { "echoShorter", "Echo length shorter", In::button },
    { "echoLonger", "Echo length longer", In::button },
    { "shift", "Shift", In::button },
    { "setCue", "Set cue", In::button },
    { "fxSelect", "FX select (next effect)", In::button },
    { "beatFxDeck", "FX channel: ", In::button },
    { "beatJumpBack", "Beat jump back", In::button },
    { "beatJumpForward", "Beat jump forward", In::button },
    { "loopIn", "Loop in", In::button },
    { "loopOut", "Loop out", In::button },
    { "reloop", "Reloop / exit", In::button },
    { "slip", "Slip", In::button },
    { "brake", "Brake (vinyl stop)", In::button },
    { "quantize", "Quantise", In::button },
    { "record", "Record the set", In::button },
    { "faderFX", "Crossfader stem effect (next)", In::button },
    { "tempoBlend", "Tempo blend", In::button },
    { "broadcast", "Go live / end broadcast", In::button },
    { "micOn", "Mic ", In::button },
    { "micLevel", "Mic ", In::value },
    { "talkover", "Talk (lower the music while held)", In::button },
    { "looperRecord", "Looper: record / overdub", In::button },
    { "looperSource", "Looper: source (master / mic / both)", In::button },
    { "looperUndo", "Looper: undo last layer", In::button },
    { "samplerPad", "Pads: pad ", In::button },
    { "padsPlay", "Pads: play / stop the pattern", In::button },
    { "groovePlay", "Groove: play / stop", In::button },
    { "padsFill", "Pads: Fill (hold)", In::button },
    { "padsScene", "Pads: scene ", In::button },
} };

// Indexed by the action's parameter, in the same order as Action::stemRaw; the effect titles below
// pair with Action::effectRaw in the same way.
const std::array<const char*, 6> stemTitles { "Vocals", "Drums", "Bass", "Other", "Guitar", "Piano" };
const std::array<const char*, 4> effectTitles { "Echo", "Reverb", "Crush", "Selected (FX select)" };
const std::array<const char*, 3> fxChannelTitles { "Deck A", "Deck B", "Both decks" };
// The index is the control's kind: toJSON looks the word up by number and Mapping::fromVar finds
// the number by word, so reordering changes what saved files mean.
const std::array<const char*, 3> kindWords { "note", "cc", "pitchBend" };
const std::array<const char*, 3> encodingWords { "absolute", "relativeTwosComplement", "relativeOffset64" };

// Guards the lookups in typeInfos, since a Type made by a cast may lie outside the table.
bool valid (int type)
{
    return type >= 0 && type < Action::typeCount;
}

int intOf (const juce::var& object, const char* key)
{
    return json::integerOf (object[key]);
}

// Returns -1 when the word isn't listed; callers must test for that before using the result as an
// index. The match is case sensitive, so "Drums" doesn't find "drums".
template <typename Words>
int indexOf (const Words& words, const juce::String& word)
{
    for (size_t i = 0; i < words.size(); ++i)
        if (word == words[i])
            return (int) i;
    return -1;
}

// Drops the matching bindings and keeps the others in their order, which matters because a lookup
// takes the first match.
void removeIf (std::vector<Binding>& bindings, const std::function<bool (const Binding&)>& drop)
{
    bindings.erase (std::remove_if (bindings.begin(), bindings.end(), drop), bindings.end());
}

// Writes an object with a single key, the action's raw name, whose value holds the parameters: hot
// cue 3 on deck 1 becomes {"hotCue":{"deck":1,"slot":3}}. The parameter keys must stay the ones
// Action::fromVar reads.
void writeAction (json::Writer& w, const Action& a)
{
    w.beginObject();
    w.key (Action::raw (a.type).toStdString());
    w.beginObject();
    switch (a.type)
    {
        case Action::hotCue:
        case Action::hotCueDelete:
            w.key ("deck");
            w.integer (a.deck);
            w.key ("slot");
            w.integer (a.param);
            break;
        case Action::loop:
            w.key ("beats");
            w.integer (a.param);
            w.key ("deck");
            w.integer (a.deck);
            break;
        case Action::stem:
            w.key ("_1");
            // Clamping keeps the index inside the word table, so a parameter of 9 is written as
            // "piano" instead of reading past the end.
            w.word (Action::stemRaw[(size_t) juce::jlimit (0, 5, a.param)]);
            w.key ("deck");
            w.integer (a.deck);
            break;
        case Action::effect:
            w.key ("_1");
            w.word (Action::effectRaw[(size_t) juce::jlimit (0, 3, a.param)]);
            w.key ("deck");
            w.integer (a.deck);
            break;
        case Action::soundPad:
        case Action::samplerPad:
        case Action::padsScene:
        case Action::beatFxDeck:
            w.key ("_0");
            // Numbers are written as they are; the range is applied on reading, where for instance
            // a sound pad of 9 comes back as 5.
            w.integer (a.param);
            break;
        case Action::micOn:
        case Action::micLevel:
            w.key ("mic");
            w.integer (a.param);
            break;
        default:
            // Types with neither a deck nor a parameter end up with an empty object, which is
            // still needed because the reader expects a value under the name.
            if (Action::takesDeck (a.type))
            {
                w.key ("deck");
                w.integer (a.deck);
            }
            break;
    }
    w.endObject();
    w.endObject();
}
}

const std::array<const char*, 6> Action::stemRaw { "vocals", "drums", "bass", "other", "guitar", "piano" };
const std::array<const char*, 4> Action::effectRaw { "echo", "reverb", "crush", "selected" };

// Orders by kind, then channel, then number, so that two controls compare as equivalent just when
// all three agree. Kind weighs most: kind 0 on channel 9 sorts before kind 1 on channel 0.
bool Control::operator<(const Control& o) const
{
    if (kind != o.kind)
        return kind < o.kind;
    if (channel != o.channel)
        return channel < o.channel;
    return number < o.number;
}

juce::String Action::raw (Type type)
{
    return valid (type) ? juce::String (typeInfos[(size_t) type].raw) : juce::String();
}

// A type outside the table counts as a button, so translate treats it as a press or release.
Action::Input Action::input (Type type)
{
    return valid (type) ? typeInfos[(size_t) type].input : Input::button;
}

// Tests ranges of the enum, so the order of Action::Type matters: a type inserted between play and
// effectAmount, for example, takes a deck without any change here. Action::fromVar then rejects
// that type's bindings when they have no deck.
bool Action::takesDeck (Type type)
{
    return (type >= play && type <= effectAmount) || (type >= gain && type <= echoLonger) || type == setCue
        || (type >= beatJumpBack && type <= brake);
}

// For these types deck 2 stands for both decks; the other deck actions are held to 0 or 1 on
// reading.
bool Action::allowsBothDecks (Type type)
{
    return type == effect || type == effectAmount || type == echoShorter || type == echoLonger;
}

juce::String Action::title() const
{
    if (! valid (type))
        return {};
    const juce::String base (typeInfos[(size_t) type].title);
    // Slots, pads, scenes and mics count from 0 and are shown from 1, so hot cue slot 0 reads "Hot
    // cue 1". A loop's parameter is the beat count itself and is shown unchanged.
    const juce::String n (param + 1);
    switch (type)
    {
        case hotCue:
        case hotCueDelete:
        case soundPad:
        case samplerPad:
        case padsScene:
            return base + n;
        case loop:
            return base + juce::String (param) + " beat" + (param == 1 ? "" : "s");
        case stem:
            return base + stemTitles[(size_t) juce::jlimit (0, 5, param)];
        case effect:
            return base + effectTitles[(size_t) juce::jlimit (0, 3, param)];
        case beatFxDeck:
            return base + fxChannelTitles[(size_t) juce::jlimit (0, 2, param)];
        case micOn:
            return base + n + " on / off";
        case micLevel:
            return base + n + " level";
        default:
            return base;
    }
}

std::optional<Action> Action::fromVar (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    // The single property's name is the action type, so an object with none or several is
    // ambiguous and gives no action.
    if (object == nullptr || value.isArray() || object->getProperties().size() != 1)
        return std::nullopt;
    const auto name = object->getProperties().getName (0).toString();
    int type = -1;
    for (int t = 0; t < typeCount && type < 0; ++t)
        if (name == typeInfos[(size_t) t].raw)
            type = t;
    if (type < 0)
        return std::nullopt;

    Action a;
    a.type = (Type) type;
    const auto params = object->getProperties().getValueAt (0);
    if (takesDeck (a.type))
    {
        // A missing deck rejects the action rather than letting it fall on deck 0 unasked; a deck
        // that is present but out of range is clamped, so 5 becomes 1, or 2 where both decks are
        // allowed.
        if (params.getDynamicObject() == nullptr || ! params.getDynamicObject()->hasProperty ("deck"))
            return std::nullopt;
        a.deck = juce::jlimit (0, allowsBothDecks (a.type) ? 2 : 1, intOf (params, "deck"));
    }
    switch (a.type)
    {
        case hotCue:
        case hotCueDelete:
            a.param = juce::jlimit (0, 7, intOf (params, "slot"));
            break;
        case loop:
            // The decks loop up to the longest listed length; a file from outside
            // never hands them a larger count.
            a.param = juce::jlimit (1, loopLengths.back(), intOf (params, "beats"));
            break;
        case stem:
            // An unknown word has no nearest value to clamp to, unlike a number, so the action is
            // rejected and the -1 never leaves this function.
            a.param = indexOf (stemRaw, params["_1"].toString());
            if (a.param < 0)
                return std::nullopt;
            break;
        case effect:
            a.param = indexOf (effectRaw, params["_1"].toString());
            if (a.param < 0)
                return std::nullopt;
            break;
        case soundPad:
            a.param = juce::jlimit (0, 5, intOf (params, "_0"));
            break;
        case samplerPad:
            a.param = juce::jlimit (0, 15, intOf (params, "_0"));
            break;
        case padsScene:
            a.param = juce::jlimit (0, 7, intOf (params, "_0"));
            break;
        case beatFxDeck:
            a.param = juce::jlimit (0, 2, intOf (params, "_0"));
            break;
        case micOn:
        case micLevel:
            a.param = juce::jlimit (0, 1, intOf (params, "mic"));
            break;
        default:
            break;
    }
    return a;
}

// Lists a deck's actions in a fixed order, grouped by kind. It is a selection, not all that a
// mapping can hold: it offers four hot cue slots where fromVar accepts eight, and leaves out the
// "selected" effect.
std::vector<Action> Action::deckActions (int deck)
{
    std::vector<Action> list;
    auto add = [&] (Type t, int p = 0) { list.push_back ({ t, deck, p }); };
    for (auto t : { play, cue, sync, syncLock, keyLock, pitch, jog })
        add (t);
    for (int s = 0; s < 4; ++s)
        add (hotCue, s);
    for (int s = 0; s < 4; ++s)
        add (hotCueDelete, s);
    for (int beats : loopLengths)
        add (loop, beats);
    for (int s : stemPadOrder)
        add (stem, s);
    for (auto t : { gain, eqHigh, eqMid, eqLow, filter, volume, headphoneCue, load })
        add (t);
    for (int e = 0; e < 3; ++e)
        add (effect, e);
    add (effectAmount);
    for (auto t : { beatJumpBack, beatJumpForward, loopIn, loopOut, reloop, slip, brake, echoShorter, echoLonger })
        add (t);
    return list;
}

// Makes control and action one to one: binding play to note 12 removes both whatever note 12 did
// and play's former control. The argument must not refer to an element of bindings, because the
// removal shifts or destroys elements before it is copied.
void Mapping::set (const Binding& binding)
{
    removeIf (bindings, [&] (const Binding& b) { return b.control == binding.control || b.action == binding.action; });
    bindings.push_back (binding);
}

// Frees just the control, so one action can keep several controls. As with set, the binding passed
// in must live outside bindings.
void Mapping::add (const Binding& binding)
{
    removeIf (bindings, [&] (const Binding& b) { return b.control == binding.control; });
    bindings.push_back (binding);
}

juce::String Mapping::toJSON() const
{
    // The inner scope ends the writer's life before the text is read below.
    std::string text;
    {
        json::Writer w (text, 64 + bindings.size() * 220);
        w.beginObject();
        w.key ("bindings");
        w.beginArray();
        for (const auto& b : bindings)
        {
            w.beginObject();
            w.key ("action");
            writeAction (w, b.action);
            w.key ("control");
            w.beginObject();
            w.key ("channel");
            w.integer (b.control.channel);
            w.key ("kind");
            w.word (kindWords[(size_t) juce::jlimit (0, 2, b.control.kind)]);
            w.key ("number");
            w.integer (b.control.number);
            w.endObject();
            w.key ("encoding");
            w.word (encodingWords[(size_t) juce::jlimit (0, 2, (int) b.encoding)]);
            w.key ("invert");
            w.boolean (b.invert);
            w.endObject();
        }
        w.endArray();
        w.key ("name");
        w.string (name);
        // Written just when true; an absent key reads back as false in fromVar.
        if (multi)
        {
            w.key ("multi");
            w.boolean (true);
        }
        w.endObject();
    }
    // The length passed is in bytes, not characters, so a name with accents is taken whole.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::optional<Mapping> Mapping::fromJSON (const juce::String& text)
{
    juce::var root;
    if (json::parse (text, root).failed())
        return std::nullopt;
    return fromVar (root);
}

// Fails as a whole without an object holding a "bindings" array. A single unreadable binding is
// skipped instead, so the rest of the mapping still loads.
std::optional<Mapping> Mapping::fromVar (const juce::var& root)
{
    if (root.getDynamicObject() == nullptr || root.isArray())
        return std::nullopt;
    const auto* list = root["bindings"].getArray();
    if (list == nullptr)
        return std::nullopt;

    Mapping m;
    m.name = root["name"].toString();
    // Must be read before the loop, which uses it to choose between add and set.
    m.multi = (bool) root["multi"];
    for (const auto& element : *list)
    {
        const auto control = element["control"];
        const int kind = control.getDynamicObject() != nullptr ? indexOf (kindWords, control["kind"].toString()) : -1;
        // The kind stays -1 unless control is an object, so testing it first keeps the second test
        // from following a null pointer.
        if (kind < 0 || ! control.getDynamicObject()->hasProperty ("kind"))
            continue;
        const auto action = Action::fromVar (element["action"]);
        if (! action.has_value())
            continue;
        Binding b;
        // Out-of-range numbers are pulled to the nearest end, so channel 20 becomes 15. Two
        // entries can then land on the same control, in which case the later one replaces the
        // earlier.
        b.control = { kind, juce::jlimit (0, 15, intOf (control, "channel")), juce::jlimit (0, 127, intOf (control, "number")) };
        b.action = *action;
        const auto encoding = element["encoding"].toString();
        // A missing or unknown encoding counts as absolute.
        b.encoding = encoding == "relativeTwosComplement" ? Encoding::relativeTwosComplement
            : encoding == "relativeOffset64"              ? Encoding::relativeOffset64
                                                          : Encoding::absolute;
        b.invert = (bool) element["invert"];
        // Without multi, a second binding for the same action replaces the first: play on note 12
        // and then on note 40 leaves note 40. With multi both stay.
        if (m.multi)
            m.add (b);
        else
            m.set (b);
    }
    return m;
}
}
