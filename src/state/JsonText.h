#pragma once
#include "core/JuceIncludes.h"

namespace ombrex::json
{
/// Writes a value in the framework's multi-line JSON layout (two-space indents,
/// members in the order they were set, the framework's number text, non-finite
/// numbers as null) but with text as plain UTF-8 and CR LF line ends.
void write (juce::OutputStream& out, const juce::var& value);

/// The text of write() as one string.
juce::String toString (const juce::var& value);

/// Parses a JSON document (an object or an array) from UTF-8 bytes. The text is
/// checked against the JSON grammar, UTF-8 and a nesting limit first, so damaged
/// or hostile input gives an error instead of reaching the parser.
juce::Result parse (const void* data, size_t size, juce::var& result);
}
