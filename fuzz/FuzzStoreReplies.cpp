// Store replies as the store account reads them: the body through the program's JSON
// reader, the error fields every reply is asked for, then the catalogue's tracks from the
// value written back as text (as the search does). Whatever the body, nothing may fail,
// and a value that was read writes a text that reads back to the same value.
#include "core/JsonVar.h"
#include "online/OnlineMusic.h"

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

int depthOf (const juce::var& v)
{
    int deepest = 0;
    if (const auto* list = v.getArray())
        for (const auto& e : *list)
            deepest = std::max (deepest, depthOf (e));
    else if (auto* object = v.getDynamicObject())
        for (const auto& p : object->getProperties())
            deepest = std::max (deepest, depthOf (p.value));
    else
        return 0;
    return deepest + 1;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // As the store account reads a reply: the stream's bytes as text.
    const auto body = juce::String::createStringFromData (data, (int) size).trim();
    juce::var json;
    if (ombrex::json::parse (body, json).failed())
    {
        check (json.isVoid());
        return 0;
    }
    check (json.isObject() || json.isArray());
    check (depthOf (json) <= (int) ombrex::json::outside.maxDepth);
    json["error_code"].toString();
    json["error"]["message"].toString();

    const auto text = juce::JSON::toString (json, true);
    juce::var again;
    check (ombrex::json::parse (text, again).wasOk());
    check (juce::JSON::toString (again, true) == text);
    try
    {
        ombrex::OnlineMusic::parseOmbrex (text, { { "house", "House" } });
    }
    catch (const ombrex::OnlineMusicError& e)
    {
        check (e.message().isNotEmpty());
    }
    return 0;
}
