/*
 * Exercises SecretStore in a temporary data folder: the file backend, the keyring, a store with no
 * settings, and stored text that can't be decoded. One shared helper runs the same set, get and
 * clear sequence on both backends, so they are held to the same behaviour. Besides the values read
 * back, the tests check where a secret ends up: in the file or the keyring, not in the property
 * set.
 */
#include "library/SecretStore.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Leaves its own key cleared and touches no other, so a caller can check afterwards that a value
// stored earlier is still there.
void roundTrips (SecretStore& store)
{
    const auto value = juce::String::fromUTF8 ("live_\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87_\xe2\x82\xac");
    store.set ("broadcast.key.twitch", value);
    EXPECT_EQ (store.get ("broadcast.key.twitch"), value);
    store.set ("broadcast.key.twitch", {});
    EXPECT_EQ (store.get ("broadcast.key.twitch"), "");
    EXPECT_EQ (store.get ("never.set"), "");
}
}

TEST (SecretStore, FileBackendKeepsValuesOutOfSettingsAndPrivate)
{
    test::TempDataFolder data;
    juce::PropertySet settings;
    SecretStore store (&settings, data.folder, SecretStore::Backend::fileOnly);

    store.set ("broadcast.icecast.password", "s3cret");
    EXPECT_EQ (settings.getAllProperties().size(), 0);
    auto file = store.secretsFile();
    ASSERT_TRUE (file.existsAsFile());
    // The struct keyword is needed because stat also names the function called below.
    struct stat st
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner and nothing for
    // group or others.
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    roundTrips (store);
    EXPECT_EQ (store.get ("broadcast.icecast.password"), "s3cret");
}

TEST (SecretStore, WithoutSettingsDoesNothing)
{
    test::TempDataFolder data;
    SecretStore store (nullptr, data.folder, SecretStore::Backend::fileOnly);
    store.set ("a", "b");
    EXPECT_EQ (store.get ("a"), "");
    EXPECT_FALSE (store.secretsFile().exists());
}

TEST (SecretStore, UndecodableLegacyValueReadsEmpty)
{
    test::TempDataFolder data;
    juce::PropertySet settings;
    settings.setValue ("secret.x", "!!!not base64!!!");
    SecretStore store (&settings, data.folder, SecretStore::Backend::fileOnly);
    EXPECT_EQ (store.get ("x"), "");
}

// Runs inside a session bus with an unlocked keyring (tests/run_with_keyring.sh).
TEST (SecretService, ValuesGoToTheKeyringNotToAFile)
{
    test::TempDataFolder data;
    juce::PropertySet settings;
    SecretStore store (&settings, data.folder, SecretStore::Backend::automatic);
    store.set ("broadcast.key.youtube", "abc-123");
    EXPECT_TRUE (store.lastStoreUsedSecretService());
    EXPECT_FALSE (store.secretsFile().exists());
    EXPECT_EQ (settings.getAllProperties().size(), 0);
    EXPECT_EQ (store.get ("broadcast.key.youtube"), "abc-123");
    roundTrips (store);
}

TEST (SecretStore, DamagedFileCrashedOrWasOverwrittenAndIsNowKeptAside)
{
    // Deeply nested, cut off in the middle, and valid JSON that is an array instead of an object.
    for (const auto& damaged : { test::deeplyNestedJson(), juce::String ("{\"a\": "), juce::String ("[1, 2]") })
    {
        test::TempDataFolder data;
        juce::PropertySet settings;
        SecretStore store (&settings, data.folder, SecretStore::Backend::fileOnly);
        ASSERT_TRUE (store.secretsFile().replaceWithText (damaged));
        // No set has happened yet, so it is this read that moves the damaged file aside.
        EXPECT_EQ (store.get ("broadcast.icecast.password"), "");
        const auto aside = data.folder.findChildFiles (juce::File::findFiles, false, "secrets damaged *.json");
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].loadFileAsString(), damaged) << "what the file held is kept";

        // A fresh file takes its place.
        store.set ("broadcast.icecast.password", "s3cret");
        EXPECT_EQ (store.get ("broadcast.icecast.password"), "s3cret");
        EXPECT_EQ (aside[0].loadFileAsString(), damaged);
    }
}
