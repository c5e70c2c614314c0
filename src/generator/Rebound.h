#pragma once
#include "generator/GenModel.h"

/** Rebound: balls bouncing in a unit box under gravity; each strike of the edge falls in
    one of its zones, and a capture turns the strikes of the next steps into a pattern.
    Plain values, deterministic; message thread (the studio and the Rebound view). */
namespace ombrex::gen
{
struct Ball
{
    double x = 0, y = 0;   ///< box units, y grows downward
    double vx = 0, vy = 0; ///< box units per second
};

struct ReboundHit
{
    int zone = 0;        ///< 0 .. zones - 1, clockwise from the top-left corner
    double strength = 0; ///< 0..1
};

struct Rebound
{
    static constexpr double stepSeconds = 1.0 / 240.0;

    int ballCount = 3;    ///< asked for by the view; the simulation does not read it
    int zones = 8;        ///< clamped to 4..16 where it is used
    double gravity = 0.5; ///< 0..1
    double speed = 0.5;   ///< 0..1
    bool notes = false;   ///< the capture plays the selected pad at scale notes
    std::vector<Ball> balls;
    double angle = 0; ///< direction of gravity, 0 = straight down

    /// Appends a ball at a random place flying in a random direction (three draws).
    void addBall (Rng& rng);
    /// Advances every ball by 1/240 s and appends the strikes of that step to `hits`.
    void step (std::vector<ReboundHit>& hits);

    double speedScale() const noexcept { return 1.3 * speed + 0.35; }
    int zoneCount() const noexcept { return juce::jlimit (4, 16, zones); }
    /// The zone of a perimeter fraction 0..1.
    int zoneAt (double fraction) const noexcept;
};

/// Runs a copy of `rebound` ahead for `steps` sequencer steps (clamped to 1..the bank's
/// length) of `stepSeconds` each and writes each step's strongest strike per pad into a
/// copy of the bank; strikes weaker than the `thinOut` quantile are dropped.
Result captureRebound (Rebound rebound, const sampler::Kit& kit, int bankIndex, const Settings& settings, int steps,
                       double stepSeconds, double thinOut);
}
