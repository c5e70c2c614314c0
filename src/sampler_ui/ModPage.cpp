/*
 * Shows one kit modulator at a time and writes the changes made to it. The controls keep no
 * modulator of their own: their callbacks pass a small function through edit() to KitEdits, and
 * refresh() copies the kit's values back into them. The selected index is shared by the controls,
 * the keys' highlight and the view, so changing it has to be followed by refresh(), as a key click
 * does. Live outputs take a separate path: repaintLive() repaints the keys and the view, which ask
 * the pad engine while they paint.
 */
#include "sampler_ui/ModPage.h"
#include "sampler_engine/PadEngine.h"
#include "studio/KitEdits.h"
#include "ui/Restyle.h"
#include <cmath>

namespace sm = ombrex::sampler;
using Shape = sm::Modulator::Shape;

namespace samplerui
{
namespace
{
// The value the key bars and the view's dot show. A modulator with no valid target or no depth
// reads as 0 without asking the engine, so its bar rests at the centre. The index is clamped, so
// it can be used to index the mods array as it comes.
float liveOutput (const ModPage::Parts& studio, int index)
{
    const int k = juce::jlimit (0, sm::modCount - 1, index);
    const auto& m = studio.kit.mods[(size_t) k];
    if (! sm::targetInRange (m.target) || m.depth <= 0)
        return 0.0f; // it moves nothing
    return studio.padEngine.modValue (k);
}

// Gives the Random shape a value that depends on the cycle number alone, so the plotted curve
// stays the same from one repaint to the next. The arithmetic is unsigned, where overflow wraps by
// definition. The added 1 matters for cycle 0: a zero would pass through the shifts and
// multiplications unchanged.
uint32_t cycleHash (uint32_t c)
{
    uint32_t x = 7919u * c + 1u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
}

ModPage::ModKey::ModKey (const Parts& s, int i) : studio (s), index (i)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModPage::ModKey::setSelected (bool s)
{
    ui::restyle (*this, selected, s);
}

// Learning wins over the stored target, so the prompt shows even when a target is already set. A
// target with depth 0 reads "Off" here, while the page's own target label still names it.
juce::String ModPage::ModKey::targetLine() const
{
    if (studio.kitEdits.learningModulator() == index)
        return juce::String ("Touch a knob") + juce::String::charToString (0x2026);
    const auto& m = studio.kit.mods[(size_t) index];
    return m.target.kind != sm::ModTargetKind::none && m.depth > 0 ? targetText (studio.kit, m.target) : juce::String ("Off");
}

void ModPage::ModKey::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (selected ? Theme::raisedHigh : Theme::raised);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (selected ? Theme::actionRed : Theme::border);
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, selected ? 1.6f : 1.0f);

    auto c = r.reduced (8.0f, 3.0f);
    const auto barArea = c.removeFromRight (juce::jmin (36.0f, c.getWidth()));
    // The output strip is 8 high and centred in the up to 36 pixels cut from the key's right side;
    // the two text lines share what is left.
    const auto strip = barArea.withSizeKeepingCentre (barArea.getWidth(), 8.0f);
    g.setColour (Theme::background);
    g.fillRoundedRectangle (strip, 3.0f);
    // Clamped so that the bar cannot run out of its strip.
    const float out = juce::jlimit (-1.0f, 1.0f, liveOutput (studio, index));
    // The bar grows from the centre, to the right for positive output and to the left for
    // negative. In a strip 36 wide, an output of -0.5 gives half 18 and w 9, so the bar starts 9
    // pixels left of the centre and ends on it.
    const float half = strip.getWidth() / 2, w = std::abs (out) * half;
    g.setColour (Theme::fx);
    g.fillRect (out >= 0 ? strip.getCentreX() : strip.getCentreX() - w, strip.getY(), w, strip.getHeight());

    auto top = c.removeFromTop (c.getHeight() / 2);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (10.0f, Theme::ExtraBold));
    g.drawText ("MOD " + juce::String (index + 1), top, juce::Justification::bottomLeft);
    const bool waiting = studio.kitEdits.learningModulator() == index;
    g.setColour (waiting ? Theme::actionRed : Theme::textSecondary);
    g.setFont (Theme::font (10.5f, Theme::Regular));
    g.drawText (targetLine(), c, juce::Justification::topLeft);
}

void ModPage::ModKey::mouseDown (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so a key without a handler ignores the press.
    if (onClick)
        onClick();
}

ModPage::ModView::ModView (const Parts& s, ModPage& p) : studio (s), page (p) {}

double ModPage::ModView::shapeValue (Shape shape, double phi, int cycle)
{
    switch (shape)
    {
        case Shape::sine:
            return std::sin (juce::MathConstants<double>::twoPi * phi);
        case Shape::triangle:
            // Starts at 0 and rises to 1 at phase 0.25, falls through 0 at 0.5 to -1 at 0.75, then
            // climbs back to 0. Phase 0.9, for example, gives 4 * 0.9 - 4 = -0.4.
            return phi < 0.25 ? 4 * phi : phi < 0.75 ? 2 - 4 * phi : 4 * phi - 4;
        case Shape::square:
            return phi < 0.5 ? 1.0 : -1.0;
        case Shape::random:
            // Maps the whole 32-bit range onto -1..1: a hash of 0 gives -1 and the largest,
            // 4294967295, gives 2 - 1 = 1. The phase plays no part, so the value holds for the
            // whole cycle.
            return cycleHash ((uint32_t) cycle) / 2147483647.5 - 1.0;
        case Shape::steps:
            // Steps have no formula; paint() draws their bars from the modulator's own array and
            // does not come here for them.
            break;
    }
    return 0.0;
}

std::pair<int, double> ModPage::ModView::stepAt (juce::Point<float> p) const
{
    const auto b = getLocalBounds().toFloat();
    // The 8 pixels taken off each side match the margins paint() uses, so a press lands on the bar
    // under the pointer. In a view 336 wide a step is 20 wide, and x = 50 gives 16 * 42 / 320 =
    // 2.1, step 2. Drags past either end stay on the first or last step.
    const int i = juce::jlimit (0, 15, (int) std::floor (16.0 * (p.x - (b.getX() + 8)) / (b.getWidth() - 16)));
    const double half = juce::jmax (0.0, (b.getHeight() - 12) / 2.0);
    // Measured upwards from the centre line, with 6 pixels of margin above and below as in
    // paint(). In a view 112 high half is 50, so y = 31 gives (56 - 31) / 50 = 0.5.
    double v = half > 0 ? juce::jlimit (-1.0, 1.0, (b.getY() + 6 + half - p.y) / half) : 0.0;
    // Values near the centre line snap to exactly 0, which would be hard to hit by hand. With half
    // at 50 this catches less than 2 pixels to either side.
    if (std::abs (v) < 0.04)
        v = 0;
    return { i, v };
}

void ModPage::ModView::draw (juce::Point<float> p)
{
    // Presses and drags count just for the Steps shape; on the other shapes the plot is for
    // looking at.
    if (studio.kit.mods[(size_t) page.selected].shape != Shape::steps)
        return;
    const auto step = stepAt (p);
    const int i = step.first;
    const double v = step.second;
    studio.kitEdits.editMod (page.selected, [i, v] (sm::Modulator& m) { m.steps[(size_t) i] = v; });
}

void ModPage::ModView::mouseDown (const juce::MouseEvent& e)
{
    draw (e.position);
}

void ModPage::ModView::mouseDrag (const juce::MouseEvent& e)
{
    draw (e.position);
}

void ModPage::ModView::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (b, 8.0f);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (b.reduced (0.5f), 8.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    g.fillRect (6.0f, (float) (getHeight() / 2), b.getWidth() - 12.0f, 1.0f);

    const auto p = b.reduced (8.0f, 6.0f);
    const float cy = p.getCentreY(), a = p.getHeight() / 2;
    const auto& m = studio.kit.mods[(size_t) page.selected];
    if (m.shape == Shape::steps)
    {
        const float cw = p.getWidth() / 16;
        g.setColour (Theme::fx.withAlpha ((juce::uint8) 0xd9));
        for (int j = 0; j < 16; ++j)
        {
            // Screen y grows downwards, so a positive value is subtracted to put the bar's top
            // above the centre line. The bar spans from there to the centre whichever side it is
            // on, and the extra pixel of height keeps a step of 0 visible.
            const float top = cy - (float) m.steps[(size_t) j] * a;
            g.fillRoundedRectangle (p.getX() + j * cw + 1.5f, juce::jmin (cy, top), juce::jmax (0.0f, cw - 3.0f),
                                    std::abs (top - cy) + 1.0f, 2.0f);
        }
    }
    else
    {
        juce::Path path;
        for (int j = 0; j <= 96; ++j)
        {
            // 97 points cover two cycles, 48 segments to each.
            double t = 2.0 * j / 96.0;
            // Nudges the points from the second half back a hair, so that a point on a cycle's end
            // belongs to the cycle that is ending. Point 48 becomes 0.999999999 in cycle 0, and
            // point 96 stays in cycle 1. Without this the last point would open a third cycle, and
            // Random would jump to a new value at the right edge.
            if (t >= 1.0)
                t -= 1e-9;
            const int cycle = (int) std::floor (t);
            const float x = p.getX() + j * p.getWidth() / 96.0f;
            const float y = cy - (float) shapeValue (m.shape, t - cycle, cycle) * a;
            if (j == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        g.setColour (Theme::fx);
        g.strokePath (path, juce::PathStrokeType (1.8f));
    }
    g.setColour (Theme::textPrimary);
    const float out = liveOutput (studio, page.selected);
    // The dot's x is fixed near the right edge: it shows the current output level, not the place
    // in the cycle.
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ p.getRight() - 2.0f, cy - out * a }));
}

ModPage::ModPage (const Parts& s) : studio (s)
{
    depth.setMaxDiameter (30.0f);
    amount.setMaxDiameter (26.0f);
    depth.setAccent (Theme::fx);
    amount.setAccent (Theme::fx);
    depth.setDefaultValue (0.5);
    amount.setDefaultValue (0.5);
    learn.setCaps (false);
    clear.setCaps (false);
    caption (target, {});
    caption (drivenBy, "Driven by");
    target.setTitle ("Modulator target"); // names the label for a screen reader and the UI script
    for (int j = 0; j < sm::modCount; ++j)
    {
        auto* key = keys.add (new ModKey (studio, j));
        // j is captured by value, so each key keeps its own number after the loop ends.
        key->onClick = [this, j] {
            selected = j;
            refresh();
        };
        addAndMakeVisible (key);
    }
    // refresh(), repaintLive() and resized() use the view without a null check, so it has to exist
    // before the first of them runs.
    view = std::make_unique<ModView> (studio, *this);

    sync.setTooltip ("Synced: the rate is a number of beats at the pads' tempo. Off: free, in Hz");
    beats.setTooltip ("One cycle in beats (0.25 = a 16th, 4 = a bar)");
    hz.setTooltip ("Cycles a second");
    restart.setKeyTooltips ("Restart the cycle: never (Free), on each pad hit (Pad: the target pad, or any), or every bar");
    clear.setTooltip ("Take this modulator off its target");
    driver.setKeyTooltips ("Another modulator that moves this one's rate or depth");
    learn.setTooltip (
        "Learn: press, then turn a knob (pad pitch, level, pan, filter, a bus's EQ, level or pan, an effect's amount)");

    // The key's index is cast straight to Shape and refresh() casts back, so the order of the key
    // texts must match the enum. The restart keys work the same way with Retrigger.
    shape.onChange = [this] (int n) { edit ([n] (sm::Modulator& m) { m.shape = (Shape) n; }); };
    // Flips the value stored in the kit rather than reading the toggle's lit state, which just
    // mirrors it.
    sync.onClick = [this] { edit ([] (sm::Modulator& m) { m.sync = ! m.sync; }); };
    beats.onChange = [this] (double v) { edit ([v] (sm::Modulator& m) { m.beats = v; }); };
    hz.onChange = [this] (double v) { edit ([v] (sm::Modulator& m) { m.hz = v; }); };
    typing.add (beats.typedFields());
    typing.add (hz.typedFields());
    restart.onChange = [this] (int n) { edit ([n] (sm::Modulator& m) { m.retrigger = (sm::Modulator::Retrigger) n; }); };
    depth.onChange = [this] (double v) { edit ([v] (sm::Modulator& m) { m.depth = v; }); };
    // Takes away the target alone; shape, rate, depth and driver keep their settings for the next
    // one.
    clear.onClick = [this] { edit ([] (sm::Modulator& m) { m.target = { sm::ModTargetKind::none, -1 }; }); };
    // Key 0 is "Off" and stores -1; key 3, labelled "3", stores index 2. refresh() adds the 1
    // back.
    driver.onChange = [this] (int n) { edit ([n] (sm::Modulator& m) { m.crossFrom = n - 1; }); };
    crossTo.onChange = [this] (int n) { edit ([n] (sm::Modulator& m) { m.crossRate = n == 0; }); };
    amount.onChange = [this] (double v) { edit ([v] (sm::Modulator& m) { m.crossAmount = v; }); };
    learn.onClick = [this] {
        auto& edits = studio.kitEdits;
        // A second press while this modulator waits cancels learning with -1. If a different
        // modulator is waiting, the press moves learning over to this one.
        edits.setLearningModulator (edits.learningModulator() == selected ? -1 : juce::jlimit (0, sm::modCount - 1, selected));
    };

    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &shape, &sync, &beats, &hz, &restart, &depth, &amount, &learn, &clear, &target,
                                                   &drivenBy, &driver, &crossTo, view.get() })
        addAndMakeVisible (c);
    refresh();
}

ModPage::~ModPage() = default;

void ModPage::edit (std::function<void (sm::Modulator&)> change)
{
    // The selection is read when the control fires, so the callbacks set once in the constructor
    // act on whichever modulator is shown at that time.
    studio.kitEdits.editMod (selected, change);
}

void ModPage::repaintLive()
{
    for (auto* key : keys)
        key->repaint();
    view->repaint();
}

void ModPage::refresh()
{
    const auto& m = studio.kit.mods[(size_t) selected];
    for (auto* key : keys)
    {
        key->setSelected (keys.indexOf (key) == selected);
        key->repaint();
    }
    shape.setSelected ((int) m.shape);
    sync.setLit (m.sync);
    beats.setValue (m.beats);
    hz.setValue (m.hz);
    // Both rate boxes get the same bounds in resized(), so just one may be visible at a time.
    beats.setVisible (m.sync);
    hz.setVisible (! m.sync);
    restart.setSelected ((int) m.retrigger);
    depth.setValue (m.depth, false);
    depth.setTooltip ("Depth " + percent (m.depth));

    const bool waiting = studio.kitEdits.learningModulator() == selected;
    learn.setTitle (waiting ? "Waiting" : "Learn");
    learn.setAccent (waiting ? Theme::actionRed : juce::Colour (0xffebebeb));
    learn.repaint();
    const bool hasTarget = m.target.kind != sm::ModTargetKind::none;
    if (waiting)
        target.setText ("Turn the knob it should move" + juce::String::charToString (0x2026), juce::dontSendNotification);
    else
        target.setText (! hasTarget                        ? juce::String ("No target: press Learn, then turn a knob")
                            : sm::targetInRange (m.target) ? "Moves " + studio.kit.targetName (m.target)
                                                           : juce::String ("Moves nothing: its target is out of range"),
                        juce::dontSendNotification);
    target.setColour (juce::Label::textColourId, waiting ? Theme::actionRed : Theme::textSecondary);
    clear.setEnabled (hasTarget);

    driver.setSelected (m.crossFrom + 1);
    // Key k stands for modulator index k - 1, so the key at selected + 1 is the shown modulator
    // itself and is disabled: it cannot be picked as its own driver. With the first modulator
    // selected that is key 1, and "Off" at key 0 stays available.
    for (int k = 0; k < driver.keyCount(); ++k)
        driver.setKeyEnabled (k, k != selected + 1);
    crossTo.setSelected (m.crossRate ? 0 : 1);
    // Where the driver acts, and how much, means nothing without a driver, so both controls are
    // disabled while crossFrom is -1.
    crossTo.setEnabled (m.crossFrom >= 0);
    amount.setValue (m.crossAmount, false);
    amount.setEnabled (m.crossFrom >= 0);
    view->setMouseCursor (m.shape == Shape::steps ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    view->repaint();
}

void ModPage::resized()
{
    const int W = getWidth(), H = getHeight();
    auto area = getLocalBounds();
    // The key column is 140 wide up to a page width of 839, then a sixth of the page up to 190. At
    // 840 a sixth is 140 too, so the width does not jump there; 900 gives 150.
    auto column = area.removeFromLeft (juce::jmin (W <= 839 ? 140 : juce::jmin (W / 6, 190), W));
    // A quarter of the height at most, so four keys still fit on a low page: 120 high gives rows
    // of 30.
    const int rowH = juce::jmin (38, H / 4);
    for (auto* key : keys)
        key->setBounds (column.removeFromTop (rowH).reduced (0, 1));
    area.removeFromLeft (juce::jmin (16, area.getWidth()));
    const int W2 = area.getWidth();
    // Centres a control in its cell and shrinks it to the cell when that is smaller, so neighbours
    // do not overlap.
    const auto centred = [] (juce::Rectangle<int> cell, int w, int h) {
        return juce::Rectangle<int> (juce::jmin (w, cell.getWidth()), juce::jmin (h, cell.getHeight()))
            .withCentre (cell.getCentre());
    };

    auto top = area.removeFromTop (juce::jmin (40, area.getHeight()));
    auto slot = top.removeFromLeft (juce::jmin (juce::jmin (300, 2 * W2 / 5), top.getWidth()));
    shape.setBounds (centred (slot, juce::jmin (300, 2 * top.getWidth() / 5), 26));
    top.removeFromLeft (juce::jmin (10, top.getWidth()));
    sync.setBounds (centred (top.removeFromLeft (juce::jmin (54, top.getWidth())), 54, 26));
    top.removeFromLeft (juce::jmin (6, top.getWidth()));
    const auto rate = top.removeFromLeft (juce::jmin (70, top.getWidth()));
    beats.setBounds (rate);
    hz.setBounds (rate);
    top.removeFromLeft (juce::jmin (10, top.getWidth()));
    slot = top.removeFromLeft (juce::jmin (160, top.getWidth()));
    restart.setBounds (centred (slot, juce::jmin (160, top.getWidth()), 26));

    area.removeFromTop (juce::jmin (4, area.getHeight()));
    auto second = area.removeFromTop (juce::jmin (58, area.getHeight()));
    depth.setBounds (second.removeFromLeft (juce::jmin (56, second.getWidth())));
    second.removeFromLeft (juce::jmin (8, second.getWidth()));
    learn.setBounds (centred (second.removeFromLeft (juce::jmin (88, second.getWidth())), 88, 28));
    second.removeFromLeft (juce::jmin (8, second.getWidth()));
    const int R = second.getWidth();
    auto right = second.removeFromRight (juce::jmin (380, 3 * R / 5));
    amount.setBounds (right.removeFromRight (juce::jmin (52, right.getWidth())));
    // In a row 58 high this runs from 16 to 42, with its middle at 29, level with the centred
    // Learn and Clear keys.
    auto crossRow = right.withTrimmedTop (16).withHeight (juce::jmin (26, juce::jmax (0, right.getHeight() - 16)));
    crossTo.setBounds (crossRow.removeFromRight (juce::jmin (100, crossRow.getWidth())));
    crossRow.removeFromRight (juce::jmin (6, crossRow.getWidth()));
    drivenBy.setBounds (crossRow.removeFromLeft (juce::jmin (62, crossRow.getWidth())));
    // The driver keys take what is left between the caption and the Rate/Depth keys, so they must
    // be placed after both.
    driver.setBounds (crossRow);
    clear.setBounds (centred (second.removeFromRight (juce::jmin (56, second.getWidth())), 56, 26));
    // The target text likewise gets the remainder, once the controls on both sides have taken
    // their share.
    target.setBounds (second);

    area.removeFromTop (juce::jmin (4, area.getHeight()));
    view->setBounds (area);
}
}
