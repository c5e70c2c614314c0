/*
 * Draws the program's standard widgets in the Theme's colours and fonts. The constructor fills the
 * colour table, and the overrides then paint each widget when the framework asks. Where a size
 * must be known before painting, measuring and drawing share their helpers: tickBoxHeight and
 * drawToggleButton wrap text the same way, as do placeTooltip and drawTooltip, so a change to a
 * margin or text size must keep both sides agreeing. Fonts asked for by a generic or embedded
 * family name are led back to the Theme's typefaces.
 */
#include "ui/OmbrexLookAndFeel.h"
#include "ui/FocusCaret.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"
#include <cmath>

// These are the defaults a component falls back on when it sets no colour of its own. Some
// overrides below, such as those for the scroll bar, combo box and tooltip, take their colours
// directly, so a new look for those must be made there as well.
OmbrexLookAndFeel::OmbrexLookAndFeel()
{
    using namespace juce;
    const auto white = Colours::white;
    const auto clear = Colours::transparentBlack;

    setColour (ResizableWindow::backgroundColourId, Theme::chassis);
    setColour (PopupMenu::backgroundColourId, Theme::faceRaised);
    setColour (PopupMenu::textColourId, white);
    setColour (PopupMenu::highlightedBackgroundColourId, Theme::raisedHigh.brighter (0.15f));
    setColour (PopupMenu::highlightedTextColourId, white);
    setColour (TextEditor::textColourId, white);
    setColour (TextEditor::highlightColourId, Theme::accentBlue.withAlpha ((uint8) 0x80));
    setColour (TextEditor::backgroundColourId, clear);
    setColour (TextEditor::outlineColourId, clear);
    setColour (TextEditor::focusedOutlineColourId, clear);
    setColour (CaretComponent::caretColourId, white);
    setColour (ComboBox::textColourId, white);
    setColour (ComboBox::backgroundColourId, Theme::faceRaised);
    setColour (ComboBox::arrowColourId, Theme::label);
    setColour (Label::textColourId, white);
    setColour (ListBox::backgroundColourId, clear);
    setColour (ScrollBar::thumbColourId, white.withAlpha ((uint8) 0x40));
    setColour (ToggleButton::textColourId, Theme::label);
    setColour (ToggleButton::tickColourId, white);
    setColour (ToggleButton::tickDisabledColourId, Theme::labelDim);
    setColour (TextButton::buttonColourId, Theme::faceRaised);
    setColour (TextButton::textColourOffId, white);
    setColour (Slider::thumbColourId, white);
    setColour (Slider::trackColourId, Theme::accentBlue);
    setColour (Slider::backgroundColourId, white.withAlpha ((uint8) 0x26));
    setColour (AlertWindow::backgroundColourId, Theme::face);
    setColour (AlertWindow::textColourId, white);
    setColour (AlertWindow::outlineColourId, Theme::border);
    setColour (DocumentWindow::textColourId, white);
    setColour (TooltipWindow::backgroundColourId, Theme::faceRaised);
    setColour (TooltipWindow::textColourId, white);
    setColour (TableHeaderComponent::textColourId, Theme::label);
    setColour (TableHeaderComponent::backgroundColourId, Theme::face);
    setColour (TableHeaderComponent::outlineColourId, Theme::faceLine);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, Theme::accentBlue);
    setColour (TreeView::backgroundColourId, Theme::face);
    setColour (ProgressBar::backgroundColourId, white.withAlpha ((uint8) 0x1a));
    setColour (ProgressBar::foregroundColourId, Theme::deckB);
}

OmbrexLookAndFeel::~OmbrexLookAndFeel() = default;

namespace
{
/// An input field of a dialog: nothing around it paints a field, so it draws its own.
bool isDialogField (juce::TextEditor& editor)
{
    // A read-only editor is left out even inside an alert, so text that is only shown there gets
    // no field around it.
    return ! editor.isReadOnly() && editor.findParentComponentOfClass<juce::AlertWindow>() != nullptr;
}
}

void OmbrexLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isDialogField (editor))
        return;
    g.setColour (Theme::background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

juce::CaretComponent* OmbrexLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusCaret (keyFocusOwner);
}

void OmbrexLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! isDialogField (editor))
        return;
    // Focus held by a child of the editor counts too; a disabled editor keeps the plain outline
    // whatever has the focus.
    const bool focused = editor.hasKeyboardFocus (true) && editor.isEnabled();
    g.setColour (focused ? Theme::accentBlue : Theme::border.brighter (0.3f));
    // The half-pixel inset puts a 1 px line on whole pixels: at width 100 it runs from 0.5 to 99.5
    // and covers 0 to 100, instead of losing half its thickness at the edge.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, focused ? 1.5f : 1.0f);
}

void OmbrexLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int w, int h, bool vertical,
                                       int thumbStart, int thumbSize, bool over, bool)
{
    // No track: only the thumb, brighter while the pointer is over the bar.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (over ? 0x59 : 0x33)));
    // The thumb is inset 2 px on both sides across the bar, so a vertical bar 12 px wide shows a
    // thumb 8 px wide; its position and length along the bar are used as given.
    const auto thumb = vertical ? juce::Rectangle<float> ((float) x + 2, (float) thumbStart, (float) w - 4, (float) thumbSize)
                                : juce::Rectangle<float> ((float) thumbStart, (float) y + 2, (float) thumbSize, (float) h - 4);
    g.fillRoundedRectangle (thumb, 3.0f);
}

// Tries the generic sans-serif name, the generic monospaced name and then the embedded families,
// in that order. A face that can't be had falls through to the next test and at last to the
// framework's own choice, so a missing face still gives some font.
juce::Typeface::Ptr OmbrexLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    // Matched as a whole word: "Bold Italic" counts as bold, "SemiBold" does not.
    const bool bold = font.getTypefaceStyle().containsWholeWordIgnoreCase ("Bold");
    if (name == juce::Font::getDefaultSansSerifFontName())
        if (auto face = Theme::typeface (bold ? 2 : 0))
            return face;
    if (name == juce::Font::getDefaultMonospacedFontName())
        if (auto face = Theme::typeface (bold ? 8 : 6))
            return face;
    // A font made from an embedded face loses its typeface when its style changes
    // (boldened, italicised); bring it back to the embedded family, not a system font.
    if (name == "Inter" || name == "JetBrains Mono")
    {
        // Spaces and case are removed so that "Extra Bold" and "ExtraBold" read the same. The
        // order of the tests matters: "extrabold" and "semibold" both contain "bold" and must be
        // tried before it. "Semi Bold Italic" becomes "semibolditalic" and gives SemiBold, with
        // the italic passed on for Inter only.
        const auto style = font.getTypefaceStyle().removeCharacters (" ").toLowerCase();
        auto weight = Theme::Regular;
        if (style.contains ("black"))
            weight = Theme::Black;
        else if (style.contains ("extrabold"))
            weight = Theme::ExtraBold;
        else if (style.contains ("semibold"))
            weight = Theme::SemiBold;
        else if (style.contains ("bold"))
            weight = Theme::Bold;
        else if (style.contains ("medium"))
            weight = Theme::Medium;
        const auto replacement = name == "Inter" ? Theme::font (font.getHeight(), weight, style.contains ("italic"))
                                                 : Theme::mono (font.getHeight(), weight);
        if (auto face = replacement.getTypefacePtr())
            return face;
    }
    return LookAndFeel_V4::getTypefaceForFont (font);
}

void OmbrexLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool over,
                                              bool down)
{
    // Pressed wins over hovered, as a pressed button usually has the pointer over it too.
    auto fill = down ? background.darker (0.2f) : over ? background.brighter (0.1f) : background;
    // Inset by half a pixel so the 1 px outline stays inside the button; the clamp keeps a button
    // of zero size from giving a negative rectangle.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1),
                                    juce::jmax (0.0f, (float) button.getHeight() - 1));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (Theme::faceLine);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font OmbrexLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Theme::font (13);
}

void OmbrexLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked, bool,
                                     bool, bool)
{
    // The box sits 1 px inside the given area and the check mark 2 px inside it, so the mark keeps
    // a 1 px rim of the fill around its grid.
    const juce::Rectangle<float> box (x + 1, y + 1, juce::jmax (w - 2, 0.0f), juce::jmax (h - 2, 0.0f));
    if (ticked)
    {
        g.setColour (Theme::accentBlue);
        g.fillRoundedRectangle (box, 3.5f);
        Icons::draw (g, Icons::Check, { x + 2, y + 2, juce::jmax (w - 4, 0.0f), juce::jmax (h - 4, 0.0f) }, juce::Colours::white,
                     2.2f);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
        g.fillRoundedRectangle (box, 3.5f);
    }
}

namespace
{
/// A tick box's text size: 15 px, smaller in a box under 20 px high.
float tickTextSize (float boxHeight)
{
    // The two limits meet at 20 px, where 0.75 x 20 is 15; a box 16 px high gets 12 px text.
    return juce::jmin (15.0f, boxHeight * 0.75f);
}

/// Where a tick box's text goes: right of the tick, which is 1.1 times the text size.
juce::Rectangle<int> tickTextArea (juce::Rectangle<int> box, float textSize)
{
    // With 12 px text the tick is 13.2 px wide, so the left trim is 13 + 10 = 23 px.
    // drawToggleButton starts the tick at 4 px, which leaves nearly 6 px between it and the text.
    return box.withTrimmedLeft (juce::roundToInt (textSize * 1.1f) + 10).withTrimmedRight (2);
}

/// The text broken between words into lines of at most the width, none of them squeezed.
juce::GlyphArrangement wrappedText (const juce::String& text, float textSize, float width)
{
    juce::GlyphArrangement glyphs;
    // The first baseline lies at y = 0, so most of that line's ink is above zero. Callers measure
    // the bounding box, or move the glyphs into place, rather than count on a top-left origin.
    glyphs.addJustifiedText (juce::Font (textSize), text, 0.0f, 0.0f, width, juce::Justification::left);
    return glyphs;
}
}

void OmbrexLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool over, bool down)
{
    const float size = tickTextSize ((float) button.getHeight());
    const float tick = size * 1.1f;
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tick) * 0.5f, tick, tick, button.getToggleState(),
                 button.isEnabled(), over, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (size);
    // The opacity is set after the colour, because setting a colour replaces the opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    const auto text = button.getButtonText();
    const auto area = tickTextArea (button.getLocalBounds(), size);
    // Text too wide for one line is drawn from its wrapped lines at full size when they fit the
    // height. Everything else goes to drawFittedText at the end, which may squeeze the text to
    // fit.
    if (juce::Font (size).getStringWidthFloat (text) > (float) area.getWidth())
    {
        auto lines = wrappedText (text, size, (float) area.getWidth());
        const auto inked = lines.getBoundingBox (0, -1, true);
        // Ink taller than 1.5 times the text size means that the text really broke: at 12 px the
        // limit is 18 px. A single long word has nowhere to break, stays one line and is left to
        // the fitted drawing.
        if (inked.getHeight() > size * 1.5f && inked.getHeight() <= (float) area.getHeight())
        {
            // Moves the block as a whole, so that its ink starts at the area's left edge and is
            // centred in its height.
            lines.moveRangeOfGlyphs (0, -1, (float) area.getX() - inked.getX(), area.toFloat().getCentreY() - inked.getCentreY());
            lines.draw (g);
            return;
        }
    }
    g.drawFittedText (text, area, juce::Justification::centredLeft, 10);
}

// Gives the height at which drawToggleButton can show the text unsqueezed at this width. It
// measures at 24 px, where the text size is already at its 15 px limit, so a taller result leaves
// the size, the text width and the line breaks as measured here.
int OmbrexLookAndFeel::tickBoxHeight (const juce::String& text, int width)
{
    constexpr int oneLine = 24;
    const float size = tickTextSize ((float) oneLine);
    const auto area = tickTextArea ({ width, oneLine }, size);
    if (juce::Font (size).getStringWidthFloat (text) <= (float) area.getWidth())
        return oneLine;
    const auto inked = wrappedText (text, size, (float) area.getWidth()).getBoundingBox (0, -1, true);
    // The 6 px are spare room above and below the ink: 34.2 px of ink gives 35 + 6 = 41. The
    // result is never under the one-line height, and the ink passes drawToggleButton's height
    // test.
    return juce::jmax (oneLine, (int) std::ceil (inked.getHeight()) + 6);
}

void OmbrexLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& layout)
{
    // Only reads the window's size, type and colours and hands them on, so paintAlert itself needs
    // no AlertWindow.
    paintAlert (g, (float) alert.getWidth(), (float) alert.getHeight(), alert.getAlertType(),
                alert.findColour (juce::AlertWindow::backgroundColourId), alert.findColour (juce::AlertWindow::outlineColourId),
                alert.findColour (juce::AlertWindow::textColourId), layout, (float) getAlertWindowButtonHeight());
}

void OmbrexLookAndFeel::paintAlert (juce::Graphics& g, float w, float h, juce::MessageBoxIconType type, juce::Colour background,
                                    juce::Colour outline, juce::Colour text, juce::TextLayout& layout, float buttonHeight)
{
    g.setColour (background);
    g.fillRoundedRectangle (0, 0, w, h, 12.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1, h - 1, 12.0f, 1.0f);

    // Without an icon the text layout gets the full width; with one it starts at 70 px, clear of
    // the disc, which ends at 58.
    float textX = 0;
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // A question asks, information tells (guidance and results), a warning reports a failure.
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;
        const auto colour = warning ? Theme::fx : Theme::transport;
        const auto glyph = warning ? Icons::Warning : type == juce::MessageBoxIconType::QuestionIcon ? Icons::Help : Icons::Info;
        g.setColour (colour.withAlpha ((juce::uint8) 0x29));
        // Disc and glyph share the centre (41, 43): 24 + 34 / 2 and 32 + 18 / 2 across, 26 + 17
        // and 34 + 9 down. Move or resize them together.
        g.fillEllipse (24, 26, 34, 34);
        Icons::draw (g, glyph, { 32, 34, 18, 18 }, colour, 1.8f);
        textX = 70;
    }

    g.setColour (text);
    layout.draw (g, { textX, 30, w - textX, h - buttonHeight - 20 });
}

juce::Component* OmbrexLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // This override and getAlertWindowMessageFont leave the framework's answer as it is; they
    // exist to make this call before it.
    WindowPlacement::keepADisplay();
    return LookAndFeel_V4::getParentComponentForMenuOptions (options);
}

juce::Font OmbrexLookAndFeel::getAlertWindowMessageFont()
{
    WindowPlacement::keepADisplay();
    return LookAndFeel_V4::getAlertWindowMessageFont();
}

void OmbrexLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    g.fillAll (Theme::raised);
    g.setColour (Theme::border);
    g.drawRect (0, 0, w, h, 1);
}

void OmbrexLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool, int, int, int, int, juce::ComboBox& box)
{
    // Children count as part of the box, since the label covers most of it and would otherwise end
    // the highlight.
    const bool over = box.isMouseOver (true);
    g.setColour (over ? Theme::faceRaised.brighter (0.08f) : Theme::faceRaised);
    g.fillRoundedRectangle (0, 0, (float) w, (float) h, 6.0f);

    // Normally the arrow is 16 px wide and ends 4 px from the right edge. A box under 24 px has no
    // room for that and gives the arrow its whole width less 4 px a side: at width 20 it spans 4
    // to 16.
    const bool narrow = w < 24;
    const juce::Rectangle<float> arrow (narrow ? 4.0f : (float) w - 20, 6.0f, narrow ? (float) juce::jmax (w - 8, 0) : 16.0f,
                                        (float) juce::jmax (h - 12, 0));
    Icons::draw (g, Icons::UpDown, arrow, Theme::label, 1.4f);
}

juce::Font OmbrexLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::font (14);
}

void OmbrexLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends at width - 22, 2 px before the arrow that drawComboBox starts at width - 20;
    // change the two together.
    label.setBounds (4, 0, box.getWidth() - 26, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

namespace
{
constexpr int tipMarginX = 6, tipMarginY = 3;
constexpr float tipWidest = 480.0f;

/// A tooltip's text filled into lines of at most `width`.
juce::TextLayout tooltipLayout (const juce::String& text, float width)
{
    juce::AttributedString attributed;
    attributed.append (text, Theme::font (12.5f), juce::Colours::white);
    attributed.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}

/// The text in as few lines as the widest tooltip holds, as narrow as that many lines
/// allow, so that the last line is not left short. (The framework's balancing narrows
/// the box down to half its width and can double the lines.)
juce::TextLayout balancedTooltipLayout (const juce::String& text)
{
    // The widest tooltip gives the fewest lines. A single line skips the search, as placeTooltip
    // sizes the box by the layout's measured width.
    const int lines = tooltipLayout (text, tipWidest).getNumLines();
    float narrow = tipWidest / 2.0f, wide = tipWidest;
    for (int i = 0; i < 10 && lines > 1; ++i)
    {
        // Halves the range between 240 and 480 ten times, to about a quarter of a pixel. `wide` is
        // only ever set to a width that keeps the line count, `narrow` to one that needs more
        // lines. If 360 still fits, the next try is 300; if not, it is 420.
        const float mid = (narrow + wide) / 2.0f;
        (tooltipLayout (text, mid).getNumLines() > lines ? narrow : wide) = mid;
    }
    // Laid out at `wide`, not at the last width tried, which may have needed one line more.
    return tooltipLayout (text, wide);
}

const juce::Identifier& tooltipAboveKey()
{
    // Shared by the code that marks a row and the code that looks for the mark, so the two can't
    // drift apart.
    static const juce::Identifier key ("ombrexTooltipAbove");
    return key;
}
}

void OmbrexLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    g.fillAll (Theme::faceRaised);
    g.setColour (Theme::faceLine);
    g.drawRect (0, 0, w, h, 1);
    // The box was sized for these lines (getTooltipBounds); filling them greedily at its
    // width never needs more of them.
    const juce::Rectangle<float> inside ((float) tipMarginX, (float) tipMarginY, (float) juce::jmax (w - 2 * tipMarginX, 0),
                                         (float) juce::jmax (h - 2 * tipMarginY, 0));
    // The extra pixel keeps rounding from breaking a line that just fills the width, which would
    // need more height than the box has.
    const auto layout = tooltipLayout (text, inside.getWidth() + 1.0f);
    layout.draw (g, inside.withSizeKeepingCentre (inside.getWidth(), layout.getHeight()));
}

juce::Rectangle<int> OmbrexLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> pointer,
                                                          juce::Rectangle<int> area)
{
    // The pointer comes in the tooltip's parent's coordinates; the row is moved into them
    // by the pointer's own offset from the screen.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Stays empty when no marked component is under the mouse, and placeTooltip then goes by the
    // pointer alone.
    juce::Rectangle<int> row;
    if (auto* marked = rowKeepingTooltipAbove (mouse.getComponentUnderMouse()))
        row = marked->getScreenBounds() + (pointer - mouse.getScreenPosition().roundToInt());
    return placeTooltip (text, pointer, area, row);
}

juce::Rectangle<int> OmbrexLookAndFeel::placeTooltip (const juce::String& text, juce::Point<int> pointer,
                                                      juce::Rectangle<int> area, juce::Rectangle<int> row)
{
    const auto layout = balancedTooltipLayout (text);
    const int w = (int) std::ceil (layout.getWidth()) + 2 * tipMarginX, h = (int) std::ceil (layout.getHeight()) + 2 * tipMarginY;
    // The tip opens towards the roomier side of the area. In an area 1000 px wide, a pointer at
    // 700 puts a 200 px tip at 700 - 212 = 488, while one at 300 puts it at 324.
    const int x = pointer.x > area.getCentreX() ? pointer.x - (w + 12) : pointer.x + 24;
    int y = pointer.y > area.getCentreY() ? pointer.y - (h + 6) : pointer.y + 6;
    // A row overrides the vertical place only: 4 px above it, or 4 px below when that would leave
    // the area. With the area's top at 0 and a tip 20 px high, a row at 100 gives 76; a row at 10
    // would give -14, so the tip goes below.
    if (! row.isEmpty())
        y = row.getY() - h - 4 >= area.getY() ? row.getY() - h - 4 : row.getBottom() + 4;
    // Moves a tip that sticks out back into the area, and shrinks one larger than the area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (area);
}

void OmbrexLookAndFeel::keepTooltipAbove (juce::Component& row)
{
    // One mark on the row serves its children as well, because the search climbs from the
    // component under the mouse through its parents.
    row.getProperties().set (tooltipAboveKey(), true);
}

juce::Component* OmbrexLookAndFeel::rowKeepingTooltipAbove (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (c->getProperties().contains (tooltipAboveKey()))
            return c;
    return nullptr;
}

void OmbrexLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (Theme::face);
    g.setColour (Theme::faceLine);
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void OmbrexLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& name, int,
                                               int w, int h, bool over, bool, int flags)
{
    const auto colour = over ? juce::Colours::white : Theme::label;
    g.setColour (colour);
    g.setFont (Theme::font (12, Theme::SemiBold));
    g.drawText (name, 8, 0, juce::jmax (w - 16, 0), h, juce::Justification::centredLeft, true);

    const float fw = (float) w, mid = (float) h / 2;
    // The path stays empty for a column that is not sorted, and filling it then draws nothing.
    // Forwards points up and backwards down; at width 100 the triangle spans 84 to 92 with its tip
    // at 88.
    juce::Path arrow;
    if ((flags & juce::TableHeaderComponent::sortedForwards) != 0)
        arrow.addTriangle (fw - 16, mid + 2, fw - 8, mid + 2, fw - 12, mid - 3);
    else if ((flags & juce::TableHeaderComponent::sortedBackwards) != 0)
        arrow.addTriangle (fw - 16, mid - 2, fw - 8, mid - 2, fw - 12, mid + 3);
    g.fillPath (arrow);

    g.setColour (Theme::faceLine);
    g.fillRect (w - 1, 6, 1, h - 12);
}
