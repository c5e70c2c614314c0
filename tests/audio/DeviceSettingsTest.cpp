// The engine's start with the saved device settings: damaged settings and the JACK
// client library. No audio device is needed.
#include "EngineHarness.h"
#include "core/FileReplace.h"
#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
bool jackLibraryLoaded()
{
    juce::File maps ("/proc/self/maps");
    return maps.loadFileAsString().contains ("libjack");
}
}

TEST (DeviceSettings, WithoutAJackServerTheJackLibraryIsNeverAsked)
{
    test::TempDataFolder data;
    // A server name nobody runs, so a server on the machine can't change the outcome.
    ::setenv ("JACK_DEFAULT_SERVER", ("tamberlo-none-" + juce::Uuid().toString()).toRawUTF8(), 1);
    ASSERT_FALSE (DeckEngine::jackServerRunning());
    // A build whose libraries pull libjack in at load time can't show this part.
    const bool loadedBefore = jackLibraryLoaded();
    {
        DeckEngine engine { data.folder };
        for (auto* type : engine.deviceManager().getAvailableDeviceTypes())
            EXPECT_NE (type->getTypeName(), "JACK");
        EXPECT_TRUE (engine.startProblem().isEmpty()) << engine.startProblem();
    }
    if (! loadedBefore)
    {
        EXPECT_FALSE (jackLibraryLoaded()) << "the device manager loaded the JACK client library";
    }

    // A saved JACK device is still offered the JACK type, to report on it properly.
    data.file ("audio-device.xml")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>\n");
    DeckEngine engine { data.folder };
    bool offered = false;
    for (auto* type : engine.deviceManager().getAvailableDeviceTypes())
        offered = offered || type->getTypeName() == "JACK";
    EXPECT_TRUE (offered);
    ::unsetenv ("JACK_DEFAULT_SERVER");
}

TEST (DeviceSettings, DamagedDeviceSettingsAreKeptAsideAndReported)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "random bytes", std::string ("\x9f\x01\xff garbage <<", 15) },
        { "cut short", "<?xml version=\"1.0\"?>\n<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw" },
        { "another document", "<?xml version=\"1.0\"?>\n<PROPERTIES/>\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempDataFolder data;
        const auto file = data.file ("audio-device.xml");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        DeckEngine engine { data.folder };
        EXPECT_TRUE (engine.startProblem().contains ("couldn't be read")) << engine.startProblem();
        EXPECT_TRUE (engine.startProblem().contains ("default audio device")) << engine.startProblem();
        EXPECT_FALSE (file.exists());
        const auto aside = data.folder.findChildFiles (juce::File::findFiles, false, "audio-device damaged *.xml");
        ASSERT_EQ (aside.size(), 1);
        juce::MemoryBlock kept;
        ASSERT_TRUE (aside[0].loadFileAsData (kept));
        EXPECT_EQ (std::string ((const char*) kept.getData(), kept.getSize()), c.bytes);
        EXPECT_TRUE (engine.startProblem().contains (aside[0].getFullPathName()));
    }

    // A whole document is no problem.
    test::TempDataFolder data;
    data.file ("audio-device.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<DEVICESETUP deviceType=\"ALSA\"/>\n");
    DeckEngine engine { data.folder };
    EXPECT_TRUE (engine.startProblem().isEmpty()) << engine.startProblem();
    EXPECT_TRUE (data.file ("audio-device.xml").existsAsFile());
}
