// Scripted controller events: reading the items of an event list, the control text
// and what the mapping makes of each event.
#include "midi/EventScript.h"
#include <gtest/gtest.h>
#include <climits>

using namespace ombrex::midi;

TEST (EventScript, ItemsReadAsEventsWaitsOrNothing)
{
    using K = ScriptItem::Kind;
    // The event columns count just for events and waitMs just for waits. The zeros elsewhere are
    // fillers and are not compared.
    struct Case
    {
        const char* item;
        K kind;
        int eventKind, channel, number, value, waitMs;
    };
    // The number of fields decides first: four make an event, and two make a wait if the first is
    // exactly "wait". An empty last field still counts, so "cc:x:12ab:" is an event with value 0.
    // The parser does not limit values to the MIDI range, as -2 and INT_MAX pass through.
    const Case cases[] = {
        { "note:0:36:127", K::event, Control::note, 0, 36, 127, 0 },
        { "cc:1:7:64", K::event, Control::cc, 1, 7, 64, 0 },
        { "pb:15:0:16383", K::event, Control::pitchBend, 15, 0, 16383, 0 },
        { "anything:2:40:1", K::event, Control::note, 2, 40, 1, 0 },       // any other kind is a note
        { "CC:0:7:1", K::event, Control::note, 0, 7, 1, 0 },               // kinds are case-sensitive
        { "cc: 3:+7:-2", K::event, Control::cc, 3, 7, -2, 0 },             // blanks and signs before the digits
        { "cc:x:12ab:", K::event, Control::cc, 0, 12, 0, 0 },              // no leading number reads as 0
        { "cc:0:7:99999999999", K::event, Control::cc, 0, 7, INT_MAX, 0 }, // held to int
        { "wait:500", K::wait, 0, 0, 0, 0, 500 },
        { "wait: 250ms", K::wait, 0, 0, 0, 0, 250 },
        { "wait:-40", K::wait, 0, 0, 0, 0, 0 }, // a negative wait does not wait
        { "wait:soon", K::wait, 0, 0, 0, 0, 0 },
        { "", K::skip, 0, 0, 0, 0, 0 },
        { "note:0:36", K::skip, 0, 0, 0, 0, 0 },       // three fields
        { "note:0:36:127:1", K::skip, 0, 0, 0, 0, 0 }, // five fields
        { "pause:500", K::skip, 0, 0, 0, 0, 0 },       // two fields but not "wait"
        { "Wait:500", K::skip, 0, 0, 0, 0, 0 },
        { "wait:500:1", K::skip, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // The trace adds the item's text to a failure, which would otherwise show just the
        // compared numbers.
        SCOPED_TRACE (c.item);
        const auto item = parseScriptItem (c.item);
        EXPECT_EQ (item.kind, c.kind);
        // A skipped item promises nothing about its other members, so just its kind is checked.
        if (c.kind == K::event)
        {
            EXPECT_EQ (item.event.kind, c.eventKind);
            EXPECT_EQ (item.event.channel, c.channel);
            EXPECT_EQ (item.event.number, c.number);
            EXPECT_EQ (item.event.value, c.value);
        }
        if (c.kind == K::wait)
        {
            EXPECT_EQ (item.waitMs, c.waitMs);
        }
    }
}

TEST (EventScript, ControlTextNamesKindChannelAndValue)
{
    struct Case
    {
        Event event;
        const char* text;
    };
    // Channels are stored from 0 but shown from 1, so 15 reads as "ch 16". A note shows on for a
    // value above 0, as with 1 and 127, and off for 0. A pitch bend leaves out its number, which
    // has no meaning for it.
    const Case cases[] = {
        { { Control::note, 0, 36, 127 }, "Note 36 \xc2\xb7 ch 1 on" },
        { { Control::note, 0, 36, 1 }, "Note 36 \xc2\xb7 ch 1 on" },
        { { Control::note, 0, 36, 0 }, "Note 36 \xc2\xb7 ch 1 off" },
        { { Control::cc, 2, 7, 64 }, "CC 7 \xc2\xb7 ch 3 = 64" },
        { { Control::pitchBend, 15, 0, 8192 }, "Pitch bend \xc2\xb7 ch 16 = 8192" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (c.event), juce::String::fromUTF8 (c.text));
}

TEST (EventScript, ResultIsTheFirstBindingsTitleOnlyWhenItMakesACommand)
{
    const Action jog { Action::jog, 0, 0 }, browse { Action::browse, 0, 0 }, play { Action::play, 1, 0 },
        pitch { Action::pitch, 0, 0 };
    const Control cc7 { Control::cc, 0, 7 }, note36 { Control::note, 0, 36 }, bend { Control::pitchBend, 0, 0 };
    struct Case
    {
        const char* name;
        std::vector<Binding> bindings;
        Event event;
        juce::String result;
    };
    // A relative control at rest gives no command: offset 64 turns 64 into a step of 0, and two's
    // complement does the same with 0. A button differs, since its release is a command of its
    // own. A continuous action also reports at value 0, because that is a position and not a
    // missing movement.
    const std::vector<Case> cases = {
        { "no binding", {}, { Control::note, 0, 36, 127 }, "unmapped" },
        { "other channel", { { note36, play } }, { Control::note, 1, 36, 127 }, "unmapped" },
        { "button press", { { note36, play } }, { Control::note, 0, 36, 127 }, play.title() },
        { "button release still makes a command", { { note36, play } }, { Control::note, 0, 36, 0 }, play.title() },
        { "relative offset 64 at rest", { { cc7, jog, Encoding::relativeOffset64 } }, { Control::cc, 0, 7, 64 }, "unmapped" },
        { "relative offset 64 moved", { { cc7, jog, Encoding::relativeOffset64 } }, { Control::cc, 0, 7, 65 }, jog.title() },
        { "two's complement at rest", { { cc7, jog, Encoding::relativeTwosComplement } }, { Control::cc, 0, 7, 0 }, "unmapped" },
        { "relative note released", { { note36, browse } }, { Control::note, 0, 36, 0 }, "unmapped" },
        { "relative note pressed", { { note36, browse } }, { Control::note, 0, 36, 1 }, browse.title() },
        { "continuous pitch bend", { { bend, pitch } }, { Control::pitchBend, 0, 0, 0 }, pitch.title() },
        // The search stops at the first binding of the control, even when it yields nothing.
        { "first binding decides",
          { { cc7, jog, Encoding::relativeOffset64 }, { cc7, play } },
          { Control::cc, 0, 7, 64 },
          "unmapped" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Mapping m;
        // The list is assigned directly because add() would drop the first of two bindings on one
        // control, and the last case needs both.
        m.bindings = c.bindings;
        EXPECT_EQ (scriptResult (m, c.event), c.result);
    }

    // An absolute jog is never exactly centred: every value moves it.
    Mapping absolute;
    absolute.bindings = { { cc7, jog, Encoding::absolute } };
    // The middle of the range 0 to 127 is 63.5, which no whole value hits. The loop includes 63
    // and 64, the two values on either side of it.
    for (int v = 0; v <= 127; ++v)
        EXPECT_EQ (scriptResult (absolute, { Control::cc, 0, 7, v }), jog.title()) << v;
}

TEST (EventScript, TranslationReadsValuesDeltasAndInversion)
{
    const Control cc7 { Control::cc, 0, 7 }, note36 { Control::note, 0, 36 };
    using P = Command::Phase;
    struct Case
    {
        const char* name;
        Binding binding;
        Event event;
        P phase;
        double value;
    };
    // Absolute values are scaled to 0 to 1, so 127 gives 1.0, and inversion takes that from 1.
    // Two's complement reads 127 as 127 - 128 = -1. Offset 64 reads 60 as -4, which inversion
    // turns into 4. A note on a relative action gives one step whatever its velocity, so 9 becomes
    // 1 and then -1 inverted. Buttons carry no velocity: 90 gives a press with value 0.
    const Case cases[] = {
        { "cc value", { cc7, { Action::volume, 0, 0 } }, { Control::cc, 0, 7, 127 }, P::value, 1.0 },
        { "cc value inverted",
          { cc7, { Action::volume, 0, 0 }, Encoding::absolute, true },
          { Control::cc, 0, 7, 127 },
          P::value,
          0.0 },
        { "pitch bend value",
          { { Control::pitchBend, 0, 0 }, { Action::pitch, 0, 0 } },
          { Control::pitchBend, 0, 0, 16383 },
          P::value,
          1.0 },
        { "note value inverted",
          { note36, { Action::filter, 0, 0 }, Encoding::absolute, true },
          { Control::note, 0, 36, 0 },
          P::value,
          1.0 },
        { "two's complement back",
          { cc7, { Action::jog, 0, 0 }, Encoding::relativeTwosComplement },
          { Control::cc, 0, 7, 127 },
          P::delta,
          -1.0 },
        { "two's complement forward",
          { cc7, { Action::jog, 0, 0 }, Encoding::relativeTwosComplement },
          { Control::cc, 0, 7, 3 },
          P::delta,
          3.0 },
        { "offset 64 inverted",
          { cc7, { Action::jog, 0, 0 }, Encoding::relativeOffset64, true },
          { Control::cc, 0, 7, 60 },
          P::delta,
          4.0 },
        { "absolute jog top", { cc7, { Action::jog, 0, 0 } }, { Control::cc, 0, 7, 127 }, P::delta, 8.0 },
        { "relative note inverted",
          { note36, { Action::browse, 0, 0 }, Encoding::absolute, true },
          { Control::note, 0, 36, 9 },
          P::delta,
          -1.0 },
        { "button on cc", { cc7, { Action::sync, 0, 0 } }, { Control::cc, 0, 7, 0 }, P::release, 0.0 },
        { "pads action is a button", { note36, { Action::samplerPad, 0, 3 } }, { Control::note, 0, 36, 90 }, P::press, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto command = translate (c.binding, c.event);
        // An empty result has to end the test, because the next checks read through it.
        ASSERT_TRUE (command.has_value());
        EXPECT_EQ (command->phase, c.phase);
        // Scaled values are floating point, so they are compared within a small tolerance and not
        // for exact equality.
        EXPECT_NEAR (command->value, c.value, 1e-9);
        // The command takes over the binding's action unchanged, deck and param included.
        EXPECT_EQ (command->action, c.binding.action);
    }
}
