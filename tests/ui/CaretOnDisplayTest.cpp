// The text caret of the program's look and feel blinks only in the field that has the
// keyboard: a window full of text fields wakes no timer while none of them is focused.
#include "ui/FocusCaret.h"
#include "ui/OmbrexLookAndFeel.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
FocusCaret* caretOf (juce::Component& c)
{
    if (auto* caret = dynamic_cast<FocusCaret*> (&c))
        return caret;
    for (auto* child : c.getChildren())
        if (auto* caret = caretOf (*child))
            return caret;
    return nullptr;
}

/** Gives the field the keyboard, asking again until the window has it (bounded). */
bool focus (juce::Component& field)
{
    return test::waitUntil (
        [&] {
            field.grabKeyboardFocus();
            return field.hasKeyboardFocus (false);
        },
        30000);
}
}

TEST (CaretOnDisplay, BlinksOnlyInTheFieldThatHasTheKeyboard)
{
    OmbrexLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    juce::TextEditor first, second, readOnly;
    readOnly.setReadOnly (true);
    for (auto* field : { &first, &second, &readOnly })
    {
        field->setText ("text");
        window.addAndMakeVisible (field);
    }
    first.setBounds (10, 10, 200, 24);
    second.setBounds (10, 40, 200, 24);
    readOnly.setBounds (10, 70, 200, 24);
    window.setBounds (100, 100, 240, 110);
    window.addToDesktop (0);
    window.setVisible (true);
    test::pumpMessages (50);

    auto* a = caretOf (first);
    auto* b = caretOf (second);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (caretOf (readOnly), nullptr) << "a read-only field has no caret";
    EXPECT_FALSE (a->isBlinking());
    EXPECT_FALSE (b->isBlinking());

    ASSERT_TRUE (focus (first));
    EXPECT_TRUE (a->isBlinking());
    EXPECT_TRUE (a->isVisible());
    EXPECT_FALSE (b->isBlinking());

    // The keyboard moves on: the caret it left stops and hides, the other starts.
    ASSERT_TRUE (focus (second));
    EXPECT_FALSE (a->isBlinking());
    EXPECT_FALSE (a->isVisible());
    EXPECT_TRUE (b->isBlinking());

    // It blinks: shown and hidden in turn while the field keeps the keyboard.
    EXPECT_TRUE (test::waitUntil ([&] { return ! b->isVisible(); }, 30000));
    EXPECT_TRUE (test::waitUntil ([&] { return b->isVisible(); }, 30000));

    second.giveAwayKeyboardFocus();
    EXPECT_TRUE (test::waitUntil ([&] { return ! b->isBlinking(); }, 30000));
    window.setLookAndFeel (nullptr);
}
