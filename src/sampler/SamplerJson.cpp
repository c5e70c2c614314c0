/*
 * Turns JSON text into values the sampler's record readers can use, and framework values back into
 * text. The typed readers take an In, try its framework value first, then its document element,
 * and otherwise give the fallback, empty text or nothing. Look-ups in a parsed document share a
 * per-thread cache of one object's members, which read() makes stale before and after each
 * document. Element accessors that skip the error check are called only after the element's type
 * has been tested.
 */
#include "sampler/SamplerJson.h"
#include "core/FileNames.h"
#include "core/JsonVar.h"
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace ombrex::sampler::json
{
namespace
{
// Shared by parse() and read(), so the same text meets the same limits whether it becomes
// framework values or is read in place.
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

namespace
{
/** The members of the object whose members were last asked for, gathered in one pass:
    the readers ask for a dozen members of one object in a row, and each look-up would
    otherwise walk all of its members (the last of equal names counts). An object is
    known by where its first name lies in the document's text buffer, and `document`
    counts the documents read on this thread, as the buffer is reused. */
struct Gathered
{
    // An object with up to 32 members is answered from the arrays; a larger one is still read
    // correctly, but walked on each look-up.
    static constexpr size_t capacity = 32;
    uint64_t document = 0;
    const char* firstKey = nullptr;
    size_t count = 0;
    // Views into the document's own text, so they dangle once the document is gone; the check of
    // `document` in member() is what keeps them from being used then.
    std::array<std::string_view, capacity> keys;
    std::array<simdjson::dom::element, capacity> values;
};

// One per thread, so look-ups need no lock and threads cannot replace each other's gathered
// members.
thread_local Gathered gathered;
thread_local uint64_t documentsRead = 0;
}

juce::Result read (const char* text, size_t size, const std::function<juce::Result (const In& root)>& reader)
{
    return ombrex::json::readText (text, size, rules, [&reader] (simdjson::dom::element root) {
        // Counted up before the reader, so members gathered from an earlier document cannot match
        // even if the reused buffer puts a first name at the same address. The second count, after
        // the reader, retires this document's members; a read() nested in a reader merely makes
        // the outer object be gathered again.
        ++documentsRead;
        const auto result = reader (In (root));
        ++documentsRead;
        return result;
    });
}

//==============================================================================
namespace
{
using Type = simdjson::dom::element_type;

/// A document's number as the framework value it is read into holds it: a double for
/// unsigned integers beyond 63 bits and numbers held as text; none for other values.
std::optional<double> doubleOf (simdjson::dom::element e) noexcept
{
    switch (e.type())
    {
        case Type::UINT64:
            return (double) e.get_uint64().value_unsafe();
        case Type::DOUBLE:
            return e.get_double().value_unsafe();
        case Type::STRING:
            if (ombrex::json::lenient::isHeldNumber (e))
                return ombrex::json::lenient::number (e);
            return std::nullopt;
        // Signed integers give none here: number() and integer() test for them first, and
        // integer() then clamps them without going through a double.
        case Type::INT64:
        case Type::BOOL:
        case Type::NULL_VALUE:
        case Type::ARRAY:
        case Type::OBJECT:
        default:
            return std::nullopt;
    }
}

int integerOf (double d, int fallback) noexcept
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (! std::isfinite (d))
        return fallback;
    // The limits are tested before the cast, because converting a double outside the range of int
    // is undefined. So 1e12 gives 2147483647, -1e12 gives -2147483648 and -2.9 gives -2.
    if (d >= (double) highest)
        return highest;
    if (d <= (double) lowest)
        return lowest;
    return (int) d; // toward zero, as the framework converts
}

std::optional<simdjson::dom::object> objectOf (const In& value) noexcept
{
    if (const auto e = value.asElement(); e && e->is_object())
        return simdjson::dom::object (e->get_object().value_unsafe());
    return std::nullopt;
}

int integerOf (juce::int64 whole) noexcept
{
    return (int) std::clamp<juce::int64> (whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
}

double number (const In& value, double fallback) noexcept
{
    if (const auto* v = value.asVar())
    {
        if (v->isInt())
            return (int) *v;
        if (v->isInt64())
            return (double) (juce::int64) *v;
        if (v->isDouble())
        {
            const auto d = (double) *v;
            return std::isfinite (d) ? d : fallback;
        }
        return fallback;
    }
    if (const auto e = value.asElement())
    {
        if (e->is_int64())
            return (double) e->get_int64().value_unsafe();
        if (const auto d = doubleOf (*e))
            return std::isfinite (*d) ? *d : fallback;
    }
    return fallback;
}

double number (const In& value, double fallback, double lo, double hi) noexcept
{
    // The fallback is clamped as well: a missing value with fallback -1 and range 0..1 gives 0, so
    // a fallback outside the range cannot serve as a mark for "missing". `lo` must not exceed
    // `hi`.
    return juce::jlimit (lo, hi, number (value, fallback));
}

int integer (const In& value, int fallback) noexcept
{
    if (const auto* v = value.asVar())
    {
        // The types are tested one by one because a framework value would also convert a bool or a
        // string to a number; here those must give the fallback.
        if (v->isInt())
            return (int) *v;
        if (v->isInt64())
            return integerOf ((juce::int64) *v);
        if (v->isDouble())
            return integerOf ((double) *v, fallback);
        return fallback;
    }
    if (const auto e = value.asElement())
    {
        if (e->is_int64())
            return integerOf (e->get_int64().value_unsafe());
        if (const auto d = doubleOf (*e))
            return integerOf (*d, fallback);
    }
    return fallback;
}

int integer (const In& value, int fallback, int lo, int hi) noexcept
{
    return juce::jlimit (lo, hi, integer (value, fallback));
}

bool boolean (const In& value, bool fallback) noexcept
{
    // Numbers are not taken as truth values: a 1 in the file gives the fallback, not true.
    if (const auto* v = value.asVar())
        return v->isBool() ? (bool) *v : fallback;
    if (const auto e = value.asElement(); e && e->is_bool())
        return e->get_bool().value_unsafe();
    return fallback;
}

juce::String text (const In& value)
{
    if (const auto* v = value.asVar())
        return v->isString() ? v->toString() : juce::String();
    // A number the document holds as text has the string type too; without this test it would be
    // read as text here and as a number by number().
    if (const auto e = value.asElement(); e && e->is_string() && ! ombrex::json::lenient::isHeldNumber (*e))
    {
        const auto s = e->get_string().value_unsafe();
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }
    return {};
}

In member (const In& object, const Key& key) noexcept
{
    if (const auto* v = object.asVar())
    {
        // The result points at the value inside the object's property set, so the object must not
        // be changed or released while it is in use. For an absent name the set gives a void
        // value, which the readers treat as missing.
        if (auto* o = v->getDynamicObject())
            return In (o->getProperties()[key.id]);
        return {};
    }
    const auto fields = objectOf (object);
    // An empty object has no first name to be known by, so it is answered before the cache is
    // consulted.
    if (! fields || fields->begin() == fields->end())
        return {};
    auto& g = gathered;
    const auto* first = fields->begin().key_c_str();
    // Only one object is held at a time. Asking for a member of a child object replaces the
    // parent's members, and the next look-up in the parent gathers them again, which costs time
    // but does not change the result.
    if (g.document != documentsRead || g.firstKey != first)
    {
        g.document = documentsRead;
        g.firstKey = first;
        g.count = 0;
        for (const auto field : *fields)
        {
            if (g.count == Gathered::capacity)
            {
                // No object's first name has a null address, so the next look-up cannot match this
                // incomplete list and starts afresh.
                g.firstKey = nullptr; // too many to keep: walked on each look-up
                break;
            }
            g.keys[g.count] = field.key;
            g.values[g.count++] = field.value;
        }
    }
    if (g.firstKey == nullptr)
    {
        In found;
        // Runs to the end instead of stopping at the first match, so that the last of equal names
        // wins, as in the cached search.
        for (const auto field : *fields)
            if (field.key == key.text)
                found = In (field.value);
        return found;
    }
    // Searched from the back so the last of equal names is found first: {"a":1,"a":2} gives 2.
    for (size_t i = g.count; i-- > 0;)
        if (g.keys[i].size() == key.text.size() && std::memcmp (g.keys[i].data(), key.text.data(), key.text.size()) == 0)
            return In (g.values[i]);
    return {};
}

bool has (const In& object, const Key& key) noexcept
{
    if (const auto* v = object.asVar())
    {
        const auto* o = v->getDynamicObject();
        return o != nullptr && o->hasProperty (key.id);
    }
    // Walks the object without touching the cache, and may stop at the first match since only
    // presence matters.
    if (const auto fields = objectOf (object))
        for (const auto field : *fields)
            if (field.key == key.text)
                return true;
    return false;
}

bool isObject (const In& value) noexcept
{
    if (const auto* v = value.asVar())
        return v->getDynamicObject() != nullptr;
    const auto e = value.asElement();
    return e && e->is_object();
}

int size (const In& value) noexcept
{
    if (const auto* v = value.asVar())
    {
        const auto* list = v->getArray();
        return list != nullptr ? list->size() : -1;
    }
    if (const auto e = value.asElement(); e && e->is_array())
    {
        const simdjson::dom::array elements = e->get_array().value_unsafe();
        // The parser's stored count saturates at 0xFFFFFF (16,777,215); maxValues, 4,000,000,
        // keeps a document's arrays below that. An empty array gives 0, distinct from the -1 of a
        // value that is no array.
        return (int) elements.size();
    }
    return -1;
}

const juce::Array<juce::var>* array (const juce::var& value) noexcept
{
    return value.getArray();
}

bool isBareFileName (const juce::String& name)
{
    return ombrex::isPlainFileName (name);
}

juce::String fileName (const In& value)
{
    auto name = text (value);
    // A missing value, one that is no string and a name with a path in it, such as "../kick.wav",
    // all come back as the same empty text, so callers need only test for empty before joining it
    // to a folder.
    return isBareFileName (name) ? name : juce::String();
}
}
