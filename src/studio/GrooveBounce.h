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
class GrooveTakes;

/** Bouncing a track or the mix into a phrase, and exporting the groove into the library.
    Both wait for the takes stopped before they were asked for, which are part of what
    they render. Message thread; both render with a private engine, so live playback goes
    on. */
class GrooveBounce
{
public:
    GrooveBounce (StudioContext& context, ombrex::sampler::Groove& groove, const ombrex::sampler::GrooveEngine& grooveEngine,
                  GrooveEdits& edits, GroovePhrases& phrases, GroovePlayer& player, GrooveTakes& takes);

    /// Renders a track (or with -1 the mix) into a new phrase and puts it on `target`:
    /// a track index, -1 a new lane, -2 no lane. Grooves over 64 bars are refused. At once
    /// when no take is being saved; else once the takes stopped so far are in the groove
    /// (the lane says "… then the bounce" meanwhile).
    void bounce (int source, int target);
    /// Renders the groove into a WAV file in "Exports", adds it to the library and
    /// calls `done` with it once (with no file when it failed). At once when no take is
    /// being saved; else once the takes stopped so far are in the groove (the lane says
    /// "… then the export" meanwhile). Neither runs when the studio goes before.
    void exportGroove (const std::function<void (const juce::File&)>& done);

private:
    StudioContext& context;
    ombrex::sampler::Groove& groove;
    const ombrex::sampler::GrooveEngine& grooveEngine;
    GrooveEdits& edits;
    GroovePhrases& phrases;
    GroovePlayer& player;
    GrooveTakes& takes;

    /// The bounce and the export of the groove as it is now.
    void bounceNow (int source, int target);
    void exportNow (const std::function<void (const juce::File&)>& done);
};
