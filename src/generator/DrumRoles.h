#pragma once
#include "generator/GenModel.h"

/** What each pad of a bank is to the drum generator and the variations: a role from the
    pad's name, else from three measurements of its sound, then the key roles the bank
    still lacks handed to pads with a sound. Pure functions; any thread. */
namespace ombrex::gen
{
/// The three measurements of a pad's sound that roleFromSound reads.
struct SoundFeatures
{
    double lowShare = 0;     ///< energy share below a 150 Hz one-pole low-pass
    double crossRate = 0;    ///< sign changes per second / 10000
    double decaySeconds = 0; ///< from the peak until its level (10 ms release) is 30 dB lower
};

/// Measures one channel of a pad's sound as it plays (already cropped), at `rate`.
SoundFeatures measureSound (const float* samples, int count, double rate) noexcept;

/// The role a pad's name states through the keyword table; none when it states none.
Role roleFromName (const juce::String& name);
/// The role three sound measurements suggest.
Role roleFromSound (double lowShare, double crossRate, double decaySeconds) noexcept;
/// Every pad's role: from its name, else (drum-bus one-shots) its sound role, then the
/// missing kick, snare, hat, open hat and perc given to pads with a sound but no role.
Roles drumRoles (const sampler::Bank& bank, const Roles& soundRoles);
}
