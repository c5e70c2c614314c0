// The start's sweep of temporary files an earlier run left, through the one in-use guard: a
// name our writers make is deleted only when nothing names it (the groove, a take record,
// another running copy), a groove file that can't be read keeps its whole Phrases folder, and
// each file deleted or spared is logged by its name and reason.
#include "library/StaleFiles.h"
#include "core/FileReplace.h"
#include "sampler/Groove.h"
#include "sampler/SamplerFiles.h"
#include "sampler/TakeJournal.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex::sampler;

TEST (StaleFiles, TheStartsSweepSparesWhatTheGrooveAndTakeRecordsNameAndLogsEachFile)
{
    const juce::String halfWritten = "a temporary file an earlier run left half-written";
    const auto deleted = [&] (const juce::String& name) { return "[library] deleted " + name + " at the start: " + halfWritten; };
    const auto kept = [&] (const juce::String& name, const juce::String& user) {
        return "[library] kept " + name + " at the start (" + halfWritten + "): " + user;
    };
    struct Case
    {
        const char* what;
        const char* grooveText;     ///< groove.json's text; null: a groove naming the phrase files below
        juce::StringArray named;    ///< Phrases files the groove names (hidden temporary names among them)
        juce::StringArray recorded; ///< Phrases files a take record names
        juce::StringArray files;    ///< every file made, from the data folder
        juce::StringArray gone;     ///< those the sweep deletes
        juce::StringArray logged;
    };
    const Case cases[] = {
        { "a phrase the groove names under a temporary name",
          nullptr,
          { ".Beat_temp1a2b.wav" },
          {},
          { "Groove/Phrases/.Beat_temp1a2b.wav", "Groove/Phrases/.Stray_temp99.wav" },
          { "Groove/Phrases/.Stray_temp99.wav" },
          { kept ("Groove/Phrases/.Beat_temp1a2b.wav", "the groove uses it"), deleted ("Groove/Phrases/.Stray_temp99.wav") } },
        { "a layer the groove names, and a take record's file",
          nullptr,
          { "Riff mix.wav", ".Riff layer_tempff.wav" },
          { ".Pad take_temp0c.wav" },
          { "Groove/Phrases/.Riff layer_tempff.wav", "Groove/Phrases/.Pad take_temp0c.wav" },
          {},
          { kept ("Groove/Phrases/.Riff layer_tempff.wav", "the groove uses it"),
            kept ("Groove/Phrases/.Pad take_temp0c.wav", "a take record names it") } },
        { "the other folders' temporary files go, each by name",
          nullptr,
          {},
          {},
          { ".library_temp1f.json", "settings_temp2.xml", "Sampler/.kit_temp3.json", "Groove/Exports/.Mix.1a.partial.wav",
            "Groove/Phrases/Beat 01.wav", "Groove/Phrases/Beat_tempzz.wav" },
          { ".library_temp1f.json", "settings_temp2.xml", "Sampler/.kit_temp3.json", "Groove/Exports/.Mix.1a.partial.wav" },
          { deleted (".library_temp1f.json"), deleted ("settings_temp2.xml"), deleted ("Sampler/.kit_temp3.json"),
            deleted ("Groove/Exports/.Mix.1a.partial.wav") } },
        { "a groove file that can't be read keeps the Phrases folder",
          "{ damaged",
          {},
          {},
          { "Groove/Phrases/.Beat_temp1a2b.wav", "Sampler/.kit_temp3.json" },
          { "Sampler/.kit_temp3.json" },
          { kept ("Groove/Phrases/.Beat_temp1a2b.wav", "the groove's file can't be read"),
            deleted ("Sampler/.kit_temp3.json") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempDataFolder data;
        test::TempDataFolder temporary;
        const auto grooveFolder = data.file ("Groove");
        const auto phrases = grooveFolder.getChildFile ("Phrases");
        ASSERT_TRUE (phrases.createDirectory());
        if (c.grooveText != nullptr)
        {
            ASSERT_TRUE (grooveFolder.getChildFile ("groove.json").replaceWithText (c.grooveText));
        }
        else
        {
            Groove groove;
            if (! c.named.isEmpty())
                groove.phrases.push_back ({ "p", "P", c.named[0], 120, 1, 1, c.named });
            ASSERT_TRUE (writeGrooveFile (grooveFolder.getChildFile ("groove.json"), groove).isEmpty());
        }
        if (! c.recorded.isEmpty())
        {
            TakeJournal record;
            record.trackName = "Track 1";
            for (const auto& name : c.recorded)
                record.phrases.push_back ({ newPhraseId(), "Take", name, 120, 1 });
            ASSERT_TRUE (writeJsonFile (TakeJournal::fileFor (phrases, "r1"), record.toVar()).isEmpty());
        }
        for (const auto& name : c.files)
        {
            const auto file = data.file (name);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("x"));
        }
        // A render another running copy still writes: spared whatever its name says.
        const auto render = temporary.file ("ombrex-render-" + juce::String::repeatedString ("ab", 16) + ".wav");
        ASSERT_TRUE (render.replaceWithText ("x"));
        const ombrex::InUseMark rendering (render);

        testing::internal::CaptureStdout();
        ombrex::InUseGuard guard ("library", data.folder);
        keepGrooveFiles (guard, grooveFolder);
        const int removed = ombrex::removeStaleTemporaryFiles (data.folder, temporary.folder, guard);
        const auto log = juce::String (testing::internal::GetCapturedStdout());

        EXPECT_EQ (removed, c.gone.size());
        for (const auto& name : c.files)
            EXPECT_EQ (data.file (name).existsAsFile(), ! c.gone.contains (name)) << name << "\n" << log;
        for (const auto& line : c.logged)
            EXPECT_EQ (test::linesWith (log, line).size(), 1) << line << "\n" << log;
        EXPECT_EQ (test::linesWith (log, "[library] deleted ").size(), c.gone.size()) << log;
        EXPECT_TRUE (render.existsAsFile());
        EXPECT_EQ (test::linesWith (log, "[library] kept " + render.getFullPathName()).size(), 1) << log;
    }
}
