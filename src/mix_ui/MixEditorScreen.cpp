/*
 * Lays out the mix editor's panels around one shared controller and keeps them in step with it.
 * Changes from the controller or the library go through refresh, which picks the visible panels
 * and updates them, while tick follows what moves during playback. The browser's height lives in
 * the settings: dragging the divider writes it and resized reads it back. Without a mix, the
 * panels give way to a card with a button for a new one.
 */
#include "mix_ui/MixEditorScreen.h"
#include "audio/PreviewPlayer.h"
#include "mix_ui/ExportDialog.h"

namespace
{
constexpr int minBrowserHeight = 120;
}

MixEditorScreen::MixEditorScreen (AppState& s, live::AutoMix* m)
    : state (s), decksMix (m), controller (s), tracklist (controller), toolbar (controller),
      timeline (s, controller, exportSheets), browser (controller), transitionInspector (controller), stemInspector (controller)
{
    setComponentID ("mix_editor");
    // Children are added hidden; the refresh at the end of the constructor decides which ones
    // show.
    for (auto* c : std::initializer_list<juce::Component*> { &tracklist, &toolbar, &timeline, &browser, &transitionInspector,
                                                             &stemInspector, &newMixButton })
        addChildComponent (c);
    newMixButton.onClick = [this] { controller.newMix(); };
    // The controller's changes (an edit, the audition started, paused or restarted) may
    // start what the tick follows; the screen hears them only through its callbacks.
    controller.onMixChanged = [this] {
        refresh();
        wake();
    };
    controller.onChange = [this] {
        refresh();
        wake();
    };
    state.library().addChangeListener (this);
    motion.watch (state.library());
    motion.watchInput (*this);

    setWantsKeyboardFocus (true);
    // Listening to nested children as well lets a click anywhere take the focus. The handlers for
    // the divider therefore check eventComponent, so that they act on the screen's own events
    // only.
    addMouseListener (this, true);
    refresh();
}

MixEditorScreen::~MixEditorScreen()
{
    motion.rest();
    // An open export sheet works on this screen's controller: it goes first.
    exportSheets.closeAll();
    state.library().removeChangeListener (this);
    removeMouseListener (this);
    // Both callbacks capture this, so they are cleared before the screen goes.
    controller.onMixChanged = nullptr;
    controller.onChange = nullptr;
}

void MixEditorScreen::refresh()
{
    const auto* mix = controller.mix();
    const auto now = mix != nullptr;
    // A new layout is needed only when the mix appears or goes, or the browser is toggled; other
    // changes just update the panels.
    if (now != hasMix || controller.browserShown() != browserWasShown)
    {
        hasMix = now;
        browserWasShown = controller.browserShown();
        resized();
    }
    tracklist.setVisible (hasMix);
    toolbar.setVisible (hasMix);
    timeline.setVisible (hasMix);
    browser.setVisible (hasMix && controller.browserShown());
    newMixButton.setVisible (! hasMix);

    // A selected entry that is no longer in the mix has a negative index. The selection is then
    // dropped and the transition inspector takes the stem inspector's place, as both share the
    // same bounds.
    const auto entryChosen = controller.entryIndex (controller.selectedEntry()) >= 0;
    if (! entryChosen)
        controller.deselectEntry();
    stemInspector.setVisible (hasMix && entryChosen);
    transitionInspector.setVisible (hasMix && ! entryChosen);

    if (! hasMix)
    {
        repaint();
        return;
    }
    toolbar.update();
    tracklist.update();
    timeline.update();
    browser.update();
    if (entryChosen)
        stemInspector.update();
    else
        transitionInspector.update();
}

void MixEditorScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The controller takes in the library's change first, so that refresh shows its new state.
    controller.libraryChanged();
    refresh();
}

void MixEditorScreen::visibilityChanged()
{
    if (! isShowing())
        return;
    refresh();
    // The focus is taken on a later message-loop turn, by which time the screen may be deleted or
    // hidden again; hence the weak pointer and the second check.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<MixEditorScreen> (this)] {
        if (weak != nullptr && weak->isShowing())
            weak->grabKeyboardFocus();
    });
}

bool MixEditorScreen::tick()
{
    // Following goes on while the screen is hidden; only the panels' own ticks need it showing.
    if (controller.isPlaying())
        controller.follow();
    if (isShowing())
    {
        toolbar.tick();
        timeline.tick();
        browser.syncPreview();
    }
    runDemoHooks();
    // The browser marks the row being previewed while the screen is up (isVisible: the
    // screens hide, and asking the server whether the window shows would read its events).
    return controller.isPlaying() || (isVisible() && state.preview().isPlaying()) || mixDemoStage != 100;
}

// Each width and gap is capped by what is left, so none turns negative in a small window. At 1200
// by 800 the tracklist takes 230, the inspector 250 and two gaps 10 each, leaving 700 for the
// middle column from x = 240.
void MixEditorScreen::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto buttonW = newMixButton.idealWidth() + 10;
    newMixButton.setBounds (W / 2 - buttonW / 2, H / 2 + 58, buttonW, 34);

    const auto t = juce::jmin (W, 230);
    tracklist.setBounds (0, 0, t, H);
    auto r = W - t;
    const auto g1 = juce::jmin (r, 10);
    r -= g1;
    const auto x0 = t + g1;
    const auto i = juce::jmin (r, 250);
    transitionInspector.setBounds (W - i, 0, i, H);
    stemInspector.setBounds (W - i, 0, i, H);
    r -= i;
    r -= juce::jmin (r, 10);

    const auto th = juce::jmin (H, 58);
    toolbar.setBounds (x0, 0, r, th);
    auto rest = H - th;
    const auto g3 = juce::jmin (rest, 10);
    const auto y = th + g3;
    rest -= g3;
    // Cleared first, so a hidden browser leaves no divider to draw or drag.
    divider = {};
    if (controller.browserShown())
    {
        // Zero or less means an automatic height: a third of the rest, at most 190, or the minimum
        // when the rest is below 360. A stored height is capped to leave 160 for the divider and
        // timeline, unless the minimum needs more. With 732 left, automatic gives 190 and a stored
        // 600 becomes 572.
        const auto v = state.settings()->getIntValue ("mix.browserHeight", 0);
        int b = 0;
        if (v <= 0)
            b = rest < 360 ? minBrowserHeight : juce::jmin (rest / 3, 190);
        else if (v < minBrowserHeight)
            b = minBrowserHeight;
        else
            b = juce::jmin (v, juce::jmax (minBrowserHeight, rest - 160));
        b = juce::jmin (b, rest);
        browser.setBounds (x0, H - b, r, b);
        const auto d = juce::jmin (rest - b, 10);
        divider = { x0, y + rest - b - d, r, d };
        rest -= b + d;
    }
    timeline.setBounds (x0, y, r, rest);
}

void MixEditorScreen::paint (juce::Graphics& g)
{
    if (! hasMix)
    {
        Theme::panel (g, *this, 22.0f);
        const auto card = getLocalBounds().withSizeKeepingCentre (420, 200);
        const auto p = card.getPosition();
        Icons::draw (g, Icons::Block, { (float) p.x + 188.0f, (float) p.y - 27.0f, 44.0f, 44.0f }, Theme::deckB, 2.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (22.0f, Theme::SemiBold));
        g.drawText ("Build your first mix", juce::Rectangle<int> (p.x, p.y + 30, 420, 30), juce::Justification::centred, false);
        g.setColour (Theme::label);
        g.setFont (Theme::font (14.0f));
        g.drawFittedText (
            juce::CharPointer_UTF8 ("Create a mix, then add tracks from your library \xe2\x80\x94 they're ordered by key "
                                    "and tempo automatically."),
            juce::Rectangle<int> (p.x, p.y + 60, 420, 44), juce::Justification::centred, 2);
        return;
    }
    Theme::markPanel (*this, 0.0f);
    if (divider.getWidth() > 0 && divider.getHeight() > 0)
    {
        g.setColour (Theme::border);
        g.fillRoundedRectangle (divider.toFloat().withSizeKeepingCentre (36.0f, 3.0f), 1.5f);
    }
}

//==============================================================================
void MixEditorScreen::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setMouseCursor (divider.contains (e.getPosition()) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void MixEditorScreen::mouseDown (const juce::MouseEvent& e)
{
    // Clicking a panel brings the focus back here so that the space key works, but a text editor
    // keeps it for typing.
    if (dynamic_cast<juce::TextEditor*> (e.originalComponent) == nullptr && isShowing())
        grabKeyboardFocus();
}

void MixEditorScreen::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    // A negative start height means no drag is under way. The divider is tested only at the start,
    // against the press position, because it moves along with the drag.
    if (dragStartHeight < 0)
    {
        if (! divider.contains (e.getMouseDownPosition()))
            return;
        dragStartHeight = browser.getHeight();
    }
    // Measured from the press, not from the last event, so rounding does not add up. Moving up
    // enlarges the browser: from 190, a drag of 30 pixels up gives 220. The upper limit is applied
    // in resized, not to the stored value.
    const auto h = juce::jmax (minBrowserHeight, dragStartHeight - juce::roundToInt (e.position.y - e.mouseDownPosition.y));
    state.settings()->setValue ("mix.browserHeight", h);
    resized();
}

void MixEditorScreen::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        dragStartHeight = -1;
}

void MixEditorScreen::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || ! divider.contains (e.getPosition()))
        return;
    // Clearing the stored height returns the browser to its automatic one.
    state.settings()->setValue ("mix.browserHeight", juce::String());
    resized();
}

bool MixEditorScreen::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // Playing or pausing changes the audition, whose change wakes the tick.
    const auto* mix = controller.mix();
    // Without a mix the space key is still consumed, though nothing plays.
    if (mix == nullptr)
        return true;
    // The position counts only if it belongs to the mix on screen. If another mix is playing,
    // space starts this one from 0 instead of pausing.
    const auto sameMix = controller.positionMix() == mix->id;
    if (controller.isPlaying() && sameMix)
        controller.pause();
    else
        controller.play (sameMix ? controller.currentSeconds() : 0.0);
    return true;
}
