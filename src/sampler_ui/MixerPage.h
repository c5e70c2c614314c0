#pragma once
#include "sampler/Kit.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include <array>

class PadEdits;
class PadMeters;
class PadSelection;
class StudioChanges;

namespace samplerui
{
/** The "Mixer" page of the pattern panel: sixteen strips for the pads of the current
    bank, each with name, level fader and meter, pan bar and the M, S, bus and EQ keys.
    It draws and handles the mouse itself. The strips' geometry is worked out once per
    size; a meter tick repaints only the meters whose bar moved, and a paint skips the
    strips outside the area being redrawn. Message thread. */
class MixerPage : public juce::Component, public juce::SettableTooltipClient
{
public:
    /// What the page reads and edits of the studio; the EQ box it opens follows the changes.
    struct Parts
    {
        const ombrex::sampler::Kit& kit;
        PadSelection& selection;
        PadEdits& edits;
        PadMeters& meters;
        StudioChanges& changes;
    };
    explicit MixerPage (const Parts& studio);
    ~MixerPage() override;

    /// The rectangles of one strip.
    struct StripParts
    {
        juce::Rectangle<float> strip, name, meter, fader, pan, mute, solo, bus, eq;
        juce::Rectangle<float> faderZone() const { return fader.expanded (2.0f, 4.0f); }
        juce::Rectangle<float> panZone() const { return pan.expanded (0.0f, 3.0f); }
    };
    static StripParts partsFor (int strip, float width, float height);
    const StripParts& parts (int strip) const { return geometry[(size_t) juce::jlimit (0, 15, strip)]; }

    /// The strips' names as painted: the pad's number, a space and its name ("-" without a
    /// sound). Names too long for the strip are shortened apart, so pads named alike, as
    /// chopped ones are, keep the words that tell them apart (their numbers).
    juce::StringArray stripNames() const;
    /// The strip names' font, and how far a name may be squeezed to fit.
    static juce::Font nameFont() { return Theme::font (9.5f, Theme::SemiBold); }
    static constexpr float nameSqueeze = 0.8f;

    /// Takes the engine's pad peaks into the meters (the screen's timer); repaints the
    /// meters whose bar changed. While the engine renders nothing (no device), no peak
    /// comes and the meters are at rest at once. How many strips it repainted.
    int feedMeters (bool rendering = true);
    /// Whether a meter still shows a level, which the next feeds move.
    bool metersLit() const;
    /// The level of a meter after a tick: the new peak, or the old level falling, to rest
    /// (0) once below -80 dB, where the bar shows nothing.
    static float nextLevel (float level, float peak)
    {
        const float fallen = level * 0.82f;
        return juce::jmax (fallen < 1.0e-4f ? 0.0f : fallen, peak);
    }

    /// The level strip `strip`'s meter shows.
    float meterLevel (int strip) const { return levels[(size_t) juce::jlimit (0, 15, strip)]; }
    /// How many strips the last paint drew.
    int stripsPainted() const noexcept { return paintedStrips; }

    void resized() override;
    void paint (juce::Graphics&) override;
    /// Shown again: the meters start at rest, without the peaks of what played meanwhile.
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    const Parts studio;
    std::array<float, ombrex::sampler::padsPerBank> levels {};
    int dragged = -1;
    int dragKind = 0; ///< 1 level, 2 pan
    double dragStart = 0;
    int paintedStrips = 0; ///< strips drawn by the last paint
    std::array<StripParts, ombrex::sampler::padsPerBank> geometry {};
    std::array<Motion::Drawn<int>, ombrex::sampler::padsPerBank> shownBars {}; ///< meter bar heights last drawn
    void paintStrip (juce::Graphics&, int strip, const juce::String& name);
    void openEq (int strip);
};
}
