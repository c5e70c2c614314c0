/*
 * Builds one deck's controls and wires them to the controller parts passed in, which are held by
 * reference and so must outlive the panel. Data flows in a loop: a control's callback calls an
 * operation on transport, loops, tempo, mixer or stemPads, and refresh later reads the resulting
 * state back into the control. Deck state therefore stays in the controller, while the panel keeps
 * its chosen loop length, the Sync press and what it last showed. Small static functions turn
 * fader positions, clicks and echo lengths into values and labels. Drops are reduced to one file
 * or one track id before they reach the loader.
 */
#include "decks_ui/DeckPanel.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "decks/DeckLibrary.h"
#include "decks/HeadphoneCue.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "decks/Mixer.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "library/Library.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "stems/StemService.h"
#include <cmath>

namespace
{
// Labels with characters outside ASCII, such as ±, go through here because juce::String's plain
// const char* constructor expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

constexpr double echoMenuLengths[] = { 0.5, 0.75, 1.0, 2.0 };
}

//==============================================================================
double DeckPanel::pitchForFader (double v, double r) noexcept
{
    // The scale runs downwards: v = 0 gives +r, v = 1 gives -r. With r = 8, v = 0.25 gives 0.25 *
    // 2 * 8 = +4 %. refresh holds the inverse of this formula, so the two must change together.
    const double p = (0.5 - v) * 2.0 * r;
    // The dead zone grows with the range: at r = 8 it is 0.16 %, which is 0.01 of fader travel on
    // either side of the centre whatever the range.
    return std::abs (p) < 0.02 * r ? 0.0 : p;
}

int DeckPanel::nextJumpSize (int size) noexcept
{
    switch (size)
    {
        case 1:
            return 4;
        case 4:
            return 16;
        case 16:
            return 32;
        // Size 32 lands here too, which closes the cycle, and so does a size outside the list.
        default:
            return 1;
    }
}

double DeckPanel::nextPitchRange (double r) noexcept
{
    // Exact comparison works because 8, 16 and 50 are whole numbers that a double holds exactly.
    if (r == 8.0)
        return 16.0;
    if (r == 16.0)
        return 50.0;
    return 8.0;
}

bool DeckPanel::inLoopArrow (int x, int bw) noexcept
{
    // The arrow zone is 30 % of the button but at most 36 px. A button 130 px wide would give 39,
    // so the cap applies and clicks from x = 95 open the menu; at 111 px wide the zone is 33 px.
    const int zone = juce::jmin (36, (int) std::floor (0.3 * bw));
    return x > bw - zone;
}

juce::String DeckPanel::echoText (double b)
{
    // The fractions are matched with a tolerance, so a length that went through arithmetic still
    // gets its single-character label. A quarter beat has a label although the echo menu doesn't
    // offer it.
    if (std::abs (b - 0.25) < 1e-6)
        return utf8 ("\xc2\xbc");
    if (std::abs (b - 0.5) < 1e-6)
        return utf8 ("\xc2\xbd");
    if (std::abs (b - 0.75) < 1e-6)
        return utf8 ("\xc2\xbe");
    // The cast to an integer drops the decimals: 2.0 becomes "2". Other lengths keep two
    // significant digits, so 1.5 stays "1.5".
    if (b == std::floor (b))
        return juce::String ((juce::int64) b);
    return juce::String::formatted ("%.2g", b);
}

//==============================================================================
DeckPanel::DeckPanel (const Parts& d, int index)
    : deck (index), decks (d), pitchRange (utf8 ("\xc2\xb1") + "8", Theme::labelDim), echoKey ("3/4", Theme::ledGreen),
      loopIn ("IN", Theme::ledGreen), loopOut ("OUT", Theme::ledGreen), reloop ("RELOOP", Theme::ledGreen),
      jumpBack ("<", Theme::ledGreen), jumpForward (">", Theme::ledGreen), jumpSize ("4", Theme::ledGreen),
      slip ("SLIP", Theme::fx), quantise ("Q", Theme::fx), brake ("BRAKE", Theme::fx), stemTarget ("ALL", Theme::fx),
      cueButton ("Cue", Icons::SkipBack, Theme::transport), syncButton ("Sync", Icons::Link, Theme::transport),
      playButton ("Play", Icons::Play, Theme::transport), setCueButton ("Set cue", Icons::Record, Theme::fx),
      nextBeat ("Next beat", Icons::ArrowRight, Theme::transport), nextBar ("Next bar", Icons::Block, Theme::transport),
      loopButton ("Loop 4", Icons::Circle, Theme::ledGreen), deckColour (index == 0 ? Theme::deckA : Theme::deckB)
{
    setComponentID (index == 0 ? "deck_a" : "deck_b");
    const char* padNames[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    // Six pads are made up front and added hidden; updatePadKinds shows as many as there are stems
    // and replaces the names given here. Code that walks the pads can thus rely on six non-null
    // pointers.
    for (int j = 0; j < 6; ++j)
    {
        auto pad = std::make_unique<StemPad> (padNames[j], deckColour);
        pad->setInset (1.5f);
        pad->setTooltip ("Tap to mute this stem, hold to hear it alone");
        // A press on an empty deck is dropped here, but a release is passed on without that check.
        // stemPadUp can therefore arrive without a stemPadDown before it.
        pad->onPress = [this, j] {
            if (decks.model.track (deck) != nullptr)
                decks.stemPads.stemPadDown (deck, j);
        };
        pad->onRelease = [this, j] { decks.stemPads.stemPadUp (deck, j); };
        addChildComponent (*pad);
        // The parent keeps a plain pointer to the pad. Moving the unique_ptr hands over ownership
        // without moving the pad itself, so that pointer stays good.
        pads[(size_t) j] = std::move (pad);
    }

    jog.setColour (deckColour);
    // The platter held by the pointer stops the record; letting go plays on.
    jog.onTouch = [this] (bool down) { decks.transport.holdPlatter (deck, down); };
    jog.onTurn = [this] (double degrees, double arc) { decks.transport.turnPlatter (deck, degrees, arc); };
    addAndMakeVisible (jog);

    pitchFader.setCapColour (deckColour);
    pitchFader.setDefaultValue (0.5);
    pitchFader.setTooltip ("Pitch: drag to change the tempo, double-click for 0 %");
    // The range is read when the fader moves, not when the callback is made, so a range change
    // applies to the next move.
    pitchFader.onChange = [this] (double v) {
        decks.tempo.setPitch (deck, pitchForFader (v, decks.tempo.state (deck).pitchRange));
    };
    addAndMakeVisible (pitchFader);

    pitchRange.setFontSize (12.0f);
    pitchRange.setTooltip ("Pitch range: 8, 16 or 50 %");
    pitchRange.onClick = [this] {
        decks.tempo.setPitchRange (deck, nextPitchRange (decks.tempo.state (deck).pitchRange));
        // Refreshing at once shows the new range without waiting for the timer's next tick. Frame
        // 0 falls in the lit half of the blink cycle.
        refresh (0);
    };
    addAndMakeVisible (pitchRange);

    for (int n = 0; n < 8; ++n)
    {
        auto key = std::make_unique<KeyButton> (juce::String (n + 1), Theme::fx);
        key->setFontSize (12.0f);
        key->setTooltip ("Hot cue " + juce::String (n + 1) + ": click to set or jump, right-click to clear");
        key->setLitWhen ([this, n] { return decks.transport.state (deck).hotCues[(size_t) n].has_value(); });
        key->onClick = [this, n] { decks.transport.hotCue (deck, n); };
        // The menu callback needs a pointer of its own, since key is empty once it has been moved
        // into hotCueKeys below.
        auto* raw = key.get();
        key->onRightClick = [this, n, raw] {
            juce::PopupMenu menu;
            // Whether the entry is enabled is settled when the menu opens: a slot without a cue
            // shows it greyed out. The action runs after this function has returned, hence the
            // captures by value.
            menu.addItem ("Clear cue", decks.transport.state (deck).hotCues[(size_t) n].has_value(), false,
                          [this, n] { decks.transport.clearCue (deck, n); });
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (raw));
        };
        addAndMakeVisible (*key);
        hotCueKeys[(size_t) n] = std::move (key);
    }

    const char* effectNames[] = { "ECHO", "REVERB", "CRUSH" };
    const char* effectTips[] = { "Echo: beat-synced repeats (on or off; use with Reverb and Crush)",
                                 "Reverb: hall reverb (on or off)", "Crush: lo-fi bit crusher (on or off)" };
    const char* amountTips[] = { "Echo amount: level and feedback of the repeats", "Reverb amount", "Crush amount" };
    for (int i = 0; i < 3; ++i)
    {
        auto key = std::make_unique<KeyButton> (effectNames[i], Theme::fx);
        key->setTracking (0.5f);
        key->setTooltip (effectTips[i]);
        key->setLitWhen ([this, i] { return decks.mixer.state (deck).effectOn[(size_t) i]; });
        // Deck::Effect counts one above the array index: ECHO is index 0 in effectOn and goes out
        // as 1.
        key->onClick = [this, i] { decks.mixer.toggleEffect (deck, (Deck::Effect) (i + 1)); };
        addAndMakeVisible (*key);
        effectKeys[(size_t) i] = std::move (key);

        auto& bar = amountBars[(size_t) i];
        bar.setBarColour (Theme::fx);
        bar.setDefaultValue (0.5);
        // Starts the bar at the mixer's present amount, so the first paint doesn't show a
        // placeholder.
        bar.setValue (decks.mixer.state (deck).effectAmount[(size_t) i]);
        bar.setTooltip (juce::String (amountTips[i]) + utf8 (" \xc2\xb7 double-click for 50%"));
        bar.onChange = [this, i] (double v) { decks.mixer.setEffectAmount (deck, i, v); };
        addAndMakeVisible (bar);
    }

    echoKey.setFontSize (12.0f);
    echoKey.setMenuArrow (true);
    echoKey.setTooltip ("Echo length in beats, following the deck's tempo");
    echoKey.onClick = [this] { showEchoMenu(); };
    addAndMakeVisible (echoKey);

    amountKnob.setMaxDiameter (26.0f);
    amountKnob.setAccent (deckColour);
    amountKnob.setTooltip ("Effect amount: sets the effects that are on (all three when none are)");
    // Without an effect index this calls the other overload of setEffectAmount, which leaves the
    // choice of effects to the mixer; the bars above name theirs.
    amountKnob.onChange = [this] (double v) { decks.mixer.setEffectAmount (deck, v); };
    addAndMakeVisible (amountKnob);

    cueKey.setTooltip ("Listen to this deck in your headphones (the mixer's CUE)");
    cueKey.setOnWhen ([this] { return decks.headphones.cueOn (deck); });
    cueKey.setAvailableWhen ([this] { return decks.headphones.available(); });
    cueKey.onClick = [this] { decks.headphones.toggleCue (deck); };
    addAndMakeVisible (cueKey);

    for (auto* k : { &loopIn, &loopOut, &reloop, &jumpSize, &slip, &quantise, &brake })
        k->setFontSize (11.0f);
    jumpBack.setFontSize (13.0f);
    jumpForward.setFontSize (13.0f);
    stemTarget.setFontSize (9.0f);
    stemTarget.setMenuArrow (true);

    loopIn.setTooltip ("Loop in: marks where a loop starts (then press OUT)");
    loopIn.setLitWhen ([this] { return decks.loops.state (deck).loopIn.has_value(); });
    loopIn.onClick = [this] { decks.loops.setLoopIn (deck); };
    loopOut.setTooltip ("Loop out: closes the loop here (press again to leave it)");
    // Both ends are required here, whereas RELOOP lights on the start alone and IN on the
    // separately stored loopIn mark.
    loopOut.setLitWhen ([this] {
        const auto& loop = decks.loops.state (deck);
        return loop.loopStart.has_value() && loop.loopEnd.has_value();
    });
    loopOut.onClick = [this] { decks.loops.loopOut (deck); };
    reloop.setTooltip ("Reloop / exit: leaves the loop, or turns the last one back on");
    reloop.setLitWhen ([this] { return decks.loops.state (deck).loopStart.has_value(); });
    reloop.onClick = [this] { decks.loops.reloop (deck); };
    jumpBack.setTooltip ("Beat jump back (keeps the beat)");
    // Direction is carried by the sign. The size is read at the click, so a change made with the
    // size key counts at once.
    jumpBack.onClick = [this] { decks.loops.beatJump (deck, -decks.loops.state (deck).beatJumpBeats); };
    jumpForward.setTooltip ("Beat jump forward (keeps the beat)");
    jumpForward.onClick = [this] { decks.loops.beatJump (deck, decks.loops.state (deck).beatJumpBeats); };
    jumpSize.setTooltip ("Beat jump size: 1, 4, 16 or 32 beats");
    jumpSize.onClick = [this] {
        decks.loops.setBeatJumpBeats (deck, nextJumpSize (decks.loops.state (deck).beatJumpBeats));
        refresh (0);
    };
    slip.setTooltip ("Slip: the track keeps playing underneath loops; leaving the loop drops you back where it would be");
    slip.setLitWhen ([this] { return decks.loops.state (deck).slip; });
    slip.onClick = [this] { decks.loops.toggleSlip (deck); };
    quantise.setTooltip ("Quantise (both decks): hot cues, loops and Loop in / out snap to the beat");
    quantise.setLitWhen ([this] { return decks.model.quantize(); });
    // Quantise is one switch in the model, with no deck index, so pressing it on one panel changes
    // the key on the other as well.
    quantise.onClick = [this] { decks.transport.setQuantize (! decks.model.quantize()); };
    brake.setTooltip ("Brake: a vinyl stop (the track slows to a halt)");
    brake.onClick = [this] { decks.transport.brake (deck); };
    stemTarget.setTooltip (
        "Which stems the filter and effects act on: All, or one stem (echo on the vocals only, crush on the drums...)");
    stemTarget.setLitWhen ([this] { return engineDeck().controls().fxMask.load() != 0; });
    stemTarget.onClick = [this] {
        // An empty name leaves the label as it was. The name is set in capitals because refresh
        // compares the label with a capitalised target and would otherwise see a difference.
        if (const auto name = decks.mixer.cycleEffectStems (deck); name.isNotEmpty())
        {
            stemTarget.setLabel (name.toUpperCase());
            stemTarget.repaint();
        }
    };
    for (auto* k : { &loopIn, &loopOut, &reloop, &jumpBack, &jumpForward, &jumpSize, &slip, &quantise, &brake, &stemTarget })
        addAndMakeVisible (*k);

    for (auto* b : { &cueButton, &syncButton, &loopButton, &playButton })
        b->setTextHeight (14.0f);
    for (auto* b : { &setCueButton, &nextBeat, &nextBar })
        b->setTextHeight (9.5f);
    cueButton.setShowIcon (false);
    syncButton.setShowIcon (false);
    loopButton.setShowIcon (false);
    loopButton.setMenuChevron (true);
    playButton.setStrong (true);
    playButton.setAccent (deckColour);
    playButton.setLitColour (deckColour);
    syncButton.setLitColour (Theme::transport);
    loopButton.setLitColour (Theme::ledGreen);
    nextBeat.setLitColour (Theme::transport);
    nextBar.setLitColour (Theme::transport);

    cueButton.setTooltip (
        "Cue: back to the cue point (the first beat until you set one); while playing it jumps there and keeps playing");
    cueButton.onClick = [this] { decks.transport.cue (deck); };
    syncButton.setTooltip ("Sync: tap to match the other deck's tempo and beat. Hold it (or Shift-click) to keep it on: it "
                           "follows the other deck's tempo until you move the pitch or tap Sync again.");
    // Sync listens to state changes instead of clicks because tempo needs the press and the
    // release as separate events.
    syncButton.onStateChange = [this] { syncStateChanged(); };
    loopButton.setTooltip (
        "Loop: click to loop this many beats (click again to leave it); the arrow picks 1, 2, 4, 8 or 16 beats");
    loopButton.onClick = [this] {
        // onClick carries no position, so the pointer is asked where it is to tell the arrow from
        // the rest of the button.
        const auto pointer = loopButton.getMouseXYRelative();
        if (inLoopArrow (pointer.x, loopButton.getWidth()))
            showLoopMenu();
        else
            decks.loops.toggleLoop (deck, loopBeats);
    };
    playButton.setTooltip ("Play / pause");
    playButton.onClick = [this] { decks.transport.togglePlay (deck); };
    setCueButton.setTooltip ("Set cue: drag the waveform to the spot you want, then click here. Cue returns to it from now on "
                             "(it's saved with the track)");
    setCueButton.onClick = [this] { decks.transport.setCue (deck); };
    nextBeat.setTooltip ("Play on next beat: starts this deck exactly on the other deck's next beat (press again to cancel)");
    nextBeat.onClick = [this] { decks.transport.playOnNextBeat (deck, false); };
    nextBar.setTooltip ("Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest downbeat, "
                        "so the bars line up (press again to cancel)");
    nextBar.onClick = [this] { decks.transport.playOnNextBeat (deck, true); };
    for (auto* b : { &cueButton, &syncButton, &loopButton, &playButton, &setCueButton, &nextBeat, &nextBar })
        addAndMakeVisible (*b);

    // Clamping guards against a bad stored value: 0 becomes 1 and 40 becomes 16. A value in
    // between, such as 3, is kept, though no entry of the loop menu is then ticked.
    loopBeats = juce::jlimit (1, 16, decks.settings.getIntValue ("decks.loopBeats", 4));
    Theme::markPanel (*this, 16.0f);
    Theme::setPanelGlow (*this, deckColour);
    // Clicking a control leaves the keyboard with the screen, so the deck shortcuts
    // (Space among them) keep working after a mouse click.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
    // padKinds is still empty, so this call finds a difference and lays the panel out. resized
    // dereferences the pads, hot cue keys and effect keys, which is why they must exist by now.
    updatePadKinds();
    setSize (650, 420);
    resized();
}

DeckPanel::~DeckPanel() = default;

void DeckPanel::setInsertSlot (std::unique_ptr<juce::Component> slot)
{
    // The old slot leaves the child list before the assignment below destroys it.
    if (insertSlot != nullptr)
        removeChildComponent (insertSlot.get());
    insertSlot = std::move (slot);
    if (insertSlot != nullptr)
        addAndMakeVisible (*insertSlot);
    // The panel's size hasn't changed, so JUCE won't call this by itself, and the new slot would
    // stay without bounds.
    resized();
}

const Deck& DeckPanel::engineDeck() const
{
    return decks.model.engineDeck (deck);
}

void DeckPanel::syncStateChanged()
{
    // A shift-press switches sync lock; its release does nothing more.
    const bool down = syncButton.isDown();
    // syncDown remembers the last state seen, so a state change that is neither press nor release,
    // such as hovering, passes through both branches. Each press and release is thus reported
    // once.
    if (down && ! syncDown)
    {
        syncDown = true;
        // Shift is sampled at the press and kept. Letting go of Shift before the mouse button must
        // not turn a lock press into a tap.
        syncShiftPress = juce::ModifierKeys::currentModifiers.isShiftDown();
        decks.tempo.syncDown (deck, syncShiftPress);
    }
    else if (! down && syncDown)
    {
        syncDown = false;
        if (! syncShiftPress)
            decks.tempo.syncUp (deck);
    }
}

void DeckPanel::setHighlight (bool on)
{
    if (highlight != on)
    {
        highlight = on;
        repaint();
    }
}

void DeckPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop ends the drag, so the frame is cleared here instead of waiting for an exit call.
    setHighlight (false);
    // A deck holds one track: with several files dropped, the first is loaded and the others are
    // ignored.
    if (! files.isEmpty())
        decks.loader.loadFile (juce::File (files[0]), deck);
    repaint();
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("track:");
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    setHighlight (false);
    // The id is what lies between "track:" and the first comma, or the end when there is none:
    // "track:42,43" gives "42". A bare "track:" gives an empty id and loads nothing.
    const auto id =
        details.description.toString().fromFirstOccurrenceOf ("track:", false, false).upToFirstOccurrenceOf (",", false, false);
    if (id.isNotEmpty())
        decks.loader.userLoad (id, deck);
    repaint();
}

void DeckPanel::showLoopMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Loop length");
    for (int n : { 1, 2, 4, 8, 16 })
        menu.addItem (juce::String (n) + (n == 1 ? " beat" : " beats"), true, n == loopBeats, [this, n] {
            loopBeats = n;
            decks.settings.setValue ("decks.loopBeats", n);
            // The loop is looked up when the entry is picked, as it may have changed while the
            // menu was open. A running beat loop of another length is switched to the new one:
            // with 4 running, picking 8 calls toggleLoop with 8. Picking 4 again is skipped, since
            // a toggle at the same length would leave the loop, and a loop set by hand keeps its
            // ends.
            const auto& loop = decks.loops.state (deck);
            if (loop.loopStart.has_value() && loop.beatLoop && loop.loopBeats != n)
                decks.loops.toggleLoop (deck, n);
            refresh (0);
        });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopButton));
}

void DeckPanel::showEchoMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Echo length");
    // Each entry captures its own length by value because the action runs after this loop is over.
    // The tick allows for rounding in the stored length, and a length missing from the table
    // leaves the menu without a tick.
    for (double b : echoMenuLengths)
        menu.addItem (echoText (b) + (b <= 1.0 ? " beat" : " beats"), true,
                      std::abs (b - decks.mixer.state (deck).echoBeats) < 1e-6, [this, b] {
                          decks.mixer.setEchoBeats (deck, b);
                          refresh (0);
                      });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&echoKey));
}

void DeckPanel::preparePictures()
{
    jog.prepare (PixelPicture::expectedScale (jog));
    // Size, key 0 and shapes are the same as those paint gives background.draw; if they differ,
    // the picture made ahead doesn't match what paint asks for. resized clears it, so call this
    // after layout.
    background.prepare (getLocalBounds(), PixelPicture::expectedScale (*this), 0, faceShapes());
}
