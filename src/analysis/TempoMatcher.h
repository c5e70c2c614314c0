#pragma once

namespace ombrex
{
/** Picks the playback ratio that brings a tempo to a target tempo, or to double or
    half the target, within a permitted range. Static, pure, safe on any thread. */
class TempoMatcher
{
public:
    /** How the tempo changes across a transition. */
    enum class RampMode
    {
        ramp = 0,
        instant = 1,
        hold = 2
    };

    struct Result
    {
        double ratio = 1.0;      ///< ratio to apply, limited to the range
        double tempo = 0.0;      ///< the matched tempo: tempo × ratio
        bool multiple = false;   ///< the chosen target was double or half the target
        bool withinRange = true; ///< the unlimited ratio already lay within the range
    };

    /// tempo: the track's own tempo; target: the tempo to reach; rangePercent: the
    /// permitted deviation of the ratio from 1; allowMultiples: double and half the
    /// target are candidates too.
    static Result match (double tempo, double target, double rangePercent, bool allowMultiples) noexcept;
};
}
