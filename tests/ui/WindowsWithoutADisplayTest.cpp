// The framework's own windows (menus, message boxes, callouts) shown while the desktop knows
// no display: each places itself on the display a look-up answers and used what it answered
// without looking, a crash in Component::getParentMonitorArea and its kin. Shown through the
// program's look and feel, they are placed on the plain area the program's own windows use,
// and answer as dismissed when dismissed.
#include "ui/OmbrexLookAndFeel.h"
#include "ui/WindowPlacement.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/** The desktop's display list emptied for a test and put back after it. */
class NoDisplayKnown
{
public:
    NoDisplayKnown()
        : displays (const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays())), kept (displays.displays)
    {
        displays.displays.clearQuick();
    }
    ~NoDisplayKnown() { displays.displays = kept; }

private:
    juce::Displays& displays;
    const juce::Array<juce::Displays::Display> kept;
};

/** The top-level window the framework showed last, other than `except`. */
juce::Component* newestWindow (const juce::Component* except = nullptr)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != except)
            return c;
    return nullptr;
}

/** A component a callout shows. */
struct Content : juce::Component
{
    Content() { setSize (300, 120); }
};
}

TEST (WindowsWithoutADisplay, MenusBoxesAndCalloutsGoOnThePlainAreaAndAnswerAsDismissed)
{
    OmbrexLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // What a menu or a callout points at: a control of a window that is not on a display.
    juce::Component target;
    target.setBounds (40, 40, 120, 30);

    struct Case
    {
        const char* what;
        /// Shows it; `answered` gets the answer it is dismissed with.
        std::function<void (std::function<void (int)> answered)> show;
    };
    const auto menu = [] {
        juce::PopupMenu m;
        m.addItem (1, "Load to deck A");
        m.addItem (2, "Remove from library");
        juce::PopupMenu more;
        more.addItem (3, "Warm Up");
        m.addSubMenu ("Add to mix", more);
        return m;
    };
    const Case cases[] {
        { "a menu at a control",
          [&] (auto answered) { menu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), answered); } },
        { "a menu at the pointer",
          [&] (auto answered) { menu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), answered); } },
        { "a menu at a screen area",
          [&] (auto answered) {
              menu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 3000, 2000, 40, 20 }), answered);
          } },
        { "a message box",
          [] (auto answered) {
              juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                .withTitle ("Remove from library")
                                                .withMessage ("This track is used in the mix Warm Up.")
                                                .withButton ("Remove")
                                                .withButton ("Cancel"),
                                            answered);
          } },
        { "an OK / Cancel box",
          [] (auto answered) {
              juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::InfoIcon, "Update", "Tamberlo 9 is available.",
                                                  "Download", "Later", nullptr, juce::ModalCallbackFunction::create (answered));
          } },
        { "a box with a field, made and shown by its owner",
          [&] (auto answered) {
              auto* box = new juce::AlertWindow ("Name hot cue 1", {}, juce::MessageBoxIconType::NoIcon, &target);
              box->addTextEditor ("name", "Drop", "Name");
              box->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
              box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
              box->enterModalState (true, juce::ModalCallbackFunction::create (answered), true);
          } },
        // A callout answers nothing: it goes.
        { "a callout on the desktop",
          [&] (auto) { WindowPlacement::callOut (std::make_unique<Content>(), target.getScreenBounds()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoDisplayKnown noDisplay;
        const auto* before = newestWindow();
        std::optional<int> answer;
        c.show ([&answer] (int result) { answer = result; });

        // It is there, placed on the plain area.
        auto* shown = newestWindow();
        ASSERT_NE (shown, nullptr);
        ASSERT_NE (shown, before);
        EXPECT_TRUE (WindowPlacement::noDisplayArea.contains (shown->getScreenBounds())) << shown->getScreenBounds().toString();
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

        // Dismissed as a quit does it, it goes and answers 0: nothing chosen, the box's last
        // button.
        juce::Component::SafePointer<juce::Component> window (shown);
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        EXPECT_TRUE (test::waitUntil ([&] { return window == nullptr; }, 30000));
        if (! juce::String (c.what).contains ("callout"))
        {
            EXPECT_TRUE (test::waitUntil ([&] { return answer.has_value(); }, 30000));
            EXPECT_EQ (answer.value_or (-1), 0);
        }
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
