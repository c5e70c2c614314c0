// Reaching a screen's controls in a test as the UI script does: by the name a script
// targets (title, tooltip, button text), or by kind for the views that paint without one.
#pragma once
#include "ui_script/UiScript.h"
#include "core/JuceIncludes.h"
#include <stdexcept>
#include <vector>

namespace uitest
{
/// The first control of kind T below `root` (shown or not, depth first) that a UI script's
/// target `name` finds; null when none.
template <class T>
T* find (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && uiscript::uiNamed (*child, name))
            return t;
        if (auto* below = find<T> (*child, name))
            return below;
    }
    return nullptr;
}

/// The control find gives; throws when there is none, so a test stops at the missing
/// control rather than crashing on it.
template <class T = juce::Component>
T& named (juce::Component& root, const juce::String& name)
{
    auto* found = find<T> (root, name);
    if (found == nullptr)
        throw std::runtime_error (("no control named " + name + " of that kind").toStdString());
    return *found;
}

/// Every component of kind T below `root`, depth first.
template <class T>
std::vector<T*> all (juce::Component& root)
{
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
        const auto below = all<T> (*child);
        found.insert (found.end(), below.begin(), below.end());
    }
    return found;
}

/// The first component of kind T below `root`; throws when there is none.
template <class T>
T& first (juce::Component& root)
{
    const auto found = all<T> (root);
    if (found.empty())
        throw std::runtime_error ("no control of that kind");
    return *found.front();
}

/// The first T below `root` (a row of keys, say) with a child that the name `key` finds.
template <class T>
T& holding (juce::Component& root, const juce::String& key)
{
    for (auto* row : all<T> (root))
        for (auto* child : row->getChildren())
            if (uiscript::uiNamed (*child, key))
                return *row;
    throw std::runtime_error (("no row holds the key " + key).toStdString());
}
}
