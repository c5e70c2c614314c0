#pragma once
#include "core/JuceIncludes.h"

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
}
