/*
 * Checks how OmbrexLookAndFeel paints and lays out stock JUCE controls, with no golden image
 * files: a control or a bare drawing method paints into an in-memory image, and chosen pixels or
 * runs of ink are compared with Theme colours or fixed positions. The sample points follow the
 * exact sizes passed in, so a changed size in a test moves them too. Most tests call the drawing
 * methods directly, which needs no window; the dialog test builds a real alert window and so asks
 * for a screen first. The tick box test alone installs the look and feel as the process default,
 * and puts JUCE's own back at its end.
 */
#include "ui/Icons.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/Theme.h"
#include "TestImages.h"
#include <gtest/gtest.h>

namespace
{
// The last argument clears the image to transparent, so a pixel that still has alpha 0 was touched
// by no drawing. The tests for "no track" and "no arrow" depend on that.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}
}

TEST (LookAndFeel, SetsTheStockColours)
{
    OmbrexLookAndFeel lnf;
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId), Theme::chassis);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), Theme::raisedHigh.brighter (0.15f));
    // An alpha of 0x80 is about half opaque, so what lies under a selection still shows through.
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightColourId).getARGB(), 0x802f7cf6u);
    EXPECT_EQ (lnf.findColour (juce::ProgressBar::foregroundColourId), Theme::deckB);
    // The scrollbar test below paints into an image of this same width.
    EXPECT_EQ (lnf.getDefaultScrollbarWidth(), 10);
}

TEST (LookAndFeel, ScrollbarDrawsOnlyAThumbThatBrightensOnHover)
{
    OmbrexLookAndFeel lnf;
    juce::ScrollBar bar (true);
    for (bool over : { false, true })
    {
        auto image = blank (10, 100);
        juce::Graphics g (image);
        // The thumb starts at 20 and is 40 long, so it covers rows 20 to 59: row 10 below samples
        // the bare track and row 40 the thumb.
        lnf.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, over, false);
        EXPECT_EQ (test::litColumns (image, 0), std::make_pair (2, 7)); // 6 px wide at x + 2
        EXPECT_EQ (image.getPixelAt (5, 10).getAlpha(), 0);             // no track
        // 0x33 of 255 is 20 % opacity at rest, 0x59 is 35 % under the pointer.
        EXPECT_EQ (image.getPixelAt (5, 40).getAlpha(), over ? 0x59 : 0x33);
    }
}

// The hover and pressed flags must change nothing: both states are drawn again with the flags set
// and compared over all 400 pixels.
TEST (LookAndFeel, TickBoxShowsOnlyTheTickedState)
{
    OmbrexLookAndFeel lnf;
    juce::Component owner;
    auto draw = [&] (bool ticked, bool over, bool down) {
        auto image = blank (20, 20);
        juce::Graphics g (image);
        lnf.drawTickBox (g, owner, 0, 0, 20, 20, ticked, true, over, down);
        return image;
    };
    const auto ticked = draw (true, false, false);
    EXPECT_EQ (ticked.getPixelAt (3, 3), Theme::accentBlue);
    EXPECT_GT (ticked.getPixelAt (9, 15).getBrightness(), 0.8f); // the white check's corner
    const auto unticked = draw (false, false, false);
    // 0x1f of 255 is about 12 %: an unticked box has only a faint fill at its centre, which still
    // sets it apart from nothing drawn at all.
    EXPECT_EQ (unticked.getPixelAt (10, 10).getAlpha(), 0x1f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            ASSERT_EQ (draw (true, true, true).getPixelAt (x, y), ticked.getPixelAt (x, y));
            ASSERT_EQ (draw (false, true, true).getPixelAt (x, y), unticked.getPixelAt (x, y));
        }
}

TEST (LookAndFeel, ComboArrowMovesInsideNarrowBoxes)
{
    OmbrexLookAndFeel lnf;
    juce::ComboBox box;
    // Gives the first and last column where row 12 stands out from the box's fill by more than 20.
    // Both stay -1 when no arrow was drawn, which fails the lower bounds below. The box's own
    // edges must stay within that distance on this row, or the first column would be 0.
    auto arrowColumns = [&] (int w) {
        auto image = blank (w, 30);
        {
            // The drawing context ends with this block, before any pixel is read.
            juce::Graphics g (image);
            lnf.drawComboBox (g, w, 30, false, 0, 0, 0, 0, box);
        }
        // Only the arrow differs from the box's fill; row 12 crosses its upper chevron.
        int first = -1, last = -1;
        // The first match sets both values; later ones move only the last column on.
        for (int x = 0; x < w; ++x)
            if (test::colourDistance (image.getPixelAt (x, 12), Theme::faceRaised) > 20)
                last = x, first = first < 0 ? x : first;
        return std::make_pair (first, last);
    };
    const auto wide = arrowColumns (120);
    // At both widths the arrow may reach no further than 4 px short of the width: 120 gives 116
    // and 20 gives 16. The narrow box also keeps its first 4 columns clear, so the arrow can't
    // spill over the left edge.
    EXPECT_GE (wide.first, 100);
    EXPECT_LE (wide.second, 116);
    const auto narrow = arrowColumns (20);
    EXPECT_GE (narrow.first, 4);
    EXPECT_LE (narrow.second, 16);

    juce::Label label;
    box.setSize (200, 30);
    lnf.positionComboBoxText (box, label);
    // The text starts at 4 and ends at 4 + 174 = 178, which leaves 22 px of the 200 for the arrow.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 174, 30));
}

TEST (LookAndFeel, TableColumnShowsItsSortDirection)
{
    OmbrexLookAndFeel lnf;
    juce::TableHeaderComponent header;
    auto draw = [&] (int flags) {
        auto image = blank (100, 24);
        juce::Graphics g (image);
        // The empty column name keeps text out of the image, so ink near x 86 can come only from
        // the sort arrow.
        lnf.drawTableHeaderColumn (g, header, {}, 1, 100, 24, false, false, flags);
        return image;
    };
    const auto up = draw (juce::TableHeaderComponent::sortedForwards);
    const auto down = draw (juce::TableHeaderComponent::sortedBackwards);
    const auto none = draw (0);
    // Pointing up: wide at the bottom (y 14), narrow at the top (y 9).
    EXPECT_GT (up.getPixelAt (86, 13).getAlpha(), 200);
    // Rows 10 and 13 mirror each other about the middle of the 24 px header. The up arrow fills
    // the lower one near its left corner and leaves the upper one empty; the down arrow must do
    // the reverse.
    EXPECT_EQ (up.getPixelAt (85, 10).getAlpha(), 0);
    EXPECT_GT (down.getPixelAt (86, 10).getAlpha(), 200);
    EXPECT_EQ (down.getPixelAt (85, 13).getAlpha(), 0);
    EXPECT_EQ (none.getPixelAt (88, 12).getAlpha(), 0);
    EXPECT_GT (none.getPixelAt (99, 12).getAlpha(), 0); // the separator
}

// Without an icon the text begins at the left edge; with one it moves right to make room. A row of
// wide capitals gives dense ink, so a small sampled area is enough to tell the two apart.
TEST (LookAndFeel, AlertIconDecidesWhereTheTextStarts)
{
    // An alert window cannot be built without a display, so its painting is checked directly.
    for (auto type : { juce::MessageBoxIconType::NoIcon, juce::MessageBoxIconType::WarningIcon })
    {
        juce::AttributedString text;
        text.append ("MMMMMMMMMMMMMMMM", Theme::font (14, Theme::Bold), juce::Colours::white);
        juce::TextLayout layout;
        layout.createLayout (text, 200);
        auto image = blank (300, 160);
        {
            juce::Graphics g (image);
            OmbrexLookAndFeel::paintAlert (g, 300, 160, type, Theme::face, Theme::border, juce::Colours::white, layout, 28);
        }
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;
        // Text pixels just right of x = 0 only without an icon.
        bool inkNearLeft = false;
        // Starts at column 2 to stay off the outline. White text passes the 0.7 brightness, while
        // the dialog's face and the tinted disc stay under it.
        for (int y = 30; y < 50; ++y)
            for (int x = 2; x < 12; ++x)
                inkNearLeft |= image.getPixelAt (x, y).getBrightness() > 0.7f;
        EXPECT_EQ (inkNearLeft, ! warning);
        // The faint orange disc behind the warning glyph.
        const auto disc = image.getPixelAt (28, 43);
        if (warning)
            EXPECT_GT (disc.getRed(), disc.getBlue() + 10);
        else
            EXPECT_EQ (disc, Theme::face);
    }
}

// Result and guidance boxes carried the question mark of questions.
TEST (LookAndFeel, InformationBoxesShowTheInformationMarkAndQuestionsTheQuestionMark)
{
    // Cuts out the 34 px square that holds the icon. The layout is left empty so that no text can
    // enter the comparison.
    const auto icon = [] (juce::MessageBoxIconType type) {
        juce::TextLayout layout;
        auto image = blank (300, 160);
        juce::Graphics g (image);
        OmbrexLookAndFeel::paintAlert (g, 300, 160, type, Theme::face, Theme::border, juce::Colours::white, layout, 28);
        return image.getClippedImage ({ 24, 26, 34, 34 });
    };
    // Builds the expected icon by hand on an alert painted without one: a disc at 0x29 of 255,
    // about 16 %, then the glyph. The 18 px glyph is centred in the 34 px disc, 8 px in from each
    // side: 24 + 8 = 32 and 26 + 8 = 34. These numbers must change together with those in
    // paintAlert.
    const auto glyph = [] (Icons::Name name) {
        auto image = blank (300, 160);
        juce::Graphics g (image);
        juce::TextLayout layout;
        OmbrexLookAndFeel::paintAlert (g, 300, 160, juce::MessageBoxIconType::NoIcon, Theme::face, Theme::border,
                                       juce::Colours::white, layout, 28);
        g.setColour (Theme::transport.withAlpha ((juce::uint8) 0x29));
        g.fillEllipse (24, 26, 34, 34);
        Icons::draw (g, name, { 32, 34, 18, 18 }, Theme::transport, 1.8f);
        return image.getClippedImage ({ 24, 26, 34, 34 });
    };
    // An exact comparison with no tolerance; it can walk the first image's size alone because both
    // come from the same 34 px cut.
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto info = icon (juce::MessageBoxIconType::InfoIcon), question = icon (juce::MessageBoxIconType::QuestionIcon);
    EXPECT_TRUE (same (info, glyph (Icons::Info)));
    EXPECT_TRUE (same (question, glyph (Icons::Help)));
    // Rules out that the two checks above pass only because both names draw the same mark.
    EXPECT_FALSE (same (info, question));
}

TEST (LookAndFeel, ADialogsInputFieldsHaveABoxOtherEditorsStayClear)
{
    // An alert window's input field (as the smart crate dialog's) is drawn as a field:
    // a dark inside and an outline that stand out from the dialog's face.
    test::ensureAScreen();
    OmbrexLookAndFeel lnf;
    juce::AlertWindow dialog ("New smart crate", "Rules", juce::MessageBoxIconType::NoIcon);
    // The field gets no look and feel of its own: it finds this one through the dialog, its
    // parent.
    dialog.setLookAndFeel (&lnf);
    dialog.addTextEditor ("name", {}, "Name");
    auto* field = dialog.getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    field->setSize (300, 28);
    const auto image = test::paintComponent (*field);
    const auto face = Theme::face;
    // Samples the top edge halfway along, then the middle of the field, then a point 10 px from
    // its right end, where the inside must be close to the background colour.
    EXPECT_GT (test::colourDistance (image.getPixelAt (150, 0), face), 30) << "outline";
    EXPECT_EQ (image.getPixelAt (150, 14).getAlpha(), 255) << "an opaque inside";
    EXPECT_LT (test::colourDistance (image.getPixelAt (290, 14), Theme::background), 10);

    // A read-only text block of the dialog, and an editor outside any dialog, stay transparent.
    juce::TextEditor plain;
    plain.setLookAndFeel (&lnf);
    plain.setSize (300, 28);
    EXPECT_TRUE (test::isBlank (test::paintComponent (plain)));
    plain.setLookAndFeel (nullptr);
    // The same field in the same dialog loses its box once it is read-only, so being inside a
    // dialog is not enough: it must be editable too.
    field->setReadOnly (true);
    EXPECT_TRUE (test::isBlank (test::paintComponent (*field)));
    dialog.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ATickBoxWithRoomForItsTextWrapsItInsteadOfSqueezingIt)
{
    OmbrexLookAndFeel lnf;
    // The boxes below are given no look and feel and have no parent, so they paint with the
    // default one.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    const juce::String sampled =
        "Sampled sounds (Night Drive chop 1, Night Drive chop 2, Night Drive chop 3, ): I hold the rights to them";
    struct Case
    {
        juce::String text;
        int width, lines;
    };
    const Case cases[] = {
        { "Include the stems (a WAV per bus)", 520, 1 },
        { "rekordbox XML with beat grids and hot cues (a playlist per track)", 460, 1 },
        { sampled, 520, 2 },
        { sampled, 300, 3 },
    };
    for (const auto& c : cases)
    {
        juce::ToggleButton box (c.text);
        // The height comes from tickBoxHeight for this text and width, and the painting must then
        // wrap to the same number of lines. The sampled text needs two lines at 520 px and three
        // at 300.
        box.setSize (c.width, OmbrexLookAndFeel::tickBoxHeight (c.text, c.width));
        SCOPED_TRACE (c.text + " at " + juce::String (c.width));
        // Compares two yes-or-no answers: a box is taller than 24 px exactly when its text takes
        // more than one line.
        EXPECT_EQ (box.getHeight() > 24, c.lines > 1) << box.getHeight();
        const auto image = test::paintComponent (box);
        // Counts only strongly drawn pixels as ink, so that the faint edges of letters don't join
        // neighbouring lines.
        const auto lines = test::inkLines (image, 28, [] (juce::Colour p) { return p.getAlpha() > 150; });
        ASSERT_EQ ((int) lines.size(), c.lines);
        EXPECT_GT (lines.front().getStart(), 0) << "nothing cut at the top";
        EXPECT_LT (lines.back().getEnd(), box.getHeight()) << "nor at the bottom";
        // Column width - 1, the last one, must stay empty; ink there would mean the text was cut
        // off.
        EXPECT_LE (test::litColumns (image).second, c.width - 2) << "nor at the right";
    }
    // Puts JUCE's own default back, so that later tests don't paint with this look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (LookAndFeel, TooltipsGoBesideThePointerOrAboveTheRowTheyBelongTo)
{
    // The pads screen's two long tab tooltips, and the fewest lines each fits in.
    const juce::String sounds = "Sound: the sample. Shape: its envelope, filter and velocity (sound lab). Inst: an instrument "
                                "instead of a sample, and drum kits. Arp: the arpeggiator. Synth: make a synth sound for the "
                                "pad. FX: the pad's own Filter, Echo, Reverb and Crush";
    const juce::String lab = "Pattern; the sound lab: buses and their effects, modulators, the XY effect and scenes; Generate: "
                             "patterns written for you; Mixer: each pad's level, pan, meter, mute, solo and EQ; Song: banks in "
                             "order; FX: Filter, Echo, Reverb and Crush on the whole kit";
    const juce::Rectangle<int> area (0, 0, 1440, 900);
    struct Case
    {
        juce::String tip;
        int lines;
        juce::Point<int> pointer;
        // An empty row means that the pointer alone decides the place.
        juce::Rectangle<int> row;
        bool above;
    };
    const Case cases[] = {
        { sounds, 3, { 200, 100 }, {}, false },                     // upper left: below and right of the pointer
        { sounds, 3, { 1300, 800 }, {}, true },                     // lower right: above and left of it
        { sounds, 3, { 1250, 111 }, { 1100, 100, 290, 22 }, true }, // a row up high still keeps its page clear
        { lab, 3, { 400, 702 }, { 28, 690, 720, 24 }, true },       // a row down low the same
        { lab, 3, { 1250, 20 }, { 1100, 10, 290, 22 }, false },     // no room above the row: below it
        { "Swing", 1, { 200, 100 }, {}, false },
    };
    for (const auto& c : cases)
    {
        const auto placed = OmbrexLookAndFeel::placeTooltip (c.tip, c.pointer, area, c.row);
        SCOPED_TRACE (c.tip.substring (0, 20) + " at " + c.pointer.toString() + " " + c.row.toString());
        EXPECT_TRUE (area.contains (placed));
        EXPECT_LE (placed.getWidth(), 480 + 12);
        // The tooltip must keep clear of the span from top to bottom. Without a row this shrinks
        // to the pointer's own y; with the row at y 100 and 22 high it is 100 to 122, so a box
        // above must end by 100 even though the pointer is at 111.
        const int top = c.row.isEmpty() ? c.pointer.y : c.row.getY(), bottom = c.row.isEmpty() ? c.pointer.y : c.row.getBottom();
        if (c.above)
        {
            EXPECT_LE (placed.getBottom(), top);
        }
        else
        {
            EXPECT_GE (placed.getY(), bottom);
        }
        // Not implied by the checks above: a box whose top is exactly the pointer's y passes them
        // and could still lie under the pointer.
        EXPECT_FALSE (placed.contains (c.pointer));

        // The box holds every line of the text as drawn: nothing reaches its border.
        OmbrexLookAndFeel lnf;
        // The image is exactly as large as the place given, so drawTooltip has to wrap the text as
        // placeTooltip measured it, or the line count and margins below differ.
        juce::Image image (juce::Image::ARGB, placed.getWidth(), placed.getHeight(), true);
        {
            juce::Graphics g (image);
            lnf.drawTooltip (g, c.tip, placed.getWidth(), placed.getHeight());
        }
        const auto lines = test::inkLines (image, 2, [] (juce::Colour p) { return p.getBrightness() > 0.75f; });
        EXPECT_EQ ((int) lines.size(), c.lines);
        ASSERT_FALSE (lines.empty());
        EXPECT_GE (lines.front().getStart(), 2);
        EXPECT_LE (lines.back().getEnd(), placed.getHeight() - 2);
    }

    // The row is found from any control inside it.
    juce::Component row, key, other;
    row.addChildComponent (key);
    OmbrexLookAndFeel::keepTooltipAbove (row);
    // The search climbs from the control to the marked parent. A component outside such a row, or
    // none at all, gives null.
    EXPECT_EQ (OmbrexLookAndFeel::rowKeepingTooltipAbove (&key), &row);
    EXPECT_EQ (OmbrexLookAndFeel::rowKeepingTooltipAbove (&other), nullptr);
    EXPECT_EQ (OmbrexLookAndFeel::rowKeepingTooltipAbove (nullptr), nullptr);
}
