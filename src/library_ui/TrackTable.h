#pragma once
#include <optional>
#include "library_ui/TrackRows.h"
#include "core/JuceIncludes.h"
#include "library/Library.h"
#include "library/SmartCrate.h"
#include <functional>
#include <unordered_map>
#include <vector>

class PreviewPlayer;
class StemService;
class ArtworkCache;

/** The sortable list of library tracks on the library page: artwork and title,
    overview, tempo, key, length, stems, energy, label, genre, year and date added.
    Previews on a click or Space, starts splits from the row, asks for the info sheet on
    a double click or Return, opens the track menu on a right click and is the source
    of track drags. Rows hold track ids only; every paint and action looks the track up
    again. Message thread. */
class TrackTable : public juce::Component, private juce::TableListBoxModel
{
public:
    /** The exports to DJ hardware the track menu offers. */
    enum class HardwareExport
    {
        cdj,
        denon,
        sp
    };

    /** How the table asks the user and shows files; an empty one gets the program's own
        (a box; the desktop's file manager). */
    struct Prompts
    {
        using Question = std::function<void (const juce::String& question, std::function<void()> onYes)>;
        /// Asks before a removal that loses mix entries; calls the function on yes.
        Question confirm;
        /// Asks before stems are split again with another count, which replaces them;
        /// calls the function on yes.
        Question confirmSplitAgain;
        /// Shows a file in the desktop's file manager.
        std::function<void (const juce::File&)> reveal;
    };

    TrackTable (ombrex::Library& library, PreviewPlayer& preview, StemService& stems, ArtworkCache& artwork,
                const std::vector<ombrex::SmartCrate>& crates, const juce::String& selectedCrate, Prompts prompts = {});
    ~TrackTable() override;

    /// Called whenever the list of selected ids changes.
    std::function<void()> onSelectionChanged;
    /// Asks for a new mix of those tracks.
    std::function<void (const juce::StringArray&)> onNewMix;
    /// Asks for a track's info sheet.
    std::function<void (const juce::String&)> onShowInfo;
    /// Asks to load a track onto deck 0 (A) or 1 (B); the menu's load items are disabled while empty.
    std::function<void (const juce::String&, int)> onLoad;
    /// Asks for an export of the tracks to DJ hardware.
    std::function<void (HardwareExport, const juce::StringArray&)> onExport;
    /// The search text, trimmed by the owner; used by the next refresh.
    void setSearchText (const juce::String& text) { search = text; }
    const juce::String& searchText() const noexcept { return search; }

    /// Rebuilds the rows from the library, the selected crate, the search text and the sort.
    void refresh();
    /// Takes in changes that touched only these tracks (edited, added or removed): moves
    /// just their rows and repaints the visible rows that differ; rebuilds when the crate,
    /// search or sort changed since the last build, or when a rebuild is quicker.
    void tracksChanged (const juce::StringArray& ids);
    /// The ids of the selected rows, in row order.
    juce::StringArray selectedIDs() const;
    /// The ids in display order.
    const juce::StringArray& rowIds() const noexcept { return rows; }
    /// What the table says where the rows would be when its search matches no track: that
    /// nothing matches, then how to clear the search. Empty while it has rows or no search.
    juce::StringArray noMatchText() const;
    /// Pauses, resumes or starts the preview of a track.
    void togglePreview (const juce::String& id);
    /// Selects the row alone unless it is selected, then opens the menu of the selection.
    void showMenu (int row);
    /// The menu of those tracks, with its actions (shown by showMenu; walked by tests).
    juce::PopupMenu buildMenu (const juce::StringArray& ids);
    /// Repaints one row.
    void repaintRow (const juce::String& id);
    /// Draws the preview anew: another track, a pause, a resume.
    void previewChanged();
    /// Repaints the previewed row's marker where it moved since the last look (the
    /// library screen's timer while the preview plays); whether it did.
    bool followPreview();
    /// The previewed row's marker in the list's coordinates as drawn; empty when it isn't drawn.
    juce::Rectangle<int> previewMarker() const;
    /// Selects the first n rows (demonstrations).
    void selectFirstRows (int n);

    int sortColumn() const noexcept { return sortColumnId; }
    bool sortAscending() const noexcept { return ascending; }
    /// The stem count a split from the menu uses: the configured one, four when six is
    /// configured but only the four-stem model is installed.
    int effectiveStemCount() const;

    juce::TableListBox& list() noexcept { return table; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // The list's model, public so that tests can drive it as the list does.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int columnId, bool isForwards) override;
    void selectedRowsChanged (int lastRow) override;
    void returnKeyPressed (int row) override;
    void listWasScrolled() override;
    juce::String getCellTooltip (int row, int columnId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDrag) override;

private:
    ombrex::Library& library;
    PreviewPlayer& preview;
    StemService& stems;
    ArtworkCache& artwork;
    const std::vector<ombrex::SmartCrate>& crates;
    const juce::String& selectedCrate;
    Prompts::Question confirm, confirmSplitAgain;
    std::function<void (const juce::File&)> reveal;
    juce::String search;

    juce::TableListBox table;
    juce::StringArray rows;
    juce::StringArray selected;
    int sortColumnId = TrackRows::added;
    bool ascending = false;
    bool updating = false;
    TrackRows order;

    /** A row's overview cell, drawn once per waveform and size and then copied onto
        each paint of the row; made as rows come into view. */
    struct Overview
    {
        std::uint64_t revision = 0;
        size_t points = 0;
        juce::Image image;
    };
    std::unordered_map<juce::String, Overview> overviews; ///< by track id
    /// More than a few screenfuls kept start the cache over.
    static constexpr size_t mostOverviews = 256;
    void paintOverview (juce::Graphics& g, const ombrex::Track& t, juce::Rectangle<int> area, bool previewed);
    /// The preview's position (seconds) its row's marker shows, as followPreview last saw
    /// it: every paint of the row draws this one, so what the next look repaints matches.
    std::optional<double> shownPreview;
    /// The previewed row's marker in the list's coordinates at a position; empty when it isn't drawn.
    juce::Rectangle<int> previewMarkerAt (double seconds) const;

    const ombrex::Track* trackAt (int row) const;
    const ombrex::SmartCrate* currentCrate() const;
    /// Selects the rows of the selected ids again after the rows changed.
    void restoreSelection();
    int columnLeft (int columnId) const;
    void paintStems (juce::Graphics&, const ombrex::Track&, int width, int height, bool selected) const;
    void reanalyse (const juce::StringArray& ids);
    void removeTracks (const juce::StringArray& ids);
    /// Asks, then splits tracks that have stems again into `count` stems, replacing theirs.
    void splitAgain (const juce::StringArray& ids, int count);

    JUCE_DECLARE_NON_COPYABLE (TrackTable)
};
