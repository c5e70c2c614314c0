/*
 * Builds the two-deck screen, lays it out, refreshes it on each tick and turns key presses into
 * deck commands. The constructor hooks callbacks into objects owned elsewhere, and the destructor
 * takes those hooks out again. Ticks go through refreshShown(), which reports whether more are
 * needed; keys go through keyPressed() to apply(), which calls the deck parts directly. Settings
 * changes and button clicks end in resized(), which rereads the panel's place and recomputes every
 * bound from the window's size. Work that runs later holds a SafePointer, because the screen may
 * be gone by then.
 */
#include "decks_ui/LiveDecksScreen.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "audio/PreviewPlayer.h"
#include "ui_script/FrameRecorder.h"
#include "ui_script/UiScript.h"
#include "broadcast/BroadcastController.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/DeckLibrary.h"
#include "decks/HeadphoneCue.h"
#include "decks/LiveDecks.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "decks/Microphones.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include <cmath>
#include <cstdio>

namespace
{
// An unset variable reads as an empty string, so callers treat unset and empty alike.
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

/// The tempo a deck plays at: its grid's tempo at the play position times its rate; 0 without a grid.
double playedTempo (LiveDecks& decks, int d)
{
    const auto* t = decks.track (d);
    if (t == nullptr)
        return 0.0;
    const auto grid = t->grid();
    auto& deck = decks.model().engineDeck (d);
    if (! grid || grid->bpm <= 0.0)
        return 0.0;
    const double spb = grid->secondsPerBeatAt (deck.position());
    // Going through the beat length at the play position follows a grid whose tempo changes. A
    // beat of 0.5 s at rate 1.04 gives 60 / 0.5 * 1.04 = 124.8; a beat length of zero gives 0
    // instead of a division by it.
    return spb > 0.0 ? 60.0 / spb * deck.rate() : 0.0;
}

// The design width is 650 + 12 + 260 + 12 + 650: deck panel, gap, mixer, gap, deck panel. The
// bounds set in the constructor and the 284 and 12 in resized() rest on the same sum.
constexpr int decksWidth = 1584, decksHeight = 420;
/// The decks row at its narrowest: both deck panels at theirs, the mixer and the gaps as designed.
constexpr int narrowestRow = decksWidth - 2 * (650 - DeckPanel::narrowestWidth);
}

LiveDecksScreen::LiveDecksScreen (AppState& s, LiveDecks& d, PluginHost::ScanSettings scanning, KeyQuery keyDown)
    : state (s), decks (d), side ({ d.model(), d.tempo(), d.mixer(), d.autoMix(), d.loader(), d.controllers(), d.library(),
                                    *s.settings(), s.artwork() }),
      waveforms ({ d.model(), d.transport(), d.loops(), d.tempo(), d.mixer(), d.library(), *s.settings() }),
      mixer ({ d.model(), d.mixer(), d.tempo(), d.headphones(), d.recording(), d.microphones(), d.broadcaster(),
               [&s] (const juce::String& target) { s.openSettings (target); } }),
      isKeyDown (std::move (keyDown))
{
    setComponentID ("live_decks");
    setWantsKeyboardFocus (true);

    // The recording and broadcast objects belong to decks, not to the screen, so callbacks that
    // capture this have to be cleared in the destructor.
    decks.recording().onRecordingFinished = [this] { showRecordingSaved(); };
    // The deck scenes of a broadcast show this screen, drawn at the overlay's width.
    decks.broadcaster().onDeckSnapshot = [this] (int width) {
        auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
        // A width of zero or less means no scaling: the snapshot goes back at the screen's own
        // size. An invalid image is returned before its width is used as a divisor.
        if (! image.isValid() || width <= 0)
            return image;
        // Keeps the proportions: a 1600 x 900 screen asked for at 1280 becomes 1280 x 720. The
        // height is at least 1, so a very flat screen still gives an image.
        return image.rescaled (width, juce::jmax (1, image.getHeight() * width / image.getWidth()));
    };

    addAndMakeVisible (side);
    // resized() reads the new place from the settings. The floating form of the panel starts
    // closed after a move, whatever it was before.
    side.onPlaceChanged = [this] {
        panelShown = false;
        resized();
        repaint();
    };
    toggle.setTooltip ("Show or hide the Mix and Library panel");
    toggle.onClick = [this] {
        panelShown = ! panelShown;
        resized();
    };
    // Added without being made visible: resized() shows it only when the panel stands at the side
    // of a narrow window.
    addChildComponent (toggle);

    // Zero stands for automatic height; a positive value is the height the user dragged to.
    panelHeight = juce::jmax (0, state.settings()->getIntValue ("decks.panelHeight", 0));
    addChildComponent (grip);
    grip.setHeightQuery ([this] { return side.getHeight(); });
    grip.onHeightChange = [this] (int h) {
        // At least 160, and otherwise no more than leaves 320 px and the pads for the decks: in a
        // 900 px high screen with the pads open the panel stops at 900 - 72 - 320 = 508.
        panelHeight = h < 160 ? 160 : juce::jmin (h, getHeight() - padsReserve (true) - 320);
        resized();
    };
    // Height changes touch only the field and the layout; the settings are written once, when the
    // grip commits.
    grip.onCommit = [this] { state.settings()->setValue ("decks.panelHeight", panelHeight); };
    grip.onAutoHeight = [this] {
        // Back to 0, which makes resized() derive the height from the screen's again.
        panelHeight = 0;
        state.settings()->setValue ("decks.panelHeight", juce::String());
        resized();
    };

    addAndMakeVisible (waveforms);

    // The strip does not exist yet; setSoundPadStrip() applies this state to it when it arrives.
    padsToggle.setCollapsed (state.settings()->getBoolValue ("decks.padsCollapsed", false));
    padsToggle.setTitle ("Sound pads");
    updatePadsTooltip();
    padsToggle.onClick = [this] {
        padsToggle.setCollapsed (! padsToggle.isCollapsed());
        updatePadsTooltip();
        state.settings()->setValue ("decks.padsCollapsed", padsToggle.isCollapsed());
        if (strip != nullptr)
            strip->setVisible (! padsToggle.isCollapsed());
        resized();
        repaint();
    };
    addChildComponent (padsToggle);

    addAndMakeVisible (row);
    // The row itself lets clicks through while its children still get theirs, so a press in a gap
    // between panels reaches the screen's mouseDown() and brings the keyboard back.
    row.setInterceptsMouseClicks (false, true);
    for (int d = 0; d < 2; ++d)
    {
        panels[(size_t) d] = std::make_unique<DeckPanel> (
            DeckPanel::Parts { decks.model(), decks.transport(), decks.loops(), decks.tempo(), decks.mixer(), decks.headphones(),
                               decks.stemPads(), decks.loader(), decks.autoMix(), decks.library(), *state.settings(),
                               state.artwork() },
            d);
        row.addAndMakeVisible (*panels[(size_t) d]);
    }
    row.addAndMakeVisible (mixer);
    // Places at the design size; resized() replaces them, and the row's size, with the real ones.
    panels[0]->setBounds (0, 0, 650, decksHeight);
    mixer.setBounds (662, 0, 260, decksHeight);
    panels[1]->setBounds (934, 0, 650, decksHeight);
    row.setSize (decksWidth, decksHeight);

    const OmbrexLumo::Decks performanceParts { decks.model(), decks.microphones(), decks.controllers(), decks.transport() };
    lumo = std::make_unique<OmbrexLumo> (state, performanceParts, *this, std::move (scanning));
    decks.onWake = [this] { wake(); };
    // What wakes the screen may have changed what the controller follows (a control that
    // moves no deck but a follower) and the performance layer's strips on this screen.
    motion.onWake = [this] {
        // lumo is used without a check here, so this callback is set after lumo is built, and the
        // destructor clears it before destroying lumo.
        decks.wake();
        lumo->wake();
    };
    motion.watchInput (*this);
    wake();

    // The clock reads the engine through a liveness flag, so a late caller after
    // the state is gone gets nothing instead of a destroyed engine.
    auto alive = state.library().aliveToken();
    auto* engine = &state.engine();
    uiscript::EngineClock engineClock = [alive, engine]() -> std::pair<juce::int64, double> {
        if (! alive.isAlive())
            return { 0, 44100.0 };
        // With no audio device open, the clock still gives a usable rate of 44100.
        auto* device = engine->deviceManager().getCurrentAudioDevice();
        return { engine->sampleClock(), device != nullptr ? device->getCurrentSampleRate() : 44100.0 };
    };

    for (int d = 0; d < 2; ++d)
        if (const auto path = env (d == 0 ? "OMBREX_LOAD_A" : "OMBREX_LOAD_B"); path.isNotEmpty())
            decks.loader().loadFile (juce::File::getCurrentWorkingDirectory().getChildFile (path), d);

    // The UI script drives the main window 6 s after the screen is built; a frame
    // recording it starts is stamped with the engine's clock.
    uiscript::scheduleUiScript (*this, env ("OMBREX_DEMO_UI"), std::move (engineClock));

    // Becomes null when the screen is deleted, so each delayed call below tests it before touching
    // anything.
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    // Queues 120 steps of 20 ms, starting after 3 s: steps 0 to 49 jog deck 0 forward by 6, steps
    // 50 to 74 back by 6, and the rest leave it alone so that the printout shows how it settles.
    // Every fifth step prints a line; step 50 prints t=1.00s.
    if (env ("OMBREX_DEMO_SCRUB") == "1")
        for (int j = 0; j < 120; ++j)
            juce::Timer::callAfterDelay (3000 + 20 * j, [safe, j] {
                if (safe == nullptr)
                    return;
                auto& c = safe->decks;
                if (j <= 74)
                    c.transport().jog (0, j <= 49 ? 6.0 : -6.0);
                if (j % 5 == 0)
                {
                    std::printf ("[scrub] t=%.2fs %s pos=%.3f level=%.3f\n", j * 0.02,
                                 j <= 49       ? "fwd "
                                     : j <= 74 ? "back"
                                               : "stop",
                                 c.model().engineDeck (0).position(), (double) c.deck (0).level);
                    std::fflush (stdout);
                }
            });
    // Kept as a member because keyPressed() also prints a state line while it is set.
    smokeCheck = env ("OMBREX_SMOKE") == "1";
    // The stages are nested so that each starts only after the one before: both decks play at 2.5
    // s, deck 1 syncs 0.3 s later, and the result is printed 2 s after that.
    if (smokeCheck)
        juce::Timer::callAfterDelay (2500, [safe] {
            if (safe == nullptr)
                return;
            safe->decks.transport().togglePlay (0);
            safe->decks.transport().togglePlay (1);
            juce::Timer::callAfterDelay (300, [safe] {
                if (safe == nullptr)
                    return;
                safe->decks.tempo().sync (1);
                juce::Timer::callAfterDelay (2000, [safe] {
                    if (safe != nullptr)
                        safe->printSmoke();
                });
            });
        });
}

LiveDecksScreen::~LiveDecksScreen()
{
    // The order matters: the wake callbacks go first, so that nothing reaches lumo or this screen
    // while motion is put to rest and lumo is destroyed.
    decks.onWake = nullptr;
    motion.onWake = nullptr;
    motion.rest();
    lumo.reset();
    decks.recording().onRecordingFinished = nullptr;
    decks.broadcaster().onDeckSnapshot = nullptr;
}

// Prints one line with both decks' state. A deck without a grid place prints a default-made one,
// and its tempo prints as 0, so the line keeps its form whatever is loaded.
void LiveDecksScreen::printSmoke()
{
    auto& a = decks.model().engineDeck (0);
    auto& b = decks.model().engineDeck (1);
    // Where the two waveform rows draw their grids: synced decks line up to the pixel.
    const auto placeA = waveforms.gridPlace (0).value_or (DeckWaveforms::GridPlace {});
    const auto placeB = waveforms.gridPlace (1).value_or (DeckWaveforms::GridPlace {});
    std::printf ("SMOKE a=%.2fs playing=%d b=%.2fs rate=%.4f synced=%d bpmA=%.2f bpmB=%.2f barPxA=%.2f barPxB=%.2f "
                 "beatPxA=%.2f beatPxB=%.2f\n",
                 a.position(), a.isPlaying() ? 1 : 0, b.position(), b.rate(), decks.tempo().state (1).syncLock ? 1 : 0,
                 playedTempo (decks, 0), playedTempo (decks, 1), placeA.barWidth, placeB.barWidth, placeA.beatOffset,
                 placeB.beatOffset);
    std::fflush (stdout);
}

// One tick of the screen. Returns true while something still needs ticks, and refreshes the parts
// only when the screen is showing.
bool LiveDecksScreen::refreshShown()
{
    ++tickCount;
    runDemoHooks();
    // The window can appear, and be focused, after the screen was made visible: the tick
    // notices the screen becoming showing and, while it runs, asks for the keyboard until
    // the window has it, as long as nothing inside the window holds the focus instead.
    // Visible up to a window on the desktop. Not isShowing(): that asks the X server
    // whether the window is minimised, a round trip 60 times a second.
    bool visibleNow = isVisible();
    // Climbs the parents and stops at the first hidden one, so a screen inside a hidden tab or
    // page counts as hidden although its own flag says visible.
    for (auto* c = getParentComponent(); visibleNow && c != nullptr; c = c->getParentComponent())
        visibleNow = c->isVisible();
    const bool showingNow = visibleNow && getPeer() != nullptr;
    // Only the change from hidden to showing asks for focus; doing it on every tick would take the
    // keyboard from whatever the user moved to.
    if (showingNow && ! wasShowing)
        focusPending = true;
    wasShowing = showingNow;
    // Hidden, only the demonstration keeps the timer; shown, whatever moves does. A window
    // that gets the keyboard later hands it to the screen itself (the root's focusGained):
    // asking for it goes on only while the timer runs anyway.
    const bool moving = demoStage >= 0
        || (visibleNow
            && (decks.isTicking() || mixer.waitsForTicks() || side.waitsForTicks() || decks.microphones().anyOn()
                || decks.broadcaster().active()));
    // A hidden screen skips the refreshes below, but the running demonstration still gets its
    // ticks through the returned value.
    if (! showingNow)
        return moving;
    if (focusPending)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Asks only when nothing has the focus or a parent of this screen has it. A text field
        // elsewhere in the window therefore keeps the keyboard.
        if (focused == nullptr || (focused != this && focused->isParentOf (this)))
            grabKeyboardFocus();
        else
            focusPending = false; // the screen or a control of its own, or another part of the window, has it
        // The grab may not take effect while the window is inactive. The request then stays
        // pending and the next tick tries again; true counts focus held by a child as well.
        if (hasKeyboardFocus (true))
            focusPending = false;
    }
    waveforms.refresh();
    panels[0]->refresh (tickCount);
    panels[1]->refresh (tickCount);
    mixer.refresh (tickCount);
    side.tick (tickCount);
    return moving;
}

void LiveDecksScreen::updatePadsTooltip()
{
    padsToggle.setTooltip (padsToggle.isCollapsed()
                               ? "Show the sound pads"
                               : "Minimise the sound pads (they still play from the keyboard and a controller)");
}

// Takes ownership of the strip. The old one is detached before the assignment destroys it, and
// passing null removes the strip, after which resized() hides its toggle too.
void LiveDecksScreen::setSoundPadStrip (std::unique_ptr<juce::Component> newStrip)
{
    if (strip != nullptr)
        removeChildComponent (strip.get());
    strip = std::move (newStrip);
    if (strip != nullptr)
    {
        addChildComponent (*strip);
        strip->setVisible (! padsToggle.isCollapsed());
    }
    resized();
}

void LiveDecksScreen::setInsertSlot (int deck, std::unique_ptr<juce::Component> slot)
{
    deckPanel (deck).setInsertSlot (std::move (slot));
}

void LiveDecksScreen::setLooperSlot (std::unique_ptr<juce::Component> newStrip)
{
    mixer.setLooperSlot (std::move (newStrip));
}

// The pads row's height, 28 collapsed or 62 open, and 0 without a strip. For the panel's height
// cap the 10 px gap beneath is added, which gives 38 or 72; resized() adds its gaps itself and so
// asks for the plain height.
int LiveDecksScreen::padsReserve (bool forHeightCap) const
{
    if (strip == nullptr)
        return 0;
    if (forHeightCap)
        return padsToggle.isCollapsed() ? 38 : 72;
    return padsToggle.isCollapsed() ? 28 : 62;
}

// Works in two stages: the side panel takes its share first, leaving area, and then waveforms,
// pads and decks row are stacked in area. Sizes are clipped to what is left, so a tiny window
// gives empty parts rather than negative ones.
void LiveDecksScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    const auto place = state.settings()->getValue ("decks.panelPlace", "bottom");
    juce::Rectangle<int> area;
    if (place == "left" || place == "right")
    {
        const bool left = place == "left";
        // Below this width a side panel no longer takes room from the decks: it floats over them
        // and the toggle opens and closes it.
        narrow = W < 1626;
        toggle.setVisible (narrow);
        grip.setVisible (false);
        if (narrow)
        {
            side.setVisible (panelShown);
            // Only a 46 px margin for the toggle is kept free, whether the panel is open or not,
            // so opening it does not move the decks.
            area = { left ? 46 : 0, 0, juce::jmax (0, W - 46), H };
            const int panelW = juce::jmin (W, 270);
            const int gap = juce::jmin (juce::jmin (W, 316) - panelW, 6);
            // The full 34 px from a width of 310 up. At 290 the panel takes 270 and the gap 6,
            // which leaves a button of 14.
            const int buttonW = juce::jmin (34, juce::jmax (0, juce::jmin (W, 316) - panelW - gap));
            const int buttonH = juce::jmin (H, 110);
            if (panelShown)
            {
                side.setBounds (left ? 0 : W - panelW, 0, panelW, H);
                // The panel overlaps the decks area, so it has to be raised; false keeps it from
                // taking the keyboard focus.
                side.toFront (false);
                toggle.setBounds (left ? panelW + gap : W - panelW - gap - buttonW, 0, buttonW, buttonH);
            }
            else
                toggle.setBounds (left ? 0 : W - buttonW, 0, buttonW, buttonH);
            toggle.toFront (false);
        }
        else
        {
            side.setVisible (true);
            const int panelW = juce::jmin (W, 270);
            const int gap = juce::jmin (W - panelW, 10);
            side.setBounds (left ? 0 : W - panelW, 0, panelW, H);
            area = { left ? panelW + gap : 0, 0, W - panelW - gap, H };
        }
    }
    else
    {
        narrow = false;
        toggle.setVisible (false);
        grip.setVisible (true);
        side.setVisible (true);
        int P;
        // Automatic height is 27 % of the screen's within 180 to 340: 243 at a height of 900. A
        // dragged height is capped here without changing panelHeight, so it comes back when the
        // window grows again.
        if (panelHeight <= 0)
            P = juce::jlimit (180, 340, (int) (H * 0.27));
        else if (panelHeight < 160)
            P = 160;
        else
            P = juce::jmin (panelHeight, juce::jmax (160, H - padsReserve (true) - 320));
        P = juce::jmin (P, H);
        side.setBounds (0, H - P, W, P);
        const int G = juce::jmin (H - P, 10);
        const int gripW = juce::jmin (W, 160);
        // The grip stays 10 px high even if the gap G is smaller: it is centred on the gap and
        // overlaps both neighbours equally.
        grip.setBounds ((W - gripW) / 2, (H - P - G) + (G - 10) / 2, gripW, 10);
        area = { 0, 0, W, H - P - G };
    }

    // The decks area, from the top: waveforms, the pads row, the decks row.
    const int x = area.getX(), w = area.getWidth(), h = area.getHeight();
    int y = area.getY();
    const int S = padsReserve (false);
    // The height the decks row would like at this width: 420 at 1584 wide, 350 at 1320, and at
    // most 546, which is 420 at the largest scale of 1.3.
    const int D = (float) w / (float) decksWidth > 1.3f ? 546 : (int) std::ceil (420.0f * (float) w / (float) decksWidth);
    // The waveforms get what the pads, two 10 px gaps and the wished decks row leave, within 80 to
    // 132. With h 600, open pads and D 420 that is 600 - 62 - 20 - 420 = 98.
    const int waveH = juce::jmin (h, juce::jlimit (80, 132, h - S - 20 - D));
    waveforms.setBounds (x, y, w, waveH);
    int remaining = h - waveH;
    y += waveH;
    // Moves y down and remaining down together, by no more than is left, so that remaining never
    // goes below zero.
    auto gap = [&] {
        const int g = juce::jmin (remaining, 10);
        y += g;
        remaining -= g;
    };
    gap();
    padsToggle.setVisible (strip != nullptr);
    if (strip != nullptr)
    {
        const int rowH = juce::jmin (S, remaining);
        if (padsToggle.isCollapsed())
            padsToggle.setBounds (x, y, w, rowH);
        else
        {
            // Open, the toggle is a 44 px key at the right end with the strip beside it;
            // collapsed, it fills the whole row as a bar.
            const int toggleW = juce::jmin (w, 44);
            padsToggle.setBounds (x + w - toggleW, y, toggleW, rowH);
            strip->setBounds (x, y, w - toggleW - juce::jmin (w - toggleW, 8), rowH);
        }
        y += rowH;
        remaining -= rowH;
        gap();
    }

    const int r = remaining;
    // As large as the height allows (up to 1.3). Where the width would hold the row below
    // its designed size, the deck panels narrow first (their jog wheels give way), down to
    // theirs, so that text and keys stay large on a narrow window or a large interface size.
    const float byWidth = juce::jmax ((float) w / (float) decksWidth, juce::jmin (1.0f, (float) w / (float) narrowestRow));
    const float s = juce::jmin (byWidth, (float) r / (float) decksHeight, 1.3f);
    // The row's width in its own unscaled units. When the height sets the scale, the panels widen
    // to fill the area: w 1584 with r 315 gives s 0.75, Wd 2112 and p (2112 - 284) / 2 = 914. A
    // scale of zero falls back to the design width instead of dividing by it.
    const int Wd = s > 0.0f ? juce::jmax (narrowestRow, (int) std::floor ((float) w / s)) : decksWidth;
    const int p = (Wd - 284) / 2;
    panels[0]->setBounds (0, 0, p, decksHeight);
    mixer.setBounds (p + 12, 0, 260, decksHeight);
    panels[1]->setBounds (Wd - p, 0, p, decksHeight);
    row.setBounds (0, 0, Wd, decksHeight);
    // The children keep a 420 px high layout and the transform does all the scaling. Whatever
    // width or height the row does not use is split evenly on both sides.
    row.setTransform (juce::AffineTransform::scale (s).translated (((float) w - (float) Wd * s) / 2.0f + (float) x,
                                                                   ((float) r - (float) decksHeight * s) / 2.0f + (float) y));
    // The panels' faces and the jog wheels' pictures take a few ms each: made now, on
    // threads of their own, the screen's first paint does not wait for them.
    for (auto& panel : panels)
        panel->preparePictures();
    // Asked for after all bounds are set, because the pictures are made for the present size.
    mixer.preparePictures();
    waveforms.preparePictures();
    if (side.isVisible())
        side.preparePictures();
}

void LiveDecksScreen::mouseDown (const juce::MouseEvent&)
{
    if (isShowing())
        grabKeyboardFocus();
}

// The focus is taken in a later message, not inside the visibility change, and the screen is
// tested again there because it may have been hidden or deleted in between.
void LiveDecksScreen::visibilityChanged()
{
    if (! isShowing())
        return;
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

//==============================================================================
// Keyboard shortcuts

bool LiveDecksScreen::keyPressed (const juce::KeyPress& key)
{
    // The help sheet's state goes into the lookup, since it affects what a key means. Returning
    // false for an unknown key lets JUCE offer it to the parent components.
    const auto action = DeckShortcuts::actionFor (key, helpShown);
    if (action.kind == DeckShortcuts::Action::none)
        return false;
    wake();
    apply (action);
    if (smokeCheck)
        printKeyState (key);
    return true;
}

// Called after apply(), so the line shows the state the key led to. Keys other than the five named
// ones print as their upper-case character.
void LiveDecksScreen::printKeyState (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    juce::String name = code == juce::KeyPress::leftKey ? juce::String ("Left")
        : code == juce::KeyPress::rightKey              ? juce::String ("Right")
        : code == juce::KeyPress::downKey               ? juce::String ("Down")
        : code == juce::KeyPress::spaceKey              ? juce::String ("Space")
        : code == juce::KeyPress::escapeKey             ? juce::String ("Escape")
                                                        : juce::String::charToString ((juce::juce_wchar) code).toUpperCase();
    auto& a = decks.model().engineDeck (0);
    auto& b = decks.model().engineDeck (1);
    std::printf ("SMOKE key=%s a=%.2fs playingA=%d loopA=%d lockA=%d b=%.2fs playingB=%d loopB=%d lockB=%d rate=%.4f xf=%.2f\n",
                 name.toRawUTF8(), a.position(), decks.deck (0).playing ? 1 : 0,
                 decks.loops().state (0).loopStart.has_value() ? 1 : 0, decks.tempo().state (0).syncLock ? 1 : 0, b.position(),
                 decks.deck (1).playing ? 1 : 0, decks.loops().state (1).loopStart.has_value() ? 1 : 0,
                 decks.tempo().state (1).syncLock ? 1 : 0, b.rate(), decks.model().crossfader());
    std::fflush (stdout);
}

void LiveDecksScreen::apply (const DeckShortcuts::Action& a)
{
    using A = DeckShortcuts::Action;
    const int d = a.deck;
    switch (a.kind)
    {
        case A::none:
            break;
        case A::toggleHelp:
            helpShown = ! helpShown;
            repaint();
            break;
        case A::closeHelp:
            helpShown = false;
            repaint();
            break;
        case A::togglePlay:
            decks.transport().togglePlay (d);
            break;
        case A::cue:
            decks.transport().cue (d);
            break;
        case A::setCue:
            decks.transport().setCue (d);
            break;
        case A::sync:
            decks.tempo().sync (d);
            break;
        case A::toggleSyncLock:
            decks.tempo().setSyncLock (d, ! decks.tempo().state (d).syncLock);
            break;
        case A::playOnNextBeat:
            // Flags and whole numbers travel in the same double as jog distances: above 0.5 means
            // true here, and the loop, hot cue and pad cases cast it to int.
            decks.transport().playOnNextBeat (d, a.value > 0.5);
            break;
        case A::toggleLoop:
            decks.loops().toggleLoop (d, (int) a.value);
            break;
        case A::jog:
            decks.transport().jog (d, a.value);
            break;
        case A::toggleCue:
            decks.headphones().toggleCue (d);
            break;
        case A::hotCue:
            decks.transport().hotCue (d, (int) a.value);
            break;
        case A::stemPad:
            decks.stemPads().stemPad (d, (int) a.value);
            break;
        case A::crossfaderStep:
        case A::crossfaderCentre:
            // A step is added to the present position and held within -1 to 1, so a step of 0.1
            // from 0.95 ends at 1. Centring ignores the value.
            decks.mixer().setCrossfader (
                a.kind == A::crossfaderCentre ? 0.0 : juce::jlimit (-1.0, 1.0, decks.model().crossfader() + a.value));
            break;
        case A::toggleMic:
            decks.microphones().setMicOn (0, ! decks.microphones().mic (0).on);
            break;
        case A::talk:
            // A talkover already held by the mixer's key stays the mixer's.
            if (decks.microphones().isTalkHeld())
                break;
            decks.microphones().setTalk (true);
            // Remembers that the key, not the mixer, started the talkover, so keyStateChanged()
            // ends only what the key began. Key repeats stop at the test above.
            talkKeyHeld = true;
            break;
    }
}

bool LiveDecksScreen::keyStateChanged (bool keyWentDown)
{
    // Waits until neither form of the letter is down, since Shift or Caps Lock can change which
    // one is reported. Returning false leaves other keys' changes to other components.
    if (keyWentDown || ! talkKeyHeld || isKeyDown ('T') || isKeyDown ('t'))
        return false;
    decks.microphones().setTalk (false);
    talkKeyHeld = false;
    return true;
}

// Draws the help sheet after the children, so that it covers them.
void LiveDecksScreen::paintOverChildren (juce::Graphics& g)
{
    if (! helpShown)
        return;
    const auto& rows = shortcuts();
    const float W = (float) getWidth(), H = (float) getHeight();
    // Each row takes 26 px; the 96 are 18 above, 50 for title, hint and spacing, and 28 below.
    // Twenty rows give a sheet 616 high. A change to the line heights below must be matched here.
    const float h = (float) rows.size() * 26.0f + 96.0f;
    const float px = (W - 640.0f) / 2.0f, py = (H - h) / 2.0f;
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    Theme::faceplate (g, { px, py, 640.0f, h }, 16.0f);
    float c = juce::jmax (0.0f, h - 36.0f);
    const float x = px + 24.0f;
    float y = py + 18.0f;
    // Cuts the next strip off the top of the sheet and moves on, so the order of calls is the
    // order on screen. A strip is cut short once c runs out.
    auto line = [&] (float height) {
        const float used = juce::jmin (c, height);
        const juce::Rectangle<float> r (x, y, 592.0f, used);
        c -= used;
        y += used;
        return r;
    };
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, Theme::ExtraBold));
    g.drawText ("Keyboard shortcuts", line (24.0f), juce::Justification::centredLeft);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.0f));
    g.drawText ("Deck A on the left hand, deck B on the right. Press ? or Esc to close.", line (20.0f),
                juce::Justification::centredLeft);
    // The returned strip is dropped on purpose: the call only leaves space before the rows.
    line (6.0f);
    for (const auto& row : rows)
    {
        const auto r = line (26.0f);
        g.setColour (Theme::transport);
        g.setFont (Theme::mono (12.0f, Theme::Bold));
        g.drawText (row.keys, r.withWidth (250.0f), juce::Justification::centredLeft);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f));
        g.drawText (row.description, r.withTrimmedLeft (250.0f).withWidth (342.0f), juce::Justification::centredLeft);
    }
}

//==============================================================================
void LiveDecksScreen::showRecordingSaved()
{
    const auto file = decks.recording().recordingFile();
    const int n = (int) decks.recording().recordedTracks().size();
    juce::String message = file.getFileName() + " is in " + file.getParentDirectory().getFullPathName();
    message << (n > 0 ? ", with a tracklist of the " + juce::String (n) + (n == 1 ? " track" : " tracks") + " you played."
                      : juce::String ("."));
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle ("Recording saved")
                       .withMessage (message)
                       .withAssociatedComponent (this);
    // Holds what each button means, in the order the buttons are added; the two must stay in step
    // because the callback finds the meaning by position.
    std::vector<int> results;
    if (n > 0)
    {
        options = options.withButton ("Open as a mix");
        results.push_back (1);
    }
    options = options.withButton ("Show file").withButton ("Close");
    results.push_back (2);
    results.push_back (0);
    // Track ids and file are copied now: the dialog answers later, when the recorder may hold
    // another recording.
    std::vector<juce::String> ids;
    for (const auto& t : decks.recording().recordedTracks())
        ids.push_back (t.trackId);
    juce::Component::SafePointer<LiveDecksScreen> safe (this);
    juce::AlertWindow::showAsync (options, [safe, results, ids, file] (int index) {
        // The framework numbers the buttons 1, 2, ... with the last one 0.
        const int count = (int) results.size();
        // With tracks, results is {1, 2, 0}: index 1 opens the mix, 2 shows the file, and 0 maps
        // to the last place, Close. Without tracks it is {2, 0}, and index 1 shows the file.
        const int position = index == 0 ? count - 1 : index - 1;
        const int result = position >= 0 && position < count ? results[(size_t) position] : 0;
        if (safe == nullptr)
            return;
        if (result == 2)
            file.revealToUser();
        if (result != 1 || ids.empty())
            return;
        auto& st = safe->state;
        auto& mix = st.library().newMix (file.getFileNameWithoutExtension(), {});
        for (const auto& id : ids)
            st.library().append (mix, id);
        // The first entry sets the mix's tempo, rounded to the nearest half: 127.3 becomes 127.5
        // and 127.8 becomes 128. A track without a known tempo leaves the mix's own value.
        if (! mix.entries.empty())
            if (const auto* t = st.library().track (mix.entries.front().track); t != nullptr && t->bpm.has_value())
                mix.masterBPM = std::round (*t->bpm * 2.0) / 2.0;
        // The finished mix is saved and announced before its editor opens, so the editor is asked
        // for a mix that already has its tracks and tempo.
        st.library().save();
        st.library().sendChangeMessage();
        st.openMixEditor (mix.id);
    });
}
