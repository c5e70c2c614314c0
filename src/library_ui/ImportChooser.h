#pragma once
#include "app_state/AppState.h"
#include <memory>

/** Asks the user which music files, folders, playlists, rekordbox collections or Serato
    folders to import, and hands what was picked to AppState::importAny (which reports
    the result). A newer ask replaces an open one; going away drops an open one unanswered.
    Message thread. */
class ImportChooser
{
public:
    explicit ImportChooser (AppState& state) : state (state) {}

    void open();

    /** Where the chooser opens: the user's music folder of the XDG user directories when
        it exists (XDG_MUSIC_DIR from the session, else from user-dirs.dirs in
        $XDG_CONFIG_HOME or ~/.config), else the home folder. Any thread. */
    static juce::File startFolder();

private:
    AppState& state;
    std::unique_ptr<juce::FileChooser> chooser;
};
