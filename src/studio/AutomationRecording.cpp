// Automation recording: a touched control written into its lane as the pattern runs.
#include "studio/AutomationRecording.h"
#include "core/UsageEvents.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/StudioContext.h"
#include <cmath>

using namespace ombrex::sampler;

AutomationRecording::AutomationRecording (StudioContext& c, Kit& kt, PadEngine& e, const PadSelection& s, PadsUndo& u,
                                          const KitEdits& k)
    : context (c), kit (kt), padEngine (e), selection (s), undo (u), kitEdits (k)
{
}

void AutomationRecording::arm (bool on)
{
    isArmed = on;
    // Without this a control touched before arming would still count as touched, and the next
    // tick() would write it into a lane.
    forgetTouch();
    context.sendChangeMessage();
}

void AutomationRecording::touchControl (const ModTarget& target)
{
    // Clearing lastStep makes recordAutomation() take a new undo step and keeps it from filling
    // the steps since the previous control's last write.
    if (! (target == gesture.target))
        gesture.lastStep = -1; // another control starts its own gesture
    gesture.target = target;
    gesture.touched = true;
    gesture.time = context.now();
    recordAutomation();
}

void AutomationRecording::recordAutomation()
{
    if (! gesture.touched || ! isArmed || ! padEngine.isPlaying())
        return;
    // In overdub 150 ms without a move ends the gesture; touched stays set, so the next move
    // starts a new one with its own undo step. The unsigned 32-bit difference stays right when the
    // counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (overdubbing && (uint32_t) (context.now() - gesture.time) > 150)
    {
        gesture.lastStep = -1; // the gesture has ended
        return;
    }
    const double p = padEngine.automationStep();
    if (p < 0)
        return;
    auto& b = selectedBank (kit, selection);
    const int length = juce::jlimit (1, maxSteps, b.length);
    // Wraps the running position into this bank's length: 35.5 in a bank of 16 steps gives step 3.
    const int i = juce::jlimit (0, length - 1, (int) std::fmod (p, (double) length));

    int lane = -1;
    for (int l = 0; l < (int) b.automation.size(); ++l)
        if (b.automation[(size_t) l].target == gesture.target)
            lane = l;
    if (lane < 0 && (int) b.automation.size() >= maxLanes)
    {
        context.showGuidance ("Automation lanes full", "This bank has 16 automation lanes already: clear one first.");
        // Disarming here keeps the guidance from coming up again on the next timer tick.
        isArmed = false;
        gesture.touched = false;
        gesture.lastStep = -1;
        context.sendChangeMessage();
        return;
    }
    // The undo step is taken before a new lane is added, so undoing the gesture also
    // takes the lane away.
    if (gesture.lastStep < 0)
        undo.checkpoint ({});
    const auto v = (float) kitEdits.targetValue (gesture.target);
    if (lane < 0)
    {
        AutomationLane added;
        added.target = gesture.target;
        // A new lane starts with the present value on all its steps, so the ones not yet passed
        // hold it too.
        added.values.fill (v);
        b.automation.push_back (added);
        lane = (int) b.automation.size() - 1;
    }
    auto& values = b.automation[(size_t) lane].values;
    if (gesture.lastStep >= 0 && gesture.lastStep != i)
        for (int s = (gesture.lastStep + 1) % length; s != i; s = (s + 1) % length)
            values[(size_t) s] = v; // the steps the pattern passed since the last write
    values[(size_t) i] = v;
    gesture.lastStep = i;
    lastLane = lane;
    padEngine.setAutomation (selection.currentBank(), lane, gesture.target, values);
    // forgetTouch() leaves this flag set, so the event is sent once for the life of this object,
    // not per gesture.
    if (! gesture.reported)
    {
        gesture.reported = true;
        juce::NamedValueSet props;
        props.set ("mode", overdubbing ? "overdub" : "overwrite");
        Analytics::event ("pads_automation", props);
    }
    context.setChanged (true);
}

void AutomationRecording::tick()
{
    // A touched control keeps writing into its automation lane as the pattern moves on.
    if (isArmed && gesture.touched)
        recordAutomation();
}

void AutomationRecording::forgetTouch() noexcept
{
    gesture.touched = false;
    gesture.target = {};
    gesture.lastStep = -1;
}

void AutomationRecording::writeLaneValue (int lane, int step, float value)
{
    auto& b = selectedBank (kit, selection);
    // Checked before the checkpoint, so an ignored edit leaves no empty undo step.
    if (lane < 0 || lane >= (int) b.automation.size() || step < 0 || step >= juce::jmin (b.length, maxSteps))
        return;
    undo.checkpoint ("lane:" + juce::String (lane));
    auto& l = b.automation[(size_t) lane];
    l.values[(size_t) step] = juce::jlimit (0.0f, 1.0f, value);
    padEngine.setAutomation (selection.currentBank(), lane, l.target, l.values);
    context.markChanged();
}

void AutomationRecording::clearLane (int lane)
{
    auto& lanes = selectedBank (kit, selection).automation;
    if (lane < 0 || lane >= (int) lanes.size())
        return;
    undo.checkpoint ({});
    lanes.erase (lanes.begin() + lane);
    // Keeps the shown lane in range: with three lanes and lane 2 shown, removing one moves it to
    // 1. When no lane is left it rests on 0.
    lastLane = juce::jlimit (0, juce::jmax (0, (int) lanes.size() - 1), lastLane);
    republish();
}

void AutomationRecording::clearLanes()
{
    auto& lanes = selectedBank (kit, selection).automation;
    if (lanes.empty())
        return;
    undo.checkpoint ({});
    lanes.clear();
    lastLane = 0;
    republish();
}

void AutomationRecording::republish()
{
    // Every lane of the bank moves up or goes: publish them all, the emptied slots as no target.
    auto& lanes = selectedBank (kit, selection).automation;
    for (int l = 0; l < maxLanes; ++l)
    {
        if (l < (int) lanes.size())
            padEngine.setAutomation (selection.currentBank(), l, lanes[(size_t) l].target, lanes[(size_t) l].values);
        else
            padEngine.setAutomation (selection.currentBank(), l, {}, {});
    }
    context.markChanged();
}
