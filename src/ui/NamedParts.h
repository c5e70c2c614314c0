#pragma once
#include "core/JuceIncludes.h"
#include <vector>

/** A control a component paints itself instead of holding a child for it (a row's key
    in a long list), with the name a user would call it by. */
struct NamedPart
{
    juce::String name;
    juce::Rectangle<int> area; ///< in the component's own coordinates
};

/** A component that paints controls of its own names them, so that the UI script and
    the end-to-end tests find them by name the way they find child components. */
class NamedParts
{
public:
    virtual ~NamedParts() = default;
    /// Every listed item's controls, in list order; parts scrolled out of view included.
    virtual std::vector<NamedPart> namedParts() const = 0;
};
