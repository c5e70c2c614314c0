// What the deck panel paints itself (header, whole-track strip, captions, status pill)
// and its refresh from the screen's 16 ms timer. Message thread.
#include "decks_ui/DeckPanel.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "decks/AutoMix.h"
#include "decks/DeckLibrary.h"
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
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Shared by statusPill, which measures the text, and paintOverChildren, which draws it. Separate
// fonts would let the pill's width drift from its text.
juce::Font statusFont()
{
    return Theme::font (11.0f, Theme::SemiBold);
}

Icons::Name stemIcon (ombrex::StemKind k)
{
    switch (k)
    {
        case ombrex::StemKind::vocals:
            return Icons::Mic;
        case ombrex::StemKind::drums:
            return Icons::Drum;
        case ombrex::StemKind::bass:
            return Icons::BassClef;
        case ombrex::StemKind::guitar:
            return Icons::Guitar;
        case ombrex::StemKind::piano:
            return Icons::Piano;
        // Takes in the "other" stem and any kind without an icon of its own.
        default:
            return Icons::Sparkle;
    }
}

// Full names for the pad's tooltip and its component title; the pad's face uses the shorter
// ombrex::stemShortName.
const char* stemLongName (ombrex::StemKind k)
{
    switch (k)
    {
        case ombrex::StemKind::vocals:
            return "Vocals";
        case ombrex::StemKind::drums:
            return "Drums";
        case ombrex::StemKind::bass:
            return "Bass";
        case ombrex::StemKind::guitar:
            return "Guitar";
        case ombrex::StemKind::piano:
            return "Piano";
        default:
            return "Other";
    }
}
}

void DeckPanel::resized()
{
    const int w = getWidth();
    const bool mirrored = deck == 1;
    // Both cached pictures were drawn for the old layout, so they are dropped before anything is
    // placed. This method also runs at an unchanged size, from updatePadKinds and setInsertSlot.
    background.clear();
    waveformImage.clear();

    // The 128 px are 58 on the left, 16 on the right and three gaps of 18. At w = 650 each key
    // gets 522 / 4 = 130 px. Play takes the rounding remainder: it starts at 502, is 132 wide and
    // ends at 634, exactly 16 px from the edge.
    const int q = (w - 128) / 4;
    cueButton.setBounds (58, 118, q, 42);
    syncButton.setBounds (58 + (q + 18), 118, q, 42);
    loopButton.setBounds (58 + 2 * (q + 18), 118, q, 42);
    playButton.setBounds (58 + 3 * (q + 18), 118, w - 74 - 3 * (q + 18), 42);
    cueKey.setBounds (w - 44, 14, 30, 30);

    // Four blocks in a band 650 px wide, narrower with a smaller jog wheel in a narrower
    // panel; deck B mirrors the blocks, never their insides.
    const int jogSize = juce::jlimit (226 - (650 - narrowestWidth), 226, w - (650 - 226));
    // In a panel wider than 650 the wheel stays at 226, and a centres the band: at w = 750 it is
    // 50.
    const int band = 650 - 226 + jogSize, a = (w - band) / 2;
    // Mirroring turns a block's left edge into its distance from the right. At 650 px the loop
    // keys' block sits at x = 16 on deck A and at 650 - 16 - 56 = 578 on deck B. Positions inside
    // a block are added afterwards and so keep their order.
    auto block = [&] (int x, int width) { return mirrored ? w - x - width : x; };
    const int L = block (a + 16, 56), J = block (a + 79, jogSize), P = block (a + 90 + jogSize, 60),
              R = block (a + 166 + jogSize, 242);

    loopIn.setBounds (L, 184, 56, 26);
    loopOut.setBounds (L, 217, 56, 26);
    reloop.setBounds (L, 250, 56, 26);
    jumpBack.setBounds (L, 283, 26, 26);
    jumpForward.setBounds (L + 30, 283, 26, 26);
    jumpSize.setBounds (L, 316, 26, 26);
    quantise.setBounds (L + 30, 316, 26, 26);
    slip.setBounds (L, 349, 56, 26);
    brake.setBounds (L, 382, 56, 26);

    // A smaller wheel moves down by half of what it lost, so its centre stays at the same height.
    jog.setBounds (J, 183 + (226 - jogSize) / 2, jogSize, jogSize);
    pitchFader.setBounds (P + 12, 202, 36, 148);
    pitchRange.setBounds (P + 5, 374, 50, 28);
    pitchCaption = { P, 182, 60, 14 };
    pitchReadout = { P, 354, 60, 14 };
    // Only the divider runs between the transport keys and the blocks' captions.
    statusBand = { 10, cueButton.getBottom() + 1, w - 20, pitchCaption.getY() - cueButton.getBottom() - 2 };

    for (int i = 0; i < 8; ++i)
        hotCueKeys[(size_t) i]->setBounds (R + 30 * i, 200, 25, 32);
    // The lower limit of 1 keeps the division below from dividing by zero while padKinds is empty.
    const int n = juce::jlimit (1, 6, (int) padKinds.size());
    const int gap = n <= 4 ? 6 : 4;
    // The pads share 242 px: four pads with gaps of 6 get (242 - 18) / 4 = 56 px each, six with
    // gaps of 4 get (242 - 20) / 6 = 37.
    const int padWidth = (242 - gap * (n - 1)) / n;
    // Pads past n get bounds to the right of the block, which doesn't show because updatePadKinds
    // keeps them hidden.
    for (int j = 0; j < 6; ++j)
        pads[(size_t) j]->setBounds (R + j * (padWidth + gap), 241, padWidth, 30);
    for (int j = 0; j < 6; ++j)
        pads[(size_t) j]->setTextHeight (n <= 4 ? 11.0f : 10.0f);
    stemCaption = { R, 271, 242, 11 };
    cueCaption = { R, 182, 242, 14 };
    for (int i = 0; i < 3; ++i)
    {
        effectKeys[(size_t) i]->setBounds (R + 83 * i, 288, 76, 30);
        amountBars[(size_t) i].setBounds (R + 83 * i + 4, 319, 68, 9);
    }
    echoKey.setBounds (R, 334, 54, 28);
    amountKnob.setBounds (R + 58, 330, 36, 36);
    if (insertSlot != nullptr)
        insertSlot->setBounds (R + 98, 334, 100, 28);
    stemTarget.setBounds (R + 202, 334, 40, 28);
    setCueButton.setBounds (R, 374, 76, 26);
    nextBeat.setBounds (R + 82, 374, 76, 26);
    nextBar.setBounds (R + 164, 374, 78, 26);

    // These areas are not mirrored. paint draws into them and refresh invalidates them by the same
    // rectangles, so a drawing that outgrows its area would leave stale pixels behind. The
    // remaining time ends at w - 46, just short of the headphone key at w - 44.
    header = { 14, 12, w - 28, 98 };
    remainingArea = { w - 150, 16, 104, 26 };
    titleArea = { 154, 14, w - 310, 66 };
    stripArea = { 154, 82, w - 172, 26 };
}

void DeckPanel::updatePadKinds()
{
    auto kinds = engineDeck().voiceKinds();
    // Without loaded stems the deck still shows four pads, in this fixed order.
    if (kinds.empty())
        kinds = { ombrex::StemKind::vocals, ombrex::StemKind::drums, ombrex::StemKind::bass, ombrex::StemKind::other };
    // The comparison must come before padKinds is overwritten, and the overwrite before resized,
    // which takes the number of pads from padKinds.
    const bool same = kinds == padKinds;
    padKinds = kinds;
    for (int j = 0; j < 6; ++j)
    {
        auto& pad = *pads[(size_t) j];
        // Names and icons are set even when the kinds are unchanged; just the layout is skipped. A
        // pad beyond the list keeps its old text but is hidden.
        if (j < (int) kinds.size())
        {
            const auto k = kinds[(size_t) j];
            pad.setTitleText (ombrex::stemShortName (k));
            pad.setIcon (stemIcon (k));
            pad.setTitle (stemLongName (k));
            pad.setTooltip (juce::String (stemLongName (k)) + ": tap to mute, hold to hear it alone");
        }
        pad.setVisible (j < (int) kinds.size());
    }
    if (! same)
    {
        resized();
        repaint();
    }
}

// Works through the controls in one pattern: derive the value to show, compare it with what the
// control shows, then set and repaint on a difference. That keeps a tick on an idle deck cheap. A
// new control belongs in this pattern, since an unconditional repaint would run at the timer's
// rate.
void DeckPanel::refresh (int frame)
{
    const auto& st = decks.model.deck (deck);
    auto& e = engineDeck();
    const auto* track = decks.model.track (deck);

    const auto& transport = decks.transport.state (deck);
    // Turns too small to see are skipped, but shownAngle isn't moved then, so slow turning adds up
    // until it passes the threshold.
    if (std::abs (transport.platterAngle - shownAngle) > 0.01)
    {
        shownAngle = transport.platterAngle;
        jog.setAngle (shownAngle);
        jog.repaint();
    }
    const auto& tempo = decks.tempo.state (deck);
    // The fallback avoids a division by zero while no range is set.
    const double range = tempo.pitchRange > 0.0 ? tempo.pitchRange : 8.0;
    // The inverse of pitchForFader: +4 % in a range of 8 gives 0.5 - 0.25 = 0.25. A pitch outside
    // the range, say 12 % at 8, would give -0.25 and is held at the end of the travel.
    const double fader = juce::jlimit (0.0, 1.0, 0.5 - tempo.pitch / range * 0.5);
    if (pitchFader.getValue() != fader)
    {
        pitchFader.setValue (fader);
        pitchFader.repaint();
    }
    pitchRange.setLabel (utf8 ("\xc2\xb1") + juce::String ((int) tempo.pitchRange));

    const auto& stems = decks.stemPads.state (deck);
    const auto& mixGains = decks.autoMix.gains (deck);
    const auto& loaded = e.voiceKinds();
    const bool stemsLoaded = e.stemMode() && ! loaded.empty();
    if (loaded != padKinds && ! (padKinds.size() == 4 && ! stemsLoaded))
        updatePadKinds();
    for (int j = 0; j < (int) padKinds.size() && j < 6; ++j)
    {
        auto& pad = *pads[(size_t) j];
        bool on = false;
        double level = 0.0;
        bool levelDriven = false;
        if (stemsLoaded)
        {
            // A negative soloStem means no solo. With stem 2 soloed, just pad 2 can be lit, and a
            // mute on it still wins.
            on = ! stems.stemMuted[(size_t) j] && (stems.soloStem < 0 || stems.soloStem == j);
            if (mixGains.mixGainsShown)
            {
                // The pad shows AutoMix's gain as a level, and just while it is on; a muted pad
                // isn't drawn as driven.
                levelDriven = on;
                level = juce::jlimit (0.0, 1.0, mixGains.mixGains[(size_t) j]);
            }
            pad.setEnabled (true);
        }
        else
            pad.setEnabled (track != nullptr);
        if (pad.isOn() != on || pad.isLevelDriven() != levelDriven || pad.getLevel() != level)
        {
            pad.setOn (on);
            pad.setLevelDriven (levelDriven);
            pad.setLevel (level);
            pad.repaint();
        }
    }

    // A one-time sync and a lasting lock light the key alike; the ring tells the lock apart.
    const bool syncLit = tempo.synced || tempo.syncLock;
    if (syncButton.isLit() != syncLit || syncButton.hasRing() != tempo.syncLock)
    {
        syncButton.setLit (syncLit);
        syncButton.setRing (tempo.syncLock);
        syncButton.repaint();
    }
    // An empty deck has nothing to play: its Play button is disabled, and drawn faded as
    // every disabled control is.
    if (playButton.isEnabled() != (track != nullptr))
        playButton.setEnabled (track != nullptr);
    // A deck that plays while the device makes no callback is not lit as playing: it
    // waits for sound, and a press still pauses it.
    const bool playing = st.playing && ! st.waitingForSound;
    // Waiting is tested first, so a deck that is set to play but has no sound yet reads "Waiting"
    // instead of "Pause".
    const juce::String playTitle = st.waitingForSound ? "Waiting" : playing ? "Pause" : "Play";
    if (playButton.isLit() != playing || playButton.getTitleText() != playTitle)
    {
        playButton.setLit (playing);
        playButton.setIcon (st.playing ? Icons::Pause : Icons::Play);
        playButton.setTitleText (playTitle);
        playButton.setTitle (st.waitingForSound ? juce::String ("Waiting for sound") : playTitle);
        playButton.repaint();
    }
    // Bit 3 of the counter flips every 8 frames, so an armed key is lit for about 128 ms and dark
    // for as long at 16 ms a tick.
    const bool blinkOn = (frame & 8) == 0;
    // armedOnBar picks which of the two keys blinks, so they don't blink together. The repaint
    // happens at the flip, not at each tick.
    for (auto [key, lit] : { std::pair { &nextBeat, transport.armedStart && ! transport.armedOnBar && blinkOn },
                             std::pair { &nextBar, transport.armedStart && transport.armedOnBar && blinkOn } })
        if (key->isLit() != lit)
        {
            key->setLit (lit);
            key->repaint();
        }

    const auto& mix = decks.mixer.state (deck);
    echoKey.setDimmed (! mix.effectOn[0]);
    if (const auto label = echoText (mix.echoBeats); label != echoKey.label())
    {
        echoKey.setLabel (label);
        echoKey.repaint();
    }
    // While the knob is held it belongs to the pointer; writing the model's value back could pull
    // it away. At rest it shows the first effect that is on, in key order: with reverb and crush
    // on, reverb's amount. With none on it falls back to the echo's.
    if (! amountKnob.isMouseButtonDown())
    {
        double v = mix.effectAmount[0];
        for (size_t i = 0; i < 3; ++i)
            if (mix.effectOn[i])
            {
                v = mix.effectAmount[i];
                break;
            }
        if (std::abs (amountKnob.getValue() - v) > 1e-4)
            amountKnob.setValue (v, false);
    }
    const auto& loop = decks.loops.state (deck);
    const bool looping = loop.loopStart.has_value();
    // A running beat loop shows its own length, otherwise the chosen one. A loop set by hand
    // lights the button but has no length in beats to show.
    const auto loopTitle = "Loop " + juce::String (looping && loop.beatLoop ? loop.loopBeats : loopBeats);
    if (loopButton.getTitleText() != loopTitle || loopButton.isLit() != looping)
    {
        loopButton.setTitleText (loopTitle);
        loopButton.setLit (looping);
        loopButton.repaint();
    }
    for (size_t i = 0; i < 3; ++i)
    {
        auto& bar = amountBars[i];
        // Must be read before setActive, which would hide the difference.
        bool changed = bar.isActive() != mix.effectOn[i];
        bar.setActive (mix.effectOn[i]);
        if (! bar.isMouseButtonDown() && std::abs (bar.getValue() - mix.effectAmount[i]) > 1e-6)
        {
            bar.setValue (mix.effectAmount[i]);
            changed = true;
        }
        if (changed)
            bar.repaint();
    }

    // The header repaints only when what it shows changes (the time by whole seconds).
    const auto media = e.currentMedia();
    double decoded = 0.0;
    // A track of length 0 counts as fully decoded, which avoids dividing by zero; media that isn't
    // ready counts as 0.
    if (media != nullptr && media->ready.load())
        decoded = media->length > 0 ? (double) media->decodedFrames.load() / (double) media->length : 1.0;
    // The signature gathers the values behind three areas: header, status band and stem caption.
    // Whatever else is drawn there and can change by itself must be added, or it stays stale.
    // Rounding sets the pace: split progress counts in steps of 0.01, decoding in steps of 0.1.
    juce::String signature;
    if (track != nullptr)
        signature << track->title << "|" << track->artist;
    signature << "|" << juce::String (decks.tempo.effectiveBPM (deck).value_or (0.0), 2) << "|" << (int) st.position << "|"
              << shownStatus() << "|" << juce::String (decoded, 1);
    if (track != nullptr)
        signature << "|" << juce::String (track->splitProgress, 2) << (int) track->stemStatus;
    if (signature != headerSignature)
    {
        headerSignature = signature;
        repaint (header);
        repaint (statusBand);
        repaint (stemCaption);
    }
    // Everything else repaints only when what it shows changed.
    if (const auto text = pitchText(); text != pitchShown)
    {
        pitchShown = text;
        repaint (pitchReadout);
    }
    // The vector comparison also notices a mark being added or removed. The extra pixel above and
    // below covers the play position line, which is taller than the strip.
    if (auto marks = stripMarks(); marks != stripShown)
    {
        stripShown = std::move (marks);
        repaint (stripArea.expanded (0, 1));
    }
    // The jump arrows and Brake are left out because they have no lit condition and a fixed label;
    // the jump size is handled by its label below.
    for (auto* k : { &pitchRange, &echoKey, &loopIn, &loopOut, &reloop, &slip, &quantise, &stemTarget })
        k->refresh();
    for (auto& k : hotCueKeys)
        k->refresh();
    for (auto& k : effectKeys)
        k->refresh();
    cueKey.refresh();
    if (const auto size = juce::String (loop.beatJumpBeats); jumpSize.label() != size)
    {
        jumpSize.setLabel (size);
        jumpSize.repaint();
    }
    juce::String target = "All";
    const uint32_t mask = e.controls().fxMask.load();
    // Bit k of the mask stands for the k-th loaded stem, and 0 means no restriction. A mask of 4
    // names loaded[2]; with several bits set, the lowest gives the label.
    if (stemsLoaded && mask != 0)
        for (int k = 0; k < (int) loaded.size(); ++k)
            if ((mask >> k) & 1u)
            {
                target = ombrex::stemShortName (loaded[(size_t) k]);
                break;
            }
    if (target.toUpperCase() != stemTarget.label())
    {
        stemTarget.setLabel (target.toUpperCase());
        stemTarget.repaint();
    }
}

juce::String DeckPanel::pitchText() const
{
    const double pitch = decks.tempo.state (deck).pitch;
    // A negative number brings its own sign, so just the plus is added: 4 gives "+4.0%", -2.5
    // gives "-2.5%". refresh compares this same text, so a change below the shown decimal costs no
    // repaint.
    return (pitch >= 0.0 ? "+" : "") + juce::String (pitch, 1) + "%";
}

std::vector<double> DeckPanel::stripMarks() const
{
    const auto* track = decks.model.track (deck);
    if (track == nullptr)
        return {};
    const auto& waveform = decks.library.waveform (track->id);
    // When the track has no duration, the waveform supplies it: 6000 points at 100 per second make
    // 60 s. paintStrip uses the same fallback, and the two must agree or marks would move without
    // a repaint.
    double L = track->duration;
    if (L <= 0.0 && waveform.pointsPerSecond > 0.0)
        L = (double) waveform.size() / waveform.pointsPerSecond;
    const auto& st = decks.model.deck (deck);
    // Marks in quarter pixels of the strip: a move that doesn't show doesn't count.
    const double perSecond = L > 0.0 ? 4.0 * juce::jmax (stripArea.getWidth() - 4, 0) / L : 0.0;
    auto at = [perSecond] (double t) { return std::round (t * perSecond); };
    // The waveform's size is listed as well, so a waveform that arrives after the track triggers a
    // repaint.
    std::vector<double> marks { (double) waveform.size(), at (st.position), at (decks.transport.cueTime (deck)) };
    if (const auto loop = decks.loops.region (deck))
        marks.insert (marks.end(), { at (loop->first), at (loop->second) });
    for (const auto& cue : decks.transport.state (deck).hotCues)
        marks.push_back (cue ? at (*cue) : -1.0);
    return marks;
}

std::function<void (juce::Graphics&)> DeckPanel::faceShapes() const
{
    // Size and colour are captured by value and the panel itself isn't, so the function can run on
    // another thread while the panel changes or goes away.
    return [w = getWidth(), h = getHeight(), colour = deckColour] (juce::Graphics& g) {
        const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) w, (float) h);
        Theme::faceplate (g, bounds, 16.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.drawRoundedRectangle (bounds.reduced (0.75f), 16.0f, 1.5f);
        g.setColour (Theme::faceLine);
        // This line lies inside the status band, so the status pill covers part of it while a
        // message shows.
        g.fillRect (16, 172, w - 32, 1);
    };
}

void DeckPanel::paint (juce::Graphics& g)
{
    Theme::markPanel (*this, 16.0f);
    // The captions come in a separate callback because faceShapes may run on another thread and
    // must hold no text.
    background.draw (g, getLocalBounds(), 0, faceShapes(), [this] (juce::Graphics& cg) {
        Theme::silk (cg, "Pitch", pitchCaption.toFloat(), juce::Justification::centred, Theme::label, 11.0f);
        Theme::silk (cg, "Hot cues", cueCaption.toFloat(), juce::Justification::centred, Theme::label, 11.0f);
    });

    // Most repaints are of one small part (a key, the jog, the strip): skip what they miss.
    if (g.clipRegionIntersects (header))
        paintHeader (g);
    if (g.clipRegionIntersects (stripArea.expanded (0, 1)))
        paintStrip (g);
    if (g.clipRegionIntersects (pitchReadout))
    {
        g.setColour (Theme::textPrimary);
        g.setFont (Theme::font (12.0f, Theme::SemiBold));
        g.drawText (pitchText(), pitchReadout, juce::Justification::centred);
    }
    // This leaves paint early, so the stem caption has to stay last: drawing added below it would
    // be skipped whenever the caption isn't being repainted.
    if (! g.clipRegionIntersects (stemCaption))
        return;

    // The stem caption: the split's progress while the track waits or is split.
    const auto* track = decks.model.track (deck);
    auto& e = engineDeck();
    const bool stemsLoaded = e.stemMode() && ! e.voiceKinds().empty();
    const auto& stems = decks.library.stems();
    // Once the stems are loaded, a status still at splitting no longer counts, and the caption
    // returns to the mute and solo hint. A queued track shows its place in the queue even then.
    if (track != nullptr && (stems.isQueued (track->id) || (track->stemStatus == ombrex::StemStatus::splitting && ! stemsLoaded)))
    {
        const int n = stems.splitStemCount (track->id);
        const bool current = stems.runningTrack() == track->id;
        // A count below 1 means the number isn't known: a running split then says 4, a waiting one
        // says just "Queued". Progress 0.37 with no count reads "Splitting into 4 stems · 37%".
        const auto text = current ? "Splitting into " + juce::String (n < 1 ? 4 : n) + utf8 (" stems \xc2\xb7 ")
                + juce::String (juce::roundToInt (track->splitProgress * 100.0)) + "%"
            : n < 1 ? juce::String ("Queued")
                    : "Queued (" + juce::String (n) + " stems)";
        auto area = stemCaption.toFloat();
        // The text gives up the lowest 5 px of the 11 px caption so that the 3 px progress bar
        // fits beneath it.
        Theme::silk (g, text, area.withHeight (juce::jmax (0.0f, area.getHeight() - 5.0f)), juce::Justification::centred,
                     deckColour, 9.0f);
        if (current && area.getHeight() >= 3.0f)
        {
            const juce::Rectangle<float> bar (area.getCentreX() - 80.0f, area.getBottom() - 3.0f, 160.0f, 3.0f);
            g.setColour (Theme::faceRaised);
            g.fillRoundedRectangle (bar, 1.5f);
            g.setColour (deckColour);
            // The limit keeps the fill inside its 160 px track; progress 0.25 fills 40.
            g.fillRoundedRectangle (bar.withWidth (160.0f * (float) juce::jlimit (0.0, 1.0, track->splitProgress)), 1.5f);
        }
    }
    else
    {
        // Without stems, say whether a tap can split: with no separation model it can't
        // (the tap then says where the model goes).
        juce::String caption = "Stems";
        if (stemsLoaded)
            caption = utf8 ("Stems \xc2\xb7 tap to mute, hold to solo");
        else if (track != nullptr)
            caption = StemService::unavailableReason (decks.model.splitStemCount()).isEmpty()
                ? utf8 ("Stems \xc2\xb7 tap a pad to split")
                : utf8 ("Stems \xc2\xb7 no separation model installed");
        Theme::silk (g, caption, stemCaption.toFloat(), juce::Justification::centred, Theme::labelDim, 8.0f);
    }
}

void DeckPanel::paintHeader (juce::Graphics& g)
{
    const auto& st = decks.model.deck (deck);
    const auto* track = decks.model.track (deck);
    auto& e = engineDeck();

    const juce::Rectangle<float> badge (16.0f, 16.0f, 30.0f, 30.0f);
    g.setColour (deckColour);
    g.fillRoundedRectangle (badge, 6.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xd9));
    g.setFont (Theme::font (17.0f, Theme::Black));
    g.drawText (deck == 0 ? "A" : "B", badge, juce::Justification::centred);

    if (track != nullptr)
        Artwork::drawTrack (g, { 58.0f, 14.0f, 80.0f, 80.0f }, decks.artwork, track->id);
    else
        Artwork::draw (g, { 58.0f, 14.0f, 80.0f, 80.0f }, {});

    // The engine's duration comes first, the library's fills in until the engine has one, and 0
    // leads to the dash below.
    const double D = e.duration() > 0.0 ? e.duration() : track != nullptr ? track->duration : 0.0;
    g.setFont (Theme::font (21.0f, Theme::Bold));
    if (track != nullptr && D > 0.0)
    {
        const double left = D - st.position;
        // Fractions are cut off and the time stops at zero: 65.9 s left reads "-01:05", and a
        // position past the end reads "-00:00".
        const int r = left > 0.0 ? (int) left : 0;
        g.setColour (left < 30.0 ? Theme::actionRed.brighter (0.3f) : Theme::textPrimary);
        g.drawText (juce::String::formatted ("-%02d:%02d", r / 60, r % 60), remainingArea, juce::Justification::centredRight);
    }
    else
    {
        g.setColour (Theme::textPrimary);
        g.drawText (utf8 ("\xe2\x80\x94"), remainingArea, juce::Justification::centredRight);
    }

    // A working copy that is cut from the top: 24, 20 and 22 px use up the 66 px of titleArea. The
    // jmin calls keep a slice from taking more than is left.
    auto block = titleArea;
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (18.0f, Theme::Bold));
    g.drawText (track != nullptr ? track->title : juce::String ("Empty deck"),
                block.removeFromTop (juce::jmin (24, block.getHeight())), juce::Justification::centredLeft, true);
    juce::String second;
    if (track == nullptr)
        second = "Drag a track here, or press A / B in the browser";
    else if (const auto media = e.currentMedia(); media != nullptr && media->failed.load())
        second = "Couldn't read this file";
    else if (media == nullptr || ! media->ready.load())
        second = utf8 ("Loading\xe2\x80\xa6");
    else
        second = track->artist;
    g.setColour (Theme::textSecondary);
    g.setFont (Theme::font (14.0f, Theme::Regular));
    g.drawText (second, block.removeFromTop (juce::jmin (20, block.getHeight())), juce::Justification::centredLeft, true);
    if (track == nullptr)
        return;

    auto line = block.removeFromTop (juce::jmin (22, block.getHeight())).toFloat();
    const auto font = Theme::font (14.0f, Theme::SemiBold);
    g.setFont (font);
    // piece and dot both cut what they use off the left of line, so the order of the calls is the
    // order on screen. When the width runs out, later pieces shrink to nothing instead of running
    // into the remaining time.
    auto piece = [&] (const juce::String& text, juce::Colour colour) {
        const float w = juce::jmin (line.getWidth(), font.getStringWidthFloat (text) + 2.0f);
        g.setColour (colour);
        g.drawText (text, line.removeFromLeft (w), juce::Justification::centredLeft, false);
    };
    auto dot = [&] {
        g.setColour (Theme::textMuted);
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ line.getX() + 9.0f, line.getCentreY() }));
        line.removeFromLeft (juce::jmin (18.0f, line.getWidth()));
    };
    const auto bpm = decks.tempo.effectiveBPM (deck);
    piece ((bpm ? juce::String (*bpm, 1) : utf8 ("\xe2\x80\x94")) + " BPM",
           decks.tempo.state (deck).synced || decks.tempo.state (deck).syncLock ? Theme::transport : Theme::textSecondary);
    if (track->keyText.isNotEmpty())
    {
        dot();
        piece (track->keyText, Theme::textSecondary);
    }
    if (D > 0.0)
    {
        dot();
        piece (LibraryDrawing::clock (D), Theme::textSecondary);
    }
}

void DeckPanel::paintStrip (juce::Graphics& g)
{
    const auto* track = decks.model.track (deck);
    const auto strip = stripArea.toFloat();
    if (track == nullptr)
    {
        g.setColour (Theme::background.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (strip, 4.0f);
        return;
    }
    const auto& waveform = decks.library.waveform (track->id);
    // The whole-track waveform changes only with the track: drawn once, then copied.
    const auto key = (track->id + ":" + juce::String ((juce::int64) waveform.size())).hashCode64();
    waveformImage.draw (g, stripArea, key, [&] (juce::Graphics& cg) {
        // The cached picture has its own origin, so the drawing starts at 0, 0 rather than at the
        // strip's place in the panel.
        const auto local = stripArea.withZeroOrigin().toFloat();
        cg.setColour (Theme::background.withAlpha ((juce::uint8) 0x8c));
        cg.fillRoundedRectangle (local, 4.0f);
        const LibraryDrawing::BandColours colours = deck == 0
            ? LibraryDrawing::BandColours { deckColour.withAlpha ((juce::uint8) 0xf2), juce::Colour (0xccffb347),
                                            juce::Colour (0xd9ffe7a0) }
            : LibraryDrawing::BandColours { deckColour.withAlpha ((juce::uint8) 0xf2), juce::Colour (0xcc3fd6c6),
                                            juce::Colour (0xd9b8f7ec) };
        LibraryDrawing::waveform (cg, waveform, { 2.0f, 1.0f, local.getWidth() - 4.0f, local.getHeight() - 2.0f }, deckColour,
                                  0.0, 0.0, std::nullopt, std::nullopt, {}, colours);
    });

    double L = track->duration;
    if (L <= 0.0 && waveform.pointsPerSecond > 0.0)
        L = (double) waveform.size() / waveform.pointsPerSecond;
    // Without a length, times can't be mapped to pixels, and f would divide by zero; the waveform
    // alone is shown.
    if (L <= 0.0)
        return;
    const auto& st = decks.model.deck (deck);
    // The 2 px inset on both sides matches the one given to the waveform above, which keeps the
    // marks lined up with it.
    const float iw = juce::jmax (strip.getWidth() - 4.0f, 0.0f), x0 = strip.getX() + 2.0f;
    // Times outside the track stick to the ends, so a loop that runs past the end is drawn up to
    // the right edge.
    auto f = [&] (double t) { return juce::jlimit (0.0f, iw, (float) (iw * t / L)); };
    g.setColour (Theme::surface.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (x0, strip.getY(), f (st.position), strip.getHeight());
    if (const auto loop = decks.loops.region (deck))
    {
        g.setColour (Theme::ledGreen.withAlpha ((juce::uint8) 0x66));
        // A very short loop still gets 1 px, so it doesn't vanish on a long track.
        g.fillRect (x0 + f (loop->first), strip.getY(), juce::jmax (1.0f, f (loop->second) - f (loop->first)), strip.getHeight());
    }
    g.setColour (deckColour);
    for (const auto& cue : decks.transport.state (deck).hotCues)
        if (cue)
            g.fillRect (x0 + f (*cue) - 0.5f, strip.getY(), 1.0f, strip.getHeight());
    g.setColour (Theme::fx);
    g.fillRect (x0 + f (decks.transport.cueTime (deck)) - 0.5f, strip.getY(), 1.0f, strip.getHeight());
    // Drawn last so that the play position stays visible over cues and loop.
    g.setColour (juce::Colours::white);
    g.fillRect (x0 + f (st.position) - 1.0f, strip.getY() - 1.0f, 2.0f, strip.getHeight() + 2.0f);
}

void DeckPanel::paintOverChildren (juce::Graphics& g)
{
    if (highlight)
    {
        g.setColour (deckColour);
        // The inset of 1.5 is half the 3 px stroke, which puts its outer edge on the panel's
        // border instead of being clipped.
        g.drawRoundedRectangle (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, 22.0f, 3.0f);
    }
    const auto pill = statusPill();
    if (pill.isEmpty())
        return;
    const bool waiting = decks.model.deck (deck).waitingForSound;
    g.setColour (waiting ? Theme::actionRed : Theme::fx);
    g.fillRoundedRectangle (pill, pill.getHeight() / 2.0f);
    g.setColour (waiting ? juce::Colours::white : juce::Colours::black);
    g.setFont (statusFont());
    g.drawText (shownStatus(), pill, juce::Justification::centred, true);
}

juce::String DeckPanel::shownStatus() const
{
    const auto& st = decks.model.deck (deck);
    // Waiting for sound takes precedence, so a status message set at the same time is hidden until
    // sound comes.
    return st.waitingForSound ? juce::String (waitingForSoundText) : st.status;
}

juce::Rectangle<float> DeckPanel::statusPill() const
{
    const auto status = shownStatus();
    if (status.isEmpty() || statusBand.isEmpty())
        return {};
    const auto band = statusBand.toFloat();
    // The text gets 10 px on either side. A message too long for the band is held to the band's
    // width, and paintOverChildren then shortens it with an ellipsis.
    const float w = juce::jmin (statusFont().getStringWidthFloat (status) + 20.0f, band.getWidth());
    return band.withSizeKeepingCentre (w, band.getHeight());
}
