/*
 * Lists the library's tracks that match a search, so that they can be previewed, added to the end
 * of the mix or dragged onto its timeline. The panel keeps a cached list of track ids in title
 * order, and the rows inside its viewport draw and hit-test from that list. Resizing or a new
 * search only sets the height from a count; the order is worked out when something first asks for
 * the rows. After a library change the cache is patched if the library can name the changed
 * tracks, and otherwise made again. The preview state is also cached, and syncPreview has to be
 * called for the buttons to follow the player.
 */
#include "mix_ui/MixLibraryBrowser.h"
#include "audio/PreviewPlayer.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "library_ui/TrackDrag.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <algorithm>
#include <unordered_set>

MixLibraryBrowser::Rows::Rows (MixLibraryBrowser& o) : owner (o) {}

// Cuts fixed columns from both ends of the row and leaves the rest to the title. Painting, clicks,
// tooltips and named parts all use this one layout, so a change here moves them together.
MixLibraryBrowser::Rows::Columns MixLibraryBrowser::Rows::columns (int row) const
{
    auto r = juce::Rectangle<int> (0, rowHeight * row, getWidth(), rowHeight).reduced (14, 0);
    // Takes no more than is left, so a narrow panel gives empty columns instead of negative
    // widths.
    auto left = [&r] (int n) { return r.removeFromLeft (juce::jmin (n, r.getWidth())); };
    auto right = [&r] (int n) { return r.removeFromRight (juce::jmin (n, r.getWidth())); };
    Columns c;
    c.preview = left (26);
    left (8);
    c.artwork = left (28);
    left (10);
    c.add = right (70);
    right (10);
    c.duration = right (40);
    right (10);
    c.match = right (16);
    right (10);
    c.key = right (40);
    right (10);
    c.tempo = right (46);
    right (10);
    // The artist gets 35 % of what remains, up to 140 pixels. In an 800 pixel row 438 remain: the
    // artist takes 140 and the title 288. In a 500 pixel row 138 remain, which gives 48 and 80.
    c.artist = right (juce::jmin ((int) (0.35 * r.getWidth()), 140));
    right (10);
    c.title = r;
    return c;
}

void MixLibraryBrowser::Rows::paint (juce::Graphics& g)
{
    const auto& listed = owner.listedIds();
    // The key of the mix's last track, which the rows are matched against; it stays empty without
    // a mix, entries or a known track.
    std::optional<ombrex::MusicalKey> lastKey;
    const auto* mix = owner.controller.mix();
    if (mix != nullptr && ! mix->entries.empty())
        if (const auto* last = owner.controller.library().track (mix->entries.back().track))
            lastKey = last->key();
    const auto clip = g.getClipBounds();
    // Limits the work to rows inside the clip. A clip from 2.5 to 5.5 row heights paints rows 2 to
    // 5, since `end` is exclusive.
    const auto first = juce::jmax (0, clip.getY() / rowHeight);
    const auto end = juce::jmin ((int) listed.size(), clip.getBottom() / rowHeight + 1);
    for (int i = first; i < end; ++i)
    {
        const auto* track = owner.controller.library().track (listed[(size_t) i]);
        // An id the library doesn't know leaves its row blank; the rows below keep their places,
        // so clicks still match.
        if (track == nullptr)
            continue;
        const auto& t = *track;
        const auto y = rowHeight * i;
        const auto c = columns (i);
        if (i == hoverRow)
        {
            g.setColour (juce::Colour (0x0affffff));
            g.fillRoundedRectangle (4.0f, (float) y + 1.0f, (float) juce::jmax (0, getWidth() - 8), 32.0f, 6.0f);
        }
        else if (i % 2 == 1)
        {
            g.setColour (juce::Colour (0x04ffffff));
            g.fillRect (0, y, getWidth(), rowHeight);
        }
        // The highlight also covers the margin left of the button, while a click counts only
        // inside the preview column.
        const auto previewHovered = i == hoverRow && lastPointer.x < (float) c.preview.getRight();
        LibraryDrawing::previewButton (g, c.preview.toFloat().withSizeKeepingCentre (22.0f, 22.0f),
                                       owner.previewPlaying && owner.previewId == t.id, previewHovered);
        Artwork::drawTrack (g, c.artwork.toFloat().withSizeKeepingCentre (26.0f, 26.0f), owner.controller.artwork(), t.id);

        g.setFont (Theme::font (13.5f, Theme::Medium));
        g.setColour (juce::Colours::white);
        g.drawText (t.title, c.title, juce::Justification::centredLeft, true);
        g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xd9));
        g.drawText (t.artist, c.artist, juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white);
        g.drawText (t.bpm ? juce::String (*t.bpm, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), c.tempo,
                    juce::Justification::centred, true);
        g.drawText (t.keyText, c.key, juce::Justification::centred, true);
        g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0xe6));
        g.drawText (t.durationText(), c.duration, juce::Justification::centred, true);

        // The mark needs a key on both sides; without one the column stays empty, which differs
        // from the open ring for keys that don't match.
        if (const auto key = t.key(); lastKey && key)
        {
            const auto dot = c.match.toFloat().withSizeKeepingCentre (14.0f, 14.0f);
            if (key->isCompatible (*lastKey))
            {
                g.setColour (Theme::ledGreen);
                g.fillEllipse (dot);
                Icons::draw (g, Icons::Check, dot.reduced (2.5f), Theme::face, 2.0f);
            }
            else
            {
                g.setColour (Theme::labelDim);
                g.drawEllipse (dot.reduced (0.75f), 1.4f);
            }
        }

        const auto hovered = i == hoverRow && c.add.toFloat().contains (lastPointer);
        const auto pill = c.add.toFloat().withSizeKeepingCentre ((float) c.add.getWidth(), 24.0f);
        g.setGradientFill (juce::ColourGradient::vertical (hovered ? Theme::raisedHigh.brighter (0.1f) : Theme::raisedHigh,
                                                           pill.getY(), Theme::raised.darker (0.15f), pill.getBottom()));
        g.fillRoundedRectangle (pill, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (hovered ? 0.16f : 0.09f));
        g.drawRoundedRectangle (pill.reduced (0.5f), 6.0f, 1.0f);
        const auto again = owner.inMix (t);
        const juce::String label = again ? "Again" : "Add";
        const auto colour = Theme::textPrimary.withAlpha (again ? 0.7f : 1.0f);
        const auto font = Theme::font (11.0f, Theme::ExtraBold);
        const auto labelW = (float) font.getStringWidth (label);
        // Centres icon and label as one group: 11 pixels of icon, 5 of gap, then the text. A label
        // 24 pixels wide makes a group of 40 that starts 20 left of the centre.
        const auto groupX = pill.getCentreX() - (labelW + 16.0f) / 2.0f;
        Icons::draw (g, Icons::Plus, { groupX, pill.getCentreY() - 5.5f, 11.0f, 11.0f }, colour, 2.2f);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (label, juce::Rectangle<float> (groupX + 16.0f, pill.getY() + 1.0f, labelW + 2.0f, 22.0f),
                    juce::Justification::centredLeft, false);
    }
}

void MixLibraryBrowser::Rows::mouseMove (const juce::MouseEvent& e)
{
    // Repaints even within the same row, because the button highlights depend on where in the row
    // the pointer is.
    lastPointer = e.position;
    if (const auto row = e.y / rowHeight; row != hoverRow)
        hoverRow = row;
    repaint();
}

void MixLibraryBrowser::Rows::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

std::vector<NamedPart> MixLibraryBrowser::Rows::namedParts() const
{
    // Index i is also the row number, which is why filtered() keeps a null for an unknown track
    // instead of leaving it out.
    std::vector<NamedPart> parts;
    const auto listed = owner.filtered();
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] != nullptr)
            parts.push_back ({ (owner.inMix (*listed[i]) ? "Again: " : "Add: ") + listed[i]->title, columns ((int) i).add });
    return parts;
}

juce::String MixLibraryBrowser::Rows::getTooltip()
{
    const auto c = columns ((int) lastPointer.y / rowHeight);
    if (c.add.toFloat().contains (lastPointer))
        return "Add to the end of the mix";
    if (c.preview.toFloat().contains (lastPointer))
        return "Preview";
    return "Drag onto the timeline to add";
}

void MixLibraryBrowser::Rows::mouseDown (const juce::MouseEvent& e)
{
    // Remembers the row for both outcomes: a drag carries this row's track, and a click counts
    // only if it is released on the same row.
    pressRow = e.y / rowHeight;
    dragStarted = false;
}

void MixLibraryBrowser::Rows::mouseDrag (const juce::MouseEvent& e)
{
    // A drag begins at more than 5 pixels, so a slightly shaky click remains a click, and it
    // begins only once per press.
    if (dragStarted || juce::roundToInt (e.getDistanceFromDragStart()) <= 5)
        return;
    const auto* track = owner.listedTrack (pressRow);
    if (track == nullptr)
        return;
    // The flag is set only when a container takes the drag; without one, the release can still
    // count as a click.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        dragStarted = true;
        container->startDragging (TrackDrag::describe ({ track->id }), this, LibraryDrawing::dragImage (*track));
    }
}

void MixLibraryBrowser::Rows::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a drag must not also press a button.
    if (dragStarted)
        return;
    const auto i = e.y / rowHeight;
    // The test for a negative y is needed because integer division rounds towards zero: y -5 would
    // otherwise count as row 0.
    const auto* listed = e.y < 0 || i != pressRow ? nullptr : owner.listedTrack (i);
    if (listed == nullptr)
        return;
    const auto id = listed->id;
    const auto c = columns (i);
    if (c.preview.contains (e.getPosition()))
        owner.controller.togglePreview (id, juce::File (listed->path));
    else if (c.add.contains (e.getPosition()))
        owner.controller.addTracks ({ id });
    else
        return;
    // Takes in the player's state at once, so the preview button changes without waiting for the
    // next call from outside.
    owner.syncPreview();
}

//==============================================================================
MixLibraryBrowser::MixLibraryBrowser (MixEditorController& c) : controller (c), rowsComponent (*this)
{
    setComponentID ("mix_browser");
    // Spaces around the text are dropped, so typing only spaces lists the whole library.
    search.onChange = [this] (const juce::String& text) {
        searchText = text.trim();
        update();
    };
    addAndMakeVisible (search);
    view.setScrollBarsShown (true, false);
    // The viewport is told not to delete the rows, as they are a member of this panel.
    view.setViewedComponent (&rowsComponent, false);
    addAndMakeVisible (view);
}

MixLibraryBrowser::~MixLibraryBrowser() = default;

bool MixLibraryBrowser::inMix (const ombrex::Track& track) const
{
    const auto* mix = controller.mix();
    return mix != nullptr
        && std::any_of (mix->entries.begin(), mix->entries.end(), [&track] (const auto& e) { return e.track == track.id; });
}

bool MixLibraryBrowser::keeps (const ombrex::Track& t) const
{
    // Title and artist match on a part of the text in either case, but the key has to match as a
    // whole: "8a" finds tracks in 8A, while "8" finds none by key.
    return searchText.isEmpty() || t.title.containsIgnoreCase (searchText) || t.artist.containsIgnoreCase (searchText)
        || t.keyText == searchText.toUpperCase();
}

namespace
{
/// Natural title order; equal titles keep their order in the library (pointers into one list).
bool listedBefore (const ombrex::Track* a, const ombrex::Track* b)
{
    // Natural order puts "Track 2" before "Track 10". The pointer comparison settles equal titles,
    // so sorting and the later binary search agree on one order; it holds only for tracks in the
    // same array.
    const auto order = a->title.compareNatural (b->title);
    return order != 0 ? order < 0 : a < b;
}
}

// The change count shows announced changes; the array's address and size also catch edits to the
// track list that were not announced.
bool MixLibraryBrowser::listingCurrent() const
{
    const auto& library = controller.library();
    return listing.made && listing.search == searchText && listing.changes == library.changeCount()
        && listing.tracks == library.tracks().data() && listing.size == library.tracks().size();
}

// Sorts pointers but keeps only ids, since the pointers would not outlive a change to the
// library's list. The caller records what the listing was made from.
void MixLibraryBrowser::makeListing() const
{
    std::vector<const ombrex::Track*> out;
    for (const auto& t : controller.library().tracks())
        if (keeps (t))
            out.push_back (&t);
    std::sort (out.begin(), out.end(), listedBefore);
    listing.ids.clear();
    listing.ids.reserve (out.size());
    for (const auto* t : out)
        listing.ids.push_back (t->id);
}

// Takes the named tracks out of the listing and puts those that still match back at their new
// places, without sorting the rest. It may return false with the ids half changed, so a false has
// to be followed by makeListing.
bool MixLibraryBrowser::moveChangedRows() const
{
    // Only a change that named its tracks, taken in against the same search text; a
    // listing that plain edits of the track list made stale is made whole.
    const auto& library = controller.library();
    if (! listing.made || listing.search != searchText || listing.changes == library.changeCount())
        return false;
    // Without a value the library can't name what changed, and only a full rebuild is right.
    const auto changed = library.tracksChangedSince (listing.changes);
    if (! changed.has_value())
        return false;
    const std::unordered_set<juce::String> named (changed->begin(), changed->end());
    std::erase_if (listing.ids, [&named] (const juce::String& id) { return named.count (id) > 0; });
    // Holds the remaining tracks in the same order as listing.ids, so a position found in one is
    // valid in the other.
    std::vector<const ombrex::Track*> rest;
    rest.reserve (listing.ids.size());
    for (const auto& id : listing.ids)
        if (const auto* t = library.track (id))
            rest.push_back (t);
        else
            return false; // a track went away unannounced
    for (const auto& id : *changed)
        if (const auto* t = library.track (id); t != nullptr && keeps (*t))
        {
            // Inserts at the same index in both lists: with A, C and D left, B goes to index 1.
            // Keeping them in step makes the next search right too.
            const auto at = std::upper_bound (rest.begin(), rest.end(), t, listedBefore);
            listing.ids.insert (listing.ids.begin() + (at - rest.begin()), id);
            rest.insert (at, t);
        }
    return true;
}

// Brings the cache up to date when needed and returns it. The reference is to the cache itself, so
// a later call may change what it shows.
const std::vector<juce::String>& MixLibraryBrowser::listedIds() const
{
    if (listingCurrent())
        return listing.ids;
    // Tracks added to the list unannounced besides named changes show in the count.
    if (! moveChangedRows() || (searchText.isEmpty() && listing.ids.size() != controller.library().tracks().size()))
        makeListing();
    // Records the state the ids now stand for, whether they were patched or rebuilt;
    // listingCurrent compares against exactly these values.
    const auto& library = controller.library();
    listing.made = true;
    listing.search = searchText;
    listing.changes = library.changeCount();
    listing.tracks = library.tracks().data();
    listing.size = library.tracks().size();
    return listing.ids;
}

std::vector<const ombrex::Track*> MixLibraryBrowser::filtered() const
{
    std::vector<const ombrex::Track*> out;
    for (const auto& id : listedIds())
        out.push_back (controller.library().track (id));
    return out;
}

int MixLibraryBrowser::listedCount() const
{
    // Counts without ordering or touching the cache. It uses the same keeps() test as the listing,
    // so the height set from it fits the rows painted later.
    if (listingCurrent())
        return (int) listing.ids.size();
    if (searchText.isEmpty())
        return (int) controller.library().tracks().size();
    const auto& tracks = controller.library().tracks();
    return (int) std::count_if (tracks.begin(), tracks.end(), [this] (const auto& t) { return keeps (t); });
}

const ombrex::Track* MixLibraryBrowser::listedTrack (int row) const
{
    const auto& ids = listedIds();
    // Null for a row above or below the list, and for an id the library no longer has, so callers
    // test only the pointer.
    return row >= 0 && row < (int) ids.size() ? controller.library().track (ids[(size_t) row]) : nullptr;
}

void MixLibraryBrowser::update()
{
    // Sized from the count alone: the rows are ordered when they are first painted.
    rowsComponent.setSize (view.getMaximumVisibleWidth(), Rows::rowHeight * listedCount());
    // Setting an unchanged size repaints nothing, yet a new search can give as many rows with
    // other tracks in them.
    rowsComponent.repaint();
    repaint();
}

bool MixLibraryBrowser::syncPreview()
{
    const auto& preview = controller.preview();
    // Returns whether anything changed, and repaints the rows only then, so it is cheap to call
    // often.
    if (preview.previewedId() == previewId && preview.isPlaying() == previewPlaying)
        return false;
    previewId = preview.previewedId();
    previewPlaying = preview.isPlaying();
    rowsComponent.repaint();
    return true;
}

void MixLibraryBrowser::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    Theme::silk (g, "Add tracks", juce::Rectangle<int> (14, 0, titleColumn, headerHeight).toFloat(),
                 juce::Justification::centredLeft, Theme::textPrimary, 11.0f);
    const auto* mix = controller.mix();
    if (mix != nullptr && ! mix->entries.empty())
        if (const auto* last = controller.library().track (mix->entries.back().track);
            last != nullptr && last->keyText.isNotEmpty())
        {
            auto area = juce::Rectangle<float> (14.0f + (float) titleColumn, 0.0f,
                                                (float) juce::jmax (0, getWidth() - 28 - titleColumn), (float) headerHeight);
            // The key chip goes at the right end first; the text then ends 4 pixels before it,
            // however wide the chip turned out.
            const auto chip = Theme::keyChip (g, last->keyText, area, juce::Justification::centredRight);
            area.removeFromRight (chip + 4.0f);
            g.setColour (Theme::labelDim);
            g.setFont (Theme::font (12.0f));
            g.drawText ("Matches after " + last->title + ": ", area, juce::Justification::centredRight, true);
        }
    g.setColour (Theme::faceLine);
    g.fillRect (0, 38, getWidth(), 1);
}

void MixLibraryBrowser::resized()
{
    // For a panel of 800 by 240, W is 772, the search field starts at x 110 and is 338 wide, and
    // the rows get 193 pixels of height below the header line. The limits keep sizes from going
    // negative in a very small panel.
    const auto W = juce::jmax (0, getWidth() - 28);
    headerHeight = juce::jmin (getHeight(), 38);
    titleColumn = juce::jmin (W, 96);
    search.setBounds (14 + titleColumn, (headerHeight - 28) / 2, juce::jmin ((W - titleColumn) / 2, 360), 28);
    view.setBounds (0, headerHeight + 1, getWidth(), juce::jmax (0, getHeight() - headerHeight - 1 - 8));
    // Comes last because the rows take their width from the view's visible width, which has just
    // been set.
    update();
}
