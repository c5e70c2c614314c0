#pragma once
#include "sampler/Kit.h"
#include "sampler/SampleAudio.h"

namespace ombrex::store
{
/** Renders one bank's pattern offline through a private pad engine at 48000 Hz: bars × 4
    beats at the kit tempo plus a 3-second tail (with `loop` the tail is added onto the start
    and the result keeps the plain length). `bus` -1 renders all buses, 0..3 that bus alone.
    Pad samples are read from `samplesFolder`. Message thread (blocks while it renders); the
    live engines are not touched.

    The sell dialog's one way to a bank render: the sampler studio's own render is to take
    its place, so nothing else here depends on how it renders. */
ombrex::sampler::Audio renderBank (const ombrex::sampler::Kit& kit, const juce::File& samplesFolder, int bank, int bars,
                                   bool loop, int bus);
}
