#pragma once
#include "ui/JuceIncludes.h"
#include <functional>
#include <vector>

/** The program's palette and the panel-shadow marking shared by every view.
    Everything here is used on the message thread. */
namespace Theme
{
inline const juce::Colour background { 0xff101113 };
inline const juce::Colour surface    { 0xff191a1d };
inline const juce::Colour raised     { 0xff25272b };
inline const juce::Colour raisedHigh { 0xff303238 };
inline const juce::Colour border     { 0xff383a40 };
inline const juce::Colour textPrimary   { 0xfff2f3f5 };
inline const juce::Colour textSecondary { 0xffa0a3aa };
inline const juce::Colour textMuted     { 0xff8a8e96 };
inline const juce::Colour actionRed { 0xffe53935 };
inline const juce::Colour deckA { 0xffff713b };
inline const juce::Colour deckB { 0xff40d77a };
// Copies, not references: each takes its base colour's value.
inline const juce::Colour chassis    { background };
inline const juce::Colour face       { surface };
inline const juce::Colour faceRaised { raised };
inline const juce::Colour faceLine   { juce::Colours::white.withAlpha ((juce::uint8) 0x1a) };
inline const juce::Colour label    { 0xffc4c7cd };
inline const juce::Colour labelDim { 0xff8a8e96 };
inline const juce::Colour transport { 0xff8cc9f2 };
inline const juce::Colour fx        { 0xfffaa63d };
inline const juce::Colour ledRed    { 0xffff291f };
inline const juce::Colour ledGreen  { 0xff4cf259 };
inline const juce::Colour accentBlue { 0xff2f7cf6 };

/** Fired when a marked panel moves, resizes, changes visibility or parent, is
    deleted, or is marked. The root component sets it and clears it. */
extern std::function<void()> onPanelsChanged;

/** One marked panel as the root's shadow layer sees it, in root coordinates. */
struct PanelShape
{
    float x = 0, y = 0, width = 0, height = 0, radius = 0;
    juce::uint32 glow = 0;

    bool operator== (const PanelShape& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height
            && radius == o.radius && glow == o.glow;
    }
    bool operator!= (const PanelShape& o) const noexcept { return ! operator== (o); }
};

/// Property names of the marking.
const juce::Identifier& panelRadiusKey();
const juce::Identifier& panelGlowKey();

/** Marks the component as a raised panel with that corner radius (0 unmarks). */
void markPanel (juce::Component& c, float radius);

/** Appends every visible marked panel below parent, in tree order, in root coordinates. */
void collect (juce::Component& root, juce::Component& parent, std::vector<PanelShape>& out);
}
