#pragma once
#include "core/JuceIncludes.h"
#include "core/StemKind.h"

/** Names for the files the hardware exports write: plain printable ASCII for the
    FAT drives and cards of Denon media players and Roland SP samplers, folders of
    at most 999 files, and the file-system name of a drive. Pure functions, safe on
    any thread. */
namespace ombrex::Denon
{
/// The text with every character outside space..tilde folded to ASCII ("ö" to "o",
/// "ß" to "ss", curly quotes to straight ones); characters with no fold become "_".
juce::String asciiFold (const juce::String& text);

/// A file or folder name for the Denon players: folded to ASCII, the nine characters
/// FAT forbids turned into "-", runs of spaces made one, no leading or trailing dots
/// and spaces, cut to maxLength; "Untitled" when nothing is left.
juce::String safeName (const juce::String& text, int maxLength);

/// The name rule of safeName with another set of characters turned into "-".
juce::String cleanName (const juce::String& text, int maxLength, const char* replaced);

/// The folders an export of fileCount files is split into: base alone below 1000
/// files, else "base 1", "base 2"... with 999 files each (file i goes to folder i / 999).
juce::StringArray folderNames (const juce::String& base, int fileCount);

/// "FAT", "exFAT", "ext4", "NTFS", "XFS", "FUSE" or "Btrfs" for the drive holding
/// root; empty when the type is another one or cannot be read.
juce::String fileSystemName (const juce::File& root);
}

namespace DenonExport
{
/// The stem's label in exported file names and tags ("Vocals", "Drums"...).
juce::String stemLabel (ombrex::StemKind kind);
}
