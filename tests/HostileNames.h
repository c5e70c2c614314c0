#pragma once
#include "core/JuceBase.h"
#include <utility>
#include <vector>

namespace test
{
/// Names users have typed (or files and devices have carried) that the framework or the
/// system would read as more than a name: home folders, variables, parent folders, paths,
/// names longer than any file name, line ends, NUL and control characters.
inline std::vector<std::pair<const char*, juce::String>> hostileNames()
{
    return {
        { "tilde", "~" },
        { "tilde name", "~mix" },
        { "tilde path", "~/x" },
        { "variable", "$HOME" },
        { "dot", "." },
        { "dot dot", ".." },
        { "slash", "a/b" },
        { "backslash", "a\\b" },
        { "5,000 characters", juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 5000) },
        { "new line", "line one\nline two" },
        { "NUL", juce::String::fromUTF8 ("nul\0after", 9) },
        { "control character", "a" + juce::String::charToString (1) + "b" },
    };
}
}
