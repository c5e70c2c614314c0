/*
 * Checks the text form in which tracks are dragged: ids are written into a string var, then read
 * back as a list, as a first id and as a choice of stem or full mix. List and stem descriptions
 * start with "track:", and a var without that prefix must give empty results from the readers. No
 * library or component is involved, since the functions work on the var alone.
 */
#include "library_ui/TrackDrag.h"
#include <gtest/gtest.h>

namespace
{
// The ids hold neither a comma nor a colon, the two characters that separate the parts of a
// description.
const juce::String a = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const juce::String b = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
const juce::String c = "A3BB189E-8BF9-3888-9912-ACE4E6543002";
}

TEST (TrackDrag, TrackListsRoundTripAndSingleTargetsTakeTheFirst)
{
    for (const auto& ids : { juce::StringArray { a }, juce::StringArray { a, b, c } })
    {
        const auto d = TrackDrag::describe (ids);
        EXPECT_EQ (d.toString(), "track:" + ids.joinIntoString (","));
        EXPECT_TRUE (TrackDrag::isTrackDrag (d));
        EXPECT_EQ (TrackDrag::trackIds (d), ids);
        EXPECT_EQ (TrackDrag::firstTrackId (d), a);
        // A plain list still yields a choice, with neither a stem nor the full mix set, so a
        // choice alone doesn't mean a stem was dragged.
        const auto choice = TrackDrag::stemChoice (d);
        ASSERT_TRUE (choice.has_value());
        EXPECT_FALSE (choice->fullMix);
        EXPECT_FALSE (choice->stem.has_value());
    }
    EXPECT_TRUE (TrackDrag::describe ({}).isVoid()); // no rows: no drag
}

TEST (TrackDrag, StemAndFullMixFormsName)
{
    struct Case
    {
        juce::var description;
        std::optional<ombrex::StemKind> stem;
        bool full;
    };
    for (const auto& kind : { ombrex::StemKind::vocals, ombrex::StemKind::drums, ombrex::StemKind::bass, ombrex::StemKind::other,
                              ombrex::StemKind::guitar, ombrex::StemKind::piano })
    {
        const auto d = TrackDrag::describeStem (a, kind);
        EXPECT_EQ (d.toString(), "track:" + a + ":" + ombrex::stemRawValue (kind));
        const auto choice = TrackDrag::stemChoice (d);
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->trackId, a);
        EXPECT_EQ (choice->stem, kind);
        EXPECT_EQ (TrackDrag::firstTrackId (d), a + ":" + ombrex::stemRawValue (kind)); // list readers see one item
    }
    const auto full = TrackDrag::stemChoice (TrackDrag::describeFullMix (b));
    ASSERT_TRUE (full.has_value());
    EXPECT_EQ (full->trackId, b);
    EXPECT_TRUE (full->fullMix);
    EXPECT_FALSE (full->stem.has_value());
}

TEST (TrackDrag, OtherDragsAreRefused)
{
    // The prefix must match in case and stand at the very start; a void var and a number are not
    // text at all.
    for (const auto& d :
         { juce::var ("phrase:" + a), juce::var ("Track:" + a), juce::var ("x track:" + a), juce::var(), juce::var (42) })
    {
        EXPECT_FALSE (TrackDrag::isTrackDrag (d)) << d.toString();
        EXPECT_TRUE (TrackDrag::trackIds (d).isEmpty());
        EXPECT_TRUE (TrackDrag::firstTrackId (d).isEmpty());
        EXPECT_FALSE (TrackDrag::stemChoice (d).has_value());
    }
}
