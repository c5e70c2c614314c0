#include "state/Identifiers.h"

namespace ombrex
{
juce::String newIdentifier()
{
    // juce::Uuid is random with the version 4 bits set; its dashed form is lower case.
    return juce::Uuid().toDashedString().toUpperCase();
}

bool isIdentifier (const juce::String& text) noexcept
{
    if (text.length() != 36)
        return false;
    auto p = text.getCharPointer();
    for (int i = 0; i < 36; ++i)
    {
        const auto c = p.getAndAdvance();
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? c != '-' : ! ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
}
