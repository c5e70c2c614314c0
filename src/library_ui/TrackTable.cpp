#include "library_ui/TrackTable.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "library_ui/TrackDrag.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include <unordered_set>

namespace
{
constexpr int rowHeight = 46;
constexpr int headerHeight = 34;

struct ColumnSpec
{
    const char* header;
    int id, width, minimum, maximum;
    bool sortable;
};

constexpr ColumnSpec columns[] = {
    { "Title", TrackRows::title, 300, 180, 900, true }, { "Overview", TrackRows::overview, 180, 90, 600, false },
    { "BPM", TrackRows::bpm, 80, 50, 140, true },       { "Key", TrackRows::key, 80, 50, 140, true },
    { "Time", TrackRows::time, 80, 50, 140, true },     { "Stems", TrackRows::stems, 140, 80, 260, false },
    { "Energy", TrackRows::energy, 90, 60, 160, true }, { "Label", TrackRows::label, 140, 60, 400, true },
    { "Genre", TrackRows::genre, 110, 50, 300, true },  { "Year", TrackRows::year, 60, 44, 120, true },
    { "Added", TrackRows::added, 100, 60, 200, true },
};

juce::String emDash()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

void showConfirmBox (const juce::String& title, const juce::String& yes, const juce::String& question,
                     std::function<void()> onYes)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (question)
                                      .withButton (yes)
                                      .withButton ("Cancel"),
                                  [onYes = std::move (onYes)] (int result) {
                                      if (result == 1 && onYes)
                                          onYes();
                                  });
}
}

TrackTable::TrackTable (ombrex::Library& l, PreviewPlayer& p, StemService& s, ArtworkCache& a,
                        const std::vector<ombrex::SmartCrate>& c, const juce::String& selectedCrateId, Prompts prompts)
    : library (l), preview (p), stems (s), artwork (a), crates (c), selectedCrate (selectedCrateId),
      confirm (std::move (prompts.confirm)), confirmSplitAgain (std::move (prompts.confirmSplitAgain)),
      reveal (std::move (prompts.reveal))
{
    if (! confirm)
        confirm = [] (const juce::String& question, std::function<void()> onYes) {
            showConfirmBox ("Remove from library", "Remove", question, std::move (onYes));
        };
    if (! confirmSplitAgain)
        confirmSplitAgain = [] (const juce::String& question, std::function<void()> onYes) {
            showConfirmBox ("Split stems again", "Split again", question, std::move (onYes));
        };
    if (! reveal)
        reveal = [] (const juce::File& f) { f.revealToUser(); };

    auto& header = table.getHeader();
    for (const auto& c : columns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
        if (c.sortable)
            flags |= juce::TableHeaderComponent::sortable;
        header.addColumn (c.header, c.id, c.width, c.minimum, c.maximum, flags);
    }
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (false);
    table.setHeaderHeight (headerHeight);
    table.setRowHeight (rowHeight);
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (0);
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.getViewport()->setScrollBarsShown (true, false);
    table.setModel (this);
    header.setSortColumnId (sortColumnId, ascending);
    addAndMakeVisible (table);

    refresh();
}

TrackTable::~TrackTable()
{
    table.setModel (nullptr);
}

//==============================================================================
const ombrex::Track* TrackTable::trackAt (int row) const
{
    if (row < 0 || row >= rows.size())
        return nullptr;
    return library.track (rows[row]);
}

int TrackTable::columnLeft (int columnId) const
{
    auto& header = table.getHeader();
    return header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX();
}

const ombrex::SmartCrate* TrackTable::currentCrate() const
{
    for (const auto& c : crates)
        if (c.id == selectedCrate)
            return &c;
    return nullptr;
}

void TrackTable::refresh()
{
    rows = order.build (library, currentCrate(), search, sortColumnId, ascending);
    restoreSelection();
    table.repaint();
    repaint();
}

void TrackTable::tracksChanged (const juce::StringArray& ids)
{
    const int before = rows.size();
    const auto changed = order.update (library, currentCrate(), search, sortColumnId, ascending, ids, rows);
    if (! changed.has_value())
        return refresh();
    if (changed->isEmpty())
        return;

    if (rows.size() != before || ! selected.isEmpty())
        restoreSelection();
    if ((before == 0) != rows.isEmpty())
        repaint(); // the sentence for a search that matches nothing comes or goes
    // Only the visible rows whose track may differ are painted again.
    const int firstVisible = table.getViewport()->getViewPositionY() / rowHeight;
    const int visible = table.getViewport()->getViewHeight() / rowHeight + 2;
    const auto shown = changed->getIntersectionWith ({ firstVisible, firstVisible + visible });
    for (int row = shown.getStart(); row < shown.getEnd(); ++row)
        table.repaintRow (row);
}

void TrackTable::restoreSelection()
{
    updating = true;
    table.updateContent();
    juce::SparseSet<int> keep;
    if (! selected.isEmpty())
    {
        const std::unordered_set<juce::String> wanted (selected.begin(), selected.end());
        int runStart = -1;
        for (int i = 0; i <= rows.size(); ++i)
        {
            const bool in = i < rows.size() && wanted.count (rows[i]) != 0;
            if (in && runStart < 0)
                runStart = i;
            else if (! in && runStart >= 0)
            {
                keep.addRange ({ runStart, i });
                runStart = -1;
            }
        }
    }
    table.setSelectedRows (keep, juce::dontSendNotification);
    updating = false;

    // The stored selection keeps its own order; only ids that left the rows drop out.
    const auto shown = selectedIDs();
    const std::unordered_set<juce::String> kept (shown.begin(), shown.end());
    juce::StringArray still;
    for (const auto& id : selected)
        if (kept.count (id) != 0)
            still.add (id);
    if (still != selected)
    {
        selected = still;
        if (onSelectionChanged)
            onSelectionChanged();
    }
}

juce::StringArray TrackTable::selectedIDs() const
{
    juce::StringArray ids;
    const auto selection = table.getSelectedRows();
    for (const auto& range : selection.getRanges())
        for (int row = range.getStart(); row < range.getEnd() && row < rows.size(); ++row)
            ids.add (rows[row]);
    return ids;
}

void TrackTable::togglePreview (const juce::String& id)
{
    if (auto* t = library.track (id))
        preview.toggle (id, juce::File (t->path));
}

void TrackTable::repaintRow (const juce::String& id)
{
    const int row = rows.indexOf (id);
    if (row >= 0)
        table.repaintRow (row);
}

void TrackTable::previewChanged()
{
    shownPreview = preview.positionSeconds();
    table.repaint();
}

juce::Rectangle<int> TrackTable::previewMarkerAt (double seconds) const
{
    const int row = rows.indexOf (preview.previewedId());
    const auto* t = library.track (preview.previewedId());
    if (row < 0 || t == nullptr)
        return {};
    const auto& wave = library.waveform (t->id);
    const double duration = wave.pointsPerSecond > 0 ? (double) wave.size() / wave.pointsPerSecond : 0.0;
    const auto cell = table.getCellPosition (TrackRows::overview, row, true);
    if (duration <= 0 || cell.isEmpty())
        return {};
    // The overview's area in its cell, as paintCell lays it out.
    const int top = (cell.getHeight() - 26) / 2;
    const juce::Rectangle<int> area (cell.getX() + 6, cell.getY() + top, juce::jmax (0, cell.getWidth() - 12),
                                     juce::jmax (0, cell.getHeight() - 2 * top));
    const float x = (float) area.getX() + (float) (seconds / duration) * (float) area.getWidth();
    return juce::Rectangle<float> (x - 1.0f, (float) area.getY(), 2.0f, (float) area.getHeight()).getSmallestIntegerContainer();
}

juce::Rectangle<int> TrackTable::previewMarker() const
{
    return previewMarkerAt (shownPreview.value_or (preview.positionSeconds()));
}

bool TrackTable::followPreview()
{
    const double now = preview.positionSeconds();
    const auto from = previewMarker(), to = previewMarkerAt (now);
    if (shownPreview.has_value() && from == to)
        return false;
    shownPreview = now;
    if (from.isEmpty() && to.isEmpty())
        return false;
    table.repaint (from);
    table.repaint (to);
    return true;
}

void TrackTable::selectFirstRows (int n)
{
    const int count = juce::jmin (n, rows.size());
    if (count > 0)
        table.selectRangeOfRows (0, count - 1, true);
}

int TrackTable::effectiveStemCount() const
{
    return StemService::countFor (stems.stemCount());
}

//==============================================================================
void TrackTable::resized()
{
    table.setBounds (getLocalBounds());
}

juce::StringArray TrackTable::noMatchText() const
{
    if (! rows.isEmpty() || search.isEmpty())
        return {};
    const auto quoted = juce::String::fromUTF8 ("\xe2\x80\x9c") + search + juce::String::fromUTF8 ("\xe2\x80\x9d");
    const auto* crate = currentCrate();
    return { (crate != nullptr ? "No track in " + crate->name + " matches " : "No track matches ") + quoted,
             crate != nullptr ? "Clear the search (Esc in the search field) to see the crate's tracks."
                              : "Clear the search (Esc in the search field) to see all your tracks." };
}

void TrackTable::paint (juce::Graphics& g)
{
    const int top = table.getHeaderHeight();
    if (const auto sentence = noMatchText(); ! sentence.isEmpty())
    {
        // No rows to stripe: the sentence in their place.
        const auto area = getLocalBounds().withTrimmedTop (top).toFloat();
        const auto middle = area.getY() + juce::jmin (120.0f, area.getHeight() / 2.0f);
        g.setColour (Theme::label);
        g.setFont (Theme::font (14.0f));
        g.drawText (sentence[0], area.withY (middle - 22.0f).withHeight (22.0f).reduced (16.0f, 0.0f),
                    juce::Justification::centred, true);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.5f));
        g.drawText (sentence[1], area.withY (middle + 4.0f).withHeight (18.0f).reduced (16.0f, 0.0f),
                    juce::Justification::centred, true);
        return;
    }
    // Odd row slots, below the rows too, shaded behind the transparent list; they move
    // with the scroll position.
    const int scroll = table.getViewport()->getViewPositionY();
    g.setColour (juce::Colour (0x07ffffff));
    for (int k = scroll / rowHeight;; ++k)
    {
        const int y = top + k * rowHeight - scroll;
        if (y >= getHeight())
            break;
        if (k % 2 == 1)
        {
            const int y0 = juce::jmax (y, top);
            g.fillRect (0, y0, getWidth(), y + rowHeight - y0);
        }
    }
}

bool TrackTable::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::spaceKey) && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        const auto ids = selectedIDs();
        if (ids.isEmpty())
            return false;
        togglePreview (ids[0]);
        return true;
    }
    return false;
}

int TrackTable::getNumRows()
{
    return rows.size();
}

void TrackTable::paintRowBackground (juce::Graphics& g, int, int width, int height, bool isSelected)
{
    if (! isSelected)
        return;
    g.setColour (Theme::accentBlue.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (4.0f, 1.0f, (float) width - 8.0f, (float) height - 2.0f, 5.0f);
}

void TrackTable::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool isSelected)
{
    const auto* t = trackAt (row);
    if (t == nullptr)
        return;

    const auto strong = isSelected ? juce::Colours::white : juce::Colour (0xebffffff);
    const auto normal = isSelected ? juce::Colours::white : Theme::label;
    const auto dim = isSelected ? juce::Colours::white.withAlpha ((juce::uint8) 0xbf) : Theme::labelDim;
    const bool previewed = preview.previewedId() == t->id;
    const auto text = [&] (const juce::String& s, juce::Colour colour, juce::Font font, int right = 0) {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (s, juce::Rectangle<int> (8, 0, juce::jmax (0, width - 8 - right), height), juce::Justification::centredLeft,
                    true);
    };

    switch (columnId)
    {
        case TrackRows::title:
        {
            LibraryDrawing::previewButton (g, { 8.0f, (float) (height - 24) / 2.0f, 24.0f, 24.0f },
                                           previewed && preview.isPlaying(), false);
            Artwork::drawTrack (g, { 40.0f, (float) (height - 30) / 2.0f, 30.0f, 30.0f }, artwork, t->id);
            g.setColour (strong);
            g.setFont (Theme::font (14.5f, Theme::SemiBold));
            g.drawText (t->title, juce::Rectangle<int> (78, 4, juce::jmax (0, width - 84), height / 2 - 3),
                        juce::Justification::bottomLeft, true);
            g.setColour (dim);
            g.setFont (Theme::font (11.5f));
            g.drawText (t->subtitle(),
                        juce::Rectangle<int> (78, height / 2 + 1, juce::jmax (0, width - 84), juce::jmax (0, height / 2 - 5)),
                        juce::Justification::topLeft, true);
            break;
        }
        case TrackRows::overview:
        {
            const int top = (height - 26) / 2;
            paintOverview (g, *t, { 6, top, juce::jmax (0, width - 12), juce::jmax (0, height - 2 * top) }, previewed);
            break;
        }
        case TrackRows::bpm:
            text (t->bpmText(), strong, Theme::font (14.5f));
            break;
        case TrackRows::key:
            Theme::keyChip (g, t->keyText, juce::Rectangle<int> (8, 0, juce::jmax (0, width - 8), height).toFloat(),
                            juce::Justification::centredLeft);
            break;
        case TrackRows::time:
            text (t->duration > 0 ? t->durationText() : emDash(), strong, Theme::font (14.5f));
            break;
        case TrackRows::stems:
            paintStems (g, *t, width, height, isSelected);
            break;
        case TrackRows::energy:
            if (t->analysis == ombrex::AnalysisState::done)
                for (int j = 0; j < 5; ++j)
                {
                    g.setColour (t->energy > (double) j / 5.0 ? Theme::ledGreen : Theme::ledGreen.withAlpha ((juce::uint8) 0x26));
                    g.fillRoundedRectangle (8.0f + 9.0f * (float) j, (float) height / 2.0f - 5.0f, 7.0f, 10.0f, 1.0f);
                }
            break;
        case TrackRows::label:
            text (t->label, normal, Theme::font (14.0f), 4);
            break;
        case TrackRows::genre:
            text (t->genre, normal, Theme::font (14.0f), 4);
            break;
        case TrackRows::year:
            if (t->year > 0)
                text (juce::String (t->year), normal, Theme::font (14.0f));
            break;
        case TrackRows::added:
            text (t->addedAt.formatted ("%d %b %Y"), dim, Theme::font (12.5f));
            break;
        default:
            break;
    }
}

void TrackTable::paintOverview (juce::Graphics& g, const ombrex::Track& t, juce::Rectangle<int> area, bool previewed)
{
    const auto& wave = library.waveform (t.id);
    const double duration = wave.pointsPerSecond > 0 ? (double) wave.size() / wave.pointsPerSecond : 0.0;
    if (duration <= 0 || area.isEmpty())
    {
        LibraryDrawing::waveform (g, wave, area.toFloat(), Theme::deckA, 0.0, 0.0, std::nullopt, std::nullopt);
        return;
    }

    // Drawn at the display's scale, so the copy is pixel for pixel.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto pixels = (area.withZeroOrigin().toFloat() * scale).getSmallestIntegerContainer();
    auto found = overviews.find (t.id);
    if (found == overviews.end() || found->second.revision != wave.revision || found->second.points != wave.size()
        || found->second.image.getBounds() != pixels)
    {
        if (found == overviews.end() && overviews.size() >= mostOverviews)
            overviews.clear();
        Overview made { wave.revision, wave.size(),
                        juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true) };
        juce::Graphics ig (made.image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        LibraryDrawing::waveform (ig, wave, area.withZeroOrigin().toFloat(), Theme::deckA, 0.0, 0.0, std::nullopt, std::nullopt);
        found = overviews.insert_or_assign (t.id, std::move (made)).first;
    }
    g.drawImage (found->second.image, area.toFloat());

    // The preview's position moves while it plays: drawn over the copy.
    if (previewed)
    {
        const double at = shownPreview.value_or (preview.positionSeconds());
        const float x = (float) area.getX() + (float) (at / duration) * (float) area.getWidth();
        g.setColour (Theme::ledRed);
        g.fillRect (x - 1.0f, (float) area.getY(), 2.0f, (float) area.getHeight());
    }
}

void TrackTable::paintStems (juce::Graphics& g, const ombrex::Track& t, int width, int height, bool isSelected) const
{
    const auto normal = isSelected ? juce::Colours::white : Theme::label;
    const int w = width - 8;
    const auto line = [&] (const juce::String& s, juce::Colour colour, int x, juce::Font font) {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (s, juce::Rectangle<int> (x, 0, juce::jmax (0, width - x), height), juce::Justification::centredLeft, true);
    };
    const auto glyph = [&] (Icons::Name name, juce::Colour colour, float size) {
        Icons::draw (g, name, juce::Rectangle<float> (8.0f, 0.0f, 14.0f, (float) height).withSizeKeepingCentre (size, size),
                     colour, 1.4f);
    };

    if (t.analysis == ombrex::AnalysisState::pending || t.analysis == ombrex::AnalysisState::analysing)
    {
        const juce::Rectangle<float> circle (8.5f, (float) (height - 11) / 2.0f, 11.0f, 11.0f);
        g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x4c));
        g.drawEllipse (circle, 1.6f);
        juce::Path arc;
        arc.addCentredArc (circle.getCentreX(), circle.getCentreY(), 5.5f, 5.5f, 0.0f, 0.0f, juce::MathConstants<float>::halfPi,
                           true);
        g.setColour (Theme::fx);
        g.strokePath (arc, juce::PathStrokeType (1.6f));
        line ("Analysing", Theme::fx, 26, Theme::font (12.5f));
        return;
    }
    if (t.analysis == ombrex::AnalysisState::failed)
    {
        glyph (Icons::Warning, Theme::ledRed, 14.0f);
        line ("Can't read", Theme::ledRed, 28, Theme::font (12.5f));
        return;
    }

    switch (t.stemStatus)
    {
        case ombrex::StemStatus::ready:
        {
            const auto kinds = ombrex::stemList (t.stemCount < 1 ? 4 : t.stemCount);
            for (size_t j = 0; j < kinds.size(); ++j)
            {
                g.setColour (Theme::stem ((int) kinds[j]));
                g.fillEllipse (8.0f + 10.0f * (float) j, (float) height / 2.0f - 3.5f, 7.0f, 7.0f);
            }
            break;
        }
        case ombrex::StemStatus::splitting:
        {
            const int n = stems.splitStemCount (t.id);
            if (stems.runningTrack() == t.id)
            {
                const int p = juce::roundToInt (t.splitProgress * 100.0);
                g.setColour (Theme::fx);
                g.setFont (Theme::font (12.5f));
                g.drawText ("Splitting into " + juce::String (n) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                + juce::String (p) + "%",
                            juce::Rectangle<int> (8, 0, juce::jmax (0, w), height / 2 + 3), juce::Justification::bottomLeft,
                            true);
                const float b = (float) juce::jmin (width - 16, 110);
                g.setColour (Theme::fx.withAlpha ((juce::uint8) 0x33));
                g.fillRoundedRectangle (8.0f, (float) height / 2.0f + 8.0f, juce::jmax (0.0f, b), 3.0f, 1.5f);
                g.setColour (Theme::fx);
                g.fillRoundedRectangle (8.0f, (float) height / 2.0f + 8.0f, juce::jmax (3.0f, (float) t.splitProgress * b), 3.0f,
                                        1.5f);
            }
            else
                line (n >= 1 ? "Queued (" + juce::String (n) + " stems)" : juce::String ("Queued"), Theme::fx, 8,
                      Theme::font (12.5f));
            break;
        }
        case ombrex::StemStatus::failed:
            glyph (Icons::Warning, Theme::ledRed, 14.0f);
            line ("Retry split", Theme::ledRed, 28, Theme::font (12.5f));
            break;
        case ombrex::StemStatus::notSplit:
        default:
            glyph (Icons::Split, normal, 13.0f);
            line ("Split", normal, 28, Theme::font (12.5f, Theme::ExtraBold));
            break;
    }
}

//==============================================================================
void TrackTable::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (row < 0 || row >= rows.size())
        return;
    if (e.mods.isPopupMenu())
    {
        showMenu (row);
        return;
    }

    const auto id = rows[row];
    const auto* t = library.track (id);
    if (t == nullptr)
        return;
    const int offset = e.x - columnLeft (columnId);

    if (columnId == TrackRows::title)
    {
        if (offset >= 6 && offset <= 34)
            togglePreview (id);
    }
    else if (columnId == TrackRows::overview)
    {
        auto& header = table.getHeader();
        const int width = header.getColumnWidth (columnId);
        if (width < 13)
            return;
        const double f = juce::jlimit (0.0, 1.0, (double) (offset - 6) / (double) (width - 12));
        preview.play (id, juce::File (t->path), f);
    }
    else if (columnId == TrackRows::stems)
    {
        if (offset >= 4 && offset <= 90 && t->analysis == ombrex::AnalysisState::done
            && (t->stemStatus == ombrex::StemStatus::notSplit || t->stemStatus == ombrex::StemStatus::failed))
            stems.split (juce::StringArray (id));
    }
}

void TrackTable::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (row < 0 || row >= rows.size() || columnId == TrackRows::overview)
        return;
    if (columnId == TrackRows::title && e.x - columnLeft (columnId) < 35)
        return;
    if (onShowInfo)
        onShowInfo (rows[row]);
}

void TrackTable::returnKeyPressed (int row)
{
    if (row >= 0 && row < rows.size() && onShowInfo)
        onShowInfo (rows[row]);
}

void TrackTable::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void TrackTable::sortOrderChanged (int columnId, bool isForwards)
{
    if (columnId == sortColumnId && isForwards == ascending)
        return; // the header reports the sort it was given at construction
    sortColumnId = columnId;
    ascending = isForwards;
    refresh();
}

void TrackTable::selectedRowsChanged (int)
{
    if (updating)
        return;
    selected = selectedIDs();
    if (onSelectionChanged)
        onSelectionChanged();
}

void TrackTable::listWasScrolled()
{
    repaint();
}

juce::String TrackTable::getCellTooltip (int, int columnId)
{
    switch (columnId)
    {
        case TrackRows::title:
            return "Preview track (Space)";
        case TrackRows::overview:
            return "Click to preview from here";
        case TrackRows::stems:
            if (effectiveStemCount() == 6)
                return "Split: separate vocals, drums, bass, guitar, piano and other";
            if (const auto fallback = StemService::fallbackSentence (stems.stemCount()); fallback.isNotEmpty())
                return "Split: separate vocals, drums, bass and other. " + fallback;
            return "Split: separate vocals, drums, bass and other";
        default:
            return {};
    }
}

juce::var TrackTable::getDragSourceDescription (const juce::SparseSet<int>& rowsToDrag)
{
    juce::StringArray ids;
    for (const auto& range : rowsToDrag.getRanges())
        for (int row = juce::jmax (0, range.getStart()); row < range.getEnd() && row < rows.size(); ++row)
            ids.add (rows[row]);
    return TrackDrag::describe (ids);
}
