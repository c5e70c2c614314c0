// The switches of the start-up scroll check and the settings demo.
#include <gtest/gtest.h>
#include "TestSupport.h"
#include "ui_script/DemoScroll.h"

// Checks how the start-up demo switches are read from environment variables. The settings request
// is returned while a TempDataFolder is alive and is empty once OMBREX_DATA is unset; the scroll
// switches give a delay in seconds and a flag.
TEST (StartupDemos, SettingsDemoRunsOnlyOnASeparateDataFolder)
{
    test::ScopedEnv request ("OMBREX_DEMO_SETTINGS", "audio:bottom");
    {
        test::TempDataFolder data;
        EXPECT_EQ (uiscript::settingsDemoRequest(), "audio:bottom");
    }
    const char* old = std::getenv ("OMBREX_DATA");
    // Copied before unsetenv, which may invalidate the pointer that getenv returned.
    const juce::String saved (old != nullptr ? old : "");
    ::unsetenv ("OMBREX_DATA");
    EXPECT_EQ (uiscript::settingsDemoRequest(), "");
    if (old != nullptr)
        ::setenv ("OMBREX_DATA", saved.toRawUTF8(), 1);
}

TEST (StartupDemos, ScrollVariablesReadAsSecondsAndExactFlag)
{
    // Text that does not start with a number, such as soon, gives 0, while -1 keeps its sign.
    const std::pair<const char*, double> delays[] = {
        { "2.5", 2.5 }, { "0", 0.0 }, { "soon", 0.0 }, { "-1", -1.0 }, { "", 0.0 }
    };
    for (auto [text, seconds] : delays)
    {
        test::ScopedEnv v ("OMBREX_DEMO_SCROLL", text);
        EXPECT_DOUBLE_EQ (uiscript::scrollCheckDelay(), seconds) << text;
    }
    const std::pair<const char*, bool> picks[] = { { "1", true }, { "yes", false }, { "", false }, { "01", false } };
    for (auto [text, pick] : picks)
    {
        test::ScopedEnv v ("OMBREX_DEMO_SCROLL_PICK", text);
        EXPECT_EQ (uiscript::scrollCheckPicks(), pick) << text;
    }
}
