// The threads of the real program after a stem split (a generated network with the
// separator's tensor contract): the separation runtime's threads took the name of the
// thread that made them (eight "stems" threads while stems existed) and one of them stayed
// to the end, named on the quit's last line. Now they carry names of their own while the
// splitter lives and end with it: the last line names only the main thread.
#include <gtest/gtest.h>
#include "EndToEndSupport.h"
#include "ManyTracks.h"
#include "TestAudioFiles.h"
#include "library/LibraryFile.h"
#include <algorithm>
#include <cmath>

namespace
{
/// The names of a process's threads, from the system's list.
juce::StringArray threadNamesOf (pid_t pid)
{
    juce::StringArray names;
    for (const auto& task :
         juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trimEnd());
    return names;
}
}

TEST (EndToEndQuitThreads, AfterASplitTheQuitLeavesOnlyTheMainThread)
{
    e2e::TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder data;
    const auto music = data.folder.getChildFile ("music");
    ASSERT_TRUE (music.createDirectory().wasOk());
    auto tracks = e2e::manyTracks (music, 1);
    tracks[0].duration = 10;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudio (wav, juce::File (tracks[0].path), 44100.0, 2, 44100 * 10, 16, [] (int c, int i) {
        return (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * i / 44100.0));
    }));
    ASSERT_TRUE (ombrex::LibraryFile::save (data.file ("library.json"), tracks, {}).isEmpty());

    juce::StringPairArray env;
    env.set ("OMBREX_STEM_MODEL", juce::File (TAMBERLO_TEST_MODELS).getChildFile ("htdemucs.onnx").getFullPathName());
    env.set ("OMBREX_DEMO_SPLIT", "1");
    env.set ("OMBREX_DEMO_SPLIT_STEMS", "4");
    e2e::Program app (data.folder, {}, env);
    ASSERT_TRUE (app.waitForOutput ("s of audio split in", 180000)) << app.output;

    // While the splitter keeps its network: one "stems" thread (the service's own); the
    // runtime's carry names of their own.
    const auto names = threadNamesOf (app.pid);
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("stems")), 1) << names.joinIntoString (", ");
    for (const auto& name : names)
    {
        if (name.startsWith ("stems") && name != "stems")
        {
            EXPECT_TRUE (name == "stems runtime" || name.startsWith ("stems worker ")) << name;
        }
    }

    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit (60000), 0) << app.output;
    const auto left = e2e::threadsLeftAtEnd (app.output);
    ASSERT_TRUE (left.has_value()) << app.output;
    EXPECT_TRUE (left->isEmpty()) << "left at the end: " << left->joinIntoString (", ");
}
