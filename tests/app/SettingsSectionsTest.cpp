// The shell's own settings sections against the real settings file: every key they
// read and write, with defaults, and what a change does at once.
#include "app/Analytics.h"
#include "app/SettingsSections.h"
#include "app/SettingsWindow.h"
#include "app/UpdateChecker.h"
#include "broadcast/FFmpegLibraries.h"
#include "core/Opener.h"
#include "core/Version.h"
#include "library/DownloadsWatcher.h"
#include "ui/ValueControls.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <map>

namespace
{
// Searches depth first, starting with the root itself, and returns the first match or null. A
// section with several controls of one type therefore yields the earliest in child order.
template <typename T>
T* find (juce::Component& root)
{
    if (auto* t = dynamic_cast<T*> (&root))
        return t;
    for (auto* c : root.getChildren())
        if (auto* t = find<T> (*c))
            return t;
    return nullptr;
}

// Gives each test a fresh data folder, state, registry and host. The opener keeps no sheet until
// open() is called, and it is declared last because it is built from the three members before it.
class ShellSections : public ::testing::Test
{
protected:
    test::TempDataFolder data;
    // Held by pointer so that TearDown can destroy the state while the host, the registry and the
    // data folder still exist.
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
    juce::Component host;
    SettingsRegistry sections;
    SettingsOpener opener { host, *state, sections };

    void SetUp() override
    {
        SettingsSections::registerAll (sections);
        host.setSize (1440, 900);
    }
    void TearDown() override
    {
        // The sheet goes first, because its sections were built on the state that the next line
        // destroys.
        opener.closeNow();
        state.reset();
    }

    /// Opens the sheet on one section and returns its component.
    juce::Component& open (const juce::String& title)
    {
        // The find target narrows the sheet to sections matching the title, and section() then
        // picks the exact one. A null result becomes an exception, since a reference can't report
        // it, and GoogleTest counts that as a failure.
        auto* section = opener.show ("General:find=" + title).section (title);
        if (section == nullptr)
            throw std::runtime_error ("no section " + title.toStdString());
        return *section;
    }
};
}

TEST_F (ShellSections, InterfaceSizeStartsFromTheSettingAndSavesAtOnce)
{
    // A stored percentage and the index of the segment that should be lit for it.
    struct Case
    {
        int stored;
        int selected;
    };
    // 200 and 0 are not among the sizes offered, so both fall back to segment 0, the 100% one. The
    // value is stored before each opening, so the check covers what a newly opened section reads.
    for (auto c : { Case { 100, 0 }, Case { 125, 1 }, Case { 150, 2 }, Case { 200, 0 }, Case { 0, 0 } })
    {
        state->settings()->setValue ("ui.scale", c.stored);
        auto* size = find<Segmented> (open ("Interface"));
        ASSERT_NE (size, nullptr);
        EXPECT_EQ (size->getSelected(), c.selected) << c.stored;
    }
    std::vector<juce::NamedValueSet> events;
    // Only interface_size events are kept, so others can't upset the count below. The lambda
    // refers to the local list and is removed before that list goes out of scope.
    Analytics::setObserver ([&] (const juce::String& name, const juce::NamedValueSet& v) {
        if (name == "interface_size")
            events.push_back (v);
    });
    auto* size = find<Segmented> (open ("Interface"));
    size->setSelected (1);
    // Called by hand in place of a user's click. Together with setSelected it must give exactly
    // one event, which the size check below holds it to.
    size->onChange (1);
    Analytics::setObserver (nullptr);
    EXPECT_TRUE (data.file ("settings.xml")
                     .loadFileAsString()
                     .contains ("name=\"ui.scale\" val=\"125\"")); // saved before the window changes
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ ((int) events[0]["percent"], 125);
    test::pumpMessages (50); // the scale is applied on the next turn
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f, 0.001f);
    // The scale factor belongs to the whole process, so it is put back to 100% or later tests
    // would run at 1.25. This call takes effect at once, with no messages pumped.
    SettingsSections::applyInterfaceScale (100);
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f, 0.001f);
}

TEST_F (ShellSections, LibrarySwitchWritesTheKeyAndSwitchesTheLibrary)
{
    auto* toggle = find<SettingsSwitch> (open ("Library"));
    ASSERT_NE (toggle, nullptr);
    EXPECT_TRUE (toggle->getToggleState()); // absent means on
    toggle->triggerClick();
    // triggerClick only posts a message, so nothing has changed until the message loop runs.
    test::pumpMessages (20);
    // The fallback passed is the opposite of the value expected, here and after the second click,
    // so a key that was never written fails the check.
    EXPECT_FALSE (state->settings()->getBoolValue ("library.autoCues", true));
    EXPECT_FALSE (state->library().autoCues());
    toggle->triggerClick();
    test::pumpMessages (20);
    EXPECT_TRUE (state->settings()->getBoolValue ("library.autoCues", false));
    EXPECT_TRUE (state->library().autoCues());
}

// Follows the switch and the importer through four situations: a missing folder, switching on and
// off, a folder chosen while off, and a folder chosen while watching. The order matters, as each
// step starts from the state the one before left.
TEST_F (ShellSections, WatchedFolderShowsTheImporterAndStoresAChosenFolder)
{
    const auto folder = data.folder.getChildFile ("Incoming");
    state->settings()->setValue ("watchFolderEnabled", true);
    state->settings()->setValue ("watchFolderPath", folder.getFullPathName()); // missing
    state->downloads()->setFolder (folder);                                    // as a start with these settings finds it
    state->downloads()->start();
    auto& section = open ("Watched folder");
    auto* toggle = find<SettingsSwitch> (section);
    EXPECT_FALSE (toggle->getToggleState()); // enabled, but the folder is missing

    // With the folder now on disk, the same switch can start the importer.
    folder.createDirectory();
    toggle->setToggleState (true, juce::sendNotificationSync);
    test::pumpMessages (20);
    EXPECT_TRUE (state->downloads()->isWatching());
    EXPECT_TRUE (state->settings()->getBoolValue ("watchFolderEnabled"));

    toggle->setToggleState (false, juce::sendNotificationSync);
    test::pumpMessages (20);
    EXPECT_FALSE (state->downloads()->isWatching());
    // The fallback is true, so this passes only if false was really stored.
    EXPECT_FALSE (state->settings()->getBoolValue ("watchFolderEnabled", true));

    // A new folder while watching is off is stored, and nothing starts; a file is ignored.
    const auto other = data.folder.getChildFile ("Other");
    other.createDirectory();
    // Calls the function that takes a chosen folder directly, so no file dialog is needed. Both
    // the setting and the importer must take the new folder, although watching stays off.
    SettingsSections::watchFolder (*state, other);
    EXPECT_EQ (state->settings()->getValue ("watchFolderPath"), other.getFullPathName());
    EXPECT_EQ (state->downloads()->folder(), other);
    EXPECT_FALSE (state->downloads()->isWatching());
    const auto file = data.folder.getChildFile ("not a folder.txt");
    file.replaceWithText ("x");
    SettingsSections::watchFolder (*state, file);
    EXPECT_EQ (state->downloads()->folder(), other);

    // While watching, a new folder restarts the importer there.
    toggle->setToggleState (true, juce::sendNotificationSync);
    SettingsSections::watchFolder (*state, folder);
    // No messages are pumped after the call, so the move to the new folder must be complete when
    // watchFolder returns.
    EXPECT_TRUE (state->downloads()->isWatching());
    EXPECT_EQ (state->downloads()->folder(), folder);
}

TEST_F (ShellSections, FindMusicStoresATrimmedClientIdAndFollowsTheBbcLicence)
{
    juce::StringArray opened;
    // Records each target instead of handing it to the desktop, so the test can check what would
    // have been opened.
    ombrex::setOpener ([&] (const juce::String& target) { opened.add (target); });
    // The folder button really creates the downloads folder, so the variable points it into the
    // test's own data folder.
    test::ScopedEnv downloads ("OMBREX_DOWNLOADS", data.folder.getChildFile ("Music downloads").getFullPathName());

    auto& section = open ("Find music");
    auto* field = find<SettingsTextField> (section);
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (field->getText().isEmpty());
    field->setText ("  abc123 \t", true);
    test::pumpMessages (50); // the field reports changes asynchronously
    EXPECT_EQ (state->settings()->getValue ("jamendoClientID"), "abc123");

    juce::TextButton* askAgain = nullptr;
    juce::TextButton* showFolder = nullptr;
    // The buttons are told apart by their text: one starting with "Ask" is the licence button, and
    // another text button is taken as the folder button. A third button in this section would need
    // its own test here.
    for (auto* c : section.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
            (b->getButtonText().startsWith ("Ask") ? askAgain : showFolder) = b;
    ASSERT_NE (askAgain, nullptr);
    ASSERT_NE (showFolder, nullptr);
    EXPECT_FALSE (askAgain->isEnabled()); // absent counts as not accepted

    // Changed behind the open section's back: the button must follow the setting itself, not just
    // its own clicks.
    state->settings()->setValue ("bbcLicenceAccepted", true);
    test::pumpMessages (50);
    EXPECT_TRUE (askAgain->isEnabled());
    askAgain->triggerClick();
    test::pumpMessages (50);
    // The fallback is true, so a removed key would fail here; the click has to leave a stored
    // false.
    EXPECT_FALSE (state->settings()->getBoolValue ("bbcLicenceAccepted", true));
    EXPECT_FALSE (askAgain->isEnabled());

    showFolder->triggerClick();
    test::pumpMessages (20);
    EXPECT_TRUE (ombrex::Library::downloadsRoot().isDirectory());
    // Comparing whole lists also proves that the folder was opened exactly once.
    EXPECT_EQ (opened, juce::StringArray ({ ombrex::Library::downloadsRoot().getFullPathName() }));
    ombrex::setOpener (nullptr);
}

TEST_F (ShellSections, AboutShowsTheBuildsVersion)
{
    // The version row reads the one version constant, with or without an application object.
    auto* form = dynamic_cast<SettingsForm*> (&open ("About"));
    ASSERT_NE (form, nullptr);
    juce::String shown;
    // Rows without a value function are skipped, because calling an empty one would throw.
    for (auto& row : form->allRows())
        if (row.label == "Version" && row.value)
            shown = row.value();
    // Only the start is compared, since a store's name may follow the platform.
    EXPECT_TRUE (shown.startsWith (juce::String (ombrex::appVersion) + " (Linux)")) << shown;
    // The pattern needs at least two dots, so "1.2.3" matches and "1.2" does not.
    EXPECT_TRUE (juce::String (ombrex::appVersion).matchesWildcard ("*.*.*", true)) << ombrex::appVersion;
}

TEST_F (ShellSections, PrivacySwitchIsDisabledWithoutTheServiceAndNoteSaysSo)
{
    // The configuration is shared by the whole process. It is emptied before the section opens and
    // put back at the end; the checks between are EXPECTs, which carry on after a failure and so
    // reach the restore.
    const auto saved = Analytics::config();
    Analytics::setConfig ({});
    auto& section = open ("Privacy");
    auto* toggle = find<SettingsSwitch> (section);
    EXPECT_FALSE (toggle->isEnabled());
    EXPECT_FALSE (toggle->getToggleState());
    auto* form = dynamic_cast<SettingsForm*> (&section);
    bool noted = false;
    // The note may be on any row, so its place in the form can change without breaking the test.
    for (auto& row : form->allRows())
        noted = noted || row.note == "This build doesn't send usage statistics.";
    EXPECT_TRUE (noted);
    Analytics::setConfig (saved);
}

TEST (SettingsAbout, VersionTextNamesOnlyKnownStoresExactly)
{
    struct Case
    {
        const char* channel;
        juce::String text;
    };
    // The two escaped bytes are the UTF-8 form of a middle dot. fromUTF8 is needed because
    // juce::String expects plain ASCII from an ordinary char pointer.
    const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 from ");
    const auto onLinux = juce::String (ombrex::appVersion) + " (Linux)";
    const Case cases[] = {
        { "direct", onLinux },
        { "flathub", onLinux + dot + "Flathub" },
        { "steam", onLinux + dot + "Steam" },
        { "Steam", onLinux }, // compared exactly, case included
        { "aur", onLinux + dot + "the AUR" },
        { "", onLinux },
    };
    for (auto& c : cases)
        EXPECT_EQ (SettingsSections::versionText (ombrex::appVersion, c.channel), c.text) << c.channel;
}

// The short name drops the version wording, and a licence text of another form is kept whole. The
// LGPL cases matter because "LGPL" also contains "GPL", so a plain search for the latter would
// name them wrongly.
TEST (SettingsAbout, FfmpegNoteSaysWhatTheLinkedLibrariesReport)
{
    struct Case
    {
        const char* licence;
        const char* name;
    };
    const Case cases[] = {
        { "GPL version 2 or later", "GPL" },
        { "GPL version 3 or later", "GPL" },
        { "LGPL version 2.1 or later", "LGPL" },
        { "LGPL version 3 or later", "LGPL" },
        { "nonfree and unredistributable", "nonfree and unredistributable" },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (SettingsSections::ffmpegLicenceName (c.licence), c.name) << c.licence;
        // The note must quote the full licence text as reported, not the shortened name checked
        // above.
        const auto note = SettingsSections::ffmpegNote ("5.1.9", c.licence);
        EXPECT_TRUE (note.contains ("FFmpeg 5.1.9 libraries")) << note;
        EXPECT_TRUE (note.contains (juce::String ("\"") + c.licence + "\"")) << note;
    }

    // The libraries this program runs with report themselves (Debian's build is GPL:
    // it includes the x264 encoder).
    EXPECT_TRUE (broadcast::ffmpegVersion().isNotEmpty());
    EXPECT_TRUE (broadcast::ffmpegLicence().contains ("GPL")) << broadcast::ffmpegLicence();
}

// Reads the package names out of the build files and looks each one up in the table, so linking a
// new library fails here until both the table and the note name it. An entry in the table that no
// build file asks for is not reported.
TEST (SettingsAbout, CreditsEveryLinkedLibraryWithItsLicence)
{
    // Each library the build files link, by its pkg-config or CMake package name, and what
    // the note must say of it.
    const std::map<juce::String, juce::String> credited {
        { "rubberband", "Rubber Band for time-stretching and key lock (GPL-2.0-or-later)" },
        { "fftw3f", "FFTW (GPL-2.0-or-later)" },
        { "libavformat", "FFmpeg" },
        { "libavcodec", "FFmpeg" },
        { "libavutil", "FFmpeg" },
        { "libswscale", "FFmpeg" },
        { "libswresample", "FFmpeg" },
        { "libavdevice", "FFmpeg" },
        { "sdl2", "SDL 2 for game controllers (zlib)" },
        { "libsecret-1", "libsecret" },
        { "alsa", "the ALSA library (LGPL-2.1-or-later)" },
        { "simdjson", "simdjson (Apache-2.0)" },
        { "flac", "libFLAC (GPL-2.0-or-later or LGPL-2.1-or-later)" },
        { "vorbis", "libvorbis" },
        { "vorbisfile", "libvorbis" },
        { "vorbisenc", "libvorbis" },
        { "ogg", "libogg (BSD-3-Clause)" },
        { "zlib", "zlib" },
        { "libcurl", "libcurl (curl licence)" },
        { "libpng", "libpng" },
        { "libjpeg", "libjpeg-turbo" },
        { "freetype2", "FreeType" },
        { "fontconfig", "Fontconfig" },
        { "x11", "X11 libraries" },
        { "xext", "X11 libraries" },
        { "xrandr", "X11 libraries" },
        { "xinerama", "X11 libraries" },
        { "xcursor", "X11 libraries" },
        { "JUCE", "JUCE 7 (GPL-3.0)" },
        { "onnxruntime", "ONNX Runtime (MIT)" },
    };
    const auto note = SettingsSections::creditsNote();
    EXPECT_TRUE (note.startsWith ("Tamberlo is free software under the GNU General Public License, version 3 or later"));
    EXPECT_FALSE (note.containsIgnoreCase ("signalsmith")) << "a stretcher the program doesn't link";

    // Every package the program's build files ask for is credited (the tests' own are not part of the program).
    const juce::File root (TAMBERLO_SOURCE_DIR);
    juce::StringArray wanted;
    for (const auto& file : { root.getChildFile ("CMakeLists.txt"), root.getChildFile ("cmake/JuceLibraries.cmake") })
    {
        // Line breaks become spaces, so a call spread over several lines is read like one on a
        // single line.
        const auto text = file.loadFileAsString().replace ("\n", " ");
        // Searching again from one character further on finds the next call, and the loop ends
        // when indexOf gives -1.
        for (int at = text.indexOf ("pkg_check_modules("); at >= 0; at = text.indexOf (at + 1, "pkg_check_modules("))
        {
            // 18 is the length of "pkg_check_modules(". The first word is the variable prefix, so
            // packages start at index 1: "SDL REQUIRED IMPORTED_TARGET sdl2" leaves just "sdl2". A
            // name with a version bound joined to it would be kept whole and not be found in the
            // table.
            auto words = juce::StringArray::fromTokens (text.substring (at + 18).upToFirstOccurrenceOf (")", false, false), true);
            if (words[0] != "EBUR128")
                for (int w = 1; w < words.size(); ++w)
                    if (words[w] != "REQUIRED" && words[w] != "IMPORTED_TARGET")
                        wanted.add (words[w]);
        }
        // 13 is the length of "find_package(". The name ends at the first space, so the call needs
        // at least one more word after it.
        for (int at = text.indexOf ("find_package("); at >= 0; at = text.indexOf (at + 1, "find_package("))
            wanted.add (text.substring (at + 13).upToFirstOccurrenceOf (" ", false, false));
        // This library is declared as a target rather than asked for as a package, so neither
        // search above finds it.
        if (text.contains ("add_library(onnxruntime"))
            wanted.add ("onnxruntime");
    }
    // Runs of spaces give empty words, which are dropped here. Duplicates are then removed with
    // case respected, so a package named in both files is checked once.
    wanted.removeEmptyStrings();
    wanted.removeDuplicates (false);
    for (const auto* notProgram : { "PkgConfig", "GTest", "nlohmann_json", "Threads" })
        wanted.removeString (notProgram);
    // Guards the parsing: if nothing were found, the loop below would pass without checking
    // anything.
    EXPECT_TRUE (wanted.contains ("rubberband") && wanted.contains ("JUCE")) << wanted.joinIntoString (" ");
    for (const auto& name : wanted)
    {
        const auto it = credited.find (name);
        // This has to be an ASSERT, because the next check reads through the iterator.
        ASSERT_NE (it, credited.end()) << "\"" << name << "\" is linked but not credited in the About note; linked: "
                                       << wanted.joinIntoString (" ");
        EXPECT_TRUE (note.contains (it->second)) << name << ": " << it->second;
    }

    // The repository carries the licence it names.
    const auto licence = root.getChildFile ("LICENSE").loadFileAsString();
    // Trimmed first, because the licence's title is usually indented.
    EXPECT_TRUE (licence.trim().startsWith ("GNU GENERAL PUBLIC LICENSE")) << licence.substring (0, 80);
    EXPECT_TRUE (licence.contains ("Version 3, 29 June 2007"));
}
