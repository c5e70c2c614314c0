/*
 * Turns a key text into key presses in one pass over its decoded characters, carrying just a
 * pending shift from one to the next.
 */
#include "ui_script/DemoKeys.h"
#include "core/TextBytes.h"
#include <cwctype>

namespace uiscript
{
std::vector<juce::KeyPress> demoKeys (const std::string& utf8)
{
    const auto text = ombrex::TextBytes::fromUTF8 (reinterpret_cast<const uint8_t*> (utf8.data()), utf8.size());
    std::vector<juce::KeyPress> keys;
    bool shifted = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '^')
        {
            shifted = true;
            continue;
        }
        const int code = c == '<' ? juce::KeyPress::leftKey
            : c == '>'            ? juce::KeyPress::rightKey
                                  : (int) std::towupper ((wint_t) c);
        keys.emplace_back (code, shifted ? juce::ModifierKeys::shiftModifier : 0, c);
        // "^ab" gives a shifted A, then a plain B; a "^" at the end has no effect.
        shifted = false;
    }
    return keys;
}
}
