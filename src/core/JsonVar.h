#pragma once
#include "core/JsonText.h"

/** JSON text to and from framework values (juce::var), through the one reader and
    writer of JsonText.h. The framework's own parser has no depth limit and reads past
    the end of some numbers: text from outside the program is read here instead.
    Plain functions without state; any thread. */
namespace ombrex::json
{
/// Parses JSON text (an object or an array at the top) into framework values: integers
/// that fit 32 bits as int, larger ones as int64, other numbers as double (beyond a
/// double: infinite, or zero when too small), members in their order (a repeated name
/// keeps its last value, an empty one is left out). Text that breaks the rules gives a
/// failed result naming the problem and leaves `result` void.
juce::Result parse (const char* text, size_t size, juce::var& result, const Rules& rules = outside);
juce::Result parse (const juce::String& text, juce::var& result, const Rules& rules = outside);
/// The value of the text, or void when it cannot be read.
juce::var valueOf (const juce::String& text);

/// A framework value as an integer, never beyond an int: numbers cut toward zero and
/// clamped to the int range (the framework's own conversion of 2.2e31 or 1e61 is undefined),
/// text by its leading number the same way, true and false as 1 and 0; the fallback for a
/// number that is not one (NaN) and for anything else.
int integerOf (const juce::var& value, int fallback = 0);

/// A JSON value kept as text in the settings: void when the text is empty. A value that
/// cannot be read is left out, with one line in the log naming the key and the problem.
juce::var settingValue (const juce::PropertySet& settings, const juce::String& key);

/// Writes a value as multi-line JSON (see Writer) into `out`, replacing what it held;
/// its room is kept for the next text.
void write (std::string& out, const juce::var& value, NumberText numbers);
}
