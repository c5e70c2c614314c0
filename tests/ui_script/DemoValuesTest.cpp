// How the demonstration variables are read: lenient leading numbers and integers,
// and the keys a key text types.
#include "ui_script/DemoKeys.h"
#include "core/LeadingNumber.h"
#include <gtest/gtest.h>
#include <climits>

TEST (DemoValues, NumbersAndIntegersAreReadFromTheTextsStart)
{
    struct Case
    {
        const char* text;
        double number;
        int integer;
    };
    const Case cases[] = {
        { "12", 12.0, 12 },
        { "2.75", 2.75, 2 },
        { "  -3.5s", -3.5, -3 },
        { "+4", 4.0, 4 },
        { "1e2", 100.0, 1 },
        { "abc", 0.0, 0 },
        { "", 0.0, 0 },
        { "seven 7", 0.0, 0 },
        { "inf", 0.0, 0 }, // not finite: no number
        { "nan", 0.0, 0 },
        { "1e999", 0.0, 1 },
        { "99999999999", 99999999999.0, INT_MAX },
        { "-99999999999", -99999999999.0, INT_MIN },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (ombrex::leadingNumber (c.text), c.number) << c.text;
        EXPECT_EQ (ombrex::leadingInteger (c.text), c.integer) << c.text;
    }
}

TEST (DemoValues, KeyTextTypesArrowsShiftedKeysAndUpperCaseCodes)
{
    struct Key
    {
        int code;
        bool shift;
        juce::juce_wchar text;
    };
    struct Case
    {
        std::string text;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases = {
        { "", {} },
        { "g", { { 'G', false, 'g' } } },
        { "^<", { { juce::KeyPress::leftKey, true, '<' } } }, // the caret types nothing
        { "<>", { { juce::KeyPress::leftKey, false, '<' }, { juce::KeyPress::rightKey, false, '>' } } },
        { "^lj", { { 'L', true, 'l' }, { 'J', false, 'j' } } }, // the shift holds for one key
        { "^^x", { { 'X', true, 'x' } } },
        { "a^", { { 'A', false, 'a' } } }, // a caret at the end types nothing
        { " 1", { { ' ', false, ' ' }, { '1', false, '1' } } },
        { "\xff"
          "d",
          { { 0xfffd, false, 0xfffd }, { 'D', false, 'd' } } }, // a malformed byte types U+FFFD
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto keys = uiscript::demoKeys (c.text);
        ASSERT_EQ (keys.size(), c.keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_EQ (keys[i].getKeyCode(), c.keys[i].code) << i;
            EXPECT_EQ (keys[i].getModifiers().isShiftDown(), c.keys[i].shift) << i;
            EXPECT_EQ (keys[i].getTextCharacter(), c.keys[i].text) << i;
        }
    }
}
