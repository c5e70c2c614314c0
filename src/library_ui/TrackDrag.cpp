#include "library_ui/TrackDrag.h"

namespace TrackDrag
{
namespace
{
const juce::String prefix ("track:");

juce::String afterPrefix (const juce::var& description)
{
    return description.toString().fromFirstOccurrenceOf (prefix, false, false);
}
}

juce::var describe (const juce::StringArray& trackIds)
{
    if (trackIds.isEmpty())
        return {};
    return prefix + trackIds.joinIntoString (",");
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
    ids.removeEmptyStrings();
    return ids;
}

juce::String firstTrackId (const juce::var& description)
{
    if (! isTrackDrag (description))
        return {};
    return afterPrefix (description).upToFirstOccurrenceOf (",", false, false);
}
}
