// The groove screen's frame: its members and panels, showing the studio after every
// change, the 33 ms timer, the keys and adding lanes.
#include "sampler_ui/GrooveScreen.h"
#include "audio/DeckEngine.h"
#include "sampler_engine/GrooveEngine.h"
#include "studio/GrooveBounce.h"
#include "studio/GrooveEdits.h"
#include "studio/GroovePlayer.h"
#include "studio/GrooveTakes.h"
#include "studio/SamplerStudio.h"
#include "studio/StudioFiles.h"
#include "studio/StudioRecorder.h"
#include "studio/StudioSampling.h"
#include "studio/StudioTempo.h"

namespace sm = ombrex::sampler;

// Builds the groove screen and keeps it in step with the studio along two paths. A change message
// runs refresh, which re-reads the groove, the selections and the take settings into the controls;
// the motion tick runs showLive, which updates meters, button titles and status texts until moving
// says nothing is left to follow. Controls send their edits to the studio's parts and rely on
// those two paths to show the outcome. The panels must be built before the build functions place
// them, and the controls before the first refresh fills them.
GrooveScreen::GrooveScreen (AppState& s) : state (s), studio (s.sampler()), trackPicker (s)
{
    setComponentID ("groove");
    groovePanel.setHeading ("Groove");
    phrasesPanel.setHeading ("Phrases");
    tracksPanel.setHeading ("Tracks");
    xyPanel.setHeading ("XY effect");
    groovePanel.setHelpTopic ("groove#record-and-export");
    phrasesPanel.setHelpTopic ("groove#make-phrases");
    tracksPanel.setHelpTopic ("groove#arrange-the-groove");
    xyPanel.setHelpTopic ("groove#xy-effect");
    for (auto* p : { &groovePanel, &phrasesPanel, &tracksPanel, &xyPanel })
        addAndMakeVisible (p);

    // Parts holds references into the studio, so the list sees the current groove without being
    // handed a new one.
    phraseList = std::make_unique<PhraseList> (
        PhraseList::Parts { studio.groove(), studio.grooveEdits(), studio.groovePlayer(), studio.phrases() });
    lanes = std::make_unique<Lanes> (Lanes::Parts { studio.groove(), studio.grooveEngine(), studio.grooveEdits(),
                                                    studio.groovePlayer(), studio.phrases(), studio.takes(), studio.bounces() },
                                     *this);
    xyPad = std::make_unique<XYPad> (studio.groovePlayer());
    masterStrip = std::make_unique<MasterStrip> (MasterStrip::Parts { studio.groove(), studio.grooveEdits() });
    clipEditor = std::make_unique<ClipEditor> (ClipEditor::Parts { studio.groove(), studio.grooveEdits() });
    buildControls();
    buildPhraseControls();
    buildTakeControls();

    // The screen keeps the keyboard: a clicked button must not take Space or Escape.
    samplerui::leaveKeysToScreen (*this);

    studio.changes().addChangeListener (this);
    // The studio's changes and its wake-ups (a controller played it, the decks started)
    // may start what the tick follows.
    motion.watch (studio.changes());
    motion.watch (studio.activity());
    motion.watchInput (*this, Motion::Shown::required);
    setWantsKeyboardFocus (true);
    // Change messages tell only of later changes, so the controls are filled once by hand.
    refresh();

    const auto demo = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_GROOVE", {});
    if (demo.isNotEmpty())
    {
        juce::Component::SafePointer<GrooveScreen> safe (this);
        // The text is split at spaces, so "a b c" makes three steps. The first runs after three
        // seconds, if the screen still exists then.
        const auto steps = juce::StringArray::fromTokens (demo, " ", {});
        juce::Timer::callAfterDelay (3000, [safe, steps] {
            if (safe != nullptr)
                safe->runDemo (steps, 0);
        });
    }
}

GrooveScreen::~GrooveScreen()
{
    // The studio is only referenced here and can outlive the screen; a listener left behind would
    // be called after its destruction.
    studio.changes().removeChangeListener (this);
    motion.rest();
    relinkChooser.reset();
}

void GrooveScreen::buildControls()
{
    for (auto* c :
         std::initializer_list<juce::Component*> { &playButton, &bpmBox, &followToggle, &barsChoice, &barsLabel, &captureLabel,
                                                   &recordButton, &exportButton, &undoButton, &redoButton })
        groovePanel.addAndMakeVisible (c);
    tracksPanel.addAndMakeVisible (*lanes);
    tracksPanel.addAndMakeVisible (addTrackButton);
    tracksPanel.addAndMakeVisible (addRecordingTrackButton);
    // Unlike its neighbours the editor is added hidden, since it has nothing to show until a clip
    // is selected.
    tracksPanel.addChildComponent (*clipEditor);
    xyPanel.addAndMakeVisible (*xyPad);
    xyPanel.addAndMakeVisible (*masterStrip);

    for (auto* b : { &playButton, &recordButton, &exportButton, &undoButton, &redoButton, &takeButton })
        b->setCaps (false);
    barsLabel.setFont (Theme::font (9.0f, Theme::ExtraBold));
    barsLabel.setColour (juce::Label::textColourId, Theme::textMuted);
    for (auto* l : { &captureLabel, &takeLabel })
    {
        l->setFont (Theme::font (12.0f, Theme::SemiBold));
        l->setColour (juce::Label::textColourId, Theme::actionRed);
    }
    // Titles name the status labels for a screen reader and the UI script.
    barsLabel.setTitle ("Bars");
    captureLabel.setTitle ("Capture status");
    takeLabel.setTitle ("Take status");
    missingLabel.setTitle ("Missing phrase files");
    missingLabel.setFont (Theme::font (11.5f, Theme::SemiBold));
    missingLabel.setColour (juce::Label::textColourId, Theme::actionRed);

    playButton.setTooltip ("Play the groove (Space). Following the decks, it starts on their next bar.");
    followToggle.setTooltip ("Take the tempo from the playing deck and start on its next bar");
    recordButton.setTooltip ("Record what the groove plays (with the XY effect); it goes into your library when you stop");
    exportButton.setTooltip ("Render the groove once to a WAV in your library, ready for the decks or a mix");
    undoButton.setTooltip ("Undo the last change to the groove (Cmd+Z), up to 12");
    redoButton.setTooltip ("Redo (Shift+Cmd+Z)");
    addRecordingTrackButton.setTooltip ("Add a recording track (up to four): record the mics or the inputs onto it");

    // The engine is asked at the moment of the click, so the choice is right even if the button's
    // title is a tick behind. Space runs this same function from keyPressed.
    playButton.onClick = [this] {
        if (studio.grooveEngine().isPlaying())
            studio.groovePlayer().stopGroove();
        else
            studio.groovePlayer().playGroove();
    };
    bpmBox.onChange = [this] (double v) { studio.grooveEdits().setBpm (v); };
    typing.add (bpmBox.typedFields());
    followToggle.onClick = [this] { studio.tempo().setGrooveFollow (! studio.tempo().grooveFollows()); };
    // The clamp keeps the index inside the five lengthChoices: key 2 sets 16 bars, key 4 sets 64.
    barsChoice.onChange = [this] (int i) { studio.grooveEdits().setGrooveBars (lengthChoices[juce::jlimit (0, 4, i)]); };
    // moving and showLive pass the same true to isRecording, so the title and the tick follow the
    // recording this button toggles.
    recordButton.onClick = [this] { studio.recorder().toggleRecord (true); };
    exportButton.onClick = [this] {
        // The export reports through a callback that may come after the screen has closed. Without
        // a file on disk no success message is shown.
        juce::Component::SafePointer<GrooveScreen> safe (this);
        studio.bounces().exportGroove ([safe] (const juce::File& file) {
            if (safe != nullptr && file.existsAsFile())
                safe->state.showInfo ("Groove exported", file.getFileNameWithoutExtension() + " is in your library.");
        });
    };
    undoButton.onClick = [this] { studio.grooveEdits().undoGroove(); };
    redoButton.onClick = [this] { studio.grooveEdits().redoGroove(); };
    addTrackButton.onClick = [this] { studio.grooveEdits().addTrack(); };
    addRecordingTrackButton.onClick = [this] { studio.grooveEdits().addRecordingTrack(); };

    clipEditor->onDone = [this] { refresh(); };
    phraseList->onRelink = [this] (const juce::String& id) { relink (id); };
}

juce::PropertiesFile& GrooveScreen::settings() const
{
    // The settings must already exist whenever this is called, which includes the refresh in the
    // constructor.
    return *state.settings();
}

void GrooveScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The answer decides whether the tick goes on, so anything showLive animates needs a term here or
// it freezes once the tick settles. The device test matters for the meter: with the device
// stopped, a reading left at 0.5 would never fall and the tick would never end.
bool GrooveScreen::moving() const
{
    const auto& engine = studio.grooveEngine();
    // The engine's master meter falls only while the device runs.
    return engine.isPlaying() || studio.takes().takeActive() || studio.takes().savingTake().has_value()
        || studio.recorder().isRecording (true) || studio.sampling().pendingCapture().has_value()
        || (engine.masterMeter() > 0.002f && state.engine().isRunning());
}

void GrooveScreen::visibilityChanged()
{
    // This is also called when the screen is hidden, and JUCE expects a component to be showing
    // when it grabs focus. Without focus the screen would not hear Space or Escape.
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
// Showing the studio

juce::String GrooveScreen::missingText (int n)
{
    // Empty text blanks the label, so it needs no hiding when every file is found.
    if (n <= 0)
        return {};
    return (n == 1 ? juce::String ("1 phrase file is missing") : juce::String (n) + " phrase files are missing")
        + ": right-click it to relink";
}

int GrooveScreen::captureBars() const
{
    // An index outside the four choices is clamped: 2 gives 4 bars, and -1 would give 1.
    return barChoices[juce::jlimit (0, 3, captureBarsChoice.selected())];
}

void GrooveScreen::refresh()
{
    const auto& groove = studio.groove();
    auto& edits = studio.grooveEdits();
    bpmBox.setValue (groove.bpm);
    followToggle.setLit (studio.tempo().grooveFollows());
    // A length that is not on offer leaves the index at -1, so no key is lit: 16 bars give index
    // 2, 12 bars give -1.
    int barsIndex = -1;
    for (int i = 0; i < 5; ++i)
        if (lengthChoices[i] == groove.bars)
            barsIndex = i;
    barsChoice.setSelected (barsIndex);

    // The row is looked up by id each time, since deletions shift rows. If the selected phrase is
    // gone, -1 clears the list's selection.
    int selectedRow = -1;
    for (int i = 0; i < (int) groove.phrases.size(); ++i)
        if (groove.phrases[(size_t) i].id == edits.selectedPhrase())
            selectedRow = i;
    phraseList->showRows (selectedRow);

    missingLabel.setText (missingText ((int) studio.groovePlayer().missingPhrases().size()), juce::dontSendNotification);
    int plain = 0, recording = 0;
    // The conditional picks which counter to increment. Each kind of lane has its own limit, and
    // its add button disappears once that limit is reached.
    for (const auto& t : groove.tracks)
        (t.recording ? recording : plain)++;
    addTrackButton.setVisible (plain < sm::maxPlainTracks);
    addRecordingTrackButton.setVisible (recording < sm::maxRecordingTracks);

    auto& s = settings();
    takeStartChoice.setSelected (s.getBoolValue ("groove.rec.now", false) ? 1 : 0);
    loopToggle.setLit (s.getBoolValue ("groove.rec.loop", false));
    overdubToggle.setLit (s.getBoolValue ("groove.rec.overdub", false));
    const int loopBars = s.getIntValue ("groove.rec.loopBars", 4);
    // Stored values between the choices round down: 2 and 3 pick the "2" key, 4 to 7 the "4" key,
    // and 8 or more the "8" key. The default of 4 gives index 2.
    loopBarsChoice.setSelected (loopBars > 7 ? 3 : loopBars > 3 ? 2 : loopBars > 1 ? 1 : 0);

    clipEditor->load();
    const bool clipSelected = groove.clipAt (edits.selectedClipTrack(), edits.selectedClipBar()) != nullptr;
    // The layout is redone only when the editor's visibility disagrees with the selection, not
    // after every change message.
    if (clipSelected != clipEditor->isVisible())
        resized();
    lanes->repaint();
    // Button titles, the meter and the status texts are set by the tick's showLive rather than
    // above, so a change that starts or stops something has to reach it too.
    motion.tick();
}

bool GrooveScreen::showLive()
{
    auto& engine = studio.grooveEngine();
    const auto& groove = studio.groove();
    lanes->repaint();

    // The master strip.
    // Without a running device nothing renders: the meter is at rest, not at its last reading.
    const bool rendering = state.engine().isRunning();
    // The limiter key changes colour only for a real reduction: a gain of 0.995 does not count,
    // 0.9 does.
    const bool limiting = rendering && groove.limiter && engine.limiterGain() < 0.99f;
    masterStrip->showLevel (rendering ? engine.masterMeter() : 0.0f, groove.limiter, limiting);

    const bool playing = engine.isPlaying();
    const juce::String playTitle = playing ? "Stop" : "Play";
    // The tick comes about 30 times a second, so the title serves as a record of the state last
    // shown, and the icon and repaint are touched only when it flips. The record and take buttons
    // below work the same way.
    if (playButton.getTitleText() != playTitle)
    {
        playButton.setTitle (playTitle);
        playButton.setIcon (playing ? Icons::Stop : Icons::Play);
        playButton.repaint();
    }
    // This covers an armed take as well as a running one; Undo and Redo are greyed out for as long
    // as it lasts.
    const bool takeArmed = studio.takes().takeActive();
    undoButton.setEnabled (studio.grooveEdits().canUndoGroove() && ! takeArmed);
    redoButton.setEnabled (studio.grooveEdits().canRedoGroove() && ! takeArmed);

    const bool recording = studio.recorder().isRecording (true);
    const juce::String recordTitle = recording ? "Stop recording" : "Record";
    if (recordButton.getTitleText() != recordTitle)
    {
        recordButton.setTitle (recordTitle);
        recordButton.setAccent (recording ? Theme::actionRed : juce::Colour (0xffebebeb));
        recordButton.repaint();
    }

    // Read once, so the capture label and the tip below agree within a tick: the tip gives way
    // whenever there is a status.
    const auto status = studio.sampling().captureStatus();
    captureLabel.setText (status, juce::dontSendNotification);

    const juce::String takeTitle = takeArmed ? "Stop take" : "Record take";
    if (takeButton.getTitleText() != takeTitle)
    {
        takeButton.setTitle (takeTitle);
        takeButton.setIcon (takeArmed ? Icons::Stop : Icons::Record);
        takeButton.setAccent (takeArmed ? Theme::actionRed : juce::Colour (0xffebebeb));
        takeButton.repaint();
    }
    takeLabel.setColour (juce::Label::textColourId, takeArmed ? Theme::actionRed : Theme::textMuted);
    takeLabel.setText (takeStatus(), juce::dontSendNotification);

    tipLabel.setText (status.isEmpty()
                          ? "Tip: drag a phrase onto a track, or select it and click a bar. Double-click a clip to remove it."
                          : juce::String(),
                      juce::dontSendNotification);

    // While following, the groove's tempo can move with the decks, so the box is checked on every
    // tick. It is rewritten only when it is visibly off: against 120.0, a tempo of 120.04 leaves
    // it alone and 120.1 updates it.
    if (studio.tempo().grooveFollows() && std::abs (bpmBox.value() - groove.bpm) > 0.05)
        bpmBox.setValue (groove.bpm);
    // After 15 false answers in a row, 15 x 33 = 495 ms, the tick stops.
    return moving();
}

// Returning true consumes the key; false lets JUCE offer it to the parent components.
bool GrooveScreen::keyPressed (const juce::KeyPress& key)
{
    wake();
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        // Space with Shift, Ctrl or Alt is not the play key, so it is passed on.
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
            return false;
        playButton.onClick();
        return true;
    }
    if (mods.isCtrlDown() && (key.getKeyCode() == 'Z' || key.getKeyCode() == 'z'))
    {
        if (mods.isShiftDown())
            studio.grooveEdits().redoGroove();
        else
            studio.grooveEdits().undoGroove();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isAnyModifierKeyDown())
    {
        auto& edits = studio.grooveEdits();
        // Escape is consumed only when there is a clip to deselect; otherwise it stays available
        // to whatever lies outside this screen.
        if (studio.groove().clipAt (edits.selectedClipTrack(), edits.selectedClipBar()) == nullptr)
            return false;
        // Lane -1 stands for no selected clip, while the bar is kept. The refresh that follows
        // updates the editor and the lanes at once.
        edits.selectClip (-1, edits.selectedClipBar());
        refresh();
        return true;
    }
    return false;
}
