#pragma once
#include "sampler/Kit.h"
#include <cstdint>

namespace ombrex::sampler
{
class PadEngine;
}
class StudioContext;
class PadSelection;
class PadsUndo;
class KitEdits;

/** Automation recording, armed by the pads screen: the control being moved is written
    into its lane of the current bank at the running step, a lane added when it has none.
    Message thread. */
class AutomationRecording
{
public:
    AutomationRecording (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine,
                         const PadSelection& selection, PadsUndo& undo, const KitEdits& kitEdits);

    /// The control being recorded into an automation lane.
    struct AutomationTouch
    {
        ombrex::sampler::ModTarget target {};
        bool touched = false;
        uint32_t time = 0; ///< millisecond counter of the last move
        int lastStep = -1; ///< the step written last in this gesture; -1 none
        bool reported = false;
    };

    bool armed() const noexcept { return isArmed; }
    /// Arms or disarms recording; a gesture in progress ends.
    void arm (bool on);
    /// Overdub writes only while a control moves; otherwise the touched value is written on.
    bool overdub() const noexcept { return overdubbing; }
    void setOverdub (bool on) noexcept { overdubbing = on; }
    /// The lane the screens show: the one written last or picked; -1 none.
    int lane() const noexcept { return lastLane; }
    void setLane (int lane) noexcept { lastLane = lane; }
    /// Ends the gesture being recorded (recording switched on or off).
    void forgetTouch() noexcept;
    /// Draws one step of a lane of the current bank by hand (one undo step per lane
    /// within a second).
    void writeLaneValue (int lane, int step, float value);
    /// Removes one lane, or every lane, of the current bank.
    void clearLane (int lane);
    void clearLanes();
    const AutomationTouch& touch() const noexcept { return gesture; }

    /// A learnable control moved while automation recording is armed: it becomes the
    /// touched control and its value is written at once.
    void touchControl (const ombrex::sampler::ModTarget& target);
    /// Writes the touched control's present value into its lane of the current bank at
    /// the running step (and the steps passed since the gesture's last write).
    void recordAutomation();
    /// The timer's step: a touched control keeps writing as the pattern moves on.
    void tick();

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    const PadSelection& selection;
    PadsUndo& undo;
    const KitEdits& kitEdits;
    bool isArmed = false, overdubbing = false;
    int lastLane = -1;
    AutomationTouch gesture;

    void republish();
};
