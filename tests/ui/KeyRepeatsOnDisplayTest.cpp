// A key held down on the display with its auto-repeat on (xdotool and xset on the test's
// own display): once the program has asked the display for it, the repeats reach the
// focused component as presses with no release between them, and the key's one release
// comes when it goes up. A repeat read as a release and a press made a held pad key start
// its pad again.
#include "ui/WindowEvents.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
/** Counts the presses of the key "1" and the key-state changes to up that reach it. */
struct KeyWatcher : juce::Component
{
    int presses = 0, ups = 0;
    bool keyPressed (const juce::KeyPress& key) override
    {
        presses += key.getTextCharacter() == '1' ? 1 : 0;
        return true;
    }
    bool keyStateChanged (bool isKeyDown) override
    {
        ups += isKeyDown ? 0 : 1;
        return true;
    }
};

int shell (const char* command)
{
    return std::system (command);
}
}

TEST (KeyRepeatsOnDisplay, AHeldKeyRepeatsAsPressesAlone)
{
    KeyWatcher watcher;
    watcher.setWantsKeyboardFocus (true);
    watcher.setBounds (100, 100, 200, 100);
    watcher.addToDesktop (0);
    watcher.setVisible (true);
    ASSERT_TRUE (test::waitUntil (
        [&] {
            watcher.grabKeyboardFocus();
            return watcher.hasKeyboardFocus (false) && juce::Process::isForegroundProcess();
        },
        30000));
    ASSERT_TRUE (WindowEvents::sendKeyRepeatsAsPresses()) << "the display can't send a held key's repeats as presses";
    // The framework tells most such releases from real ones by the press already come with
    // them, so the display's own word is what shows the repeats come as presses every time.
    EXPECT_TRUE (WindowEvents::keyRepeatsComeAsPresses());

    ASSERT_EQ (shell ("xset r on && xset r rate 200 30"), 0) << "xset (x11-xserver-utils) is needed";
    ASSERT_EQ (shell ("xdotool keydown 1"), 0);
    const bool repeated = test::waitUntil ([&] { return watcher.presses >= 10; }, 30000);
    const int upsWhileHeld = watcher.ups;
    shell ("xdotool keyup 1");
    ASSERT_TRUE (repeated) << watcher.presses << " presses";
    EXPECT_EQ (upsWhileHeld, 0) << "a repeat came as a release and a press";
    EXPECT_TRUE (test::waitUntil ([&] { return watcher.ups == 1; }, 30000)) << watcher.ups << " releases";
    watcher.removeFromDesktop();
}
