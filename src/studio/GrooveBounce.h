#pragma once
#include "core/JuceBase.h"
#include <functional>

namespace ombrex::sampler
{
struct Groove;
class GrooveEngine;
}
class StudioContext;
class GrooveEdits;
class GroovePhrases;
class GroovePlayer;

/** Bouncing a track or the mix into a phrase, and exporting the groove into the library.
    Message thread; both render with a private engine, so live playback goes on. */
class GrooveBounce
{
public:
    GrooveBounce (StudioContext& context, ombrex::sampler::Groove& groove, const ombrex::sampler::GrooveEngine& grooveEngine,
                  GrooveEdits& edits, GroovePhrases& phrases, GroovePlayer& player);

    /// Renders a track (or with -1 the mix) into a new phrase and puts it on `target`:
    /// a track index, -1 a new lane, -2 no lane. Grooves over 64 bars are refused.
    void bounce (int source, int target);
    /// Renders the groove into a WAV file in "Exports", adds it to the library and
    /// calls `done` with it once (with no file when it failed).
    void exportGroove (const std::function<void (const juce::File&)>& done);

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    const ombrex::sampler::GrooveEngine& grooveEngine;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
};
