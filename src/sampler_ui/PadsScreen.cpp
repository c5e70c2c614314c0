// The pads screen's frame: its members and panels, showing the studio after every
// change, the 33 ms timer and the computer keyboard.
#include "sampler_ui/PadsScreen.h"
#include "audio/DeckEngine.h"
#include "sampler/Instruments.h"
#include "sampler_engine/PadEngine.h"
#include "studio/AutomationRecording.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadMeters.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SampleStore.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include "studio/StudioRecorder.h"
#include "studio/StudioSampling.h"
#include "studio/StudioTempo.h"

namespace sm = ombrex::sampler;

namespace
{
/// Pads 1 to 16 of the current bank on the computer keyboard, in rows of four.
const juce::String padKeyChars ("1234qwerasdfzxcv");

// A pad counts as filled with either a sample id or the instrument flag. refresh() shows the pad's
// own name on this condition and enables the pad's controls on the same one, so a third kind of
// sound has to be added in both places.
bool hasSound (const sm::Pad& p)
{
    return p.sample.isNotEmpty() || p.instrument;
}
}

// refresh() comes last because it dereferences the grid, the strip and the pages with no null
// check, so each of them must exist by then. It also makes the first bank keys, since the list
// starts empty.
PadsScreen::PadsScreen (AppState& s, KeyQuery keyDown) : isKeyDown (std::move (keyDown)), app (s), studio (s.sampler())
{
    setComponentID ("pads");
    soundsPanel.setHeading ("Sounds");
    padsPanel.setHeading ("Pads");
    padPanel.setHeading ("Pad");
    patternPanel.setHeading ("Pattern");
    for (auto* p : { &soundsPanel, &padsPanel, &padPanel, &patternPanel })
        addAndMakeVisible (p);
    soundsPanel.setHelpTopic ("pads#chop-a-track-onto-the-pads");
    padsPanel.setHelpTopic ("pads#play-and-shape-each-pad");
    padPanel.setHelpTopic ("pads#play-and-shape-each-pad");
    patternPanel.setHelpTopic ("pads#program-a-pattern");

    // The Parts structs hold references into the studio, so the studio has to outlive the screen.
    padGrid = std::make_unique<PadGrid> (
        PadGrid::Parts { studio.selection(), studio.playing(), studio.edits(), studio.sampling(), studio.padEngine() }, *this);
    stepRow = std::make_unique<StepRow> (StepRow::Parts { studio.selection(), studio.edits(), studio.padEngine() });
    notesGrid = std::make_unique<NotesGrid> (
        NotesGrid::Parts { studio.selection(), studio.edits(), studio.playing(), studio.padEngine() });
    waveStrip = std::make_unique<WaveStrip> (WaveStrip::Parts { studio.selection(), studio.padEngine(), *app.settings() });

    buildSoundsPanel();
    buildPadsPanels();
    buildPatternPanel();

    // The screen keeps the keyboard: a clicked button must not take Space or the pad keys.
    samplerui::leaveKeysToScreen (*this);

    studio.changes().addChangeListener (this);
    // The studio's changes and its wake-ups (a controller played it, the decks started)
    // may start what the tick follows.
    motion.watch (studio.changes());
    motion.watch (studio.activity());
    motion.watchInput (*this, Motion::Shown::required);
    // Without this the focus grab in visibilityChanged() would have no effect, and keyPressed()
    // would not get the pad keys.
    setWantsKeyboardFocus (true);
    refresh();
}

PadsScreen::~PadsScreen()
{
    // The listener goes while the members are still whole: a change message that came later would
    // run refresh() on pages already destroyed.
    studio.changes().removeChangeListener (this);
    motion.rest();
}

// The source is ignored. Whatever changed in the studio, every shown value is read again, so a new
// control needs a line in refresh() and no message of its own.
void PadsScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Decides in two stages: first what counts even with no device running, such as a queued bank or a
// waiting capture, then what moves only as audio is rendered. showLive() uses the answer to set
// the tick's pace and to keep it going.
bool PadsScreen::moving() const
{
    const auto& engine = studio.padEngine();
    if (engine.isPlaying() || engine.isFilling() || studio.selection().queuedBank() >= 0 || studio.recorder().isRecording (false)
        || studio.sampling().pendingCapture().has_value() || automationShownPlaying)
        return true;
    // Sounding voices, what the engine rendered last still scrolling through the strip and
    // falling in the meters: all move only while the device renders.
    const bool rendering = app.engine().isRunning();
    if (! rendering)
        return false;
    // A voice with no pad reports a negative number. Relaxed reads will do, as the answer only
    // decides whether the tick goes on and no other data is read on the strength of it.
    for (int v = 0; v < ombrex::sampler::PadEngine::voiceCount; ++v)
        if (engine.voicePad (v, std::memory_order_relaxed) >= 0)
            return true;
    // Hidden views don't count, so meters still lit on a closed tab can't keep the tick running.
    return (waveStrip->isVisible() && waveStrip->showsLevels()) || (busPage->isVisible() && busPage->metersLit())
        || (mixerPage->isVisible() && mixerPage->metersLit());
}

//==============================================================================
// Showing the studio

const std::vector<float>& PadsScreen::peaksFor (const juce::String& sampleId)
{
    // Returns a reference to the one cache entry, which the next call for another sample
    // overwrites, so a caller must not keep it. A sample that isn't cached yet gives empty peaks.
    const auto* audio = sampleId.isNotEmpty() ? studio.samples().cachedSample (sampleId) : nullptr;
    // A sample's audio never changes under its id, so its peaks are scanned once; a
    // knob turned on the pad does not scan a minute of audio again.
    if (sampleId == peakCache.sample && audio == peakCache.audio)
        return peakCache.peaks;
    // The key is stored before the early return, so an empty result is remembered too. When the
    // audio turns up later under the same id, its pointer differs from the stored null and the
    // scan runs.
    peakCache.sample = sampleId;
    peakCache.audio = audio;
    peakCache.peaks.clear();
    if (audio == nullptr || audio->buffer.getNumSamples() == 0)
        return peakCache.peaks;
    const auto& buffer = audio->buffer;
    const int n = buffer.getNumSamples();
    // The zeros stand as the result for a buffer flagged as cleared, which needs no scan.
    peakCache.peaks.assign (400, 0.0f);
    if (! buffer.hasBeenCleared())
    {
        for (int i = 0; i < 400; ++i)
        {
            // Splits n samples into 400 stretches: with n = 44100 the first is 0 to 110 and the
            // second 110 to 220. With fewer than 400 samples some would be empty, so each takes at
            // least one: for n = 100, stretches 0 to 3 all read sample 0. The product is 64-bit
            // because 400 * n passes the int range above about 5.3 million samples, some two
            // minutes at 44.1 kHz.
            const int from = (int) ((juce::int64) i * n / 400);
            const int to = juce::jmax (from + 1, (int) ((juce::int64) (i + 1) * n / 400));
            float peak = 0;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                peak = juce::jmax (peak, buffer.getMagnitude (c, from, juce::jmin (to, n) - from));
            peakCache.peaks[(size_t) i] = peak;
        }
    }
    const float top = *std::max_element (peakCache.peaks.begin(), peakCache.peaks.end());
    // Scales the loudest stretch to 1, so a quiet sample fills the view as well. A silent one has
    // top = 0 and stays at zero, which avoids dividing by it.
    if (top > 0)
        for (auto& p : peakCache.peaks)
            p /= top;
    return peakCache.peaks;
}

void PadsScreen::refreshPeaks()
{
    // Start, end and reverse go to the view beside the peaks, not into them, so moving a pad's
    // region reuses the cached scan.
    const auto& pad = studio.selection().bank().pads[(size_t) studio.selection().selectedPad()];
    waveView.show (peaksFor (pad.sample), pad.start, pad.end, pad.reverse);
}

PadsScreen::Panel& PadsScreen::panel (Area area)
{
    switch (area)
    {
        case Area::sounds:
            return soundsPanel;
        case Area::pads:
            return padsPanel;
        case Area::pad:
            return padPanel;
        case Area::pattern:
            break;
    }
    return patternPanel;
}

void PadsScreen::refresh()
{
    auto& sel = studio.selection();
    const auto& kit = studio.kit();
    const auto& bank = sel.bank();
    const int padIndex = sel.selectedPad();
    const auto& pad = bank.pads[(size_t) padIndex];

    const auto session = studio.files().sessionName();
    sessionButton.setTitle (session.isNotEmpty() ? session : juce::String ("My kit"));
    sessionButton.repaint();

    // Keys are rebuilt only when the number of banks changes. Each holds just its index, so the
    // same keys serve another kit with as many banks.
    if (bankKeys.size() != (int) kit.banks.size())
    {
        bankKeys.clear();
        for (int b = 0; b < (int) kit.banks.size(); ++b)
        {
            auto* key = bankKeys.add (new BankKey (b));
            key->onClick = [this, b] {
                // A click handler gets no mouse event, so the modifiers are read as it runs: Shift
                // toggles the bank's layer, and otherwise the bank is selected, with the command
                // key's state passed along. The kit is read afresh here, since the click comes
                // long after this refresh.
                const auto mods = juce::ModifierKeys::getCurrentModifiers();
                if (mods.isShiftDown())
                    studio.edits().setLayer (b, ! studio.kit().banks[(size_t) b].layer);
                else
                    studio.selection().selectBank (b, mods.isCommandDown());
            };
            padsPanel.addAndMakeVisible (key);
        }
        // New keys have no bounds until the screen is laid out again.
        resized();
    }
    for (auto* key : bankKeys)
        key->setLit (key->bank == sel.currentBank());

    layerKey.setLit (bank.layer);
    levelsKey.setLit (studio.playing().chromatic());
    velocitiesKey.setLit (studio.playing().velocities());

    // An empty pad shows its number counted from 1, so index 4 reads "Pad 5", whatever name it
    // still carries. No notification is sent, so showing a name isn't taken for typing one.
    padName.setText (hasSound (pad) ? pad.name : "Pad " + juce::String (padIndex + 1), juce::dontSendNotification);
    refreshPeaks();

    playMode.setSelected (pad.mode);
    pitchKnob.setValue (pad.pitch, false);
    levelKnob.setValue (pad.gain, false);
    reverseKey.setLit (pad.reverse);
    syncKey.setLit (pad.sync);
    panKnob.setValue (pad.pan, false);
    busChoice.setSelected (pad.bus);
    for (int b = 0; b < sm::busCount; ++b)
        busChoice.setCaption (b, kit.buses[(size_t) b].name);
    chokeChoice.setSelected (pad.choke);

    const bool editable = pad.sample.isNotEmpty() || pad.instrument;
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &playMode, &pitchKnob, &levelKnob, &panKnob, &reverseKey, &syncKey, &busChoice,
                                                   &chokeChoice, &matchKeyButton, &clearPadButton })
        c->setEnabled (editable);

    arpPage->refresh();
    shapePage->refresh();
    instrumentPage->refresh();
    refreshLaneControls();
    performPage->refresh();
    songPage->refresh();
    modPage->refresh();
    busPage->refresh();
    if (mixerPage->isVisible())
        mixerPage->repaint();

    muteKey.setLit (studio.playing().muteMode());
    soloKey.setLit (sel.soloHold());

    kitEffects->show (kit.master.effects, true);
    padEffects->show (pad.fxRack, editable);
    refreshRackNotes();

    // Negative means no modulator is learning. The text counts from 1, so modulator 0 reads "Mod 1
    // learn".
    const int learning = studio.kitEdits().learningModulator();
    learnLabel.setText (learning < 0 ? juce::String()
                                     : "Mod " + juce::String (learning + 1) + " learn: turn the knob it should move",
                        juce::dontSendNotification);

    bpmBox.setValue (kit.bpm);
    // The kit keeps swing as a fraction and the box shows percent: 0.25 reads 25, and the box's
    // top of 50 stands for 0.5.
    swingBox.setValue (kit.swing * 100);
    followKey.setLit (studio.tempo().padsFollow());
    recStepsKey.setLit (studio.playing().recordOn());
    // Turns a step count into a place in the choice: 16 gives 0 and 64 gives 3. It relies on
    // lengths being multiples of 16 from 16 to 64.
    lengthChoice.setSelected (bank.length / 16 - 1);
    volumeKnob.setValue (kit.volume, false);

    // One tick at once, so the bank marks, the Play and Record titles and the undo keys match the
    // values just shown. It can lead back into refresh() through letGoOfKeysUp(), which clears its
    // mute flag first so that this ends.
    timerCallback();
    repaint();
}

void PadsScreen::refreshLaneControls()
{
    const bool lanesShown = laneChoice.isVisible();
    const int lane = laneChoice.selected();
    // Lanes 10 and 11 are the places of "Knobs" and "Auto" in laneChoice. Reordering that list
    // means changing the numbers here and in showLive().
    laneTargetButton.setVisible (lanesShown && (lane == 10 || lane == 11));
    recAutoKey.setVisible (lanesShown && lane == 11);
    overdubKey.setVisible (recAutoKey.isVisible());
    recAutoKey.setLit (studio.automation().armed());
    overdubKey.setLit (studio.automation().overdub());
    if (! laneTargetButton.isVisible())
        return;
    const auto& bank = studio.selection().bank();
    juce::String title;
    if (lane == 11)
    {
        // The lane number is kept apart from the bank, so it may not fit this bank's list: lane 2
        // in a bank with one lane falls back to "Lanes" instead of reading past the end.
        const int shown = studio.automation().lane();
        if (shown >= 0 && shown < (int) bank.automation.size())
            title = samplerui::targetText (studio.kit(), bank.automation[(size_t) shown].target);
        else
            title = bank.automation.empty() ? "No lanes" : "Lanes";
    }
    else
    {
        const auto& pad = bank.pads[(size_t) studio.selection().selectedPad()];
        const int k = stepDetail->knob();
        const auto& params = ombrex::inst::params (pad.engine);
        // The name comes from the pad's engine if the pad plays an instrument and that engine has
        // this many parameters. Otherwise knob 0 reads "Knob 1".
        title = pad.instrument && k < (int) params.size() ? params[(size_t) k].name : "Knob " + juce::String (k + 1);
    }
    if (laneTargetButton.getTitleText() != title)
        laneTargetButton.setTitle (title);
}

void PadsScreen::refreshRackNotes()
{
    const auto& kit = studio.kit();
    const int current = studio.selection().currentBank(), selected = studio.selection().selectedPad();
    auto anyOn = [] (const sm::FxRack& rack) {
        return std::any_of (rack.slots.begin(), rack.slots.end(), [] (const auto& s) { return s.on; });
    };
    juce::String note;
    if (anyOn (kit.banks[(size_t) current].pads[(size_t) selected].fxRack))
    {
        // The engine runs pad effects for the first 16 pads in kit order that use them.
        int before = 0;
        // Counts the pads with an effect on that come before the selected one: for bank 1, pad 3
        // that is all of bank 0 and pads 0 to 2 of bank 1. With 15 found, the selected pad is the
        // 16th and still runs; with 16 found, the notice is shown.
        for (int b = 0; b <= current; ++b)
            for (int p = 0; p < sm::padsPerBank && (b < current || p < selected); ++p)
                before += anyOn (kit.banks[(size_t) b].pads[(size_t) p].fxRack) ? 1 : 0;
        if (before >= 16)
            note = "Up to 16 pads can have their own effects at once.";
    }
    // Set on every call, empty text included, so a notice meant for another pad doesn't stay.
    padEffects->setNotice (note);
}

void PadsScreen::refreshCapture()
{
    const bool recordingInput = studio.sampling().recordingInput();
    const juce::String inputTitle = recordingInput ? "Stop recording input" : "Record input";
    // The button's title doubles as the record of what was last shown. This runs on every tick,
    // and the accent, tooltip and repaint follow only when the title would change.
    if (recordInputButton.getTitleText() != inputTitle)
    {
        recordInputButton.setTitle (inputTitle);
        recordInputButton.setAccent (recordingInput ? Theme::actionRed : juce::Colour (0xffebebeb));
        recordInputButton.setTooltip (recordingInput ? "Stop recording MIC 1: the pad keeps the sound it had" : recordInputTip);
        recordInputButton.repaint();
    }

    const auto status = studio.sampling().captureStatus();
    if (captureLabel.getText() != status)
        captureLabel.setText (status, juce::dontSendNotification);
}

// One tick's work. Held keys are let go before moving() is asked, so a pad or fill released here
// is already counted. The result tells the Motion whether there is reason to go on.
bool PadsScreen::showLive()
{
    auto& engine = studio.padEngine();
    auto& sel = studio.selection();
    const auto& kit = studio.kit();
    // Each view repaints only what looks different from its last paint: nothing while
    // nothing plays.
    const bool playing = engine.isPlaying();
    padGrid->refresh();
    stepRow->refresh();
    if (notesGrid->isVisible())
        notesGrid->refresh();
    if (waveStrip->isVisible())
    {
        // The meters take a pad number across the whole kit: with 16 pads to a bank, pad 5 of bank
        // 2 is 37. It is given on each tick because the selection may have changed since the last.
        studio.meters().watchPad (sel.currentBank() * sm::padsPerBank + sel.selectedPad());
        waveStrip->refresh();
    }
    // The automation lane fills in while the pattern plays with Rec auto on; edits repaint
    // the whole screen.
    if (stepDetail->isVisible() && laneChoice.selected() == 11 && (playing || automationShownPlaying))
        stepDetail->repaint();
    // Stored after the test above, so the first tick after the pattern stops still finds it true
    // and repaints the lane once more in its final state.
    automationShownPlaying = playing;

    // Without a running device nothing renders: the meters are at rest at once.
    const bool rendering = app.engine().isRunning();
    if (busPage->isVisible())
        busPage->feedMeters (rendering);
    if (mixerPage->isVisible())
        mixerPage->feedMeters (rendering);
    if (modPage->isVisible())
        modPage->repaintLive();
    if (songPage->isVisible())
    {
        const int entry = songPage->songPlays() ? engine.songIndex() : -1;
        songPage->showPlayingEntry (entry);
    }
    fillKey.setLit (engine.isFilling());

    const auto sounding = engine.layerMask();
    const int queued = sel.queuedBank();
    juce::StringArray letters;
    for (auto* key : bankKeys)
    {
        const int j = key->bank;
        // Bit j of the mask stands for bank j, so a mask of 5 means banks 0 and 2. The limit of 32
        // comes before the shift, because shifting by the width of the type or more is undefined.
        const bool inPattern = playing && j < 32 && ((sounding >> j) & 1u) != 0;
        const bool layer = kit.banks[(size_t) j].layer;
        const bool showSounding = inPattern && (layer || kit.banks.size() > 1);
        key->setMarks (layer, showSounding, j == queued);
        if (queued >= 0)
            key->repaint();
        // While playing this lists the banks that sound; while stopped, the layered banks and the
        // current one. The label stays empty below two names, so a single bank isn't announced.
        if (inPattern || (! playing && (layer || j == sel.currentBank())))
            letters.add (key->getTitleText());
    }
    const auto label = letters.size() < 2 ? juce::String() : (playing ? "Playing " : "Plays ") + letters.joinIntoString (" + ");
    if (playingLabel.getText() != label)
        playingLabel.setText (label, juce::dontSendNotification);

    const auto playTitle = playing ? juce::String ("Stop") : juce::String ("Play");
    if (playButton.getTitleText() != playTitle)
    {
        playButton.setIcon (playing ? Icons::Stop : Icons::Play);
        playButton.setTitle (playTitle);
        playButton.repaint();
    }
    undoKey.setEnabled (studio.padsUndo().canUndo());
    redoKey.setEnabled (studio.padsUndo().canRedo());

    const bool recording = studio.recorder().isRecording (false);
    const juce::String recordTitle = recording ? "Stop recording" : "Record";
    if (recordButton.getTitleText() != recordTitle)
    {
        recordButton.setTitle (recordTitle);
        recordButton.setAccent (recording ? Theme::actionRed : juce::Colour (0xffebebeb));
        recordButton.repaint();
    }

    refreshCapture();

    // The threshold is half of the box's 0.1 step: with 120.0 shown, a tempo of 120.04 leaves the
    // box alone and 120.06 sets it.
    if (studio.tempo().padsFollow() && std::abs (bpmBox.value() - kit.bpm) > 0.05)
        bpmBox.setValue (kit.bpm);

    // A key's release can go unseen (it went to another window, or a script pressed it
    // without one): a pad key no longer down is let go here, so that nothing stays held.
    letGoOfKeysUp();
    const bool animating = moving();
    // Pad keys held while nothing moves: the tick only looks for releases it didn't hear.
    motion.setInterval (animating || heldKeys.empty() ? frameMilliseconds : heldKeysMilliseconds);
    // Held keys alone keep the tick alive, at the slower pace set above. With neither keys nor
    // movement the frame pace stays, so the 15 settling ticks take 495 ms.
    return animating || ! heldKeys.empty();
}

//==============================================================================
// Showing, hiding and the keyboard

void PadsScreen::visibilityChanged()
{
    if (isVisible())
    {
        juce::Component::SafePointer<PadsScreen> safe (this);
        // Focus can be grabbed only once the screen is really showing, which may not be so yet
        // inside this callback, so it waits for the next message. By then the screen may be
        // deleted or hidden again, hence the safe pointer and the second check.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
    }
    else
        releaseHeldKeys();
}

// Focus that passes to a child of the screen doesn't count as lost, because hasKeyboardFocus
// (true) includes children.
void PadsScreen::focusLost (FocusChangeType)
{
    // Keys held while the focus goes elsewhere never report their release here.
    if (! hasKeyboardFocus (true))
        releaseHeldKeys();
}

void PadsScreen::releaseHeldKeys()
{
    for (int pad : heldKeys)
        studio.playing().padUp (pad);
    heldKeys.clear();
    // A fill that the on-screen Fill key is still holding goes on.
    if (studio.padEngine().isFilling() && ! fillKey.held())
        studio.playing().setFill (false);
    if (muteHeldByKey)
    {
        // Cleared before refresh(), whose tick runs letGoOfKeysUp() and would otherwise end the
        // mute a second time.
        muteHeldByKey = false;
        studio.playing().setMuteMode (false);
        refresh();
    }
}

int PadsScreen::padKeyOf (const juce::KeyPress& key)
{
    // Command chords are no pad keys: "z" is pad 12, and without this test Cmd+Z would name that
    // pad too.
    if (key.getModifiers().isCommandDown() || key.getTextCharacter() == 0)
        return -1;
    const auto ch = juce::String::charToString (key.getTextCharacter()).toLowerCase();
    // The place in the string is the pad: "q" gives 4 and "v" gives 15. Lower case first, so the
    // letters play with Caps Lock on as well.
    return ch.length() == 1 ? padKeyChars.indexOf (ch) : -1;
}

bool PadsScreen::keyPressed (const juce::KeyPress& key)
{
    // A held pad key's auto-repeat: its pad plays on, and nothing changes.
    if (const int pad = padKeyOf (key); pad >= 0 && heldKeys.count (pad) > 0)
        return true;
    // Comes after the repeat check, so the auto-repeat of a held pad key doesn't keep waking the
    // tick.
    wake();
    const auto mods = key.getModifiers();
    if (mods.isCommandDown())
    {
        // Compares the key code because the text character of a command chord may not be the
        // letter. Other chords return false and stay free for the components above; undo and redo
        // return true even with nothing to undo.
        if (juce::String::charToString ((juce::juce_wchar) key.getKeyCode()).toLowerCase() != "z")
            return false;
        if (mods.isShiftDown())
            studio.padsUndo().redo();
        else
            studio.padsUndo().undo();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! mods.isShiftDown() && ! mods.isAltDown())
    {
        if (studio.padEngine().isPlaying())
            studio.playing().stopPattern();
        else
            studio.playing().playPattern();
        return true;
    }
    const auto ch = juce::String::charToString (key.getTextCharacter()).toLowerCase();
    if (key.getTextCharacter() == 0)
        return false;
    if (ch == "g")
    {
        if (! studio.padEngine().isFilling())
            studio.playing().setFill (true);
        return true;
    }
    if (ch == "m")
    {
        // If mute mode was already switched on with the Mute key, "m" leaves muteHeldByKey unset,
        // so letting go of "m" doesn't end it. Auto-repeat of "m" stops here too.
        if (studio.playing().muteMode())
            return true;
        studio.playing().setMuteMode (true);
        muteHeldByKey = true;
        refresh();
        return true;
    }
    if (ch == "o")
    {
        // Runs the Solo key's own handler, so key and click do the same. The handler must have
        // been set by then, as calling an empty one throws.
        soloKey.onClick();
        return true;
    }
    const int pad = padKeyOf (key);
    if (pad < 0)
        return false;
    // The pad starts only when it is new to the set, at full velocity since a computer key has
    // none. It sounds until letGoOfKeysUp() or releaseHeldKeys() takes it out.
    if (heldKeys.insert (pad).second)
        studio.playing().padDown (pad, 1.0f);
    return true;
}

// Inside this method isKeyDown is the bool argument, which hides the key query member of the same
// name. letGoOfKeysUp() stands first in the condition so that it runs on presses as well.
bool PadsScreen::keyStateChanged (bool isKeyDown)
{
    // A key went up, or one found up was let go; a press (or its repeat) wakes the tick
    // through keyPressed when it means something.
    if (letGoOfKeysUp() || ! isKeyDown)
        wake();
    // The key change is left unclaimed, so other components hear of it too.
    return false;
}

bool PadsScreen::letGoOfKeysUp()
{
    bool let = false;
    // Asks for both cases of a letter, "q" and "Q", so the key counts as down whichever code the
    // query knows it by.
    auto down = [this] (juce::juce_wchar c) {
        return isKeyDown ((int) c) || isKeyDown ((int) juce::CharacterFunctions::toUpperCase (c));
    };
    if (studio.padEngine().isFilling() && ! fillKey.held() && ! down ('g'))
    {
        studio.playing().setFill (false);
        let = true;
    }
    if (muteHeldByKey && ! down ('m'))
    {
        // Must be cleared before refresh(), which runs a tick that comes back into this method:
        // with the flag still set, the two would call each other without end.
        muteHeldByKey = false;
        studio.playing().setMuteMode (false);
        refresh();
        let = true;
    }
    // The loop starts after the refresh() above, whose tick may already have erased keys from the
    // set, so no iterator is held across it.
    for (auto it = heldKeys.begin(); it != heldKeys.end();)
    {
        if (! down (padKeyChars[*it]))
        {
            studio.playing().padUp (*it);
            // erase() hands back the next element. Stepping on from the erased iterator would be
            // undefined, so ++it belongs to the other branch.
            it = heldKeys.erase (it);
            let = true;
        }
        else
            ++it;
    }
    return let;
}
