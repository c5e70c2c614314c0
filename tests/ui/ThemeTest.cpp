/*
 * Checks the Theme palette, embedded fonts, drawing helpers and panel marks, and the Icons set.
 * The drawing tests paint into a cleared ARGB image and read pixels back, so alpha 0 means nothing
 * was drawn there and the expected coordinates follow from the geometry passed in. The font tests
 * compare Typeface pointers, which shows that two routes lead to the same face object and not
 * merely to equal ones. The panel tests count callbacks instead: a PanelCounter holds a
 * PanelsWatch, and marking, moving, hiding or deleting a component must raise its count by known
 * steps.
 */
#include "ui/Icons.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/Theme.h"
#include "BinaryData.h"
#include "TestImages.h"
#include <gtest/gtest.h>
#include <optional>

TEST (Palette, CopiesAndDerivedColoursHoldTheirValues)
{
    // These pairs are compared by value, so changing one colour of a pair without its partner
    // fails here.
    EXPECT_EQ (Theme::chassis, Theme::background);
    EXPECT_EQ (Theme::face, Theme::surface);
    EXPECT_EQ (Theme::faceRaised, Theme::raised);
    // Alpha 0x1a is 26 of 255, so this is white at about a tenth of full opacity and its look
    // depends on the face beneath it.
    EXPECT_EQ (Theme::faceLine.getARGB(), 0x1affffffu);
    EXPECT_EQ (Theme::background.getARGB(), 0xff101113u);
    EXPECT_EQ (Theme::accentBlue.getARGB(), 0xff2f7cf6u);
    EXPECT_EQ (Theme::textMuted, Theme::labelDim);
}

TEST (Resources, TableHoldsTheFontsAndTheIcon)
{
    // The lookup goes by string, so a resource that is dropped or renamed still compiles and shows
    // up only at run time, as a null pointer.
    for (auto* name : { "InterBlack_ttf", "InterBlackItalic_ttf", "InterBold_ttf", "InterExtraBold_ttf", "InterMedium_ttf",
                        "InterRegular_ttf", "InterSemiBold_ttf", "JetBrainsMonoBold_ttf", "JetBrainsMonoExtraBold_ttf",
                        "JetBrainsMonoRegular_ttf", "JetBrainsMonoSemiBold_ttf", "Ombrex256_png" })
    {
        // A fresh zero on each pass makes the size check fail if the lookup leaves the size
        // unwritten.
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_GT (size, 10000) << name;
    }

    // Starting from 123 proves that the failed lookup itself writes 0; starting from 0 would hide
    // a lookup that leaves the size alone.
    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource ("missing", size), nullptr);
    EXPECT_EQ (size, 0);

    // Decoding the bytes goes further than the size check above: data that is no valid image gives
    // an image of width and height 0.
    const auto icon = juce::ImageCache::getFromMemory (BinaryData::Ombrex256_png, BinaryData::Ombrex256_pngSize);
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
}

TEST (Fonts, EachWeightMapsToItsFace)
{
    // One weight with the style names expected from the sans and the mono family, written without
    // spaces.
    struct Case
    {
        Theme::Weight weight;
        const char* interStyle;
        const char* monoStyle;
    };
    const Case cases[] = {
        { Theme::Regular, "Regular", "Regular" },       { Theme::Medium, "Medium", "Regular" }, // no Medium mono face
        { Theme::SemiBold, "SemiBold", "SemiBold" },    { Theme::Bold, "Bold", "Bold" },
        { Theme::ExtraBold, "ExtraBold", "ExtraBold" }, { Theme::Black, "Black", "ExtraBold" }, // no Black mono face
    };
    // Style names are compared without spaces, so "Semi Bold" and "SemiBold" count as the same
    // style.
    auto squeezed = [] (const juce::Typeface::Ptr& t) { return t->getStyle().removeCharacters (" "); };
    for (const auto& c : cases)
    {
        const auto inter = Theme::font (12, c.weight);
        EXPECT_EQ (inter.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ (squeezed (inter.getTypefacePtr()), c.interStyle);
        // The weight's numeric value doubles as the index into Theme::typeface, so reordering the
        // enum without reordering the faces would break this.
        EXPECT_EQ (inter.getTypefacePtr(), Theme::typeface ((int) c.weight));
        EXPECT_FLOAT_EQ (inter.getHeight(), 12.0f);

        const auto mono = Theme::mono (13, c.weight);
        EXPECT_EQ (mono.getTypefacePtr()->getName(), "JetBrains Mono");
        EXPECT_EQ (squeezed (mono.getTypefacePtr()), c.monoStyle);
        EXPECT_FLOAT_EQ (mono.getHeight(), 13.0f);
    }

    // A weight the mono family lacks borrows the very same Typeface object as its neighbour:
    // Medium takes Regular's, Black takes ExtraBold's.
    EXPECT_EQ (Theme::mono (12, Theme::Medium).getTypefacePtr(), Theme::mono (12, Theme::Regular).getTypefacePtr());
    EXPECT_EQ (Theme::mono (12, Theme::Black).getTypefacePtr(), Theme::mono (12, Theme::ExtraBold).getTypefacePtr());
    // Index 12 is the black italic used in the next test; 13 lies just past it and must give null
    // instead of reading beyond the faces.
    EXPECT_EQ (Theme::typeface (13), nullptr);
}

TEST (Fonts, ItalicUsesTheTrueItalicOnlyForTheHeaviestWeights)
{
    const auto blackItalic = Theme::typeface (12);
    // This has to stop the test on failure, because the next line dereferences the pointer.
    ASSERT_NE (blackItalic, nullptr);
    EXPECT_EQ (blackItalic->getStyle().removeCharacters (" "), "BlackItalic");
    EXPECT_EQ (Theme::font (12, Theme::Black, true).getTypefacePtr(), blackItalic);
    // ExtraBold italic shares the Black italic face, so it comes out heavier than its upright
    // form.
    EXPECT_EQ (Theme::font (12, Theme::ExtraBold, true).getTypefacePtr(), blackItalic);

    // Lighter italics are the upright face, slanted.
    const auto boldItalic = Theme::font (12, Theme::Bold, true);
    EXPECT_TRUE (boldItalic.isItalic());
    EXPECT_NE (boldItalic.getTypefacePtr(), blackItalic);
    // Slanting shifts the outline sideways but leaves the advance widths alone, so text takes the
    // same room upright and slanted and a layout need not be measured again.
    EXPECT_EQ (boldItalic.getStringWidthFloat ("Tamberlo"), Theme::font (12, Theme::Bold).getStringWidthFloat ("Tamberlo"));

    juce::Path upright, slanted;
    // Glyph numbers belong to the font file, so the number for "l" is looked up. That letter is
    // little more than a vertical bar, which makes a slant show clearly as extra width.
    const int glyph = [] {
        juce::Array<int> g;
        juce::Array<float> x;
        Theme::typeface (3)->getGlyphPositions ("l", g, x);
        return g[0];
    }();
    Theme::typeface (3)->getOutlineForGlyph (glyph, upright);
    boldItalic.getTypefacePtr()->getOutlineForGlyph (glyph, slanted);
    // Glyph outlines come normalised to a font height of 1, so 0.05 is a twentieth of the height,
    // well above rounding noise.
    EXPECT_GT (slanted.getBounds().getWidth(), upright.getBounds().getWidth() + 0.05f);
}

TEST (Fonts, LookAndFeelRoutesTheDefaultFontsToTheEmbeddedFaces)
{
    OmbrexLookAndFeel lnf;
    // These are JUCE's placeholder names for its default families, not real fonts; the look and
    // feel is what turns them into an embedded face.
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    const auto monoName = juce::Font::getDefaultMonospacedFontName();
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (sans, 14, juce::Font::plain)), Theme::typeface (0));
    // A bold framework label gets Inter SemiBold, not Inter Bold.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (sans, 14, juce::Font::bold)), Theme::typeface (2));
    // Italic is dropped for the default sans font: "Bold Italic" resolves to the same upright face
    // as plain bold.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (sans, "Bold Italic", 14)), Theme::typeface (2));
    // The style is matched by whole word. A search for the letters "Bold" would find them in
    // "Boldish" and return index 2 instead of 0.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (sans, "Boldish", 14)), Theme::typeface (0));
    // The mono faces sit six places above their sans counterparts: plain is 0 and 6, framework
    // bold is 2 and 8.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (monoName, 14, juce::Font::plain)), Theme::typeface (6));
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (monoName, 14, juce::Font::bold)), Theme::typeface (8));

    // A style change drops the embedded face; the lookup returns to the embedded family.
    EXPECT_EQ (lnf.getTypefaceForFont (Theme::font (14, Theme::Medium).boldened()), Theme::typeface (3));
    const auto slanted = lnf.getTypefaceForFont (Theme::font (14, Theme::Bold).italicised());
    // Both routes must end at one shared slanted face, since the comparison is between pointers.
    EXPECT_EQ (slanted, Theme::font (14, Theme::Bold, true).getTypefacePtr());
    // Starting from a Theme font, boldened() reaches index 9, one step heavier than the 8 that the
    // framework's default bold gets above.
    EXPECT_EQ (lnf.getTypefaceForFont (Theme::mono (14).boldened()), Theme::typeface (9));
}

namespace
{
/** Draws text with Theme::tracked in white into a transparent image. */
juce::Image trackedImage (const juce::String& text, float tracking, juce::Justification j,
                          juce::Rectangle<float> area = { 10, 10, 200, 40 })
{
    // The last argument clears the image. The default area spans x 10 to 210 and y 10 to 50,
    // leaving a margin of at least 10 px in which misplaced text would show.
    juce::Image image (juce::Image::ARGB, 240, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    // Theme::tracked takes neither colour nor font as an argument, so both must be set on the
    // Graphics beforehand.
    g.setFont (Theme::font (20, Theme::Bold));
    Theme::tracked (g, text, area, j, tracking);
    return image;
}
}

TEST (Fonts, TrackedSpacesCharactersExactly)
{
    // Empty text has no characters and no gaps and must leave the image untouched.
    EXPECT_TRUE (test::isBlank (trackedImage ({}, 2, juce::Justification::centred)));

    const auto plain = test::litColumns (trackedImage ("MIX", 0, juce::Justification::centredLeft));
    const auto spaced = test::litColumns (trackedImage ("MIX", 2, juce::Justification::centredLeft));
    ASSERT_GE (plain.first, 0);
    // Left-aligned, the first letter stays where it was; tracking may move only the letters after
    // it.
    EXPECT_EQ (spaced.first, plain.first);
    // The spacing goes between letters and not after the last one, otherwise "MIX" would grow by
    // three gaps, 6 pixels.
    EXPECT_EQ (spaced.second - plain.second, 4); // two gaps of 2 pixels

    // One character: tracking changes nothing.
    const auto one = trackedImage ("A", 0, juce::Justification::centred);
    const auto oneSpaced = trackedImage ("A", 7, juce::Justification::centred);
    EXPECT_EQ (test::litColumns (one), test::litColumns (oneSpaced));

    // Right and centred placement, and vertical centring whatever the vertical flags say.
    const auto right = test::litColumns (trackedImage ("MIX", 2, juce::Justification::centredRight));
    // The area ends at x = 10 + 200 = 210; the 3 px of slack leave room for the blank margin built
    // into the last letter.
    EXPECT_NEAR (right.second, 210, 3);
    const auto centredRows = test::litRows (trackedImage ("MIX", 2, juce::Justification::centred));
    const auto topRows = test::litRows (trackedImage ("MIX", 2, juce::Justification::centredTop));
    EXPECT_EQ (centredRows, topRows);
    // The area's middle is 10 + 40 / 2 = 30, and the lit rows must be centred on it for either
    // justification.
    EXPECT_NEAR ((centredRows.first + centredRows.second) / 2.0, 30.0, 3.0);
}

TEST (Fonts, SilkDrawsUpperCaseTrackedExtraBold)
{
    juce::Image silk (juce::Image::ARGB, 200, 30, true), manual (juce::Image::ARGB, 200, 30, true);
    {
        // Both Graphics objects end with their blocks, so the drawing is finished before the
        // pixels are compared.
        juce::Graphics g (silk);
        Theme::silk (g, "vocals", { 0, 0, 200, 30 }, juce::Justification::centred, Theme::label, 10);
    }
    {
        juce::Graphics g (manual);
        g.setColour (Theme::label);
        g.setFont (Theme::font (10, Theme::ExtraBold));
        // This spells out what silk does at height 10: upper-case text, the ExtraBold face and a
        // tracking of 1.3 px. A change to silk's styling has to be repeated here.
        Theme::tracked (g, "VOCALS", { 0, 0, 200, 30 }, juce::Justification::centred, 1.3f);
    }
    // Two blank images would match each other pixel for pixel, so the comparison below means
    // something only after this check.
    EXPECT_FALSE (test::isBlank (silk));
    // The assertion stops at the first differing pixel; an expectation could print up to 6000
    // messages.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (silk.getPixelAt (x, y).getARGB(), manual.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (Drawing, KeyChipHueFollowsTheCamelotNumber)
{
    struct Case
    {
        const char* key;
        float hue;
        float saturation;
    };
    // The hue is (number - 1) / 12, so 8 gives 7/12 and 1 gives 0, while the letter picks the
    // saturation: 0.45 for A, 0.65 for B. "1a" shows that a lower-case letter is accepted.
    for (auto c : { Case { "8A", 7.0f / 12, 0.45f }, Case { "8B", 7.0f / 12, 0.65f }, Case { "12B", 11.0f / 12, 0.65f },
                    Case { "1a", 0.0f, 0.45f }, Case { "5B", 4.0f / 12, 0.65f } })
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        const float width = Theme::keyChip (g, c.key, { 0, 0, 120, 40 }, juce::Justification::left);
        g.setFont (Theme::font (11.5f, Theme::ExtraBold));
        // The returned width is the text's own width at 11.5 px ExtraBold plus 14 px of padding,
        // which lets a caller place something beside the chip.
        EXPECT_NEAR (width, g.getCurrentFont().getStringWidthFloat (c.key) + 14, 0.01f) << c.key;

        const auto chip = image.getPixelAt (4, 20); // left of the text, inside the pill
        const auto expected = juce::Colour::fromHSV (c.hue, c.saturation, 0.95f, 1.0f);
        EXPECT_LE (test::colourDistance (chip, expected), 2) << c.key;
    }
}

TEST (Drawing, KeyChipPlacementAndInvalidKeys)
{
    // These cover an empty key, a number above 12, a number below 1 and a key without a number.
    for (auto* bad : { "", "13A", "0B", "xA" })
    {
        juce::Image image (juce::Image::ARGB, 120, 40, true);
        juce::Graphics g (image);
        // An invalid key still takes up a fixed 12 px, whatever its text.
        EXPECT_EQ (Theme::keyChip (g, bad, { 0, 0, 120, 40 }, juce::Justification::centred), 12.0f) << bad;
        // The dash is drawn in the dim label colour, no pill.
        EXPECT_EQ (image.getPixelAt (60, 10).getAlpha(), 0) << bad;
    }

    juce::Image image (juce::Image::ARGB, 120, 40, true);
    juce::Graphics g (image);
    // The area ends at x = 100 in an image 120 px wide, so a chip spilling over its right edge
    // would be seen.
    const float width = Theme::keyChip (g, "10B", { 0, 0, 100, 40 }, juce::Justification::right);
    // Rounding up and then stepping back 2 px gives a pixel wholly outside the pill. With a width
    // of 41.3 the pill starts at 58.7, left is 59, and pixel 57 ends at 58.
    const int left = (int) std::ceil (100 - width);
    EXPECT_GT (image.getPixelAt (98, 20).getAlpha(), 200); // inside the right end of the pill
    EXPECT_EQ (image.getPixelAt (101, 20).getAlpha(), 0);  // nothing past the area's right edge
    EXPECT_EQ (image.getPixelAt (left - 2, 20).getAlpha(), 0);
}

TEST (Drawing, PanelInsidesLieWhereTheFaceIsOpaque)
{
    // The window leaves the shadow out under these areas: a pixel of them the face doesn't
    // cover would show a hole in the shadow.
    struct Case
    {
        Theme::PanelShape shape;
        size_t areas;
    };
    // Twice the radius against the sides agrees with the counts. For 30 x 200 with radius 16, the
    // width has nothing left after 32 but the height keeps 168, so one area; for 20 x 20 with
    // radius 12, 24 exceeds both sides, so none. The fractional position in the second case puts
    // the edges part-way through pixels.
    for (const auto& c :
         { Case { { 100.0f, 50.0f, 300.0f, 200.0f, 16.0f, 0 }, 2 }, Case { { 10.5f, 20.25f, 80.0f, 40.0f, 6.0f, 0 }, 2 },
           Case { { 0.0f, 0.0f, 30.0f, 200.0f, 16.0f, 0 }, 1 }, Case { { 0.0f, 0.0f, 20.0f, 20.0f, 12.0f, 0 }, 0 } })
    {
        const auto& p = c.shape;
        juce::Image face (juce::Image::ARGB, 420, 280, true);
        {
            juce::Graphics g (face);
            Theme::faceplate (g, { p.x, p.y, p.width, p.height }, p.radius);
        }
        const auto areas = Theme::insides (p);
        EXPECT_EQ (areas.size(), c.areas) << p.width << " x " << p.height;
        for (const auto& a : areas)
        {
            // The area is rounded outwards, so a pixel it merely touches must be opaque too. An
            // area starting at x = 16.5 has column 16 checked.
            const auto inner = a.getSmallestIntegerContainer();
            for (int y = inner.getY(); y < inner.getBottom(); ++y)
                for (int x = inner.getX(); x < inner.getRight(); ++x)
                    ASSERT_EQ (face.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y << " of " << a.toString();
        }
    }
}

TEST (Drawing, StemColoursAndClamping)
{
    const juce::uint32 table[] = { 0xffffd14c, 0xff8cc9f2, 0xffff6138, 0xff7de678, 0xfff578c7, 0xffa88fff };
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ (Theme::stem (kind).getARGB(), table[kind]);
    // A kind outside 0 to 5 takes the nearest end of the table.
    EXPECT_EQ (Theme::stem (-1), Theme::stem (0));
    EXPECT_EQ (Theme::stem (9), Theme::stem (5));
}

TEST (Drawing, LitLedHasAHaloUnlitOnlyItsCore)
{
    auto draw = [] (bool lit) {
        juce::Image image (juce::Image::ARGB, 30, 30, true);
        juce::Graphics g (image);
        Theme::led (g, { 15, 15 }, lit, Theme::ledGreen, 8);
        return image;
    };
    const auto lit = draw (true), unlit = draw (false);
    EXPECT_EQ (lit.getPixelAt (15, 15).getARGB(), Theme::ledGreen.getARGB());
    // 0x33 is 51 of 255: an unlit LED shows its core at a fifth of full opacity.
    EXPECT_NEAR (unlit.getPixelAt (15, 15).getAlpha(), 0x33, 2);
    // 5.5 px from the centre: inside the 14 px halo, outside the 8 px core.
    EXPECT_GT (lit.getPixelAt (20, 15).getAlpha(), 0x40);
    EXPECT_EQ (unlit.getPixelAt (20, 15).getAlpha(), 0);
    // The 8 px core around x = 15 runs from 11 to 19, so its last pixel is 18; the 14 px halo runs
    // from 8 to 22 and ends at pixel 21.
    EXPECT_EQ (test::litColumns (unlit, 0), std::make_pair (11, 18));
    EXPECT_EQ (test::litColumns (lit, 0), std::make_pair (8, 21));
}

TEST (Drawing, FaceplateSheenCoversAtMostTheTopFortyPixels)
{
    auto plate = [] (int h) {
        juce::Image image (juce::Image::ARGB, 60, h, true);
        juce::Graphics g (image);
        Theme::faceplate (g, { 0, 0, 60, (float) h }, 0);
        return image;
    };
    const auto tall = plate (200);
    // Row 100 lies far below the 40 px limit, so it must be the exact surface colour with no trace
    // of the sheen.
    EXPECT_EQ (tall.getPixelAt (30, 100).getARGB(), Theme::surface.getARGB());
    EXPECT_GT (tall.getPixelAt (30, 3).getBrightness(), Theme::surface.getBrightness());
    const auto low = plate (20);
    // On a plate lower than 40 px the sheen still shows half-way down.
    EXPECT_GT (low.getPixelAt (30, 10).getBrightness(), Theme::surface.getBrightness());
}

//==============================================================================
namespace
{
// Counts the reports of one watch. The callback captures this, so a counter must stay at its
// address while the watch lives. The optional lets a test end the watch before the counter itself
// goes.
struct PanelCounter
{
    int fired = 0;
    std::optional<Theme::PanelsWatch> watch { std::in_place, [this] { ++fired; } };
};
}

TEST (PanelMarking, UnchangedRadiusReturnsEarly)
{
    PanelCounter counter;
    juce::Component panel;
    Theme::markPanel (panel, 12);
    Theme::markPanel (panel, 12);
    Theme::markPanel (panel, 12.005f);
    // The first call fires once; the repeat and the 0.005 px difference count as no change.
    EXPECT_EQ (counter.fired, 1);

    Theme::markPanel (panel, 0);
    EXPECT_EQ (counter.fired, 2);
    // A radius of 0 unmarks the panel: it fires one last time and removes the property instead of
    // storing 0.
    EXPECT_FALSE (panel.getProperties().contains (Theme::panelRadiusKey()));

    // Unmarked, the watcher is gone: moving the component fires nothing.
    panel.setBounds (0, 0, 10, 10);
    EXPECT_EQ (counter.fired, 2);
}

TEST (PanelMarking, EveryLivingWatchHears)
{
    PanelCounter first;
    juce::Component panel;
    {
        // The inner block ends this watch while the panel lives on.
        PanelCounter second;
        Theme::markPanel (panel, 6);
        EXPECT_EQ (first.fired, 1);
        EXPECT_EQ (second.fired, 1);
    }
    // The second went: only the first hears, and nothing calls into the gone one.
    panel.setBounds (0, 0, 8, 8);
    EXPECT_EQ (first.fired, 2);
}

TEST (PanelMarking, WatcherReportsChangesOfMarkedPanelsOnly)
{
    PanelCounter counter;
    juce::Component parent, other;
    // Held by pointer so that the test can delete the panel while it is still being watched.
    auto panel = std::make_unique<juce::Component>();
    juce::Component plain;
    parent.addAndMakeVisible (*panel);
    parent.addAndMakeVisible (plain);
    Theme::markPanel (*panel, 8);
    // Marking the panel has already fired, so the count restarts here and the numbers below belong
    // to the changes alone.
    counter.fired = 0;

    plain.setBounds (1, 1, 10, 10);
    plain.setVisible (false);
    EXPECT_EQ (counter.fired, 0);

    panel->setBounds (1, 1, 10, 10);
    // The new bounds change position and size together, yet they are reported once.
    EXPECT_EQ (counter.fired, 1);
    panel->setSize (20, 10);
    EXPECT_EQ (counter.fired, 2);
    panel->setVisible (false);
    EXPECT_EQ (counter.fired, 3);
    other.addChildComponent (*panel);
    // Moving to a new parent also takes the panel out of the old one, so more than one report is
    // allowed.
    EXPECT_GE (counter.fired, 4);

    const int before = counter.fired;
    panel.reset();
    // Deleting a marked panel is reported exactly once, although its destructor also removes it
    // from its parent.
    EXPECT_EQ (counter.fired, before + 1);

    // With no watch living, marking and moving fire nothing and do not fail.
    counter.watch.reset();
    juce::Component lone;
    Theme::markPanel (lone, 4);
    lone.setBounds (0, 0, 5, 5);
}

TEST (PanelMarking, CollectSkipsHiddenBranchesAndUnmarkedGlows)
{
    juce::Component root, container, inner, glowOnly, sibling;
    root.setBounds (0, 0, 400, 300);
    container.setBounds (10, 20, 200, 200);
    inner.setBounds (5, 5, 50, 40);
    sibling.setBounds (250, 10, 100, 100);
    glowOnly.setBounds (0, 0, 10, 10);
    root.addAndMakeVisible (container);
    container.addAndMakeVisible (inner);
    root.addAndMakeVisible (sibling);
    root.addAndMakeVisible (glowOnly);
    Theme::markPanel (container, 10);
    Theme::markPanel (inner, 6);
    Theme::markPanel (sibling, 12);
    Theme::setPanelGlow (sibling, Theme::deckA);
    // A glow without a radius does not make a panel, so this component must be missing from the
    // list.
    Theme::setPanelGlow (glowOnly, Theme::deckB);

    std::vector<Theme::PanelShape> shapes;
    Theme::collect (root, root, shapes);
    ASSERT_EQ (shapes.size(), 3u);
    EXPECT_EQ (shapes[0], (Theme::PanelShape { 10, 20, 200, 200, 10, 0 }));
    // The inner panel's place adds up its parents' offsets: 10 + 5 = 15 and 20 + 5 = 25.
    EXPECT_EQ (shapes[1], (Theme::PanelShape { 15, 25, 50, 40, 6, 0 })); // parent before child, in root coordinates
    EXPECT_EQ (shapes[2], (Theme::PanelShape { 250, 10, 100, 100, 12, Theme::deckA.getARGB() }));

    container.setVisible (false);
    shapes.clear();
    Theme::collect (root, root, shapes);
    // The inner panel is still flagged visible, but hiding its container takes the whole branch
    // out and leaves the sibling alone.
    ASSERT_EQ (shapes.size(), 1u);
    EXPECT_EQ (shapes[0].radius, 12.0f);
}

TEST (PanelMarking, GlowChangesFireOnlyWhenTheColourChanges)
{
    PanelCounter counter;
    juce::Component panel;
    Theme::setPanelGlow (panel, Theme::deckA);
    Theme::setPanelGlow (panel, Theme::deckA);
    // The component has no radius, yet its first glow is reported; the repeat of the same colour
    // is not.
    EXPECT_EQ (counter.fired, 1);
    Theme::setPanelGlow (panel, juce::Colours::transparentBlack);
    EXPECT_EQ (counter.fired, 2);
}

TEST (PanelMarking, PanelMarksAndPaintsTheFaceplate)
{
    juce::Component panel;
    panel.setSize (80, 60);
    juce::Image image (juce::Image::ARGB, 80, 60, true);
    juce::Graphics g (image);
    Theme::panel (g, panel, 9);
    EXPECT_FLOAT_EQ ((float) static_cast<double> (panel.getProperties()[Theme::panelRadiusKey()]), 9.0f);
    // Row 50 lies below the 40 px that the sheen can reach, so the plain surface colour is
    // expected there.
    EXPECT_EQ (image.getPixelAt (40, 50).getARGB(), Theme::surface.getARGB());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // the rounded corner stays clear
}

//==============================================================================
TEST (IconSet, EveryGlyphExistsAndOnlyTheSolidOnesAreFilled)
{
    for (int i = 0; i < Icons::count; ++i)
    {
        const auto p = Icons::path ((Icons::Name) i);
        EXPECT_FALSE (p.isEmpty()) << i;
        // Everything stays on the grid (Broadcast's control points reach outside, its curves do not).
        juce::Rectangle<float> bounds;
        for (juce::PathFlatteningIterator it (p); it.next();)
            bounds = bounds.isEmpty() ? juce::Rectangle<float> (it.x1, it.y1, 0.001f, 0.001f)
                                      : bounds.getUnion ({ it.x2, it.y2, 0.001f, 0.001f });
        // The grid is 24 units wide and high; the 0.01 of slack covers rounding and the 0.001 size
        // given to the points.
        EXPECT_GE (bounds.getX(), -0.01f) << i;
        EXPECT_LE (bounds.getRight(), 24.01f) << i;
        EXPECT_GE (bounds.getY(), -0.01f) << i;
        EXPECT_LE (bounds.getBottom(), 24.01f) << i;
    }
    // The count itself and -1 are just outside the valid names and must give an empty path, not a
    // read past the table.
    EXPECT_TRUE (Icons::path ((Icons::Name) Icons::count).isEmpty());
    EXPECT_TRUE (Icons::path ((Icons::Name) -1).isEmpty());

    int filled = 0;
    for (int i = 0; i < Icons::count; ++i)
        filled += Icons::isFilled ((Icons::Name) i) ? 1 : 0;
    // The total is pinned, so adding or removing a filled icon means changing this number as well.
    EXPECT_EQ (filled, 7);

    // A 48 px box doubles the 24 unit grid, so pixel (24, 24) shows the grid's centre: opaque for
    // a filled shape, clear inside an outline.
    auto centreAlpha = [] (Icons::Name name) {
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        juce::Graphics g (image);
        Icons::draw (g, name, { 0, 0, 48, 48 }, juce::Colours::white, 1.6f);
        return image.getPixelAt (24, 24).getAlpha();
    };
    EXPECT_EQ (centreAlpha (Icons::Record), 255);
    EXPECT_EQ (centreAlpha (Icons::Star), 255);
    EXPECT_EQ (centreAlpha (Icons::Circle), 0);
    EXPECT_EQ (centreAlpha (Icons::Stop), 255);
}

TEST (IconSet, TheWholeGridIsCentredAndScaled)
{
    juce::Image image (juce::Image::ARGB, 48, 24, true);
    juce::Graphics g (image);
    Icons::draw (g, Icons::Play, { 0, 0, 48, 24 }, juce::Colours::white, 1.6f);
    // Scale 1, offset 12: the triangle spans x 20..31 and y 5..19.
    EXPECT_EQ (test::litColumns (image, 128).first, 20);
    // The triangle narrows to a point, so its last columns are barely covered and the end may be
    // off by one.
    EXPECT_NEAR (test::litColumns (image, 0).second, 30, 1);
    EXPECT_EQ (test::litRows (image, 128), std::make_pair (5, 18));
    EXPECT_EQ (image.getPixelAt (22, 12).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (18, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (33, 12).getAlpha(), 0);
}

TEST (IconSet, StrokesThickenWithTheIconButNeverThin)
{
    // Adds up the coverage down the middle column. Each pixel counts as its alpha over 255, so the
    // sum is the bar's thickness in pixels even where its edges fall between pixels.
    auto columnInk = [] (float side, float width) {
        const int n = (int) side;
        juce::Image image (juce::Image::ARGB, n, n, true);
        juce::Graphics g (image);
        Icons::draw (g, Icons::Minus, { 0, 0, side, side }, juce::Colours::white, width);
        float sum = 0;
        for (int y = 0; y < n; ++y)
            sum += (float) image.getPixelAt (n / 2, y).getAlpha() / 255.0f;
        return sum;
    };
    // The stroke is the given width times the larger of 1 and 0.9 x scale. At 48 px the scale is
    // 2, giving 1.6 x 1.8 = 2.88; at 12 px it is 0.5, so the factor stays 1.
    EXPECT_NEAR (columnInk (48, 1.6f), 2.88f, 0.1f);
    EXPECT_NEAR (columnInk (12, 1.6f), 1.6f, 0.1f);
    EXPECT_NEAR (columnInk (24, 2.0f), 2.0f, 0.1f); // 0.9 x 1 is not above 1
}
