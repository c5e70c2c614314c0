/*
 * Starts an AppState on a throwaway data folder and checks what it reads, converts, moves aside or
 * deletes there, and checks the lock that gives such a folder one holder. AppState is given no
 * path, so a TempDataFolder has to exist first and outlive it. Tests that prepare input write it
 * through a PropertiesFile or as raw files, close that, and then construct the state. Results are
 * read from the live object and again from disk, often after the state's scope has ended. Change
 * messages and delayed saves arrive through the message loop, so those tests pump messages before
 * looking.
 */
#include "app_state/AppState.h"
#include "core/FileReplace.h"
#include "library/DataFolderLock.h"
#include "library/SecretStore.h"
#include "stems/StemService.h"
#include "core/UsageEvents.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Records analytics events for as long as it lives. The observer captures this, so the object must
// stay where it was built, and the destructor clears the observer before the members go away.
// Names accumulate over all events, while last holds the values of the newest one.
struct EventLog
{
    EventLog()
    {
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            names.add (name);
            last = values;
        });
    }
    ~EventLog() { Analytics::setObserver (nullptr); }
    juce::StringArray names;
    juce::NamedValueSet last;
};

// Counts delivered callbacks, not calls to setScreen. JUCE delivers sendChangeMessage
// asynchronously and merges pending messages, so the count is meaningful after messages have been
// pumped.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Opens the file anew, so the result is what has reached the disk and not what a running AppState
// holds in memory. A key that isn't there gives an empty string.
juce::String readSettingsFile (const juce::File& f)
{
    juce::PropertiesFile p (f, AppState::settingsOptions());
    return p.getValue ("stems.count");
}
}

TEST (AppState, StartsEmptyWithoutLibraryFileAndSavesSettingsAfterAChange)
{
    test::TempDataFolder data;
    {
        // The inner scope destroys the state before the file is read again below.
        AppState state;
        EXPECT_TRUE (state.library().tracks().empty());
        EXPECT_TRUE (state.library().mixes().empty());
        EXPECT_TRUE (state.currentMix().isEmpty());
        EXPECT_EQ (state.screen(), Screen::library);
        EXPECT_FALSE (data.file ("library.json").exists());

        state.settings()->setValue ("ui.scale", 125);
        // No messages have been pumped since setValue, so the delayed save can't have run yet.
        EXPECT_FALSE (data.file ("settings.xml").existsAsFile()); // saved 400 ms after the last change
        // Bounded wait: a loaded machine may run the timer late.
        for (int i = 0; i < 300 && ! data.file ("settings.xml").existsAsFile(); ++i)
            test::pumpMessages (100);
        // The loop gives up after 300 turns of 100 ms, about 30 seconds. The assertion then stops
        // the test before it reads a file that isn't there.
        ASSERT_TRUE (data.file ("settings.xml").existsAsFile());
        EXPECT_TRUE (data.file ("settings.xml").loadFileAsString().contains ("ui.scale"));
    }
    juce::PropertiesFile reread (data.file ("settings.xml"), AppState::settingsOptions());
    EXPECT_EQ (reread.getIntValue ("ui.scale"), 125);
}

// The old file's count and device become stems.count and stems.device. With no current value the
// legacy 4 is taken over; with a current 6 the 6 stays, and the legacy file is deleted in both
// cases.
TEST (AppState, FoldsInLegacyStemSettingsWithoutOverwritingCurrentKeys)
{
    struct Case
    {
        const char* existing;
        const char* expected;
    };
    for (auto c : { Case { nullptr, "4" }, Case { "6", "6" } })
    {
        test::TempDataFolder data;
        if (c.existing != nullptr)
        {
            // The block closes this PropertiesFile before AppState opens the same path, so two
            // objects never hold the file at once.
            juce::PropertiesFile current (data.file ("settings.xml"), AppState::settingsOptions());
            current.setValue ("stems.count", c.existing);
            current.saveIfNeeded();
        }
        {
            // The legacy file is written with default options and keys without the "stems."
            // prefix, unlike the current settings file.
            juce::PropertiesFile legacy (data.file ("stems.settings"), juce::PropertiesFile::Options());
            legacy.setValue ("count", "4");
            legacy.setValue ("device", "cpu");
            legacy.saveIfNeeded();
        }
        AppState state;
        EXPECT_FALSE (data.file ("stems.settings").exists());
        // Saved at once, not 400 ms later.
        EXPECT_EQ (readSettingsFile (data.file ("settings.xml")), c.expected);
        EXPECT_EQ (state.settings()->getValue ("stems.device"), "cpu");
        // Follows the expected text: "6" is above 5 and gives 6, "4" gives 4.
        EXPECT_EQ (state.stems().stemCount(), juce::String (c.expected).getIntValue() > 5 ? 6 : 4);
    }
}

// With nothing to fold in, the stem count is the default 6, and the bad file doesn't stay behind
// to be tried again at the next start.
TEST (AppState, UnreadableLegacyFileIsStillDeleted)
{
    test::TempDataFolder data;
    data.file ("stems.settings").replaceWithText ("\x01\x02 not xml");
    AppState state;
    EXPECT_FALSE (data.file ("stems.settings").exists());
    EXPECT_EQ (state.stems().stemCount(), 6);
}

// Stored numbers end up as one of two counts: 5 comes down to 4 and 12 comes down to 6. Without a
// stored value the count is 6.
TEST (AppState, StemCountSetting)
{
    struct Case
    {
        const char* value;
        int expected;
    };
    for (auto c : { Case { nullptr, 6 }, Case { "5", 4 }, Case { "4", 4 }, Case { "6", 6 }, Case { "12", 6 } })
    {
        test::TempDataFolder data;
        // For the null case no settings file is written at all, so the default is tested on an
        // empty folder.
        if (c.value != nullptr)
        {
            juce::PropertiesFile p (data.file ("settings.xml"), AppState::settingsOptions());
            p.setValue ("stems.count", c.value);
            p.saveIfNeeded();
        }
        AppState state;
        EXPECT_EQ (state.stems().stemCount(), c.expected) << (c.value ? c.value : "missing");
    }
}

// Names are matched with their case: "decks" opens the live decks, while "Decks" is not recognised
// and falls back to the library.
TEST (AppState, StartingScreenFromEnvironment)
{
    struct Case
    {
        const char* value;
        Screen expected;
    };
    for (auto c : { Case { "decks", Screen::liveDecks }, Case { "editor", Screen::mixEditor }, Case { "pads", Screen::pads },
                    Case { "groove", Screen::groove }, Case { "Decks", Screen::library }, Case { "library", Screen::library } })
    {
        test::TempDataFolder data;
        test::ScopedEnv env ("OMBREX_SCREEN", c.value);
        // Built before the state so that it would catch an event sent during construction.
        // Choosing the starting screen must not count as a screen view.
        EventLog events;
        AppState state;
        EXPECT_EQ (state.screen(), c.expected) << c.value;
        EXPECT_FALSE (events.names.contains ("screen_view"));
    }
}

TEST (AppState, SetScreenRecordsAndBroadcastsOnlyRealChanges)
{
    test::TempDataFolder data;
    AppState state;
    ChangeCounter changes;
    state.addChangeListener (&changes);
    // Created after the state, so events from the start can't get into the log and the emptiness
    // check below concerns setScreen alone.
    EventLog events;

    state.setScreen (Screen::library);
    // Pumping matters even where nothing is expected: an unwanted change message would still be
    // queued, and the count would be 0 without proving anything.
    test::pumpMessages (50);
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (events.names.isEmpty());

    state.setScreen (Screen::pads);
    test::pumpMessages (50);
    EXPECT_EQ (state.screen(), Screen::pads);
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (events.names, juce::StringArray ("screen_view"));
    EXPECT_EQ (events.last["screen_name"].toString(), "pads");
    // The counter is declared after the state and so destroyed first; it has to be unregistered
    // before that, or the state would keep a dangling pointer.
    state.removeChangeListener (&changes);
}

TEST (AppState, SmartCratesAndAutoCuesFromSettings)
{
    test::TempDataFolder data;
    {
        juce::PropertiesFile p (data.file ("settings.xml"), AppState::settingsOptions());
        // The first crate sets every field, the second just a name, to show that absent text reads
        // as empty and absent numbers as 0.
        p.setValue (
            "library.smartCrates",
            R"([{"id":"A","name":"Warm-up","bpmMin":118.5,"bpmMax":124,"key":"8A","genre":"House","text":"","addedDays":30,"stems":1,"vocals":2},{"name":"Bare"}])");
        p.setValue ("library.autoCues", false);
        p.saveIfNeeded();
    }
    {
        AppState state;
        ASSERT_EQ (state.smartCrates().size(), 2u);
        EXPECT_EQ (state.smartCrates()[0].name, "Warm-up");
        EXPECT_DOUBLE_EQ (state.smartCrates()[0].bpmMin, 118.5);
        EXPECT_EQ (state.smartCrates()[0].addedDays, 30);
        EXPECT_EQ (state.smartCrates()[0].vocals, 2);
        EXPECT_EQ (state.smartCrates()[1].key, "");
        EXPECT_EQ (state.smartCrates()[1].stems, 0);
        EXPECT_FALSE (state.library().autoCues());
    }
}

// The value is valid JSON but an object at the top level, so there is no list to read crates from.
TEST (AppState, NotAnArrayGivesNoSmartCrates)
{
    test::TempDataFolder data;
    {
        juce::PropertiesFile p (data.file ("settings.xml"), AppState::settingsOptions());
        p.setValue ("library.smartCrates", R"({"id":"A"})");
        p.saveIfNeeded();
    }
    AppState state;
    EXPECT_TRUE (state.smartCrates().empty());
}

TEST (AppState, NestedSmartCratesSettingCrashedTheStartAndIsNowIgnoredWithOneMessage)
{
    test::TempDataFolder data;
    {
        juce::PropertiesFile p (data.file ("settings.xml"), AppState::settingsOptions());
        p.setValue ("library.smartCrates", test::deeplyNestedJson());
        // An ordinary key beside the bad one, to show that one unusable value doesn't cost the
        // user the rest of the settings.
        p.setValue ("ui.scale", 125);
        p.saveIfNeeded();
    }
    testing::internal::CaptureStdout();
    {
        AppState state;
        EXPECT_TRUE (state.smartCrates().empty());
        EXPECT_EQ (state.settings()->getIntValue ("ui.scale"), 125); // the other settings are read
    }
    // Ends the capture after the state is gone, so a repeat of the message during shutdown would
    // be counted too.
    const auto log = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_EQ (test::linesWith (log, "library.smartCrates").size(), 1) << log;
    // The settings file itself is well-formed XML and only one value in it is unusable, so it must
    // not be treated as a damaged file.
    EXPECT_TRUE (data.folder.findChildFiles (juce::File::findFiles, false, "settings damaged *").isEmpty());
}

// The old entry holds the password in Base64; after the start the secret store returns it decoded.
TEST (AppState, SecretsInSettingsAreMovedOutAtStart)
{
    test::TempDataFolder data;
    {
        juce::PropertiesFile p (data.file ("settings.xml"), AppState::settingsOptions());
        p.setValue ("secret.broadcast.icecast.password", juce::Base64::toBase64 ("hackme"));
        p.saveIfNeeded();
    }
    {
        AppState state;
        EXPECT_FALSE (state.settings()->containsKey ("secret.broadcast.icecast.password"));
        // A second store over the same folder, limited to the file backend, proves that the secret
        // was saved where a later run can find it.
        SecretStore secrets (state.settings(), data.folder, SecretStore::Backend::fileOnly);
        EXPECT_EQ (secrets.get ("broadcast.icecast.password"), "hackme");
    }
    // Checked on the raw text once the state has closed, so a late save that put the key back
    // would be noticed.
    EXPECT_FALSE (data.file ("settings.xml").loadFileAsString().contains ("secret."));
}

// The lock lasts as long as its object. A second lock on the same folder fails even within one
// process, another folder is unaffected, and leaving the scope frees the first folder again.
TEST (DataFolderLock, OneHolderPerFolder)
{
    test::TempDataFolder a, b;
    {
        DataFolderLock first (a.folder);
        ASSERT_TRUE (first.isLocked());
        DataFolderLock second (a.folder);
        EXPECT_FALSE (second.isLocked());
        DataFolderLock other (b.folder);
        EXPECT_TRUE (other.isLocked());
    }
    DataFolderLock again (a.folder);
    EXPECT_TRUE (again.isLocked());
}

// A folder that can't be used is told apart from one that is taken: the first gives unwritable
// with the system's error text, the second inUse with no reason.
TEST (DataFolderLock, NamesWhyAFolderCannotBeUsed)
{
    test::TempDataFolder data;
    const auto file = data.file ("a file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    struct Case
    {
        juce::File folder;
        const char* reason;
    };
    for (const auto& c : { Case { file, "Not a directory" }, Case { data.file ("missing"), "No such file or directory" },
                           Case { file.getChildFile ("below"), "Not a directory" } })
    {
        DataFolderLock lock (c.folder);
        EXPECT_FALSE (lock.isLocked()) << c.folder.getFullPathName();
        EXPECT_EQ (lock.getState(), DataFolderLock::State::unwritable);
        EXPECT_EQ (lock.reason(), c.reason);
    }
    // Declarators are initialised from left to right, so first holds the lock by the time second
    // tries.
    DataFolderLock first (data.folder), second (data.folder);
    EXPECT_EQ (first.getState(), DataFolderLock::State::locked);
    EXPECT_EQ (second.getState(), DataFolderLock::State::inUse);
    EXPECT_TRUE (second.reason().isEmpty());
}

TEST (AppState, DamagedSettingsAreKeptAsideReportedOnceAndStartFromDefaults)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // Repeatable bytes rather than truly random ones. Code points run from 1 to 250 and just the
    // first UTF-8 byte of each is kept, so no NUL occurs: i = 1 gives 170, whose first byte is
    // 0xC2.
    juce::MemoryBlock random;
    for (int i = 0; i < 500; ++i)
        random.append (juce::String::charToString ((juce::juce_wchar) (1 + (i * 7919) % 250)).toRawUTF8(), 1);
    const juce::String good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"ui.scale\" val=\"125\"/>\n"
        "  <VALUE name=\"stems.count\" val=\"4\"/>\n</PROPERTIES>\n";
    // The byte count leaves out the string's terminator, so the NUL written next is the only one
    // in the block.
    juce::MemoryBlock withNul (good.toRawUTF8(), good.getNumBytesAsUTF8());
    withNul[40] = 0; // one NUL byte inside the first line
    // The root element is the right one, but the 100,000 children are opened and never closed.
    juce::MemoryOutputStream deep;
    deep << "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        deep << "<VALUE>";
    const std::vector<Case> cases = {
        { "random bytes", random },
        { "a NUL byte", withNul },
        { "another document", juce::MemoryBlock ("<html><body/></html>", 20) },
        { "elements nested 100,000 deep", deep.getMemoryBlock() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempDataFolder data;
        ASSERT_TRUE (data.file ("settings.xml").replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        juce::StringArray errors;
        {
            // Collects failure notices alone, so other kinds don't disturb the count of one
            // expected below.
            AppState state ([&] (const ombrex::Notice& notice) {
                if (notice.kind == ombrex::BoxKind::failure)
                    errors.add (notice.message);
            });
            // The fallback passed here is 100. The NUL case contains 125 in its text, so 100 also
            // shows that nothing was salvaged from a damaged file.
            EXPECT_EQ (state.settings()->getIntValue ("ui.scale", 100), 100);
            // Saving after the damage must create a fresh settings file and leave the copy set
            // aside untouched; both are checked after the scope.
            state.settings()->setValue ("ui.scale", 150);
            state.settings()->saveIfNeeded();
        }
        ASSERT_EQ (errors.size(), 1);
        EXPECT_TRUE (errors[0].startsWith ("Your settings file couldn't be read. It was kept as")) << errors[0];
        const auto aside = data.folder.findChildFiles (juce::File::findFiles, false, "settings damaged *.xml");
        ASSERT_EQ (aside.size(), 1);
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside[0].loadFileAsData (kept));
        EXPECT_EQ (kept, c.bytes) << "the damaged file is kept byte for byte";
        EXPECT_TRUE (errors[0].contains (aside[0].getFullPathName()));
        juce::PropertiesFile reread (data.file ("settings.xml"), AppState::settingsOptions());
        EXPECT_EQ (reread.getIntValue ("ui.scale"), 150);
    }

    // A good file is read as it is and nothing is set aside.
    test::TempDataFolder data;
    ASSERT_TRUE (data.file ("settings.xml").replaceWithText (good));
    AppState state;
    EXPECT_EQ (state.settings()->getIntValue ("ui.scale"), 125);
    EXPECT_TRUE (data.folder.findChildFiles (juce::File::findFiles, false, "settings damaged *").isEmpty());
}

// A leftover is recognised by folder, known base name and a hexadecimal suffix after "_temp". The
// kept names each miss one of these: "XYZ" isn't hexadecimal, ".other" is no known name in
// Waveforms, and Music isn't cleaned.
TEST (AppState, StartRemovesTemporaryFilesOfKilledRunsAndNothingElse)
{
    test::TempDataFolder data;
    const juce::String id = "0B4A7C2E-1111-4222-8333-444455556666";
    const juce::StringArray stale { ".library_temp1a2b3c4d.json",       "settings_temp99.xml",
                                    ".secrets_tempABCDEF.json",         "audio-device_temp1.xml",
                                    "Waveforms/." + id + "_temp77.bin", "Artwork/." + id + "_tempbeef.jpg" };
    const juce::StringArray kept { "library.json",
                                   "my_temp notes.json",
                                   ".library_tempXYZ.json",
                                   "Waveforms/" + id + ".bin",
                                   "Waveforms/.other_temp1.bin",
                                   "Artwork/" + id + ".png",
                                   "Music/.library_temp1.json" };
    for (auto& name : stale)
        ASSERT_TRUE (data.file (name).create().wasOk());
    for (auto& name : kept)
        ASSERT_TRUE (data.file (name).create().wasOk());
    // The empty file made by the loop is replaced by a minimal valid library, so the start has
    // something it can read.
    ASSERT_TRUE (data.file ("library.json").replaceWithText ("{\"version\": 1, \"tracks\": [], \"mixes\": []}"));
    {
        AppState state;
    }
    for (auto& name : stale)
        EXPECT_FALSE (data.file (name).exists()) << name;
    for (auto& name : kept)
        EXPECT_TRUE (data.file (name).exists()) << name;
}

// Killed mid-autosave or mid-export, the sampler's, groove's, bounces' and exporter's
// temporary files survived every restart: only the top folder, waveforms and artwork were
// cleaned.
TEST (AppState, StartRemovesTheTemporariesOfEveryWriterButKeepsFilesInUse)
{
    test::TempDataFolder data;
    const auto temp = data.file ("tmp");
    ASSERT_TRUE (temp.createDirectory());
    // Set before the state starts, so that the "tmp/" names below lie in what the program takes
    // for the system's temporary folder.
    const test::ScopedEnv tmpdir ("TMPDIR", temp.getFullPathName());
    const juce::String hex32 = "0123456789abcdef0123456789abcdef";
    // Covers the different naming schemes: "_temp" with hexadecimal digits, ".part-" and ".body-"
    // with eight of them, hidden ".partial." files, and render or AAC files with 32.
    const juce::StringArray stale {
        ".Plugins_temp4.xml",
        "Sampler/.kit_temp1a2b3c.json",
        "Sampler/.chains_tempff.json",
        "Sampler/Sessions/.My set_temp12ab.json",
        "Sampler/Samples/.Kick 0a1b2c3d_temp9.wav",
        "Sampler/Samples/Bank A.wav.part-0123abcd",
        "Sampler/Samples/Bank A.wav.body-0123abcd",
        "Groove/.groove_temp77.json",
        "Groove/Phrases/.Take 3_temp5.wav",
        "Groove/Exports/Groove 120 BPM.wav.part-deadbeef",
        "Bounces/.Song (mix edit).0123456789ab.partial.flac",
        "Bounces/.Song (mix edit)_temp1.txt",
        "tmp/ombrex-render-" + hex32 + ".wav",
        "tmp/ombrex-aac-" + hex32 + ".wav",
    };
    // Near misses and finished files: "notes.part-12" has two digits instead of eight, and
    // "ombrex-render-123.wav" has three instead of 32. The last name is different: with its zeros
    // turned into f it still has 32 hexadecimal digits and would be deleted if it weren't marked
    // as in use.
    const juce::StringArray kept {
        "Sampler/kit.json",
        "Sampler/Sessions/My set.json",
        "Sampler/Samples/Kick 0a1b2c3d.wav",
        "Sampler/Samples/notes.part-12",
        "Groove/Exports/Groove 120 BPM.wav",
        "Bounces/Song (mix edit).flac",
        "Bounces/.partial",
        "Music/.kit_temp1.json",
        "Music/a.wav.part-0123abcd",
        "tmp/ombrex-render-123.wav",
        "tmp/other_temp1.wav",
        "tmp/ombrex-render-" + hex32.replace ("0", "f") + ".wav",
    };
    for (auto& name : stale)
        ASSERT_TRUE (data.file (name).create().wasOk()) << name;
    for (auto& name : kept)
        ASSERT_TRUE (data.file (name).create().wasOk()) << name;
    // The studio reads its kit at start: an empty file would be set aside as damaged.
    ASSERT_TRUE (data.file ("Sampler/kit.json").replaceWithText ("{}"));
    // Another copy of the program is exporting right now.
    const ombrex::InUseMark exporting (data.file (kept[kept.size() - 1]));
    {
        // The in-use mark is still held while the state starts and cleans up; releasing it earlier
        // would let the last kept file be removed.
        AppState state;
    }
    for (auto& name : stale)
        EXPECT_FALSE (data.file (name).exists()) << name;
    for (auto& name : kept)
        EXPECT_TRUE (data.file (name).exists()) << name;
}
