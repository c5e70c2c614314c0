#pragma once
#include "sampler/Kit.h"
#include "ui/TransportButtons.h"
#include "ui/TypedText.h"
#include "ui/ValueControls.h"
#include <functional>
#include <memory>

namespace ombrex::sampler
{
class PadEngine;
}
class KitEdits;
class AutomationRecording;

/** The small controls and number texts every sampler screen and page builds from. None
    of them watches the sampler model: owners set them from the model after every change
    (a setter never calls back) and react to the callbacks, which only a user's gesture
    fires. Message thread. */
namespace samplerui
{
/** A number box: drag up or down (Shift: ten times finer), turn the wheel, or
    double-click to type. Values are rounded to `step` and kept within min..max. */
class ValueBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    ValueBox (const juce::String& label, double min, double max, double step, int decimals);
    ~ValueBox() override;

    /// Rounds to the step (halves away from zero), clamps and repaints; no callback.
    void setValue (double v);
    double value() const noexcept { return current; }
    /// What follows the number ("%", " dB"); repaints when it changed.
    void setSuffix (const juce::String& s);
    const juce::String& suffix() const noexcept { return unit; }
    /// The value a typed text gives: the number it begins with (0 when it begins with
    /// none); none when the text holds no digit at all.
    static std::optional<double> typedValue (const juce::String& text);

    std::function<void (double)> onChange;

    /// The number being typed: an owner that adds it to its own fields commits it before
    /// letting go of what the box edits (its Done, its going).
    TypedText::Fields& typedFields() noexcept { return typing; }

    /// The box's text editor while the user types; null otherwise.
    juce::TextEditor* editorForTests() noexcept { return editor.isVisible() ? &editor : nullptr; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    double current = 0;
    juce::String unit;
    const juce::String label;
    const double min, max, step;
    const int decimals;
    double dragStart = 0;
    juce::TextEditor editor; ///< shown while the user types
    TypedText::Fields typing { [this] { applyTyped(); } };

    double snapped (double v) const;
    void change (double v);
    void applyTyped();
    void commitTyped();
    void closeEditor();
};

/** A compact key that shows a lit state its owner sets; a click calls onClick and
    changes nothing by itself. */
class Toggle : public PadButton
{
public:
    Toggle (const juce::String& caption, juce::Colour accent);
    ~Toggle() override;
    /// Sets the lit state and repaints when it changed.
    void setLit (bool lit);
};

/** A key that reports being held: onChange(true) when pressed, onChange(false) once
    when released or left. */
class HoldKey : public Toggle
{
public:
    using Toggle::Toggle;
    std::function<void (bool)> onChange;
    bool held() const noexcept { return isHeld; }

protected:
    void buttonStateChanged() override;

private:
    bool isHeld = false;
};

/** A row of keys of which one (or none, -1) is selected; a click selects its key and
    calls onChange, also when it was selected already. */
class Choice : public juce::Component
{
public:
    Choice (const juce::StringArray& captions, juce::Colour accent);
    ~Choice() override;

    /// Lights key i only (none for an index outside the keys); no callback.
    void setSelected (int i);
    /// Replaces the keys (the row selects none until told); the callers set what they need.
    void setKeys (const juce::StringArray& captions, juce::Colour accent);
    /// Sets one key's caption, repainting it when it changed.
    void setCaption (int i, const juce::String& caption);
    /// The selected key, -1 for none.
    int selected() const noexcept { return chosen; }
    int keyCount() const noexcept { return keys.size(); }
    /// Gives key i (none outside the keys) its tooltip.
    void setKeyTooltip (int i, const juce::String& tip);
    /// Gives every key the same tooltip.
    void setKeyTooltips (const juce::String& tip);
    /// Enables or disables key i (none outside the keys).
    void setKeyEnabled (int i, bool enabled);
    /// Gives key i (none outside the keys) its own colour, repainting it when it changed.
    void setKeyColour (int i, juce::Colour colour);

    std::function<void (int)> onChange;

    void resized() override;

private:
    int chosen = -1;
    juce::OwnedArray<Toggle> keys;
    void addKey (const juce::String& caption, juce::Colour accent);
};

/** What a learnable knob reaches of the studio: the modulator waiting to learn, automation
    recording and whether the pattern plays. */
struct Learning
{
    KitEdits& kitEdits;
    AutomationRecording& automation;
    const ombrex::sampler::PadEngine& padEngine;
};

/** Wires a knob to modulator learn and automation recording: while a modulator waits
    for learn, a turn gives it `target()` and changes nothing else; otherwise `apply`
    runs and, with automation recording armed and the pattern playing, the turn is
    recorded for `target()`. */
void learnable (Knob& knob, Learning learning, std::function<ombrex::sampler::ModTarget()> target,
                std::function<void (double)> apply);

/** Makes two rows one list: indices run on from the first row into the second, a click
    in one row unlights the other, and `pick` receives the list index. */
void link (Choice& first, Choice& second, std::function<void (int)> pick);

/// Keeps the keys on a screen: no button below it takes the keyboard focus, on a click
/// or otherwise.
void leaveKeysToScreen (juce::Component& screen);

/// A section caption: Inter SemiBold 11.5 in the secondary text colour.
void caption (juce::Label& label, const juce::String& text);
/// A small muted caption: Inter SemiBold 10.5 in the muted text colour.
void captionStyle (juce::Label& label, const juce::String& text);

/// A number with exactly `decimals` decimals, correctly rounded; with 0 decimals the
/// general form (six significant digits, exponent below 1e-4 and from 1e6).
juce::String numberText (double v, int decimals);
/// "+3.0 dB", "0.0 dB", "-2.5 dB".
juce::String dB (double v);
/// 0.5 gives "50%".
juce::String percent (double v);
/// "250 ms" below a second, "1.50 s" from a second.
juce::String seconds (double v);
/// "440 Hz", "2.5 kHz", "12 kHz".
juce::String hzText (double v);
/// A bank's letter: "A" for bank 0 (and below), "Z" from 25 on.
juce::String bankLetter (int bank);
/// What a modulator or automation lane moves, as the screens name it: the kit's name for
/// the target, or "Target out of range" for an index past what its kind can address (a
/// hand-edited kit's), which moves nothing.
juce::String targetText (const ombrex::sampler::Kit& kit, const ombrex::sampler::ModTarget& target);
/// Whether a pad has a sound: a sample or an instrument.
bool playable (const ombrex::sampler::Pad& pad);
}
