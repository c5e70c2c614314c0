/*
 * Shows and operates the two-deck mixer: channel strips, crossfader, headphone, recording,
 * broadcast and microphone controls. User input goes through each control's callback straight to a
 * controller in decks, which holds the real state. refresh() runs the other way: it copies that
 * state into the controls, so changes made elsewhere show up too, and repaints mostly just what
 * looks different from last time. The LED and microphone meters are painted by the panel itself
 * from areas that resized() sets, so layout has to come before refreshing. The static face is kept
 * as a picture and cleared on each layout.
 */
#include "decks_ui/MixerPanel.h"
#include "audio/DeckEngine.h"
#include "broadcast/BroadcastController.h"
#include "decks/HeadphoneCue.h"
#include "decks/Microphones.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/Tempo.h"
#include "decks_ui/DeckShortcuts.h"
#include <cmath>

MixerPanel::Strip::Strip (juce::Colour colour)
{
    for (auto* k : { &hi, &mid, &low, &filter })
    {
        k->setAccent (colour);
        k->setDefaultValue (0.0);
        k->setMaxDiameter (32.0f);
        k->setTooltip (k->getLabel() + ": drag to turn, double-click to reset");
    }
    filter.setTooltip ("Filter: left = low-pass, right = high-pass; double-click to reset");
    fader.setCapColour (colour);
    fader.setTicks (true);
    // No callback is attached yet, so this value doesn't reach the mixer. The refresh at the end
    // of the panel's constructor replaces it with the mixer's own volume.
    fader.setValue (0.85);
    fader.setTooltip ("Channel fader");
    cue.setTooltip ("Listen to this channel in your headphones");
}

MixerPanel::MixerPanel (const Parts& d) : decks (d), strips { Strip (Theme::deckA), Strip (Theme::deckB) }
{
    setComponentID ("mixer");
    for (int deck = 0; deck < 2; ++deck)
    {
        auto& s = strips[(size_t) deck];
        using Band = live::Mixer::Band;
        s.hi.onChange = [this, deck] (double v) { decks.mixer.setEq (deck, Band::high, v); };
        s.mid.onChange = [this, deck] (double v) { decks.mixer.setEq (deck, Band::mid, v); };
        s.low.onChange = [this, deck] (double v) { decks.mixer.setEq (deck, Band::low, v); };
        s.filter.onChange = [this, deck] (double v) { decks.mixer.setFilter (deck, v); };
        s.fader.onChange = [this, deck] (double v) { decks.mixer.setVolume (deck, v); };
        s.cue.setOnWhen ([this, deck] { return decks.headphones.cueOn (deck); });
        s.cue.setAvailableWhen ([this] { return decks.headphones.available(); });
        s.cue.onClick = [this, deck] { decks.headphones.toggleCue (deck); };
        // Both strips' controls share their tooltips; a title that starts as the tooltip
        // does tells the decks apart and finds the same control by the tooltip's words.
        const juce::String ofDeck (deck == 0 ? " (deck A)" : " (deck B)");
        s.hi.setTitle ("Hi" + ofDeck);
        s.mid.setTitle ("Mid" + ofDeck);
        s.low.setTitle ("Low" + ofDeck);
        s.filter.setTitle ("Filter" + ofDeck);
        s.fader.setTitle ("Channel fader" + ofDeck);
        s.cue.setTitle ("Listen to this channel in your headphones" + ofDeck);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &s.hi, &s.mid, &s.low, &s.filter, &s.fader, &s.cue })
            addAndMakeVisible (*c);
    }

    keyLock.setIcon (Icons::Lock);
    keyLock.setKeyColour (Theme::fx);
    keyLock.setTooltip ("Key lock: change tempo without changing pitch");
    keyLock.onClick = [this] {
        // One key serves both decks. If only one deck is locked, the first click locks both; a
        // click with both locked unlocks both. refresh() lights the key by the same test.
        const bool on = ! (decks.tempo.state (0).keyLock && decks.tempo.state (1).keyLock);
        for (int deck = 0; deck < 2; ++deck)
            decks.tempo.setKeyLock (deck, on);
    };
    record.setIcon (Icons::Record);
    record.setKeyColour (Theme::actionRed);
    record.setTooltip ("Record the set: saves the master as a WAV in " + live::SetRecording::recordingsFolder().getFullPathName()
                       + ", with a tracklist, and can open what you played as a mix in the mix editor");
    record.onClick = [this] { decks.recording.toggleRecording(); };

    faderFX.setFontSize (9.0f);
    tempoBlend.setFontSize (9.0f);
    live.setFontSize (10.0f);
    mic.setFontSize (10.0f);
    mic2.setFontSize (10.0f);
    talk.setFontSize (10.0f);
    faderFX.setTooltip (
        "Crossfader stem effect: as the crossfader crosses the middle the decks swap their bass, or their drums, or "
        "the outgoing vocal leaves before the new one comes in (needs stems). Click to change.");
    faderFX.setLitWhen ([this] { return decks.mixer.faderFX() != 0; });
    faderFX.onClick = [this] {
        decks.mixer.cycleFaderFX();
        // Shows the new mode's label at once instead of at the next frame.
        refresh (0);
    };
    tempoBlend.setTooltip (
        "Tempo blend: the tempo glides from deck A's to deck B's as you move the crossfader, so the mix ends at "
        "the new track's own tempo (both decks playing)");
    tempoBlend.setLitWhen ([this] { return decks.tempo.tempoBlend(); });
    tempoBlend.onClick = [this] { decks.tempo.setTempoBlend (! decks.tempo.tempoBlend()); };
    live.setTooltip (
        "Go live: stream the master (and your camera) to Twitch, YouTube, Kick, Mixcloud, Icecast or any RTMP server. "
        "With nothing set up yet it opens the broadcast settings, as Broadcast Live in the top bar does.");
    live.onClick = [this] { decks.broadcaster.toggle(); };

    cueMix.setMaxDiameter (28.0f);
    phones.setMaxDiameter (28.0f);
    cueMix.setTooltip (juce::String (juce::CharPointer_UTF8 ("Headphones: cued channels \xe2\x86\x94 master")));
    // The controller gets a value held to 0 to 1, whatever the knob reports.
    cueMix.onChange = [this] (double v) { decks.headphones.setCueMix (juce::jlimit (0.0, 1.0, v)); };
    phones.setTooltip ("Headphone volume");
    phones.onChange = [this] (double v) { decks.headphones.setCueVolume (juce::jlimit (0.0, 1.0, v)); };

    crossfader.setCapColour (Theme::actionRed);
    crossfader.onChange = [this] (double v) { decks.mixer.setCrossfader (v); };

    // The keys named here come from the shortcut table, so the tooltip and the help agree.
    mic.setTooltip ("Microphone on / off (" + DeckShortcuts::keys (DeckShortcuts::Topic::microphone)
                    + "). Talkover lowers the music while you speak, and the mic goes into recordings and broadcasts. "
                      "Right-click for the microphone settings");
    talk.setTooltip ("Hold to lower the music while you talk (keyboard: " + DeckShortcuts::keys (DeckShortcuts::Topic::talk)
                     + "). With a mic on, talkover also does it by itself while you speak");
    mic.setLitWhen ([this] { return decks.microphones.mic (0).on; });
    mic.onClick = [this] { decks.microphones.setMicOn (0, ! decks.microphones.mic (0).on); };
    mic2.setTooltip ("Second microphone on / off");
    mic2.setLitWhen ([this] { return decks.microphones.mic (1).on; });
    mic2.onClick = [this] { decks.microphones.setMicOn (1, ! decks.microphones.mic (1).on); };
    // A right-click opens the microphone settings and never switches a microphone on.
    for (auto* key : { &mic, &mic2 })
        key->onRightClick = [this] {
            if (decks.openSettings)
                decks.openSettings ("General:find=Microphone");
        };
    // Lights for a held talk and also when talkover is lowering the music by itself: with a
    // microphone on, a gain below 0.9 counts as lowered. The margin keeps a gain resting near 1
    // from lighting the key.
    talk.setLitWhen ([this] {
        return decks.microphones.isTalkHeld()
            || (decks.microphones.anyOn() && decks.model.engine().talkover().gain.load() < 0.9f);
    });
    // JUCE reports a state change for hovering as well as for pressing, so the callback passes on
    // only a down state that differs from what the controller holds.
    talk.onStateChange = [this] {
        const bool down = talk.isDown();
        if (down != decks.microphones.isTalkHeld())
            decks.microphones.setTalk (down);
    };
    micLevel.setBarColour (Theme::actionRed);
    micLevel.setDefaultValue (0.8);
    micLevel.setTooltip ("Microphone level (double-click: back to unity)");
    micLevel.onChange = [this] (double v) { decks.microphones.setLevel (0, v); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &keyLock, &record, &faderFX, &tempoBlend, &live, &cueMix,
                                                                        &phones, &crossfader, &mic, &talk, &micLevel })
        addAndMakeVisible (*c);
    // Added without being made visible: resized() decides that from mic2Shown, which refresh()
    // takes from the controller.
    addChildComponent (mic2);
    // Clicking a control leaves the keyboard with the screen (see DeckPanel).
    for (auto* child : getChildren())
        child->setWantsKeyboardFocus (false);
    setSize (260, 420);
    resized();
    // Needs the layout above, because micBar() measures in the width of micMeter. Frame 0 falls in
    // the lit half of the record key's blink.
    refresh (0);
}

// Takes ownership of the strip and lets go of the earlier one, which is detached from the panel
// before it is destroyed. A null strip leaves the slot empty. The closing resized() gives the new
// strip its bounds.
void MixerPanel::setLooperSlot (std::unique_ptr<juce::Component> strip)
{
    if (looperSlot != nullptr)
        removeChildComponent (looperSlot.get());
    looperSlot = std::move (strip);
    if (looperSlot != nullptr)
        addAndMakeVisible (*looperSlot);
    resized();
}

MixerPanel::~MixerPanel() = default;

juce::String MixerPanel::faderFXLabel (int mode)
{
    switch (mode)
    {
        case 1:
            return "XF: BASS SWAP";
        case 2:
            return "XF: VOCAL CUT";
        case 3:
            return "XF: DRUM SWAP";
        // Covers mode 0 and any number without a label of its own.
        default:
            return "XF: OFF";
    }
}

// holdPeak() stops a falling peak exactly at the level, so the comparison turns false once the
// fall is over and the meters ask for no more frames.
bool MixerPanel::waitsForTicks() const noexcept
{
    // A peak above its meter's level still falls; the level itself moves only while the
    // decks' controller ticks, which wakes the screen.
    return peaks[0] > decks.model.deck (0).level || peaks[1] > decks.model.deck (1).level || ! micShown.rests();
}

// Time is counted in calls, not seconds: the peak stands for about 60 calls, then drops 0.02 per
// call, so a fall from 1 to silence takes about 50 more. A level that reaches the peak again, even
// just equalling it, restarts the hold. Calling this more often than once a frame speeds the fall
// up.
void MixerPanel::holdPeak (float level, float& peak, float& hold) noexcept
{
    if (level >= peak)
    {
        peak = level;
        hold = 1.0f;
        return;
    }
    hold -= 1.0f / 60.0f;
    if (hold <= 0.0f)
        peak = juce::jmax (level, peak - 0.02f);
}

// Turns a level and a peak into a count of lit segments and the index of the peak's segment,
// counted from the bottom. A level of 0.5 lights 14 of 28, and a peak of 0.5 gives index 13, the
// topmost of those. A peak of 0.001 or less gives -1, which matches no segment; one above 1 stays
// on segment 27.
std::pair<int, int> MixerPanel::meterLights (float level, float peak) noexcept
{
    int lit = 0;
    while (lit < 28 && level > (float) lit / 28.0f)
        ++lit;
    return { lit, peak > 0.001f ? juce::jlimit (0, 27, (int) std::ceil (peak * 28.0f) - 1) : -1 };
}

void MixerPanel::drawLEDMeter (juce::Graphics& g, juce::Rectangle<float> area, float level, float peak)
{
    // The 54 pixels are the 27 gaps of 2 between 28 segments. At a height of 202 a segment is
    // about 5.3 high. The minimum of 3 means that an area lower than 138 is overrun at the bottom.
    const float segment = juce::jmax ((area.getHeight() - 54.0f) / 28.0f, 3.0f);
    const auto [count, peakIndex] = meterLights (level, peak);
    for (int i = 27; i >= 0; --i)
    {
        const float y = area.getY() + (float) (27 - i) * (segment + 2.0f);
        // The top two segments are red, the two below them take the effects colour and the rest
        // are green. Unlit segments keep their colour, only faint.
        const auto colour = i >= 26 ? Theme::actionRed : i >= 24 ? Theme::fx : Theme::ledGreen;
        const bool lit = i < count || i == peakIndex;
        g.setColour (lit ? colour : colour.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle (area.getX(), y, area.getWidth(), segment, 1.5f);
    }
}

void MixerPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // The kept picture contains the face at its old size and the letters beside the crossfader, so
    // it can't outlive a new layout.
    background.clear();
    for (int deck = 0; deck < 2; ++deck)
    {
        auto& s = strips[(size_t) deck];
        const int x = deck == 0 ? 14 : W - 60;
        s.hi.setBounds (x, 26, 46, 54);
        s.mid.setBounds (x, 80, 46, 54);
        s.low.setBounds (x, 134, 46, 54);
        s.filter.setBounds (x, 188, 46, 54);
        s.fader.setBounds (deck == 0 ? 66 : W - 96, 26, 30, 206);
        s.cue.setBounds (deck == 0 ? 66 : W - 100, 240, 34, 26);
    }
    cueMix.setBounds (14, 248, 46, 54);
    phones.setBounds (W - 60, 248, 46, 54);
    // The gap between the two faders. In a panel 260 wide the faders end at 96 and start again at
    // 164, and the meters get 100 to 160.
    meters = { 100, 28, W - 200, 202 };
    keyLock.setBounds (W / 2 - 14, 239, 28, 28);
    record.setBounds (72, 270, 24, 24);
    recArea = { 96, 270, 30, 24 };
    live.setBounds (W - 118, 270, 52, 24);
    // Both buttons share the space between the outer knob columns. At a width of 260 this is 64,
    // which puts them at 66 to 128 and 132 to 194.
    const int w2 = (W - 132) / 2;
    faderFX.setBounds (66, 298, w2 - 2, 22);
    tempoBlend.setBounds (w2 + 68, 298, w2 - 2, 22);
    crossfader.setBounds (W / 2 - 80, 328, 160, 30);
    mic.setBounds (16, 364, 42, 22);
    // Showing MIC 2 narrows the level control from 98 to 74 and the talk key to 34, which frees
    // the place from 208 on. The meter and the talk key shift to follow, so these positions depend
    // on one another.
    micLevel.setBounds (62, 364, mic2Shown ? 74 : 98, 22);
    micMeter = { mic2Shown ? 140 : 164, 372, 26, 6 };
    if (mic2Shown)
        talk.setBounds (170, 364, 34, 22);
    else
        talk.setBounds (194, 364, W - 210, 22);
    mic2.setBounds (208, 364, W - 224, 22);
    mic2.setVisible (mic2Shown);
    if (looperSlot != nullptr)
        looperSlot->setBounds (16, 392, W - 32, H - 400);
}

// Only the record key's blink uses the frame number. Each call also advances the peak holds by one
// step, so this is meant to be called about once per frame.
void MixerPanel::refresh (int frame)
{
    for (int deck = 0; deck < 2; ++deck)
    {
        auto& s = strips[(size_t) deck];
        const auto& st = decks.mixer.state (deck);
        s.hi.setValue (st.eqHigh, false);
        s.mid.setValue (st.eqMid, false);
        s.low.setValue (st.eqLow, false);
        s.filter.setValue (st.filter, false);
        const double volume = juce::jlimit (0.0, 1.0, st.volume);
        if (s.fader.getValue() != volume)
        {
            s.fader.setValue (volume);
            s.fader.repaint();
        }
        s.cue.refresh();
        const float level = decks.model.deck (deck).level;
        // The peak is updated first so that it is never below the level when the lights are worked
        // out. The comparison is on lights, not levels: a move from 0.50 to 0.49 still lights 14
        // segments and repaints nothing.
        holdPeak (level, peaks[(size_t) deck], holds[(size_t) deck]);
        if (metersShown[(size_t) deck].show (meterLights (level, peaks[(size_t) deck])))
            repaint (meterArea (deck).getSmallestIntegerContainer());
    }
    cueMix.setValue (decks.headphones.cueMix(), false);
    phones.setValue (decks.headphones.cueVolume(), false);
    const double xf = juce::jlimit (-1.0, 1.0, decks.model.crossfader());
    if (crossfader.getValue() != xf)
    {
        crossfader.setValue (xf);
        crossfader.repaint();
    }
    const bool locked = decks.tempo.state (0).keyLock && decks.tempo.state (1).keyLock;
    if (keyLock.isLit() != locked)
    {
        keyLock.setLit (locked);
        keyLock.repaint();
    }

    // While recording, the key is lit for frames 0 to 19, dark for 20 to 39, and so on. When not
    // recording it stays dark.
    const bool recordOn = decks.model.engine().isRecording() && (frame / 20) % 2 == 0;
    if (record.isLit() != recordOn)
    {
        record.setLit (recordOn);
        record.repaint();
    }
    // The text changes at most once per recorded second, so comparing it spares a repaint on the
    // frames between.
    if (auto text = recText(); text != recShown)
    {
        recShown = std::move (text);
        repaint (recArea);
    }
    if (const auto label = faderFXLabel (decks.mixer.faderFX()); label != faderFX.label())
    {
        faderFX.setLabel (label);
        faderFX.repaint();
    }
    for (auto* k : { &tempoBlend, &mic, &mic2, &talk })
        k->refresh();
    const auto& mic1 = decks.microphones.mic (0);
    // The tolerance keeps a tiny rounding difference between the control and the controller from
    // causing a repaint each frame.
    if (std::abs (micLevel.getValue() - mic1.level) > 0.000001)
    {
        micLevel.setValue (mic1.level);
        micLevel.repaint();
    }
    if (micLevel.isActive() != mic1.on)
    {
        micLevel.setActive (mic1.on);
        micLevel.repaint();
    }
    if (mic2Shown != decks.microphones.showMic2())
    {
        // Set before resized(), which reads it to choose between the two microphone row layouts
        // and to show or hide the second key.
        mic2Shown = decks.microphones.showMic2();
        resized();
    }
    if (micShown.show (micBar()))
        repaint (micMeter);
}

// Places the two meters 3 pixels either side of the middle, each at most 16 wide. For the area
// from 100 to 160 that gives 111 to 127 for deck A and 133 to 149 for deck B.
juce::Rectangle<float> MixerPanel::meterArea (int deck) const
{
    const float half = (float) meters.getWidth() / 2.0f;
    const float mw = juce::jmin (half - 4.0f, 16.0f);
    const auto m = meters.toFloat();
    return { deck == 0 ? m.getX() + half - mw - 3.0f : m.getX() + half + 3.0f, m.getY(), mw, m.getHeight() };
}

// Packs the bar's look into one number for comparing: its width in quarter pixels plus 1, with
// 1000000 added when it is red, and 0 for no bar. At a width of 26, a level of 0.25 is 13 pixels
// and gives 53. The thresholds and the width formula must match those in paint(), or a visible
// change could go without a repaint.
int MixerPanel::micBar() const
{
    const float level = juce::jmax (decks.model.engine().mic (0).meter(), decks.model.engine().mic (1).meter());
    if (! (level > 0.001f))
        return 0;
    const float w =
        level > 1.0f ? (float) micMeter.getWidth() : juce::jmax (3.0f, (float) micMeter.getWidth() * std::sqrt (level));
    return juce::roundToInt (w * 4.0f) + 1 + (level > 0.9f ? 1000000 : 0);
}

juce::String MixerPanel::recText() const
{
    if (! decks.model.engine().isRecording())
        return "REC";
    const double rate = decks.model.engine().recordingRate();
    // A rate of 1 or less gives zero seconds, which avoids dividing by zero. Minutes don't roll
    // over into hours: 125 seconds read 2:05 and an hour reads 60:00.
    const int seconds = rate > 1.0 ? (int) ((double) decks.model.engine().recordedFrames() / rate) : 0;
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

std::function<void (juce::Graphics&)> MixerPanel::faceShapes() const
{
    // The size is captured by value, so the returned function doesn't refer back to the panel. The
    // line at 388 separates the microphone row from the looper slot, which starts at 392.
    return [w = getWidth(), h = getHeight()] (juce::Graphics& g) {
        Theme::faceplate (g, { 0.0f, 0.0f, (float) w, (float) h }, 16.0f);
        g.setColour (Theme::faceLine);
        g.fillRect (16, 388, w - 32, 1);
    };
}

void MixerPanel::preparePictures()
{
    // Uses the same bounds and shapes as the draw call in paint(); the two should stay alike so
    // that the prepared picture is the one wanted there.
    background.prepare (getLocalBounds(), PixelPicture::expectedScale (*this), 0, faceShapes());
}

void MixerPanel::paint (juce::Graphics& g)
{
    Theme::markPanel (*this, 16.0f);
    background.draw (g, getLocalBounds(), 0, faceShapes(), [this] (juce::Graphics& cg) {
        Theme::silk (cg, "Mixer", { 0.0f, 8.0f, (float) getWidth(), 12.0f }, juce::Justification::centred, Theme::label, 10.0f);
        // The letters are placed from the crossfader's bounds and so move with it. In a panel 260
        // wide it spans 50 to 210, with A at 24 to 46 and B at 214 to 236.
        const auto xf = crossfader.getBounds().toFloat();
        cg.setFont (Theme::font (20.0f, Theme::Black));
        cg.setColour (Theme::deckA);
        cg.drawText ("A", juce::Rectangle<float> (xf.getX() - 26.0f, xf.getY(), 22.0f, xf.getHeight()),
                     juce::Justification::centred);
        cg.setColour (Theme::deckB);
        cg.drawText ("B", juce::Rectangle<float> (xf.getRight() + 4.0f, xf.getY(), 22.0f, xf.getHeight()),
                     juce::Justification::centred);
    });

    // Most repaints are of one meter or one control: skip the parts they miss.
    if (g.clipRegionIntersects (recArea))
        Theme::silk (g, recText(), recArea.toFloat().withTrimmedLeft (4.0f), juce::Justification::centredLeft,
                     decks.model.engine().isRecording() ? Theme::actionRed : Theme::labelDim, 9.0f);
    for (int d = 0; d < 2; ++d)
        if (const auto area = meterArea (d); g.clipRegionIntersects (area.getSmallestIntegerContainer()))
            drawLEDMeter (g, area, decks.model.deck (d).level, peaks[(size_t) d]);
    // The rest of the method draws only the microphone meter. Anything else to be painted has to
    // go above this return, or it will be missing from repaints that don't touch the meter.
    if (! g.clipRegionIntersects (micMeter))
        return;

    const auto meter = micMeter.toFloat();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (meter, 3.0f);
    // One bar serves both microphones and shows the louder one. The level is read afresh, so it
    // may be newer than the one that led refresh() to ask for this repaint.
    const float level = juce::jmax (decks.model.engine().mic (0).meter(), decks.model.engine().mic (1).meter());
    if (level > 0.001f)
    {
        // A level just over the threshold still gets 3 pixels, so a faint signal can be seen:
        // 0.002 would otherwise be little more than 1 pixel wide.
        const float w = level > 1.0f ? meter.getWidth() : juce::jmax (3.0f, meter.getWidth() * std::sqrt (level));
        g.setColour (level > 0.9f ? Theme::actionRed : Theme::ledGreen);
        g.fillRoundedRectangle (meter.withWidth (w), 3.0f);
    }
}
