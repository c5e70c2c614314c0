// The UI script's parsing: steps, verbs, arguments, escapes and key names.
#include <gtest/gtest.h>
#include "ui_script/UiScript.h"

// Tables of inputs and expected results pin down how a UI script is read, from the whole text down
// to single values. A script is split into steps, a step into verb, raw text and arguments, and
// separate helpers turn text into a number, unescaped text or a key. The tests share no state, and
// a failed expectation prints its input and lets the remaining rows run.
TEST (UiScript, StepsSplitAtEverySingleSpace)
{
    struct Case
    {
        const char* script;
        juce::StringArray steps;
    };
    const Case cases[] = {
        { "click:1,2 wait:1", { "click:1,2", "wait:1" } },
        { "a  b", { "a", "", "b" } },
        { "log:x ", { "log:x", "" } },
        { "caption:two+words", { "caption:two+words" } },
    };
    for (auto& c : cases)
        EXPECT_EQ (uiscript::splitUiScript (c.script), c.steps) << c.script;
}

// The first colon ends the verb and later ones stay in the text, so "log:a:b,c" gives the
// arguments "a:b" and "c". Empty arguments between commas keep their place, but empty text gives
// no arguments at all.
TEST (UiScript, StepIsVerbAndCommaSeparatedArguments)
{
    struct Case
    {
        const char* step;
        const char* verb;
        const char* text;
        juce::StringArray args;
    };
    const Case cases[] = {
        { "click:10,20", "click", "10,20", { "10", "20" } },
        { "dump", "dump", "", {} },
        { "", "", "", {} },
        { "log:a:b,c", "log", "a:b,c", { "a:b", "c" } },
        { "hold:@Play,,,1.5", "hold", "@Play,,,1.5", { "@Play", "", "", "1.5" } },
        { "caption:", "caption", "", {} },
        { "Click:1,2", "Click", "1,2", { "1", "2" } },
    };
    for (auto& c : cases)
    {
        const auto s = uiscript::parseUiStep (c.step);
        EXPECT_EQ (s.verb, c.verb) << c.step;
        EXPECT_EQ (s.text, c.text) << c.step;
        EXPECT_EQ (s.args, c.args) << c.step;
    }
}

TEST (UiScript, NumbersAreLenientAndMissingOnesAreZero)
{
    // Indexes 6 and -1 fall outside these six entries and must read as 0, just like "abc".
    const juce::StringArray args { "12.5", "7px", "abc", "", "-3", " 4" };
    const std::pair<int, float> cases[] = { { 0, 12.5f }, { 1, 7.0f }, { 2, 0.0f }, { 3, 0.0f },
                                            { 4, -3.0f }, { 5, 4.0f }, { 6, 0.0f }, { -1, 0.0f } };
    for (auto [i, expected] : cases)
        EXPECT_FLOAT_EQ (uiscript::uiNumber (args, i), expected) << i;
}

// Split at commas before unescaping: "a%2Cb" is one argument until its escape becomes a comma.
TEST (UiScript, EscapesGiveSpacesCommasAndUtf8)
{
    const std::pair<const char*, juce::String> cases[] = {
        { "two+words", "two words" }, { "a%2Cb", "a,b" },
        { "a%20b", "a b" },           { "caf%C3%A9", juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "100%25", "100%" },         { "plain", "plain" },
    };
    for (auto& [escaped, text] : cases)
        EXPECT_EQ (uiscript::uiUnescape (escaped), text) << escaped;
}

TEST (UiScript, KeyNamesGiveCodesAndCharacters)
{
    // Names are case-sensitive: "Space" misses the named key and falls back to its first
    // character, 'S'.
    struct Case
    {
        const char* name;
        int code;
        juce::juce_wchar character;
    };
    const Case cases[] = {
        { "space", 32, 32 },
        { "up", juce::KeyPress::upKey, 0 },
        { "down", juce::KeyPress::downKey, 0 },
        { "left", juce::KeyPress::leftKey, 0 },
        { "right", juce::KeyPress::rightKey, 0 },
        { "tab", 9, 9 },
        { "return", 13, 13 },
        { "escape", 27, 27 },
        { "m", 'm', 'm' },
        { "Space", 'S', 'S' },
        { "", 0, 0 },
    };
    for (auto& c : cases)
    {
        const auto key = uiscript::uiKeyFor (c.name);
        EXPECT_EQ (key.code, c.code) << c.name;
        EXPECT_EQ (key.character, c.character) << c.name;
    }
    // Beyond ASCII the code is the character and no text is typed.
    const auto e = uiscript::uiKeyFor (juce::String::fromUTF8 ("\xc3\xa9"));
    // The two UTF-8 bytes form one character, so the code is 0xe9, not the first byte 0xc3.
    EXPECT_EQ (e.code, 0xe9);
    EXPECT_EQ (e.character, 0);
}
