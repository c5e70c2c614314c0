/*
 * Finds the user's music folder and opens the import chooser there. startFolder tries its sources
 * in turn and returns the first that is an existing folder, with home as the last resort. The
 * chooser is kept as a member because launchAsync returns before the user has answered.
 */
#include "library_ui/ImportChooser.h"

namespace
{
juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}).trim();
}
}

juce::File ImportChooser::startFolder()
{
    // The framework's own look-up reads only ~/.config/user-dirs.dirs and names ~/Music even
    // where there is none: the chooser then opened in a folder that isn't there.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Turns "$HOME/Music", quoted or not, into a path below the home folder. The slash is part of
    // the test, so "$HOMEWORK" isn't expanded; whatever is not absolute gives an empty File, which
    // fails the isDirectory checks below.
    const auto resolve = [&home] (const juce::String& value) {
        auto path = value.trim().unquoted();
        for (const juce::String name : { "${HOME}", "$HOME" })
            if (path == name || path.startsWith (name + "/"))
                path = home.getFullPathName() + path.substring (name.length());
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    };

    if (const auto fromSession = resolve (environment ("XDG_MUSIC_DIR")); fromSession.isDirectory())
        return fromSession;

    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    const auto configHome = environment ("XDG_CONFIG_HOME");
    const auto config = juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : home.getChildFile (".config");
    juce::StringArray lines;
    config.getChildFile ("user-dirs.dirs").readLines (lines);
    // An entry naming a missing folder doesn't end the search; later lines are still tried.
    for (const auto& line : lines)
        if (const auto entry = line.trim(); entry.startsWith ("XDG_MUSIC_DIR="))
            if (const auto music = resolve (entry.fromFirstOccurrenceOf ("=", false, false)); music.isDirectory())
                return music;

    if (const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory); music.isDirectory())
        return music;
    return home;
}

void ImportChooser::open()
{
    chooser = std::make_unique<juce::FileChooser> ("Import music, a rekordbox XML, playlists or a Serato folder", startFolder(),
                                                   "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg;*.xml;*.m3u;*.m3u8");
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
        | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
    // A cancelled chooser calls back too, with an empty list.
    chooser->launchAsync (flags, [this] (const juce::FileChooser& chosen) { state.importAny (chosen.getResults()); });
}
