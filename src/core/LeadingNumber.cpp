/*
 * Relies on the C library's parsers, which stop at the first character that doesn't fit.
 */
#include "core/LeadingNumber.h"
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ombrex
{
double leadingNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const double v = std::strtod (utf8.c_str(), nullptr);
    return std::isfinite (v) ? v : 0.0;
}

int leadingInteger (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const long long v = std::strtoll (utf8.c_str(), nullptr, 10);
    // "3000000000" parses as a long long and comes back as INT_MAX, not wrapped.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int) v;
}
}
