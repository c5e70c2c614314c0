#pragma once
#include "core/JuceIncludes.h"
#include <utility>

namespace ui
{
/** Stores a value a component's paint reads and repaints the component when the value
    changed, so a setter called with the same value again costs nothing. Message thread. */
template <typename T, typename V>
void restyle (juce::Component& component, T& field, V&& newValue)
{
    if (field == newValue)
        return;
    field = std::forward<V> (newValue);
    component.repaint();
}
}
