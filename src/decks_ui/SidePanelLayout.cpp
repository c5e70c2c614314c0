/*
 * Lays out the side panel for its current width and view, and paints the button that shows where
 * the panel sits. The layout first sets what each view shows, then cuts strips off a shrinking
 * rectangle and gives them to the controls. A wide panel has a tab bar, a source list and the
 * content beside it; a narrow one stacks a mode switch above the content. The order of the cuts is
 * the order on screen, so moving one shifts whatever is cut after it.
 */
#include "decks_ui/DeckSidePanel.h"
#include "ui/Theme.h"

using ombrex::Browse::isLibraryView;

namespace
{
/// Cuts n px (or what is left) off the top of an area.
juce::Rectangle<int> top (juce::Rectangle<int>& area, int n)
{
    // The cut is held between zero and what is left, so a panel that is too small yields empty
    // strips instead of negative sizes.
    return area.removeFromTop (juce::jmax (0, juce::jmin (n, area.getHeight())));
}

juce::Rectangle<int> right (juce::Rectangle<int>& area, int n)
{
    return area.removeFromRight (juce::jmax (0, juce::jmin (n, area.getWidth())));
}

juce::Rectangle<int> left (juce::Rectangle<int>& area, int n)
{
    return area.removeFromLeft (juce::jmax (0, juce::jmin (n, area.getWidth())));
}
}

void DeckSidePanel::resized()
{
    // A resize can arrive before the tab bar exists; the code below uses it without a further
    // check.
    if (tabBar == nullptr)
        return;
    const bool wide = getWidth() >= ombrex::Browse::wideWidth;
    const bool libraryView = isLibraryView (view);
    const bool haveMix = ! mixIds.isEmpty();

    // Hidden by default; only the wide list layout shows it again.
    libraryHeader->setVisible (false);
    modeSwitch.setVisible (! wide);
    tabBar->setVisible (wide);
    sourceViewport.setVisible (wide);
    // Shown again on each layout, because the fitting loop below may have hidden some of them last
    // time.
    for (auto& k : filterKeys)
        k->setVisible (wide && libraryView);
    listButton.setVisible (wide && view != View::mix);
    gridButton.setVisible (wide && view != View::mix);
    searchField.setVisible (libraryView);
    mixChooser.setVisible (! wide && view == View::mix && haveMix);
    autoMixButton.setVisible (view == View::mix && haveMix);
    vocalsSwitch.setVisible (! wide && view == View::next);
    mixViewport.setVisible (view == View::mix);
    listViewport.setVisible (view != View::mix);
    placeButton->setVisible (true);

    auto R = juce::Rectangle<int> (14, 12, juce::jmax (0, getWidth() - 28), juce::jmax (0, getHeight() - 24));
    // Emptied first, so a view that sets no caption does not keep the area of the previous one.
    captionArea = {};

    if (wide)
    {
        auto row = top (R, 38);
        const int t = row.getHeight();
        placeButton->setBounds (right (row, 28).withSizeKeepingCentre (28, 28));
        right (row, 8);
        if (view != View::mix)
        {
            auto switches = right (row, 80);
            auto listCell = left (switches, 40);
            listButton.setBounds (listCell.getX() + 2, row.getY() + 2, juce::jmax (0, listCell.getWidth() - 4),
                                  juce::jmax (0, t - 4));
            gridButton.setBounds (switches.getX() + 2, row.getY() + 2, juce::jmax (0, switches.getWidth() - 4),
                                  juce::jmax (0, t - 4));
            right (row, 10);
        }
        // In a library view 580 px are kept for the search field and filter keys. With 1046 px
        // left in the row, tabs that need more than 466 px turn compact.
        const int reserve = libraryView ? 580 : 0;
        const int natural = tabBar->naturalWidth();
        tabBar->compact = row.getWidth() - reserve < natural;
        // A compact tab is 44 px wide and the bar adds 4 px at each end, which has to agree with
        // TabBar::tabWidth and tabAt.
        const int tabsW = juce::jmin (tabBar->compact ? (int) tabBar->tabs.size() * 44 + 8 : natural, row.getWidth());
        tabBar->setBounds (left (row, tabsW));
        if (libraryView)
        {
            left (row, 16);
            const int startX = row.getX();
            int L = row.getWidth();
            const int minimum[] = { 78, 68, 86, 104 };
            // Keys are placed from the right, the last one first, and a key stays only if more
            // than 110 px would remain for the search field. With 500 px and all keys at their
            // minimum widths, they land at 396, 302, 226 and 140, and the search field gets 124
            // px.
            for (int i = 3; i >= 0; --i)
            {
                auto& key = *filterKeys[(size_t) i];
                const int wanted = juce::jmax (
                    (int) std::ceil (Theme::font (13.0f, Theme::ExtraBold).getStringWidthFloat (key.label())) + 40, minimum[i]);
                if (wanted + 110 < L)
                {
                    const int w = juce::jmin (wanted, L);
                    key.setBounds (startX + L - w, row.getY() + 2, w, juce::jmax (0, t - 4));
                    L -= w;
                }
                else
                    key.setVisible (false);
                L -= juce::jmin (8, L);
            }
            searchField.setBounds (startX, row.getY() + (t - 34) / 2, juce::jmax (0, L - 8), 34);
        }

        top (R, 12);
        auto band = R;
        const int W = getWidth();
        // The source column is 180 px up to a panel width of 1079, then a sixth of the width up to
        // 250. The steps join smoothly: 1080 gives 180 and 1500 gives 250.
        const int sw = juce::jmin (W <= 1079 ? 180 : juce::jmin (W / 6, 250), R.getWidth());
        sourceViewport.setBounds (left (band, sw).withY (band.getY()));
        // Only the width is set here; the list keeps its own height, which is what the viewport
        // scrolls.
        sourceList->setSize (juce::jmax (0, sw - 8), sourceList->getHeight());
        left (band, 14);
        auto content = band;
        const int cw = content.getWidth();
        if (view == View::mix)
        {
            auto buttonRow = top (content, 32);
            autoMixButton.setBounds (left (buttonRow, 32));
            left (buttonRow, 10);
            captionArea = buttonRow;
            top (content, 6);
            mixViewport.setBounds (content);
            mixList->setSize (juce::jmax (0, cw - 4), mixList->getHeight());
            return;
        }
        if (view == View::next)
        {
            captionArea = top (content, 18);
            top (content, 4);
        }
        if (! libraryList->gridWanted)
        {
            libraryHeader->setVisible (true);
            auto header = top (content, 30);
            // The header has the same width as the one passed to fit below, so that both span the
            // same columns.
            libraryHeader->setBounds (header.getX(), header.getY(), juce::jmax (0, cw - 10), header.getHeight());
        }
        listViewport.setBounds (content);
        libraryList->fit (juce::jmax (0, cw - 10));
        return;
    }

    auto row = top (R, 28);
    placeButton->setBounds (right (row, 28));
    // The switch stops 6 px short of the place button and grows to 272 px at most.
    modeSwitch.setBounds (R.getX(), row.getY(), juce::jmax (0, juce::jmin (row.getWidth() - 6, 272)), row.getHeight());
    top (R, 12);
    auto band = R;
    const int fullW = R.getWidth();
    if (view == View::mix)
    {
        auto buttonRow = top (band, 40);
        const int rowH = buttonRow.getHeight();
        auto button = right (buttonRow, 40);
        autoMixButton.setBounds (button);
        // The chooser is centred in the row and leaves 8 px before the button: a 200 px panel
        // gives it 152 px.
        mixChooser.setBounds (R.getX(), buttonRow.getY() + (rowH - 28) / 2,
                              juce::jmax (0, juce::jmin (fullW - button.getWidth() - 8, 180)), 28);
        top (band, 8);
        captionArea = top (band, 14);
        top (band, 6);
        mixViewport.setBounds (band);
        mixList->setSize (juce::jmax (0, fullW - 4), mixList->getHeight());
    }
    else if (view == View::next)
    {
        // Placed without cutting the band, so the 26 px cut that follows must match its height.
        vocalsSwitch.setBounds (R.getX(), band.getY(), juce::jmin (fullW, 240), juce::jmin (26, band.getHeight()));
        top (band, 26);
        top (band, 6);
        captionArea = top (band, 14);
        top (band, 4);
        listViewport.setBounds (band);
        libraryList->fit (juce::jmax (0, fullW - 10));
    }
    else
    {
        searchField.setBounds (top (band, 28));
        top (band, 6);
        listViewport.setBounds (band);
        libraryList->fit (juce::jmax (0, fullW - 10));
    }
}

DeckSidePanel::PlaceButton::PlaceButton (DeckSidePanel& p) : juce::Button ("Panel position"), panel (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DeckSidePanel::PlaceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressing moves the frame in by half a pixel on each side.
    const float e = down ? 4.5f : 4.0f;
    const auto c = Theme::label.withAlpha (highlighted ? 1.0f : 0.75f);
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (c);
    g.drawRoundedRectangle (e, e, juce::jmax (0.0f, w - 2 * e), juce::jmax (0.0f, h - 2 * e), 2.5f, 1.4f);
    const float x = e + 2.5f, y = e + 2.5f;
    const float iw = juce::jmax (0.0f, w - 2 * e - 5), ih = juce::jmax (0.0f, h - 2 * e - 5);
    // The filled strip marks the panel's side, and a placement other than left or right draws it
    // at the bottom. On a 28 px button the inner area is 15 px, so the strip is 4.8 px wide at a
    // side or 5.7 px high at the bottom.
    const auto place = panel.placement();
    if (place == "left")
        g.fillRoundedRectangle (x, y, 0.32f * iw, ih, 1.0f);
    else if (place == "right")
        g.fillRoundedRectangle (x + iw - 0.32f * iw, y, 0.32f * iw, ih, 1.0f);
    else
        g.fillRoundedRectangle (x, y + ih - 0.38f * ih, iw, 0.38f * ih, 1.0f);
}
