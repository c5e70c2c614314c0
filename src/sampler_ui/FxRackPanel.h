#pragma once
#include "sampler/Kit.h"
#include "sampler_ui/SamplerWidgets.h"
#include <array>

namespace samplerui
{
/** One effect rack of the sampler (Filter, Echo, Reverb, Crush, each on or off with an
    amount, in the order the sound passes them). It keeps no model: the owner calls `show`
    after every change and applies the callbacks. With `onMove` set the rows carry their
    position and arrows to reorder them. Message thread. */
class FxRackPanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit FxRackPanel (const juce::String& title);
    ~FxRackPanel() override;

    std::function<void (int slot, bool on)> onToggle;
    std::function<void (int slot, double amount)> onAmount;
    std::function<void (int slot, int delta)> onMove;
    /// The warning line under the title (empty: none); repaints when it changed.
    void setNotice (const juce::String& text);
    const juce::String& noticeText() const noexcept { return notice; }
    /// The grey line that explains the rack (empty: none).
    void setHint (const juce::String& text);

    /// Shows a rack; `enabled` whether it can be edited.
    void show (const ombrex::sampler::FxRack& rack, bool enabled);
    /// The value text of an amount: "Open", "Low-pass 40%", "80%".
    static juce::String levelText (int slot, double amount);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String notice;
    juce::String hint;
    std::array<int, ombrex::sampler::rackSlotCount> order = ombrex::sampler::FxRack::defaultOrder;
    juce::String title;

    struct Row
    {
        Toggle key;
        AmountBar bar;
        juce::Label caption, value;
        juce::ArrowButton earlier { "Earlier", 0.75f, Theme::textSecondary };
        juce::ArrowButton later { "Later", 0.25f, Theme::textSecondary };
        explicit Row (int slot);
    };
    std::array<std::unique_ptr<Row>, ombrex::sampler::rackSlotCount> rows;
};
}
