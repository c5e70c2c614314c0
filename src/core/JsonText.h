#pragma once
#include "core/JuceBase.h"
#include <simdjson.h>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrex::json
{
/// Appends the framework's text for a finite number, byte for byte what juce::var
/// gives for a double ("364.0", "0.1234567890123457", "1.0e7", "-1.5e-6"): sixteen
/// significant digits, trailing zeros dropped.
void appendNumber (std::string& out, double value);

/// How a writer writes numbers that are not integers. Each file keeps the form it has
/// always had, so older versions of the program read it the same way.
enum class NumberText
{
    framework, ///< as appendNumber: sixteen significant digits (library.json, mappings)
    shortest   ///< the shortest text that reads back as the same double, integral ones with ".0" (the sampler's files)
};

/** Writes JSON text in the framework's multi-line layout: two-space indents, CR LF
    line ends, an empty array as [], an empty object over two lines, non-finite
    numbers as null, text as plain UTF-8 (malformed sequences become U+FFFD, so the
    text always reads back). Members are written in the order they are given. The
    text is appended to the destination, which holds it whole once finish() has run
    or the writer is gone. */
class Writer
{
public:
    /// expectedSize: about how many bytes will be written, reserved in the destination
    /// (reserved bytes cost nothing until written; a longer text grows it as usual).
    explicit Writer (std::string& destination, size_t expectedSize = 0, NumberText numbers = NumberText::framework);
    ~Writer() { finish(); }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// Starts a member of the current object; its value is written next. Names that
    /// need escapes are escaped as text is.
    void key (std::string_view name);

    void number (double value);
    void integer (juce::int64 value);
    void boolean (bool value);
    void null();
    void string (const juce::String& text);
    /// Plain ASCII words that need no escapes ("done", "bassSwap").
    void word (std::string_view text);
    /// Any framework value: objects with their members in order, arrays, text, numbers
    /// (int and int64 as integers), true and false; anything JSON cannot hold as null.
    void value (const juce::var& v);

    /// Appends what is still held back to the destination.
    void finish();

private:
    struct Level
    {
        bool isArray = false;
        bool empty = true;
    };

    // The text is written through a cursor into a small block that stays in the cache
    // and is appended to the destination whenever it fills: the destination is never
    // filled ahead of the text (a resize would clear every byte before it is written,
    // and fault in the pages of any room it overestimated).
    std::string& out;
    std::unique_ptr<char[]> block;
    size_t blockSize = 0;
    char* at = nullptr;
    char* limit = nullptr;
    const NumberText numbers;
    std::vector<Level> levels;
    int depth = 0;

    void ensure (size_t bytes)
    {
        if ((size_t) (limit - at) < bytes)
            flush (bytes);
    }
    /// Appends the block's text to the destination and makes room for `bytes` more.
    void flush (size_t bytes);
    void put (const char* text, size_t size)
    {
        std::memcpy (at, text, size);
        at += size;
    }
    void beforeValue();
    void newLine (bool first, int indentLevel);
    void push (bool isArray);
    void writeText (const char* raw, size_t size);
    void writeEscaped (const char* text, size_t size);
};

/** What a reader accepts: the limits that keep damaged or hostile text from taking the
    program down, and the few rules in which the program's files differ. The defaults
    are library.json's; `outside` is for everything else that comes from outside the
    program (settings values, controller mappings, secrets, feeds and replies). */
struct Rules
{
    /// Nesting levels; a top-level array holding an object is two.
    size_t maxDepth = 200;
    /// Size of the text in bytes.
    size_t maxBytes = (size_t) 1 << 30;
    /// Members of one object, and values in all; counted by checkLimits (readText).
    size_t maxMembers = std::numeric_limits<size_t>::max();
    size_t maxValues = std::numeric_limits<size_t>::max();
    /// Refuse text that is not UTF-8 as RFC 3629 defines it. Otherwise text the
    /// framework took as UTF-8 (overlong forms, encoded surrogates) is read with
    /// U+FFFD in place of those sequences, as an earlier version read it.
    bool strictUtf8 = false;
    /// Read "\u0000" as U+FFFD (framework text cannot hold it); otherwise it is refused.
    bool zeroAsReplacement = false;
    /// Read "\a" in text, which JSON does not allow but the framework's writer writes for
    /// U+0007 (settings values and secrets the program wrote with it); otherwise refused.
    bool frameworkEscapes = false;
};

/// For text from outside the program read into framework values.
constexpr Rules outside { .maxDepth = 64,
                          .maxBytes = (size_t) 16 << 20,
                          .maxMembers = 10'000,
                          .maxValues = 1'000'000,
                          .strictUtf8 = false,
                          .zeroAsReplacement = true,
                          .frameworkEscapes = true };

/** A JSON document parsed from UTF-8 text, with the checks text from outside
    needs: the JSON grammar, UTF-8, the limits of its rules and an object or array at
    the root. Lone surrogate escapes become U+FFFD, and numbers beyond the parser's
    range are kept as held numbers (see lenient). A failed parse names the problem
    and, where it can, the byte it was found at. */
class Document
{
public:
    /// Parses the text; a leading byte-order mark is skipped. Any earlier document
    /// of this object is dropped.
    juce::Result parse (const void* data, size_t size, const Rules& rules = {});
    /// The same for text followed by at least simdjson::SIMDJSON_PADDING readable
    /// bytes, which is then parsed where it lies. A caller that saw no backslash in the
    /// text as it read it says so with `mayHoldEscapes` false, sparing a pass over it.
    juce::Result parsePadded (const char* data, size_t size, const Rules& rules = {}, bool mayHoldEscapes = true);

    /// The root, an object or array; only after a successful parse.
    simdjson::dom::element root() const noexcept { return rootElement; }

private:
    simdjson::dom::parser parser { simdjson::SIMDJSON_MAXSIZE_BYTES };
    simdjson::padded_string repaired;
    simdjson::dom::element rootElement;

    juce::Result parseText (const char* data, size_t size, bool padded, const Rules& rules, bool mayHoldEscapes);
};

/// Checks a parsed document against the limits of the rules that the parser does not
/// count: values and members of one object (framework values only), and one more level
/// of empty containers than the parser lets through. The first value found beyond a
/// limit, in text order, names the problem.
juce::Result checkLimits (simdjson::dom::element root, const Rules& rules);

/// Parses the text, checks its limits and hands the root (an object or array) to `read`;
/// returns the failed parse or what `read` returns. Up to 32 MB, the parse runs on buffers
/// this thread keeps for the next text: a kit's or session's buffers made anew (many times
/// the text's size) cost more to fault in than the parse. Larger texts, and those over the
/// limit, which are refused before any copy, get buffers of their own. The root is valid
/// only inside `read`.
juce::Result readText (const char* text, size_t size, const Rules& rules,
                       const std::function<juce::Result (simdjson::dom::element root)>& read);

/// A member's value, or nothing when the member is missing.
using Value = std::optional<simdjson::dom::element>;

/// The member of that name when the value is an object that has it (the last one
/// when the name appears twice).
Value member (const Value& object, std::string_view name);
/// The value as an object or array, when it is one.
std::optional<simdjson::dom::object> objectOf (const Value& value);
std::optional<simdjson::dom::array> arrayOf (const Value& value);

/** Lenient conversions of values, as the framework's juce::var converts parsed JSON:
    a missing member and null read as nothing, containers as nothing where a
    scalar is wanted, text as a number by reading its leading number, numbers as
    text in the framework's number text. A number beyond the parser's range is held
    as its text and reads as the framework read it (1e999 as infinity). */
namespace lenient
{
/// Text: strings as they are, numbers as the framework writes them, true and
/// false as "1" and "0"; empty for nothing, null and containers.
juce::String text (const Value& value);
/// The same text in place where it is a plain string, else in scratch.
std::string_view textView (const Value& value, std::string& scratch);
/// 0 for nothing, null and containers.
double number (const Value& value);
/// As an integer, clamped to int, 0 where the number is not finite.
int integer (const Value& value);
/// False for nothing, null and containers.
bool boolean (const Value& value);
/// A number held as text because the parser could not hold it.
bool isHeldNumber (simdjson::dom::element value) noexcept;
}
}
