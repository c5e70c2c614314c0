#pragma once

namespace ombrex::sampler
{
class PadEngine;
}

/** What the pads screens' meters take from the pad engine: the peak of each bus and pad
    since they last looked (taking one starts the next), and the pad whose output the wave
    strip's ring follows. Message thread. */
class PadMeters
{
public:
    explicit PadMeters (ombrex::sampler::PadEngine& padEngine);

    /// A bus's (0..3) peak since the last take; 0 for any other bus.
    float takeBusPeak (int bus);
    /// A pad slot's (bank * 16 + pad) peak since the last take; 0 outside the slots.
    float takePadPeak (int slot);
    /// The pad slot whose output the pad ring records.
    void watchPad (int slot);
    /// Drops the peaks of every pad, or of every bus, not taken yet: a meter that starts to
    /// look (a page shown again) does not show what played minutes before.
    void dropPadPeaks();
    void dropBusPeaks();

private:
    ombrex::sampler::PadEngine& padEngine;
};
