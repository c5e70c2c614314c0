#pragma once
#include "browse/SortedTracks.h"
#include "browse/TrackBrowse.h"
#include "decks_ui/DeckKeys.h"
#include "library_ui/SearchField.h"
#include "ui/Buttons.h"
#include "ui/NamedParts.h"
#include "ui/PixelPicture.h"
#include "ui/ValueControls.h"
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ArtworkCache;

namespace live
{
class DecksModel;
class Tempo;
class Mixer;
class AutoMix;
class Loader;
class ControllerDispatch;
class DeckLibrary;
}

/** The library browser beside or below the live decks: the track list or artwork
    grid with load keys for deck A and B, the entries of a stored mix with auto-mix,
    the tracks of one artist or genre, the favourites and what fits next after the
    deck the audience hears. Six views, a wide layout (tabs, sources, search, filter
    keys, list/grid switch) from 600 px and a narrow one (a three-way switch) below.
    Listens to the library and rebuilds on its change messages. Message thread. */
class DeckSidePanel : public juce::Component, private juce::ChangeListener
{
public:
    using View = ombrex::Browse::View;

    class LibraryList;
    class LibraryHeader;
    class MixList;
    class TabBar;
    class SourceList;
    class PlaceButton;

    /** The parts of the live decks controller the panel works with. */
    struct Parts
    {
        const live::DecksModel& model;
        live::Tempo& tempo;
        const live::Mixer& mixer;
        live::AutoMix& autoMix;
        live::Loader& loader;
        live::ControllerDispatch& controllers;
        live::DeckLibrary& library;
        /// Where the panel keeps its view, sort, filters and placement.
        juce::PropertiesFile& settings;
        ArtworkCache& artwork;
    };

    explicit DeckSidePanel (const Parts& decks);
    ~DeckSidePanel() override;

    /// The view's stored name ("library", "mix", "artists", "genres", "favorites", "next").
    static juce::String viewName (View v);

    void setView (View v);
    void rebuildSources();
    /// Refills the mix chooser and settles the shown mix.
    void rebuildMixMenu();
    void updateFilterButtons();
    void showFilterMenu (int index);
    /// Recomputes what fits next when its inputs changed (the Next view).
    void updateNext();
    /// The track filter the list applies (the panel's view, source and filters).
    bool keeps (const ombrex::Track& track) const;
    /// The same filter as it stands now, made once for a whole refill; none when it keeps every track.
    std::function<bool (const ombrex::Track&)> trackFilter() const;
    /// Sets one filter as its menu does: stores the setting, refreshes keys and list.
    void applyFilter (int index, int row, const juce::String& text);
    /// The panel's placement as stored: "left", "right" or "bottom".
    juce::String placement() const;
    /// Stores a placement as the placement menu does and tells the screen.
    void choosePlacement (const juce::String& place);
    /// Picks a source as a click in the source column does.
    void pickSource (const juce::String& id);
    /// The live decks screen's 16 ms tick: follows a running auto-mix and sets the
    /// auto-mix button; every 10th tick also the suggestions, the mix list, the caption
    /// and the browse cursor's row.
    void tick (int tickCount);
    /// A library change waits for its rebuild on a later tick.
    bool waitsForTicks() const noexcept { return libraryChanged; }

    /// Starts making the panel's face for the scale it will be shown at on a thread of its
    /// own, so that its first paint only copies it (the owner calls it once laid out).
    void preparePictures();
    void paint (juce::Graphics&) override;
    void resized() override;

    /// Run after the placement menu stored a new "decks.panelPlace".
    std::function<void()> onPlaceChanged;

    View shownView() const noexcept { return view; }
    /// The picked source of the library views ("all", "mix:<id>", "crate:<id>" ...).
    const juce::String& shownSource() const noexcept { return source; }
    /// The tempo filter's and the length filter's chosen menu rows (0: any).
    int bpmRangeRow() const noexcept { return bpmRange; }
    int lengthRangeRow() const noexcept { return lengthRange; }
    /// The stored mix the Mix view shows, empty when none.
    const juce::String& shownMix() const noexcept { return shownMixId; }
    /// The Next view's caption: what the list follows, or why it is empty.
    const juce::String& nextMessageText() const noexcept { return nextMessage; }
    /// Recomputes what fits next even when its inputs did not change.
    void recomputeNext();

private:
    View view = View::library;
    juce::String source = "all";
    int bpmRange = 0;
    int lengthRange = 0;
    juce::String keyFilter;
    juce::String genreFilter;
    const Parts decks;
    Segmented modeSwitch { { "Mix", "Library", "Next" } };
    Segmented vocalsSwitch { { "All", "Vocals", "Instrumental" } };
    juce::String nextMessage;
    juce::String nextKey;
    juce::ComboBox mixChooser;
    RoundButton autoMixButton;
    juce::Rectangle<int> captionArea;
    std::unique_ptr<MixList> mixList;
    juce::Viewport mixViewport;
    juce::Viewport listViewport;
    juce::String lastBrowsedId;
    SearchField searchField { "Search tracks..." };
    std::unique_ptr<TabBar> tabBar;
    std::unique_ptr<SourceList> sourceList;
    juce::Viewport sourceViewport;
    std::array<std::unique_ptr<KeyButton>, 4> filterKeys;
    IconButton listButton, gridButton;
    std::unique_ptr<LibraryList> libraryList;
    std::unique_ptr<LibraryHeader> libraryHeader;
    juce::String shownMixId;
    juce::StringArray mixIds;
    std::unique_ptr<PlaceButton> placeButton;

    PixelPicture background;
    /// The shapes of the panel's face at its size and layout (any thread: it holds values).
    std::function<void (juce::Graphics&)> faceShapes() const;
    /// What the face is drawn for besides its size: the source column's divider.
    juce::int64 faceKey() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    ombrex::Browse::Filter filterState() const;
    ombrex::Browse::FilterContext filterContext() const;
    void rebuildForLibrary();
    void rebuildLists();
    bool libraryChanged = false; // a library change is waiting for the next tick
    uint64_t changesHeard = 0;   // the library's change count at its last change message
    double rebuiltAtMs = 0.0, rebuildCostMs = 0.0;
    /// The shown mix became id: the chooser, the application's current mix and the list follow.
    void showMix (const juce::String& id, bool writeCurrentMix);
    void chooseVocals (int index);
    void refill();
    void showPlacementMenu();
    juce::PropertiesFile& settings() const;
};

/// Starts a one-track drag of the track from the component, inside its nearest
/// drag-and-drop container; nothing without both, without a container or while a
/// drag runs there.
void startTrackDrag (juce::Component* source, const ombrex::Track* track);

/** The side panel's track list: rows, compact rows or an artwork grid by width, each
    item with a preview button, load keys A and B and (in wide rows) rating stars.
    Every refill publishes its order as the controller's browse list. */
class DeckSidePanel::LibraryList : public juce::Component, public juce::TooltipClient, public NamedParts
{
public:
    explicit LibraryList (const Parts& decks);
    ~LibraryList() override;

    /// Refills from the library with the filter and the search text, in order, and fits.
    /// The sorted list follows the library's changes: those that named their tracks
    /// move just those, others (and a new sort order) sort it again.
    void update (const juce::String& text);
    /// The next refill sorts the whole list again (after a change no announcement explains).
    void forgetOrder() noexcept { sorted.forget(); }
    /// The library's tracks in the list's order, as of the last refill.
    const ombrex::Browse::SortedTracks& sortedTracks() const noexcept { return sorted; }
    /// Sets the width, then the height from the items; repaints; runs onRefilled.
    void fit (int width);
    juce::Rectangle<float> cell (int index) const;
    /// The item part under the point: -1 none, 0 preview, 1 key A, 2 key B, 10-14 stars.
    int partAt (juce::Point<float> p) const;
    /// The item under the point (grid: inside a card), or -1.
    int itemAt (juce::Point<float> p) const;
    bool isWide() const noexcept { return getWidth() >= ombrex::Browse::wideWidth; }
    bool isGrid() const noexcept { return gridWanted && isWide(); }
    static juce::String sortName (ombrex::Browse::Sort s) { return ombrex::Browse::sortName (s); }
    /// Item index's load key for deck 0 (A) or 1 (B), as painted.
    juce::Rectangle<float> loadKey (int index, int deck) const;
    void paintLoadKeys (juce::Graphics& g, int index);
    /// Each item's load keys, named "Load to deck A: <title>" and "Load to deck B: <title>".
    std::vector<NamedPart> namedParts() const override;

    /// The ids of the listed tracks, in the list's order.
    const juce::StringArray& shownIds() const noexcept { return items; }
    const ombrex::Browse::SortOrder& sortOrder() const noexcept { return order; }
    /// The order of the next refill.
    void setSortOrder (const ombrex::Browse::SortOrder& o) { order = o; }
    /// True while the list shows what fits next rather than the library.
    bool showsSuggestions() const noexcept { return suggestionMode; }

    juce::String getTooltip() override { return tooltip; }
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onRefilled;
    std::function<void()> onRated;

private:
    // The panel fills the list (the Next view's suggestions) and the header sorts it.
    friend class DeckSidePanel;
    friend class LibraryHeader;

    /// Gives the track filter of one refill (none: every track).
    std::function<std::function<bool (const ombrex::Track&)>()> makeFilter;
    juce::StringArray items;
    ombrex::Browse::SortOrder order;
    bool suggestionMode = false;
    bool gridWanted = false;
    juce::String tooltip;
    juce::String searchText;
    const Parts decks;
    int hoveredItem = -1;
    int hoveredPart = -1;
    ombrex::Browse::SortedTracks sorted;

    void paintCard (juce::Graphics&, int i, const ombrex::Track&, juce::Rectangle<float> box, bool selected, bool previewing);
    void paintRow (juce::Graphics&, int i, const ombrex::Track&, juce::Rectangle<float> box, bool selected, bool previewing,
                   const std::optional<ombrex::MusicalKey>& reference);
};

/** The column titles above the wide rows; a click sorts the list by that column. */
class DeckSidePanel::LibraryHeader : public juce::Component
{
public:
    explicit LibraryHeader (LibraryList& list);
    std::optional<ombrex::Browse::Sort> sortAt (juce::Point<float> p) const;
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    LibraryList& list;
    std::optional<ombrex::Browse::Sort> hover;
};

/** The entries of one stored mix, or of the running auto-mix when it plays that mix. */
class DeckSidePanel::MixList : public juce::Component
{
public:
    struct Row
    {
        juce::String trackId;
        std::optional<ombrex::TransitionSpec> transition;
    };

    explicit MixList (const Parts& decks);
    /// Rebuilds the rows and sets the height.
    void update();
    /// The style name of a transition preset value ("Blend" ... "Cut"; others "Bass swap").
    static juce::String styleName (int preset);

    void paint (juce::Graphics&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const std::vector<Row>& entries() const noexcept { return rows; }
    /// True while the rows are those of the running auto-mix.
    bool isLive() const noexcept { return live; }

private:
    friend class DeckSidePanel; // the panel picks the shown mix

    juce::String mixId;
    std::vector<Row> rows;
    bool live = false;
    const Parts decks;

    int rowAt (float y) const;
};

/** The view tabs of the wide layout; icons only when compact. */
class DeckSidePanel::TabBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Tab
    {
        int icon = 0;
        juce::String label;
    };

    /// The width the tabs need with their labels.
    int naturalWidth() const;
    int tabWidth (int index) const;
    /// The tab under x, or -1.
    int tabAt (float x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /// True when the tabs show their icons only.
    bool isCompact() const noexcept { return compact; }

    std::function<void (int)> onSelect;

private:
    friend class DeckSidePanel; // the panel sets the tabs, the current one and the width

    std::vector<Tab> tabs;
    int currentTab = 0;
    bool compact = false;
    int hover = -1;
};

/** The source column of the wide layout: all tracks, crates, mixes, artists, genres,
    or the vocal choice of the Next view. */
class DeckSidePanel::SourceList : public juce::Component
{
public:
    using Item = ombrex::Browse::SourceItem;

    /// The row under y, or -1.
    int rowAt (float y) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const std::vector<Item>& rows() const noexcept { return items; }
    /// The id of the highlighted row.
    const juce::String& selectedId() const noexcept { return selected; }

    std::function<void (const juce::String&)> onPick;

private:
    friend class DeckSidePanel; // the panel fills the rows and picks the selection

    std::vector<Item> items;
    juce::String selected;
    int hover = -1;
};

/** The button that shows where the panel sits and opens the placement menu. */
class DeckSidePanel::PlaceButton : public juce::Button
{
public:
    explicit PlaceButton (DeckSidePanel& panel);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    DeckSidePanel& panel;
};
