/*
 * Turns the text items of an event script into events or pauses, and names the action the mapping
 * gives an event.
 */
#include "midi/EventScript.h"
#include "core/LeadingNumber.h"

namespace ombrex::midi
{
ScriptItem parseScriptItem (const juce::String& item)
{
    juce::StringArray fields;
    fields.addTokens (item, ":", {});
    ScriptItem out;
    if (fields.size() == 2 && fields[0] == "wait")
    {
        out.kind = ScriptItem::Kind::wait;
        out.waitMs = juce::jmax (0, leadingInteger (fields[1]));
    }
    else if (fields.size() == 4)
    {
        out.kind = ScriptItem::Kind::event;
        // An item "cc:0:7:127" becomes a cc event on channel 0, number 7, value 127; an unknown
        // first word falls through to a note.
        out.event.kind = fields[0] == "cc" ? Control::cc : fields[0] == "pb" ? Control::pitchBend : Control::note;
        out.event.channel = leadingInteger (fields[1]);
        out.event.number = leadingInteger (fields[2]);
        out.event.value = leadingInteger (fields[3]);
    }
    return out;
}

juce::String scriptResult (const Mapping& mapping, const Event& event)
{
    if (const auto* b = bindingFor (mapping, event); b != nullptr && translate (*b, event).has_value())
        return b->action.title();
    return "unmapped";
}
}
