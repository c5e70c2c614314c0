#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/// Start-up (message thread, before anything is written): removes the temporary files
/// that a run of ours killed mid-write leaves behind in the data folder: replacements of
/// the library, settings, secrets and device setup, and of waveform and artwork files.
/// Only names that our own writers make are touched. Returns how many were removed.
int removeStaleTemporaryFiles (const juce::File& dataFolder);
}
