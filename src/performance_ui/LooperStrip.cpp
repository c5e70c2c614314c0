/*
 * Draws the looper's controls and turns clicks on them into calls on the looper or its owner. The
 * looper holds the real state; the strip keeps only the last values it saw, and refresh compares
 * them to decide whether to repaint. Layout fills a set of rectangles that painting, tooltips and
 * mouse handling share, so moving a control means changing only its rectangle. Click and menu
 * actions that change the looper call refresh afterwards to show the result at once.
 */
#include "performance_ui/LooperStrip.h"
#include "performance_ui/OmbrexLumo.h"
#include "app_state/AppState.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace LumoUI
{
using lumo::Looper;

LooperStrip::LooperStrip (OmbrexLumo& o) : owner (o)
{
    knob.setMaxDiameter (18.0f);
    knob.setValue (owner.looper.level(), false);
    knob.onChange = [this] (double v) { owner.looper.setLevel (v); };
    knob.setTooltip ("Loop level");
    addAndMakeVisible (knob);
    refresh();
}

// True from the moment a recording is armed until it ends. Painting dims the bar and source
// buttons on this, and mouseUp ignores clicks on them, so the two must use the same test.
bool LooperStrip::busy() const
{
    const auto s = owner.looper.state();
    return s == Looper::waiting || s == Looper::recording;
}

// Cheap to call often, because it repaints only when something visible has changed.
void LooperStrip::refresh()
{
    auto& l = owner.looper;
    bool changed = false;
    if (l.layerCount() != seenLayers || l.getSource() != seenSource || l.overdubPending() != seenOverdub)
    {
        seenLayers = l.layerCount();
        seenSource = l.getSource();
        seenOverdub = l.overdubPending();
        changed = true;
    }
    const double p = l.progress();
    // The stored progress moves only when this block runs, so small steps add up instead of being
    // lost. With 0.0005 per call, the difference reaches 0.0025 on the fifth call and triggers a
    // repaint.
    if ((int) l.state() != seenState || std::abs (p - seenProgress) > 0.002 || owner.barCount != seenBars)
    {
        seenState = (int) l.state();
        seenProgress = p;
        seenBars = owner.barCount;
        changed = true;
    }
    if (changed)
    {
        ++repaints;
        repaint();
    }
}

void LooperStrip::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // From 50 pixels up there is room for a caption row under the progress bar. Below that,
    // everything sits in one row.
    if (H >= 50)
    {
        for (int i = 0; i < 4; ++i)
            barButtons[(size_t) i] = { 30.0f * (float) i, 6, 24, 22 };
        sourceButton = { 122, 6, 42, 22 };
        mainButton = { W - 56, 0, 34, 34 };
        clearButton = { W - 16, 9, 16, 16 };
        progressBar = { 0, 40, W, 4 };
        caption = { 0, 50, W - 30, 24 };
        knob.setBounds ((int) (W - 26), 50, 26, 26);
    }
    else
    {
        // The row's height once the progress bar has its space: a strip 30 high gives 25. The main
        // button then ends at W - 51, the clear button runs from W - 45 to W - 29, and the knob
        // takes the last 25.
        const float e = H - 5;
        for (int i = 0; i < 4; ++i)
            barButtons[(size_t) i] = { 25.0f * (float) i, 0, 22, e };
        sourceButton = { 103, 0, 40, e };
        mainButton = { W - 2 * e - 26, 0, e, e };
        clearButton = { W - e - 20, e / 2 - 8, 16, 16 };
        progressBar = { 0, e + 2, W, 3 };
        // An empty rectangle tells paint to leave the text out.
        caption = {};
        knob.setBounds ((int) (W - e), 0, (int) e, (int) e);
    }
}

// Shared by the main button and the filled part of the progress bar, so both show the same state.
juce::Colour LooperStrip::mainColour() const
{
    switch (owner.looper.state())
    {
        case Looper::playing:
            return Theme::ledGreen;
        case Looper::stopped:
            return Theme::transport;
        case Looper::empty:
            return juce::Colour (0xffe6e6e6);
        case Looper::waiting:
        case Looper::recording:
            return Theme::ledRed;
    }
    return Theme::label;
}

void LooperStrip::paint (juce::Graphics& g)
{
    auto& l = owner.looper;
    // Read once, so that the tests below agree with each other; the transparency layer in
    // particular must be ended exactly when it was begun.
    const auto state = l.state();
    const bool dim = busy();
    const int bars[] = { 1, 2, 4, 8 };
    for (int i = 0; i < 4; ++i)
    {
        const auto r = barButtons[(size_t) i];
        const bool chosen = bars[i] == owner.barCount;
        g.setColour (chosen ? Theme::ledGreen : Theme::faceRaised);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (chosen ? juce::Colours::black : Theme::label);
        g.setFont (Theme::font (11.0f, Theme::ExtraBold));
        g.drawText (juce::String (bars[i]), r, juce::Justification::centred, false);
        if (dim)
        {
            // Laying the background colour over the button at 0x99 of 0xff, or 60 percent, fades
            // its fill and its number together.
            g.setColour (Theme::face.withAlpha ((juce::uint8) 0x99));
            g.fillRoundedRectangle (r, 5.0f);
        }
    }
    const int source = l.getSource();
    g.setColour (source != 0 ? Theme::ledRed : Theme::faceRaised);
    g.fillRoundedRectangle (sourceButton, 5.0f);
    g.setColour (source != 0 ? juce::Colours::black : Theme::label);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    g.drawText (source == 0 ? "MASTER" : source == 1 ? "MIC" : "BOTH", sourceButton, juce::Justification::centred, false);
    if (dim)
    {
        g.setColour (Theme::face.withAlpha ((juce::uint8) 0x99));
        g.fillRoundedRectangle (sourceButton, 5.0f);
    }

    const auto colour = mainColour();
    {
        // The layer fades the button, its outline and its glyph as one picture. Separate alpha on
        // each would let the fill show through the parts drawn over it.
        if (state == Looper::waiting)
            g.beginTransparencyLayer (0.6f);
        // Shrinks by 1.2 on each side while pressed, so a button 34 wide is drawn 31.6 wide. The
        // stored rectangle is unchanged, and with it the area that takes clicks.
        auto b = pressed ? mainButton.reduced (1.2f) : mainButton;
        b.setSize (std::max (0.0f, b.getWidth()), std::max (0.0f, b.getHeight()));
        g.setColour (colour);
        g.fillEllipse (b);
        g.setColour (juce::Colours::black);
        g.drawEllipse (b.reduced (0.75f), 1.5f);
        auto glyph = juce::Rectangle<float> (15, 15).withCentre (b.getCentre());
        const auto ink = juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
        if (state == Looper::waiting || state == Looper::recording)
            Icons::draw (g, (Icons::Name) 7, glyph, juce::Colours::white, 1.6f);
        else if (state == Looper::playing)
            Icons::draw (g, (Icons::Name) 6, glyph, ink, 1.6f);
        else if (state == Looper::stopped)
            Icons::draw (g, (Icons::Name) 5, glyph.translated (1, 0), ink, 1.6f);
        else if (state == Looper::empty)
        {
            g.setColour (ink);
            g.drawEllipse (glyph.getX() + 1, glyph.getY() + 1, 13, 13, 2.0f);
            g.fillEllipse (glyph.getX() + 4.5f, glyph.getY() + 4.5f, 6, 6);
        }
        if (state == Looper::waiting)
            g.endTransparencyLayer();
    }
    // With no loop there is nothing to clear, so the button is drawn faint; mouseUp ignores it in
    // the same state.
    const float k = state == Looper::empty ? 0.3f : 1.0f;
    g.setColour (Theme::labelDim.withMultipliedAlpha (k));
    g.fillEllipse (clearButton);
    {
        // The cross is inset by 5 on each side, which leaves 6 pixels of a 16 pixel button.
        const float size = std::max (0.0f, clearButton.getWidth() - 10);
        const auto x = clearButton.getX() + 5, y = clearButton.getY() + 5;
        juce::Path cross;
        cross.startNewSubPath (x, y);
        cross.lineTo (x + size, y + size);
        cross.startNewSubPath (x + size, y);
        cross.lineTo (x, y + size);
        g.setColour (Theme::face.withMultipliedAlpha (k));
        g.strokePath (cross, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (Theme::faceRaised);
    g.fillRoundedRectangle (progressBar, 2.0f);
    const double p = l.progress();
    if (p > 0)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (progressBar.withWidth (progressBar.getWidth() * (float) std::min (1.0, p)), 2.0f);
    }
    if (! caption.isEmpty())
    {
        const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
        juce::String text = "Looper" + dot + "bars";
        // A pending layer takes the place of the layer count. Otherwise two layers read as " +2"
        // after the word "bars", and none adds nothing.
        if (l.overdubPending())
            text += dot + "layer" + juce::String::fromUTF8 ("\xe2\x80\xa6");
        else if (l.layerCount() > 0)
            text += " +" + juce::String (l.layerCount());
        Theme::silk (g, text, caption, juce::Justification::centredLeft, Theme::label, 9.0f);
    }
}

// Words the action that a click would have in the current state, so it must change along with the
// switch in mouseUp.
juce::String LooperStrip::mainTooltip() const
{
    auto& l = owner.looper;
    switch (l.state())
    {
        case Looper::empty:
            return "Record " + juce::String (owner.barCount) + " bar" + (owner.barCount == 1 ? "" : "s") + " from the next beat";
        case Looper::waiting:
            return "Waiting for the beat. Click to cancel";
        case Looper::recording:
            return "Recording. Click to cancel";
        case Looper::playing:
            return l.overdubPending() ? "Recording a layer from the loop's next start"
                                      : "Stop the loop. Shift-click: record a layer on top (overdub). Right-click for more";
        case Looper::stopped:
            return "Play the loop";
    }
    return {};
}

void LooperStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // One tooltip serves the whole component, so it is set again on each move according to the
    // control under the pointer. Elsewhere it is emptied, or the last text would stay.
    if (mainButton.contains (p))
        setTooltip (mainTooltip());
    else if (clearButton.expanded (3).contains (p))
        setTooltip ("Clear the loop");
    else if (sourceButton.contains (p))
        setTooltip ("What the looper records: the master, your microphone (with talkover and the mic's effects) or both. "
                    "Click to change");
    else
        setTooltip ({});
}

void LooperStrip::mouseDown (const juce::MouseEvent& e)
{
    // The menu opens on the press, before the main button can be marked as pressed.
    if (e.mods.isRightButtonDown())
    {
        showMenu();
        return;
    }
    if (mainButton.contains (e.position))
    {
        pressed = true;
        repaint();
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    // Copied and cleared before any return below, so that a drag away from the button cannot leave
    // it drawn as pressed.
    const bool wasPressed = pressed;
    pressed = false;
    repaint();
    // Movement of up to 6 pixels still counts as a click.
    if (e.mouseWasDraggedSinceMouseDown() && juce::roundToInt (e.getDistanceFromDragStart()) > 6)
        return;
    auto& l = owner.looper;
    const auto p = e.position;
    // The press must have begun on the button as well as ended there.
    if (wasPressed && mainButton.contains (p))
    {
        // Shift matters only while a loop plays; in the other states a shift-click does what a
        // plain click does.
        if (e.mods.isShiftDown() && l.state() == Looper::playing)
            owner.looperOverdub();
        else
            switch (l.state())
            {
                case Looper::empty:
                    owner.looperRecord();
                    break;
                case Looper::waiting:
                case Looper::recording:
                    // Clearing is also how an armed or running recording is cancelled.
                    l.clear();
                    break;
                case Looper::playing:
                    l.stop();
                    break;
                case Looper::stopped:
                    l.resume();
                    break;
            }
        refresh();
        return;
    }
    if (sourceButton.contains (p))
    {
        // The source is fixed while a recording is armed or running, as is the bar count below.
        if (busy())
            return;
        owner.stepLooperSource();
        refresh();
        return;
    }
    if (clearButton.expanded (3).contains (p) && l.state() != Looper::empty)
    {
        l.clear();
        refresh();
        return;
    }
    const int bars[] = { 1, 2, 4, 8 };
    for (int i = 0; i < 4; ++i)
        if (barButtons[(size_t) i].contains (p))
        {
            if (busy())
                return;
            owner.barCount = bars[i];
            refresh();
            return;
        }
}

void LooperStrip::showMenu()
{
    auto& l = owner.looper;
    juce::PopupMenu menu;
    // The menu is shown asynchronously and may outlive the strip. Each action holds this pointer
    // and does nothing once the strip is gone.
    juce::Component::SafePointer<LooperStrip> safe (this);
    // Whether an item is enabled is decided when the menu is built and does not follow the looper
    // while the menu is open.
    menu.addItem ("Record a layer on top (overdub)", l.state() == Looper::playing && ! l.overdubPending(), false, [safe] {
        if (safe != nullptr)
        {
            safe->owner.looperOverdub();
            safe->refresh();
        }
    });
    menu.addItem ("Undo last layer", l.layerCount() > 0, false, [safe] {
        if (safe != nullptr)
        {
            safe->owner.looper.undoLayer();
            safe->refresh();
        }
    });
    menu.addSeparator();
    juce::PopupMenu from;
    const char* names[] = { "Master", "Microphone", "Master + microphone" };
    for (int s = 0; s < 3; ++s)
        from.addItem (names[s], true, l.getSource() == s, [safe, s] {
            if (safe == nullptr)
                return;
            // The source is changed by stepping, as the button does, until the wanted one is
            // reached. The limit of three steps ends the loop even if the source never matches,
            // and picking the current source takes no step.
            for (int step = 0; step < 3 && safe->owner.looper.getSource() != s; ++step)
                safe->owner.stepLooperSource();
            safe->refresh();
        });
    menu.addSubMenu ("Record from", from);
    menu.addSeparator();
    menu.addItem ("Save loop to library", l.hasLoop(), false, [safe] {
        if (safe != nullptr)
            safe->owner.saveLoopToLibrary();
    });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}
}
