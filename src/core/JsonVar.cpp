/*
 * Turns JSON text into juce::var trees and writes such trees back as text. The main parse hands
 * the text to readText, which parses it, checks the limits and only then lets a Builder walk the
 * root recursively and copy it into framework values. Each parse has its own Builder, so the
 * tables of repeated names and texts last no longer than that walk. The String overload, valueOf
 * and settingValue all go through that same parse, while write goes the other way through a
 * Writer.
 */
#include "core/JsonVar.h"
#include "core/Log.h"
#include <cmath>
#include <limits>

namespace ombrex::json
{
namespace
{
/** Texts that come back again and again in one document (keys, "always", kind names)
        made once per parse: a framework identifier costs a look-up in the global string
        pool and a text an allocation. Fills up to half its slots, then stops keeping new
        ones. */
template <typename Value>
class Interned
{
public:
    // Returns null for a text that is too long, or that is new once the table is half full; the
    // caller then makes the value itself. Texts already kept are still found.
    template <typename Make>
    const Value* get (std::string_view text, Make&& make)
    {
        if (text.size() > maxLength)
            return nullptr;
        uint32_t hash = 2166136261u; // FNV-1a
        for (const auto c : text)
            hash = (hash ^ (unsigned char) c) * 16777619u;
        // Linear probing: a taken slot sends the search to the next one, and the mask wraps 2047
        // to 0, which needs a capacity that is a power of two.
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            auto& slot = slots[i];
            if (! slot.used)
            {
                // Stopping at 1024 entries leaves empty slots, so the probe for an unknown text
                // ends.
                if (count >= capacity / 2)
                    return nullptr;
                slot.used = true;
                slot.hash = hash;
                slot.text.assign (text);
                slot.value = make (text);
                ++count;
                return &slot.value;
            }
            // Different texts can share a hash, so the text decides; the hash only spares most
            // comparisons.
            if (slot.hash == hash && slot.text == text)
                return &slot.value;
        }
    }

private:
    static constexpr size_t capacity = 2048, mask = capacity - 1, maxLength = 48;
    struct Slot
    {
        bool used = false;
        uint32_t hash = 0;
        std::string text;
        Value value;
    };
    // Sized once and never grown, so returned pointers hold as long as the table does.
    std::vector<Slot> slots = std::vector<Slot> (capacity);
    size_t count = 0;
};

juce::String makeText (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
juce::Identifier makeIdentifier (std::string_view text)
{
    return juce::Identifier (makeText (text));
}

/** Framework values from a parsed document whose limits were checked (checkLimits),
        so the recursion is bounded. */
class Builder
{
public:
    void build (simdjson::dom::element e, juce::var& out)
    {
        using Type = simdjson::dom::element_type;
        switch (e.type())
        {
            case Type::OBJECT:
                return object (e.get_object().value_unsafe(), out);
            case Type::ARRAY:
                return array (e.get_array().value_unsafe(), out);
            case Type::STRING:
            {
                // Held numbers are stored as strings, so this test has to come before the text is
                // read, or 1e999 would arrive as text instead of infinity.
                if (lenient::isHeldNumber (e))
                {
                    out = lenient::number (e); // beyond the parser's range
                    return;
                }
                const auto text = e.get_string().value_unsafe();
                if (const auto* known = texts.get (text, makeText))
                    out = *known;
                else
                    out = makeText (text);
                return;
            }
            case Type::INT64:
            {
                const auto whole = e.get_int64().value_unsafe();
                // 2147483647 stays an int, 2147483648 becomes an int64.
                if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                    out = (int) whole;
                else
                    out = (juce::int64) whole;
                return;
            }
            case Type::UINT64:
                // Only integers above the int64 range arrive here; as doubles they lose their low
                // digits.
                out = (double) e.get_uint64().value_unsafe();
                return;
            case Type::DOUBLE:
                out = e.get_double().value_unsafe();
                return;
            case Type::BOOL:
                out = e.get_bool().value_unsafe();
                return;
            case Type::NULL_VALUE:
            default:
                out = juce::var();
                return;
        }
    }

private:
    Interned<juce::Identifier> keys;
    Interned<juce::String> texts;

    void object (simdjson::dom::object o, juce::var& out)
    {
        juce::DynamicObject::Ptr result (new juce::DynamicObject());
        auto& properties = result->getProperties();
        for (auto field : o)
        {
            juce::var member;
            build (field.value, member);
            if (field.key.empty())
                continue; // a framework identifier cannot be empty; no reader asks for one
            // Setting a name that is already there replaces its value: {"a":1,"a":2} gives 2.
            if (const auto* key = keys.get (field.key, makeIdentifier))
                properties.set (*key, std::move (member));
            else
                properties.set (makeIdentifier (field.key), std::move (member));
        }
        // The var takes its own reference, which keeps the object alive after the local pointer
        // goes.
        out = result.get();
    }

    void array (simdjson::dom::array a, juce::var& out)
    {
        juce::Array<juce::var> elements;
        elements.ensureStorageAllocated ((int) a.size());
        for (auto element : a)
        {
            juce::var value;
            build (element, value);
            elements.add (std::move (value));
        }
        out = std::move (elements);
    }
};
}

juce::Result parse (const char* text, size_t size, juce::var& result, const Rules& rules)
{
    // Cleared first, so a failed parse cannot leave an earlier value behind.
    result = juce::var();
    return readText (text, size, rules, [&result] (simdjson::dom::element root) {
        Builder().build (root, result);
        return juce::Result::ok();
    });
}

juce::Result parse (const juce::String& text, juce::var& result, const Rules& rules)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, rules);
}

int integerOf (const juce::var& value, int fallback)
{
    double number = 0;
    if (value.isInt())
        return (int) value;
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isInt64())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else if (value.isString())
        number = value.toString().getDoubleValue();
    else
        return fallback;
    // Has to precede the clamp: NaN compares false with both bounds and would reach the cast,
    // which is undefined for it.
    if (std::isnan (number))
        return fallback;
    // Clamped while still a double, so the cast is always in range: 1e61 gives 2147483647, -2.7
    // gives -2.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
}

juce::var valueOf (const juce::String& text)
{
    juce::var value;
    // The result can be dropped: a root is an object or array, so void can only mean failure.
    parse (text, value);
    return value;
}

juce::var settingValue (const juce::PropertySet& settings, const juce::String& key)
{
    const auto text = settings.getValue (key);
    juce::var value;
    // Empty text is no valid JSON; without this test an unset key would log a failure.
    if (text.isNotEmpty())
        if (const auto parsed = parse (text, value); parsed.failed())
            log ("settings", "The setting \"" + key + "\" could not be read and is left out. " + parsed.getErrorMessage());
    return value;
}

void write (std::string& out, const juce::var& value, NumberText numbers)
{
    // The Writer appends, so the old text has to go first.
    out.clear();
    Writer writer (out, 0, numbers);
    // The tail of the text reaches `out` when the writer is destroyed on return.
    writer.value (value);
}
}
