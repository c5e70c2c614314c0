// The sampler's track picker and the drag descriptions it writes and the sampler's drop
// targets read: the reader's table, searching, the stem keys following the chosen
// track's stems, what a dragged row carries and what an empty list says.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/TrackPicker.h"
#include "ui_script/UiControls.h"
#include "stems/StemCache.h"

using ombrex::StemKind;

// A description reads as "track:", the track's id and an optional stem name, split at colons.
// Pieces after the stem are ignored, and an unknown stem name means the whole track rather than a
// refusal.
TEST (SamplerDragDescription, ReaderTable)
{
    struct Case
    {
        juce::var text;
        bool accepted;
        juce::String id;
        std::optional<StemKind> stem;
    };
    // The last row is refused for its empty id, yet both outputs are overwritten. A caller must
    // therefore go by the returned bool and not by whether the outputs changed.
    const Case cases[] = {
        { "track:ABC", true, "ABC", std::nullopt },
        { "track:ABC:full", true, "ABC", std::nullopt },
        { "track:ABC:drums", true, "ABC", StemKind::drums },
        { "track:ABC:vocals:extra", true, "ABC", StemKind::vocals },
        { "track:ABC:kazoo", true, "ABC", std::nullopt },
        { "track:ABC::drums", true, "ABC", std::nullopt }, // an empty second piece is no stem name
        { "track::drums", false, "", StemKind::drums },
    };
    for (const auto& c : cases)
    {
        juce::String id = "before";
        // Both outputs start with values that no row expects, so a row expecting nullopt shows
        // that the reader cleared the stem itself.
        std::optional<StemKind> stem = StemKind::piano;
        EXPECT_EQ (samplerui::parseDrag (c.text, id, stem), c.accepted) << c.text.toString();
        EXPECT_EQ (id, c.id) << c.text.toString();
        EXPECT_EQ (stem, c.stem) << c.text.toString();
    }
    // Other kinds of description are refused and leave both outputs alone.
    for (const auto& other : { juce::var ("track:"), juce::var ("phrase:P1"), juce::var ("ABC"), juce::var() })
    {
        juce::String id = "kept";
        std::optional<StemKind> stem = StemKind::bass;
        EXPECT_FALSE (samplerui::parseDrag (other, id, stem)) << other.toString();
        EXPECT_EQ (id, "kept");
        EXPECT_EQ (stem, StemKind::bass);
    }
}

namespace
{
struct PickerFixture : padstest::AppFixture
{
    void addTrack (const juce::String& id, const juce::String& title, const juce::String& artist)
    {
        ombrex::Track t;
        t.id = id;
        t.title = title;
        t.artist = artist;
        state->library().addTrack (t);
    }

    // Writes a placeholder file for each stem at its place in the cache. The cast needs the
    // four-stem kinds to be the values 0 to 3 of StemKind, with the two further ones at 4 and 5.
    // The track's own stemStatus is not touched here.
    void giveStems (const juce::String& id, bool six)
    {
        for (int k = 0; k < (six ? 6 : 4); ++k)
        {
            auto file = ombrex::StemCache::file (id, (StemKind) k);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("stem");
        }
    }
};
}

using SamplerTrackPicker = PickerFixture;

TEST_F (SamplerTrackPicker, SearchMatchesTitleAndArtistJoinedByOneSpace)
{
    addTrack ("T1", "Night Drive", "Moon Harbour");
    addTrack ("T2", "Morning", "Sun Club");
    samplerui::TrackPicker picker (*state);
    // T1 stays first although "Morning" sorts before "Night Drive", so the list is not ordered by
    // title.
    EXPECT_EQ (picker.listedTracks(), (juce::StringArray { "T1", "T2" }));
    struct Case
    {
        const char* query;
        juce::StringArray ids;
    };
    // The query is trimmed and its case ignored. "drive moon" matches only because the search text
    // is "Night Drive Moon Harbour" as one string; searching title and artist separately would
    // miss it.
    const Case cases[] = {
        { "  NIGHT ", { "T1" } }, { "drive moon", { "T1" } }, // the end of a title, a space, the start of the artist
        { "club", { "T2" } },     { "xyz", {} },
        { "", { "T1", "T2" } },
    };
    for (const auto& c : cases)
    {
        // The false keeps the field from sending its change message, so the refresh below is what
        // applies the query.
        uitest::first<SearchField> (picker).setText (c.query, false);
        picker.refresh(); // what the field's change message does
        EXPECT_EQ (picker.listedTracks(), c.ids) << c.query;
    }
}

TEST_F (SamplerTrackPicker, StemKeysFollowTheChosenTrack)
{
    addTrack ("T1", "One", "A");
    addTrack ("T2", "Two", "B");
    addTrack ("T3", "Three", "C");
    giveStems ("T1", false);
    giveStems ("T2", false);
    giveStems ("T3", true);
    samplerui::TrackPicker picker (*state);
    int changes = 0;
    picker.onChange = [&] { ++changes; };
    // With no track chosen, only the key for the whole track is there.
    EXPECT_EQ (uitest::first<samplerui::Choice> (picker).keyCount(), 1);

    picker.selectRow (0);
    EXPECT_EQ (picker.selectedTrack(), "T1");
    // One key for the whole track plus four stems. This is an ASSERT because the lines below ask
    // for key 2, which a shorter row would not have.
    ASSERT_EQ (uitest::first<samplerui::Choice> (picker).keyCount(), 5);
    EXPECT_EQ (padstest::keyOf (uitest::first<samplerui::Choice> (picker), 2).getTitleText(), "Drums");
    EXPECT_EQ (padstest::keyOf (uitest::first<samplerui::Choice> (picker), 2).getTooltip(), "Use only the drums stem");
    EXPECT_EQ (padstest::keyOf (uitest::first<samplerui::Choice> (picker), 0).getTooltip(), "Use the whole track");
    padstest::keyOf (uitest::first<samplerui::Choice> (picker), 2).onClick();
    EXPECT_EQ (picker.pickedStem(), StemKind::drums);
    EXPECT_EQ (picker.dragDescription (0).toString(), "track:T1:drums");
    // Drums is still picked here, but the picked stem belongs to the chosen track only; any other
    // row is dragged as the whole track.
    EXPECT_EQ (picker.dragDescription (2).toString(), "track:T3:full") << "a row that is not the chosen track";
    // Only rows 0 to 2 exist; a row past the end gives a void var, which parseDrag refuses.
    EXPECT_TRUE (picker.dragDescription (5).isVoid());

    // The same four stems: the row is not rebuilt and Drums stays picked.
    picker.selectRow (1);
    EXPECT_EQ (picker.pickedStem(), StemKind::drums);
    // Six stems: the row is rebuilt and goes back to Full.
    picker.selectRow (2);
    EXPECT_EQ (uitest::first<samplerui::Choice> (picker).keyCount(), 7);
    EXPECT_EQ (picker.pickedStem(), std::nullopt);
    EXPECT_EQ (picker.dragDescription (2).toString(), "track:T3:full");
    // Three selectRow calls and one key click make four reports. The lower bound leaves room for
    // further ones, such as from a rebuild.
    EXPECT_GE (changes, 4);
}

TEST_F (SamplerTrackPicker, SplitFinishingRebuildsTheKeysOnTheLibraryChange)
{
    addTrack ("T1", "One", "A");
    samplerui::TrackPicker picker (*state);
    picker.selectRow (0);
    EXPECT_EQ (uitest::first<samplerui::Choice> (picker).keyCount(), 1);
    giveStems ("T1", false);
    // Writing the files tells the picker nothing; it looks again on the library's change message.
    // The synchronous form calls the listeners before it returns, so the test needs no running
    // message loop.
    state->library().sendSynchronousChangeMessage();
    EXPECT_EQ (uitest::first<samplerui::Choice> (picker).keyCount(), 5);
    EXPECT_EQ (uitest::first<samplerui::Choice> (picker).selected(), 0);
}

TEST_F (SamplerTrackPicker, EmptyListSaysWhy)
{
    samplerui::TrackPicker picker (*state);
    picker.setSize (240, 300);
    // Calls paint directly instead of painting the whole component, so child components such as
    // the search field are left out and the image holds only what the picker draws itself. The
    // image starts fully transparent.
    auto textOf = [&picker] {
        juce::Image image (juce::Image::ARGB, 240, 300, true);
        juce::Graphics g (image);
        picker.paint (g);
        return image;
    };
    // An empty library and a search without matches draw different texts; both draw some.
    const auto empty = textOf();
    // The library must hold a track here, or the search below would still meet an empty library
    // and its text.
    addTrack ("T1", "One", "A");
    picker.refresh();
    uitest::first<SearchField> (picker).setText ("zzz", false);
    picker.refresh();
    const auto noMatch = textOf();
    // Counts the pixels that are not fully transparent, whatever their colour.
    auto inked = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };
    EXPECT_GT (inked (empty), 0);
    EXPECT_GT (inked (noMatch), 0);
    // The counts stand in for comparing the texts: two different messages that happened to cover
    // equally many pixels would fail here.
    EXPECT_NE (inked (empty), inked (noMatch));
    uitest::first<SearchField> (picker).setText ({}, false);
    picker.refresh();
    // Zero also means that the picker's own paint fills no background; adding one would break this
    // count.
    EXPECT_EQ (inked (textOf()), 0) << "a list with rows draws no text of its own";
}
