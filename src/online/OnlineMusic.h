#pragma once
#include "ui/JuceIncludes.h"

namespace ombrex::OnlineMusic
{
/** The licence of the BBC sound-effects catalogue, as results and chips name it. */
inline const juce::String bbcLicenceName { "RemArc" };
/** The licence page of the BBC sound-effects site. */
inline const juce::String bbcLicenceURL { "https://sound-effects.bbcrewind.co.uk/licensing" };
}
