#pragma once
#include "core/JuceIncludes.h"

namespace ombrex
{
/// A fresh random (version 4) UUID as upper-case dashed text, the only form of
/// track, mix and entry identifiers the program writes.
juce::String newIdentifier();

/// True when the text is an upper-case dashed UUID (8-4-4-4-12 hex digits).
/// Identifiers name files and folders (waveforms, covers, stems), so anything
/// else is never used to build a path.
bool isIdentifier (const juce::String& text) noexcept;
}
