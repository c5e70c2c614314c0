// A dialog that asks for a name or a value, on a display with no window manager (the
// window manager's own road is the end-to-end test's): once on screen its first field has
// the display's keyboard with its text selected, letters typed by the display's own key
// events replace the text, Tab goes down the dialog, Return presses the confirming button
// and Escape the cancelling one. Keys come from xdotool to whichever window has the focus.
#include "ui/FieldDialog.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/// Runs xdotool with these arguments while the message loop runs; true once it ended well.
bool xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    if (! tool.start (command))
        return false;
    return test::waitUntil ([&] { return ! tool.isRunning(); }, 60000) && tool.getExitCode() == 0;
}

/// A dialog as the program builds them: its fields, menus and notes, then its buttons.
struct Case
{
    const char* name;
    std::function<void (juce::AlertWindow&)> build;
    juce::String first;  ///< the field that takes the keyboard
    juce::String second; ///< where Tab goes from it
};

/// The window the program runs in, with a field of its own that has the keyboard.
struct MainWindow
{
    juce::Component window;
    juce::TextEditor search;

    MainWindow()
    {
        search.setText ("search");
        window.addAndMakeVisible (search);
        search.setBounds (10, 10, 200, 24);
        window.setBounds (60, 60, 900, 600);
        window.addToDesktop (0);
        window.setVisible (true);
    }
    ~MainWindow() { window.removeFromDesktop(); }
};
}

TEST (FieldDialogOnDisplay, TheFirstFieldTakesTypedLettersAndReturnOrEscapeEndsTheDialog)
{
    const Case cases[] {
        { "one field", [] (juce::AlertWindow& w) { w.addTextEditor ("name", "My kit copy", "Name"); }, "name", "OK" },
        { "a note and a menu above the field",
          [] (juce::AlertWindow& w) {
              w.addTextBlock ("Tracks for older players.");
              w.addComboBox ("dest", { "USB: Stick", "Choose a folder" }, "Save to");
              w.addTextEditor ("folder", "Ombrex", "Folder on the drive");
          },
          "folder", "dest" },
        { "several fields",
          [] (juce::AlertWindow& w) {
              w.addTextEditor ("name", {}, "Name");
              w.addTextEditor ("bpmMin", "120", "BPM from");
              w.addTextEditor ("key", "8A", "Fits key");
              w.addComboBox ("stems", { "Stems: any", "Stems split" });
          },
          "name", "bpmMin" },
    };
    const struct
    {
        const char* key;
        int result;
    } endings[] { { "Return", 1 }, { "Escape", 0 } };

    MainWindow main;
    for (const auto& c : cases)
        for (const auto& ending : endings)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + ending.key);
            // The program's own field has the keyboard when the dialog opens.
            ASSERT_TRUE (test::waitUntil (
                [&] {
                    main.search.grabKeyboardFocus();
                    return main.search.hasKeyboardFocus (false);
                },
                30000));

            auto dialog = std::make_unique<juce::AlertWindow> ("Asks", juce::String(), juce::MessageBoxIconType::NoIcon);
            c.build (*dialog);
            FieldDialog::addButtons (*dialog, "OK");
            auto* field = dialog->getTextEditor (c.first);
            ASSERT_EQ (FieldDialog::firstField (*dialog), field);
            const auto initial = field->getText();
            int result = -1;
            juce::String atTheEnd;
            FieldDialog::enterModal (*dialog, juce::ModalCallbackFunction::create ([&, field] (int r) {
                result = r;
                atTheEnd = field->getText();
            }));

            // On screen, the field has the display's keyboard and all its text is selected.
            ASSERT_TRUE (test::waitUntil ([&] { return field->hasKeyboardFocus (false); }, 30000))
                << "the field never took the keyboard";
            EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, initial.length()));

            ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "Typed" }));
            EXPECT_TRUE (test::waitUntil ([&] { return field->getText() == "Typed"; }, 30000))
                << "typed letters replace the text; it holds " << field->getText();

            // Tab goes to what is laid out next, and back.
            ASSERT_TRUE (xdotool ({ "key", "Tab" }));
            EXPECT_TRUE (test::waitUntil (
                [&] {
                    auto* focused = juce::Component::getCurrentlyFocusedComponent();
                    return focused != nullptr && focused != field
                        && (focused->getName() == c.second
                            || (dynamic_cast<juce::Button*> (focused) != nullptr
                                && dynamic_cast<juce::Button*> (focused)->getButtonText() == c.second));
                },
                30000));
            ASSERT_TRUE (xdotool ({ "key", "shift+Tab" }));
            ASSERT_TRUE (test::waitUntil ([&] { return field->hasKeyboardFocus (false); }, 30000));

            ASSERT_TRUE (xdotool ({ "key", ending.key }));
            ASSERT_TRUE (test::waitUntil ([&] { return result != -1; }, 30000)) << ending.key << " ended nothing";
            EXPECT_EQ (result, ending.result);
            EXPECT_EQ (atTheEnd, "Typed");
            dialog.reset();
            test::pumpMessages (20);
        }
}
