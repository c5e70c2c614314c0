#pragma once
#include "core/JuceIncludes.h"

/** The Find music page's cache of streamed previews: "Ombrex previews" in the user's own
    cache folder ($XDG_CACHE_HOME, else ~/.cache), private to the user (mode 0700). A folder
    there that is a symbolic link or belongs to someone else is refused and left as it is.
    The cache deletes only files it wrote itself, as its record ("cached.txt" in the folder)
    lists them: a file someone else put there stays, whatever its name. Any thread; the
    record is changed under a lock held on it, so threads and processes take turns. */
namespace PreviewCache
{
/// Where the cache lives (it need not exist yet).
juce::File folder();

/// Makes the folder ready for a file: creates it (and the cache home) private when missing,
/// and makes a folder of the user's own private. Empty when it can be used, else the
/// sentence why not.
juce::String prepare (const juce::File& folder);

/// Records a file name in the folder as the cache's own; call before writing the file.
bool record (const juce::File& folder, const juce::String& fileName);

/// Removes the cache's own files, least recently written first, until they fit the cap;
/// `keep` (the preview about to play) stays. Recorded names whose file is gone, or is no
/// longer a regular file, leave the record.
void trim (const juce::File& folder, juce::int64 capBytes, const juce::File& keep);
}
