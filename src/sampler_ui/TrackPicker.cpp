/*
 * Filters the library by the search text into a list of track identifiers, shows them as rows and
 * lets the user narrow the chosen track to one stem. The list box asks this class for its rows,
 * and the row functions look them up in `ids`, which refresh() rebuilds after a library change, a
 * search edit or a visibility change. A choice travels through the list box into
 * selectedRowsChanged(), which stores the identifier, updates the stem keys and then tells the
 * owner. parseDrag() is the receiving end: it takes a dragged row's text apart again.
 */
#include "sampler_ui/TrackPicker.h"
#include "app_state/AppState.h"
#include "library_ui/TrackDrag.h"
#include "stems/StemCache.h"

namespace samplerui
{
bool parseDrag (const juce::var& description, juce::String& id, std::optional<ombrex::StemKind>& stem)
{
    if (! TrackDrag::isTrackDrag (description))
        return false;
    const auto rest = description.toString().fromFirstOccurrenceOf ("track:", false, false);
    if (rest.isEmpty())
        return false;
    juce::StringArray pieces;
    pieces.addTokens (rest, ":", {});
    // "track:A1:full" has left "A1:full", which splits into "A1" and "full". In "track::full" the
    // first piece is empty, so the function ends with false.
    id = pieces[0];
    if (pieces.size() < 2 || pieces[1] == "full")
        stem.reset();
    else
        stem = ombrex::stemFromRaw (pieces[1].toStdString());
    return id.isNotEmpty();
}

namespace
{
const char* stemCaption (ombrex::StemKind kind)
{
    // Indexed by the enum's integer value, so the captions must stay in StemKind's order. The
    // clamp keeps a value outside 0..5 within the array; 7 would read "Piano".
    static const char* const captions[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return captions[juce::jlimit (0, 5, (int) kind)];
}
}

TrackPicker::TrackPicker (AppState& s) : state (s)
{
    search.setBoxed (true);
    search.onChange = [this] (const juce::String&) { refresh(); };
    addAndMakeVisible (search);
    list.setModel (this);
    list.setRowHeight (40);
    // The list is drawn over this component, so its background must stay clear for the empty-list
    // message from paint() to show through.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
    stemKeys.onChange = [this] (int) {
        // Calling an empty std::function throws, so an owner that sets no callback has to be
        // skipped here.
        if (onChange)
            onChange();
    };
    addAndMakeVisible (stemKeys);
    state.library().addChangeListener (this);
    refresh();
}

TrackPicker::~TrackPicker()
{
    // Without this a later library broadcast would call into a destroyed object.
    state.library().removeChangeListener (this);
    // Members are destroyed in reverse order, so `ids` goes before `list`. Detaching the model
    // first keeps the list from asking for rows that no longer exist.
    list.setModel (nullptr);
}

void TrackPicker::refresh()
{
    const auto query = search.text().trim().toLowerCase();
    ids.clearQuick();
    // Title and artist are searched as one text joined by a space, so "blue ann" finds "Blue" by
    // "Ann". An empty query lists the whole library.
    for (const auto& t : state.library().tracks())
        if (query.isEmpty() || (t.title + " " + t.artist).toLowerCase().contains (query))
            ids.add (t.id);
    // Must come after `ids` is rebuilt, because the list box asks getNumRows() for the new count
    // here.
    list.updateContent();
    list.repaint();
    updateStems();
    repaint();
}

void TrackPicker::updateStems()
{
    const auto now = selected.isNotEmpty() ? ombrex::StemCache::stemsFor (selected) : std::vector<ombrex::StemKind> {};
    // Returning early keeps the picked key, since a rebuild goes back to key 0. That also holds
    // when another track with the same stems is chosen. There is one key more than there are stems
    // because "Full" comes first: three stems need four keys.
    if (now == stems && stemKeys.keyCount() == (int) stems.size() + 1)
        return;
    stems = now;
    juce::StringArray captions { "Full" };
    for (auto k : stems)
        captions.add (stemCaption (k));
    stemKeys.setKeys (captions, Theme::textSecondary);
    stemKeys.setKeyTooltip (0, "Use the whole track");
    for (size_t i = 0; i < stems.size(); ++i)
    {
        stemKeys.setKeyColour ((int) i + 1, Theme::stem ((int) stems[i]));
        stemKeys.setKeyTooltip ((int) i + 1, juce::String ("Use only the ") + ombrex::stemRawValue (stems[i]) + " stem");
    }
    // After a rebuild the old key number could stand for a different stem, so the choice returns
    // to the whole track.
    stemKeys.setSelected (0);
}

std::optional<ombrex::StemKind> TrackPicker::pickedStem() const
{
    const int k = stemKeys.selected();
    // Key 0 is the whole track, so key k stands for stems[k - 1]; key 2 picks stems[1]. A key
    // number outside the stems gives none.
    if (k >= 1 && k <= (int) stems.size())
        return stems[(size_t) k - 1];
    return std::nullopt;
}

juce::var TrackPicker::dragDescription (int row) const
{
    if (row < 0 || row >= ids.size())
        return {};
    const auto& id = ids[row];
    // The stem keys describe the chosen track alone. A row dragged without being the chosen one
    // carries its full mix, whatever key is down.
    if (id == selected)
        if (const auto stem = pickedStem())
            return TrackDrag::describeStem (id, *stem);
    return TrackDrag::describeFullMix (id);
}

void TrackPicker::selectRow (int row)
{
    if (row >= 0 && row < ids.size())
        list.selectRow (row);
    else
        list.deselectAllRows();
}

void TrackPicker::selectTrack (const juce::String& id)
{
    // indexOf() gives -1 for an identifier that is not listed, and selectRow() turns any row
    // outside the list into no selection.
    selectRow (id.isEmpty() ? -1 : ids.indexOf (id));
}

int TrackPicker::getNumRows()
{
    return ids.size();
}

void TrackPicker::selectedRowsChanged (int row)
{
    selected = row >= 0 && row < ids.size() ? ids[row] : juce::String();
    // Done before onChange, so that an owner calling pickedStem() from the callback gets the stem
    // keys of the new track.
    updateStems();
    if (onChange)
        onChange();
}

juce::var TrackPicker::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    return dragDescription (rows[0]);
}

juce::String TrackPicker::getNameForRow (int row)
{
    // `ids` is a snapshot, so a listed track may be gone from the library by now; the lookup then
    // gives null and the name is empty.
    const auto* t = row >= 0 && row < ids.size() ? state.library().track (ids[row]) : nullptr;
    return t != nullptr ? t->title : juce::String();
}

void TrackPicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void TrackPicker::visibilityChanged()
{
    refresh();
}

void TrackPicker::resized()
{
    const int w = getWidth(), h = getHeight();
    // Space is handed out from the top: search field, gap, then stem keys at the bottom, and the
    // list gets what is left. With h = 200, s = 34, g = 6, r = 160 and k = 30, so the list runs
    // from 40 to 164 and the keys start at 170. Each jmin limits a part to the space still free,
    // so no height goes negative in a very low component.
    const int s = juce::jmin (h, 34);
    const int g = juce::jmin (h - s, 6);
    const int r = h - s - g;
    const int k = juce::jmin (r, 30);
    search.setBounds (0, 0, w, s);
    stemKeys.setBounds (0, h - k, w, k);
    list.setBounds (0, s + g, w, juce::jmax (0, r - k - juce::jmin (r - k, 6)));
}

void TrackPicker::paint (juce::Graphics& g)
{
    if (! ids.isEmpty())
        return;
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (12.0f));
    g.drawFittedText (state.library().tracks().empty() ? "Import music into your library first." : "No tracks match.",
                      list.getBounds().reduced (10), juce::Justification::centredTop, 3);
}

void TrackPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (row < 0 || row >= ids.size())
        return;
    const auto* t = state.library().track (ids[row]);
    if (t == nullptr)
        return;
    // For a 300 by 40 row, W = 296 and H = 38. The text height T is 30, split into 16.5 for the
    // upper line and 13.5 for the lower.
    const float W = (float) juce::jmax (0, width - 4), H = (float) juce::jmax (0, height - 2);
    if (rowIsSelected)
    {
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (2, 1, W, H, 6);
        g.setColour (Theme::actionRed);
        g.fillRoundedRectangle (2, 1, 3, H, 1.5f);
    }
    const float T = juce::jmax (0.0f, H - 8), T1 = 0.55f * T;
    const float area = W - 20;
    // The number column takes up to 62 first and the title gets the rest. With W = 296, area is
    // 276, c is 62 and left is 214, so the numbers span 226 to 288. With W = 60, c takes all 40
    // and the title has no width.
    const float c = area <= 0 ? 0 : juce::jmin (area, 62.0f);
    const float left = juce::jmax (0.0f, area - c);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    g.drawText (t->title, juce::Rectangle<float> (12, 5, left, T1), juce::Justification::bottomLeft, true);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (11.0f));
    g.drawText (t->artist, juce::Rectangle<float> (12, 5 + T1, left, T - T1), juce::Justification::topLeft, true);
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::mono (11.0f, Theme::Bold));
    const float cx = 12 + left;
    g.drawText (t->bpm.has_value() ? juce::String (*t->bpm, 1) : juce::String ("--"), juce::Rectangle<float> (cx, 5, c, T1),
                juce::Justification::bottomRight, false);
    g.drawText (t->keyText, juce::Rectangle<float> (cx, 5 + T1, c, T - T1), juce::Justification::topRight, false);
    if (! ombrex::StemCache::stemsFor (t->id).empty())
    {
        // The stem dot is centred at W - 70, which is the left edge of the number column when that
        // column has its full width (226 for W = 296).
        g.setColour (Theme::deckB);
        g.fillEllipse (W - 70 - 2.5f, H / 2 + 1 - 2.5f, 5, 5);
    }
}
}
