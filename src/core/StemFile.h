#pragma once
#include "core/StemKind.h"
#include "core/JuceBase.h"

namespace ombrex
{
/** One cached stem of a track: its kind and the file that holds it. */
struct StemFile
{
    StemKind kind = StemKind::other;
    juce::File file;
};
}
