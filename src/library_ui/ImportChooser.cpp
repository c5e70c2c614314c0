#include "library_ui/ImportChooser.h"

void ImportChooser::open()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    chooser = std::make_unique<juce::FileChooser> ("Import music, a rekordbox XML, playlists or a _Serato_ folder", music,
                                                   "*.mp3;*.m4a;*.aac;*.wav;*.aif;*.aiff;*.flac;*.caf;*.ogg;*.xml;*.m3u;*.m3u8");
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
        | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
    chooser->launchAsync (flags, [this] (const juce::FileChooser& chosen) { state.importAny (chosen.getResults()); });
}
