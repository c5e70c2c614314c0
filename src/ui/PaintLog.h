#pragma once
#include "core/JuceIncludes.h"

/** A timing log of the window's paints for the benchmarks: when OMBREX_PAINT_LOG
    names a file, every paint of the main window appends its duration in milliseconds
    ("paint 3.214") and a screen's first paint after it was shown appends
    "first <screen> <ms after shown> <ms painting>". Without the variable nothing is
    timed. Message thread. */
namespace PaintLog
{
/// Whether the log is on (OMBREX_PAINT_LOG is set), read once.
bool enabled();
/// Marks the start of a window paint.
void paintStarted();
/// Marks the end of the window paint begun last and writes its duration.
void paintFinished();
/// A screen became visible: its next paintFinished() also writes a "first" line.
void screenShown (const juce::String& name);
}
