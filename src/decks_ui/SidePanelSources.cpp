/*
 * Draws the two ways of choosing what the side panel shows, the tab bar and the source list, and
 * handles their mouse input. Each has one function that maps a pointer position to an index, using
 * the same measurements as its paint, so a change to one needs the other changed too. A click
 * stores the new choice and repaints before it calls the owner's callback, so the callback already
 * finds the choice in place.
 */
#include "decks_ui/DeckSidePanel.h"
#include "ui/Theme.h"

namespace
{
float labelWidth (const juce::String& text, Theme::Weight weight)
{
    return Theme::font (13.5f, weight).getStringWidthFloat (text);
}
}

//==============================================================================
// Tab bar

int DeckSidePanel::TabBar::tabWidth (int index) const
{
    // Compact tabs show only an icon, so they share one width whatever their label.
    if (compact)
        return 44;
    // Measured in SemiBold, the weight of the selected tab, so selecting a tab does not move its
    // neighbours. The 52 px are the 16 px icon, an 8 px gap and 14 px of padding on each side.
    return (int) std::ceil (labelWidth (tabs[(size_t) index].label, Theme::SemiBold)) + 52;
}

int DeckSidePanel::TabBar::naturalWidth() const
{
    // Leaves compact out of the sum on purpose of the layout, which compares this width with the
    // room before it sets that flag. Labels of 50, 60 and 70 px give 8 + 102 + 112 + 122 = 344.
    int w = 8;
    for (const auto& t : tabs)
        w += (int) std::ceil (labelWidth (t.label, Theme::SemiBold)) + 52;
    return w;
}

int DeckSidePanel::TabBar::tabAt (float x) const
{
    float start = 4.0f;
    for (int j = 0; j < (int) tabs.size(); ++j)
    {
        const float w = (float) tabWidth (j);
        // The right edge belongs to the next tab: with compact tabs x = 47.9 is tab 0 and x = 48
        // is tab 1. The 4 px at the start of the bar belong to none.
        if (x >= start && x < start + w)
            return j;
        start += w;
    }
    return -1;
}

void DeckSidePanel::TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int tab = tabAt (e.position.x);
    if (tab != hover)
    {
        hover = tab;
        repaint();
    }
    // The tooltip stands in for the label that compact tabs do not draw, and is cleared elsewhere.
    setTooltip (compact && tab >= 0 ? tabs[(size_t) tab].label : juce::String());
}

void DeckSidePanel::TabBar::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void DeckSidePanel::TabBar::mouseUp (const juce::MouseEvent& e)
{
    const int tab = tabAt (e.position.x);
    // A click beside the tabs or on the current one does nothing, so onSelect reports only real
    // changes.
    if (tab < 0 || tab == currentTab)
        return;
    currentTab = tab;
    repaint();
    if (onSelect)
        onSelect (tab);
}

void DeckSidePanel::TabBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f, 1.0f);

    float x = 4.0f;
    for (int j = 0; j < (int) tabs.size(); ++j)
    {
        const float tw = (float) tabWidth (j);
        const juce::Rectangle<float> r (x, 4.0f, tw, juce::jmax (0.0f, h - 8.0f));
        x += tw;
        juce::Colour content = Theme::textPrimary.withAlpha ((juce::uint8) 0xd1);
        auto weight = Theme::Medium;
        // Being selected wins over hovering, so the current tab looks the same under the pointer.
        if (j == currentTab)
        {
            g.setGradientFill (juce::ColourGradient (Theme::actionRed.brighter (0.05f), 0.0f, 4.0f,
                                                     Theme::actionRed.darker (0.35f), 0.0f, h - 4.0f, false));
            g.fillRoundedRectangle (r, 7.0f);
            content = Theme::textPrimary;
            weight = Theme::SemiBold;
        }
        else if (j == hover)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
            g.fillRoundedRectangle (r, 7.0f);
        }
        const auto& tab = tabs[(size_t) j];
        if (compact)
        {
            Icons::draw (g, (Icons::Name) tab.icon, r.withSizeKeepingCentre (18.0f, 18.0f), content, 1.5f);
            continue;
        }
        // Measured in the weight actually drawn, to centre icon and label as one group. A 60 px
        // label makes a group of 84 px, which starts 14 px into its 112 px tab.
        const float lw = labelWidth (tab.label, weight);
        const auto c = r.getCentre();
        const float gx = c.x - (lw + 24.0f) / 2.0f;
        Icons::draw (g, (Icons::Name) tab.icon, { gx, c.y - 8.0f, 16.0f, 16.0f }, content, 1.5f);
        g.setColour (content);
        g.setFont (Theme::font (13.5f, weight));
        g.drawText (tab.label, juce::Rectangle<float> (gx + 24.0f, 4.0f, lw + 4.0f, juce::jmax (0.0f, h - 8.0f)),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
// Source list

int DeckSidePanel::SourceList::rowAt (float y) const
{
    const int row = (int) ((y - 2.0f) / 30.0f); // truncated toward zero: -27..31 is row 0
    // Rows repeat every 30 px and headings count as rows, so y = 32 is row 1. The 2 px under a
    // row's box still belong to that row.
    return row >= 0 && row < (int) items.size() ? row : -1;
}

void DeckSidePanel::SourceList::mouseMove (const juce::MouseEvent& e)
{
    int row = rowAt (e.position.y);
    // Headings cannot be picked, so they get neither the highlight nor the hand cursor.
    if (row >= 0 && items[(size_t) row].heading)
        row = -1;
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (row != hover)
    {
        hover = row;
        repaint();
    }
}

void DeckSidePanel::SourceList::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void DeckSidePanel::SourceList::mouseUp (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    if (row < 0 || items[(size_t) row].heading)
        return;
    // The choice is kept as an id and not as a row number, so it still marks the same source if
    // the rows are reordered. Unlike the tabs, picking the selected source again calls onPick
    // again.
    selected = items[(size_t) row].id;
    repaint();
    if (onPick)
        onPick (selected);
}

void DeckSidePanel::SourceList::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        // The same 2 px offset and 30 px pitch as in rowAt.
        const float y = 2.0f + 30.0f * (float) i;
        if (item.heading)
        {
            Theme::silk (g, item.label.toUpperCase(), { 8.0f, y + 8.0f, juce::jmax (w - 8.0f, 0.0f), 20.0f },
                         juce::Justification::centredLeft, Theme::textMuted, 9.0f);
            continue;
        }
        const juce::Rectangle<float> box (0.0f, y, w, 28.0f);
        juce::Colour glyph = Theme::textSecondary, text = Theme::textPrimary.withAlpha (0.9f);
        auto weight = Theme::Regular;
        if (item.id == selected)
        {
            g.setGradientFill (juce::ColourGradient (Theme::actionRed.withAlpha ((juce::uint8) 0x8c), 0.0f, 0.0f,
                                                     Theme::actionRed.withAlpha ((juce::uint8) 0x40), w, 0.0f, false));
            g.fillRoundedRectangle (box, 7.0f);
            glyph = text = Theme::textPrimary;
            weight = Theme::SemiBold;
        }
        else if (i == hover)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
            g.fillRoundedRectangle (box, 7.0f);
        }
        const float a = w - 20.0f;
        // The icon sits 10 px in while the row is at least 36 px wide, and below that it is
        // centred: a 30 px row puts it at 7, with its middle at 15. From 20 px down it stays at 2.
        const float gx = a >= 16.0f ? 10.0f : a > 0.0f ? 10.0f + (a - 16.0f) / 2.0f : 2.0f;
        Icons::draw (g, (Icons::Name) item.icon, { gx, y + 6.0f, 16.0f, 16.0f }, glyph, 1.5f);
        auto labelArea = juce::Rectangle<float> (36.0f, y, juce::jmax (0.0f, w - 10.0f - 36.0f), 28.0f);
        // A negative count means there is none to show, while zero is drawn. Its space is cut off
        // first, so a long label is shortened before it reaches the number.
        if (item.count >= 0)
        {
            auto countBox = labelArea.removeFromRight (juce::jmin (52.0f, labelArea.getWidth()));
            g.setColour (glyph);
            g.setFont (Theme::font (12.5f, Theme::Medium));
            g.drawText (ombrex::Browse::formatCount (item.count), countBox, juce::Justification::centredRight, false);
        }
        g.setColour (text);
        g.setFont (Theme::font (13.5f, weight));
        g.drawText (item.label, labelArea, juce::Justification::centredLeft, true);
    }
}
