/*
 * Works out a track's key, grid and display texts from its stored fields, and merges a file's tags
 * into those fields. The derived values are computed at each call and kept nowhere, so they follow
 * a changed field at once. Tags pass through one table that pairs a tag with the track field it
 * fills; the merge mode then decides whether a value replaces the track's own.
 */
#include "library/Track.h"
#include "library/TagReader.h"
#include <cmath>

namespace ombrex
{
namespace
{
/// The texts a file's tags fill, each with the track field it goes into.
struct TagText
{
    juce::String TrackTags::*tag;
    juce::String Track::*field;
};

constexpr TagText tagTexts[] = {
    { &TrackTags::title, &Track::title },     { &TrackTags::artist, &Track::artist },
    { &TrackTags::album, &Track::album },     { &TrackTags::albumArtist, &Track::albumArtist },
    { &TrackTags::label, &Track::label },     { &TrackTags::isrc, &Track::isrc },
    { &TrackTags::genre, &Track::genre },     { &TrackTags::composer, &Track::composer },
    { &TrackTags::comment, &Track::comment },
};
}

std::optional<MusicalKey> Track::key() const
{
    if (keyText.isEmpty())
        return std::nullopt;
    return MusicalKey::fromCamelot (keyText.toStdString());
}

std::optional<BeatGrid> Track::grid() const
{
    if (! bpm.has_value())
        return std::nullopt;
    BeatGrid g;
    g.bpm = *bpm;
    g.firstBeat = firstBeat;
    g.anchors = gridAnchors;
    return g;
}

juce::String Track::bpmText() const
{
    if (! bpm.has_value())
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    return juce::String (*bpm, 1);
}

juce::String Track::durationText() const
{
    // A damaged record can hold any number; keep the conversion defined.
    long long s = 0;
    // NaN and infinity show as 0:00, and the clamp keeps the cast within the range of long long.
    // The cast drops the fraction: 187.9 becomes 187, then 187 / 60 = 3 and 187 % 60 = 7, shown as
    // "3:07".
    if (std::isfinite (duration))
        s = (long long) std::clamp (duration, -1.0e15, 1.0e15);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String Track::subtitle() const
{
    juce::StringArray parts;
    if (artist.isNotEmpty())
        parts.add (artist);
    if (album.isNotEmpty())
        parts.add (album);
    return parts.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

void Track::takeTags (const TrackTags& tags, TagMerge merge)
{
    const bool replace = merge == TagMerge::replace;
    for (const auto& [tag, field] : tagTexts)
    {
        const auto& value = tags.*tag;
        auto& own = this->*field;
        // The title from the file name is only a stand-in: the file's title always wins.
        if (value.isNotEmpty()
            && (replace || own.isEmpty() || field == &Track::title || (field == &Track::artist && own == "Unknown artist")))
            own = value;
    }
    // Year 0 means no year on both sides, so a file without one can't wipe the track's, even under
    // replace.
    if (tags.year != 0 && (replace || year == 0))
        year = tags.year;
}
}
