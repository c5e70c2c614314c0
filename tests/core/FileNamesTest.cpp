// The one rule by which a user's name becomes a file name: never a home folder, a parent
// folder or a path, and always a file that can be written and read inside its folder.
#include <gtest/gtest.h>
#include "core/FileNames.h"
#include "HostileNames.h"
#include "TestSupport.h"

TEST (FileNames, UsersNamesBecomePlainFileNamesInsideTheirFolder)
{
    test::TempDataFolder data;
    const auto folder = data.file ("Sessions");
    ASSERT_TRUE (folder.createDirectory());
    const std::map<juce::String, juce::String> expected = {
        { "~", "_" },
        { "~mix", "_mix" },
        { "~/x", "_x" },
        { "$HOME", "$HOME" },
        { ".", "_" },
        { "..", "__" },
        { "a/b", "ab" },
        { "a\\b", "ab" },
        { "line one\nline two", "line oneline two" },
        { "nul", "nul" },
        { "a\x01"
          "b",
          "ab" },
    };
    juce::StringArray made;
    for (const auto& [what, name] : test::hostileNames())
    {
        SCOPED_TRACE (what);
        const auto plain = ombrex::fileNameFor (name);
        EXPECT_TRUE (ombrex::isPlainFileName (plain)) << plain;
        EXPECT_EQ (ombrex::fileNameFor (plain), plain) << "made again, it stays";
        EXPECT_LE (plain.getNumBytesAsUTF8(), (size_t) ombrex::maxFileNameBytes);
        if (auto e = expected.find (name); e != expected.end())
        {
            EXPECT_EQ (plain, e->second);
        }

        // Written and read back under that name, in that folder and nowhere else.
        const auto file = ombrex::fileInFolder (folder, name, ".json");
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (file.getFileName(), plain + ".json");
        EXPECT_EQ (folder.getChildFile (file.getFileName()), file) << "the framework's look-up finds the same file";
        ASSERT_TRUE (file.replaceWithData (name.toRawUTF8(), name.getNumBytesAsUTF8()));
        EXPECT_EQ (file.loadFileAsString(), name);
        made.addIfNotAlreadyThere (file.getFileName());
    }
    // The 5,000 characters are cut on a character boundary.
    EXPECT_EQ (ombrex::fileNameFor (test::hostileNames()[8].second),
               juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 90));
    // Everything written is in the folder, and the folder holds only what was written.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*").size(), made.size());
    EXPECT_EQ (data.folder.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST (FileNames, EmptyNamesTakeTheFallbackAndStoredNamesAreChecked)
{
    EXPECT_EQ (ombrex::fileNameFor ("  /:?  "), "Untitled");
    EXPECT_EQ (ombrex::fileNameFor ("", "Mix"), "Mix");
    EXPECT_EQ (ombrex::fileNameFor ("", ""), "");
    EXPECT_EQ (ombrex::fileNameFor ("\n", "~fallback"), "_fallback");
    EXPECT_EQ (ombrex::fileNameFor ("  Beat: one #2  "), "Beat one 2");

    const std::pair<const char*, bool> stored[] = {
        { "kick.wav", true }, { "a~b.wav", true }, { ".hidden.wav", true }, { "~kick.wav", false },
        { "~", false },       { ".", false },      { "..", false },         { "", false },
        { "a/b.wav", false }, { "a\\b", false },   { "a\tb", false },       { "..wav", true },
    };
    for (const auto& [name, plain] : stored)
        EXPECT_EQ (ombrex::isPlainFileName (name), plain) << name;

    // A name taken as it stands beside a chosen file keeps its "~".
    const juce::File chosen ("/music/~mix.flac");
    EXPECT_EQ (ombrex::siblingFile (chosen, "~mix.cue").getFullPathName(), "/music/~mix.cue");
    EXPECT_NE (chosen.withFileExtension (".cue").getFullPathName(), "/music/~mix.cue") << "what the framework makes of it";
}
