/*
 * Turns model numbers into display texts and implements the number box and key rows that the
 * sampler pages are built from. A gesture on a ValueBox, whether drag, wheel or typed text, ends
 * in change(), which rounds, clamps, stores and then calls onChange. setValue() does the same
 * without the callback, so a page can be filled from the model without writing back to it. Choice
 * owns a row of Toggle keys and lights the clicked one before it reports the index. learnable()
 * and link() install onChange handlers, replacing those set before.
 */
#include "sampler_ui/SamplerWidgets.h"
#include "sampler_engine/PadEngine.h"
#include "studio/AutomationRecording.h"
#include "studio/KitEdits.h"
#include "ui/Restyle.h"
#include <cmath>
#include <cstdio>

namespace samplerui
{
//==============================================================================
// Number texts

juce::String numberText (double v, int decimals)
{
    // The buffer bounds the text: snprintf cuts a longer result at 63 characters, as a huge value
    // printed with decimals would need hundreds.
    char text[64];
    if (decimals >= 1)
        std::snprintf (text, sizeof (text), "%.*f", juce::jmin (decimals, 12), v);
    else
        std::snprintf (text, sizeof (text), "%g", v);
    return text;
}

namespace
{
/// A whole number rounded to the nearest, halves to the even neighbour; never "-0".
juce::String wholeText (double v)
{
    // nearbyint turns -0.4 into -0, which %g would print with its sign; adding +0.0 makes it a
    // plain 0.
    return numberText (std::nearbyint (v) + 0.0, 0);
}
}

juce::String dB (double v)
{
    return (v > 0 ? "+" : "") + numberText (v, 1) + " dB";
}

juce::String percent (double v)
{
    return wholeText (v * 100) + "%";
}

juce::String seconds (double v)
{
    if (v < 1)
        return wholeText (v * 1000) + " ms";
    return numberText (v, 2) + " s";
}

juce::String bankLetter (int bank)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank)));
}

juce::String targetText (const ombrex::sampler::Kit& kit, const ombrex::sampler::ModTarget& target)
{
    // The range is checked before the kit is asked, so targetName() only sees a target of kind
    // none or one that is in range.
    if (target.kind != ombrex::sampler::ModTargetKind::none && ! ombrex::sampler::targetInRange (target))
        return "Target out of range";
    return kit.targetName (target);
}

bool playable (const ombrex::sampler::Pad& pad)
{
    return pad.sample.isNotEmpty() || pad.instrument;
}

juce::String hzText (double v)
{
    if (v >= 1000)
        return numberText (v / 1000, v < 10000 ? 1 : 0) + " kHz";
    return wholeText (v) + " Hz";
}

//==============================================================================
// ValueBox

ValueBox::ValueBox (const juce::String& l, double lo, double hi, double st, int d)
    : label (l), min (lo), max (hi), step (st > 0 ? st : 1), decimals (d)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle (l); // what a screen reader and the UI script call it; the tooltip says how to use it
    setTooltip ("Drag up or down to change, double-click to type");

    editor.setFont (Theme::mono (15.0f, Theme::Bold));
    editor.setJustification (juce::Justification::centred);
    editor.onReturnKey = [this] { commitTyped(); };
    editor.onEscapeKey = [this] {
        // Discarded before closing, so the hidden editor holds no number that a later focus loss
        // could still apply.
        typing.discard();
        closeEditor();
    };
    addChildComponent (editor);
    // Leaving it, what was typed goes in first, then the editor closes.
    typing.add (editor, [this] { closeEditor(); });
}

ValueBox::~ValueBox()
{
    // The box goes with its owner, which would hear of the change while half gone: a number
    // still being typed is dropped here. An owner that added the box's fields to its own
    // has committed it already, as it began to go.
    typing.discard();
}

void ValueBox::setSuffix (const juce::String& s)
{
    ui::restyle (*this, unit, s);
}

// Multiples of the step count from zero, not from min, and the limits win over the grid: with step
// 4 and max 10, a value of 10 rounds to 12 and comes back as 10. The constructor replaces a step
// of zero or less by 1, so the division always has a positive divisor.
double ValueBox::snapped (double v) const
{
    v = std::round (v / step) * step;
    if (v < min)
        return min;
    return v > max ? max : v;
}

void ValueBox::setValue (double v)
{
    v = snapped (v);
    if (std::abs (v - current) < 1e-9)
        return;
    current = v;
    repaint();
}

void ValueBox::change (double v)
{
    // The comparison uses the snapped value, so a drag within one step or a wheel turn at a limit
    // neither repaints nor reports. The new value is stored before onChange runs, so the callback
    // can read value() or call setValue() with the same number without effect.
    v = snapped (v);
    if (std::abs (v - current) < 1e-9)
        return;
    current = v;
    repaint();
    if (onChange)
        onChange (current);
}

void ValueBox::mouseDown (const juce::MouseEvent&)
{
    // The whole drag is measured from this value. Adding each small move to the current value
    // instead would lose the movement to rounding.
    dragStart = current;
}

void ValueBox::mouseDrag (const juce::MouseEvent& e)
{
    const int px = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const double f = e.mods.isShiftDown() ? 0.1 : 1.0;
    // Four pixels make one step, and y grows downwards, so moving up raises the value: 8 pixels up
    // with step 1 gives px = -8 and adds 2. With Shift the same step takes 40 pixels.
    change (dragStart - px * 0.25 * step * f);
}

void ValueBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A wheel turn without vertical movement counts as a downward turn, as every
    // delta that is not positive does.
    change (current + (wheel.deltaY > 0 ? step : -step));
}

// Scans the leading decimal number by hand, so units after it are ignored: " 12 dB" gives 12 and
// "-.5x" gives -0.5. Text with a digit further on but no number in front, such as "abc5", gives 0.
std::optional<double> ValueBox::typedValue (const juce::String& text)
{
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    const auto s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    const size_t from = i;
    auto digits = [&s] (size_t& k) {
        const size_t begin = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9')
            ++k;
        return k - begin;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t count = digits (i);
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        count += digits (i);
    }
    if (count == 0)
        return 0.0;
    // An exponent counts only when digits follow it: "2e3" is 2000, while "2e" stops after the 2.
    size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t k = i + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-'))
            ++k;
        if (digits (k) > 0)
            end = k;
    }
    // strtod sees only the scanned part, so it can't read "0x10" as hexadecimal; that gives 0. An
    // overflowing "1e999" becomes infinity, which snapped() brings down to max.
    return std::strtod (s.substr (from, end - from).c_str(), nullptr);
}

void ValueBox::mouseDoubleClick (const juce::MouseEvent&)
{
    // Typing starts from the value shown, also over a number being typed.
    typing.fill (editor, numberText (current, decimals));
    editor.setBounds (getLocalBounds().reduced (2));
    editor.setVisible (true);
    // With everything selected, the first character typed replaces the old number.
    editor.selectAll();
    editor.grabKeyboardFocus();
}

void ValueBox::applyTyped()
{
    // Text without a digit leaves the value alone. A number goes through change(), so it gets the
    // same rounding, limits and callback as a drag.
    if (const auto v = typedValue (typing.take (editor)))
        change (*v);
}

void ValueBox::commitTyped()
{
    typing.commit();
    closeEditor();
}

void ValueBox::closeEditor()
{
    // Whichever of Return, Escape and the focus loss comes first closes it; what it held is
    // committed or taken back by then, so the later ones find nothing to do.
    editor.setVisible (false);
}

void ValueBox::paint (juce::Graphics& g)
{
    const Theme::DisabledLook look (g, *this);
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::raised.darker (0.2f));
    g.fillRoundedRectangle (1, 1, w - 2, h - 2, 7);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3, h - 3, 7, 1);
    // The label takes the upper 38% of the inner height and the number the rest: a box 42 high
    // gives 15.2 and 24.8. The jmax below keeps the label's height from going negative in a box
    // under about 12 pixels.
    const float L = 0.38f * (h - 2);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (8.5f, Theme::ExtraBold));
    Theme::tracked (g, label.toUpperCase(), { 1, 4, w - 2, juce::jmax (0.0f, L - 4) }, juce::Justification::centredBottom, 0.6f);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::mono (15.0f, Theme::SemiBold));
    g.drawText (numberText (current, decimals) + unit, juce::Rectangle<float> (1, 1 + L, w - 2, h - 2 - L),
                juce::Justification::centred, false);
}

//==============================================================================
// Keys

Toggle::Toggle (const juce::String& caption, juce::Colour accent) : PadButton (caption, accent)
{
    setKeyStyle (true);
    setTextHeight (9.5f);
    setInset (2.0f);
    setTitle (caption);
    // The screens keep the keyboard: a clicked key must not take Space or the pad keys.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

Toggle::~Toggle() = default;

void Toggle::setLit (bool lit)
{
    if (isOn() == lit)
        return;
    setOn (lit);
    repaint();
}

// Button state also changes on hover, so only a difference between pressed and isHeld is reported.
// Going from normal to over is silent, over to down reports true, and leaving down reports false
// once.
void HoldKey::buttonStateChanged()
{
    Toggle::buttonStateChanged();
    const bool pressed = getState() == juce::Button::buttonDown;
    if (pressed == isHeld)
        return;
    isHeld = pressed;
    if (onChange)
        onChange (pressed);
}

Choice::Choice (const juce::StringArray& captions, juce::Colour accent)
{
    for (auto& c : captions)
        addKey (c, accent);
    setSelected (0);
}

Choice::~Choice() = default;

void Choice::addKey (const juce::String& caption, juce::Colour accent)
{
    auto* key = keys.add (new Toggle (caption, accent));
    // Each key keeps the index it was added with, so the order of keys must not change afterwards;
    // setKeys() rebuilds the whole row instead.
    const int index = keys.size() - 1;
    key->onClick = [this, index] {
        setSelected (index);
        if (onChange)
            onChange (index);
    };
    addAndMakeVisible (key);
}

void Choice::setKeys (const juce::StringArray& captions, juce::Colour accent)
{
    keys.clear();
    for (auto& c : captions)
        addKey (c, accent);
    // The old index means nothing for the new keys. The layout is then run by hand, because
    // replacing keys does not change the row's size and so triggers no resized().
    chosen = -1;
    resized();
}

void Choice::setCaption (int i, const juce::String& caption)
{
    // OwnedArray returns null for an index outside the array, which is how this and the other
    // per-key setters ignore a bad index.
    if (auto* key = keys[i]; key != nullptr && key->getTitleText() != caption)
    {
        key->setTitleText (caption);
        key->setTitle (caption);
        key->repaint();
    }
}

void Choice::setSelected (int i)
{
    chosen = i;
    // Every key is visited, so the previously lit one goes dark. -1 matches no key and clears the
    // row, which link() relies on.
    for (int k = 0; k < keys.size(); ++k)
        keys[k]->setLit (k == i);
}

void Choice::setKeyTooltip (int i, const juce::String& tip)
{
    if (auto* key = keys[i])
        key->setTooltip (tip);
}

void Choice::setKeyTooltips (const juce::String& tip)
{
    for (auto* key : keys)
        key->setTooltip (tip);
}

void Choice::setKeyEnabled (int i, bool enabled)
{
    if (auto* key = keys[i])
        key->setEnabled (enabled);
}

void Choice::setKeyColour (int i, juce::Colour colour)
{
    // The key repaints itself when its colour changes.
    if (auto* key = keys[i])
        key->setPadColour (colour);
}

// Each key takes an equal share of the width still left, so leftover pixels are spread over the
// row and the last key ends at its edge: 103 pixels over five keys give 20, 20, 21, 21, 21.
void Choice::resized()
{
    int x = 0, W = getWidth();
    for (int k = 0; k < keys.size(); ++k)
    {
        const int n = keys.size() - k;
        const int w = juce::jmax (0, juce::jmin (W, W / n));
        keys[k]->setBounds (x, 0, w, getHeight());
        x += w;
        W -= w;
    }
}

//==============================================================================
// Wiring

void learnable (Knob& knob, Learning learning, std::function<ombrex::sampler::ModTarget()> target,
                std::function<void (double)> apply)
{
    // The handler keeps a copy of Learning, which holds references, so the studio objects must
    // outlive the knob's use of it.
    knob.onChange = [learning, target = std::move (target), apply = std::move (apply)] (double v) {
        if (learning.kitEdits.learningModulator() >= 0)
        {
            // The turn that teaches the modulator its target leaves the sound alone.
            learning.kitEdits.learn (target());
            return;
        }
        apply (v);
        // The target is asked for at each turn, not when the knob is wired, so it can follow the
        // current selection. touchControl() gets the target but no value, and runs after apply has
        // set it.
        const auto aim = target();
        auto& automation = learning.automation;
        if (automation.armed() && aim.kind != ombrex::sampler::ModTargetKind::none && learning.padEngine.isPlaying())
            automation.touchControl (aim);
    };
}

void link (Choice& first, Choice& second, std::function<void (int)> pick)
{
    // The offset is read once, so giving the first row a different number of keys later requires
    // linking again. With five keys in the first row, a click on key 2 of the second sends 7 to
    // pick. Both rows are captured by reference and must live as long as either can be clicked.
    const int n = first.keyCount();
    auto shared = std::make_shared<std::function<void (int)>> (std::move (pick));
    first.onChange = [&first, &second, shared] (int i) {
        second.setSelected (-1);
        first.setSelected (i);
        if (*shared)
            (*shared) (i);
    };
    second.onChange = [&first, &second, shared, n] (int i) {
        first.setSelected (-1);
        second.setSelected (i);
        if (*shared)
            (*shared) (n + i);
    };
}

void leaveKeysToScreen (juce::Component& screen)
{
    // Walks the children present now, at every depth, so it has to be called after the screen has
    // added its buttons.
    for (auto* child : screen.getChildren())
    {
        if (dynamic_cast<juce::Button*> (child) != nullptr)
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
        }
        leaveKeysToScreen (*child);
    }
}

void caption (juce::Label& label, const juce::String& text)
{
    label.setFont (Theme::font (11.5f, Theme::SemiBold));
    label.setColour (juce::Label::textColourId, Theme::textSecondary);
    label.setText (text, juce::dontSendNotification);
}

void captionStyle (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (Theme::font (10.5f, Theme::SemiBold));
    label.setColour (juce::Label::textColourId, Theme::textMuted);
}
}
