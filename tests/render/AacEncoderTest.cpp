/*
 * Tests how the encoder finds ffmpeg. Stub files in temporary folders form search paths, which go
 * to findExecutable directly or reach ffmpeg() through PATH. Environment and working folder belong
 * to the whole process, so a test that changes them itself puts them back before its checks.
 */
#include "render/AacEncoder.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
// The mode is set with chmod, so the umask has no say in it. Callers get the folder back through
// getParentDirectory().
juce::File makeFile (const juce::File& dir, bool executable)
{
    dir.createDirectory();
    auto f = dir.getChildFile ("ffmpeg");
    f.replaceWithText ("#!/bin/sh\n");
    ::chmod (f.getFullPathName().toRawUTF8(), executable ? 0755 : 0644);
    return f;
}
}

TEST (AacEncoder, FindsTheFirstExecutableFfmpegAlongThePath)
{
    test::TempDataFolder tmp;
    const auto folderNamedFfmpeg = tmp.file ("a");
    folderNamedFfmpeg.getChildFile ("ffmpeg").createDirectory();
    const auto notExecutable = tmp.file ("b");
    makeFile (notExecutable, false);
    const auto good = makeFile (tmp.file ("c"), true);
    const auto later = makeFile (tmp.file ("d"), true);

    // The path reads "::a:b::c:d": empty entries, a folder called ffmpeg and a file without the
    // execute bit are passed over, and c wins over d by order.
    const auto path = "::" + folderNamedFfmpeg.getFullPathName() + ":" + notExecutable.getFullPathName()
        + "::" + good.getParentDirectory().getFullPathName() + ":" + later.getParentDirectory().getFullPathName();
    EXPECT_EQ (AacEncoder::findExecutable ("ffmpeg", path), good.getFullPathName());
    EXPECT_EQ (AacEncoder::findExecutable ("ffmpeg", folderNamedFfmpeg.getFullPathName() + ":" + notExecutable.getFullPathName()),
               "");
    EXPECT_EQ (AacEncoder::findExecutable ("ffmpeg", ""), "");

    test::ScopedEnv env ("PATH", notExecutable.getFullPathName() + ":" + later.getParentDirectory().getFullPathName());
    EXPECT_EQ (AacEncoder::ffmpeg(), later.getFullPathName());
}

TEST (AacEncoder, UnsetPathSearchesTheStandardFolders)
{
    const char* old = std::getenv ("PATH");
    // Copied before unsetenv, which may invalidate the pointer from getenv.
    const juce::String saved = old != nullptr ? juce::String (old) : juce::String();
    ::unsetenv ("PATH");
    const auto found = AacEncoder::ffmpeg();
    if (old != nullptr)
        ::setenv ("PATH", saved.toRawUTF8(), 1);
    // Comparing two searches keeps the test independent of where, or whether, ffmpeg is installed.
    EXPECT_EQ (found, AacEncoder::findExecutable ("ffmpeg", "/usr/local/bin:/usr/bin:/bin"));
}

TEST (AacEncoder, AvailabilityIsDecidedOnceForTheRun)
{
    const bool first = AacEncoder::isAvailable();
    test::ScopedEnv env ("PATH", "/nonexistent");
    EXPECT_EQ (AacEncoder::isAvailable(), first);
}

// A relative PATH entry would run whatever "ffmpeg" lies in the folder the program was
// started from: only absolute folders count.
TEST (AacEncoder, RelativePathEntriesAreSkipped)
{
    test::TempDataFolder tmp;
    const auto here = makeFile (tmp.file ("here"), true).getParentDirectory();
    const auto later = makeFile (tmp.file ("later"), true);
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // From here "." names a folder that does hold an executable ffmpeg.
    here.setAsCurrentWorkingDirectory();
    const auto found = AacEncoder::findExecutable ("ffmpeg", ".:here:" + later.getParentDirectory().getFullPathName());
    const auto alone = AacEncoder::findExecutable ("ffmpeg", ".");
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (found, later.getFullPathName());
    EXPECT_EQ (alone, "");
}
