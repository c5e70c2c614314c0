#pragma once
#include "library_ui/EmptyLibrary.h"
#include "library_ui/PreviewBar.h"
#include "library_ui/SearchField.h"
#include "library_ui/TrackTable.h"

/** The main panel of the library page: a toolbar with the search field and the "New mix
    from" and "Split stems" buttons, the track table (or, with an empty library, the
    empty state) and the preview bar while a library track is previewed. Files and
    folders dropped on it are imported. Message thread. */
class LibraryPanel : public juce::Component, public juce::FileDragAndDropTarget
{
public:
    LibraryPanel (ombrex::Library& library, PreviewPlayer& preview, StemService& stems, ArtworkCache& artwork,
                  const std::vector<ombrex::SmartCrate>& crates, const juce::String& selectedCrate);
    ~LibraryPanel() override;

    /// Asks to show a mix in the mix editor (after newMix made it).
    std::function<void (const juce::String& mixId)> onOpenMix;
    /// Asks for the import chooser (the empty state's button).
    std::function<void()> onImport;

    /// Makes a mix of the tracks named "Mix " and the next number, stops the preview and opens the mix.
    void newMix (const juce::StringArray& ids);
    /// Shows and titles the toolbar buttons for the selection, then lays the panel out.
    void updateSelectionButton();
    /// Shows the preview bar exactly while a library track is previewed; repaints what follows the preview.
    void previewChanged();
    /// Shows the table or, with an empty library, the empty state.
    void showTableOrEmptyState();

    /// What the table's rows ask for: a track's information sheet, loading a track on a
    /// deck, a hardware export of tracks.
    void setTrackActions (std::function<void (const juce::String& id)> showInfo,
                          std::function<void (const juce::String& id, int deck)> load,
                          std::function<void (TrackTable::HardwareExport, const juce::StringArray& ids)> exportTracks);
    /// Redraws the rows of changed tracks, keeping the order and selection.
    void tracksChanged (const juce::StringArray& ids) { table.tracksChanged (ids); }
    /// Rebuilds the table's rows from the library.
    void refreshTable() { table.refresh(); }
    /// Repaints what moved of the preview since the last look, in the bar and the
    /// previewed row (the library screen's timer while the preview plays); whether any did.
    bool followPreview()
    {
        const bool inBar = bar.followPreview();
        return table.followPreview() || inBar;
    }
    /// Selects the first n rows.
    void selectFirstRows (int n) { table.selectFirstRows (n); }

    SearchField& searchField() noexcept { return search; }
    ChromeButton& newMixButton() noexcept { return newMixFromSelection; }
    ChromeButton& splitButton() noexcept { return split; }
    EmptyLibrary& emptyState() noexcept { return empty; }
    PreviewBar& previewBar() noexcept { return bar; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    TrackTable table;
    ombrex::Library& library;
    PreviewPlayer& preview;
    StemService& stems;
    SearchField search { "Search title, artist, album, label, genre, ISRC or key (8A)" };
    ChromeButton newMixFromSelection { "New mix", Icons::Wand, Theme::fx };
    ChromeButton split { "Split stems", Icons::Split, juce::Colour (0xffebebeb) };
    EmptyLibrary empty;
    PreviewBar bar;
    bool fileDrag = false;
};
