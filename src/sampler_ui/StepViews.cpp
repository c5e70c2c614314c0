// The pattern area's views of the selected pad: its step row, its notes on a pitch grid
// and the live output strip.
#include "sampler_ui/PadsScreen.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"

namespace sm = ombrex::sampler;

namespace
{
/// The step the running pattern of the current bank is on, or -1.
int playheadStep (const sm::PadEngine& engine, const PadSelection& selection)
{
    // The bank index is range-checked before the shift, because shifting by a negative or too
    // large count is undefined. A bank whose bit in the layer mask is clear has no playhead, so it
    // also gives -1.
    const int bank = selection.currentBank();
    if (! engine.isPlaying() || bank < 0 || bank >= sm::maxBanks || ((engine.layerMask() >> bank) & 1u) == 0)
        return -1;
    const long long step = engine.currentStep();
    const int length = engine.bankLength (bank);
    const long long since = step - engine.entryStart();
    // The length check keeps the modulo below from dividing by zero, and a negative count, before
    // the entry point, gives no playhead.
    if (step < 0 || since < 0 || length < 1)
        return -1;
    // Steps are counted from the engine's entry point and wrapped at this bank's own length: entry
    // 32, current step 53 and length 16 give 21 % 16 = 5.
    return (int) (since % length);
}

bool selectedHasSound (const PadSelection& selection)
{
    // Either a sample or an instrument counts as a sound. StepRow refuses presses without one, and
    // NotesGrid shows its message over the grid.
    const auto& p = selection.bank().pads[(size_t) selection.selectedPad()];
    return p.sample.isNotEmpty() || p.instrument;
}
}

//==============================================================================
// StepRow

PadsScreen::StepRow::StepRow (const Parts& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int PadsScreen::StepRow::stepAt (float x) const
{
    // A length of 0 leaves the loop with nothing to test, so the result is -1. The clamp matches
    // look() and paint(), so a hit is a step that is also drawn.
    const int n = juce::jlimit (0, sm::maxSteps, studio.selection.bank().length);
    for (int j = 0; j < n; ++j)
    {
        const auto r = samplerui::StepDetailRow::cell (j, n, (float) getWidth(), (float) getHeight());
        // The left edge belongs to the cell and the right edge does not, so a shared edge hits
        // just one step. Cells are not widened here as they are in the detail row's own stepAt, so
        // a gap gives -1.
        if (x >= r.getX() && x < r.getRight())
            return j;
    }
    return -1;
}

PadsScreen::StepRow::Look PadsScreen::StepRow::look() const
{
    const auto& sel = studio.selection;
    const auto& row = sel.bank().steps[(size_t) sel.selectedPad()];
    Look l;
    l.length = juce::jlimit (0, sm::maxSteps, sel.bank().length);
    l.playhead = playheadStep (studio.padEngine, studio.selection);
    // One bit per step that is on, whatever its velocity, since the row draws no velocity. The
    // 64-bit one is needed from step 31 up, and the mask holds no more than 64 steps.
    for (int j = 0; j < l.length; ++j)
        if (row[(size_t) j] != 0)
            l.on |= std::uint64_t (1) << j;
    return l;
}

juce::RectangleList<int> PadsScreen::StepRow::refresh()
{
    // Compares a fresh snapshot with the one last shown and repaints just the cells that differ,
    // returning those areas. A new length moves the cells, so it takes the whole row.
    const auto now = look();
    juce::RectangleList<int> areas;
    if (now.length != shown.length)
        areas.add (getLocalBounds());
    else
        for (int j = 0; j < now.length; ++j)
        {
            // A cell is dirty when its bit flipped or the playhead entered or left it. A playhead
            // moving from step 3 to 4 marks both cells, so the old outline is cleared as the new
            // one appears.
            const bool changed = (((now.on ^ shown.on) >> j) & 1) != 0 || ((j == now.playhead) != (j == shown.playhead));
            if (changed)
                areas.add (samplerui::StepDetailRow::cell (j, now.length, (float) getWidth(), (float) getHeight())
                               .getSmallestIntegerContainer()
                               .getIntersection (getLocalBounds()));
        }
    shown = now;
    for (const auto& r : areas)
        repaint (r);
    return areas;
}

void PadsScreen::StepRow::paint (juce::Graphics& g)
{
    const auto& sel = studio.selection;
    const auto& row = sel.bank().steps[(size_t) sel.selectedPad()];
    const int n = juce::jlimit (0, sm::maxSteps, sel.bank().length);
    const int playhead = playheadStep (studio.padEngine, studio.selection);
    for (int j = 0; j < n; ++j)
    {
        const auto r = samplerui::StepDetailRow::cell (j, n, (float) getWidth(), (float) getHeight());
        const bool on = row[(size_t) j] != 0;
        // Steps that are off change shade every four steps: 0 to 3 use the higher tone, 4 to 7 the
        // lower, 8 to 11 the higher again.
        g.setColour (on ? Theme::actionRed : ((j & 4) == 0 ? Theme::raisedHigh : Theme::raised));
        g.fillRoundedRectangle (r, 4);
        if (j == playhead)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
            g.drawRoundedRectangle (r.reduced (1), 4, 2);
        }
        // Step numbers are dropped above 32 steps, where the cells get narrow. The text counts
        // from 1, the index from 0.
        if (n <= 32)
        {
            g.setColour (on ? juce::Colours::white : Theme::textMuted);
            g.setFont (Theme::mono (9.0f, Theme::Bold));
            g.drawText (juce::String (j + 1), r, juce::Justification::centred, false);
        }
    }
}

void PadsScreen::StepRow::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press outside the cells or on a pad without a sound leaves mouseDrag
    // with nothing to do.
    lastStep = -1;
    const int j = stepAt (e.position.x);
    if (j < 0 || ! selectedHasSound (studio.selection))
        return;
    const int pad = studio.selection.selectedPad();
    studio.edits.toggleStep (pad, j);
    lastStep = j;
    // Read back after the toggle, so it holds the state the press produced. The drag then paints
    // that same state on the other steps it reaches.
    dragState = studio.selection.bank().steps[(size_t) pad][(size_t) j] != 0;
}

void PadsScreen::StepRow::mouseDrag (const juce::MouseEvent& e)
{
    if (lastStep < 0)
        return;
    const int j = stepAt (e.position.x);
    // Staying within one cell does nothing, and a gap or the outside keeps lastStep, so the drag
    // goes on when the pointer comes back to a cell.
    if (j < 0 || j == lastStep)
        return;
    const int pad = studio.selection.selectedPad();
    // Only steps that differ from the painted state are toggled, so dragging back over a step does
    // not flip it again.
    if ((studio.selection.bank().steps[(size_t) pad][(size_t) j] != 0) != dragState)
        studio.edits.toggleStep (pad, j);
    lastStep = j;
}

//==============================================================================
// NotesGrid

PadsScreen::NotesGrid::NotesGrid (const Parts& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    higher.setTooltip ("Higher notes");
    lower.setTooltip ("Lower notes");
    // The grid shows baseNote up to baseNote + 12. The buttons move it by an octave between -12
    // and 0, which keeps the visible notes within the -12 to 12 that noteAt can return.
    higher.onClick = [this] {
        baseNote = juce::jmin (baseNote + 12, 0);
        repaint();
    };
    lower.onClick = [this] {
        baseNote = juce::jmax (baseNote - 12, -12);
        repaint();
    };
    addAndMakeVisible (higher);
    addAndMakeVisible (lower);
}

juce::Rectangle<float> PadsScreen::NotesGrid::area() const
{
    return { 30, 0, (float) juce::jmax (getWidth() - 30, 0), (float) getHeight() };
}

float PadsScreen::NotesGrid::stepWidth() const
{
    // An empty pattern counts as one step, so the width is never divided by zero.
    const int n = juce::jmax (1, studio.selection.bank().length);
    return (float) juce::jmax (getWidth() - 30, 0) / (float) n;
}

juce::Rectangle<float> PadsScreen::NotesGrid::noteRect (int step) const
{
    const auto& sel = studio.selection;
    const auto& lock = sel.bank().locks[(size_t) sel.selectedPad()][(size_t) step];
    // d is the row from the top: with baseNote 0, pitch 7 falls on row 5 and pitch 12 on row 0. A
    // pitch outside the 13 rows gives an empty rectangle, which callers treat as hidden.
    const int d = baseNote - lock.pitch + 12;
    if (d < 0 || d > 12)
        return {};
    const float sw = stepWidth(), rh = (float) getHeight() / 13;
    // Nudge and length are in 24ths of a step. Step 4 with nudge 6, length 24 and 20 pixels a step
    // starts at 31 + 4.25 * 20 = 116 and is 18 wide.
    float x = 30 + 1 + ((float) step + (float) lock.nudge / 24) * sw;
    float w = (float) lock.len / 24 * sw - 2;
    w = w > 3 ? w : 1;
    // A note nudged left of the grid is cut at its edge and loses the same width, so its right end
    // stays put. Step 0 with nudge -6 at 20 pixels a step moves from 26 to 30 and shrinks from 18
    // to 14.
    const float left = juce::jmax (30.0f, x);
    w -= left - x;
    x = left;
    w = juce::jmin (w, (float) getWidth() - x);
    return { x, (float) d * rh + 1, juce::jmax (0.0f, w), rh - 3 };
}

int PadsScreen::NotesGrid::noteAt (float y) const
{
    const float rh = (float) getHeight() / 13;
    // The inverse of noteRect's row. The floor on the row height avoids dividing by zero, and the
    // clamp lets a drag above or below the grid stick to the nearest row. At 130 pixels high, y =
    // 25 is row 2, which is note 10 for baseNote 0.
    const int r = juce::jlimit (0, 12, (int) std::floor (y / juce::jmax (rh, 1e-3f)));
    return juce::jlimit (-12, 12, baseNote + 12 - r);
}

int PadsScreen::NotesGrid::noteUnder (juce::Point<float> p) const
{
    const auto& sel = studio.selection;
    const auto& row = sel.bank().steps[(size_t) sel.selectedPad()];
    const int n = juce::jlimit (0, sm::maxSteps, sel.bank().length);
    // paint() draws in ascending order, so later notes lie on top. Searching backwards finds the
    // one the user sees where notes overlap.
    for (int j = n - 1; j >= 0; --j)
    {
        if (row[(size_t) j] == 0)
            continue;
        const auto r = noteRect (j);
        if (! r.isEmpty() && r.expanded (1, 0).contains (p))
            return j;
    }
    return -1;
}

void PadsScreen::NotesGrid::paint (juce::Graphics& g)
{
    const auto& sel = studio.selection;
    const auto& bank = sel.bank();
    const int pad = sel.selectedPad();
    const int n = juce::jlimit (0, sm::maxSteps, bank.length);
    const float W = (float) getWidth(), H = (float) getHeight(), rh = H / 13, sw = stepWidth();
    // Thirteen rows, so both ends of the octave are visible. The remainder test below also holds
    // for -12, so each multiple of 12 gets the brighter row and its label.
    for (int r = 0; r <= 12; ++r)
    {
        const int note = baseNote + 12 - r;
        const juce::Rectangle<float> rowArea (30, (float) r * rh, W - 30, rh - 1);
        if (note % 12 == 0)
        {
            g.setColour (Theme::raisedHigh);
            g.fillRect (rowArea);
            g.setColour (Theme::textMuted);
            g.setFont (Theme::mono (8.5f, Theme::Bold));
            g.drawText (note > 0 ? "+" + juce::String (note) : juce::String (note),
                        juce::Rectangle<float> (32, (float) r * rh, 26, rh), juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (r % 2 == 1 ? Theme::raised : Theme::raised.darker (0.08f));
            g.fillRect (rowArea);
        }
    }
    g.setColour (Theme::border);
    for (int s = 0; s < n; s += 4)
        g.fillRect (30 + (float) s * sw, 0.0f, 1.0f, H);
    if (const int playhead = playheadStep (studio.padEngine, studio.selection); playhead >= 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (30 + (float) playhead * sw, 0.0f, sw, H);
    }
    for (int j = 0; j < n; ++j)
    {
        const int velocity = bank.steps[(size_t) pad][(size_t) j];
        const auto r = noteRect (j);
        if (velocity == 0 || r.isEmpty())
            continue;
        // Opacity runs from about 0.45 for the softest note to 1.0 at velocity 127.
        g.setColour (Theme::deckB.withAlpha (0.45f + (float) velocity * 0.55f / 127));
        g.fillRoundedRectangle (r, 2.5f);
        // A nudged note also gets a thin mark at its step's unshifted position, so the offset can
        // be read.
        if (bank.locks[(size_t) pad][(size_t) j].nudge != 0)
        {
            g.setColour (Theme::textPrimary.withAlpha ((juce::uint8) 0x99));
            g.fillRect (30 + (float) j * sw, r.getY(), 1.5f, r.getHeight());
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        // The dark grip line sits inside the last 6 pixels of the note, the zone where mouseDown
        // starts a length drag.
        g.fillRect (r.getRight() - 3, r.getY() + 2, 1.5f, r.getHeight() - 4);
    }
    if (! selectedHasSound (studio.selection))
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f, Theme::SemiBold));
        g.drawText ("Load a sound on the selected pad to write notes for it", area(), juce::Justification::centred, true);
    }
}

void PadsScreen::NotesGrid::refresh()
{
    // Notes change through edits, which repaint the whole screen; the tick moves the
    // playhead's column.
    const int playhead = playheadStep (studio.padEngine, studio.selection);
    if (playhead == shownPlayhead)
        return;
    shownPlayhead = playhead;
    repaint();
}

void PadsScreen::NotesGrid::resized()
{
    const int h = getHeight(), k = juce::jmin (getWidth() - 4, 22);
    higher.setBounds (2, 1, juce::jmax (0, k), juce::jmax (0, h / 2 - 2));
    lower.setBounds (2, h / 2 + 1, juce::jmax (0, k), juce::jmax (0, h - h / 2 - 2));
}

void PadsScreen::NotesGrid::mouseDown (const juce::MouseEvent& e)
{
    if (! area().contains (e.position))
        return;
    dragMode = 0;
    const int pad = studio.selection.selectedPad();
    if (const int j = noteUnder (e.position); j >= 0)
    {
        const auto r = noteRect (j);
        const bool end = e.position.x >= r.getRight() - 6;
        if (end || e.mods.isAltDown())
        {
            // Mode 1 places a note or changes its pitch, 2 sets its length and 3 its nudge. Alt
            // wins over the end zone, so Alt on a note's end nudges it.
            dragMode = end && ! e.mods.isAltDown() ? 2 : 3;
            dragStep = j;
            // Kept from the press, so the drag works from the starting offset and does not add up
            // its own changes.
            savedNudge = studio.selection.bank().locks[(size_t) pad][(size_t) j].nudge;
            return;
        }
    }
    const int n = juce::jmax (1, studio.selection.bank().length);
    // Any other press goes to the column under the pointer, even over the body of a long note that
    // began at an earlier step.
    const int c = juce::jlimit (0, n - 1, (int) std::floor ((e.position.x - 30) / juce::jmax (stepWidth(), 1e-3f)));
    const int note = noteAt (e.position.y);
    dragMode = 1;
    dragStep = c;
    const auto& bank = studio.selection.bank();
    // Pressing a note at its own pitch may be a click to erase or the start of a pitch drag, so
    // the erase waits for mouseUp and mouseDrag can cancel it.
    if (bank.steps[(size_t) pad][(size_t) c] != 0 && bank.locks[(size_t) pad][(size_t) c].pitch == note)
    {
        pendingErase = true;
        return;
    }
    pendingErase = false;
    studio.edits.setNote (pad, c, note);
    sm::Event press;
    // The event takes a pad number counted across the banks, not the index within the current one.
    press.pad = studio.selection.currentBank() * sm::padsPerBank + pad;
    press.velocity = 0.8f;
    press.value = note;
    studio.playing.send (press);
    // The release is a copy of the press with another type, so pad and note match and the preview
    // is let go at once.
    sm::Event release = press;
    release.type = sm::Event::release;
    studio.playing.send (release);
    repaint();
}

void PadsScreen::NotesGrid::mouseUp (const juce::MouseEvent&)
{
    if (pendingErase && dragStep >= 0 && dragMode == 1)
        studio.edits.setNote (studio.selection.selectedPad(), dragStep, std::nullopt);
    pendingErase = false;
    dragStep = -1;
    dragMode = 0;
    repaint();
}

void PadsScreen::NotesGrid::mouseDrag (const juce::MouseEvent& e)
{
    // Movement of up to 2 pixels still counts as a click, so a slightly shaky press can erase a
    // note.
    if (dragStep < 0 || juce::roundToInt (e.getDistanceFromDragStart()) <= 2)
        return;
    const int pad = studio.selection.selectedPad();
    const float sw = juce::jmax (stepWidth(), 1e-3f);
    if (dragMode == 2)
    {
        // Length is measured from the note's nudged start, in 24ths of a step.
        const double ticks = (e.position.x - (30 + ((float) dragStep + (float) savedNudge / 24) * sw)) / sw * 24;
        // Lengths snap to multiples of 6, a quarter step, unless Shift is down: 33 ticks become
        // 36, or stay 33 with Shift. The shortest is 6, or 1 with Shift.
        int len =
            e.mods.isShiftDown() ? juce::jmax ((int) std::round (ticks), 1) : 6 * juce::jmax ((int) std::round (ticks / 6), 1);
        // 384 ticks are 16 whole steps.
        len = juce::jmin (len, 384);
        studio.edits.editTiming (pad, dragStep, [len] (sm::StepLock& l) { l.len = len; });
    }
    else if (dragMode == 3)
    {
        // Pointer travel since the press is added to the saved nudge: at 24 pixels a step, 5
        // pixels right from nudge 3 gives 8. The limit of 11 keeps a note less than half a step
        // from its own step.
        const int nudge =
            juce::jlimit (-11, 11, (int) std::round ((e.position.x - e.mouseDownPosition.x) / sw * 24) + savedNudge);
        studio.edits.editTiming (pad, dragStep, [nudge] (sm::StepLock& l) { l.nudge = nudge; });
    }
    else
    {
        pendingErase = false;
        const int note = noteAt (e.position.y);
        // An edit is made only when the pointer reaches another row, not on each mouse move.
        if (note != studio.selection.bank().locks[(size_t) pad][(size_t) dragStep].pitch)
            studio.edits.setNote (pad, dragStep, note);
    }
    repaint();
}

void PadsScreen::NotesGrid::mouseMove (const juce::MouseEvent& e)
{
    bool resize = false;
    // Mirrors the choice in mouseDown, so the cursor shows beforehand whether a press will drag
    // the length or nudge. Change both together.
    if (const int j = noteUnder (e.position); j >= 0)
        resize = e.position.x >= noteRect (j).getRight() - 6 || e.mods.isAltDown();
    setMouseCursor (resize ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::PointingHandCursor);
}

//==============================================================================
// WaveStrip

PadsScreen::WaveStrip::WaveStrip (const Parts& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PadsScreen::WaveStrip::refresh()
{
    const auto& engine = studio.padEngine;
    // An unmoved write position means no new level, so the scan of the ring is skipped.
    const int write = engine.historyWrite();
    if (write == shownWrite)
        return;
    const bool watched = studio.settings.getBoolValue ("pads.waveSource", false);
    // Levels below -80 dB draw no more than the silent line: the strip is then at rest
    // (a tail that never quite reaches zero does not keep the screen awake).
    bool silent = true;
    for (int j = 0; j < sm::PadEngine::ringSize && silent; ++j)
        silent = engine.historyLevel (j, watched, std::memory_order_relaxed) < silentLevel;
    // Stored before the early return, so a silent ring is not scanned again until the position
    // moves. The change from sound to silence still repaints once, because shownSilent is then
    // false.
    shownWrite = write;
    if (silent && shownSilent)
        return; // the strip is drawn from levels only, so a silent ring looks the same wherever it starts
    shownSilent = silent;
    repaint();
}

void PadsScreen::WaveStrip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0xcc));
    g.fillRoundedRectangle (b, 4);
    const bool focus = studio.settings.getBoolValue ("pads.waveSource", false);
    const auto& engine = studio.padEngine;
    const int write = engine.historyWrite();
    constexpr int count = sm::PadEngine::ringSize;
    const float W = b.getWidth(), half = b.getHeight() / 2;
    juce::Path bars;
    for (int j = 0; j < count; ++j)
    {
        // Bars start at the write position and wrap: if it is count - 2, bars 0 and 1 read the
        // last two slots and bar 2 reads slot 0.
        float v = engine.historyLevel ((write + j) % count, focus, std::memory_order_relaxed);
        // The same threshold as in refresh(), so a ring it calls silent really draws as a flat
        // line.
        v = v < silentLevel ? 0.0f : v;
        const float a = std::sqrt (juce::jmax (0.0f, v)) * (half - 2);
        bars.addRectangle (b.getX() + (float) j * W / count, b.getCentreY() - juce::jmax (a, 0.5f),
                           juce::jmax (W / count - 0.3f, 1.0f), a > 0.5f ? 2 * a : 1.0f);
    }
    g.setColour ((focus ? Theme::deckB : Theme::deckA).withAlpha ((juce::uint8) 0xd9));
    g.fillPath (bars);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (8.0f, Theme::ExtraBold));
    const auto text = b.reduced (6, 2);
    g.drawText (focus ? "PAD " + juce::String (studio.selection.selectedPad() + 1) : juce::String ("ALL PADS"), text,
                juce::Justification::topLeft, false);
    g.drawText ("2 S", text, juce::Justification::topRight, false);
}

void PadsScreen::WaveStrip::mouseDown (const juce::MouseEvent&)
{
    auto& settings = studio.settings;
    // The choice lives only in the settings, which refresh() and paint() read each time. The
    // repaint is asked for here because refresh() does nothing while the write position stands
    // still.
    settings.setValue ("pads.waveSource", ! settings.getBoolValue ("pads.waveSource", false));
    repaint();
}
