#pragma once
#include <optional>
#include <utility>
#include "core/JuceIncludes.h"
#include "online/OnlineTrack.h"
#include "ui/NamedParts.h"
#include <vector>

class FindMusicView;

/** The Find music result list: one component inside the page's viewport that lays out,
    paints and hit-tests every row itself. It owns no results: each row points into the
    page's results or its opened Internet Archive items, so the page rebuilds the rows after
    every change of either. Drawing and clicks take their rectangles from the same layout.
    Message thread. */
class FindMusicResults : public juce::Component, public juce::SettableTooltipClient, public NamedParts
{
public:
    struct Row
    {
        enum class Kind
        {
            item = 0,
            track = 1,
            emptyItem = 2,
            loadMore = 3
        };
        Kind kind = Kind::track;
        const ombrex::OnlineTrack* track = nullptr;
        bool child = false;
        int y = 0;
        int height = 0;
    };

    /** The hit and drawing rectangles of one row, in list coordinates; empty when unused. */
    struct Layout
    {
        juce::Rectangle<float> play, art, text, duration, format, chip, open, action, chevron, pad, second, bpm, key;
    };

    explicit FindMusicResults (FindMusicView& page);
    ~FindMusicResults() override;

    /// Rebuilds the rows from the page at this width; the height follows the rows.
    void rebuild (int width);
    /// The rectangles of one row at the current width.
    Layout layout (const Row& row) const;
    /// The index of the row at y, or -1.
    int rowAt (int y) const;
    /// The tooltip for a point over a row (empty for none).
    juce::String tooltipAt (const Row& row, juce::Point<float> at) const;
    /// What a click at a point of a row does; runs it.
    void click (const Row& row, juce::Point<float> at);
    /// The main button's label or state text of a row, as painted ("Import", "In library" ...).
    juce::String actionLabel (const Row& row) const;

    /// What a download's row shows of it: the share of the announced length ("42%"), or the
    /// bytes received when no length was announced ("15 bytes", "640 KB", "3.2 MB"); empty before any.
    static juce::String progressText (juce::int64 received, juce::int64 announced);
    /// Every row's main button by what it does and the result's title ("Import: Sunrise",
    /// "Cancel: Sunrise" while it downloads), for the UI script.
    std::vector<NamedPart> namedParts() const override;

    /// The licence's explanation for tooltips.
    static juce::String licenceTooltip (const juce::String& licence);
    /// Whether a licence chip is amber (restricted) rather than green.
    static bool restrictedLicence (const juce::String& licence);
    /// "M:SS" of whole seconds.
    static juce::String minutesSeconds (double seconds);
    /// Whether a BBC result is short enough for a sound pad.
    static bool fitsSoundPad (const ombrex::OnlineTrack& track);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /// How far the previewed result has played, as its row draws it: the progress line's
    /// width in whole pixels and the whole seconds shown; none when no result of the list plays.
    std::optional<std::pair<int, int>> previewProgress() const;
    /// Repaints what moved of the previewed result's row when previewProgress has changed
    /// since it was last drawn (the page's timer while a preview plays): the stretch of its
    /// progress line, or a song store's preview time and bar; whether it did.
    bool followPreview();
    /// The previewed row's progress line, along the bottom of the row.
    juce::Rectangle<int> previewLine (const Row& row) const;

    /// The rows as laid out by the last rebuild, top to bottom.
    const std::vector<Row>& shownRows() const noexcept { return rows; }
    /// The row under the pointer, or -1.
    int hoveredRow() const noexcept { return hover; }

private:
    FindMusicView& view;
    std::vector<Row> rows;
    int hover = -1;
    /// A place no row reaches: where the pointer is taken to be once it has left the list.
    static constexpr juce::Point<float> away { -1.0e6f, -1.0e6f };
    /// Where the pointer was last seen over the list (paints draw its hover from this).
    juce::Point<float> pointerAt = away;
    std::optional<std::pair<int, int>> drawnProgress; ///< the previewed row's progress as last drawn
    /// The row of the previewed result, or null.
    const Row* previewedRow() const;
    /// The previewed result's progress line along the bottom of its row.
    void paintPreviewProgress (juce::Graphics&, const Row& row);
    /// Where a song store's playing row shows its preview time and bar.
    static juce::Rectangle<float> storePreviewArea (const Layout& l);

    void paintRow (juce::Graphics&, const Row& row, bool hovered);
    void paintItem (juce::Graphics&, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered);
    void paintTrack (juce::Graphics&, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered);
    void paintStore (juce::Graphics&, const Row& row, const Layout& l, juce::Point<float> pointer, bool hovered);
    void paintPlay (juce::Graphics&, const ombrex::OnlineTrack& t, juce::Rectangle<float> r, juce::Point<float> pointer,
                    bool dimWithoutPreview);
    bool owned (const ombrex::OnlineTrack& t) const;
    /// Whether the row's import can be stopped (its action button then reads "Cancel").
    bool downloading (const ombrex::OnlineTrack& t) const;
    /// The button that shows a row's import: the action, or a song store's preview button.
    static juce::Rectangle<float> busyArea (const ombrex::OnlineTrack& t, const Layout& l);
    void paintDownload (juce::Graphics&, const ombrex::OnlineTrack& t, juce::Rectangle<float> r, bool hovered);

    JUCE_DECLARE_NON_COPYABLE (FindMusicResults)
};
