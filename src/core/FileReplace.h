#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/// Replaces a file whole: writes the bytes to a fresh hidden file beside it,
/// syncs it to disk and renames it over the target. Returns an empty text on
/// success, else why it failed; the target is then exactly as it was and the
/// temporary file is gone. (The framework's own move falls back to copying over
/// the target and deleting it when a rename fails, which could lose the old file.)
/// With ownerOnly the new file is readable by its owner alone from the moment it
/// exists (for secrets).
juce::String replaceFile (const juce::File& target, const void* data, size_t size, bool ownerOnly = false);

/** A file written in place of a target: it is written under a hidden name beside the
    target (keeping the target's extension, which some writers go by) and renamed over
    it by `commit`. Until then the target is untouched; when the object goes without a
    commit (a failure, a cancel) the partial file is deleted, so nothing half-written is
    ever left under the target's name. Used on one thread at a time. */
class PartialFile
{
public:
    explicit PartialFile (const juce::File& target);
    ~PartialFile();

    /// Where to write.
    const juce::File& file() const noexcept { return partial; }
    /// Renames the written file over the target; false (and the partial file gone) when that fails.
    bool commit();
    /// The system's words for a commit that failed.
    const juce::String& problem() const noexcept { return failure; }

private:
    juce::File target, partial;
    bool committed = false;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE (PartialFile)
};

/** Marks a temporary file as in use while it lives (an advisory lock held on it), so that
    the start-up clean-up of another running copy of the program leaves it alone. */
class InUseMark
{
public:
    explicit InUseMark (const juce::File& file);
    ~InUseMark();

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (InUseMark)
};

/// Whether a running process holds an InUseMark on the file.
bool isMarkedInUse (const juce::File& file);

/// Keeps a file that could not be read: moves it beside itself as "<what> damaged <date
/// time>" with its own extension, so a fresh file can take its place without losing what
/// the user had. Returns where it went, or a non-existent file when it could not be moved
/// (the caller must then never overwrite the original).
juce::File setAsideDamaged (const juce::File& file, const juce::String& what);
}
