#pragma once
#include "core/JsonText.h"
#include <juce_core/juce_core.h>
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

/** The text form of the sampler's JSON files (kit, sessions, groove, chains), through the
    program's one JSON reader and writer (core/JsonVar.h) with the sampler's rules, and the
    value readers their record readers share. Plain functions without state; any thread. */
namespace ombrex::sampler::json
{
/// Limits that keep a damaged or hostile file from taking the program down: the
/// sampler's own files nest six levels deep, have at most a dozen keys per object
/// and about 600,000 values in the densest kit.
constexpr int maxDepth = 64;
constexpr int maxMembers = 256;
constexpr int maxValues = 4'000'000;
constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

/// Writes a value as multi-line JSON in the framework's layout (two-space indents, members
/// in the order they were set, CR LF line ends), with text as plain UTF-8 and each number
/// in the shortest form that reads back to the same double (integral doubles keep ".0").
/// Non-finite numbers and values JSON cannot hold are written as null.
std::string toText (const juce::var& value);
/// toText() into `out`, replacing what it held (its room is kept for the next text).
void write (std::string& out, const juce::var& value);

/// Parses JSON text (an object or an array at the top) into framework values: integers
/// that fit 32 bits as int, larger ones as int64, others as double; "\u0000" and lone
/// surrogate escapes read as U+FFFD. Text that is not UTF-8 as RFC 3629 defines it, broken
/// grammar and anything beyond the limits above give a failed result naming the problem
/// and leave `result` void.
juce::Result parse (const char* text, size_t size, juce::var& result);

//==============================================================================
/** A member name, kept both as the framework's identifier (for writing values and reading
    them back) and as text (for reading a parsed document). Made once: an identifier costs
    a look-up in the framework's string pool. */
struct Key
{
    Key (const char* name) : Key (juce::Identifier (name)) {}
    Key (const juce::Identifier& name) : id (name), text (name.getCharPointer().getAddress()) {}

    operator const juce::Identifier&() const noexcept { return id; }

    juce::Identifier id;
    std::string_view text; ///< the identifier's pooled text, which lives as long as it
};

/** One JSON value, either a framework value (juce::var) or a value of a parsed document,
    or nothing (a missing member). The readers below give the same result for the same
    JSON text whichever form it was read into, so the sampler's records have one reader
    for both. A view: the value or document must outlive it. */
class In
{
public:
    In() noexcept = default;
    In (const juce::var& value) noexcept : var (&value) {}
    /// A value of the document that read() hands over (valid only inside its reader).
    In (simdjson::dom::element value) noexcept : element (value), fromDocument (true) {}

    const juce::var* asVar() const noexcept { return var; }
    std::optional<simdjson::dom::element> asElement() const noexcept
    {
        return fromDocument ? std::optional (element) : std::nullopt;
    }

private:
    const juce::var* var = nullptr;
    simdjson::dom::element element;
    bool fromDocument = false;
};

/// Parses JSON text with the limits above, as parse() does, and hands the document's
/// root to `reader` without building framework values; the root is valid only inside it.
juce::Result read (const char* text, size_t size, const std::function<juce::Result (const In& root)>& reader);

// Reading values: a value of the wrong type counts as missing and gives the fallback.

/// A JSON number (int, int64 or a finite double), else the fallback.
double number (const In& value, double fallback) noexcept;
/// number() clamped into lo..hi.
double number (const In& value, double fallback, double lo, double hi) noexcept;
/// A JSON number cut toward zero and saturated to 32 bits, else the fallback.
int integer (const In& value, int fallback) noexcept;
/// integer() clamped into lo..hi.
int integer (const In& value, int fallback, int lo, int hi) noexcept;
/// A JSON true or false, else the fallback.
bool boolean (const In& value, bool fallback) noexcept;
/// A JSON string, else empty text.
juce::String text (const In& value);
/// The member of an object (the last one when the name appears twice), or nothing when
/// the value is no object or has no such member.
In member (const In& object, const Key& key) noexcept;
/// Whether the value is an object that has the member (of any value, null too).
bool has (const In& object, const Key& key) noexcept;
/// Whether the value is a JSON object (the framework counts arrays as objects too).
bool isObject (const In& value) noexcept;
/// The number of elements of an array value, or -1 when it is not an array.
int size (const In& value) noexcept;
/// Calls fn (element) for each of the first `limit` elements of an array value, in order.
template <typename Fn>
void forEach (const In& value, int limit, Fn&& fn)
{
    if (const auto* v = value.asVar())
    {
        if (const auto* list = v->getArray())
            for (int i = 0; i < std::min (list->size(), limit); ++i)
                fn (In (list->getReference (i)));
    }
    else if (const auto e = value.asElement(); e && e->is_array())
    {
        int i = 0;
        const simdjson::dom::array elements = e->get_array().value_unsafe();
        for (const auto element : elements)
        {
            if (i++ >= limit)
                break;
            fn (In (element));
        }
    }
}
/// forEach over all elements.
template <typename Fn>
void forEach (const In& value, Fn&& fn)
{
    forEach (value, std::numeric_limits<int>::max(), std::forward<Fn> (fn));
}
/// The elements of a framework array value, or null when it is not an array.
const juce::Array<juce::var>* array (const juce::var& value) noexcept;

/// Whether a name read from a file may be joined to one of the sampler's folders: no
/// slash or backslash, not "." or "..", no control characters, no leading "~" (which the
/// framework's child look-up reads as a home folder). Empty text is not a name.
bool isBareFileName (const juce::String& name);
/// text(), but empty unless it is a bare file name.
juce::String fileName (const In& value);
}
