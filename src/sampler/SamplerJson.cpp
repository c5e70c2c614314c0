#include "sampler/SamplerJson.h"
#include "core/JsonVar.h"
#include <cmath>
#include <limits>

namespace ombrex::sampler::json
{
namespace
{
constexpr ombrex::json::Rules rules { .maxDepth = (size_t) maxDepth,
                                      .maxBytes = (size_t) maxFileBytes,
                                      .maxMembers = (size_t) maxMembers,
                                      .maxValues = (size_t) maxValues,
                                      .strictUtf8 = true,
                                      .zeroAsReplacement = true };
}

std::string toText (const juce::var& value)
{
    std::string out;
    write (out, value);
    return out;
}

void write (std::string& out, const juce::var& value)
{
    ombrex::json::write (out, value, ombrex::json::NumberText::shortest);
}

juce::Result parse (const char* text, size_t size, juce::var& result)
{
    return ombrex::json::parse (text, size, result, rules);
}

//==============================================================================
double number (const juce::var& value, double fallback) noexcept
{
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return (double) (juce::int64) value;
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) ? d : fallback;
    }
    return fallback;
}

double number (const juce::var& value, double fallback, double lo, double hi) noexcept
{
    return juce::jlimit (lo, hi, number (value, fallback));
}

int integer (const juce::var& value, int fallback) noexcept
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, (juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        if (! std::isfinite (d))
            return fallback;
        if (d >= (double) highest)
            return highest;
        if (d <= (double) lowest)
            return lowest;
        return (int) d; // toward zero, as the framework converts
    }
    return fallback;
}

int integer (const juce::var& value, int fallback, int lo, int hi) noexcept
{
    return juce::jlimit (lo, hi, integer (value, fallback));
}

bool boolean (const juce::var& value, bool fallback) noexcept
{
    return value.isBool() ? (bool) value : fallback;
}

juce::String text (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

const juce::var& member (const juce::var& object, const juce::Identifier& key) noexcept
{
    static const juce::var none;
    if (auto* o = object.getDynamicObject())
        return o->getProperties()[key];
    return none;
}

bool isObject (const juce::var& value) noexcept
{
    return value.getDynamicObject() != nullptr;
}

const juce::Array<juce::var>* array (const juce::var& value) noexcept
{
    return value.getArray();
}

bool isBareFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

juce::String fileName (const juce::var& value)
{
    auto name = text (value);
    return isBareFileName (name) ? name : juce::String();
}
}
