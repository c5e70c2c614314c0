/*
 * Tests how StemCache decides from the files in a track's folder which stems exist, and what it
 * builds on that: export next to a mix, size on disk and lookup by audio path. Each test first
 * creates a test::TempDataFolder, under whose Stems folder the cache then works, and fills it
 * through touch. Lookup by path also needs registerTracks, which has to be called again after the
 * library changes.
 */
#include "stems/StemCache.h"
#include "library/Library.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;

namespace
{
const juce::String id = "0A1B2C3D-0000-4000-8000-000000000001";

// Each file holds the single byte x: the tests depend on names and sizes, not on sound. The folder
// is created even when names is empty.
void touch (const juce::String& trackId, const std::vector<const char*>& names)
{
    auto dir = StemCache::folder (trackId);
    dir.createDirectory();
    for (auto* n : names)
        dir.getChildFile (juce::String (n) + ".flac").replaceWithText ("x");
}
}

TEST (StemCache, SetRuleNeedsTheFourBaseFilesAndBothExtrasForSix)
{
    struct Case
    {
        std::vector<const char*> files;
        std::vector<StemKind> expected;
    };
    // One extra file without the other is ignored and leaves four stems, while a missing base file
    // means no stems at all, even with both extras present.
    const std::vector<Case> cases = {
        { {}, {} },
        { { "vocals", "drums", "bass", "other" }, stemList (4) },
        { { "vocals", "drums", "bass", "other", "guitar" }, stemList (4) },
        { { "vocals", "drums", "bass", "guitar", "piano" }, {} },
        { { "vocals", "drums", "bass", "other", "guitar", "piano" }, stemList (6) },
    };
    for (auto& c : cases)
    {
        // A new data folder per case keeps the files of one case from completing the set of the
        // next.
        test::TempDataFolder data;
        touch (id, c.files);
        EXPECT_EQ (StemCache::stemsFor (id), c.expected) << c.files.size() << " files";
        EXPECT_EQ (StemCache::files (id).has_value(), ! c.expected.empty());
    }
}

TEST (StemCache, SixStemFilesListGuitarAndPianoBeforeOtherAndOutOfRangeKindsMapToOther)
{
    test::TempDataFolder data;
    touch (id, { "vocals", "drums", "bass", "other", "guitar", "piano" });
    auto files = StemCache::files (id);
    ASSERT_TRUE (files.has_value());
    ASSERT_EQ (files->size(), 6u);
    EXPECT_EQ ((*files)[3].kind, StemKind::guitar);
    EXPECT_EQ ((*files)[4].kind, StemKind::piano);
    EXPECT_EQ ((*files)[5].kind, StemKind::other);
    EXPECT_EQ ((*files)[5].file, data.folder.getChildFile ("Stems").getChildFile (id).getChildFile ("other.flac"));
    // 17 matches no StemKind, and the lookup falls back to other instead of failing.
    EXPECT_EQ (StemCache::file (id, (StemKind) 17).getFileName(), "other.flac");
    // A partial folder is never read as stems.
    EXPECT_TRUE (StemCache::stemsFor (id + "X").empty());
}

TEST (StemCache, ExportForMixNumbersByEntryPositionAndReplacesOnRerun)
{
    test::TempDataFolder data;
    touch ("A", { "vocals", "drums", "bass", "other" });
    touch ("C", { "vocals", "drums", "bass", "other" });
    const auto exported = data.file ("out").getChildFile ("Friday mix.wav");
    // B gets no stem files, so it is skipped but still uses up its number: the third entry is
    // exported as 03 and the result counts two tracks.
    const std::vector<std::pair<juce::String, juce::String>> entries = { { "A", "First" }, { "B", "Second" }, { "C", "Third" } };

    EXPECT_EQ (StemCache::exportForMix (entries, exported), 2);
    const auto target = data.file ("out").getChildFile ("Friday mix stems");
    EXPECT_TRUE (target.getChildFile ("01 First").getChildFile ("vocals.flac").existsAsFile());
    EXPECT_FALSE (target.getChildFile ("02 Second").exists());
    EXPECT_TRUE (target.getChildFile ("03 Third").getChildFile ("other.flac").existsAsFile());

    // A file left from an earlier export must vanish, which shows that a rerun replaces the
    // track's folder and doesn't merge into it.
    target.getChildFile ("01 First").getChildFile ("stale.txt").replaceWithText ("old");
    EXPECT_EQ (StemCache::exportForMix (entries, exported), 2);
    EXPECT_FALSE (target.getChildFile ("01 First").getChildFile ("stale.txt").exists());
}

TEST (StemCache, SizeOnDiskCountsPartialFoldersAndIsZeroWithoutStems)
{
    test::TempDataFolder data;
    EXPECT_EQ (StemCache::sizeOnDisk(), 0);
    touch (id, { "vocals" });
    StemCache::partialFolder (id).createDirectory();
    StemCache::partialFolder (id).getChildFile ("drums.flac").replaceWithText ("12345");
    // One byte from vocals.flac plus the five of "12345" in the partial folder.
    EXPECT_EQ (StemCache::sizeOnDisk(), 6);
}

TEST (StemCache, FilesForAudioGoThroughTheRegisteredPathMap)
{
    test::TempDataFolder data;
    touch (id, { "vocals", "drums", "bass", "other" });
    Library library;
    Track t;
    t.id = id;
    t.path = data.file ("song.wav").getFullPathName();
    library.addTrack (t);

    // The stems are already on disk here, but no path leads to the track id until the library is
    // registered.
    EXPECT_FALSE (StemCache::filesForAudio (data.file ("song.wav")).has_value());
    StemCache::registerTracks (library);
    auto files = StemCache::filesForAudio (data.file ("song.wav"));
    ASSERT_TRUE (files.has_value());
    EXPECT_EQ (files->size(), 4u);
    EXPECT_FALSE (StemCache::filesForAudio (data.file ("other.wav")).has_value());

    // Registering an empty library must drop the earlier paths, so registration replaces the map
    // and doesn't add to it.
    library.setTracks ({});
    StemCache::registerTracks (library);
    EXPECT_FALSE (StemCache::filesForAudio (data.file ("song.wav")).has_value());
}
