// The pads screen's controls: building each panel's children and what their gestures do.
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/GeneratePage.h"
#include "sampler_engine/PadEngine.h"
#include "studio/AutomationRecording.h"
#include "studio/KitEdits.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/PadsUndo.h"
#include "studio/SamplerStudio.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioRecorder.h"
#include "studio/StudioSampling.h"
#include "studio/StudioTempo.h"
#include "ui/OmbrexLookAndFeel.h"

namespace sm = ombrex::sampler;

namespace
{
// Help topic for each lab tab, indexed by tab number 0 to 7. buildPatternPanel() and
// selectLabTab() both clamp to 0..7 before they read it, so a new tab needs an entry here and a
// wider clamp in both places. Tabs 1, 2 and 3 share the sound lab topic on purpose of the index:
// the repeats keep later entries lined up with their tabs.
const char* const labTopics[] = { "pads#program-a-pattern", "pads#sound-lab", "pads#sound-lab", "pads#sound-lab",
                                  "pads#generate-patterns", "pads#mixer",     "pads#song-mode", "pads#effects-and-solo" };

// Shared look for captureLabel and playingLabel; only the colour differs between them.
void styleLabel (juce::Label& label, juce::Colour colour)
{
    label.setFont (Theme::font (11.5f, Theme::SemiBold));
    label.setColour (juce::Label::textColourId, colour);
}
}

// Chop length in beats for the selected chopBy key, passed to the chop together with the mode the
// chop button works out.
double PadsScreen::chopBeats() const
{
    // Index 4 is the hits choice, which is not a beat length; its entry of 4 is still handed to
    // chop() alongside ChopMode::hits. Index 2, for example, gives 4 beats. The clamp keeps an
    // out-of-range selection inside the table.
    static const double beats[] = { 1, 2, 4, 8, 4 };
    return beats[juce::jlimit (0, 4, chopBy.selected())];
}

// Length in bars for all three ways of sampling onto a pad: the master, the pads themselves and
// the input.
int PadsScreen::captureBars() const
{
    // The panel starts with key 1 selected, so a capture is 2 bars long until another key is
    // picked. The clamp guards the table as in chopBeats().
    static const int bars[] = { 1, 2, 4, 8 };
    return bars[juce::jlimit (0, 3, sampleBars.selected())];
}

//==============================================================================
// Sounds panel

void PadsScreen::buildSoundsPanel()
{
    // The element type is spelled out because the controls are of different classes, and a bare
    // braced list could not settle on one pointer type. Adding a child this way does not hand its
    // ownership to the panel.
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &picker, &chopBy, &fromBar, &chopButton, &sampleBars, &sampleMasterButton,
                                                   &resampleButton, &recordInputButton, &captureLabel })
        soundsPanel.addAndMakeVisible (c);

    auto& settings = *app.settings();
    // The stored choice is clamped, so a settings value outside 0..4 still selects a real key. It
    // is restored before onChange is assigned, so the restore cannot write back to the settings
    // through that callback.
    chopBy.setSelected (juce::jlimit (0, 4, settings.getIntValue ("pads.chop.by", 0)));
    chopBy.onChange = [this] (int i) { app.settings()->setValue ("pads.chop.by", i); };
    fromBar.setValue (1);
    typing.add (fromBar.typedFields());
    fromBar.setTooltip ("Chop from this bar of the track (bar 1 starts at its first downbeat)");
    // Unlike the chop choice, the bar count is not kept in the settings: it starts at key 1, which
    // is 2 bars, each time the panel is built.
    sampleBars.setSelected (1);
    for (auto* b : { &chopButton, &sampleMasterButton, &resampleButton, &recordInputButton })
        b->setCaps (false);
    chopButton.setTooltip ("Chop the picked track (or stem) onto the pads, from the selected pad on");
    sampleMasterButton.setTooltip ("Record the decks onto the selected pad, from the playing deck's next bar");
    resampleButton.setTooltip ("Record the pads themselves (with their effect) onto the selected pad");
    recordInputButton.setTooltip (recordInputTip);

    // Gathers the track, stem, mode, length and start time at the moment of the click, then hands
    // them all to chop() in one call. With no track picked it shows guidance and changes nothing.
    chopButton.onClick = [this] {
        if (picker.selectedTrack().isEmpty())
        {
            app.showGuidance ("No track picked", "Pick a track in the list first.");
            return;
        }
        // Stays 0 when the library does not find the track or the track has no beat grid, so the
        // chop then starts at time 0 whatever bar is set.
        double start = 0;
        // Bars are counted from 1 and taken as four beats each, so bar 1 asks the grid for beat 0
        // and bar 3 for beat 8. The grid turns that beat into a time.
        if (const auto* track = app.library().track (picker.selectedTrack()))
            if (const auto grid = track->grid())
                start = grid->beatTime ((fromBar.value() - 1) * 4);
        // The last chopBy key is the hits choice; keys 0 to 3 cut by beats. It must stay in step
        // with the table in chopBeats().
        const bool hits = chopBy.selected() >= 4;
        studio.sampling().chop (picker.selectedTrack(), picker.pickedStem(),
                                hits ? StudioSampling::ChopMode::hits : StudioSampling::ChopMode::beats, chopBeats(), start);
    };
    // The pad and the bar count are read on the click, not when the panel is built, so the
    // recording goes to whichever pad is selected then.
    sampleMasterButton.onClick = [this] { studio.sampling().sampleMaster (studio.selection().selectedPad(), captureBars()); };
    resampleButton.onClick = [this] { studio.sampling().resample (studio.selection().selectedPad(), captureBars()); };
    // While MIC 1 records, the same button stops it: pressed again it used to start the
    // recording over, its percentage falling back.
    recordInputButton.onClick = [this] {
        // Asks the sampling service whether the input is recording rather than keeping a flag
        // here, so the button still does the right thing if a recording ended without a click.
        if (studio.sampling().recordingInput())
            studio.sampling().stopInput();
        else
            studio.sampling().recordInput (studio.selection().selectedPad(), captureBars());
        // Called after both the start and the stop, so either outcome is picked up straight away.
        refreshCapture();
    };
    styleLabel (captureLabel, Theme::actionRed);
}

//==============================================================================
// Pads and Pad panels

void PadsScreen::buildPadsPanels()
{
    // padGrid is dereferenced here, so it has to exist before this method runs.
    padsPanel.addAndMakeVisible (*padGrid);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &addBankKey, &levelsKey, &velocitiesKey, &sessionButton })
        padsPanel.addAndMakeVisible (c);
    addBankKey.setTooltip ("Add a bank (up to 26)");
    addBankKey.onClick = [this] { studio.edits().addBank(); };
    levelsKey.setTooltip ("16 levels: the pads play the selected pad at 16 pitches, a semitone apart");
    levelsKey.onClick = [this] {
        // Both mode keys set the one RecMode, so at most one of them is in force. Pressing a key
        // whose mode is on goes back to normal, while pressing it during the other mode switches
        // straight across.
        studio.playing().setRecMode (studio.playing().chromatic() ? PadPlaying::RecMode::normal : PadPlaying::RecMode::chromatic);
        refresh();
    };
    velocitiesKey.setTooltip ("16 velocities: the pads play the selected pad from soft (1) to full (16), and record that way");
    velocitiesKey.onClick = [this] {
        studio.playing().setRecMode (studio.playing().velocities() ? PadPlaying::RecMode::normal
                                                                   : PadPlaying::RecMode::velocities);
        refresh();
    };
    sessionButton.setCaps (false);
    sessionButton.setTooltip (
        "Sessions: your saved kits (up to 99). Open one, save this one under a new name, or start a new one.");
    sessionButton.onClick = [this] { showSessionMenu(); };

    // Created before the child list further down takes its pointer. JUCE ignores a null pointer
    // passed to addAndMakeVisible(), so making the panel later would leave it off the screen
    // without an error.
    padEffects = std::make_unique<samplerui::FxRackPanel> ("Pad effects");
    padEffects->setTooltip ("This pad's own effects, before its bus, top to bottom: the arrows change the order (an echo before "
                            "the filter is filtered too).");
    padEffects->setHint ("The sound passes the effects that are on, top to bottom, before its bus.");
    // The rack's callbacks look up the selected pad on every gesture, so this one panel serves
    // whichever pad is selected.
    padEffects->onToggle = [this] (int slot, bool on) {
        studio.edits().switchPadEffect (studio.selection().selectedPad(), slot, on);
    };
    padEffects->onAmount = [this] (int slot, double amount) {
        studio.edits().setPadEffectAmount (studio.selection().selectedPad(), slot, amount);
    };
    padEffects->onMove = [this] (int slot, int delta) {
        studio.edits().movePadEffect (studio.selection().selectedPad(), slot, delta);
    };
    // Each page is given the studio services it works with through its Parts, in the order that
    // struct declares them. Like padEffects, these pages must exist before the child list below
    // calls get() on them.
    shapePage = std::make_unique<samplerui::ShapePage> (samplerui::ShapePage::Parts {
        studio.selection(), studio.edits(), studio.kitEdits(), studio.automation(), studio.padEngine() });
    synthPage = std::make_unique<samplerui::SynthPage> (samplerui::SynthPage::Parts { studio.processing() });
    instrumentPage = std::make_unique<samplerui::InstrumentPage> (samplerui::InstrumentPage::Parts {
        studio.selection(), studio.edits(), studio.processing(), studio.kitEdits(), studio.automation(), studio.padEngine() });
    arpPage = std::make_unique<samplerui::ArpPage> (
        samplerui::ArpPage::Parts { studio.selection(), studio.edits(), studio.processing() });

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &padName, &waveView, &playMode, &pitchKnob, &levelKnob, &panKnob, &reverseKey, &syncKey, &busChoice, &chokeChoice,
             &matchKeyButton, &clearPadButton, &normaliseButton, &soundTab, shapePage.get(), synthPage.get(),
             instrumentPage.get(), arpPage.get(), padEffects.get() })
        padPanel.addAndMakeVisible (c);

    soundTab.setKeyTooltips (
        "Sound: the sample. Shape: its envelope, filter and velocity (sound lab). Inst: an instrument instead "
        "of a sample, and drum kits. Arp: the arpeggiator. Synth: make a synth sound for the pad. FX: the pad's "
        "own Filter, Echo, Reverb and Crush");
    // A tab row's tooltip is long; below the row it would cover the page the row picks.
    OmbrexLookAndFeel::keepTooltipAbove (soundTab);
    // The new index is not passed on. The layout runs before the refresh, so the refresh works on
    // the page arrangement for the new tab. This choice is not saved here, unlike the lab tab.
    soundTab.onChange = [this] (int) {
        layoutEditor();
        refresh();
    };

    // Reads the selection each time it is called. The callbacks below copy this lambda, and
    // editPad, instead of referring to them, because both are locals that are gone once this
    // method returns.
    auto pad = [this] { return studio.selection().selectedPad(); };
    // Common route for simple field changes: the callback describes the change and
    // edits().editPad() is given it with the selected pad's index. Level, pan and bus use other
    // edit calls, so they should not be moved onto this one without checking the difference.
    auto editPad = [this, pad] (std::function<void (sm::Pad&)> change) { studio.edits().editPad (pad(), change); };

    // Named for screen readers and the UI script, which find a label by its title.
    padName.setTitle ("Pad name");
    padName.setFont (Theme::font (15.0f, Theme::Bold));
    padName.setColour (juce::Label::textColourId, Theme::textPrimary);
    // A single click does not open the editor, a double click does, and leaving the field keeps
    // the typed text instead of discarding it.
    padName.setEditable (false, true, false);
    padName.onTextChange = [editPad, this] {
        // The text is copied before the edit, so the change carries its own string and does not
        // depend on the label.
        const auto text = padName.getText();
        editPad ([text] (sm::Pad& p) { p.name = text; });
    };
    typing.add (padName);
    waveView.setRegionColour (Theme::deckA);
    // Start and end go into a single edit, so a drag that moves both never leaves the pad with one
    // new and one old value between two edits.
    waveView.onChange = [editPad] (double start, double end) {
        editPad ([start, end] (sm::Pad& p) {
            p.start = start;
            p.end = end;
        });
    };
    playMode.onChange = [editPad] (int mode) { editPad ([mode] (sm::Pad& p) { p.mode = mode; }); };

    // Makes a function that works out the automation target when it is called, so a knob set up
    // once follows the selection. The target counts pads across the whole kit: pad 5 of bank 2,
    // both counted from 0, is 2 * padsPerBank + 5.
    const auto padTarget = [this] (sm::ModTargetKind kind) {
        return [this, kind] {
            return sm::ModTarget { kind, studio.selection().currentBank() * sm::padsPerBank + studio.selection().selectedPad() };
        };
    };
    for (auto* k : { &pitchKnob, &levelKnob, &panKnob })
        k->setAccent (Theme::deckA);
    pitchKnob.setTooltip ("Pitch in semitones (double-click: 0)");
    // The knob's value is rounded to whole semitones before it is stored, so 2.6 becomes 3 and
    // -0.4 becomes 0.
    samplerui::learnable (pitchKnob, { studio.kitEdits(), studio.automation(), studio.padEngine() },
                          padTarget (sm::ModTargetKind::padPitch),
                          [editPad] (double v) { editPad ([v] (sm::Pad& p) { p.pitch = std::round (v); }); });
    levelKnob.setDefaultValue (0.8);
    // Level goes through setLevel() with the pad index, not through editPad like the pitch.
    samplerui::learnable (levelKnob, { studio.kitEdits(), studio.automation(), studio.padEngine() },
                          padTarget (sm::ModTargetKind::padLevel),
                          [this, pad] (double v) { studio.edits().setLevel (pad(), v); });
    panKnob.setTooltip ("Pan (double-click: centre)");
    samplerui::learnable (panKnob, { studio.kitEdits(), studio.automation(), studio.padEngine() },
                          padTarget (sm::ModTargetKind::padPan), [this, pad] (double v) {
                              // Values within 0.03 of the middle snap to exact centre, so 0.02 is
                              // stored as 0 while 0.05 is kept. Without this, a drag would rarely
                              // land on true centre.
                              studio.edits().editShape (pad(), [v] (sm::Pad& p) { p.pan = std::abs (v) < 0.03 ? 0.0 : v; });
                          });
    // The flip is made from the pad's own value inside the edit, not from how the key looks.
    reverseKey.onClick = [editPad] { editPad ([] (sm::Pad& p) { p.reverse = ! p.reverse; }); };
    syncKey.setTooltip ("Stretch the sound to the pads' tempo (keeps its pitch)");
    syncKey.onClick = [this, editPad, pad] {
        // A sourceBpm of 0 or less means the tempo is unknown. Stretching needs a known source
        // tempo, so the click ends with a message and sync is left as it was.
        if (studio.selection().bank().pads[(size_t) pad()].sourceBpm <= 0)
        {
            app.showGuidance ("Tempo unknown", "This sound's tempo isn't known, so it can't follow the pads' tempo.");
            return;
        }
        editPad ([] (sm::Pad& p) { p.sync = ! p.sync; });
    };
    busChoice.setKeyTooltips ("The bus this pad plays through (its effects and EQ are under Buses)");
    // The key's index is stored unchanged as the bus number. It goes through editShape(), as the
    // pan does, while the choke group below uses editPad.
    busChoice.onChange = [this, pad] (int bus) { studio.edits().editShape (pad(), [bus] (sm::Pad& p) { p.bus = bus; }); };
    chokeChoice.setKeyTooltips ("Choke group: pads in the same group cut each other off");
    chokeChoice.onChange = [editPad] (int group) { editPad ([group] (sm::Pad& p) { p.choke = group; }); };
    for (auto* b : { &matchKeyButton, &normaliseButton, &clearPadButton })
        b->setCaps (false);
    matchKeyButton.setTooltip ("Pitch the pad to the key of the playing deck");
    matchKeyButton.onClick = [this, pad] { studio.processing().matchKey (pad()); };
    normaliseButton.setTooltip ("Raise (or lower) the pad's sound so its peak is -1 dB");
    normaliseButton.onClick = [this, pad] { studio.processing().normalise (pad()); };
    clearPadButton.onClick = [this, pad] { studio.edits().clearPad (pad()); };
}

//==============================================================================
// Pattern panel

void PadsScreen::buildPatternPanel()
{
    // The pages made from here on must come before the two child lists below, which take their
    // pointers. stepRow, notesGrid and waveStrip are not made in this method, so they have to
    // exist already; stepRow and waveStrip are dereferenced further down.
    stepDetail = std::make_unique<samplerui::StepDetailRow> (
        samplerui::StepDetailRow::Parts { studio.selection(), studio.edits(), studio.automation() });
    busPage = std::make_unique<samplerui::BusPage> (samplerui::BusPage::Parts {
        studio.kit(), studio.selection(), studio.kitEdits(), studio.tempo(), studio.meters(), studio.files(), studio.processing(),
        studio.automation(), studio.padEngine(), studio.changes() });
    modPage =
        std::make_unique<samplerui::ModPage> (samplerui::ModPage::Parts { studio.kit(), studio.kitEdits(), studio.padEngine() });
    performPage = std::make_unique<samplerui::PerformPage> (
        samplerui::PerformPage::Parts { studio.kit(), studio.scenes(), studio.playing() });
    // This page is also given the app itself, besides its studio parts.
    generatePage = std::make_unique<samplerui::GeneratePage> (
        app,
        samplerui::GeneratePage::Parts { studio.changes(), studio.generator(), studio.kit(), studio.selection(),
                                         studio.processing(), studio.renders(), studio.tempo(), studio.playing() });
    mixerPage = std::make_unique<samplerui::MixerPage> (
        samplerui::MixerPage::Parts { studio.kit(), studio.selection(), studio.edits(), studio.meters(), studio.changes() });
    mixerPage->setTooltip ("Each pad of the bank: drag the fader for its level and the bar for its pan (double-click resets), M "
                           "mutes it, S solos it, the bus key moves it to the next bus, EQ opens its own EQ");
    songPage = std::make_unique<samplerui::SongPage> (
        samplerui::SongPage::Parts { studio.kit(), studio.selection(), studio.kitEdits(), studio.playing(), studio.padEngine() });
    kitEffects = std::make_unique<samplerui::FxRackPanel> ("FX rack: the whole kit");
    kitEffects->setTooltip ("Every pad goes through the effects that are on, after the buses: crush, then the filter, the echo "
                            "and the reverb. Each has its own automation lane.");
    // These callbacks go to kitEdits() and take no pad index, because the rack acts on the whole
    // kit.
    kitEffects->onToggle = [this] (int slot, bool on) { studio.kitEdits().switchRackSlot (slot, on); };
    kitEffects->onAmount = [this] (int slot, double amount) {
        // The amount is set before the touch is reported, since the touch says only which slot
        // moved and carries no value.
        studio.kitEdits().setRackAmount (slot, amount);
        // A move is reported to automation only while it is armed and the pattern is playing. The
        // slot must also lie in 0..rackSlotCount - 1, because it becomes the target's index. The
        // pad knobs go through learnable() instead.
        if (studio.automation().armed() && studio.padEngine().isPlaying() && slot >= 0 && slot < sm::rackSlotCount)
            studio.automation().touchControl ({ sm::ModTargetKind::rackLevel, slot });
    };
    // Added without being made visible, so the rack stays hidden until something shows it.
    patternPanel.addChildComponent (*kitEffects);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &playButton,      &recStepsKey,        &followKey,      &bpmBox,       &swingBox,         &lengthChoice,
             stepRow.get(),    &clearPatternButton, &layerKey,       &playingLabel, &volumeKnob,       &recordButton,
             stepDetail.get(), &laneChoice,         &fillKey,        &muteKey,      &soloKey,          &labTab,
             busPage.get(),    modPage.get(),       notesGrid.get(), &notesKey,     performPage.get(), generatePage.get(),
             &learnLabel,      &toolsKey,           &undoKey,        &redoKey,      &recOptionsKey,    waveStrip.get(),
             &waveKey })
        patternPanel.addAndMakeVisible (c);
    // These start hidden, unlike the list above. Moving one to the other list would make it
    // visible as soon as the panel is built.
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &laneTargetButton, &recAutoKey, &overdubKey, mixerPage.get(), songPage.get() })
        patternPanel.addChildComponent (c);

    auto& settings = *app.settings();
    notesKey.setTooltip ("Notes: the selected pad's steps as notes (pitch against steps) to write melodies by hand");
    // The key's lit state is also the record of whether the notes view is on; the click handler
    // flips it and saves it.
    notesKey.setLit (settings.getBoolValue ("pads.notesView", false));
    notesKey.onClick = [this] {
        // Flipped first, so the save and the test below both see the new state. The notes are
        // reported only when the view is switched on, and the layout comes last in either case.
        notesKey.setLit (! notesKey.isOn());
        app.settings()->setValue ("pads.notesView", notesKey.isOn());
        if (notesKey.isOn())
            studio.edits().reportNotes();
        layoutLab();
    };
    waveKey.setTooltip ("Waveform view: the pads' output, live, over the steps");
    waveKey.setLit (settings.getBoolValue ("pads.waveView", false));
    // Same pattern as the notes key, but with nothing to report: flip, save the new state, then
    // lay out the lab again.
    waveKey.onClick = [this] {
        waveKey.setLit (! waveKey.isOn());
        app.settings()->setValue ("pads.waveView", waveKey.isOn());
        layoutLab();
    };
    waveStrip->setTooltip ("The last 2 seconds of the pads (click: all pads or the selected pad)");

    for (auto* b : { &playButton, &clearPatternButton, &recordButton, &laneTargetButton })
        b->setCaps (false);
    playButton.setTooltip ("Play the bank's pattern (Space). Following the decks, it starts on their next bar.");
    playButton.onClick = [this] {
        // The engine decides between start and stop, not the button, so a pattern started or
        // stopped some other way is still handled correctly.
        if (studio.padEngine().isPlaying())
            studio.playing().stopPattern();
        else
            studio.playing().playPattern();
    };
    recStepsKey.setTooltip ("While the pattern plays, pads you play go into it at the nearest step");
    recStepsKey.onClick = [this] {
        studio.playing().setRecord (! studio.playing().recordOn());
        refresh();
    };
    recOptionsKey.setTooltip ("Recording: record mode, how new notes are placed, the metronome and the count-in");
    recOptionsKey.onClick = [this] { showRecordMenu(); };
    followKey.setTooltip ("Take the tempo from the playing deck and start on its next bar");
    // No refresh() is called here, in contrast to the record key; the new state is only passed to
    // the tempo service.
    followKey.onClick = [this] { studio.tempo().setPadsFollow (! studio.tempo().padsFollow()); };
    bpmBox.onChange = [this] (double v) { studio.tempo().typeTempo (v); };
    swingBox.setSuffix ("%");
    // The box works in percent and the tempo service takes a fraction, so 56 is sent as 0.56.
    swingBox.onChange = [this] (double v) { studio.tempo().setSwing (v / 100); };
    typing.add (bpmBox.typedFields());
    typing.add (swingBox.typedFields());
    // Lengths are whole multiples of 16: key 0 sets 16, key 1 sets 32 and so on, so the keys must
    // stay in that order.
    lengthChoice.onChange = [this] (int n) { studio.edits().setLength ((n + 1) * 16); };
    stepRow->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    clearPatternButton.onClick = [this] { studio.edits().clearPattern(); };
    layerKey.setTooltip ("Layer this bank: its pattern plays with the selected bank's (Shift-click a bank key does the same)");
    layerKey.onClick = [this] {
        // The bank index is read once, so the flag that is read and the flag that is set belong to
        // the same bank.
        const int b = studio.selection().currentBank();
        studio.edits().setLayer (b, ! studio.kit().banks[(size_t) b].layer);
    };
    toolsKey.setTooltip (
        "Pattern tools: quantise, shift, double, halve, reverse, humanise, transpose (the selected pad, or all pads)");
    toolsKey.onClick = [this] { showToolsMenu(); };
    undoKey.setTooltip ("Undo the last pattern or pad change (Cmd+Z)");
    undoKey.onClick = [this] { studio.padsUndo().undo(); };
    redoKey.setTooltip ("Redo (Shift+Cmd+Z)");
    redoKey.onClick = [this] { studio.padsUndo().redo(); };
    styleLabel (playingLabel, Theme::textSecondary);
    playingLabel.setTitle ("Playing banks");
    volumeKnob.setAccent (Theme::textSecondary);
    volumeKnob.setDefaultValue (0.85);
    volumeKnob.onChange = [this] (double v) { studio.tempo().setVolume (v); };
    recordButton.setTooltip ("Record what the pads play; it goes into your library when you stop");
    recordButton.onClick = [this] { studio.recorder().toggleRecord (false); };
    laneChoice.setKeyTooltips ("The step detail shown under the steps: drag a step up or down, double-click to reset");
    // The lane is set before the layout and refresh, so both work with the lane just picked.
    laneChoice.onChange = [this] (int lane) {
        stepDetail->setLane (lane);
        layoutLab();
        refresh();
    };
    laneTargetButton.setTooltip ("The instrument knob the lane locks per step");
    laneTargetButton.onClick = [this] { showLaneTargetMenu(); };
    recAutoKey.setTooltip ("Record automation: while the pattern plays, turn a knob and its moves go into this bank's lane");
    recAutoKey.onClick = [this] {
        // The armed state set here is what the kit effects' amount callback checks before it
        // reports a move.
        studio.automation().arm (! studio.automation().armed());
        refresh();
    };
    overdubKey.setTooltip ("Overdub: write only while the knob moves (off: Overwrite keeps writing from the first touch)");
    overdubKey.onClick = [this] {
        studio.automation().setOverdub (! studio.automation().overdub());
        refresh();
    };
    fillKey.setTooltip ("Fill (hold, or G): steps set to Fill play, steps set to Not fill rest");
    // Uses onChange with a held flag instead of onClick, so fill follows the key being held and is
    // not a toggle.
    fillKey.onChange = [this] (bool held) { studio.playing().setFill (held); };
    muteKey.setTooltip ("Mute (or hold M): click pads to mute or unmute their pattern rows");
    muteKey.onClick = [this] {
        studio.playing().setMuteMode (! studio.playing().muteMode());
        refresh();
    };
    soloKey.setTooltip ("Solo (or O): only the selected pad is heard; click a pad to solo it, Solo again and everything plays");
    soloKey.onClick = [this] {
        studio.selection().toggleSoloHold();
        refresh();
    };

    labTab.setKeyTooltips ("Pattern; the sound lab: buses and their effects, modulators, the XY effect and scenes; Generate: "
                           "patterns written for you; Mixer: each pad's level, pan, meter, mute, solo and EQ; Song: banks in "
                           "order; FX: Filter, Echo, Reverb and Crush on the whole kit");
    OmbrexLookAndFeel::keepTooltipAbove (labTab);
    // Tab changes made on the row go through selectLabTab(), which saves the choice and updates
    // the panel.
    labTab.onChange = [this] (int tab) { selectLabTab (tab); };
    learnLabel.setFont (Theme::font (11.5f, Theme::SemiBold));
    learnLabel.setColour (juce::Label::textColourId, Theme::actionRed);
    learnLabel.setJustificationType (juce::Justification::centredRight);

    patternPanel.setHeading ({});
    // The saved tab is clamped before use because it indexes labTopics; a stored 12 would select
    // tab 7. The help topic is set here directly, so the panel has the right one before any tab is
    // clicked.
    const int tab = juce::jlimit (0, 7, settings.getIntValue ("pads.labTab", 0));
    labTab.setSelected (tab);
    patternPanel.setHelpTopic (labTopics[tab]);
}

// Switches the lab to a tab: the choice is saved, the help topic follows, then the panel is laid
// out and refreshed in that order.
void PadsScreen::selectLabTab (int tab)
{
    // Clamped before anything else, so the saved value and the labTopics index are both in range:
    // -1 becomes 0 and 9 becomes 7.
    tab = juce::jlimit (0, 7, tab);
    app.settings()->setValue ("pads.labTab", tab);
    patternPanel.setHelpTopic (labTopics[tab]);
    layoutLab();
    refresh();
}
