#pragma once
#include "ui/Theme.h"
#include <functional>
#include <vector>

namespace samplerui
{
/** The selected pad's sample as a row of peak bars with the played region between two
    handles, start and end, as fractions of the sample. The owner shows the pad after
    every change and stores the region when a handle is let go (onChange, once per drag).
    Message thread. */
class WaveView : public juce::Component
{
public:
    WaveView();
    ~WaveView() override;

    std::function<void (double, double)> onChange;

    /// Shows a sample: one magnitude 0..1 per column over the whole of it (empty without a
    /// sample), the played region's fractions and whether it plays backwards.
    void show (std::vector<float> peakColumns, double regionStart, double regionEnd, bool isReversed);
    /// The colour of the bars inside the region.
    void setRegionColour (juce::Colour c);

    const std::vector<float>& peakColumns() const noexcept { return peaks; }
    double regionStart() const noexcept { return start; }
    double regionEnd() const noexcept { return end; }
    bool isReversed() const noexcept { return reversed; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    enum class Handle
    {
        none,
        start,
        end
    };
    Handle handle = Handle::none;
    double start = 0;
    double end = 1;
    bool reversed = false;
    juce::Colour colour { Theme::deckA };
    std::vector<float> peaks;
};
}
