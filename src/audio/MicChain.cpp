/*
 * Parameters pass through two stages: fetchSettings copies a new block into staged, and process
 * makes it active at the start of a slice, so one slice runs on one set.
 */
#include "audio/MicChain.h"

void MicChain::prepare (double deviceRate) noexcept
{
    fs = deviceRate;
    // Has the next process recompute the filters for the new rate even if no parameter changed.
    stagedFlag = true;
    lowCut.reset();
    equaliser.reset();
    gate.reset();
    compressor.reset();
    limiter.reset();
    level.reset();
    peak = 0.0f;
    // The controls count versions from 1, so 0 differs and the block is fetched again.
    appliedVersion = 0;
}

void MicChain::fetchSettings (MicControls& controls) noexcept
{
    if (controls.fetchParams (staged, appliedVersion))
        stagedFlag = true;
}

void MicChain::skip (MicControls& controls, float decay) noexcept
{
    controls.setMeter (level.fall (decay));
}

void MicChain::process (MicControls& controls, int n, float targetGain, float decay) noexcept
{
    if (stagedFlag)
    {
        active = staged;
        stagedFlag = false;
        lowCut.setRate (fs);
        equaliser.set (fs, active.eqLow, active.eqMid, active.eqHigh);
    }
    const auto& p = active;
    float* l = channels.getWritePointer (0);
    float* r = channels.getWritePointer (1);
    inputGain.process (l, r, n, p.gainDb);
    if (p.lowCut)
        lowCut.process (l, r, n);
    // A flat equaliser is skipped rather than run at 0 dB.
    if (p.eqLow != 0.0f || p.eqMid != 0.0f || p.eqHigh != 0.0f)
        equaliser.process (l, r, n);
    if (p.gate)
        gate.process (l, r, n, fs, p.gateThresholdDb);
    else
        gate.bypass();
    if (p.compressor)
        compressor.process (l, r, n, fs);
    // Taken before the level ramp, so the fader doesn't change this peak.
    peak = limiter.process (l, r, n, fs);

    level.process (channels, n, targetGain);
    controls.setMeter (level.meter (channels, n, decay));
}
