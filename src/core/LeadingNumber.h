#pragma once
#include "core/JuceBase.h"

/** Lenient numbers read from the start of a text (environment values, script
    fields): leading blanks and a sign allowed, the rest of the text ignored. Any thread. */
namespace ombrex
{
/// The leading number; 0 when there is none or it is not finite.
double leadingNumber (const juce::String& text);
/// The leading base-10 integer, held to the range of int; 0 when there is none.
int leadingInteger (const juce::String& text);
}
