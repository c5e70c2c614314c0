/*
 * Draws the sidebar as a list that rows() computes afresh from the component's size, the crates
 * and the library's mixes; painting, hovering, clicking and dropping work on that same list, and
 * hovered and dropping are indexes into it. Crate and splitting numbers come from one cache, which
 * currentCounts() fills when a number is first needed, refresh() discards and tracksChanged()
 * adjusts track by track. The crates, the selected id and the Find music flag are references to
 * the owner's data, so clicks report through callbacks and the next paint reads whatever the owner
 * has stored.
 */
#include "library_ui/LibrarySidebar.h"
#include "library_ui/TrackDrag.h"
#include "stems/StemService.h"
#include <charconv>

namespace
{

/// The shortest decimal text of a tempo: 124 as "124", 122.5 as "122.5".
juce::String shortest (double value)
{
    // The shortest form of a double takes at most 24 characters, so 32 can't run out and the
    // result needs no error check.
    char buffer[32];
    // Without a format or precision, to_chars writes the fewest digits that read back as the same
    // value. It adds no terminating zero, hence the explicit length below.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
}

// The references are kept, not copied: the library, the service, the crate list, the selected id
// and the flag must outlive the sidebar.
LibrarySidebar::LibrarySidebar (ombrex::Library& l, StemService& s, const std::vector<ombrex::SmartCrate>& c,
                                const juce::String& selected, const bool& findMusic)
    : library (l), stems (s), crates (c), selectedCrate (selected), findMusicShown (findMusic)
{
    newMix.setIcon (Icons::Plus);
    newMix.setIconColour (Theme::label);
    newMix.setTooltip ("New mix");
    // The callback is looked up at the click, so the owner may set onNewMix after construction.
    newMix.onClick = [this] {
        if (onNewMix)
            onNewMix();
    };
    addAndMakeVisible (newMix);
}

LibrarySidebar::~LibrarySidebar() = default;

// Counts nothing itself: it marks the cache invalid, and the next currentCounts() does the work,
// so several calls in a row cost one count. It is also needed when a crate's rules change but the
// number of crates doesn't, which the size check can't notice.
void LibrarySidebar::refresh()
{
    counts.valid = false;
    repaint();
}

// This number lives outside the cached counts, so a new value needs a repaint but no recount.
void LibrarySidebar::setFindMusicCount (int results)
{
    if (results == findMusicResults)
        return;
    findMusicResults = results;
    repaint();
}

void LibrarySidebar::tracksChanged (const juce::StringArray& ids)
{
    // Comes before the early return because the rows need drawing again even when the counts are
    // left for later.
    repaint();
    // Single tracks can be followed only from a valid count with marks. A different number of
    // crates would also give the bits in the marks other meanings, so that case waits for a whole
    // count too.
    if (! counts.valid || ! counts.followsTracks || counts.perCrate.size() != crates.size())
    {
        counts.valid = false;
        return;
    }
    if (counts.positions.empty())
    {
        counts.positions.reserve (counts.ids.size());
        for (size_t i = 0; i < counts.ids.size(); ++i)
            counts.positions.emplace (counts.ids[i], i);
    }
    const auto now = juce::Time::getCurrentTime();
    for (const auto& id : ids)
    {
        // A new id gets the index that the two push_backs below fill. Its mark starts at 0, so
        // taking out its old share subtracts nothing. An id named twice is taken out and added
        // again the second time, which leaves the totals right.
        auto [at, added] = counts.positions.emplace (id, counts.ids.size());
        if (added)
        {
            counts.ids.push_back (id);
            counts.marks.push_back (0);
        }
        // Taken after the push_back, which may move the vector's storage and would leave an
        // earlier reference dangling.
        auto& m = counts.marks[at->second];
        // The old share must go before m is overwritten. Example: marks 5 (splitting and crate 1)
        // becoming 2 (crate 0) lowers splitting and crate 1 by one each, then raises crate 0 by
        // one.
        counts.add (m, -1);
        // Erasing a removed track's entry would shift the later ones and break the stored
        // positions; if the id comes back, it finds its old place.
        const auto* t = library.track (id);
        m = t != nullptr ? marksOf (*t, now) : 0u; // a removed track keeps an empty place
        counts.add (m, 1);
    }
}

// Adds (sign 1) or takes out (sign -1) one track's share. Crates from index 30 on have no bit and
// are left alone here.
void LibrarySidebar::Counts::add (uint32_t m, int sign)
{
    splitting += (m & 1u) != 0 ? sign : 0;
    for (size_t i = 0; i < perCrate.size() && i < maxFollowedCrates; ++i)
        perCrate[i] += (m & (2u << i)) != 0 ? sign : 0;
}

uint32_t LibrarySidebar::marksOf (const ombrex::Track& t, juce::Time now) const
{
    // The stem service marks every track it splits or has queued as splitting.
    uint32_t m = t.stemStatus == ombrex::StemStatus::splitting ? 1u : 0u;
    // The limit keeps the shift inside 32 bits: the last followed crate, index 29, uses bit 30.
    for (size_t i = 0; i < crates.size() && i < maxFollowedCrates; ++i)
        m |= crates[i].matches (t, now) ? 2u << i : 0u;
    return m;
}

// Const for its callers, yet it fills the mutable cache on demand. On return perCrate has one
// entry for each crate, in the same order, which countFor() relies on when it indexes by crate.
const LibrarySidebar::Counts& LibrarySidebar::currentCounts() const
{
    if (counts.valid && counts.perCrate.size() == crates.size())
        return counts;
    // This also empties positions, so the next tracksChanged() builds them anew to match the new
    // order.
    counts = {};
    counts.valid = true;
    counts.perCrate.assign (crates.size(), 0);
    // A track can drop out of an age rule as time passes without being changed itself, so no named
    // change would report it. With such a crate, tracksChanged() always asks for a whole count.
    counts.followsTracks = crates.size() <= maxFollowedCrates
        && std::none_of (crates.begin(), crates.end(), [] (const auto& c) { return c.addedDays > 0; });
    if (counts.followsTracks)
    {
        counts.ids.reserve (library.tracks().size());
        counts.marks.reserve (library.tracks().size());
    }
    const auto now = juce::Time::getCurrentTime();
    for (const auto& t : library.tracks())
    {
        const auto m = marksOf (t, now);
        counts.add (m, 1);
        // Crates beyond the marks' bits are matched directly. With 32 crates, add() covers indexes
        // 0 to 29 and this loop 30 and 31.
        for (size_t i = maxFollowedCrates; i < crates.size(); ++i)
            counts.perCrate[i] += crates[i].matches (t, now) ? 1 : 0;
        // Both vectors grow together, so one index finds a track's id and its marks.
        if (counts.followsTracks)
        {
            counts.ids.push_back (t.id);
            counts.marks.push_back (m);
        }
    }
    return counts;
}

// An id that no longer belongs to a crate or mix counts as 0.
int LibrarySidebar::countFor (const Row& row) const
{
    const auto& c = currentCounts();
    switch (row.kind)
    {
        case Row::allTracks:
            return (int) library.tracks().size();
        case Row::findMusic:
            return findMusicResults;
        case Row::crate:
            for (size_t k = 0; k < crates.size(); ++k)
                if (crates[k].id == row.id)
                    return c.perCrate[k];
            return 0;
        case Row::mix:
            if (const auto* mix = library.mix (row.id))
                return (int) mix->entries.size();
            return 0;
        default:
            return 0;
    }
}

juce::String LibrarySidebar::analysisLine() const
{
    const int n = library.pendingAnalyses();
    if (n <= 0)
        return "Idle";
    return "Analysing " + juce::String (n) + " track" + (n == 1 ? "" : "s") + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

// Joins two sources: the tracks marked as splitting and the service's running track. The
// percentage is the running track's alone, or 0 if the library doesn't have it. Three marked
// tracks with the running one at 0.42 read "Splitting stems (3 tracks)… 42%".
juce::String LibrarySidebar::splitLine() const
{
    const auto& c = currentCounts();
    const auto running = stems.runningTrack();
    if (c.splitting <= 0 && running.isEmpty())
        return {};
    // A running track counts as one even when no track is marked as splitting.
    const int s = juce::jmax (c.splitting, running.isNotEmpty() ? 1 : 0);
    const auto* t = library.track (running);
    const int p = t != nullptr ? juce::roundToInt (t->splitProgress * 100.0) : 0;
    return "Splitting stems" + (s == 1 ? juce::String() : " (" + juce::String (s) + " tracks)")
        + juce::String::fromUTF8 ("\xe2\x80\xa6 ") + juce::String (p) + "%";
}

juce::StringArray LibrarySidebar::statusLines() const
{
    juce::StringArray lines;
    if (library.pendingAnalyses() > 0)
        lines.add (analysisLine());
    if (const auto split = splitLine(); split.isNotEmpty())
        lines.add (split);
    // With nothing pending, analysisLine() returns "Idle".
    if (lines.isEmpty())
        lines.add (analysisLine());
    return lines;
}

// Crate rows are 32 high and 36 apart. With two crates they start at 114 and 150, the new crate
// row at 186 and the first mix at 253. The fixed rows and crates come first and mixes last, an
// order that paint() uses to place the new-mix outline.
std::vector<LibrarySidebar::Row> LibrarySidebar::rows() const
{
    const int w = getWidth(), h = getHeight();
    std::vector<Row> out;
    out.push_back ({ { 14, 36, w - 28, 32 }, Row::allTracks, {} });
    out.push_back ({ { 14, 78, w - 28, 32 }, Row::findMusic, {} });
    int y = 114;
    for (const auto& crate : crates)
    {
        out.push_back ({ { 14, y, w - 28, 32 }, Row::crate, crate.id });
        y += 36;
    }
    out.push_back ({ { 14, y, w - 28, 24 }, Row::newCrate, {} });
    for (int my = y + 67; const auto& mix : library.mixes())
    {
        // Mixes that would reach into the bottom 40 pixels, kept for the status lines, get no row
        // and so can't be clicked or dropped on. At a height of 400, rows starting at 253, 289 and
        // 325 fit and one at 361 doesn't.
        if (! (my + 31 < h - 40))
            break;
        out.push_back ({ { 14, my, w - 28, 32 }, Row::mix, mix.id });
        my += 36;
    }
    return out;
}

std::vector<NamedPart> LibrarySidebar::namedParts() const
{
    std::vector<NamedPart> parts;
    for (const auto& row : rows())
    {
        juce::String name;
        if (row.kind == Row::allTracks)
            name = "All tracks";
        else if (row.kind == Row::findMusic)
            name = "Find music";
        else if (row.kind == Row::newCrate)
            name = "New smart crate";
        else if (row.kind == Row::crate)
            for (const auto& crate : crates)
                if (crate.id == row.id)
                    name = crate.name;
        // Mix rows never get a name above, so they are left out, as is a crate without a name.
        if (name.isNotEmpty())
            parts.push_back ({ name, row.bounds });
    }
    return parts;
}

// The shared anchor for what lies below the crates: the divider, the "Mixes" title, its empty text
// and the New mix button hang from it, so they move down together as crates are added.
int LibrarySidebar::bottomOfLibrarySection (const std::vector<Row>& all) const
{
    int b = 0;
    for (const auto& r : all)
        if (r.kind != Row::mix)
            b = juce::jmax (b, r.bounds.getBottom());
    return b;
}

int LibrarySidebar::dropTarget (juce::Point<int> p) const
{
    const auto all = rows();
    // Growing each row by 2 pixels above and below closes the 4 pixel gap between neighbours, so a
    // drag moving down the mixes doesn't flicker to the new-mix area.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].kind == Row::mix && all[i].bounds.expanded (0, 2).contains (p))
            return (int) i;
    if (p.y < 120 || p.y >= getHeight() - 40)
        return -1;
    return -2;
}

// The button's place depends on the number of crates as well as the size, which is why mouseUp()
// calls this too. The offset centres it on the "Mixes" title.
void LibrarySidebar::resized()
{
    newMix.setBounds (getWidth() - 34, bottomOfLibrarySection (rows()) + 17, 20, 20);
}

// A field left at zero or empty means no rule and adds no text. A minimum of 122.5 with no maximum
// and the key "8a" give "122.5+ BPM, fits 8A".
juce::String LibrarySidebar::rulesText (const ombrex::SmartCrate& c)
{
    juce::StringArray parts;
    if (c.bpmMin > 0 && c.bpmMax > 0)
        parts.add (shortest (c.bpmMin) + "-" + shortest (c.bpmMax) + " BPM");
    else if (c.bpmMin > 0)
        parts.add (shortest (c.bpmMin) + "+ BPM");
    else if (c.bpmMax > 0)
        parts.add ("up to " + shortest (c.bpmMax) + " BPM");
    if (c.key.isNotEmpty())
        parts.add ("fits " + c.key.toUpperCase());
    if (c.genre.isNotEmpty())
        parts.add (c.genre);
    if (c.text.isNotEmpty())
        parts.add ("\"" + c.text + "\"");
    if (c.addedDays > 0)
        parts.add ("last " + juce::String (c.addedDays) + " days");
    if (c.stems == 1 || c.stems == 2)
        parts.add (c.stems == 1 ? "stems ready" : "not split");
    if (c.vocals == 1 || c.vocals == 2)
        parts.add (c.vocals == 1 ? "vocals" : "instrumental");
    return parts.isEmpty() ? juce::String ("every track") : parts.joinIntoString (", ");
}

void LibrarySidebar::drawRow (juce::Graphics& g, juce::Rectangle<float> r, Icons::Name glyph, const juce::String& text, int count,
                              bool selected, bool isHovered)
{
    if (selected)
    {
        g.setColour (Theme::faceRaised);
        g.fillRoundedRectangle (r, 7.0f);
    }
    else if (isHovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
        g.fillRoundedRectangle (r, 7.0f);
    }
    const auto ink = selected ? juce::Colours::white : Theme::label;

    auto inner = juce::Rectangle<float> (r.getX() + 8.0f, r.getY(), r.getWidth() - 16.0f, r.getHeight());
    const auto column = inner.removeFromLeft (18.0f);
    Icons::draw (g, glyph, column.withSizeKeepingCentre (16.0f, 16.0f), ink, 1.5f);
    inner.removeFromLeft (8.0f);
    // The count is cut off before the name, so a long name is shortened instead of running under
    // the number. The clamping keeps the box from going negative in a very narrow row.
    const auto countBox = inner.removeFromRight (juce::jmin (30.0f, juce::jmax (0.0f, inner.getWidth())));
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (juce::String (count), countBox, juce::Justification::centredRight, false);
    g.setColour (ink);
    g.setFont (Theme::font (15.0f));
    g.drawText (text, inner, juce::Justification::centredLeft, true);
}

void LibrarySidebar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    Theme::panel (g, *this, 22.0f);
    Theme::silk (g, "Library", { 14.0f, 14.0f, 150.0f, 12.0f }, juce::Justification::centredLeft, Theme::label, 9.0f);

    const auto all = rows();
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& row = all[i];
        const auto r = row.bounds.toFloat();
        const bool isHovered = (int) i == hovered;
        switch (row.kind)
        {
            case Row::allTracks:
                drawRow (g, r, Icons::Music, "All tracks", countFor (row), ! findMusicShown && selectedCrate.isEmpty(),
                         isHovered);
                break;
            case Row::findMusic:
                drawRow (g, r, Icons::Globe, "Find music", countFor (row), findMusicShown, isHovered);
                break;
            case Row::crate:
                for (const auto& crate : crates)
                    if (crate.id == row.id)
                    {
                        drawRow (g, r, Icons::Gear, crate.name, countFor (row), ! findMusicShown && selectedCrate == row.id,
                                 isHovered);
                        break;
                    }
                break;
            case Row::mix:
                if (const auto* mix = library.mix (row.id))
                    drawRow (g, r, Icons::Block, mix->name, countFor (row), false, isHovered);
                break;
            case Row::newCrate:
                g.setColour (isHovered ? Theme::label : Theme::labelDim);
                g.setFont (Theme::font (12.5f));
                g.drawText (juce::String::fromUTF8 ("+ New smart crate\xe2\x80\xa6"), r.withTrimmedLeft (10.0f),
                            juce::Justification::centredLeft, true);
                break;
            default:
                break;
        }
    }

    // The index was stored by an earlier drag event, so it is checked against the current list; -1
    // matches neither branch.
    if (dropping >= 0 && dropping < (int) all.size())
    {
        const auto r = all[(size_t) dropping].bounds.toFloat();
        g.setColour (Theme::accentBlue.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (Theme::accentBlue);
        g.drawRoundedRectangle (r.reduced (0.75f), 7.0f, 1.5f);
    }
    else if (dropping == -2)
    {
        // The last row exists because rows() always yields the fixed ones. With mixes present, 4
        // pixels below it is just where the next mix would go.
        const float t = (float) all.back().bounds.getBottom() + 4.0f;
        juce::Path outline;
        // The inset of 0.75 is half the stroke, so the dashes stay within a 32 pixel row.
        outline.addRoundedRectangle (14.75f, t + 0.75f, juce::jmax (0.0f, (float) w - 29.5f), 30.5f, 7.0f);
        juce::Path dashed;
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (Theme::accentBlue);
        g.fillPath (dashed);
        g.setFont (Theme::font (13.5f));
        g.drawText ("New mix from these tracks", juce::Rectangle<float> (24.0f, t, juce::jmax (0.0f, (float) w - 48.0f), 32.0f),
                    juce::Justification::centredLeft, true);
    }

    const int b = bottomOfLibrarySection (all);
    g.setColour (Theme::faceLine);
    g.fillRect (14, b + 10, w - 28, 1);
    Theme::silk (g, "Mixes", { 14.0f, (float) b + 21.0f, 150.0f, 12.0f }, juce::Justification::centredLeft, Theme::label, 9.0f);
    if (library.mixes().empty())
    {
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (12.0f));
        g.drawText ("No mixes yet", juce::Rectangle<int> (22, b + 43, w - 28, 32), juce::Justification::centredLeft, true);
    }

    // One status: the work going on (the analysis lowest, a split above it), or "Idle".
    g.setFont (Theme::font (12.0f));
    const auto lines = statusLines();
    // The first line is the analysis only while some is pending; otherwise it is a split or
    // "Idle", and each has its own lamp.
    const bool analysing = library.pendingAnalyses() > 0;
    for (int i = 0; i < lines.size(); ++i)
    {
        // Lines stack upwards 22 pixels apart: at a height of 400 the first sits at 368 and the
        // second at 346.
        const int y = h - 32 - 22 * i;
        if (analysing && i == 0)
        {
            g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (12.0f, (float) y + 3.0f, 12.0f, 12.0f);
            g.setColour (Theme::fx);
            g.fillEllipse (15.0f, (float) y + 6.0f, 6.0f, 6.0f);
        }
        else if (lines[i] == "Idle")
        {
            g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x33));
            g.fillEllipse (15.0f, (float) y + 6.0f, 6.0f, 6.0f);
        }
        else
            Theme::led (g, { 18.0f, (float) y + 9.0f }, true, Theme::fx, 6.0f);
        g.setColour (Theme::label);
        g.drawText (lines[i], juce::Rectangle<int> (30, y, juce::jmax (0, w - 44), 18), juce::Justification::centredLeft, true);
    }
}

void LibrarySidebar::mouseMove (const juce::MouseEvent& e)
{
    const auto all = rows();
    int over = -1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].bounds.contains (e.getPosition()))
            over = (int) i;
    // Cursor, tooltip and repaint change only when the pointer crosses into another row, not on
    // each movement.
    if (over == hovered)
        return;
    hovered = over;
    setMouseCursor (over >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    juce::String tip;
    if (over >= 0)
    {
        const auto& row = all[(size_t) over];
        if (row.kind == Row::findMusic)
            tip = "Search Creative Commons music on the Internet Archive and Jamendo";
        else if (row.kind == Row::crate)
        {
            for (const auto& crate : crates)
                if (crate.id == row.id)
                {
                    tip = rulesText (crate) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 right-click to edit"));
                    break;
                }
        }
        else if (row.kind == Row::newCrate)
            tip = "A saved filter: tempo range, key, genre, words, recently added, stems or vocals. It fills itself.";
    }
    // All tracks and mix rows leave the text empty, which clears the previous row's tooltip.
    setTooltip (tip);
    repaint();
}

void LibrarySidebar::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void LibrarySidebar::chooseCrateMenu (const juce::String& crateId)
{
    // The menu is asynchronous and its choice arrives after this method has returned, when the
    // sidebar may be gone. Hence the guarded pointer and the id captured by value.
    juce::Component::SafePointer<LibrarySidebar> self (this);
    juce::PopupMenu menu;
    menu.addItem (juce::String::fromUTF8 ("Edit rules\xe2\x80\xa6"), [self, crateId] {
        if (self != nullptr && self->onEditCrate)
            self->onEditCrate (crateId);
    });
    menu.addItem ("Delete smart crate", [self, crateId] {
        if (self == nullptr)
            return;
        if (self->onDeleteCrate)
            self->onDeleteCrate (crateId);
        self->refresh();
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void LibrarySidebar::mouseUp (const juce::MouseEvent& e)
{
    // These rows are copies, so the clicked row's id stays usable even if a callback changes the
    // crates or mixes.
    const auto all = rows();
    const Row* row = nullptr;
    for (const auto& r : all)
        if (r.bounds.contains (e.getPosition()))
            row = &r;
    if (row == nullptr)
        return;

    switch (row->kind)
    {
        case Row::crate:
            // A popup click opens the menu and returns, so it doesn't select the crate; a plain
            // click falls through to the selection shared with the two fixed rows.
            if (e.mods.isPopupMenu())
            {
                chooseCrateMenu (row->id);
                return;
            }
            [[fallthrough]];
        case Row::allTracks:
        case Row::findMusic:
            if (onSelectCrate)
                onSelectCrate (row->kind == Row::crate ? row->id : juce::String());
            if (onFindMusic)
                onFindMusic (row->kind == Row::findMusic);
            // Follows both callbacks, so that listeners find the new selection and page already
            // set.
            library.sendChangeMessage();
            break;
        case Row::mix:
            if (onOpenMix)
                onOpenMix (row->id);
            break;
        case Row::newCrate:
            if (onEditCrate)
                onEditCrate ({});
            break;
        default:
            break;
    }
    // A callback may have changed the number of crates, and the New mix button has to follow the
    // rows.
    resized();
    repaint();
}

bool LibrarySidebar::isInterestedInDragSource (const SourceDetails& details)
{
    return TrackDrag::isTrackDrag (details.description);
}

void LibrarySidebar::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void LibrarySidebar::itemDragMove (const SourceDetails& details)
{
    const int target = dropTarget (details.localPosition);
    // Drag moves arrive in quick succession; painting again is needed only when the highlight
    // changes.
    if (target != dropping)
    {
        dropping = target;
        repaint();
    }
}

void LibrarySidebar::itemDragExit (const SourceDetails&)
{
    dropping = -1;
    repaint();
}

void LibrarySidebar::itemDropped (const SourceDetails& details)
{
    const auto ids = TrackDrag::trackIds (details.description);
    // Worked out from the drop position itself, not from the last highlighted target.
    const int target = dropTarget (details.localPosition);
    // Cleared before the check for an empty drag, so the highlight goes away whatever was dropped.
    dropping = -1;
    repaint();
    if (ids.isEmpty())
        return;
    const auto all = rows();
    // A target of 0 or more is an index that dropTarget() gives only for mix rows, so the id is a
    // mix's. A target of -1 does nothing.
    if (target >= 0 && target < (int) all.size())
        library.addToMix (all[(size_t) target].id, ids);
    else if (target == -2 && onNewMixFrom)
        onNewMixFrom (ids);
}
