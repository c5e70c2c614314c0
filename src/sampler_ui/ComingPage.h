#pragma once
#include "ui/Theme.h"

namespace samplerui
{
/** A page of the pads screen that is still to come: one line saying what it will hold.
    It stands where the real page will, so the tabs and the layout already work.
    Message thread. */
class ComingPage : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ComingPage (const juce::String& text);
    ~ComingPage() override;

    /// Kept for the owner's refresh calls; a stand-in shows nothing of the model.
    void refresh() {}
    const juce::String& text() const noexcept { return line; }

    void paint (juce::Graphics&) override;

private:
    juce::String line;
};
}
