#pragma once
#include "core/InUseGuard.h"
#include "core/JuceBase.h"

namespace ombrex
{
/// Start-up (message thread, before anything is written): removes the temporary files
/// that a run of ours killed mid-write leaves behind: replacements of the library,
/// settings, secrets, device setup and plug-in list in the data folder, of waveform and
/// artwork files, the sampler's kit, chains, sessions, samples and renders, the groove's
/// file, phrases and exports, the mix bounces, and the mix exporter's render files in the
/// temporary folder (unless another running copy of the program still uses them). Only
/// names that our own writers make are touched, and each goes through `guard`: a file
/// something names (a phrase of the groove, whatever its name) or another running copy
/// marks as in use stays, and each file deleted or spared is logged by name and reason.
/// Returns how many were removed.
int removeStaleTemporaryFiles (const juce::File& dataFolder, const juce::File& temporaryFolder, InUseGuard& guard);
}
