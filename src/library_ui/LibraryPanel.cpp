/*
 * Builds the library's main panel and keeps its toolbar, table and preview bar in step with the
 * selection, the library and the preview. The table reports selection changes and requests for a
 * new mix; the panel answers by updating its buttons or by making the mix and passing its id to
 * the owner's callback. What is visible decides the layout, so code that shows or hides a button
 * or the bar calls resized() afterwards. A file drag only sets a flag that draws a border, and a
 * drop hands the files to the library.
 */
#include "library_ui/LibraryPanel.h"
#include "audio/PreviewPlayer.h"
#include "stems/StemService.h"
#include "core/Log.h"

// The table is the first member and is built before the references are bound, so it must take the
// constructor's parameters, not the members.
LibraryPanel::LibraryPanel (ombrex::Library& l, PreviewPlayer& p, StemService& s, ArtworkCache& artwork,
                            const std::vector<ombrex::SmartCrate>& crates, const juce::String& selectedCrate)
    : table (l, p, s, artwork, crates, selectedCrate), library (l), preview (p), stems (s), bar (l, p)
{
    search.onChange = [this] (const juce::String& text) {
        table.setSearchText (text.trim());
        table.refresh();
        ombrex::log ("library",
                     "search \"" + table.searchText() + "\": " + juce::String (table.getNumRows()) + " of "
                         + juce::String ((int) library.tracks().size()) + " tracks");
    };
    newMixFromSelection.setTooltip ("Order the selected tracks for a smooth, in-key mix and open it in the Mix editor");
    newMixFromSelection.onClick = [this] { newMix (table.selectedIDs()); };
    split.setTooltip ("Separate vocals, drums, bass and other for the selected tracks");
    split.onClick = [this] { stems.split (table.selectedIDs()); };
    table.onSelectionChanged = [this] { updateSelectionButton(); };
    table.onNewMix = [this] (const juce::StringArray& ids) { newMix (ids); };
    // Tested at each click, because the owner assigns onImport only after the panel has been
    // built.
    empty.onImport = [this] {
        if (onImport)
            onImport();
    };

    table.setComponentID ("library_table");
    addAndMakeVisible (table);
    addAndMakeVisible (search);
    addChildComponent (newMixFromSelection);
    addChildComponent (split);
    addChildComponent (empty);
    addChildComponent (bar);
    showTableOrEmptyState();
}

LibraryPanel::~LibraryPanel() = default;

void LibraryPanel::setTrackActions (std::function<void (const juce::String&)> showInfo,
                                    std::function<void (const juce::String&, int)> load,
                                    std::function<void (TrackTable::HardwareExport, const juce::StringArray&)> exportTracks)
{
    table.onShowInfo = std::move (showInfo);
    table.onLoad = std::move (load);
    table.onExport = std::move (exportTracks);
}

void LibraryPanel::showTableOrEmptyState()
{
    const bool any = ! library.tracks().empty();
    table.setVisible (any);
    empty.setVisible (! any);
}

void LibraryPanel::newMix (const juce::StringArray& ids)
{
    // The number is read before the library gains the new mix: with two mixes the next one is "Mix
    // 3".
    const auto name = "Mix " + juce::String ((int) library.mixes().size() + 1);
    const auto id = library.newMix (name, ids).id;
    preview.stop();
    if (onOpenMix)
        onOpenMix (id);
}

void LibraryPanel::updateSelectionButton()
{
    const auto ids = table.selectedIDs();
    newMixFromSelection.setVisible (! ids.isEmpty());
    newMixFromSelection.setTitle ("New mix from " + juce::String (ids.size()));
    newMixFromSelection.setButtonText (newMixFromSelection.getTitleText());
    newMixFromSelection.repaint();

    // One selected track that still exists, has no ready stems and isn't queued is enough to offer
    // the button; a click still passes on the whole selection.
    bool canSplit = false;
    for (const auto& id : ids)
        if (const auto* t = library.track (id);
            t != nullptr && t->stemStatus != ombrex::StemStatus::ready && ! stems.isQueued (id))
        {
            canSplit = true;
            break;
        }
    split.setVisible (canSplit);
    resized();
}

void LibraryPanel::previewChanged()
{
    const auto& id = preview.previewedId();
    // A preview whose id the library doesn't hold leaves the bar hidden.
    const bool show = id.isNotEmpty() && library.track (id) != nullptr;
    if (show != bar.isVisible())
    {
        bar.setVisible (show);
        resized();
    }
    bar.previewChanged();
    table.previewChanged();
}

void LibraryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int band = juce::jmin (h, 48);
    int free = juce::jmax (0, w - 28);
    // Places buttons from the right edge inwards and takes their width from free. At w = 800, free
    // is 772; a 160 px button lands at x = 626 and leaves 602 after the 10 px gap. When space runs
    // short the button keeps its ideal width, centred on the narrower slot.
    const auto place = [&] (ChromeButton& b) {
        if (! b.isVisible())
            return;
        const int ideal = b.idealWidth();
        const int bw = juce::jmin (ideal, free);
        b.setBounds (14 + free - bw + (bw - ideal) / 2, (band - 30) / 2, ideal, 30);
        free = free - bw - juce::jmin (free - bw, 10);
    };
    place (newMixFromSelection);
    place (split);
    search.setBounds (14, (band - 26) / 2, free, 26);

    const int top = band + 1;
    int rest = juce::jmax (0, h - band - 1);
    if (bar.isVisible())
    {
        const int p = juce::jmin (48, rest);
        bar.setBounds (0, h - p, w, p);
        rest -= p;
    }
    rest -= juce::jmin (12, rest);
    table.setBounds (0, top, w, rest);
    empty.setBounds (0, top, w, rest);
}

void LibraryPanel::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 22.0f);
    g.setColour (Theme::faceLine);
    g.fillRect (0, 48, getWidth(), 1);
}

void LibraryPanel::paintOverChildren (juce::Graphics& g)
{
    if (! fileDrag)
        return;
    g.setColour (Theme::deckB);
    g.drawRoundedRectangle (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, 22.0f, 3.0f);
}

void LibraryPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDrag = true;
    repaint();
}

void LibraryPanel::fileDragExit (const juce::StringArray&)
{
    fileDrag = false;
    repaint();
}

void LibraryPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // JUCE may not call fileDragExit after a drop, so the border is cleared here too.
    fileDrag = false;
    repaint();
    juce::Array<juce::File> list;
    // An absolute path passes through unchanged; a relative one is resolved against the working
    // directory.
    for (const auto& path : files)
        list.add (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    library.importFiles (list);
}
