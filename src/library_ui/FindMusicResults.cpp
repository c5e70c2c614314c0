// The Find music result list: rows, their rectangles, tooltips and clicks. The painting
// is in FindMusicRows.cpp. Message thread.
#include "library_ui/FindMusicResults.h"
#include "library_ui/FindMusicView.h"
#include "online/StoreAccount.h"
#include "ui/Theme.h"

namespace
{
using Source = ombrex::OnlineTrack::Source;

/// Removes a slot of at most n pixels from one side of r.
juce::Rectangle<float> takeLeft (juce::Rectangle<float>& r, float n)
{
    // r shrinks in place, so the order of the calls is the order of the slots. In a row that is
    // too narrow the slots get thinner, down to 0.
    return r.removeFromLeft (std::min (n, r.getWidth()));
}

juce::Rectangle<float> takeRight (juce::Rectangle<float>& r, float n)
{
    return r.removeFromRight (std::min (n, r.getWidth()));
}

/// A w x h box centred on a slot, whatever the slot's size.
juce::Rectangle<float> box (juce::Rectangle<float> slot, float w, float h)
{
    return juce::Rectangle<float> (w, h).withCentre (slot.getCentre());
}

float chipWidth (const juce::String& text)
{
    return Theme::font (10.0f, Theme::SemiBold).getStringWidthFloat (text) + 14.0f;
}

int rowHeight (const ombrex::OnlineTrack& t)
{
    return t.source == Source::bbcSoundEffects ? 48 : t.source == Source::store ? 54 : 46;
}
}

FindMusicResults::FindMusicResults (FindMusicView& page) : view (page) {}

FindMusicResults::~FindMusicResults() = default;

// A length that isn't known counts as not fitting, and exactly 30 seconds still fits. The pad's
// rectangle is laid out for longer sounds too, so tooltipAt and click both ask here before they
// act on it.
bool FindMusicResults::fitsSoundPad (const ombrex::OnlineTrack& t)
{
    return t.source == Source::bbcSoundEffects && t.duration.has_value() && *t.duration <= 30.0;
}

juce::String FindMusicResults::minutesSeconds (double seconds)
{
    const int whole = std::max (0, (int) seconds);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

bool FindMusicResults::restrictedLicence (const juce::String& licence)
{
    return licence == ombrex::OnlineMusic::bbcLicenceName || licence.contains ("NC") || licence.contains ("ND");
}

// The exact names are tried before the NC and ND searches, and NC before ND, so a licence with
// both, such as CC BY-NC-ND, gets the non-commercial text. The searches are case-sensitive and
// match anywhere in the name.
juce::String FindMusicResults::licenceTooltip (const juce::String& licence)
{
    if (licence == ombrex::OnlineMusic::bbcLicenceName)
        return "BBC RemArc licence: personal, educational or research use only";
    if (licence == "DJ licence")
        return "Ombrex DJ licence: play it in your sets and mixes, including paid gigs and published mixes";
    if (licence == "Promo only")
        return "Promo copy from the artist: for DJ sets, not for resale or release";
    if (licence.contains ("NC"))
        return "Non-commercial: personal mixes only, no selling or monetising";
    if (licence.contains ("ND"))
        return "No derivatives: check before publishing a mix with it";
    return "Free to use with attribution";
}

// Turns the page's tracks into rows, each starting where the last one ended. An expanded item with
// two files gives rows at 0, 56 and 102, and the next row starts at 148. The rows keep plain
// pointers into view.now, so this has to run after its tracks or expanded files change and before
// the rows are used again.
void FindMusicResults::rebuild (int width)
{
    rows.clear();
    int top = 0;
    const auto add = [&] (Row::Kind kind, const ombrex::OnlineTrack* track, bool child, int height) {
        rows.push_back ({ kind, track, child, top, height });
        top += height;
    };
    for (const auto& t : view.now.tracks)
    {
        if (t.isItem)
        {
            add (Row::Kind::item, &t, false, 56);
            // An item without an entry in expanded is closed. An entry with no files is open but
            // empty, and gets one 30-pixel row in place of the files.
            if (auto found = view.now.expanded.find (t.id); found != view.now.expanded.end())
            {
                if (found->second.empty())
                    add (Row::Kind::emptyItem, &t, true, 30);
                for (const auto& file : found->second)
                    add (Row::Kind::track, &file, true, 46);
            }
        }
        else
            add (Row::Kind::track, &t, false, rowHeight (t));
    }
    if (! view.now.tracks.empty() && view.now.hasMore)
        add (Row::Kind::loadMore, nullptr, false, 48);
    // The old index may now mean another row or none, so no row counts as hovered until the mouse
    // moves again.
    hover = -1;
    setSize (width, std::max (top, 10));
    repaint();
}

int FindMusicResults::rowAt (int y) const
{
    // A row owns its top pixel but not the one at y + height, which belongs to the next, so at a
    // border only one row matches. Below the last row the answer is -1.
    for (size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].y && y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

// Cuts a row's strip into the rectangles that tooltips, clicks and named parts share. Fixed slots
// come off the left and right, and the text gets what remains. Slots a row doesn't have stay empty
// and contain no point, so callers can test them without asking what kind of row it is. The
// coordinates are the list's own, as in the mouse events.
FindMusicResults::Layout FindMusicResults::layout (const Row& row) const
{
    Layout l;
    const float W = (float) getWidth(), H = (float) row.height, y = (float) row.y;
    if (row.kind == Row::Kind::emptyItem || row.kind == Row::Kind::loadMore || row.track == nullptr)
    {
        l.text = { 0.0f, y, W, H };
        return l;
    }
    const auto& t = *row.track;
    if (row.kind == Row::Kind::item)
    {
        juce::Rectangle<float> r (14.0f, y, W - 28.0f, H);
        l.chevron = takeLeft (r, 14.0f);
        takeLeft (r, 10.0f);
        l.art = box (takeLeft (r, 38.0f), 38.0f, 38.0f);
        takeLeft (r, 10.0f);
        l.open = box (takeRight (r, 28.0f), 28.0f, 24.0f);
        takeRight (r, 14.0f);
        const float c = chipWidth (t.licence);
        l.chip = box (takeRight (r, c), c, 18.0f);
        takeRight (r, 10.0f);
        l.action = takeRight (r, 18.0f);
        takeRight (r, 8.0f);
        l.text = r;
        return l;
    }
    if (t.source == Source::store)
    {
        juce::Rectangle<float> r (14.0f, y, W - 28.0f, H);
        l.play = box (takeLeft (r, 24.0f), 24.0f, 24.0f);
        takeLeft (r, 10.0f);
        l.art = box (takeLeft (r, 36.0f), 36.0f, 36.0f);
        takeLeft (r, 10.0f);
        l.action = box (takeRight (r, 150.0f), 150.0f, 24.0f);
        takeRight (r, 8.0f);
        // The slot exists only while the store waits for payment for this track, so the click that
        // reopens the checkout can't be reached otherwise. While it shows, the columns to its left
        // move over by 110 pixels.
        if (view.appState.store()->waitingForPayment (t.storeId))
        {
            l.second = box (takeRight (r, 104.0f), 104.0f, 20.0f);
            takeRight (r, 6.0f);
        }
        const float c = chipWidth (t.licence.toUpperCase());
        l.chip = box (takeRight (r, c), c, 18.0f);
        takeRight (r, 8.0f);
        l.key = takeRight (r, 40.0f);
        takeRight (r, 6.0f);
        l.bpm = takeRight (r, 60.0f);
        takeRight (r, 6.0f);
        l.duration = takeRight (r, 42.0f);
        takeRight (r, 8.0f);
        l.text = r;
        return l;
    }
    // A file of an item is indented by 38 pixels but keeps the same right edge, 52 + W - 66 = W -
    // 14, so its action button lines up with the other rows. It has no art, so its text starts at
    // 52 + 24 + 10 = 86, exactly where the item's own text starts.
    juce::Rectangle<float> r =
        row.child ? juce::Rectangle<float> (52.0f, y, W - 66.0f, H) : juce::Rectangle<float> (14.0f, y, W - 28.0f, H);
    l.play = box (takeLeft (r, 24.0f), 24.0f, 24.0f);
    takeLeft (r, 10.0f);
    if (! row.child)
    {
        l.art = box (takeLeft (r, 30.0f), 30.0f, 30.0f);
        takeLeft (r, 10.0f);
    }
    const bool songStore = t.source == Source::appleMusic || t.source == Source::deezer;
    const float b = songStore ? 96.0f : 90.0f;
    l.action = box (takeRight (r, b), b, 22.0f);
    takeRight (r, 10.0f);
    if (songStore)
    {
        if (t.previewURL.isNotEmpty())
        {
            l.second = box (takeRight (r, 96.0f), 96.0f, 22.0f);
            takeRight (r, 10.0f);
        }
    }
    else
    {
        if (t.source == Source::bbcSoundEffects)
        {
            l.pad = box (takeRight (r, 18.0f), 18.0f, 18.0f);
            takeRight (r, 8.0f);
        }
        // Files of an item carry no licence chip; the item's row above them has it.
        if (! row.child)
        {
            const float c = chipWidth (t.licence);
            l.chip = box (takeRight (r, c), c, 18.0f);
            takeRight (r, 10.0f);
        }
        l.format = takeRight (r, 34.0f);
        takeRight (r, 8.0f);
    }
    l.duration = takeRight (r, 56.0f);
    takeRight (r, 8.0f);
    l.text = r;
    return l;
}

juce::Rectangle<float> FindMusicResults::busyArea (const ombrex::OnlineTrack& t, const Layout& l)
{
    // A song store's main button opens its web page; its preview import has the second one.
    return t.source == Source::appleMusic || t.source == Source::deezer ? l.second : l.action;
}

bool FindMusicResults::downloading (const ombrex::OnlineTrack& t) const
{
    return view.now.downloads.count (t.id) > 0;
}

// Gives a percentage when the size is announced and either 1% or nothing has come, otherwise the
// byte count. Of 1000 bytes, 0 gives 0%, 5 gives the byte text, 10 gives 1% and 1200 is held at
// 100%. With no size announced and nothing received the text is empty.
juce::String FindMusicResults::progressText (juce::int64 received, juce::int64 announced)
{
    // A slow start, below a whole percent, still shows what came.
    if (announced > 0 && (received * 100 >= announced || received <= 0))
        return juce::String ((int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, received * 100 / announced)) + "%";
    if (received <= 0)
        return {};
    return ombrex::OnlineMusic::byteCountText (received);
}

// Lists the download buttons as named rectangles: Cancel while a track is downloading, Import
// while it can be fetched. The second test compares with the wording of actionLabel, so changing
// "Import" there would silently drop those parts here.
std::vector<NamedPart> FindMusicResults::namedParts() const
{
    std::vector<NamedPart> parts;
    for (const auto& row : rows)
    {
        if (row.kind != Row::Kind::track || row.track == nullptr)
            continue;
        const auto& t = *row.track;
        const auto l = layout (row);
        if (downloading (t))
            parts.push_back ({ "Cancel: " + t.title, busyArea (t, l).toNearestInt() });
        else if (actionLabel (row) == "Import")
            parts.push_back ({ "Import: " + t.title, l.action.toNearestInt() });
    }
    return parts;
}

bool FindMusicResults::owned (const ombrex::OnlineTrack& t) const
{
    return (t.owned.has_value() && *t.owned) || view.appState.store()->owns (t.storeId);
}

// Words the row's main button, with the order of the tests deciding between states that hold
// together. In the store, being in the library comes before a pending purchase, that before
// ownership and ownership before the price, so an owned track never shows BUY. An empty text means
// no label, as for an Apple Music or Deezer song without a page address.
juce::String FindMusicResults::actionLabel (const Row& row) const
{
    if (row.kind == Row::Kind::loadMore)
        return "Load more";
    if (row.kind != Row::Kind::track || row.track == nullptr)
        return {};
    const auto& t = *row.track;
    if (t.source == Source::store)
    {
        if (view.now.imported.count (t.id) > 0 || view.storeInLibrary (t.storeId))
            return "IN LIBRARY";
        if (view.now.importing.count (t.id) > 0)
            return "(busy)";
        if (const auto purchase = view.appState.store()->pendingPurchase (t.storeId))
            return purchase->browserFailed ? juce::String ("SHOW CHECKOUT LINK")
                                           : juce::String::fromUTF8 ("WAITING FOR PAYMENT\xe2\x80\xa6");
        if (owned (t))
            return "ADD TO LIBRARY";
        if (t.priceCents > 0)
            return "BUY " + t.price;
        return "GET FREE";
    }
    if (t.source == Source::appleMusic || t.source == Source::deezer)
    {
        if (t.pageURL.isEmpty())
            return {};
        if (t.source == Source::deezer)
            return "Deezer";
        return t.price.isNotEmpty() ? "Buy " + t.price : juce::String ("View");
    }
    if (view.now.imported.count (t.id) > 0)
        return "In library";
    if (view.now.importing.count (t.id) > 0)
        return "(busy)";
    if (t.downloadURL.isEmpty())
        return "No download";
    return "Import";
}

juce::String FindMusicResults::tooltipAt (const Row& row, juce::Point<float> at) const
{
    if (row.track == nullptr || row.kind == Row::Kind::loadMore || row.kind == Row::Kind::emptyItem)
        return {};
    const auto l = layout (row);
    const auto& t = *row.track;
    // Store rows are answered in full here, since the same rectangles mean other things for them:
    // the second button reopens the checkout, while for Apple Music and Deezer it imports the
    // preview.
    if (t.source == Source::store && row.kind == Row::Kind::track)
    {
        auto& store = *view.appState.store();
        if (l.chip.contains (at))
            return licenceTooltip (t.licence);
        if (l.play.contains (at))
            return "Play the 15-second preview";
        if (l.second.contains (at))
            return "Open the checkout page again";
        if (l.action.contains (at))
        {
            if (downloading (t))
                return "Stop this download";
            if (view.storeInLibrary (t.storeId))
                return "Already in your library";
            if (! store.signedIn())
                return "Sign in to the Tamberlo Store to get or buy tracks";
            if (const auto purchase = store.pendingPurchase (t.storeId); purchase.has_value() && purchase->browserFailed)
                return "Your browser didn't open the checkout page: show its link to copy";
            if (owned (t))
                return "You own this track: download it into your library on this computer";
            if (t.priceCents < 1)
                return "Free: download the full track into your library";
            return "Buy in your browser; the track downloads here when you've paid";
        }
        return {};
    }
    const bool songStore = t.source == Source::appleMusic || t.source == Source::deezer;
    // Has to come before the button texts below, which test the same rectangles: the second button
    // for Apple Music and Deezer, the action button for the rest.
    if (row.kind == Row::Kind::track && downloading (t) && busyArea (t, l).contains (at))
        return "Stop this download";
    if (l.chip.contains (at))
        return licenceTooltip (t.licence);
    if (l.open.contains (at))
        return "Open this item on the Internet Archive's web site";
    if (l.pad.contains (at) && fitsSoundPad (t))
        return "Put this sound on a sound pad";
    if (l.play.contains (at))
        return songStore ? "Play a 30-second preview" : "Preview (streams)";
    if (l.second.contains (at))
        return t.source == Source::deezer
            ? "Add this song's 30-second preview to your library"
            : "Add this song's 30-second preview to your library (the iTunes Store sells the full song)";
    if (l.action.contains (at) && row.kind == Row::Kind::track)
    {
        if (t.source == Source::deezer)
            return "Open this song on Deezer's web site";
        if (t.source == Source::appleMusic)
            return t.price.isEmpty() ? "Open in the iTunes Store (this song is sold with its album)"
                                     : "Buy in the iTunes Store, then import the downloaded song";
        if (t.downloadURL.isEmpty())
            return "The artist doesn't allow downloads of this track";
        return "Download into "
            + FindMusicView::downloadsRoot().getChildFile (ombrex::OnlineMusic::sourceName (t.source)).getFullPathName()
            + " and add it to the library";
    }
    return {};
}

// Finds the part under the pointer and runs at most one action. After an action that rebuilds the
// list, row refers to an element that is gone, so the layout and a copy of the track are taken
// first and row isn't read again once an action has run.
void FindMusicResults::click (const Row& row, juce::Point<float> at)
{
    if (row.kind == Row::Kind::loadMore)
    {
        view.search (false);
        return;
    }
    if (row.kind == Row::Kind::emptyItem || row.track == nullptr)
        return;
    const auto l = layout (row);
    const auto t = *row.track; // an action may rebuild the rows
    if (row.kind == Row::Kind::item)
    {
        if (l.open.contains (at))
            findmusic::openInBrowser (t.pageURL);
        else if (l.chip.contains (at) && t.licenceURL.isNotEmpty())
            findmusic::openInBrowser (t.licenceURL);
        else
            view.expand (t);
        return;
    }
    // Comes before the source's own actions, because the button that started a download is also
    // the one that stops it. For Apple Music and Deezer that is the second button, so the first
    // still opens the song's page while a preview downloads.
    if (downloading (t) && busyArea (t, l).contains (at))
    {
        view.stopImport (t.id);
        return;
    }
    if (t.source == Source::store)
    {
        // Play takes clicks up to 4 pixels outside its 24-pixel box, a 32-pixel target, though its
        // tooltip covers only the box.
        if (l.play.expanded (4.0f).contains (at))
            view.toggleStream (t);
        else if (l.second.contains (at))
            view.appState.store()->reopenCheckout (t.storeId);
        else if (l.action.contains (at))
            view.storeAction (t);
        return;
    }
    const bool songStore = t.source == Source::appleMusic || t.source == Source::deezer;
    if (l.pad.contains (at) && fitsSoundPad (t))
        view.showSoundPadMenu (t);
    else if (l.play.expanded (4.0f).contains (at))
        view.toggleStream (t);
    else if (! row.child && l.chip.contains (at) && t.licenceURL.isNotEmpty())
        findmusic::openInBrowser (t.licenceURL);
    else if (l.action.contains (at))
    {
        // A song without a page address needs no test here, as openInBrowser ignores an empty one.
        if (songStore)
            findmusic::openInBrowser (t.pageURL);
        else if (t.downloadURL.isNotEmpty())
            view.importTrack (t);
    }
    else if (l.second.contains (at) && songStore)
        view.importPreview (t);
}

void FindMusicResults::mouseMove (const juce::MouseEvent& e)
{
    pointerAt = e.position;
    const int j = rowAt (e.y);
    if (j < 0)
    {
        if (hover != -1)
        {
            hover = -1;
            repaint();
        }
        setTooltip ({});
        return;
    }
    // Moves within the same row repaint too, because pointerAt has changed even when hover hasn't.
    hover = j;
    setTooltip (tooltipAt (rows[(size_t) j], e.position));
    repaint();
}

void FindMusicResults::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    pointerAt = away;
    repaint();
}

void FindMusicResults::mouseUp (const juce::MouseEvent& e)
{
    pointerAt = e.position;
    // A press that turned into a drag isn't a click. Otherwise the row under the release point is
    // the one that acts.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const int j = rowAt (e.y);
    if (j >= 0)
        click (rows[(size_t) j], e.position);
}
