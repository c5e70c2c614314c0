#pragma once
#include "core/StemKind.h"
#include "library_ui/SearchField.h"
#include "sampler_ui/SamplerWidgets.h"
#include <optional>
#include <vector>

class AppState;

namespace samplerui
{
/** The sampler screens' library browser: a search field, the matching library tracks and
    a row of stem keys choosing the whole track or one of its cached stems. Rows drag out
    as "track:" descriptions. Listens to the library. Message thread. */
class TrackPicker : public juce::Component, private juce::ListBoxModel, private juce::ChangeListener
{
public:
    explicit TrackPicker (AppState& state);
    ~TrackPicker() override;

    /// Called after the chosen track or the stem key changed.
    std::function<void()> onChange;

    /// The chosen track's identifier; empty when none.
    const juce::String& selectedTrack() const noexcept { return selected; }
    /// The identifiers of the listed tracks, in list order.
    const juce::StringArray& listedTracks() const noexcept { return ids; }
    /// Chooses the track of list row `row` as a click on it does (none outside the list).
    void selectRow (int row);
    /// Chooses the listed track `id` as a click on its row does (none when it is not listed).
    void selectTrack (const juce::String& id);

    /// Re-reads the library through the search text and rebuilds the stem keys.
    void refresh();
    /// Rebuilds the stem keys for the chosen track when its stems changed.
    void updateStems();
    /// The stem the keys pick; none for the whole track.
    std::optional<ombrex::StemKind> pickedStem() const;
    /// The text a dragged row carries ("track:<id>:<stem or full>"); void outside the list.
    juce::var dragDescription (int row) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    AppState& state;
    juce::String selected;
    SearchField search { "Search your library" };
    juce::ListBox list;
    Choice stemKeys { juce::StringArray { "Full" }, Theme::actionRed };
    juce::StringArray ids;
    std::vector<ombrex::StemKind> stems;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    /// A row's accessible name: its track's title (screen readers and the UI script).
    juce::String getNameForRow (int row) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** Reads a "track:" drag description: the track identifier and, after a ":", a stem's
    raw name ("full" or anything else gives none). False for other descriptions and
    for an empty identifier (outputs are then left alone only when it is no track drag). */
bool parseDrag (const juce::var& description, juce::String& id, std::optional<ombrex::StemKind>& stem);
}
