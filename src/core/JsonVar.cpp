#include "core/JsonVar.h"
#include "core/Log.h"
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
    template <typename Make>
    const Value* get (std::string_view text, Make&& make)
    {
        if (text.size() > maxLength)
            return nullptr;
        uint32_t hash = 2166136261u; // FNV-1a
        for (const auto c : text)
            hash = (hash ^ (unsigned char) c) * 16777619u;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            auto& slot = slots[i];
            if (! slot.used)
            {
                if (count >= capacity / 2)
                    return nullptr;
                slot.used = true;
                slot.hash = hash;
                slot.text.assign (text);
                slot.value = make (text);
                ++count;
                return &slot.value;
            }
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

/** Framework values from a parsed document, counting them against the rules. The
        parser has bounded the depth already (give or take a level of empty containers,
        which is checked here), so the recursion is bounded. */
class Builder
{
public:
    explicit Builder (const Rules& r) : rules (r) {}

    juce::String problem;

    bool build (simdjson::dom::element e, juce::var& out, size_t depth = 0)
    {
        using Type = simdjson::dom::element_type;
        if (++values > rules.maxValues)
            return fail ("The text holds more than " + juce::String ((juce::int64) rules.maxValues) + " values.");
        const auto type = e.type();
        if ((type == Type::OBJECT || type == Type::ARRAY) && ++depth > rules.maxDepth)
            return fail ("The text nests deeper than " + juce::String ((juce::int64) rules.maxDepth) + " levels.");
        switch (type)
        {
            case Type::OBJECT:
                return object (e.get_object().value_unsafe(), out, depth);
            case Type::ARRAY:
                return array (e.get_array().value_unsafe(), out, depth);
            case Type::STRING:
            {
                if (lenient::isHeldNumber (e))
                {
                    out = lenient::number (e); // beyond the parser's range
                    return true;
                }
                const auto text = e.get_string().value_unsafe();
                if (const auto* known = texts.get (text, makeText))
                    out = *known;
                else
                    out = makeText (text);
                return true;
            }
            case Type::INT64:
            {
                const auto whole = e.get_int64().value_unsafe();
                if (whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
                    out = (int) whole;
                else
                    out = (juce::int64) whole;
                return true;
            }
            case Type::UINT64:
                out = (double) e.get_uint64().value_unsafe();
                return true;
            case Type::DOUBLE:
                out = e.get_double().value_unsafe();
                return true;
            case Type::BOOL:
                out = e.get_bool().value_unsafe();
                return true;
            case Type::NULL_VALUE:
            default:
                out = juce::var();
                return true;
        }
    }

private:
    const Rules& rules;
    size_t values = 0;
    Interned<juce::Identifier> keys;
    Interned<juce::String> texts;

    bool fail (const juce::String& why)
    {
        if (problem.isEmpty())
            problem = why;
        return false;
    }

    bool object (simdjson::dom::object o, juce::var& out, size_t depth)
    {
        if (o.size() > rules.maxMembers)
            return fail ("An object in the text has more than " + juce::String ((juce::int64) rules.maxMembers) + " members.");
        juce::DynamicObject::Ptr result (new juce::DynamicObject());
        auto& properties = result->getProperties();
        for (auto field : o)
        {
            juce::var member;
            if (! build (field.value, member, depth))
                return false;
            if (field.key.empty())
                continue; // a framework identifier cannot be empty; no reader asks for one
            if (const auto* key = keys.get (field.key, makeIdentifier))
                properties.set (*key, std::move (member));
            else
                properties.set (makeIdentifier (field.key), std::move (member));
        }
        out = result.get();
        return true;
    }

    bool array (simdjson::dom::array a, juce::var& out, size_t depth)
    {
        juce::Array<juce::var> elements;
        elements.ensureStorageAllocated ((int) std::min<size_t> (a.size(), rules.maxValues));
        for (auto element : a)
        {
            juce::var value;
            if (! build (element, value, depth))
                return false;
            elements.add (std::move (value));
        }
        out = std::move (elements);
        return true;
    }
};
}

juce::Result parse (const char* text, size_t size, juce::var& result, const Rules& rules)
{
    result = juce::var();
    auto read = [&] (Document& document) {
        Builder builder (rules);
        juce::var value;
        if (! builder.build (document.root(), value))
            return juce::Result::fail (builder.problem);
        result = std::move (value);
        return juce::Result::ok();
    };

    // Up to this size, each thread keeps one parser and one padded copy of the text for
    // the next: a kit's or session's buffers made anew (many times the text's size) cost
    // more to fault in than the parse. Larger texts, and those over the limit, which are
    // refused before any copy, get buffers of their own.
    constexpr size_t keptBytes = (size_t) 32 << 20;
    if (size > keptBytes || size > rules.maxBytes)
    {
        Document document;
        if (auto parsed = document.parse (text, size, rules); parsed.failed())
            return parsed;
        return read (document);
    }
    thread_local Document document;
    thread_local std::string padded;
    padded.assign (text, size);
    padded.resize (size + simdjson::SIMDJSON_PADDING, ' ');
    if (auto parsed = document.parsePadded (padded.data(), size, rules); parsed.failed())
        return parsed;
    return read (document);
}

juce::Result parse (const juce::String& text, juce::var& result, const Rules& rules)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, rules);
}

juce::var valueOf (const juce::String& text)
{
    juce::var value;
    parse (text, value);
    return value;
}

juce::var settingValue (const juce::PropertySet& settings, const juce::String& key)
{
    const auto text = settings.getValue (key);
    juce::var value;
    if (text.isNotEmpty())
        if (const auto parsed = parse (text, value); parsed.failed())
            log ("settings", "The setting \"" + key + "\" could not be read and is left out. " + parsed.getErrorMessage());
    return value;
}

void write (std::string& out, const juce::var& value, NumberText numbers)
{
    out.clear();
    Writer writer (out, 0, numbers);
    writer.value (value);
}
}
