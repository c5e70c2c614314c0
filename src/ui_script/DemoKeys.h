#pragma once
#include "core/JuceIncludes.h"
#include <string>
#include <vector>

/** The keys a demonstration's key text types. Plain function, any thread. */
namespace uiscript
{
/// The keys a key text types, in order: "^" shifts the next key only and types
/// nothing, "<" and ">" are the left and right arrows, any other character is typed
/// as its upper case key code with itself as the text character. The text is UTF-8;
/// a malformed sequence types U+FFFD.
std::vector<juce::KeyPress> demoKeys (const std::string& utf8);
}
