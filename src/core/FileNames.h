#pragma once
#include "core/JuceBase.h"

/** Names the user gave (a session, a phrase, a mix, an export) as file names. The
    framework's child look-up reads a name starting with "~" as a home folder ("~mix"
    as the home of a user called "mix"), "." and ".." as folders and "a/b" as a path: a
    file name made here is none of these, and a file is made from it without that
    look-up. Plain functions; any thread. */
namespace ombrex
{
/// The longest file name made, in UTF-8 bytes: room is left within the system's 255 for
/// the suffixes, extensions and temporary names written beside it.
constexpr int maxFileNameBytes = 180;

/// Whether a stored name names one file inside its folder taken as it stands: not empty,
/// not "." or "..", without "/", "\" or a control character, not starting with "~".
bool isPlainFileName (const juce::String& name);

/** The one rule by which a name becomes a file name: the characters the framework's legal
    names leave out go (\"#@,;:<>*^|?\/ and control characters such as a new line or NUL),
    white space is trimmed from the ends, a leading "~" or "." becomes "_", and the name is
    cut to maxFileNameBytes on a character boundary. A name left empty becomes `fallback`
    (made the same way), or stays empty when that is empty too. Any other result is a plain
    file name (isPlainFileName), and making it again changes nothing. */
juce::String fileNameFor (const juce::String& name, const juce::String& fallback = "Untitled");

/// The file of that name inside the folder, the name made plain by fileNameFor first
/// (with the extension, such as ".json", added after it).
juce::File fileInFolder (const juce::File& folder, const juce::String& name, const juce::String& extension = {});

/// The file of a name taken as it stands (one without "/") beside `file`: for names made
/// from a file the user chose, such as "~mix.cue" beside "~mix.flac", which the
/// framework's sibling and extension look-ups would read as a home folder.
juce::File siblingFile (const juce::File& file, const juce::String& name);
}
