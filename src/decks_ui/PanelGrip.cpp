/*
 * Turns drags, double-clicks and keys into height requests, and keeps no height beyond the one
 * noted when a drag starts. A drag or arrow step sends onHeightChange and then onCommit, while a
 * double-click or Return sends onAutoHeight. Callbacks that are not set are skipped.
 */
#include "decks_ui/PanelGrip.h"

PanelGrip::PanelGrip()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    // A click leaves keyboard focus where it was, so using the mouse does not bring up the focus
    // ring.
    setMouseClickGrabsKeyboardFocus (false);
    setTitle ("Library panel height");
    setTooltip ("Drag to resize the panel; double-click for the automatic height");
}

PanelGrip::~PanelGrip() = default;

void PanelGrip::mouseDown (const juce::MouseEvent&)
{
    dragStartHeight = currentHeight ? currentHeight() : 0;
    dragging = true;
    repaint();
}

void PanelGrip::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the height at the press, so rounding does not add up over a drag. Upward
    // movement enlarges the panel: from 300, a pointer 20 px higher asks for 320.
    if (onHeightChange)
        onHeightChange (dragStartHeight - juce::roundToInt (e.position.y - e.mouseDownPosition.y));
}

void PanelGrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
    if (onCommit)
        onCommit();
}

void PanelGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onAutoHeight)
        onAutoHeight();
}

bool PanelGrip::keyPressed (const juce::KeyPress& key)
{
    const int step = key.getModifiers().isShiftDown() ? 40 : 10;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (currentHeight && onHeightChange)
            onHeightChange (currentHeight() + (code == juce::KeyPress::upKey ? step : -step));
        // Each key step is committed at once, as there is no release to wait for.
        if (onCommit)
            onCommit();
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        if (onAutoHeight)
            onAutoHeight();
        return true;
    }
    return false;
}

void PanelGrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool active = dragging || isMouseOver() || hasKeyboardFocus (false);
    juce::Colour handle = Theme::border.brighter (0.15f);
    if (active)
    {
        g.setColour (Theme::border.withAlpha ((juce::uint8) 0x99));
        g.fillRect (12.0f, (h - 1.0f) / 2.0f, w - 24.0f, 1.0f);
        handle = Theme::textSecondary;
    }
    g.setColour (handle);
    g.fillRoundedRectangle ((w - 44.0f) / 2.0f, (h - 4.0f) / 2.0f, 44.0f, 4.0f, 2.0f);
    if (hasKeyboardFocus (false))
    {
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle ((w - 52.0f) / 2.0f, (h - 9.0f) / 2.0f, 52.0f, 9.0f, 4.5f, 1.2f);
    }
}
