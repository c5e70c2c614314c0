/*
 * Shows the library's tracks in a deck side panel, as a grid of cards or as narrow or wide rows,
 * under a header that sorts them. update() runs the library through the sort order, the search and
 * an optional filter and keeps the surviving ids in items; painting, hit testing and clicks work
 * from that list and look tracks up again by id. cell() and loadKey() supply geometry to both
 * painting and partAt(), so the two must change together. Mouse moves store hoveredItem and
 * hoveredPart, which the paint methods read. A header click changes the list's order, saves it and
 * calls update().
 */
#include "decks_ui/DeckSidePanel.h"
#include "artwork/ArtworkCache.h"
#include "audio/PreviewPlayer.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/DeckLibrary.h"
#include "decks/Loader.h"
#include "library/Library.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "library_ui/TrackDrag.h"
#include "ui/Theme.h"

using ombrex::Browse::Column;

namespace
{
// Text with bytes above 127 has to go through here, because juce::String's plain char constructor
// expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The disc is 12 px across, so a caller must leave 6 px on each side of the centre.
void fitMarker (juce::Graphics& g, juce::Point<float> centre)
{
    const juce::Rectangle<float> circle (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f);
    g.setColour (Theme::ledGreen);
    g.fillEllipse (circle);
    Icons::draw (g, Icons::Check, circle.reduced (2.5f), Theme::face, 1.6f);
}
}

void startTrackDrag (juce::Component* source, const ombrex::Track* track)
{
    // A null track is accepted, so callers can pass the result of a library lookup straight in.
    if (source == nullptr || track == nullptr)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (source);
    // Drag events keep arriving while the button is held, so a drag already under way must not be
    // started a second time.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // The final false keeps the drag image inside the container's own window.
    container->startDragging (TrackDrag::describe (juce::StringArray (track->id)), source, LibraryDrawing::dragImage (*track),
                              false);
}

DeckSidePanel::LibraryList::LibraryList (const Parts& d) : decks (d) {}
DeckSidePanel::LibraryList::~LibraryList() = default;

// Refills items from scratch and leaves suggestion mode. The order of the ids is the order of the
// sorted rows, since tracks are only dropped on the way and never moved.
void DeckSidePanel::LibraryList::update (const juce::String& text)
{
    searchText = text;
    items.clear();
    suggestionMode = false;
    const auto& library = decks.library.library();
    sorted.update (library, order);
    const ombrex::Browse::Search search (text);
    // Without makeFilter, or when it returns an empty function, each track that passes the search
    // is kept.
    const auto filter = makeFilter ? makeFilter() : nullptr;
    items.ensureStorageAllocated ((int) library.tracks().size());
    for (const auto& row : sorted.rows())
    {
        const auto& t = *row.track;
        if (! search.keeps (row.searchText(), t.keyText))
            continue;
        if (! filter || filter (t))
            items.add (t.id);
    }
    // The controllers get the same ids in the same order, so browsing from hardware steps through
    // the list as it is shown. This has to follow the loop, once items is complete.
    decks.controllers.setBrowseList (items);
    fit (getWidth());
}

// The height comes from items.size(), so items must be filled first. onRefilled runs last, when
// its listener can already read the new size.
void DeckSidePanel::LibraryList::fit (int width)
{
    setSize (width, 10);
    setSize (width, ombrex::Browse::listHeight (items.size(), width, gridWanted));
    repaint();
    if (onRefilled)
        onRefilled();
}

juce::Rectangle<float> DeckSidePanel::LibraryList::cell (int index) const
{
    return ombrex::Browse::cell (index, getWidth(), gridWanted);
}

// Returns the index of the item under the point, or -1 for a gap, the margin or the space after
// the last item. The pitches used here (162 by 218 for cards, 36 or 40 for rows) must match what
// cell() lays out.
int DeckSidePanel::LibraryList::itemAt (juce::Point<float> p) const
{
    // Casting to int rounds towards zero, so without this test a point at -5 would count as column
    // or row 0.
    if (p.x < 0.0f || p.y < 0.0f)
        return -1;
    int i;
    if (isGrid())
    {
        const int cols = ombrex::Browse::gridColumns (getWidth());
        // Cards start 4 px down. With three columns, the point (170, 230) gives column 170 / 162 =
        // 1 and row 226 / 218 = 1, so item 1 * 3 + 1 = 4.
        const int col = (int) (p.x / 162.0f), row = (int) ((p.y - 4.0f) / 218.0f);
        if (col >= cols || p.y < 4.0f)
            return -1;
        i = row * cols + col;
        // The pitch includes the gap between cards, so the point must also lie on the card itself.
        if (! cell (i).contains (p))
            return -1;
    }
    else
        i = (int) (p.y / (isWide() ? 36.0f : 40.0f));
    return i < items.size() ? i : -1;
}

// Names the control under the point: 0 is preview, 1 and 2 are the load keys for decks A and B, 10
// to 14 are one to five stars, and -1 is anything else. The paint methods, mouseMove() and
// mouseUp() all depend on these numbers. Stars are found in wide rows only.
int DeckSidePanel::LibraryList::partAt (juce::Point<float> p) const
{
    const int i = itemAt (p);
    if (i < 0)
        return -1;
    const auto box = cell (i);
    // The upper bound is left out, so two areas that share an edge never both claim a point.
    auto within = [] (float v, float a, float b) { return v >= a && v < b; };
    // A load key takes the pointer 2 px around what it paints.
    auto inKey = [&] (int k) {
        const auto key = loadKey (i, k);
        return within (p.x, key.getX() - 2, key.getRight() + 2) && within (p.y, key.getY() - 2, key.getBottom() + 2);
    };
    if (isGrid())
    {
        const float x = p.x - box.getX(), y = p.y - box.getY();
        if (inKey (0))
            return 1;
        if (inKey (1))
            return 2;
        // This is the 28 px square in which paintCard() draws the preview button.
        if (within (x, 14.0f, 42.0f) && within (y, 106.0f, 134.0f))
            return 0;
        return -1;
    }
    if (! isWide())
    {
        // The whole strip left of the title counts as preview, which is more than the 22 px button
        // drawn in it.
        if (p.x < 34.0f)
            return 0;
        if (inKey (0))
            return 1;
        if (inKey (1))
            return 2;
        return -1;
    }
    const auto cols = ombrex::Browse::columnsFor (box);
    if (cols[Column::number].contains (p))
        return 0;
    if (inKey (0))
        return 1;
    if (inKey (1))
        return 2;
    const auto stars = cols[Column::rating];
    if (! stars.isEmpty() && std::abs (p.y - box.getCentreY()) < 13.0f)
        for (int k = 1; k <= 5; ++k)
        {
            // Each star takes 16 px, beginning 1 px before its picture, so there are no dead gaps
            // between stars. A point 40 px into the column falls in 31 to 47, which is k = 3, and
            // gives part 12.
            const float sx = stars.getX() + 16.0f * (float) (k - 1) - 1.0f;
            if (within (p.x, sx, sx + 16.0f))
                return 9 + k;
        }
    return -1;
}

// Deck is 0 for A and 1 for B. The rectangle is in the list's own coordinates and is what gets
// painted; partAt() adds its margin on top.
juce::Rectangle<float> DeckSidePanel::LibraryList::loadKey (int index, int deck) const
{
    const auto box = cell (index);
    const float x = box.getX(), y = box.getY();
    if (isGrid())
        return { x + 78.0f + 32.0f * (float) deck, y + 114.0f, 28.0f, 24.0f };
    if (! isWide())
    {
        // The pair is held 4 px from the right edge. At a width of 300, kw is 62 and kx is 234, so
        // B starts at 266. Between 38 and 100 px wide, kw shrinks and kx stays at 34, which keeps
        // the keys off the preview strip.
        const float kw = juce::jmin (62.0f, juce::jmax (0.0f, (float) getWidth() - 4.0f - 34.0f));
        const float kx = (float) getWidth() - 4.0f - kw;
        return { kx + 32.0f * (float) deck, y + 9.0f, 29.0f, 22.0f };
    }
    const auto keys = ombrex::Browse::columnsFor (box)[Column::loadKeys];
    return { keys.getX() + 38.0f * (float) deck, y + 6.0f, 30.0f, 24.0f };
}

// Lists the load keys of the whole list, including rows scrolled out of view, in the list's own
// coordinates. Ids the library no longer knows are passed over.
std::vector<NamedPart> DeckSidePanel::LibraryList::namedParts() const
{
    std::vector<NamedPart> parts;
    const auto& lib = decks.library.library();
    for (int i = 0; i < items.size(); ++i)
        if (const auto* t = lib.track (items[i]))
            for (int deck = 0; deck < 2; ++deck)
                parts.push_back ({ juce::String (deck == 0 ? "Load to deck A: " : "Load to deck B: ") + t->title,
                                   loadKey (i, deck).getSmallestIntegerContainer() });
    return parts;
}

void DeckSidePanel::LibraryList::paintLoadKeys (juce::Graphics& g, int index)
{
    const auto a = loadKey (index, 0), b = loadKey (index, 1);
    for (int k = 0; k < 2; ++k)
    {
        // Part numbers for the load keys are one higher than the deck index, as partAt() returns
        // them.
        const bool hot = index == hoveredItem && hoveredPart == k + 1;
        auto colour = k == 0 ? Theme::deckA : Theme::deckB;
        if (hot)
            colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 1.15f));
        g.setColour (colour.withAlpha (hot ? 1.0f : 0.92f));
        const auto box = k == 0 ? a : b;
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
        g.setFont (Theme::font (13.0f, Theme::Black));
        g.drawText (k == 0 ? "A" : "B", box, juce::Justification::centred, false);
    }
}

void DeckSidePanel::LibraryList::paint (juce::Graphics& g)
{
    const auto& lib = decks.library.library();
    // The key that rows are compared with comes from deck A, or from deck B when A is empty or its
    // track has no key. With neither, no row gets a fit marker. Only paintRow() receives it, so
    // cards show none.
    std::optional<ombrex::MusicalKey> reference;
    if (const auto* a = decks.model.track (0); a != nullptr && a->key())
        reference = a->key();
    else if (const auto* b = decks.model.track (1); b != nullptr)
        reference = b->key();
    const auto clip = g.getClipBounds().toFloat();
    for (int i = 0; i < items.size(); ++i)
    {
        const auto box = cell (i);
        if (box.getBottom() < clip.getY())
            continue;
        // Cells run from top to bottom, so once one starts below the clip area the rest do too.
        // Long lists paint only what is visible because of this and the test above.
        if (box.getY() > clip.getBottom())
            break;
        const auto* t = lib.track (items[i]);
        // An id can outlive its track until the next update(). Its place then stays blank and the
        // items after it keep their positions, in step with itemAt().
        if (t == nullptr)
            continue;
        const bool selected = decks.controllers.browseSelection() == t->id;
        const bool previewing = decks.library.previewing (t->id);
        if (isGrid())
            paintCard (g, i, *t, box, selected, previewing);
        else
            paintRow (g, i, *t, box, selected, previewing, reference);
    }
}

void DeckSidePanel::LibraryList::paintCard (juce::Graphics& g, int i, const ombrex::Track& t, juce::Rectangle<float> box,
                                            bool selected, bool previewing)
{
    const float x = box.getX(), y = box.getY();
    const bool hovered = i == hoveredItem;
    if (selected)
    {
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x47));
        g.fillRoundedRectangle (box, 10.0f);
        g.setColour (Theme::actionRed);
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f, 10.0f, 1.5f);
    }
    else
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hovered ? 0x0f : 0x06)));
        g.fillRoundedRectangle (box, 10.0f);
    }
    Artwork::draw (g, { x + 8, y + 8, 132, 132 }, decks.artwork.forTrack (t.id));
    // The button stays up while the track is previewing, even with the pointer elsewhere, so the
    // preview can be stopped from the card.
    if (previewing || hovered)
        LibraryDrawing::previewButton (g, { x + 14, y + 106, 28, 28 }, previewing, hovered && hoveredPart == 0);
    paintLoadKeys (g, i);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    g.drawText (t.title, juce::Rectangle<float> (x + 10, y + 146, 128, 18), juce::Justification::centredLeft, true);
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::font (12.0f));
    g.drawText (t.artist, juce::Rectangle<float> (x + 10, y + 164, 128, 16), juce::Justification::centredLeft, true);
    g.setFont (Theme::font (11.5f, Theme::Medium));
    // The tempo has one decimal, so a track at 124 reads "124.0 BPM", with the key after it if
    // there is one.
    juce::String third = t.bpm ? juce::String (*t.bpm, 1) + " BPM" : juce::String();
    if (t.keyText.isNotEmpty())
        third += utf8 ("  \xc2\xb7  ") + t.keyText;
    g.drawText (third, juce::Rectangle<float> (x + 10, y + 180, 128, 18), juce::Justification::centredLeft, true);
}

void DeckSidePanel::LibraryList::paintRow (juce::Graphics& g, int i, const ombrex::Track& t, juce::Rectangle<float> box,
                                           bool selected, bool previewing, const std::optional<ombrex::MusicalKey>& reference)
{
    const float y = box.getY(), w = box.getWidth(), h = box.getHeight();
    const bool hovered = i == hoveredItem;
    const bool wide = isWide();
    // One pixel is left free above and below, so the highlights of neighbouring rows don't touch.
    const juce::Rectangle<float> back (0.0f, y + 1.0f, w, h - 2.0f);
    // Only one background is drawn: selection wins over hover, and hover over the stripe that odd
    // rows get in the wide layout.
    if (selected)
    {
        g.setGradientFill (juce::ColourGradient (Theme::actionRed.withAlpha ((juce::uint8) 0x6b), 0.0f, 0.0f,
                                                 Theme::actionRed.withAlpha ((juce::uint8) 0x29), w, 0.0f, false));
        g.fillRoundedRectangle (back, 6.0f);
        g.setColour (Theme::actionRed);
        g.fillRoundedRectangle (0.0f, y + 7.0f, 3.0f, h - 14.0f, 1.5f);
    }
    else if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
        g.fillRoundedRectangle (back, 6.0f);
    }
    else if (wide && i % 2 == 1)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x04));
        g.fillRect (box);
    }
    const auto key = t.key();
    // Both keys must be known; a missing one counts as no match.
    const bool fits = key && reference && key->isCompatible (*reference);

    if (! wide)
    {
        g.setColour (Theme::faceLine);
        g.fillRect (4.0f, y + 39.0f, w - 8.0f, 1.0f);
        LibraryDrawing::previewButton (g, { 5.0f, y + 9.0f, 22.0f, 22.0f }, previewing, hovered && hoveredPart == 0);
        paintLoadKeys (g, i);
        // The title runs from 34 to 4 px before key A. In a list 300 px wide that is 234 - 4 - 34
        // = 196 px; in a very narrow one it stops at 0 instead of going negative.
        const float textW = juce::jmax (0.0f, loadKey (i, 0).getX() - 4.0f - 34.0f);
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (13.5f, Theme::SemiBold));
        g.drawText (t.title, juce::Rectangle<float> (34.0f, y + 4.0f, textW, 18.0f), juce::Justification::centredLeft, true);
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::mono (10.0f));
        const auto tempo = t.bpm ? juce::String (*t.bpm, 1) : utf8 ("\xe2\x80\x94");
        // The tempo is measured so that the key chip, and the marker after it, follow directly
        // whatever its length.
        const float tempoW = Theme::mono (10.0f).getStringWidthFloat (tempo) + 4.0f;
        g.drawText (tempo, juce::Rectangle<float> (34.0f, y + 22.0f, tempoW, 14.0f), juce::Justification::centredLeft, false);
        const float chipX = 34.0f + tempoW + 4.0f;
        const float chipW = Theme::keyChip (g, t.keyText, { chipX, y + 22.0f, 60.0f, 14.0f }, juce::Justification::centredLeft);
        if (fits)
            fitMarker (g, { chipX + chipW + 10.0f, y + 29.0f });
        return;
    }

    // A column that doesn't fit has an empty rectangle, which is why the optional ones are tested
    // before they are drawn.
    const auto c = ombrex::Browse::columnsFor (box);
    // Over a load key or a star the row keeps its number. Elsewhere on the row the preview button
    // takes the number's place, to show what a click there would do.
    const bool onControl = hoveredPart == 1 || hoveredPart == 2 || hoveredPart >= 10;
    if (previewing || (hovered && ! onControl))
        LibraryDrawing::previewButton (g, c[Column::number].withSizeKeepingCentre (22.0f, 22.0f), previewing,
                                       hovered && hoveredPart == 0);
    else
    {
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (13.0f, Theme::Medium));
        g.drawText (juce::String (i + 1), c[Column::number], juce::Justification::centred, false);
    }
    Artwork::drawTrack (g, c[Column::artwork].withSizeKeepingCentre (30.0f, 30.0f), decks.artwork, t.id);
    g.setFont (Theme::font (13.5f, Theme::Medium));
    g.setColour (Theme::textPrimary);
    g.drawText (t.title, c[Column::title], juce::Justification::centredLeft, true);
    if (! c[Column::artist].isEmpty())
    {
        g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xd9));
        g.drawText (t.artist, c[Column::artist].withTrimmedRight (8.0f), juce::Justification::centredLeft, true);
    }
    g.setColour (Theme::textPrimary);
    if (t.bpm)
        g.drawText (juce::String (*t.bpm, 1), c[Column::tempo], juce::Justification::centredLeft, true);
    g.drawText (t.keyText, c[Column::keyColumn], juce::Justification::centredLeft, true);
    if (fits)
    {
        // The text width must be measured with the font the key was drawn in, set further up, or
        // the marker would overlap the key or drift away from it.
        const float end = c[Column::keyColumn].getX() + Theme::font (13.5f, Theme::Medium).getStringWidthFloat (t.keyText);
        fitMarker (g, { end + 10.0f, box.getCentreY() });
    }
    g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xe6));
    if (t.duration > 0.0)
        g.drawText (t.durationText(), c[Column::duration], juce::Justification::centredLeft, true);
    if (! c[Column::genre].isEmpty())
        g.drawText (t.genre, c[Column::genre], juce::Justification::centredLeft, true);
    if (! c[Column::energy].isEmpty() && t.analysis == ombrex::AnalysisState::done)
    {
        // Energy is spread over six bars and rounded up: 0.5 gives 3, and 0 still lights one, so
        // an analysed track never looks like one without a result. The colour has its own steps,
        // at 0.4 and 0.7.
        const int n = juce::jlimit (1, 6, (int) std::ceil (t.energy * 6.0));
        const auto lit = t.energy < 0.4 ? juce::Colour (0xff4f8cff)
            : t.energy < 0.7            ? Theme::ledGreen
                                        : juce::Colour (0xffff8a2a);
        for (int b = 0; b < 6; ++b)
        {
            g.setColour (b < n ? lit : juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
            g.fillRoundedRectangle (c[Column::energy].getX() + 6.0f * (float) b, box.getCentreY() - 7.0f, 4.0f, 14.0f, 1.0f);
        }
    }
    if (! c[Column::rating].isEmpty())
    {
        // While the pointer is on a star, the row shows the rating a click would set, in a lighter
        // yellow. Part 12 lights 12 - 9 = 3 stars, whatever the stored rating is.
        const bool onStar = hovered && hoveredPart >= 10;
        const int litStars = onStar ? hoveredPart - 9 : t.rating;
        for (int k = 0; k < 5; ++k)
        {
            const juce::Rectangle<float> star (c[Column::rating].getX() + 16.0f * (float) k, box.getCentreY() - 7.0f, 14.0f,
                                               14.0f);
            if (k < litStars)
                Icons::draw (g, Icons::Star, star, juce::Colour (onStar ? 0xffffd36b : 0xffffc23d), 1.0f);
            else
            {
                auto outline = Icons::path (Icons::Star);
                // Half a pixel is taken off each side because the 1 px stroke is centred on the
                // path and would otherwise spill out of the star's box.
                outline.applyTransform (outline.getTransformToScaleToFit (star.reduced (0.5f), true));
                g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x47));
                g.strokePath (outline, juce::PathStrokeType (1.0f));
            }
        }
    }
    paintLoadKeys (g, i);
}

void DeckSidePanel::LibraryList::mouseMove (const juce::MouseEvent& e)
{
    const int item = itemAt (e.position), part = partAt (e.position);
    // The pointer moves far more often than it changes target, so the list is repainted only when
    // the item or the part is a new one.
    if (item != hoveredItem || part != hoveredPart)
    {
        hoveredItem = item;
        hoveredPart = part;
        repaint();
    }
    setMouseCursor (part >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (part < 0)
        tooltip = {};
    else if (part == 0)
        tooltip = "Preview";
    else if (part <= 2)
        tooltip = decks.autoMix.run() ? juce::String ("During auto-mix: load onto the free deck to make it the next track")
                                      : juce::String (part == 1 ? "Load to deck A" : "Load to deck B");
    else
    {
        const int k = part - 9;
        tooltip = "Rate " + juce::String (k) + " star" + (k == 1 ? "" : "s") + " (click the same star again to clear)";
    }
}

void DeckSidePanel::LibraryList::mouseExit (const juce::MouseEvent&)
{
    // Both must be cleared, or the last row would keep its highlight after the pointer has left.
    hoveredItem = hoveredPart = -1;
    repaint();
}

// A click anywhere on an item selects it, and a click on one of its controls also carries out that
// action.
void DeckSidePanel::LibraryList::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a drag must not also select, load or rate the track.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const int i = itemAt (e.position);
    if (i < 0)
        return;
    const auto* t = decks.library.library().track (items[i]);
    if (t == nullptr)
        return;
    const auto id = t->id;
    decks.controllers.setBrowseSelection (id);
    const int part = partAt (e.position);
    if (part >= 10 && part <= 14)
    {
        const int k = part - 9;
        // Clicking the star that equals the current rating clears it: with a rating of 3, star 3
        // gives 0 and star 4 gives 4.
        decks.library.rate (id, t->rating == k ? 0 : k);
        if (onRated)
            onRated();
    }
    else if (part == 1 || part == 2)
        decks.loader.userLoad (id, part - 1);
    else if (part == 0)
        decks.library.togglePreview (id);
    repaint();
}

void DeckSidePanel::LibraryList::mouseDrag (const juce::MouseEvent& e)
{
    if (juce::roundToInt (e.getDistanceFromDragStart()) < 6)
        return;
    // The item is taken from where the button went down, since after 6 px the pointer may already
    // be over its neighbour.
    const int i = itemAt (e.mouseDownPosition);
    if (i >= 0)
        startTrackDrag (this, decks.library.library().track (items[i]));
}

//==============================================================================
// Header

DeckSidePanel::LibraryHeader::LibraryHeader (LibraryList& l) : list (l) {}

// Finds the sort for the title under the point, or nothing over the number, artwork and load key
// columns. The columns are worked out from the header's own width, so they line up with the rows
// only while both are equally wide.
std::optional<ombrex::Browse::Sort> DeckSidePanel::LibraryHeader::sortAt (juce::Point<float> p) const
{
    using ombrex::Browse::Sort;
    const auto c = ombrex::Browse::columnsFor (getLocalBounds().toFloat());
    const std::pair<Column, Sort> order[] = { { Column::title, Sort::title },   { Column::artist, Sort::artist },
                                              { Column::tempo, Sort::bpm },     { Column::keyColumn, Sort::key },
                                              { Column::duration, Sort::time }, { Column::genre, Sort::genre },
                                              { Column::energy, Sort::energy }, { Column::rating, Sort::rating } };
    for (const auto& [column, sort] : order)
        if (! c[column].isEmpty() && c[column].expanded (4.0f, 0.0f).contains (p))
            return sort;
    return std::nullopt;
}

void DeckSidePanel::LibraryHeader::paint (juce::Graphics& g)
{
    using ombrex::Browse::Sort;
    if (list.items.isEmpty())
        return;
    g.setColour (Theme::faceLine);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    const auto font = Theme::font (12.5f, Theme::Medium);
    g.setFont (font);
    const auto c = ombrex::Browse::columnsFor (getLocalBounds().toFloat());
    g.setColour (Theme::textSecondary);
    g.drawText ("#", c[Column::number], juce::Justification::centred, false);
    const std::pair<Column, Sort> titles[] = { { Column::title, Sort::title },   { Column::artist, Sort::artist },
                                               { Column::tempo, Sort::bpm },     { Column::keyColumn, Sort::key },
                                               { Column::duration, Sort::time }, { Column::genre, Sort::genre },
                                               { Column::energy, Sort::energy }, { Column::rating, Sort::rating } };
    for (const auto& [column, sort] : titles)
    {
        const auto box = c[column];
        if (box.isEmpty())
            continue;
        const auto title = ombrex::Browse::sortTitle (sort);
        // Suggestions don't follow list.order, so no title is marked as the current sort while
        // they are shown.
        const bool current = ! list.suggestionMode && list.order.key == sort;
        g.setColour (current ? Theme::textPrimary : hover == sort ? Theme::label : Theme::textSecondary);
        g.drawText (title, box, juce::Justification::centredLeft, true);
        if (current)
        {
            const float x0 = box.getX() + font.getStringWidthFloat (title) + 5.0f, cy = box.getCentreY();
            // Here b is the base and t the tip. As y grows downwards, ascending puts the tip at cy
            // - 2, so the arrow points up.
            const float b = list.order.ascending ? cy + 2.0f : cy - 2.0f, t = list.order.ascending ? cy - 2.0f : cy + 2.0f;
            juce::Path arrow;
            arrow.addTriangle (x0, b, x0 + 6.0f, b, x0 + 3.0f, t);
            g.setColour (Theme::actionRed.brighter (0.3f));
            g.fillPath (arrow);
        }
    }
}

void DeckSidePanel::LibraryHeader::mouseMove (const juce::MouseEvent& e)
{
    // Titles don't react in suggestion mode, which matches mouseUp() ignoring clicks then.
    const auto s = list.suggestionMode ? std::nullopt : sortAt (e.position);
    setMouseCursor (s ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (s != hover)
    {
        hover = s;
        repaint();
    }
}

void DeckSidePanel::LibraryHeader::mouseExit (const juce::MouseEvent&)
{
    hover.reset();
    repaint();
}

void DeckSidePanel::LibraryHeader::mouseUp (const juce::MouseEvent& e)
{
    using ombrex::Browse::Sort;
    if (list.suggestionMode)
        return;
    const auto s = sortAt (e.position);
    if (! s)
        return;
    // A second click on the same title turns the order round. A new title starts ascending, except
    // energy and rating, which start with the highest.
    if (*s == list.order.key)
        list.order.ascending = ! list.order.ascending;
    else
    {
        list.order.key = *s;
        list.order.ascending = ! (*s == Sort::energy || *s == Sort::rating);
    }
    list.decks.settings.setValue ("decks.librarySort", list.order.text());
    // The present search text is passed back in, so sorting again keeps the search.
    list.update (list.searchText);
    repaint();
}
