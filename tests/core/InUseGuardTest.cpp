// The start's one guard over what it deletes: a file kept by any user stays, a deleter's own
// mentions of a file keep nothing once let go, a folder kept keeps everything inside it,
// another process's in-use mark keeps a file, folders and links' targets are never deleted,
// and each file deleted, kept or failed is logged by name with its reason.
#include "core/FileReplace.h"
#include "core/InUseGuard.h"
#include "../TestSupport.h"
#include <gtest/gtest.h>
#include <functional>

using ombrex::InUseGuard;

// Each row gets its own folder, file and guard, so nothing kept in one row can leak into the next.
// The return value, the disk, the log line and the deleted() list are checked together, so they
// can't drift apart unnoticed.
TEST (InUseGuard, DeletesOnlyWhatNothingKeepsAndLogsEachFileByNameAndReason)
{
    struct Case
    {
        const char* what;
        // Runs after a.wav is written and before remove(). It takes the folder as well as the
        // guard, so a row can keep the file, a neighbour or the whole folder.
        std::function<void (InUseGuard&, const juce::File& folder)> arrange;
        bool deleted;
        const char* logged; ///< the log line for "a.wav", deleted for the reason "stale"
    };
    const Case cases[] = {
        { "nothing keeps it", [] (InUseGuard&, const juce::File&) {}, true, "[groove] deleted a.wav at the start: stale" },
        { "kept by the groove",
          [] (InUseGuard& g, const juce::File& f) { g.keep (f.getChildFile ("a.wav"), "the groove uses it"); }, false,
          "[groove] kept a.wav at the start (stale): the groove uses it" },
        { "kept, then let go",
          [] (InUseGuard& g, const juce::File& f) {
              // The reason is the key: letGo() is given the same file and the same text as keep(),
              // so this mention is cancelled and nothing holds the file.
              g.keep (f.getChildFile ("a.wav"), "a record names it");
              g.letGo (f.getChildFile ("a.wav"), "a record names it");
          },
          true, "[groove] deleted a.wav at the start: stale" },
        { "kept twice, let go once",
          [] (InUseGuard& g, const juce::File& f) {
              // Mentions under one reason are counted, not merged: two keeps less one letGo leave
              // one, so the file stays and the log still gives that reason.
              g.keep (f.getChildFile ("a.wav"), "a record names it");
              g.keep (f.getChildFile ("a.wav"), "a record names it");
              g.letGo (f.getChildFile ("a.wav"), "a record names it");
          },
          false, "[groove] kept a.wav at the start (stale): a record names it" },
        { "a user forgotten",
          [] (InUseGuard& g, const juce::File& f) {
              g.keep (f.getChildFile ("a.wav"), "the groove uses it");
              g.keep (f.getChildFile ("a.wav"), "the groove uses it");
              // forget() takes a reason without a file and drops both mentions at once, where a
              // single letGo() would have left one.
              g.forget ("the groove uses it");
          },
          true, "[groove] deleted a.wav at the start: stale" },
        { "another file kept, not this one",
          [] (InUseGuard& g, const juce::File& f) { g.keep (f.getChildFile ("a.wav.bak"), "the groove uses it"); }, true,
          "[groove] deleted a.wav at the start: stale" },
        { "its folder kept", [] (InUseGuard& g, const juce::File& f) { g.keepFolder (f, "the groove's file can't be read"); },
          false, "[groove] kept a.wav at the start (stale): the groove's file can't be read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempDataFolder data;
        const auto file = data.file ("a.wav");
        ASSERT_TRUE (file.replaceWithText ("x"));
        // The first argument is the tag in brackets at the head of the log line. The second is the
        // folder that logged names are relative to, which is why the rows expect plain "a.wav".
        InUseGuard guard ("groove", data.folder);
        c.arrange (guard, data.folder);
        // Capture starts after arrange, so the text compared below is what remove() printed and
        // nothing from the setup.
        testing::internal::CaptureStdout();
        EXPECT_EQ (guard.remove (file, "stale"), c.deleted);
        const auto log = juce::String (testing::internal::GetCapturedStdout());
        EXPECT_EQ (file.existsAsFile(), ! c.deleted);
        EXPECT_EQ (log.trim(), c.logged);
        // A kept file must leave the list empty; a deleted one appears by the same relative name
        // as in the log.
        EXPECT_EQ (guard.deleted(), c.deleted ? juce::StringArray ("a.wav") : juce::StringArray());
    }
}

TEST (InUseGuard, ADeletersOwnMentionsKeepNothingButAnotherUsersDo)
{
    test::TempDataFolder data;
    const auto mix = data.file ("mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("x"));
    InUseGuard guard ("groove", data.folder);
    // Two records name the mix; the first, deleting it, lets go of its own mention only.
    guard.keep (mix, "a take record names it");
    // The same reason twice stands for two records, so the mix now has two mentions.
    guard.keep (mix, "a take record names it");
    // The last argument is how many mentions belong to the caller. Two less one leaves the other
    // record's, so the file must stay.
    EXPECT_FALSE (guard.removeOwn (mix, "a mix nothing uses", "a take record names it", 1));
    EXPECT_TRUE (mix.existsAsFile());
    EXPECT_EQ (guard.keptBy (mix), "a take record names it") << "its own mention is taken back when the file stays";
    // The other record lets go, which leaves the caller's own mention as the last one; the same
    // removeOwn() call now deletes the file.
    guard.letGo (mix, "a take record names it");
    EXPECT_TRUE (guard.removeOwn (mix, "a mix nothing uses", "a take record names it", 1));
    EXPECT_FALSE (mix.exists());
}

TEST (InUseGuard, NeverDeletesAFolderALinksTargetOrAFileAnotherProcessMarks)
{
    test::TempDataFolder data;
    InUseGuard guard ("library", data.folder);
    const auto folder = data.file ("sub");
    // The folder is empty here, so the refusal below can't come from its contents. It also holds
    // render.wav later on.
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (guard.remove (folder, "stale"));
    EXPECT_TRUE (folder.isDirectory());

    const auto target = data.file ("target.wav");
    ASSERT_TRUE (target.replaceWithText ("x"));
    const auto link = data.file ("link.wav");
    // The link is made at link.wav and points to target.wav. Removing it must succeed while the
    // target stays on the disk.
    ASSERT_TRUE (target.createSymbolicLink (link, true));
    EXPECT_TRUE (guard.remove (link, "stale"));
    EXPECT_TRUE (target.existsAsFile()) << "the link goes, never what it points to";

    const auto marked = data.file ("sub").getChildFile ("render.wav");
    ASSERT_TRUE (marked.replaceWithText ("x"));
    {
        // The mark has to be alive while remove() runs, hence the inner scope. It is set by this
        // very process, yet the guard reports it as another running one's.
        const ombrex::InUseMark inUse (marked);
        testing::internal::CaptureStdout();
        EXPECT_FALSE (guard.remove (marked, "stale"));
        const auto log = juce::String (testing::internal::GetCapturedStdout());
        EXPECT_EQ (log.trim(), "[library] kept sub/render.wav at the start (stale): another running Tamberlo uses it");
    }
    // Outside the folder names are given from: the whole path.
    test::TempDataFolder other;
    // This file lies in a second temporary folder, so no name relative to data.folder would suit
    // it in the log.
    const auto outside = other.file ("x.tmp");
    ASSERT_TRUE (outside.replaceWithText ("x"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE (guard.remove (outside, "stale"));
    EXPECT_EQ (juce::String (testing::internal::GetCapturedStdout()).trim(),
               "[library] deleted " + outside.getFullPathName() + " at the start: stale");
}
