/*
 * Shows one value per step of the selected pad, or of the bank's automation lane, as a row of bars
 * and edits it by dragging. shownLane picks the value that is drawn and written. normalised maps
 * the stored value to 0..1 for paint, and setFromPointer maps the pointer back with the inverse
 * formulas, so a range changed in one must change in the other. mouseDown picks dragStep,
 * mouseDrag moves it along the row, and the writes go out through the pad edits or the automation
 * recording.
 */
#include "sampler_ui/StepDetailRow.h"
#include "sampler/Kit.h"
#include "studio/AutomationRecording.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "ui/Restyle.h"
#include <cmath>

using namespace ombrex::sampler;

namespace samplerui
{
namespace
{
/// The nearest whole number, an exact half to the even neighbour.
int evenRound (double v)
{
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
    // gives 4, where std::round would give 3 and 4.
    return (int) std::nearbyint (v);
}

juce::String signedText (int v)
{
    return v > 0 ? "+" + juce::String (v) : juce::String (v);
}
}

StepDetailRow::StepDetailRow (const Parts& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

StepDetailRow::~StepDetailRow() = default;

void StepDetailRow::setLane (int l)
{
    ui::restyle (*this, shownLane, l);
}

void StepDetailRow::setKnob (int k)
{
    ui::restyle (*this, shownKnob, k);
}

int StepDetailRow::steps() const
{
    // Limited to maxSteps because the loops bounded by this count index the per-step arrays.
    return juce::jlimit (0, maxSteps, studio.selection.bank().length);
}

bool StepDetailRow::stepOn (int step) const
{
    const auto& sel = studio.selection;
    // A stored velocity of 0 means the step is off. The range test comes first because it guards
    // the array index.
    return step >= 0 && step < maxSteps && sel.bank().steps[(size_t) sel.selectedPad()][(size_t) step] != 0;
}

bool StepDetailRow::hasAutomationLane() const
{
    const int index = studio.automation.lane();
    return index >= 0 && index < (int) studio.selection.bank().automation.size();
}

juce::Rectangle<float> StepDetailRow::cell (int j, int n, float width, float height)
{
    if (n <= 0)
        return {};
    // Cells sit 3 apart, with 6 between groups of four. For 16 cells in a width of 400 the gaps
    // take 12 * 3 + 3 * 6 = 54, so c is 346 / 16 = 21.625; the last cell starts at 9 + 15 * 24.625
    // = 378.375 and ends at 400.
    const float c = (width - (float) (n - n / 4) * 3 - (float) (n / 4 - 1) * 6) / (float) n;
    return { (float) (j / 4) * 3 + (float) j * (c + 3), 0, c, height };
}

int StepDetailRow::stepAt (float x) const
{
    const int n = steps();
    for (int j = 0; j < n; ++j)
    {
        const auto r = cell (j, n, (float) getWidth(), (float) getHeight());
        // Two pixels of slack on each side close the 3 pixel gaps inside a group, and where two
        // cells overlap the left one wins. Between groups the middle 2 pixels still belong to no
        // step.
        if (x >= r.getX() - 2 && x <= r.getRight() + 2)
            return j;
    }
    return -1;
}

bool StepDetailRow::hasLock (int step) const
{
    const auto& sel = studio.selection;
    const int pad = sel.selectedPad();
    const auto& lock = sel.bank().locks[(size_t) pad][(size_t) step];
    // A lock counts as set when its field differs from a default StepLock, so a value dragged back
    // to the default counts as unset again.
    const StepLock plain;
    switch (shownLane)
    {
        case length:
            return lock.len != plain.len;
        case nudge:
            return lock.nudge != plain.nudge;
        case pitch:
            return lock.pitch != plain.pitch;
        case filter:
            return lock.filter != plain.filter;
        case pan:
            return lock.pan != plain.pan;
        case fx:
            return lock.fx != plain.fx;
        case chance:
            return lock.chance != plain.chance;
        case ratchet:
            return lock.ratchet != plain.ratchet;
        case fill:
            return lock.when != plain.when;
        case knobs:
            return shownKnob >= 0 && shownKnob < knobCount
                && sel.bank().knobs[(size_t) pad][(size_t) step].values[(size_t) shownKnob] != KnobLock::noLock;
        default:
            return true;
    }
}

double StepDetailRow::normalised (int step) const
{
    const auto& sel = studio.selection;
    const auto& bank = sel.bank();
    const int pad = sel.selectedPad();
    const auto& lock = bank.locks[(size_t) pad][(size_t) step];
    switch (shownLane)
    {
        case velocity:
            return bank.steps[(size_t) pad][(size_t) step] / 127.0;
        case length:
            // The square root undoes the squaring in setFromPointer and gives short notes more of
            // the height: 24 ticks, one step, stand at about 0.245 and 384 ticks at 1.
            return std::sqrt (juce::jmax (0, lock.len - 1) / 383.0);
        case nudge:
            return (lock.nudge + 11) / 22.0;
        case pitch:
            return (lock.pitch + 12) / 24.0;
        case filter:
            return (lock.filter + 100) / 200.0;
        case pan:
            return (lock.pan + 100) / 200.0;
        case fx:
            return lock.fx / 100.0;
        case chance:
            return lock.chance / 100.0;
        case ratchet:
            return (lock.ratchet - 1) / 3.0;
        case fill:
            return lock.when * 0.5;
        case knobs:
        {
            if (shownKnob < 0 || shownKnob >= knobCount)
                return 0;
            const auto byte = bank.knobs[(size_t) pad][(size_t) step].values[(size_t) shownKnob];
            // Without a lock the bar shows the pad's own knob value, or 0 if the pad has no
            // instrument, while cellText prints a dash.
            if (byte != KnobLock::noLock)
                return byte / 254.0;
            const auto& p = bank.pads[(size_t) pad];
            return p.instrument ? (double) p.params[(size_t) shownKnob] : 0.0;
        }
        case automation:
            return hasAutomationLane() ? (double) bank.automation[(size_t) studio.automation.lane()].values[(size_t) step] : 0.0;
        default:
            return 0;
    }
}

juce::String StepDetailRow::cellText (int step) const
{
    const auto& sel = studio.selection;
    const auto& bank = sel.bank();
    const int pad = sel.selectedPad();
    const auto& lock = bank.locks[(size_t) pad][(size_t) step];
    switch (shownLane)
    {
        case velocity:
            return juce::String ((int) bank.steps[(size_t) pad][(size_t) step]);
        case length:
            return lock.len % 24 == 0 ? juce::String (lock.len / 24) : juce::String (lock.len / 24.0, 1);
        case nudge:
            return signedText (lock.nudge);
        case pitch:
            return signedText (lock.pitch);
        case filter:
            return lock.filter < 0 ? "LP" : (lock.filter > 0 ? "HP" : "-");
        case pan:
            return lock.pan == 0 ? juce::String ("C") : juce::String (std::abs (lock.pan)) + (lock.pan < 0 ? "L" : "R");
        case fx:
            return juce::String (lock.fx);
        case chance:
            return juce::String (lock.chance) + "%";
        case ratchet:
            return "x" + juce::String (lock.ratchet);
        case fill:
            return lock.when == 1 ? "FILL" : (lock.when == 2 ? "NOT" : "-");
        case knobs:
            if (! hasLock (step))
                return "-";
            return juce::String (evenRound (normalised (step) * 100));
        case automation:
            return juce::String (evenRound (normalised (step) * 100));
        default:
            return {};
    }
}

void StepDetailRow::mouseDown (const juce::MouseEvent& e)
{
    const int j = stepAt (e.position.x);
    // Automation values belong to the bank's lane and not to the pad, so they can be edited on
    // steps where the pad is silent. Other lanes need a step that is on; a press elsewhere clears
    // dragStep, which makes mouseDrag ignore the rest of the gesture.
    if (j < 0 || (shownLane != automation && ! stepOn (j)))
    {
        dragStep = -1;
        return;
    }
    if (shownLane == fill)
    {
        // Each press moves on from none to FILL to NOT and back to none. The pointer's height
        // plays no part, so no drag is started.
        studio.edits.editLock (studio.selection.selectedPad(), j, [] (StepLock& l) { l.when = (l.when + 1) % 3; });
        dragStep = -1;
        return;
    }
    dragStep = j;
    setFromPointer (e.position.y);
}

void StepDetailRow::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStep < 0)
        return;
    const int j = stepAt (e.position.x);
    // Over a gap, an off step or outside the row, dragStep stays put and the height keeps editing
    // the last valid step.
    if (j >= 0 && (shownLane == automation || stepOn (j)))
        dragStep = j;
    setFromPointer (e.position.y);
}

// Returns a pointer to the member that holds the lane's value, so one setter and one reset serve
// eight lanes. Null marks the lanes with another way of editing: velocity, fill, knobs and
// automation.
int StepLock::*StepDetailRow::lockField (int lane)
{
    switch (lane)
    {
        case length:
            return &StepLock::len;
        case nudge:
            return &StepLock::nudge;
        case pitch:
            return &StepLock::pitch;
        case filter:
            return &StepLock::filter;
        case pan:
            return &StepLock::pan;
        case fx:
            return &StepLock::fx;
        case chance:
            return &StepLock::chance;
        case ratchet:
            return &StepLock::ratchet;
        default:
            return nullptr;
    }
}

void StepDetailRow::setLockField (int step, int value)
{
    const auto field = lockField (shownLane);
    if (field == nullptr)
        return;
    const int pad = studio.selection.selectedPad();
    auto set = [field, value] (StepLock& l) { l.*field = value; };
    // Length and nudge are the note's timing, kept in range by their own edit.
    if (shownLane == length || shownLane == nudge)
        studio.edits.editTiming (pad, step, set);
    else
        studio.edits.editLock (pad, step, set);
}

void StepDetailRow::setFromPointer (float y)
{
    const double H = getHeight();
    // This inverts the bar geometry of paint, which leaves 2 pixels at the top and bottom. With a
    // height of 44, y 42 gives 0, y 22 gives 0.5 and y 2 gives 1. The lower limit of 1.0 keeps the
    // divisor positive in a very low row.
    const double v = juce::jlimit (0.0, 1.0, ((H - 4) + 2 - y) / juce::jmax (1.0, H - 4));
    auto& edits = studio.edits;
    const int pad = studio.selection.selectedPad(), step = dragStep;
    switch (shownLane)
    {
        case velocity:
            // At least 1, because a velocity of 0 would turn the step off in the middle of the
            // drag.
            edits.setStepVelocity (pad, step, juce::jmax (1, evenRound (127 * v)));
            break;
        case length:
        {
            // Lengths above one step snap to a whole step when less than 3 ticks away. At v 0.5
            // the sum is 1 + 96 = 97, k is 4, and 97 becomes 96. At 24 ticks or below nothing
            // snaps, so 22 stays 22.
            int ticks = 1 + evenRound (383 * v * v);
            const int k = evenRound (ticks / 24.0);
            if (ticks > 24 && std::abs (ticks - 24 * k) < 3)
                ticks = 24 * k;
            setLockField (step, ticks);
            break;
        }
        case nudge:
            setLockField (step, evenRound (22 * v) - 11);
            break;
        case pitch:
            setLockField (step, evenRound (24 * v) - 12);
            break;
        case filter:
        case pan:
        {
            // A dead zone of three each side of the centre lands on exactly 0.
            const int r = evenRound (200 * v);
            // At v 0.52, r is 104 and the value 4, so a drag goes from 0 straight to 4 or -4.
            setLockField (step, r >= 97 && r <= 103 ? 0 : r - 100);
            break;
        }
        case fx:
        case chance:
            setLockField (step, evenRound (100 * v));
            break;
        case ratchet:
            setLockField (step, evenRound (3 * v) + 1);
            break;
        case knobs:
            edits.editKnobLock (pad, step, shownKnob, v);
            break;
        case automation:
            // The drag may outlast a change of the bank or its length, so lane and step are
            // checked at each write.
            if (hasAutomationLane() && step < steps())
                studio.automation.writeLaneValue (studio.automation.lane(), step, (float) v);
            break;
        default:
            break;
    }
}

void StepDetailRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int j = stepAt (e.position.x);
    if (j < 0)
        return;
    const int pad = studio.selection.selectedPad();
    // The presses of the double click have already run mouseDown, so this write replaces the value
    // they set. Knob locks are given no value, and lock fields go back to the StepLock default.
    // Fill and automation have no field, so nothing happens there.
    if (shownLane == velocity)
        studio.edits.setStepVelocity (pad, j, 110);
    else if (shownLane == knobs)
        studio.edits.editKnobLock (pad, j, shownKnob, std::nullopt);
    else if (const auto field = lockField (shownLane))
        setLockField (j, StepLock().*field);
}

void StepDetailRow::paint (juce::Graphics& g)
{
    const int n = steps();
    const float W = (float) getWidth(), H = (float) getHeight();
    if (shownLane == automation && ! hasAutomationLane())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f, Theme::SemiBold));
        g.drawText ("No automation in this bank yet: press Rec auto, play the pattern and turn a knob", getLocalBounds(),
                    juce::Justification::centred, true);
        return;
    }
    if (n <= 0)
        return;
    const float A = juce::jmax (H - 4, 0.0f);
    const bool centred = shownLane == nudge || shownLane == pitch || shownLane == filter || shownLane == pan;
    const bool texts = n <= 32 && cell (0, n, W, H).getWidth() > 16;
    for (int j = 0; j < n; ++j)
    {
        const auto r = cell (j, n, W, H);
        if (shownLane != automation && ! stepOn (j))
        {
            g.setColour (Theme::background.withAlpha ((juce::uint8) 0x66));
            g.fillRoundedRectangle (r, 3);
            continue;
        }
        g.setColour (Theme::background.withAlpha ((juce::uint8) 0xe6));
        g.fillRoundedRectangle (r, 3);
        const float v = (float) normalised (j);
        const float bx = r.getX() + 1.5f, bw = juce::jmax (0.0f, r.getWidth() - 3);
        juce::Rectangle<float> bar;
        if (shownLane == fill)
            bar = { bx, 2, bw, A };
        else if (centred)
        {
            // Bars of signed values grow from the middle. With A 40 the middle is 22; pitch +6 is
            // v 0.75, so at is 12 and the bar spans 12 to 22. The minimum of 1.5 keeps a value of
            // 0 visible.
            const float mid = A / 2 + 2, at = A + 2 - v * A;
            bar = { bx, juce::jmin (mid, at), bw, juce::jmax (1.5f, std::abs (at - mid)) };
        }
        else
        {
            const float h = juce::jmax (v * A, 1.5f);
            bar = { bx, A + 2 - h, bw, h };
        }
        // Steps still at their default are drawn fainter; velocity and automation have no unset
        // state and are drawn strong.
        const float strength = shownLane == velocity || shownLane == automation || hasLock (j) ? 0.85f : 0.45f;
        juce::Colour colour = shownLane == automation ? Theme::deckA : Theme::fx;
        if (shownLane == fill)
            colour = studio.selection.bank().locks[(size_t) studio.selection.selectedPad()][(size_t) j].when != 0 ? Theme::deckB
                                                                                                                  : Theme::raised;
        g.setColour (colour.withAlpha (strength));
        g.fillRoundedRectangle (bar, 2);
        if (texts)
        {
            g.setColour (Theme::textPrimary);
            g.setFont (Theme::mono (8.5f, Theme::Bold));
            g.drawText (cellText (j), juce::Rectangle<float> (r.getX(), 0, r.getWidth(), 12), juce::Justification::centred,
                        false);
        }
    }
}
}
