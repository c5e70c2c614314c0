#pragma once
#include "library/Library.h"
#include "library/SmartCrate.h"
#include "ui/Buttons.h"
#include "ui/NamedParts.h"
#include <unordered_map>
#include <vector>

class StemService;

/** The left column of the library page: the "Library" section (All tracks, Find music,
    the smart crates and a row that creates one), the "Mixes" section with a New mix
    button, and at the bottom the analysis and stem-splitting status lines. Tracks
    dragged from the table drop onto a mix (appended) or onto the empty mixes area (a
    new mix of them). It selects crates itself; everything else it asks its owner for.
    Message thread. */
class LibrarySidebar : public juce::Component,
                       public juce::SettableTooltipClient,
                       public juce::DragAndDropTarget,
                       public NamedParts
{
public:
    /** One clickable row: its bounds, kind and id (mixes and crates only). */
    struct Row
    {
        enum Kind
        {
            allTracks = 0,
            findMusic = 1,
            mix = 2,
            crate = 3,
            newCrate = 4
        };
        juce::Rectangle<int> bounds;
        int kind = allTracks;
        juce::String id;
    };

    LibrarySidebar (ombrex::Library& library, StemService& stems, const std::vector<ombrex::SmartCrate>& crates,
                    const juce::String& selectedCrate, const bool& findMusicShown);
    ~LibrarySidebar() override;

    /// After a click on All tracks, Find music or a crate: true for Find music.
    std::function<void (bool)> onFindMusic;
    /// The New mix button.
    std::function<void()> onNewMix;
    /// Tracks dropped on the empty mixes area.
    std::function<void (const juce::StringArray&)> onNewMixFrom;
    /// A click on a mix: show it in the mix editor.
    std::function<void (const juce::String& mixId)> onOpenMix;
    /// Open the crate dialog for that crate, or for a new one with an empty id.
    std::function<void (const juce::String& crateId)> onEditCrate;
    /// A click on All tracks, Find music (both: an empty id) or a crate: show its tracks.
    std::function<void (const juce::String& crateId)> onSelectCrate;
    /// Delete smart crate from a crate's menu: delete it, save and tell everyone.
    std::function<void (const juce::String& crateId)> onDeleteCrate;

    /// The rows for the current size, in order.
    std::vector<Row> rows() const;
    /// The Library section's rows by the text they show ("All tracks", a crate's name,
    /// "New smart crate"), for the UI script.
    std::vector<NamedPart> namedParts() const override;
    /// The mix row under a drag point, -2 for the new-mix area, -1 for none.
    int dropTarget (juce::Point<int> p) const;
    /// Counts again on the next paint (the library or the crates changed).
    void refresh();
    /// Only these tracks were edited, added or removed: their part of the counts is
    /// taken out and counted again, unless a whole count is due anyway.
    void tracksChanged (const juce::StringArray& ids);

    /// The number of results the Find music page lists, which its row shows.
    void setFindMusicCount (int results);
    /// The number a row shows: tracks, Find music's results, tracks of a crate, entries of a mix.
    int countFor (const Row& row) const;
    /// The bottom status line: "Analysing 2 tracks…" or "Idle".
    juce::String analysisLine() const;
    /// The stem-splitting line, empty while nothing is being split or waits.
    juce::String splitLine() const;
    /// The status lines shown at the bottom, lowest first: the analysis and the split
    /// going on, or only "Idle" while neither is.
    juce::StringArray statusLines() const;

    /// A crate's rules as the tooltip says them ("124-128 BPM, fits 8A"), or "every track".
    static juce::String rulesText (const ombrex::SmartCrate& crate);
    /// One list row: glyph, name and count.
    static void drawRow (juce::Graphics& g, juce::Rectangle<float> r, Icons::Name glyph, const juce::String& text, int count,
                         bool selected, bool hovered);

    int hoveredRow() const noexcept { return hovered; }
    int currentDropTarget() const noexcept { return dropping; }
    IconButton& newMixButton() noexcept { return newMix; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    ombrex::Library& library;
    StemService& stems;
    const std::vector<ombrex::SmartCrate>& crates;
    const juce::String& selectedCrate;
    const bool& findMusicShown;
    IconButton newMix;
    int hovered = -1;
    int dropping = -1;
    int findMusicResults = 0;

    // Counts drawn on every paint (hovering repaints), made again after a change that
    // may have touched anything, and moved by the tracks a named change touched.
    struct Counts
    {
        bool valid = false;
        int splitting = 0;
        std::vector<int> perCrate;
        /// What each counted track adds, while the counts can follow single tracks: bit 0
        /// splitting, bit 1 + k crate k; kept beside the tracks' ids in the
        /// order counted. Not kept when a crate has an age rule (its count moves with the
        /// clock) or there are too many crates.
        std::vector<juce::String> ids;
        std::vector<uint32_t> marks;
        /// Id to position in those, made at the first change that names tracks, so
        /// that the first paint pays only for the count.
        std::unordered_map<juce::String, size_t> positions;
        bool followsTracks = false;
        void add (uint32_t marks, int sign);
    };
    mutable Counts counts;
    static constexpr size_t maxFollowedCrates = 30;

    const Counts& currentCounts() const;
    uint32_t marksOf (const ombrex::Track& track, juce::Time now) const;
    int bottomOfLibrarySection (const std::vector<Row>& rows) const;
    void chooseCrateMenu (const juce::String& crateId);
};
