#pragma once
#include <juce_core/juce_core.h>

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
// Reading values: a value of the wrong type counts as missing and gives the fallback.

/// A JSON number (int, int64 or a finite double), else the fallback.
double number (const juce::var& value, double fallback) noexcept;
/// number() clamped into lo..hi.
double number (const juce::var& value, double fallback, double lo, double hi) noexcept;
/// A JSON number cut toward zero and saturated to 32 bits, else the fallback.
int integer (const juce::var& value, int fallback) noexcept;
/// integer() clamped into lo..hi.
int integer (const juce::var& value, int fallback, int lo, int hi) noexcept;
/// A JSON true or false, else the fallback.
bool boolean (const juce::var& value, bool fallback) noexcept;
/// A JSON string, else empty text.
juce::String text (const juce::var& value);
/// The member of an object, or void when the value is no object or has no such member.
const juce::var& member (const juce::var& object, const juce::Identifier& key) noexcept;
/// Whether the value is a JSON object (the framework counts arrays as objects too).
bool isObject (const juce::var& value) noexcept;
/// The elements of an array value, or null when it is not an array.
const juce::Array<juce::var>* array (const juce::var& value) noexcept;

/// Whether a name read from a file may be joined to one of the sampler's folders: no
/// slash or backslash, not "." or "..", no control characters. Empty text is not a name.
bool isBareFileName (const juce::String& name);
/// text(), but empty unless it is a bare file name.
juce::String fileName (const juce::var& value);
}
