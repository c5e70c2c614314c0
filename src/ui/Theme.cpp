/*
 * Loads the embedded typefaces into one shared table, draws the common pieces (spaced text,
 * faceplates, chips, lamps) and keeps track of which components are panels. Painting a panel marks
 * its component with a radius property and attaches one shared listener; a change of the mark, the
 * glow, or the panel's place or visibility then runs the registered watches. collect() reads the
 * same properties back to list the visible panels under a root. The watch list and the component
 * properties have no lock, so the panel calls belong on the message thread.
 */
#include "ui/Theme.h"
#include "BinaryData.h"
#include <algorithm>
#include <array>
#include <cmath>

namespace Theme
{
namespace
{
// Made on first use, so that a watch can register whatever the order in which static objects are
// built. The pointers are not owned.
std::vector<PanelsWatch*>& panelsWatches()
{
    static std::vector<PanelsWatch*> watches;
    return watches;
}
}

DisabledLook::DisabledLook (juce::Graphics& graphics, const juce::Component& component)
    : g (graphics), faded (! component.isEnabled())
{
    // The layer fades the finished drawing as one, so overlapping shapes do not show through each
    // other. It stays open until the destructor, which tests the stored flag and so closes exactly
    // what was opened.
    if (faded)
        g.beginTransparencyLayer (strength);
}

DisabledLook::~DisabledLook()
{
    if (faded)
        g.endTransparencyLayer();
}

PanelsWatch::PanelsWatch (std::function<void()> changedToCall) : changed (std::move (changedToCall))
{
    panelsWatches().push_back (this);
}

PanelsWatch::~PanelsWatch()
{
    auto& watches = panelsWatches();
    watches.erase (std::remove (watches.begin(), watches.end(), this), watches.end());
}

void PanelsWatch::fire()
{
    // A copy: a watch may go while another is called.
    const auto watches = panelsWatches();
    for (auto* watch : watches)
    {
        // Looked up afresh for each watch: if the first of three destroys the third, the copy
        // still holds the third's address, but it is not found here and not touched. A watch added
        // meanwhile waits for the next fire.
        const auto& living = panelsWatches();
        if (std::find (living.begin(), living.end(), watch) != living.end() && watch->changed)
            watch->changed();
    }
}

namespace
{
//==============================================================================
/** An upright face drawn slanted: the framework makes no oblique style of an
    embedded typeface, so the glyph outlines are sheared here. */
class SlantedTypeface final : public juce::Typeface
{
public:
    // The base class is built before the member, so the name and style are read before the pointer
    // is moved away. The upright face must not be null.
    explicit SlantedTypeface (juce::Typeface::Ptr upright)
        : juce::Typeface (upright->getName(), upright->getStyle() + " Italic"), base (std::move (upright))
    {
    }

    float getAscent() const override { return base->getAscent(); }
    float getDescent() const override { return base->getDescent(); }
    float getHeightToPointsFactor() const override { return base->getHeightToPointsFactor(); }
    // Widths and positions come from the upright face unchanged, so slanted text measures the same
    // as upright text.
    float getStringWidth (const juce::String& text) override { return base->getStringWidth (text); }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        base->getGlyphPositions (text, glyphs, xOffsets);
    }

    // A point 10 units above the baseline has y -10 and moves 2 to the right; points on the
    // baseline stay where they are.
    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        if (! base->getOutlineForGlyph (glyph, path))
            return false;
        // Glyph space has y pointing down from the baseline: lean the tops right.
        path.applyTransform (juce::AffineTransform::shear (-0.2f, 0.0f));
        return true;
    }

private:
    juce::Typeface::Ptr base;
};

juce::Typeface::Ptr load (const void* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

/** The process-wide typeface table: slots as documented on Theme::typeface,
    followed by the slanted Inter faces for Regular to Bold (13 to 16). */
struct Faces
{
    std::array<juce::Typeface::Ptr, 17> slots;

    Faces()
    {
        slots[0] = load (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
        slots[1] = load (BinaryData::InterMedium_ttf, BinaryData::InterMedium_ttfSize);
        slots[2] = load (BinaryData::InterSemiBold_ttf, BinaryData::InterSemiBold_ttfSize);
        slots[3] = load (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize);
        slots[4] = load (BinaryData::InterExtraBold_ttf, BinaryData::InterExtraBold_ttfSize);
        slots[5] = load (BinaryData::InterBlack_ttf, BinaryData::InterBlack_ttfSize);
        slots[12] = load (BinaryData::InterBlackItalic_ttf, BinaryData::InterBlackItalic_ttfSize);

        // Four mono faces serve six weights: the lightest two share one and the heaviest two
        // another, so mono() finds a slot for each weight.
        slots[6] = slots[7] = load (BinaryData::JetBrainsMonoRegular_ttf, BinaryData::JetBrainsMonoRegular_ttfSize);
        slots[8] = load (BinaryData::JetBrainsMonoSemiBold_ttf, BinaryData::JetBrainsMonoSemiBold_ttfSize);
        slots[9] = load (BinaryData::JetBrainsMonoBold_ttf, BinaryData::JetBrainsMonoBold_ttfSize);
        slots[10] = slots[11] = load (BinaryData::JetBrainsMonoExtraBold_ttf, BinaryData::JetBrainsMonoExtraBold_ttfSize);

        // Runs after the upright faces are loaded. Where one is missing, its slanted slot stays
        // null too, and fontFrom falls back to the default font.
        for (int w = Regular; w <= Bold; ++w)
            if (slots[(size_t) w] != nullptr)
                slots[(size_t) (13 + w)] = new SlantedTypeface (slots[(size_t) w]);
    }
};

const Faces& faces()
{
    static const Faces table;
    return table;
}

juce::Font fontFrom (const juce::Typeface::Ptr& face, float size)
{
    if (face == nullptr)
        return juce::Font (size);
    return juce::Font (face).withHeight (size);
}
}

juce::Typeface::Ptr typeface (int slot)
{
    if (slot < 0 || slot > 12)
        return nullptr;
    return faces().slots[(size_t) slot];
}

juce::Font font (float size, Weight weight, bool italic)
{
    const int w = juce::jlimit ((int) Regular, (int) Black, (int) weight);
    // The two heaviest weights share the real black italic face; the lighter ones take a sheared
    // face, so Bold gives slot 16.
    if (italic && w >= ExtraBold)
        return fontFrom (faces().slots[12], size);
    if (italic)
        return fontFrom (faces().slots[(size_t) (13 + w)], size);
    return fontFrom (faces().slots[(size_t) w], size);
}

juce::Font mono (float size, Weight weight)
{
    const int w = juce::jlimit ((int) Regular, (int) Black, (int) weight);
    return fontFrom (faces().slots[(size_t) (6 + w)], size);
}

// Draws in the font and colour already set on g, so a caller sets both first, as silk() does. The
// line is neither cut nor wrapped when it is wider than the area, and it is centred vertically
// whatever the justification.
void tracked (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
              float tracking)
{
    if (text.isEmpty())
        return;

    const auto f = g.getCurrentFont();
    juce::GlyphArrangement line;
    float x = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Each character is shaped alone, so no kerning joins neighbours and the
        // step from one character to the next is exactly its own width plus tracking.
        juce::GlyphArrangement one;
        one.addLineOfText (f, juce::String::charToString (c), 0.0f, 0.0f);
        // The true counts whitespace; without it a space would have no width and words would run
        // together.
        const float width = one.getBoundingBox (0, -1, true).getWidth();
        one.moveRangeOfGlyphs (0, -1, x, 0.0f);
        line.addGlyphArrangement (one);
        x += width + tracking;
    }

    // Drops the tracking after the last character: three characters 10 wide with tracking 2 leave
    // x at 36 and a line of 34.
    const float lineWidth = juce::jmax (0.0f, x - tracking);
    float startX = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        startX = area.getX() + area.getWidth() / 2 - lineWidth / 2;
    else if (justification.testFlags (juce::Justification::right))
        startX = area.getRight() - lineWidth;

    const float ascent = f.getAscent();
    const float descent = f.getHeight() - ascent;
    // Centres ascent and descent together: centre 20, ascent 12 and descent 4 give baseline 24, so
    // the text spans 12 to 28.
    const float baseline = area.getCentreY() + (ascent - descent) / 2;
    line.moveRangeOfGlyphs (0, -1, startX, baseline);
    line.draw (g);
}

void silk (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
           juce::Colour colour, float size)
{
    g.setColour (colour);
    g.setFont (font (size, ExtraBold));
    tracked (g, text.toUpperCase(), area, justification, 0.13f * size);
}

//==============================================================================
void faceplate (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (surface);
    g.fillRoundedRectangle (area, radius);

    {
        // The sheen fades out within 40 px: filling only that band spares a large panel's
        // first paint a gradient over every pixel.
        const auto sheen = juce::jmin (h, 40.0f);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area.withHeight (sheen).getSmallestIntegerContainer());
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x09), x, y,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), x, y + sheen, false));
        // Fills the whole plate through the clip, so the sheen follows the upper corners without
        // rounding off the band's lower edge.
        g.fillRoundedRectangle (area, radius);
    }

    g.setGradientFill (
        juce::ColourGradient (border.brighter (0.15f), x, y, border.withAlpha ((juce::uint8) 0x99), x, y + h, false));
    // The half pixel inset keeps the 1 px line inside the area, and the radius shrinks with it to
    // stay concentric.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f),
                            juce::jmax (radius - 0.5f, 0.0f), 1.0f);
}

void panel (juce::Graphics& g, juce::Component& component, float radius)
{
    markPanel (component, radius);
    faceplate (g, component.getLocalBounds().toFloat(), radius);
}

float keyChip (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    // Expects a number followed by one letter: "8A" gives 8 and "12B" gives 12. An empty text, a
    // lone letter or a number outside 1 to 12 draws the dash instead.
    const int number = text.isEmpty() ? 0 : text.dropLastCharacters (1).getIntValue();
    if (number < 1 || number > 12)
    {
        g.setColour (labelDim);
        g.setFont (font (13));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), area, justification);
        return 12.0f;
    }

    g.setFont (font (11.5f, ExtraBold));
    const float chipWidth = g.getCurrentFont().getStringWidthFloat (text) + 14;
    float chipX = area.getCentreX() - chipWidth / 2;
    if (justification.testFlags (juce::Justification::left))
        chipX = area.getX();
    else if (justification.testFlags (juce::Justification::right))
        chipX = area.getRight() - chipWidth;
    const juce::Rectangle<float> chip (chipX, area.getCentreY() - 9, chipWidth, 18);

    const bool minor = text.endsWithIgnoreCase ("A");
    // Spreads the numbers round the colour wheel: 1 has hue 0, 7 has 0.5 and 12 has 11/12, so 12
    // does not repeat the hue of 1.
    g.setColour (juce::Colour::fromHSV ((float) (number - 1) / 12.0f, minor ? 0.45f : 0.65f, 0.95f, 1.0f));
    g.fillRoundedRectangle (chip, 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.drawText (text, chip, juce::Justification::centred, false);
    return chipWidth;
}

juce::Colour stem (int kind)
{
    static const std::array<juce::Colour, 6> colours { juce::Colour (0xffffd14c), juce::Colour (0xff8cc9f2),
                                                       juce::Colour (0xffff6138), juce::Colour (0xff7de678),
                                                       juce::Colour (0xfff578c7), juce::Colour (0xffa88fff) };
    return colours[(size_t) juce::jlimit (0, 5, kind)];
}

void led (juce::Graphics& g, juce::Point<float> centre, bool lit, juce::Colour colour, float diameter)
{
    auto disc = [centre] (float d) { return juce::Rectangle<float> (d, d).withCentre (centre); };
    if (lit)
    {
        // The halo goes first, so that the disc lies on top; a lamp 8 wide gets a halo of 14.
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (disc (juce::jmax (diameter + 6, 0.0f)));
        g.setColour (colour);
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
    }
    g.fillEllipse (disc (diameter));
}

//==============================================================================
namespace
{
void firePanelsChanged()
{
    PanelsWatch::fire();
}

/** The one listener attached to every marked panel. */
struct PanelWatcher final : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component&, bool, bool) override { firePanelsChanged(); }
    void componentVisibilityChanged (juce::Component&) override { firePanelsChanged(); }
    void componentParentHierarchyChanged (juce::Component&) override { firePanelsChanged(); }
    void componentBeingDeleted (juce::Component& c) override
    {
        // Detached first, so that the remaining steps of the component's destruction do not fire
        // again.
        c.removeComponentListener (this);
        firePanelsChanged();
    }
};

PanelWatcher& watcher()
{
    static PanelWatcher w;
    return w;
}

double numberProperty (const juce::Component& c, const juce::Identifier& key)
{
    return static_cast<double> (c.getProperties().getWithDefault (key, 0.0));
}
}

// Two overlapping bars, one upright and one lying, that stay clear of the rounded corners and 1 px
// inside the edge. A 100 by 60 panel at the origin with radius 18 gives 62 by 58 at (19, 1) and 98
// by 22 at (1, 19). At a height of 38 or less the lying bar is empty and left out.
std::vector<juce::Rectangle<float>> insides (const PanelShape& p)
{
    const juce::Rectangle<float> area (p.x, p.y, p.width, p.height);
    std::vector<juce::Rectangle<float>> out;
    for (const auto& r : { area.reduced (p.radius, 0.0f).reduced (1.0f), area.reduced (0.0f, p.radius).reduced (1.0f) })
        if (! r.isEmpty())
            out.push_back (r);
    return out;
}

const juce::Identifier& panelRadiusKey()
{
    static const juce::Identifier id ("ombrexPanelRadius");
    return id;
}

const juce::Identifier& panelGlowKey()
{
    static const juce::Identifier id ("ombrexPanelGlow");
    return id;
}

void markPanel (juce::Component& c, float radius)
{
    const double current = numberProperty (c, panelRadiusKey());
    // Panels mark themselves on every paint: an unchanged radius must not fire,
    // or every paint would repaint the whole window.
    if (std::abs (current - (double) radius) < 0.01)
        return;

    // addComponentListener ignores a listener that is already attached.
    if (current <= 0)
        c.addComponentListener (&watcher());

    // A radius of 0 or less takes the mark away. Either way the property changes before the
    // watches fire, so a watch that collects at once sees the new state.
    if (radius > 0)
    {
        c.getProperties().set (panelRadiusKey(), radius);
    }
    else
    {
        // The glow property stays, so a component marked again later gets its old glow back.
        c.getProperties().remove (panelRadiusKey());
        c.removeComponentListener (&watcher());
    }
    firePanelsChanged();
}

void setPanelGlow (juce::Component& c, juce::Colour colour)
{
    // Kept as a 64-bit integer because an opaque ARGB value does not fit a signed 32-bit one. A
    // missing property reads as 0, the same as fully transparent black, so setting that on a
    // component without a glow does nothing.
    const auto current = (juce::uint32) static_cast<juce::int64> (c.getProperties().getWithDefault (panelGlowKey(), 0));
    if (current == colour.getARGB())
        return;
    c.getProperties().set (panelGlowKey(), (juce::int64) colour.getARGB());
    watcher();
    firePanelsChanged();
}

// Appends to out without clearing it, each panel before the panels nested in it and siblings in
// child order, from back to front. A hidden child is skipped with everything below it, and the
// component passed as parent is not itself listed.
void collect (juce::Component& root, juce::Component& parent, std::vector<PanelShape>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;

        const auto radius = (float) numberProperty (*child, panelRadiusKey());
        if (radius > 0)
        {
            // Converts to root's coordinates only: a panel reaching past its parent's edge is
            // reported at full size.
            auto area = root.getLocalArea (child, child->getLocalBounds()).toFloat();
            PanelShape shape;
            shape.x = area.getX();
            shape.y = area.getY();
            shape.width = area.getWidth();
            shape.height = area.getHeight();
            shape.radius = radius;
            shape.glow = (juce::uint32) static_cast<juce::int64> (child->getProperties().getWithDefault (panelGlowKey(), 0));
            out.push_back (shape);
        }
        collect (root, *child, out);
    }
}
}
