#pragma once
#include "midi/ControlEvents.h"

/** Scripted controller events: the items of a demonstration's event list, each a
    controller event to feed the controller layer ("kind:channel:number:value", kind
    "cc", "pb" or anything else for a note) or a pause ("wait:milliseconds"), and the
    line that says what the current mapping makes of an event. Plain functions, any
    thread. */
namespace ombrex::midi
{
struct ScriptItem
{
    enum class Kind
    {
        skip,
        event,
        wait
    };

    Kind kind = Kind::skip; ///< skip: malformed, the item is passed over without a word
    Event event;
    int waitMs = 0;
};

/// Reads one item of an event list; its numbers are read leniently (ombrex::leadingInteger).
ScriptItem parseScriptItem (const juce::String& item);
/// What the mapping makes of an event: the title of the first binding of its control
/// when that binding yields a command, else "unmapped".
juce::String scriptResult (const Mapping& mapping, const Event& event);
}
