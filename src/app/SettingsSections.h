#pragma once
#include "app_state/AppState.h"
#include "ui/SettingsForm.h"

class SettingsRegistry;

/** The shell's own sections of the settings sheet's General tab: Watched folder,
    Find music, Interface, Library, Privacy and About. Message thread. */
namespace SettingsSections
{
/// Adds (or replaces in place) the six sections.
void registerAll (SettingsRegistry& registry);

/// What a folder chosen for the watched folder does: a directory becomes the importer's
/// folder and "watchFolderPath"; the importer restarts only while it watches.
void watchFolder (AppState& state, const juce::File& chosen);

/// The About section's version text: the version and " (Linux)" and " · from " the store's name
/// when the channel names one.
juce::String versionText (const juce::String& appVersion, const juce::String& channel);

/// The About section's note on the FFmpeg libraries, from their version and licence texts.
juce::String ffmpegNote (const juce::String& version, const juce::String& licence);
/// The About section's licence note: the program's licence and every library it links, with theirs.
juce::String creditsNote();
/// "GPL" or "LGPL" from an FFmpeg licence text; other texts as they are.
juce::String ffmpegLicenceName (const juce::String& licence);

/// Applies an interface size in percent to the desktop and fits every resizable
/// top-level window into its display again.
void applyInterfaceScale (int percent);

/// The interface sizes on offer, in percent.
inline constexpr int scaleChoices[] = { 100, 125, 150 };
}
