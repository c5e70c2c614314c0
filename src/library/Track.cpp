#include "library/Track.h"
#include <cmath>

namespace ombrex
{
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
}
