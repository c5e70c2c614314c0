#pragma once
#include "ui/Theme.h"
#include <functional>
#include <vector>

namespace samplerui
{
/** The selected pad's sample as a row of peak bars with the played region between two
    handles, start and end, as fractions of the sample. The owner fills the members after
    every change and stores the region when a handle is let go (onChange, once per drag).
    Message thread. */
class WaveView : public juce::Component
{
public:
    WaveView();
    ~WaveView() override;

    double start = 0;
    double end = 1;
    bool reversed = false;
    juce::Colour colour { Theme::deckA };
    std::function<void (double, double)> onChange;
    /// One magnitude 0..1 per column over the whole sample; empty without a sample.
    std::vector<float> peaks;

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
};
}
