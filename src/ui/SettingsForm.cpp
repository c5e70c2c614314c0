/*
 * Keeps a list of rows and turns it into heights, control bounds and drawing; the switch, text
 * field and link below supply matching controls. The height query, the layout and the paint each
 * walk the rows from the top and take the heights from rowHeight, so the three agree on where a
 * row starts. Adding a row only appends: it neither lays out nor repaints, so rows go in before
 * the form gets its size. Controls are bare pointers and must stay alive while the form lays out
 * or paints.
 */
#include "ui/SettingsForm.h"
#include "core/Opener.h"
#include <cmath>

namespace
{
// Used both to measure a note and to draw it; the two calls must pass the same width, or the lines
// drawn would not be those the row was sized for.
juce::TextLayout noteLayout (const juce::String& text, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, Theme::font (12.0f, Theme::Regular), Theme::labelDim);
    juce::TextLayout layout;
    // A form not yet sized, or narrower than its 28 px of margins, gives a width of 0 or less.
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}
}

SettingsForm::SettingsForm() = default;

SettingsForm::~SettingsForm()
{
    // The subclass's own members are gone by now, but the component base still stands, so an
    // adopted child can take itself out of its parent.
    owned.clear();
}

void SettingsForm::addRow (const juce::String& label, juce::Component& control, int width, int height)
{
    Row r;
    r.label = label;
    r.control = &control;
    r.width = width;
    r.height = height;
    rows.push_back (std::move (r));
    // The row's label names its control for screen readers and the UI script.
    if (control.getTitle().isEmpty() && label.isNotEmpty())
        control.setTitle (label);
}

void SettingsForm::addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour)
{
    Row r;
    r.label = label;
    r.width = 0;
    r.height = 44;
    r.value = std::move (value);
    r.colour = colour;
    rows.push_back (std::move (r));
}

void SettingsForm::addControl (juce::Component& control, int height, int width)
{
    Row r;
    r.control = &control;
    r.width = width;
    r.height = height;
    r.fullWidth = true;
    rows.push_back (std::move (r));
}

void SettingsForm::addNote (const juce::String& text)
{
    Row r;
    r.height = 0;
    r.note = text;
    rows.push_back (std::move (r));
}

int SettingsForm::rowHeight (const Row& row, int width)
{
    if (row.note.isEmpty())
        return row.height;
    // 28 is the 14 px margin on both sides. The 16 leaves 4 px above the text and 12 below: a text
    // 30.2 high rounds up to 31 and makes a row of 47.
    return (int) std::ceil (noteLayout (row.note, (float) (width - 28)).getHeight()) + 16;
}

int SettingsForm::heightFor (int width) const
{
    int h = 0;
    for (auto& r : rows)
        h += rowHeight (r, width);
    return h;
}

void SettingsForm::resized()
{
    const int w = getWidth();
    const int inner = w - 28;
    int y = 0;
    for (auto& r : rows)
    {
        const int h = rowHeight (r, w);
        if (r.control != nullptr)
        {
            if (r.fullWidth)
            {
                const int cw = r.width > 0 ? juce::jmin (r.width, inner) : inner;
                r.control->setBounds (14, y + 4, juce::jmax (0, cw), juce::jmax (0, h - 8));
            }
            else
            {
                // In a form 400 wide, inner is 372: the default width is 186, and a control asking
                // for 300 gets 246.
                const int cw = r.width > 0 ? juce::jmin (r.width, inner / 2 + 60) : inner / 2;
                const int ch = juce::jmin (30, h - 12);
                // In a very narrow form cw can exceed inner, and the control then sticks out
                // evenly on both sides: with w 128, inner is 100, and a wanted 200 gives cw 110 at
                // x 9. Otherwise slot equals cw and the right edge keeps the 14 px margin.
                const int slot = juce::jmin (cw, inner);
                r.control->setBounds (w - 14 - slot + (slot - cw) / 2, y + (h - ch) / 2, cw, ch);
            }
        }
        y += h;
    }
}

void SettingsForm::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int inner = w - 28;
    int y = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const int h = rowHeight (r, w);
        // No line above a note, so it reads as part of the row before it.
        if (i > 0 && r.note.isEmpty())
        {
            g.setColour (Theme::faceLine);
            g.fillRect (14, y, inner, 1);
        }
        if (r.note.isNotEmpty())
        {
            noteLayout (r.note, (float) inner)
                .draw (g, juce::Rectangle<float> (14.0f, (float) y + 4, (float) inner, (float) juce::jmax (0, h - 4)));
        }
        else
        {
            g.setFont (Theme::font (14.0f, Theme::Regular));
            if (r.label.isNotEmpty())
            {
                // Reads the width that resized() gave the control, so that the label ends 10 px
                // short of it.
                const int controlWidth = r.control != nullptr ? r.control->getWidth() + 10 : 0;
                g.setColour (juce::Colours::white);
                g.drawText (r.label, 14, y, juce::jmax (0, inner - controlWidth), h, juce::Justification::centredLeft, true);
            }
            if (r.value)
            {
                g.setColour (r.colour);
                g.drawText (r.value(), 14, y, inner, h, juce::Justification::centredRight, true);
            }
        }
        y += h;
    }
}

//==============================================================================
SettingsSwitch::SettingsSwitch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SettingsSwitch::~SettingsSwitch() = default;

void SettingsSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> track ((w - 38) * 0.5f, (h - 22) * 0.5f, 38, 22);
    const bool enabled = isEnabled();
    g.setOpacity (enabled ? 1.0f : 0.45f);
    auto trackColour = getToggleState() ? Theme::accentBlue : juce::Colours::white.withAlpha ((juce::uint8) 0x26);
    if (! enabled)
        trackColour = trackColour.withMultipliedAlpha (0.45f);
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 11.0f);
    const float cx = getToggleState() ? track.getX() + 38 - 11 : track.getX() + 11;
    g.setColour (juce::Colours::white.withAlpha (enabled ? 1.0f : 0.6f));
    g.fillEllipse (juce::Rectangle<float> (18, 18).withCentre ({ cx, track.getY() + 11 }));
}

//==============================================================================
SettingsTextField::SettingsTextField (const juce::String& placeholder)
{
    setMultiLine (false);
    setPasswordCharacter (0);
    // The editor applies its font and text colour to text added later, so both are set while the
    // field is empty.
    setFont (Theme::font (14.0f, Theme::Regular));
    setIndents (8, 0);
    setJustification (juce::Justification::centredLeft);
    setTextToShowWhenEmpty (placeholder, Theme::labelDim);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
}

SettingsTextField::~SettingsTextField() = default;

void SettingsTextField::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (hasKeyboardFocus (true) ? 0.10f : 0.07f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    juce::TextEditor::paint (g);
}

void SettingsTextField::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);
    if (hasKeyboardFocus (true))
    {
        g.setColour (Theme::accentBlue);
        // The 2 px line is centred on its path, so an inset of 1 keeps it inside the field.
        g.drawRoundedRectangle (
            juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (0, getWidth() - 2), (float) juce::jmax (0, getHeight() - 2)),
            5.0f, 2.0f);
    }
}

//==============================================================================
SettingsLink::SettingsLink (const juce::String& text, const juce::URL& url) : juce::HyperlinkButton (text, url)
{
    setFont (Theme::font (12.5f, Theme::Regular), false, juce::Justification::centredLeft);
    setColour (juce::HyperlinkButton::textColourId, Theme::accentBlue.brighter (0.35f));
}

SettingsLink::~SettingsLink() = default;

void SettingsLink::clicked()
{
    // The base click is not called: it would launch the address itself and open it a second time.
    ombrex::openExternally (getURL().toString (true));
}
