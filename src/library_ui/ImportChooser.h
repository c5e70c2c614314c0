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

private:
    AppState& state;
    std::unique_ptr<juce::FileChooser> chooser;
};
