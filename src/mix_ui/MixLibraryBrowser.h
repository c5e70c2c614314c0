#pragma once
#include "library_ui/SearchField.h"
#include "mix_edit/MixEditorController.h"
#include "ui/NamedParts.h"
#include <vector>

/** The mix editor's bottom panel: the library's tracks (searchable by title,
    artist or exact key) with a preview key, artwork, tempo, key, a harmonic-match
    dot against the mix's last track, the duration and an Add key. A row dragged
    onto the timeline adds its track there. The ordered list is made when a paint or a
    click first needs it (never while the mix editor is hidden) and kept until the
    search text or the library changes; a change that names its tracks moves just
    those rows. Message thread only. */
class MixLibraryBrowser : public juce::Component
{
public:
    /** The listed tracks, 34 px a row, inside the browser's viewport; each row's Add key
        is named "Add: <title>" ("Again: <title>" once the track is in the mix). */
    class Rows : public juce::Component, public juce::TooltipClient, public NamedParts
    {
    public:
        static constexpr int rowHeight = 34;
        /** The cells of one row. */
        struct Columns
        {
            juce::Rectangle<int> preview, artwork, title, artist, tempo, key, match, duration, add;
        };
        explicit Rows (MixLibraryBrowser& owner);
        Columns columns (int row) const;
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        juce::String getTooltip() override;
        std::vector<NamedPart> namedParts() const override;

    private:
        MixLibraryBrowser& owner;
        int hoverRow = -1, pressRow = -1;
        bool dragStarted = false;
        juce::Point<float> lastPointer;
    };

    explicit MixLibraryBrowser (MixEditorController& controller);
    ~MixLibraryBrowser() override;

    /// The listed tracks: all, or those whose title or artist contains the search
    /// text (any case) or whose key equals it upper-cased; in natural title order,
    /// equal titles in library order. Valid until the library next changes.
    std::vector<const ombrex::Track*> filtered() const;
    /// How many tracks are listed; counts without ordering them.
    int listedCount() const;
    /// The track of a listed row, or null.
    const ombrex::Track* listedTrack (int row) const;
    /// Sizes the rows to the listed tracks and repaints.
    void update();
    /// Takes the preview player's state; true (and the rows repaint) when it changed.
    bool syncPreview();
    void paint (juce::Graphics&) override;
    void resized() override;
    /// True when the open mix already holds the track (its Add key then says "Again").
    bool inMix (const ombrex::Track& track) const;

    /// The search text the list is filtered by, trimmed.
    const juce::String& searchFilter() const noexcept { return searchText; }
    Rows& rows() noexcept { return rowsComponent; }

private:
    SearchField search { "Search title, artist or key" };
    juce::String searchText;
    juce::String previewId;
    bool previewPlaying = false;

    friend class Rows;
    /** The listed tracks' ids in order, with what they were made from: the search
        text, the library's change count and its track list (which callers may change
        directly). Ids, not pointers: a change may move the tracks in memory. */
    struct Listing
    {
        std::vector<juce::String> ids;
        bool made = false;
        juce::String search;
        uint64_t changes = 0;
        const ombrex::Track* tracks = nullptr;
        size_t size = 0;
    };
    mutable Listing listing;

    bool keeps (const ombrex::Track& track) const;
    /// The listing, made or brought up to date first.
    const std::vector<juce::String>& listedIds() const;
    bool listingCurrent() const;
    void makeListing() const;
    /// Moves just the named tracks' rows; false when the listing must be made whole.
    bool moveChangedRows() const;

    MixEditorController& controller;
    juce::Viewport view;
    Rows rowsComponent;
    int titleColumn = 96, headerHeight = 38;
};
