#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <vector>

/** The program's palette, its two embedded type families, the recurring drawing
    functions (plates, key chips, stem colours, lights) and the panel-shadow
    marking shared by every view. Drawing and marking run on the message thread (but
    faceplate, see there); the palette and the font functions may be read from any thread. */
namespace Theme
{
inline const juce::Colour background { 0xff101113 };
inline const juce::Colour surface { 0xff191a1d };
inline const juce::Colour raised { 0xff25272b };
inline const juce::Colour raisedHigh { 0xff303238 };
inline const juce::Colour border { 0xff383a40 };
inline const juce::Colour textPrimary { 0xfff2f3f5 };
inline const juce::Colour textSecondary { 0xffa0a3aa };
inline const juce::Colour textMuted { 0xff8a8e96 };
inline const juce::Colour actionRed { 0xffe53935 };
inline const juce::Colour deckA { 0xffff713b };
inline const juce::Colour deckB { 0xff40d77a };
// Copies, not references: each takes its base colour's value.
inline const juce::Colour chassis { background };
inline const juce::Colour face { surface };
inline const juce::Colour faceRaised { raised };
inline const juce::Colour faceLine { juce::Colours::white.withAlpha ((juce::uint8) 0x1a) };
inline const juce::Colour label { 0xffc4c7cd };
inline const juce::Colour labelDim { 0xff8a8e96 };
inline const juce::Colour transport { 0xff8cc9f2 };
inline const juce::Colour fx { 0xfffaa63d };
inline const juce::Colour ledRed { 0xffff291f };
inline const juce::Colour ledGreen { 0xff4cf259 };
inline const juce::Colour accentBlue { 0xff2f7cf6 };

//==============================================================================
// Fonts

/** Font weights, in the order of the embedded faces. */
enum Weight
{
    Regular = 0,
    Medium,
    SemiBold,
    Bold,
    ExtraBold,
    Black
};

/// Inter at that height (ascent plus descent) and weight. Italic ExtraBold and
/// Black use Inter Black Italic; the other weights are slanted from the upright face.
juce::Font font (float size, Weight weight = Regular, bool italic = false);

/// JetBrains Mono at that height in the nearest embedded weight (Regular for
/// Medium, ExtraBold for Black). There is no italic mono.
juce::Font mono (float size, Weight weight = Regular);

/** The 13 shared typefaces: 0-5 Inter by weight, 6-11 JetBrains Mono by weight,
    12 Inter Black Italic. Built on the first call; a slot outside 0..12 gives null. */
juce::Typeface::Ptr typeface (int slot);

/// Draws one line in the context's current font and colour, with tracking pixels
/// between consecutive characters, placed horizontally by justification and
/// always centred vertically in area.
void tracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
              float tracking);

/// The small upper-case label: ExtraBold at size, tracked by 0.13 x size, in colour.
void silk (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
           juce::Colour colour, float size);

//==============================================================================
// Drawing

/// A raised plate: the rounded rectangle with a faint top sheen and a rim. Shapes only: it
/// may also draw into a picture made on another thread (PixelPicture::prepare).
void faceplate (juce::Graphics& g, juce::Rectangle<float> area, float radius);

/// Marks the component as a raised panel and paints a faceplate over its bounds.
void panel (juce::Graphics& g, juce::Component& component, float radius);

/// Draws a Camelot key chip ("8A") and returns its width; an empty or invalid
/// key draws an em dash and returns 12.
float keyChip (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification);

/// The colour of a stem kind (vocals 0, drums 1, bass 2, other 3, guitar 4,
/// piano 5); kinds out of range are clamped.
juce::Colour stem (int kind);

/// A round status light centred on centre; lit adds a halo 6 px wider.
void led (juce::Graphics& g, juce::Point<float> centre, bool lit, juce::Colour colour, float diameter);

/** Paints what follows at the faded strength of a disabled control while `component` is
    disabled (by itself or by a parent), as every control of the program looks then; an
    enabled one paints as it is. Lives for the control's paint. */
class DisabledLook
{
public:
    DisabledLook (juce::Graphics& g, const juce::Component& component);
    ~DisabledLook();
    DisabledLook (const DisabledLook&) = delete;
    DisabledLook& operator= (const DisabledLook&) = delete;

    /// How strong a disabled control is drawn.
    static constexpr float strength = 0.45f;

private:
    juce::Graphics& g;
    const bool faded;
};

//==============================================================================
// Panel marking

/** Hears, while it lives, when a marked panel moves, resizes, changes visibility or
    parent, is deleted, or is marked (the root repaints its shadow layer). Any number may
    live at once; message thread. */
class PanelsWatch
{
public:
    explicit PanelsWatch (std::function<void()> changed);
    ~PanelsWatch();
    PanelsWatch (const PanelsWatch&) = delete;
    PanelsWatch& operator= (const PanelsWatch&) = delete;

    /// Calls every living watch.
    static void fire();

private:
    std::function<void()> changed;
};

/** One marked panel as the root's shadow layer sees it, in root coordinates. */
struct PanelShape
{
    float x = 0, y = 0, width = 0, height = 0, radius = 0;
    juce::uint32 glow = 0;

    bool operator== (const PanelShape& o) const noexcept
    {
        return x == o.x && y == o.y && width == o.width && height == o.height && radius == o.radius && glow == o.glow;
    }
    bool operator!= (const PanelShape& o) const noexcept { return ! operator== (o); }
};

/// What a panel's face covers for certain: its rectangle less the rounded corners, as two
/// rectangles shrunk by a pixel for the edge's smoothing (none for a panel too small).
std::vector<juce::Rectangle<float>> insides (const PanelShape& shape);

/// Property names of the marking.
const juce::Identifier& panelRadiusKey();
const juce::Identifier& panelGlowKey();

/** Marks the component as a raised panel with that corner radius (0 unmarks).
    An unchanged radius returns at once, so views may call it on every paint. */
void markPanel (juce::Component& c, float radius);

/** Sets a panel's glow colour (transparent removes it); shown only on marked panels. */
void setPanelGlow (juce::Component& c, juce::Colour colour);

/** Appends every visible marked panel below parent, in tree order, in root coordinates. */
void collect (juce::Component& root, juce::Component& parent, std::vector<PanelShape>& out);
}
