// Where the import chooser opens: the user's XDG music folder when there is one, read the
// way the desktop writes it, else the home folder.
#include "library_ui/ImportChooser.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

// It opened in an empty home folder with Open greyed: the framework reads only
// ~/.config/user-dirs.dirs and names ~/Music whether or not it is there.
TEST (ImportChooser, OpensInTheUsersMusicFolderWhenItExists)
{
    struct Case
    {
        const char* what;
        const char* session;  ///< XDG_MUSIC_DIR in the environment, or null
        bool configHome;      ///< user-dirs.dirs in $XDG_CONFIG_HOME rather than ~/.config
        const char* userDirs; ///< the XDG_MUSIC_DIR line of user-dirs.dirs, or null for no file
        const char* folders;  ///< the folders below home that exist, ";" between them
        const char* expected; ///< below home; "" for home itself
    };
    const Case cases[] = {
        { "~/.config names Music", nullptr, false, "XDG_MUSIC_DIR=\"$HOME/Music\"", "Music", "Music" },
        { "a music folder of another name", nullptr, false, "XDG_MUSIC_DIR=\"$HOME/Musik\"", "Musik;Music", "Musik" },
        { "written with braces", nullptr, false, "XDG_MUSIC_DIR=\"${HOME}/Tunes\"", "Tunes", "Tunes" },
        { "user-dirs.dirs in XDG_CONFIG_HOME", nullptr, true, "XDG_MUSIC_DIR=\"$HOME/Sound\"", "Sound;Music", "Sound" },
        { "the session's variable first", "$HOME/Session", false, "XDG_MUSIC_DIR=\"$HOME/Musik\"", "Session;Musik", "Session" },
        { "the session's folder missing", "$HOME/Gone", false, "XDG_MUSIC_DIR=\"$HOME/Musik\"", "Musik", "Musik" },
        { "the named folder missing, ~/Music there", nullptr, false, "XDG_MUSIC_DIR=\"$HOME/Musik\"", "Music", "Music" },
        { "no user-dirs.dirs, ~/Music there", nullptr, false, nullptr, "Music", "Music" },
        { "no music folder at all", nullptr, false, "XDG_MUSIC_DIR=\"$HOME/Music\"", "Documents", "" },
        { "nothing at all", nullptr, false, nullptr, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TempDataFolder temp;
        const auto home = temp.file ("home");
        home.createDirectory();
        for (const auto& folder : juce::StringArray::fromTokens (c.folders, ";", {}))
            home.getChildFile (folder).createDirectory();
        const auto config = c.configHome ? temp.file ("config") : home.getChildFile (".config");
        if (c.userDirs != nullptr)
        {
            config.createDirectory();
            config.getChildFile ("user-dirs.dirs")
                .replaceWithText ("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                  + juce::String (c.userDirs) + "\n");
        }
        test::ScopedEnv homeVariable ("HOME", home.getFullPathName());
        test::ScopedEnv configVariable ("XDG_CONFIG_HOME", c.configHome ? config.getFullPathName() : juce::String());
        test::ScopedEnv musicVariable ("XDG_MUSIC_DIR",
                                       c.session != nullptr ? juce::String (c.session).replace ("$HOME", home.getFullPathName())
                                                            : juce::String());
        const auto expected = juce::String (c.expected).isEmpty() ? home : home.getChildFile (c.expected);
        EXPECT_EQ (ImportChooser::startFolder().getFullPathName(), expected.getFullPathName());
    }
}
