/*
 * Range checks stand between the meters and the engine's peaks, so an unknown bus or slot reads 0
 * without reaching the engine; dropping peaks means taking each one and discarding the result.
 */
#include "studio/PadMeters.h"
#include "sampler_engine/PadEngine.h"

using namespace ombrex::sampler;

PadMeters::PadMeters (PadEngine& e) : padEngine (e) {}

float PadMeters::takeBusPeak (int bus)
{
    return bus >= 0 && bus < busCount ? padEngine.takeBusPeak (bus) : 0.0f;
}

float PadMeters::takePadPeak (int slot)
{
    return slot >= 0 && slot < padCount ? padEngine.takePadPeak (slot) : 0.0f;
}

void PadMeters::dropPadPeaks()
{
    for (int slot = 0; slot < padCount; ++slot)
        padEngine.takePadPeak (slot);
}

void PadMeters::dropBusPeaks()
{
    for (int bus = 0; bus < busCount; ++bus)
        padEngine.takeBusPeak (bus);
}

void PadMeters::watchPad (int slot)
{
    padEngine.setWatchedPad (slot);
}
