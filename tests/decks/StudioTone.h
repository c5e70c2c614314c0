#pragma once
#include "sampler/SampleAudio.h"
#include <cmath>

namespace test
{
/// A second of a 220 Hz tone at half scale, stereo at 48 kHz: a pad sound that is heard
/// for as long as a gated pad is held.
inline ombrex::sampler::Audio studioTone()
{
    ombrex::sampler::Audio tone;
    tone.rate = 48000;
    tone.buffer.setSize (2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
            tone.buffer.setSample (c, i, 0.5f * (float) std::sin (2 * M_PI * 220 * i / 48000.0));
    return tone;
}
}
