#include "decks_ui/DeckPanel.h"
#include "audio/DeckEngine.h"
#include "core/UsageEvents.h"
#include "library_ui/ArtworkDrawing.h"
#include "library_ui/LibraryDrawing.h"
#include "stems/StemService.h"
#include <cmath>

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

constexpr double echoMenuLengths[] = { 0.5, 0.75, 1.0, 2.0 };
constexpr uint32_t syncHoldMilliseconds = 600;
}

//==============================================================================
double DeckPanel::pitchForFader (double v, double r) noexcept
{
    const double p = (0.5 - v) * 2.0 * r;
    return std::abs (p) < 0.02 * r ? 0.0 : p;
}

int DeckPanel::nextJumpSize (int size) noexcept
{
    switch (size)
    {
        case 1: return 4;
        case 4: return 16;
        case 16: return 32;
        default: return 1;
    }
}

double DeckPanel::nextPitchRange (double r) noexcept
{
    if (r == 8.0)
        return 16.0;
    if (r == 16.0)
        return 50.0;
    return 8.0;
}

bool DeckPanel::inLoopArrow (int x, int bw) noexcept
{
    const int zone = juce::jmin (36, (int) std::floor (0.3 * bw));
    return x > bw - zone;
}

juce::String DeckPanel::echoText (double b)
{
    if (std::abs (b - 0.25) < 1e-6)
        return utf8 ("\xc2\xbc");
    if (std::abs (b - 0.5) < 1e-6)
        return utf8 ("\xc2\xbd");
    if (std::abs (b - 0.75) < 1e-6)
        return utf8 ("\xc2\xbe");
    if (b == std::floor (b))
        return juce::String ((juce::int64) b);
    return juce::String::formatted ("%.2g", b);
}

uint32_t DeckPanel::nextStemMask (uint32_t mask, int s) noexcept
{
    if (mask == 0)
        return 1u;
    int k = 0;
    while (((mask >> k) & 1u) == 0)
        ++k;
    return k + 1 < s ? (1u << (k + 1)) : 0u;
}

//==============================================================================
DeckPanel::DeckPanel (LiveDecks& d, int index)
    : deck (index), decks (d),
      pitchRange (utf8 ("\xc2\xb1") + "8", Theme::labelDim),
      echoKey ("3/4", Theme::ledGreen),
      loopIn ("IN", Theme::ledGreen), loopOut ("OUT", Theme::ledGreen), reloop ("RELOOP", Theme::ledGreen),
      jumpBack ("<", Theme::ledGreen), jumpForward (">", Theme::ledGreen), jumpSize ("4", Theme::ledGreen),
      slip ("SLIP", Theme::fx), quantise ("Q", Theme::fx), brake ("BRAKE", Theme::fx), stemTarget ("ALL", Theme::fx),
      cueButton ("Cue", Icons::SkipBack, Theme::transport), syncButton ("Sync", Icons::Link, Theme::transport),
      playButton ("Play", Icons::Play, Theme::transport), setCueButton ("Set cue", Icons::Record, Theme::fx),
      nextBeat ("Next beat", Icons::ArrowRight, Theme::transport), nextBar ("Next bar", Icons::Block, Theme::transport),
      loopButton ("Loop 4", Icons::Circle, Theme::ledGreen),
      deckColour (index == 0 ? Theme::deckA : Theme::deckB)
{
    setComponentID (index == 0 ? "deck_a" : "deck_b");
    auto& s = decks.decks[(size_t) deck];
    const char* padNames[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    for (int j = 0; j < 6; ++j)
    {
        auto pad = std::make_unique<StemPad> (padNames[j], deckColour);
        pad->inset = 1.5f;
        pad->setTooltip ("Tap to mute this stem, hold to hear it alone");
        pad->onPress = [this, j] {
            if (decks.track (deck) != nullptr)
                decks.stemPadDown (deck, j);
        };
        pad->onRelease = [this, j] { padReleased (j); };
        addChildComponent (*pad);
        pads[(size_t) j] = std::move (pad);
    }

    jog.colour = deckColour;
    jog.onTouch = [this] (bool down) { jogTouched (down); };
    jog.onTurn = [this] (double degrees, double arc) { jogTurned (degrees, arc); };
    addAndMakeVisible (jog);

    pitchFader.capColour = deckColour;
    pitchFader.defaultValue = 0.5;
    pitchFader.setTooltip ("Pitch: drag to change the tempo, double-click for 0 %");
    pitchFader.onChange = [this] (double v) {
        decks.setPitch (deck, pitchForFader (v, decks.decks[(size_t) deck].pitchRange));
    };
    addAndMakeVisible (pitchFader);

    pitchRange.fontSize = 12.0f;
    pitchRange.setTooltip ("Pitch range: 8, 16 or 50 %");
    pitchRange.onClick = [this] {
        auto& st = decks.decks[(size_t) deck];
        st.pitchRange = nextPitchRange (st.pitchRange);
        decks.savePrefs();
        refresh (0);
    };
    addAndMakeVisible (pitchRange);

    for (int n = 0; n < 8; ++n)
    {
        auto key = std::make_unique<KeyButton> (juce::String (n + 1), Theme::fx);
        key->fontSize = 12.0f;
        key->setTooltip ("Hot cue " + juce::String (n + 1) + ": click to set or jump, right-click to clear");
        key->isLit = [this, n] { return decks.decks[(size_t) deck].hotCues[(size_t) n].has_value(); };
        key->onClick = [this, n] { decks.hotCue (deck, n); };
        auto* raw = key.get();
        key->onRightClick = [this, n, raw] {
            juce::PopupMenu menu;
            menu.addItem ("Clear cue", decks.decks[(size_t) deck].hotCues[(size_t) n].has_value(), false,
                          [this, n] { decks.clearCue (deck, n); });
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (raw));
        };
        addAndMakeVisible (*key);
        hotCueKeys[(size_t) n] = std::move (key);
    }

    const char* effectNames[] = { "ECHO", "REVERB", "CRUSH" };
    const char* effectTips[] = { "Echo: beat-synced repeats (on or off; use with Reverb and Crush)", "Reverb: hall reverb (on or off)",
                                 "Crush: lo-fi bit crusher (on or off)" };
    const char* amountTips[] = { "Echo amount: level and feedback of the repeats", "Reverb amount", "Crush amount" };
    for (int i = 0; i < 3; ++i)
    {
        auto key = std::make_unique<KeyButton> (effectNames[i], Theme::fx);
        key->tracking = 0.5f;
        key->setTooltip (effectTips[i]);
        key->isLit = [this, i] { return decks.decks[(size_t) deck].effectOn[(size_t) i]; };
        key->onClick = [this, i] { decks.toggleEffect (deck, (Deck::Effect) (i + 1)); };
        addAndMakeVisible (*key);
        effectKeys[(size_t) i] = std::move (key);

        auto& bar = amountBars[(size_t) i];
        bar.colour = Theme::fx;
        bar.defaultValue = 0.5;
        bar.value = s.effectAmount[(size_t) i];
        bar.setTooltip (juce::String (amountTips[i]) + utf8 (" \xc2\xb7 double-click for 50%"));
        bar.onChange = [this, i] (double v) {
            decks.decks[(size_t) deck].effectAmount[(size_t) i] = juce::jlimit (0.0, 1.0, v);
            pushEffects();
        };
        addAndMakeVisible (bar);
    }

    echoKey.fontSize = 12.0f;
    echoKey.menuArrow = true;
    echoKey.setTooltip ("Echo length in beats, following the deck's tempo");
    echoKey.onClick = [this] { showEchoMenu(); };
    addAndMakeVisible (echoKey);

    amountKnob.maxDiameter = 26.0f;
    amountKnob.accent = deckColour;
    amountKnob.setTooltip ("Effect amount: sets the effects that are on (all three when none are)");
    amountKnob.onChange = [this] (double v) {
        auto& st = decks.decks[(size_t) deck];
        const bool any = st.effectOn[0] || st.effectOn[1] || st.effectOn[2];
        for (size_t i = 0; i < 3; ++i)
            if (! any || st.effectOn[i])
                st.effectAmount[i] = juce::jlimit (0.0, 1.0, v);
        pushEffects();
    };
    addAndMakeVisible (amountKnob);

    cueKey.setTooltip ("Listen to this deck in your headphones (the mixer's CUE)");
    cueKey.isOn = [this] { return decks.cueOn[(size_t) deck]; };
    cueKey.isAvailable = [this] { return decks.engine.cueRunning(); };
    cueKey.onClick = [this] { decks.toggleCue (deck); };
    addAndMakeVisible (cueKey);

    for (auto* k : { &loopIn, &loopOut, &reloop, &jumpSize, &slip, &quantise, &brake })
        k->fontSize = 11.0f;
    jumpBack.fontSize = jumpForward.fontSize = 13.0f;
    stemTarget.fontSize = 9.0f;
    stemTarget.menuArrow = true;

    loopIn.setTooltip ("Loop in: marks where a loop starts (then press OUT)");
    loopIn.isLit = [this] { return decks.decks[(size_t) deck].loopIn.has_value(); };
    loopIn.onClick = [this] {
        const auto* t = decks.track (deck);
        if (t == nullptr)
            return;
        double position = engineDeck().position();
        if (const auto grid = t->grid(); grid && decks.quantize)
            position = grid->beatTime (std::round (grid->beatAt (position)));
        decks.decks[(size_t) deck].loopIn = position;
        decks.decks[(size_t) deck].status = "Loop in: press Loop out to close the loop";
        decks.decks[(size_t) deck].statusTime = juce::Time::getMillisecondCounter();
    };
    loopOut.setTooltip ("Loop out: closes the loop here (press again to leave it)");
    loopOut.isLit = [this] {
        const auto& st = decks.decks[(size_t) deck];
        return st.loopStart.has_value() && st.loopEnd.has_value();
    };
    loopOut.onClick = [this] { decks.loopOut (deck); };
    reloop.setTooltip ("Reloop / exit: leaves the loop, or turns the last one back on");
    reloop.isLit = [this] { return decks.decks[(size_t) deck].loopStart.has_value(); };
    reloop.onClick = [this] { decks.reloop (deck); };
    jumpBack.setTooltip ("Beat jump back (keeps the beat)");
    jumpBack.onClick = [this] { decks.beatJump (deck, -decks.decks[(size_t) deck].beatJumpBeats); };
    jumpForward.setTooltip ("Beat jump forward (keeps the beat)");
    jumpForward.onClick = [this] { decks.beatJump (deck, decks.decks[(size_t) deck].beatJumpBeats); };
    jumpSize.setTooltip ("Beat jump size: 1, 4, 16 or 32 beats");
    jumpSize.onClick = [this] {
        auto& st = decks.decks[(size_t) deck];
        st.beatJumpBeats = nextJumpSize (st.beatJumpBeats);
        st.status = "Beat jump: " + juce::String (st.beatJumpBeats) + (st.beatJumpBeats == 1 ? " beat" : " beats");
        st.statusTime = juce::Time::getMillisecondCounter();
        refresh (0);
    };
    slip.setTooltip ("Slip: the track keeps playing underneath loops; leaving the loop drops you back where it would be");
    slip.isLit = [this] { return decks.decks[(size_t) deck].slip; };
    slip.onClick = [this] {
        auto& st = decks.decks[(size_t) deck];
        st.slip = ! st.slip;
        if (! st.slip)
            st.slipActive = false;
        st.status = st.slip ? "Slip on: leaving a loop returns to where the track would be" : "Slip off";
        st.statusTime = juce::Time::getMillisecondCounter();
    };
    quantise.setTooltip ("Quantise (both decks): hot cues, loops and Loop in / out snap to the beat");
    quantise.isLit = [this] { return decks.quantize; };
    quantise.onClick = [this] {
        decks.quantize = ! decks.quantize;
        decks.savePrefs();
    };
    brake.setTooltip ("Brake: a vinyl stop (the track slows to a halt)");
    brake.onClick = [this] {
        auto& e = engineDeck();
        if (! e.isPlaying())
            return;
        Deck::Command c;
        c.type = Deck::CommandType::brake;
        c.value = 1.0;
        c.deckIndex = deck;
        e.post (c);
        e.recordOptimistic (std::nullopt, false);
        decks.decks[(size_t) deck].playing = false;
        Analytics::event ("deck_brake");
    };
    stemTarget.setTooltip ("Which stems the filter and effects act on: All, or one stem (echo on the vocals only, crush on the drums...)");
    stemTarget.isLit = [this] { return engineDeck().controls().fxMask.load() != 0; };
    stemTarget.onClick = [this] {
        auto& e = engineDeck();
        auto& st = decks.decks[(size_t) deck];
        const auto& kinds = e.voiceKinds();
        if (! e.stemMode() || kinds.empty())
        {
            st.status = "Effects on one stem need the track's stems";
            st.statusTime = juce::Time::getMillisecondCounter();
            return;
        }
        const uint32_t mask = nextStemMask (e.controls().fxMask.load(), (int) kinds.size());
        e.controls().fxMask.store (mask);
        juce::String name = "All";
        for (int k = 0; k < (int) kinds.size(); ++k)
            if (mask == (1u << k))
                name = ombrex::stemShortName (kinds[(size_t) k]);
        st.status = "Filter and effects on: " + name;
        st.statusTime = juce::Time::getMillisecondCounter();
        stemTarget.label = name.toUpperCase();
        stemTarget.repaint();
    };
    for (auto* k : { &loopIn, &loopOut, &reloop, &jumpBack, &jumpForward, &jumpSize, &slip, &quantise, &brake, &stemTarget })
        addAndMakeVisible (*k);

    for (auto* b : { &cueButton, &syncButton, &loopButton, &playButton })
        b->textHeight = 14.0f;
    for (auto* b : { &setCueButton, &nextBeat, &nextBar })
        b->textHeight = 9.5f;
    cueButton.showIcon = syncButton.showIcon = loopButton.showIcon = false;
    loopButton.menuChevron = true;
    playButton.strong = true;
    playButton.accent = deckColour;
    playButton.litColour = deckColour;
    syncButton.litColour = Theme::transport;
    loopButton.litColour = Theme::ledGreen;
    nextBeat.litColour = nextBar.litColour = Theme::transport;

    cueButton.setTooltip ("Cue: back to the cue point (the first beat until you set one); while playing it jumps there and keeps playing");
    cueButton.onClick = [this] { decks.cue (deck); };
    syncButton.setTooltip ("Sync: tap to match the other deck's tempo and beat. Hold it (or Shift-click) to keep it on: it "
                           "follows the other deck's tempo until you move the pitch or tap Sync again.");
    syncButton.onStateChange = [this] { syncStateChanged(); };
    loopButton.setTooltip ("Loop: click to loop this many beats (click again to leave it); the arrow picks 1, 2, 4, 8 or 16 beats");
    loopButton.onClick = [this] {
        const auto pointer = loopButton.getMouseXYRelative();
        if (inLoopArrow (pointer.x, loopButton.getWidth()))
            showLoopMenu();
        else
            decks.toggleLoop (deck, loopBeats);
    };
    playButton.setTooltip ("Play / pause");
    playButton.onClick = [this] { decks.togglePlay (deck); };
    setCueButton.setTooltip ("Set cue: drag the waveform to the spot you want, then click here. Cue returns to it from now on "
                             "(it's saved with the track)");
    setCueButton.onClick = [this] { decks.setCue (deck); };
    nextBeat.setTooltip ("Play on next beat: starts this deck exactly on the other deck's next beat (press again to cancel)");
    nextBeat.onClick = [this] { decks.playOnNextBeat (deck, false); };
    nextBar.setTooltip ("Play on next downbeat: starts this deck on the other deck's next bar, from its own nearest downbeat, "
                        "so the bars line up (press again to cancel)");
    nextBar.onClick = [this] { decks.playOnNextBeat (deck, true); };
    for (auto* b : { &cueButton, &syncButton, &loopButton, &playButton, &setCueButton, &nextBeat, &nextBar })
        addAndMakeVisible (*b);

    loopBeats = juce::jlimit (1, 16, decks.state.settings()->getIntValue ("decks.loopBeats", 4));
    Theme::markPanel (*this, 16.0f);
    Theme::setPanelGlow (*this, deckColour);
    // Clicking a control leaves the keyboard with the screen, so the deck shortcuts
    // (Space among them) keep working after a mouse click.
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
    updatePadKinds();
    setSize (650, 420);
    resized();
}

DeckPanel::~DeckPanel() = default;

Deck& DeckPanel::engineDeck() const
{
    return decks.engine.deck (deck);
}

void DeckPanel::pushEffects()
{
    auto& st = decks.decks[(size_t) deck];
    auto& c = engineDeck().controls();
    c.echoOn.store (st.effectOn[0]);
    c.reverbOn.store (st.effectOn[1]);
    c.crushOn.store (st.effectOn[2]);
    c.echoAmount.store ((float) juce::jlimit (0.0, 1.0, st.effectAmount[0]));
    c.reverbAmount.store ((float) juce::jlimit (0.0, 1.0, st.effectAmount[1]));
    c.crushAmount.store ((float) juce::jlimit (0.0, 1.0, st.effectAmount[2]));
    c.echoBeats.store ((float) st.echoBeats);
}

void DeckPanel::syncStateChanged()
{
    const bool down = syncButton.isDown();
    auto& st = decks.decks[(size_t) deck];
    auto& press = decks.syncPresses[(size_t) deck];
    if (down && ! syncDown)
    {
        syncDown = true;
        syncShiftPress = juce::ModifierKeys::currentModifiers.isShiftDown();
        if (syncShiftPress)
        {
            decks.setSyncLock (deck, ! st.syncLock);
            return;
        }
        press.time = juce::Time::getMillisecondCounter();
        press.longPressHandled = false;
        press.held = true;
        if (! st.syncLock)
            decks.sync (deck);
    }
    else if (! down && syncDown)
    {
        syncDown = false;
        if (syncShiftPress)
            return;
        press.held = false;
        if (press.longPressHandled)
            press.longPressHandled = false;
        else if (st.syncLock && juce::Time::getMillisecondCounter() - press.time < syncHoldMilliseconds)
            decks.setSyncLock (deck, false);
    }
}

void DeckPanel::padReleased (int j)
{
    if (decks.track (deck) == nullptr)
    {
        decks.stemPadTokens[(size_t) deck][(size_t) j] = 0;
        return;
    }
    decks.stemPadUp (deck, j);
}

void DeckPanel::jogTouched (bool down)
{
    if (decks.track (deck) == nullptr)
        return;
    auto& e = engineDeck();
    // The platter held by the pointer stops the record; letting go plays on.
    if (down && e.isPlaying())
    {
        heldByJog = true;
        e.pause();
    }
    else if (! down && heldByJog)
    {
        heldByJog = false;
        if (e.currentMedia() != nullptr)
            e.play();
    }
}

void DeckPanel::jogTurned (double degrees, double arc)
{
    if (decks.track (deck) == nullptr)
        return;
    decks.decks[(size_t) deck].platterAngle += degrees;
    if (engineDeck().isPlaying())
        decks.jog (deck, arc * 0.5);
    else
        engineDeck().scrub (arc * 0.004);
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
    setHighlight (false);
    if (! files.isEmpty())
        decks.loadFile (juce::File (files[0]), deck);
    repaint();
}

bool DeckPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("track:");
}

void DeckPanel::itemDropped (const SourceDetails& details)
{
    setHighlight (false);
    const auto id = details.description.toString().fromFirstOccurrenceOf ("track:", false, false).upToFirstOccurrenceOf (",", false, false);
    if (id.isNotEmpty())
        decks.userLoad (id, deck);
    repaint();
}

void DeckPanel::showLoopMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Loop length");
    for (int n : { 1, 2, 4, 8, 16 })
        menu.addItem (juce::String (n) + (n == 1 ? " beat" : " beats"), true, n == loopBeats, [this, n] {
            loopBeats = n;
            decks.state.settings()->setValue ("decks.loopBeats", n);
            const auto& st = decks.decks[(size_t) deck];
            if (st.loopStart.has_value() && st.beatLoop && st.loopBeats != n)
                decks.toggleLoop (deck, n);
            refresh (0);
        });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopButton));
}

void DeckPanel::showEchoMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Echo length");
    for (double b : echoMenuLengths)
        menu.addItem (echoText (b) + (b <= 1.0 ? " beat" : " beats"), true,
                      std::abs (b - decks.decks[(size_t) deck].echoBeats) < 1e-6, [this, b] {
                          decks.decks[(size_t) deck].echoBeats = b;
                          pushEffects();
                          refresh (0);
                      });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&echoKey));
}
