// The controller model: action titles and lists, and the mapping file's reader and
// writer (clamps, skip rules, the one-binding-per-control and per-action rules).
#include "midi/ControllerModel.h"
#include <gtest/gtest.h>

using namespace ombrex::midi;

namespace
{
// The extra text goes in straight after the closing bracket of the list, so it has to bring its
// own leading comma, as in ", \"multi\": true".
juce::String withBindings (const juce::String& elements, const juce::String& extra = {})
{
    return "{ \"bindings\": [" + elements + "]" + extra + " }";
}

// Both arguments are raw JSON, which lets a test pass a malformed action or control without the
// helper correcting it. The default control is note 1 on channel 0, the same one the case tables
// below expect.
juce::String element (const juce::String& action,
                      const juce::String& control = "{ \"channel\": 0, \"kind\": \"note\", \"number\": 1 }")
{
    return "{ \"action\": " + action + ", \"control\": " + control + " }";
}

// The defaults match a plain button or fader, so the tests spell out an encoding or inversion just
// where it matters.
Binding binding (Control c, Action a, Encoding e = Encoding::absolute, bool invert = false)
{
    return { c, a, e, invert };
}
}

TEST (ControllerActions, TitlesFollowTheCatalogue)
{
    struct Case
    {
        Action action;
        const char* title;
    };
    // Stored indexes count from 0 while the titles count from 1: hotCueDelete with param 3 reads
    // "Delete hot cue 4". A loop's param is the beat count itself, so 16 stays 16, and a single
    // beat takes the singular word. The last row casts a number to a type and expects an empty
    // title for it.
    const Case cases[] = {
        { { Action::loop, 0, 1 }, "Loop 1 beat" },
        { { Action::loop, 0, 16 }, "Loop 16 beats" },
        { { Action::hotCue, 1, 0 }, "Hot cue 1" },
        { { Action::hotCueDelete, 0, 3 }, "Delete hot cue 4" },
        { { Action::stem, 0, 9 }, "Stem: Piano" },
        { { Action::effect, 2, 3 }, "Effect: Selected (FX select)" },
        { { Action::beatFxDeck, 0, 2 }, "FX channel: Both decks" },
        { { Action::micLevel, 0, 1 }, "Mic 2 level" },
        { { Action::micOn, 0, 0 }, "Mic 1 on / off" },
        { { Action::soundPad, 0, 5 }, "Sound pad 6" },
        { { Action::padsScene, 0, 7 }, "Pads: scene 8" },
        { { Action::crossfader, 0, 0 }, "Crossfader" },
        { { (Action::Type) 57, 0, 0 }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.action.title(), juce::String (c.title)) << c.title;
}

TEST (ControllerActions, EveryStoredNameReadsBackAsItsType)
{
    int continuous = 0, decks = 0;
    // The cast from a running number relies on the types being numbered from 0 to typeCount - 1
    // without gaps.
    for (int t = 0; t < Action::typeCount; ++t)
    {
        const auto type = (Action::Type) t;
        // The var made from this pointer takes a counted reference, so the object is freed with
        // the last var and needs no delete.
        auto* params = new juce::DynamicObject();
        params->setProperty ("deck", 1);
        // One parameter object serves all types, so the reader has to ignore keys that a type does
        // not use. The word under "_1" has to suit the type: a stem needs a stem word, and an
        // effect accepts "reverb".
        params->setProperty ("_1", type == Action::stem ? "bass" : "reverb");
        auto* object = new juce::DynamicObject();
        object->setProperty (Action::raw (type), juce::var (params));
        const auto read = Action::fromVar (juce::var (object));
        ASSERT_TRUE (read.has_value()) << Action::raw (type);
        EXPECT_EQ (read->type, type);
        continuous += Action::isContinuous (type) ? 1 : 0;
        decks += Action::takesDeck (type) ? 1 : 0;
    }
    // These totals catch a type that is added or moved between groups without the two predicates
    // being updated. A new continuous or deck type means raising the matching number here.
    EXPECT_EQ (continuous, 14);
    EXPECT_EQ (decks, 31);
}

TEST (ControllerActions, DeckListOffersFortySevenActionsWithStemsInPadOrder)
{
    const auto list = Action::deckActions (1);
    ASSERT_EQ (list.size(), 47u);
    for (const auto& a : list)
        EXPECT_EQ (a.deck, 1);
    // The stems fill positions 20 to 25 of the list, and their params do not follow the position:
    // position 23 holds param 4 and position 25 holds param 3. Code that takes a stem's param from
    // its place in the list would pick the wrong stem.
    const int stems[] = { 0, 1, 2, 4, 5, 3 };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (list[(size_t) (20 + i)].type, Action::stem);
        EXPECT_EQ (list[(size_t) (20 + i)].param, stems[i]);
    }
    EXPECT_EQ (list.back().type, Action::echoLonger);
}

TEST (MappingFile, DefaultAndEmptyForms)
{
    // A default mapping leaves the "multi" key out instead of writing false, and its lines end in
    // CR LF. The search for "bindings" also fixes the spacing of an empty list.
    const auto text = Mapping().toJSON();
    EXPECT_TRUE (text.contains ("\"bindings\": []"));
    EXPECT_TRUE (text.contains ("\"name\": \"My controller\""));
    EXPECT_FALSE (text.contains ("multi"));
    EXPECT_TRUE (text.contains ("\r\n"));

    // A missing name reads as empty and does not fall back to the default "My controller" that a
    // new mapping carries. A missing "multi" reads as false.
    auto read = Mapping::fromJSON ("{ \"bindings\": [] }");
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->name, "");
    EXPECT_FALSE (read->multi);
    EXPECT_TRUE (read->bindings.empty());

    // Failure here is for the document as a whole: unparsable text, a root that is not an object,
    // or "bindings" that is absent or not an array. A bad element inside a good list is handled
    // differently and costs just that element.
    for (const char* bad : { "", "not json", "[]", "{ \"bindings\": 3 }", "{ \"name\": \"x\" }", "17" })
        EXPECT_FALSE (Mapping::fromJSON (bad).has_value()) << bad;
}

TEST (MappingFile, BadElementsAreSkippedAndNumbersClamped)
{
    // No action means that the reader has to drop the element. The default control equals the one
    // element() writes, so a row names a control just when it tests one.
    struct Case
    {
        const char* what;
        juce::String element;
        std::optional<Action> action;
        Control control { Control::note, 0, 1 };
    };
    // The upper limit for a deck depends on the action: deck 5 becomes 1 for play but 2 for
    // effect, which has a third choice. In the same way slot 12 becomes 7 and pad 40 becomes 15. A
    // missing beat count gives 1, as 0 does, but a missing deck on play drops the element.
    const Case cases[] = {
        { "two keys", element ("{ \"play\": { \"deck\": 0 }, \"cue\": { \"deck\": 0 } }"), std::nullopt },
        { "unknown type", element ("{ \"dance\": { \"deck\": 0 } }"), std::nullopt },
        { "capital stem word", element ("{ \"stem\": { \"_1\": \"Vocals\", \"deck\": 0 } }"), std::nullopt },
        { "play without deck", element ("{ \"play\": {} }"), std::nullopt },
        { "upper-case kind", element ("{ \"play\": { \"deck\": 0 } }", "{ \"kind\": \"NOTE\", \"number\": 1 }"), std::nullopt },
        { "no kind", element ("{ \"play\": { \"deck\": 0 } }", "{ \"number\": 1 }"), std::nullopt },
        { "slot 12", element ("{ \"hotCue\": { \"deck\": 0, \"slot\": 12 } }"), Action { Action::hotCue, 0, 7 } },
        { "loop 0 beats", element ("{ \"loop\": { \"beats\": 0, \"deck\": 1 } }"), Action { Action::loop, 1, 1 } },
        { "loop without beats", element ("{ \"loop\": { \"deck\": 1 } }"), Action { Action::loop, 1, 1 } },
        // A file from outside never hands the decks a loop longer than they offer.
        { "loop of two billion beats", element ("{ \"loop\": { \"beats\": 2000000000, \"deck\": 0 } }"),
          Action { Action::loop, 0, 16 } },
        { "play deck 5", element ("{ \"play\": { \"deck\": 5 } }"), Action { Action::play, 1, 0 } },
        { "effect deck 5", element ("{ \"effect\": { \"_1\": \"crush\", \"deck\": 5 } }"), Action { Action::effect, 2, 2 } },
        { "negative deck", element ("{ \"cue\": { \"deck\": -3 } }"), Action { Action::cue, 0, 0 } },
        { "crossfader with deck", element ("{ \"crossfader\": { \"deck\": 1 } }"), Action { Action::crossfader, 0, 0 } },
        { "sampler pad 40", element ("{ \"samplerPad\": { \"_0\": 40 } }"), Action { Action::samplerPad, 0, 15 } },
        { "mic 3", element ("{ \"micOn\": { \"mic\": 3 } }"), Action { Action::micOn, 0, 1 } },
        { "channel 20 number 300",
          element ("{ \"play\": { \"deck\": 0 } }", "{ \"channel\": 20, \"kind\": \"cc\", \"number\": 300 }"),
          Action { Action::play, 0, 0 },
          { Control::cc, 15, 127 } },
        // Numbers past any integer's range are clamped, not converted (that is undefined).
        { "number 3e100 and channel -1e300",
          element ("{ \"play\": { \"deck\": 0 } }", "{ \"channel\": -1e300, \"kind\": \"cc\", \"number\": 3e100 }"),
          Action { Action::play, 0, 0 },
          { Control::cc, 0, 127 } },
    };
    for (const auto& c : cases)
    {
        // The trailing sync uses note 99 and an action no row uses. If it shared a control or an
        // action with the tested element, the reader's uniqueness rules would remove that element
        // and the count below would mean nothing.
        const auto read = Mapping::fromJSON (withBindings (
            c.element + ", " + element ("{ \"sync\": { \"deck\": 1 } }", "{ \"kind\": \"note\", \"number\": 99 }")));
        ASSERT_TRUE (read.has_value()) << c.what;
        // The good element after the bad one is always read.
        ASSERT_FALSE (read->bindings.empty()) << c.what;
        // The extra parentheses around the braced Action keep the preprocessor from splitting its
        // commas into further macro arguments.
        EXPECT_EQ (read->bindings.back().action, (Action { Action::sync, 1, 0 })) << c.what;
        if (! c.action.has_value())
        {
            // One binding left means that the bad element vanished completely, without a default
            // action standing in for it.
            EXPECT_EQ (read->bindings.size(), 1u) << c.what;
            continue;
        }
        // This has to stop the test on a mismatch: with just the sync binding present, index 0
        // would be compared against the wrong element.
        ASSERT_EQ (read->bindings.size(), 2u) << c.what;
        EXPECT_EQ (read->bindings[0].action, *c.action) << c.what;
        EXPECT_EQ (read->bindings[0].control, c.control) << c.what;
    }
}

TEST (MappingFile, MultiKeepsSeveralControlsPerActionOnlyWhenSet)
{
    // The first two elements share an action but not a control. The second and third share note 2
    // but not an action, so the two uniqueness rules can be tested apart.
    const auto a = element ("{ \"play\": { \"deck\": 0 } }", "{ \"kind\": \"note\", \"number\": 1 }");
    const auto b = element ("{ \"play\": { \"deck\": 0 } }", "{ \"kind\": \"note\", \"number\": 2 }");
    const auto sameControl = element ("{ \"cue\": { \"deck\": 0 } }", "{ \"kind\": \"note\", \"number\": 2 }");

    EXPECT_EQ (Mapping::fromJSON (withBindings (a + "," + b, ", \"multi\": true"))->bindings.size(), 2u);
    const auto single = Mapping::fromJSON (withBindings (a + "," + b));
    // Without the flag the later element wins: play moves from note 1 to note 2, so the surviving
    // number is 2.
    ASSERT_EQ (single->bindings.size(), 1u);
    EXPECT_EQ (single->bindings[0].control.number, 2);
    // The rule of one binding per control holds with and without the flag. Note 2 first gets play
    // and then cue, and the cue replaces it in both runs.
    for (const char* extra : { "", ", \"multi\": true" })
    {
        const auto m = Mapping::fromJSON (withBindings (b + "," + sameControl, extra));
        ASSERT_EQ (m->bindings.size(), 1u);
        EXPECT_EQ (m->bindings[0].action.type, Action::cue);
    }
}

TEST (MappingFile, EncodingWordsAndRoundTrip)
{
    Mapping m;
    // The accented letters and the quotation marks make the writer escape or encode the name, and
    // the reader has to undo that exactly.
    m.name = juce::String::fromUTF8 ("Club set \xc3\xa9t\xc3\xa9 \"B\"");
    m.multi = true;
    // The ten controls differ from one another, which matters because add() replaces a binding on
    // the same control. Together the rows cover the three kinds, the three encodings, inversion
    // and both worded and numbered params.
    m.add (binding ({ Control::cc, 3, 33 }, { Action::jog, 1, 0 }, Encoding::relativeOffset64, true));
    m.add (binding ({ Control::cc, 6, 64 }, { Action::browse, 0, 0 }, Encoding::relativeTwosComplement));
    m.add (binding ({ Control::note, 7, 48 }, { Action::stem, 0, 5 }));
    m.add (binding ({ Control::note, 4, 71 }, { Action::effect, 2, 3 }));
    m.add (binding ({ Control::pitchBend, 0, 0 }, { Action::pitch, 0, 0 }, Encoding::absolute, true));
    m.add (binding ({ Control::note, 15, 33 }, { Action::soundPad, 0, 4 }));
    m.add (binding ({ Control::note, 0, 1 }, { Action::loop, 1, 8 }));
    m.add (binding ({ Control::note, 0, 2 }, { Action::micLevel, 0, 1 }));
    m.add (binding ({ Control::note, 0, 3 }, { Action::beatFxDeck, 0, 2 }));
    m.add (binding ({ Control::note, 0, 4 }, { Action::hotCueDelete, 1, 7 }));

    const auto text = m.toJSON();
    const auto back = Mapping::fromJSON (text);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, m.name);
    EXPECT_TRUE (back->multi);
    // The sizes have to agree before the loop indexes both lists by the same position.
    ASSERT_EQ (back->bindings.size(), m.bindings.size());
    for (size_t i = 0; i < m.bindings.size(); ++i)
    {
        EXPECT_EQ (back->bindings[i].control, m.bindings[i].control) << i;
        EXPECT_EQ (back->bindings[i].action, m.bindings[i].action) << i;
        EXPECT_EQ (back->bindings[i].encoding, m.bindings[i].encoding) << i;
        EXPECT_EQ (back->bindings[i].invert, m.bindings[i].invert) << i;
    }
    // Writing the mapping again has to give the same text, which also catches a change in order or
    // formatting that the field checks would miss.
    EXPECT_EQ (back->toJSON(), text);

    // An encoding word that is not recognised falls back to absolute and keeps the binding. The
    // control here also lacks a channel and a number, and the element is still accepted.
    const auto unknown = Mapping::fromJSON (withBindings (
        "{ \"action\": { \"jog\": { \"deck\": 0 } }, \"control\": { \"kind\": \"cc\" }, \"encoding\": \"relative\" }"));
    EXPECT_EQ (unknown->bindings.at (0).encoding, Encoding::absolute);
}

TEST (MappingModel, SetKeepsOneBindingPerControlAndPerAction)
{
    Mapping m;
    m.set (binding ({ Control::note, 0, 1 }, { Action::play, 0, 0 }));
    m.set (binding ({ Control::note, 0, 2 }, { Action::cue, 0, 0 }));
    m.set (binding ({ Control::note, 0, 3 }, { Action::sync, 0, 0 }));
    // Control 2 learns play: both the old play binding and control 2's cue go.
    m.set (binding ({ Control::note, 0, 2 }, { Action::play, 0, 0 }));
    ASSERT_EQ (m.bindings.size(), 2u);
    // The untouched sync keeps its place and moves to the front as the older entries go. The newly
    // set binding is appended at the end.
    EXPECT_EQ (m.bindings[0].action.type, Action::sync);
    EXPECT_EQ (m.bindings[1].control.number, 2);

    // Unlike set(), add() leaves other bindings of the same action alone, so play now sits on
    // notes 2 and 9. The next add puts cue on note 3 and removes sync from it, which leaves three
    // bindings with cue last.
    m.add (binding ({ Control::note, 0, 9 }, { Action::play, 0, 0 }));
    m.add (binding ({ Control::note, 0, 3 }, { Action::cue, 0, 0 }));
    ASSERT_EQ (m.bindings.size(), 3u);
    EXPECT_EQ (m.bindings.back().action.type, Action::cue);
    // Controls sort by kind first, then channel, then number: a note on channel 5 still comes
    // before a CC on channel 0. Ordered sets of controls depend on this.
    EXPECT_TRUE ((Control { Control::note, 5, 100 }) < (Control { Control::cc, 0, 0 }));
    EXPECT_TRUE ((Control { Control::cc, 1, 0 }) < (Control { Control::cc, 1, 5 }));
}
