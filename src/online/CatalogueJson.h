#pragma once
#include "online/OnlineMusic.h"
#include <optional>

/** Helpers the catalogue readers share; pure, any thread. */
namespace ombrex::OnlineMusic::detail
{
/// Throws "The catalogue returned an unexpected response (" + detail + ").".
[[noreturn]] void bad (const juce::String& detail);

/// A reply body as JSON; an empty body, one that is not JSON or one nested too deeply throws "not JSON".
juce::var parseJSON (const juce::String& body);

/// Any JSON value as display text: strings as they are, arrays as their strings joined with ", ",
/// numbers in decimal (whole doubles below 10^15 without decimals), "true"/"false", else empty.
juce::String str (const juce::var& value);

/// A member of an object (void when the value is no object or has no such member).
juce::var member (const juce::var& object, const char* name);

/// str of a member.
juce::String text (const juce::var& object, const char* name);

/// The value when it is an integer or a double that is finite, else nothing.
std::optional<double> number (const juce::var& value);

/// A decimal number written as text ("213", " 95.5", "+1e3"), when it is one and finite. Read
/// without the framework's text-to-number reading, which overflows on long exponents.
std::optional<double> decimal (const juce::String& text);

/// A double clamped into the int range (NaN gives 0).
int clampToInt (double value);

/// The year of a date text: its first four characters when they are four decimal digits, else 0.
int yearOf (const juce::String& date);

/// A length in seconds when it is finite and not negative.
std::optional<double> seconds (double value);
}
