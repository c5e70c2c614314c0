// Painting of the Find music result rows from their layout and the page's live state.
// Message thread.
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/FindMusicResults.h"
#include "library_ui/FindMusicView.h"
#include "audio/PreviewPlayer.h"
#include "artwork/ArtworkCache.h"
#include "online/StoreAccount.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <optional>

namespace
{
using Source = ombrex::OnlineTrack::Source;

// Colour and font are set on the shared graphics context and stay set after the call, so a caller
// that goes on drawing sets its own colour first. The last argument of drawText shortens text too
// long for the rectangle with an ellipsis.
void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, const juce::Font& font, juce::Colour colour,
           juce::Justification j)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (s, r, j, true);
}

/// A licence pill; its colour follows the licence as the result names it (a store chip shows
/// it in capitals, where "LICENCE" itself would read as non-commercial).
void drawChip (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, const juce::String& licence)
{
    g.setColour (FindMusicResults::restrictedLicence (licence) ? Theme::fx : Theme::ledGreen);
    // A corner radius of half the height turns both ends into semicircles: a chip 16 px high gets
    // a radius of 8.
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
    text (g, label, r, Theme::font (10.0f, Theme::SemiBold), juce::Colours::black.withAlpha ((juce::uint8) 0xbf),
          juce::Justification::centred);
}

// Draws the glyph and label as one group centred in the button, or the label alone when there is
// no glyph. The button does no hit test of its own: the caller works out `hovered`, which here
// only raises the fill from 0.92 to full opacity.
void drawGreenButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, std::optional<Icons::Name> glyph,
                      bool hovered)
{
    g.setColour (Theme::deckB.withAlpha (hovered ? 1.0f : 0.92f));
    g.fillRoundedRectangle (r, 5.0f);
    const auto font = Theme::font (11.0f, Theme::SemiBold);
    const float w = font.getStringWidthFloat (label);
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
    if (glyph)
    {
        // The 16 px added to the label are the 12 px glyph box plus the 4 px gap removed below, so
        // what is left of the group is exactly the label's width. A 50 px label gives a 66 px
        // group.
        auto group = juce::Rectangle<float> (w + 16.0f, r.getHeight()).withCentre (r.getCentre());
        const auto glyphBox = group.removeFromLeft (12.0f).withSizeKeepingCentre (12.0f, 12.0f);
        g.setColour (ink);
        // The circle is drawn around the glyph, which is inset by 2.5 px to fit inside it.
        g.drawEllipse (glyphBox.reduced (0.5f), 1.4f);
        Icons::draw (g, *glyph, glyphBox.reduced (2.5f), ink, 1.6f);
        group.removeFromLeft (4.0f);
        text (g, label, group, font, ink, juce::Justification::centredLeft);
    }
    else
        text (g, label, juce::Rectangle<float> (w, r.getHeight()).withCentre (r.getCentre()), font, ink,
              juce::Justification::centredLeft);
}

// A green tick and label. The tick is centred in a slot `n` wide at the left of `r`, then moved
// right by `d`; the label starts `textGap` after the slot. With 30, 10 and 4 the 12 px tick covers
// 19 to 31 and the label starts at 34, so a change to one of the three numbers alters the gap
// between tick and text.
void inLibraryMark (juce::Graphics& g, juce::Rectangle<float> r, float n, float d, const juce::String& label,
                    const juce::Font& font, float textGap)
{
    auto rest = r;
    const auto slot = rest.removeFromLeft (std::min (n, r.getWidth()));
    Icons::draw (g, Icons::Check, juce::Rectangle<float> (12.0f, 12.0f).withCentre (slot.getCentre()).translated (d, 0.0f),
                 Theme::ledGreen, 1.8f);
    rest.removeFromLeft (std::min (textGap, rest.getWidth()));
    text (g, label, rest, font, Theme::ledGreen, juce::Justification::centredLeft);
}

/** A result's cover from the artwork cache, or while there is none a placeholder fill with
    the glyph (none for a null glyph) drawn inset by `inset`. */
void drawCover (juce::Graphics& g, ArtworkCache& covers, juce::Rectangle<float> r, const juce::String& url, float corner,
                std::optional<Icons::Name> glyph, float inset)
{
    // An empty address never reaches the cache. This runs on each paint of the row, so the
    // placeholder gives way to the cover on the first paint after the cache returns a valid image.
    // `corner` rounds the placeholder only; Artwork::draw is not given it.
    const auto image = url.isNotEmpty() ? covers.remote (url) : juce::Image();
    if (image.isValid())
    {
        Artwork::draw (g, r, image);
        return;
    }
    g.setColour (Theme::faceRaised);
    g.fillRoundedRectangle (r, corner);
    if (glyph)
        Icons::draw (g, *glyph, r.reduced (inset), Theme::labelDim, 1.5f);
}

// Empty parts are dropped before joining, so a missing artist or year leaves no stray separator:
// "Ann", "" and "2019" become two parts with a single middle dot between them. Callers can
// therefore pass fields without checking them first.
juce::String joined (std::initializer_list<juce::String> parts)
{
    juce::StringArray kept;
    for (const auto& p : parts)
        if (p.isNotEmpty())
            kept.add (p);
    return kept.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

/// The title over the second line in a text rectangle.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> titleAndSecond (juce::Rectangle<float> t)
{
    // A 40 px high rectangle gives a split of 21: the title takes the top 20 px, and the second
    // line starts at 22 and is 18 px high. The min and max keep both heights from going negative
    // when the rectangle is empty. storePreviewArea computes the same split, so the two have to
    // change together.
    const float split = std::min (t.getHeight(), std::floor (t.getHeight() / 2.0f) + 1.0f);
    return { t.withHeight (std::max (0.0f, split - 1.0f)),
             juce::Rectangle<float> (t.getX(), t.getY() + split + 1.0f, t.getWidth(),
                                     std::max (0.0f, t.getHeight() - split - 1.0f)) };
}
}

void FindMusicResults::paint (juce::Graphics& g)
{
    // Rows outside the clip are skipped, so the narrow repaints asked for by followPreview redraw
    // just the rows they touch, not the whole list.
    const auto clip = g.getClipBounds();
    for (size_t j = 0; j < rows.size(); ++j)
        if (rows[j].y <= clip.getBottom() && rows[j].y + rows[j].height >= clip.getY())
            paintRow (g, rows[j], (int) j == hover);
}

// Picks the painter by the row's kind and, for tracks, by source, then adds the separator. `row`
// must be an element of `rows` itself, not a copy, because its index is taken from its address
// further down.
void FindMusicResults::paintRow (juce::Graphics& g, const Row& row, bool hovered)
{
    const auto l = layout (row);
    // Where the pointer was last seen over the list: asking the display each paint would
    // cost a round trip to it for every row drawn, a few times a second while a preview plays.
    const auto pointer = pointerAt;
    const float W = (float) getWidth();
    if (row.kind == Row::Kind::loadMore)
        text (g, "Load more", l.text, Theme::font (14.0f), Theme::transport.withAlpha (hovered ? 1.0f : 0.85f),
              juce::Justification::centred);
    else if (row.kind == Row::Kind::emptyItem)
        text (g, "No playable audio files in this item (it may only offer a ZIP).",
              { 60.0f, (float) row.y, std::max (0.0f, W - 60.0f), (float) row.height }, Theme::font (11.5f), Theme::labelDim,
              juce::Justification::centredLeft);
    else if (row.kind == Row::Kind::item)
        paintItem (g, row, l, pointer, hovered);
    else if (row.track != nullptr && row.track->source == Source::store)
        paintStore (g, row, l, pointer, hovered);
    else
        paintTrack (g, row, l, pointer, hovered);

    // The distance from the start of the vector is the row's index; it is needed to look at the
    // row that follows.
    const auto index = (size_t) (&row - rows.data());
    const bool last = index + 1 >= rows.size();
    // No line is drawn above a child row, so an opened item and its files read as one block.
    // `last` is tested first, which keeps the lookup of the next row inside the vector.
    const bool separator = row.kind != Row::Kind::loadMore && (last || ! rows[index + 1].child);
    if (separator)
    {
        g.setColour (Theme::faceLine);
        g.fillRect (0.0f, (float) (row.y + row.height - 1), W, 1.0f);
    }
}

// Finds the first track row whose id is the one streaming. Item rows are passed over even if their
// id matches. The pointer leads into `rows`, so it must not be kept across a rebuild.
const FindMusicResults::Row* FindMusicResults::previewedRow() const
{
    // Without this check, a track with an empty id would count as playing whenever nothing is
    // streaming.
    if (view.now.streamingId.isEmpty())
        return nullptr;
    for (const auto& row : rows)
        if (row.track != nullptr && row.kind == Row::Kind::track && row.track->id == view.now.streamingId)
            return &row;
    return nullptr;
}

// Reduces the player's position to what can be seen, whole pixels and whole seconds, so that
// followPreview can compare two values for equality and skip ticks that would change nothing on
// screen. In a list 800 px wide, 7.5 s of a 30 s preview gives 200 and 7.
std::optional<std::pair<int, int>> FindMusicResults::previewProgress() const
{
    if (previewedRow() == nullptr)
        return std::nullopt;
    const auto& preview = view.appState.preview();
    const double length = preview.lengthSeconds(), at = juce::jmax (0.0, preview.positionSeconds());
    // A length of zero gives a share of 0 instead of a division by zero, and a position beyond the
    // length stops at the full width.
    const double share = length > 0.0 ? juce::jlimit (0.0, 1.0, at / length) : 0.0;
    return std::pair<int, int> { juce::roundToInt (share * getWidth()), (int) at };
}

// Compares the live progress with what was last drawn and repaints the smallest area that covers
// the difference. It is called repeatedly while a preview plays, so the usual case has to stay
// cheap.
bool FindMusicResults::followPreview()
{
    const auto now = previewProgress();
    // Two empty values compare equal, so nothing is repainted while no result of the list plays.
    if (now == drawnProgress)
        return false;
    // While it plays on, only what moved: the stretch of the line between where it was
    // drawn and where it is now, or a song store's preview time and bar; the list when a
    // preview starts or ends.
    const auto* row = previewedRow();
    // Both values are present only while a preview carries on. If just one is, a preview has begun
    // or ended, and the play button and row background change as well, so the whole list is
    // repainted.
    if (row != nullptr && now.has_value() && drawnProgress.has_value())
    {
        // A store row shows the seconds as text, so its whole preview area is redrawn, rounded
        // outwards to whole pixels. Other rows show only the line: when just the second has
        // changed, nothing is repainted for them.
        if (row->track->source == Source::store)
            repaint (storePreviewArea (layout (*row)).getSmallestIntegerContainer());
        else if (now->first != drawnProgress->first)
        {
            // Taking the smaller and larger end also covers a position that has jumped back. Going
            // from 200 to 203 repaints 3 px from x 200; going from 203 to 0 repaints the 203 px to
            // be cleared.
            const int from = std::min (now->first, drawnProgress->first), to = std::max (now->first, drawnProgress->first);
            repaint (previewLine (*row).withX (from).withWidth (to - from));
        }
    }
    else
        repaint();
    // repaint only queues the work, so the paint that follows already reads this new value. It is
    // stored even when no pixel moved, or the same change of second would be reported again on the
    // next call.
    drawnProgress = now;
    return true;
}

juce::Rectangle<int> FindMusicResults::previewLine (const Row& row) const
{
    // The line is 2 px high and ends 1 px above the row's bottom, which is where paintRow puts the
    // separator. For a row at y 100 with height 50, the line covers 147 and 148 and the separator
    // 149.
    return { 0, row.y + row.height - 3, getWidth(), 2 };
}

// Used both to draw the time and bar and to repaint them, so what followPreview invalidates
// matches what paintStore draws. A text rectangle 40 px high gives a split of 21, a top of 24 and
// a height of 14, the upper limit; a lower rectangle shrinks it, down to zero.
juce::Rectangle<float> FindMusicResults::storePreviewArea (const Layout& l)
{
    const auto T = l.text;
    const float split = std::min (T.getHeight(), std::floor (T.getHeight() / 2.0f) + 1.0f);
    const float top = T.getY() + split + 3.0f;
    return { T.getX(), top, T.getWidth(), std::min (14.0f, std::max (0.0f, T.getBottom() - top)) };
}

void FindMusicResults::paintPreviewProgress (juce::Graphics& g, const Row& row)
{
    // As the library's preview bar: how far the preview has played, along the row, as
    // followPreview last saw it (it repaints the stretch that moved).
    const auto progress = drawnProgress.has_value() ? drawnProgress : previewProgress();
    if (! progress.has_value())
        return;
    const auto line = previewLine (row).toFloat();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (line);
    g.setColour (Theme::deckB);
    g.fillRect (line.withWidth ((float) progress->first));
}

// Draws the round play button in its state: a spinner while the stream loads, a stop sign while it
// plays, otherwise the play sign. Loading is tested first, so it wins if the id is both loading
// and streaming.
void FindMusicResults::paintPlay (juce::Graphics& g, const ombrex::OnlineTrack& t, juce::Rectangle<float> r,
                                  juce::Point<float> pointer, bool dimWithoutPreview)
{
    const bool playing = view.now.streamingId == t.id;
    // Brightness follows the state: full while playing, 0.75 under the pointer, 0.55 otherwise.
    // The hover test uses the whole rectangle, corners included, not just the circle.
    float alpha = playing ? 1.0f : r.contains (pointer) ? 0.75f : 0.55f;
    // This comes last so that it overrides the hover brightness: a result without a preview
    // address stays at 0.2. Store rows pass false and keep the normal brightness without an
    // address.
    if (dimWithoutPreview && t.previewURL.isEmpty())
        alpha = 0.2f;
    g.setColour (Theme::transport.withAlpha (alpha));
    g.fillEllipse (r);
    const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xb2);
    if (view.now.streamLoadingId == t.id)
        findmusic::spinner (g, r.reduced (6.0f), view.now.spinAngle, ink);
    else if (playing)
        Icons::draw (g, Icons::Stop, r.reduced (4.5f), ink, 1.6f);
    else
        Icons::draw (g, Icons::Play, r.reduced (4.5f).translated (0.8f, 0.0f), ink, 1.6f);
}

void FindMusicResults::paintItem (juce::Graphics& g, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered)
{
    const auto& t = *row.track;
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 8));
        g.fillRect (0.0f, (float) row.y, (float) getWidth(), (float) row.height);
    }
    // The chevron's points are offsets in this 10 px box, centred in its layout rectangle. It
    // points down when the item's id is in the page's expanded set and right when it is not.
    const auto c = juce::Rectangle<float> (10.0f, 10.0f).withCentre (l.chevron.getCentre());
    juce::Path chevron;
    if (view.now.expanded.count (t.id) > 0)
    {
        chevron.startNewSubPath (c.getX(), c.getY() + 3.0f);
        chevron.lineTo (c.getX() + 5.0f, c.getY() + 8.0f);
        chevron.lineTo (c.getX() + 10.0f, c.getY() + 3.0f);
    }
    else
    {
        chevron.startNewSubPath (c.getX() + 3.0f, c.getY());
        chevron.lineTo (c.getX() + 8.0f, c.getY() + 5.0f);
        chevron.lineTo (c.getX() + 3.0f, c.getY() + 10.0f);
    }
    g.setColour (Theme::labelDim);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    drawCover (g, view.appState.artwork(), l.art, t.artworkURL, 4.5f, std::nullopt, 0.0f);
    const auto [title, second] = titleAndSecond (l.text);
    text (g, t.title, title, Theme::font (14.5f, Theme::SemiBold), juce::Colours::white, juce::Justification::bottomLeft);
    // A year of 0 counts as unknown and becomes an empty string, which joined leaves out.
    text (g, joined ({ t.artist, t.genre, t.year != 0 ? juce::String (t.year) : juce::String() }), second, Theme::font (11.5f),
          Theme::labelDim, juce::Justification::topLeft);
    // The spinner marks the item being opened and sits in the action rectangle, where an item row
    // draws no button.
    if (view.now.expandingId == t.id)
        findmusic::spinner (g, l.action.withSizeKeepingCentre (14.0f, 14.0f), view.now.spinAngle, Theme::label);
    drawChip (g, l.chip, t.licence, t.licence);

    const bool over = l.open.contains (pointer);
    g.setColour (juce::Colours::white.withAlpha (over ? 0.12f : 0.06f));
    g.fillRoundedRectangle (l.open, 5.0f);
    const auto b = juce::Rectangle<float> (14.0f, 14.0f).withCentre (l.open.getCentre());
    g.setColour (over ? juce::Colours::white : Theme::label);
    g.drawRoundedRectangle (b, 3.0f, 1.3f);
    // Two strokes in one path: the shaft from the lower left to the upper right, then the head,
    // whose corner is the point where the shaft ends.
    juce::Path arrow;
    arrow.startNewSubPath (b.getX() + 4.5f, b.getY() + 9.5f);
    arrow.lineTo (b.getX() + 10.0f, b.getY() + 4.0f);
    arrow.startNewSubPath (b.getX() + 5.5f, b.getY() + 4.0f);
    arrow.lineTo (b.getX() + 10.0f, b.getY() + 4.0f);
    arrow.lineTo (b.getX() + 10.0f, b.getY() + 8.5f);
    g.strokePath (arrow, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void FindMusicResults::paintTrack (juce::Graphics& g, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered)
{
    const auto& t = *row.track;
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 8));
        g.fillRect (0.0f, (float) row.y, (float) getWidth(), (float) row.height);
    }
    // The row is built up from back to front: hover fill, play button, progress line, then cover
    // and text.
    paintPlay (g, t, l.play, pointer, true);
    if (view.now.streamingId == t.id)
        paintPreviewProgress (g, row);
    if (! row.child) // a result without a cover address shows sound bars; one still loading a plain fill
        drawCover (g, view.appState.artwork(), l.art, t.artworkURL, 4.0f,
                   t.artworkURL.isEmpty() ? std::optional<Icons::Name> (Icons::Waveform) : std::nullopt, 8.0f);
    const auto [title, second] = titleAndSecond (l.text);
    text (g, t.title, title, Theme::font (14.0f, Theme::SemiBold), juce::Colours::white, juce::Justification::bottomLeft);
    text (g, joined ({ t.artist, t.album }), second, Theme::font (11.5f), Theme::labelDim, juce::Justification::topLeft);
    if (t.duration)
        text (g, minutesSeconds (*t.duration), l.duration, Theme::font (14.0f), Theme::label, juce::Justification::centredRight);

    // The string is both the text to paint and the state that the branches below test, so a change
    // of wording in actionLabel has to be made in these comparisons too. In the chain at the end
    // of this method "(busy)" is a marker, drawn as a download button or a spinner and not as
    // text.
    const auto label = actionLabel (row);
    // Apple Music and Deezer rows have two buttons. The import state appears on the second one and
    // is read from the page's sets, not from the label. These rows return early, so they show no
    // format, licence chip or pad.
    if (t.source == Source::appleMusic || t.source == Source::deezer)
    {
        if (label.isNotEmpty())
            drawGreenButton (g, l.action, label,
                             t.source == Source::deezer ? std::optional<Icons::Name> (Icons::Globe) : std::nullopt,
                             l.action.contains (pointer));
        // The layout leaves this rectangle empty when the row has no second button.
        if (l.second.getWidth() > 0 && l.second.getHeight() > 0)
        {
            // The order matters: a finished import shows the tick even if the id is still listed
            // as importing, and an import that can be stopped gets the progress button before the
            // plain spinner is considered.
            if (view.now.imported.count (t.id) > 0)
                inLibraryMark (g, l.second, 24.0f, 4.0f, "In library", Theme::font (11.0f, Theme::SemiBold), 0.0f);
            else if (downloading (t))
                paintDownload (g, t, l.second, l.second.contains (pointer));
            else if (view.now.importing.count (t.id) > 0)
                findmusic::spinner (g, l.second.withSizeKeepingCentre (14.0f, 14.0f), view.now.spinAngle, Theme::label);
            else
                drawGreenButton (g, l.second, "Preview", Icons::Plus, l.second.contains (pointer));
        }
        return;
    }
    text (g, t.format.toUpperCase(), l.format, Theme::font (10.0f, Theme::SemiBold), Theme::labelDim,
          juce::Justification::centred);
    // Child rows carry neither cover nor licence chip; the item row above them shows both.
    if (! row.child)
        drawChip (g, l.chip, t.licence, t.licence);
    if (fitsSoundPad (t))
    {
        g.setColour (l.pad.contains (pointer) ? Theme::fx.brighter (0.2f) : Theme::fx);
        // Two rows of three small pads, 14.6 px wide (two steps of 5.2 plus 4.2) and 11 px high (6
        // plus 5). Half of that, give or take a fraction of a pixel, is taken from the centre to
        // find the top left corner.
        const auto origin = l.pad.getCentre() - juce::Point<float> (7.5f, 5.5f);
        for (int rowIndex = 0; rowIndex < 2; ++rowIndex)
            for (int column = 0; column < 3; ++column)
                g.fillRoundedRectangle (origin.x + 5.2f * (float) column, origin.y + 6.0f * (float) rowIndex, 4.2f, 5.0f, 1.0f);
    }
    if (label == "In library")
        inLibraryMark (g, l.action, 30.0f, 6.0f, label, Theme::font (11.0f, Theme::SemiBold), 0.0f);
    else if (label == "(busy)" && downloading (t))
        paintDownload (g, t, l.action, l.action.contains (pointer));
    else if (label == "(busy)")
        findmusic::spinner (g, l.action.withSizeKeepingCentre (14.0f, 14.0f), view.now.spinAngle, Theme::label);
    else if (label == "No download")
        text (g, label, l.action, Theme::font (11.5f), Theme::labelDim, juce::Justification::centred);
    else
        drawGreenButton (g, l.action, label, Icons::Import, l.action.contains (pointer));
}

// Call this only for a track that has an entry in the page's downloads, since the lookup takes one
// for granted; both painters test downloading first. `r` may be the action button or the second
// button.
void FindMusicResults::paintDownload (juce::Graphics& g, const ombrex::OnlineTrack& t, juce::Rectangle<float> r, bool hovered)
{
    // The button fills as the file arrives; under the pointer it offers to stop it.
    const auto progress = view.now.downloads.at (t.id);
    g.setColour (juce::Colours::white.withAlpha (hovered ? 0.14f : 0.06f));
    g.fillRoundedRectangle (r, 5.0f);
    const auto font = Theme::font (11.0f, Theme::SemiBold);
    if (hovered)
    {
        // Returning here hides the fill and the progress text for as long as the pointer is over
        // the button.
        text (g, "Cancel", r, font, juce::Colours::white, juce::Justification::centred);
        return;
    }
    // Without an announced length there is no share to draw, so the button keeps its plain
    // background and the text gives the bytes received. The test also prevents a division by zero.
    if (progress.announced > 0)
    {
        // Clamped because more bytes can arrive than were announced. With 420 of 1000 bytes, a
        // button 80 px wide is filled to 33.6 px.
        const auto share = (float) juce::jlimit (0.0, 1.0, (double) progress.received / (double) progress.announced);
        g.setColour (Theme::deckB.withAlpha (0.3f));
        g.fillRoundedRectangle (r.withWidth (r.getWidth() * share), 5.0f);
    }
    const auto label = progressText (progress.received, progress.announced);
    // The 5 px are the gap between spinner and text. A 30 px label gives 35, so the group is 49 px
    // wide with the spinner's 14; with no label yet, the spinner sits alone in the centre. The min
    // below keeps the group inside a narrow button.
    const float w = label.isEmpty() ? 0.0f : font.getStringWidthFloat (label) + 5.0f;
    auto group = juce::Rectangle<float> (std::min (14.0f + w, r.getWidth()), r.getHeight()).withCentre (r.getCentre());
    findmusic::spinner (g, group.removeFromLeft (14.0f).withSizeKeepingCentre (14.0f, 14.0f), view.now.spinAngle, Theme::label);
    group.removeFromLeft (std::min (5.0f, group.getWidth()));
    text (g, label, group, font, Theme::label, juce::Justification::centredLeft);
}

void FindMusicResults::paintStore (juce::Graphics& g, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered)
{
    const auto& t = *row.track;
    const bool playing = view.now.streamingId == t.id;
    // The playing row stays highlighted without the pointer, and a little more strongly than a
    // hovered one.
    if (playing || hovered)
    {
        g.setColour (juce::Colours::white.withAlpha (playing ? 0.05f : 0.03f));
        g.fillRect (0.0f, (float) row.y, (float) getWidth(), (float) row.height);
    }
    paintPlay (g, t, l.play, pointer, false);
    // The music glyph is shown both when there is no cover address and while the cover is still
    // missing from the cache, unlike in paintTrack, which draws a glyph only for an empty address.
    drawCover (g, view.appState.artwork(), l.art, t.artworkURL, 4.0f, Icons::Music, 10.0f);
    const auto [title, second] = titleAndSecond (l.text);
    text (g, t.title, title, Theme::font (14.0f, Theme::SemiBold), juce::Colours::white, juce::Justification::bottomLeft);
    // While the preview plays, its time and bar take the place of the artist, genre and year line.
    if (playing)
    {
        const auto T = l.text;
        const auto area = storePreviewArea (l);
        const float top = area.getY(), height = area.getHeight();
        // Time and bar are both measured against a fixed 15 seconds, not the player's length, so a
        // later position shows as 0:15 with a full bar. The seconds are cut, not rounded: 7.9
        // reads "0:07".
        const double p = juce::jlimit (0.0, 15.0, view.appState.preview().positionSeconds());
        const auto label = "PREVIEW 0:" + juce::String ((int) p).paddedLeft ('0', 2) + " / 0:15";
        const auto font = Theme::font (10.0f, Theme::ExtraBold);
        const float boxWidth = std::min (font.getStringWidthFloat (label) + 8.0f, T.getWidth());
        text (g, label, { T.getX(), top, boxWidth, height }, font, Theme::deckB, juce::Justification::centredLeft);
        // Shares out the width left of the time. With 400 px of text and a 100 px label, R is 300,
        // the slot S is 120 and the bar b is 0.4 of the remaining 180, so 72 px centred in the
        // slot. Both stop growing at 140, and the bar never gets wider than its slot.
        const float R = T.getWidth() - boxWidth;
        const float S = std::min (140.0f, 0.4f * R);
        const float b = std::min (140.0f, 0.4f * (R - S));
        const juce::Rectangle<float> slot (T.getX() + boxWidth, top, S, height);
        const auto bar = juce::Rectangle<float> (std::max (0.0f, b), 3.0f).withCentre (slot.getCentre());
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x26));
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (Theme::deckB);
        g.fillRoundedRectangle (bar.withWidth (std::max (0.0f, bar.getWidth() * (float) p / 15.0f)), 1.5f);
        // The note needs a price, a track not yet owned and a known duration. It starts 10 px
        // after the slot and gets whatever width remains, possibly none.
        if (t.priceCents > 0 && ! owned (t) && t.duration)
            text (g, "Full track (" + minutesSeconds (*t.duration) + ") after purchase",
                  { slot.getRight() + 10.0f, top, std::max (0.0f, T.getRight() - slot.getRight() - 10.0f), height },
                  Theme::font (11.0f), Theme::labelDim, juce::Justification::centredLeft);
    }
    else
        text (g, joined ({ t.artist, t.genre, t.year != 0 ? juce::String (t.year) : juce::String() }), second,
              Theme::font (11.5f), Theme::labelDim, juce::Justification::topLeft);
    if (t.duration)
        text (g, minutesSeconds (*t.duration), l.duration, Theme::font (12.0f), Theme::labelDim,
              juce::Justification::centredRight);
    // A tempo of 0 counts as unknown and is shown as a dash.
    text (g, t.bpm > 0 ? juce::String (juce::roundToInt (t.bpm)) + " BPM" : juce::String::fromUTF8 ("\xe2\x80\x94"), l.bpm,
          Theme::font (12.0f, Theme::SemiBold), Theme::label, juce::Justification::centredRight);
    Theme::keyChip (g, t.key, l.key, juce::Justification::centred);
    drawChip (g, l.chip, t.licence.toUpperCase(), t.licence);

    // The branches go from settled to open: library, running import, pending purchase, then the
    // plain button. A song in the library therefore shows its tick even if a purchase is still
    // pending. As in paintTrack the label is compared literally, here with the store's capitals,
    // and for the plain button it also picks the glyph.
    const auto label = actionLabel (row);
    if (label == "IN LIBRARY")
        inLibraryMark (g, l.action, 30.0f, 10.0f, label, Theme::font (11.0f, Theme::ExtraBold), 4.0f);
    else if (label == "(busy)" && downloading (t))
        paintDownload (g, t, l.action, l.action.contains (pointer));
    else if (label == "(busy)")
        findmusic::spinner (g, l.action.withSizeKeepingCentre (14.0f, 14.0f), view.now.spinAngle, Theme::label);
    else if (const auto purchase = view.appState.store()->pendingPurchase (t.storeId))
    {
        // A page the browser didn't open is no wait for payment: the button shows its link.
        if (purchase->browserFailed)
            drawGreenButton (g, l.action, label, std::nullopt, l.action.contains (pointer));
        else
            text (g, label, l.action, Theme::font (10.5f, Theme::ExtraBold), Theme::fx, juce::Justification::centred);
        // The link is drawn for each pending purchase, whether or not the browser opened the page.
        // It uses the second rectangle, which holds the preview button on Apple Music and Deezer
        // rows.
        auto font = Theme::font (11.5f);
        font.setUnderline (true);
        text (g, "Reopen checkout", l.second, font, l.second.contains (pointer) ? juce::Colours::white : Theme::label,
              juce::Justification::centredRight);
    }
    else
        drawGreenButton (g, l.action, label,
                         label == "ADD TO LIBRARY" ? std::optional<Icons::Name> (Icons::Plus)
                             : label == "GET FREE" ? std::optional<Icons::Name> (Icons::Import)
                                                   : std::nullopt,
                         l.action.contains (pointer));
}
