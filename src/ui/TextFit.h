#pragma once
#include "core/JuceIncludes.h"

/** Fitting texts into a width without losing what tells them apart. */
namespace TextFit
{
/// The texts fitted into a width and still told apart: a text that fits stays whole; a
/// longer one is cut at its end with an ellipsis, unless what the cut leaves of it begins
/// another text too: then it keeps the words where it differs from those, with an
/// ellipsis for what it leaves out before them (and after, if still too long).
juce::StringArray apart (const juce::StringArray& texts, const juce::Font& font, float width);
}
