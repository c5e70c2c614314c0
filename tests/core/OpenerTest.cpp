// The desktop opener tells its caller whether anything opened the target: a checkout said
// "waiting for payment" while the opener's failure went only to standard error.
#include "core/Opener.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>

namespace
{
/// Runs the desktop's opener and waits (generously) for its answer.
int openAndWait (const juce::String& target)
{
    std::atomic<int> answer { -1 };
    juce::WaitableEvent done;
    ombrex::openExternally (target, [&] (bool opened) {
        answer = opened ? 1 : 0;
        done.signal();
    });
    return done.wait (60000) ? answer.load() : -1;
}
}

TEST (Opener, SaysWhenNothingCouldOpenTheTarget)
{
    test::TempDataFolder data;
    const auto bin = data.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    test::ScopedEnv path ("PATH", bin.getFullPathName());

    // No opener on the desktop at all.
    EXPECT_EQ (openAndWait ("https://pay.test/1"), 0);

    // An opener that ends with a failure (as xdg-open does without a browser), then one that works.
    const auto opener = bin.getChildFile ("xdg-open");
    const auto record = data.file ("asked.txt");
    for (const auto& [code, expected] : { std::pair { 3, 0 }, std::pair { 0, 1 } })
    {
        SCOPED_TRACE (code);
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\nexit "
                                                 + juce::String (code) + "\n",
                                             false, false, "\n"));
        ASSERT_EQ (::chmod (opener.getFullPathName().toRawUTF8(), 0755), 0);
        EXPECT_EQ (openAndWait ("https://pay.test/2"), expected);
        EXPECT_EQ (record.loadFileAsString(), "https://pay.test/2");
    }
}

TEST (Opener, AReplacedOpenerAnswersForItself)
{
    juce::StringArray asked;
    bool answer = true;
    ombrex::setOpener ([&] (const juce::String& target) { asked.add (target); });
    bool opened = false;
    ombrex::openExternally ("a", [&] (bool o) { opened = o; });
    EXPECT_TRUE (opened) << "a recording opener counts as opened";

    ombrex::setCheckedOpener ([&] (const juce::String& target) {
        asked.add (target);
        return answer;
    });
    answer = false;
    ombrex::openExternally ("b", [&] (bool o) { opened = o; });
    EXPECT_FALSE (opened);
    ombrex::openExternally ("c"); // no one to tell
    EXPECT_EQ (asked, juce::StringArray ({ "a", "b", "c" }));
    ombrex::setOpener (nullptr);
}
