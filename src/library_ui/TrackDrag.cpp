/*
 * Builds and parses the one text form that track drags carry, so the writers and the readers here
 * must change together; a reader gives an empty result for a description that isn't a track drag.
 */
#include "library_ui/TrackDrag.h"

namespace TrackDrag
{
namespace
{
const juce::String prefix ("track:");

juce::String afterPrefix (const juce::var& description)
{
    // Cuts after the first "track:" anywhere in the text, so callers test isTrackDrag() first.
    return description.toString().fromFirstOccurrenceOf (prefix, false, false);
}
}

juce::var describe (const juce::StringArray& trackIds)
{
    if (trackIds.isEmpty())
        return {};
    return prefix + trackIds.joinIntoString (",");
}

juce::var describeStem (const juce::String& trackId, ombrex::StemKind stem)
{
    return prefix + trackId + ":" + ombrex::stemRawValue (stem);
}

juce::var describeFullMix (const juce::String& trackId)
{
    return prefix + trackId + ":full";
}

bool isTrackDrag (const juce::var& description)
{
    return description.toString().startsWith (prefix);
}

juce::StringArray trackIds (const juce::var& description)
{
    if (! isTrackDrag (description))
        return {};
    juce::StringArray ids;
    ids.addTokens (afterPrefix (description), ",", {});
    // "track:a,,b" gives just a and b.
    ids.removeEmptyStrings();
    return ids;
}

juce::String firstTrackId (const juce::var& description)
{
    if (! isTrackDrag (description))
        return {};
    return afterPrefix (description).upToFirstOccurrenceOf (",", false, false);
}

std::optional<StemChoice> stemChoice (const juce::var& description)
{
    if (! isTrackDrag (description))
        return std::nullopt;
    const auto rest = afterPrefix (description);
    StemChoice choice;
    choice.trackId = rest.upToFirstOccurrenceOf (":", false, false);
    // "track:a:full" gives id a with fullMix set; plain "track:a" skips this block and leaves both
    // fullMix and stem unset.
    if (rest.containsChar (':'))
    {
        const auto part = rest.fromFirstOccurrenceOf (":", false, false);
        if (part == "full")
            choice.fullMix = true;
        else
            choice.stem = ombrex::stemFromRaw (part.toStdString());
    }
    return choice;
}
}
