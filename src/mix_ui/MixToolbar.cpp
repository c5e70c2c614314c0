/*
 * Draws a strip of controls for a mix and turns clicks, drags and typed text into calls on the
 * controller, which holds the mix, the selection and the play position. Tempo and name changes end
 * in storeBpm() or storeName(), which write the value and call edited(), while zooming ends in
 * changed(). State comes back through update() and tick(); tick() keeps clockTextCache, from which
 * paint() draws the clock. resized() decides which controls fit and sets clockArea and bpmArea,
 * which painting, the mouse handlers and the laid-over text fields share. Clock parsing and drag
 * arithmetic are free functions that touch no widget.
 */
#include "mix_ui/MixToolbar.h"
#include "core/Log.h"
#include <algorithm>
#include <cmath>

namespace
{
// Both ends are multiples of 0.5 and 0.1, so limiting after rounding stays on either step.
constexpr double minBpm = 60.0, maxBpm = 200.0;
// The out factor is 1 / 1.4, so one zoom in and one zoom out cancel unless a limit cut one of them
// short.
constexpr double zoomOutFactor = 0.7142857142857143, zoomInFactor = 1.4;

double limitBpm (double bpm)
{
    return juce::jlimit (minBpm, maxBpm, bpm);
}

/// Takes n pixels (at most what is left) from the left or the right of a row.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int n)
{
    // A used-up row yields a slice of zero width, so resized() can go on taking slices in a narrow
    // window.
    return row.removeFromLeft (juce::jmin (n, row.getWidth()));
}
juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int n)
{
    return row.removeFromRight (juce::jmin (n, row.getWidth()));
}

/// A w x h box centred on a slot, vertically on the row.
juce::Rectangle<int> centred (juce::Rectangle<int> slot, juce::Rectangle<int> row, int w, int h)
{
    // The box keeps its full size even when the slot is narrower, and then sticks out evenly: a 26
    // px box on a 10 px slot at x 100 starts at 100 + (10 - 26) / 2 = 92.
    return { slot.getX() + (slot.getWidth() - w) / 2, row.getY() + (row.getHeight() - h) / 2, w, h };
}
}

namespace MixToolbarMath
{
std::optional<double> parseClock (const juce::String& input, const ombrex::MixTimeline& timeline)
{
    // Inner blanks go too, so "bar 9" becomes "bar9" and, once the prefix is cut, "9".
    auto text = input.trim().removeCharacters (" \t\r\n");
    if (text.startsWithIgnoreCase ("bar"))
        text = text.substring (3);
    if (text.isEmpty() || ! text.containsOnly ("0123456789:."))
        return std::nullopt;
    // Without a colon the text is a bar number, so "57" means bar 57 and not 57 seconds.
    if (! text.containsChar (':'))
    {
        // Typed bars and beats count from 1 while the timeline counts on from firstBar(), with a
        // beat as a quarter bar. "57.3" gives firstBar() + 56 + 0.5. The beat is held to 1..4, so
        // "57.9" lands on beat 4 and "57." on beat 1.
        const auto bar = text.upToFirstOccurrenceOf (".", false, false).getIntValue();
        const auto beat = text.containsChar ('.') ? text.fromFirstOccurrenceOf (".", false, false).getIntValue() : 1;
        // Bar 0, or a text such as ".5" with no bar number, is refused here.
        if (bar <= 0)
            return std::nullopt;
        return timeline.seconds (timeline.firstBar() + (bar - 1) + juce::jlimit (0, 3, beat - 1) * 0.25);
    }
    double value = 0.0;
    // Each further part moves what came before up by a factor of 60: "2:11" gives 2 * 60 + 11 =
    // 131, and "1:02:03" goes 1, 62, 3723. The result is not held to the mix length here;
    // commitClock() does that.
    for (const auto& part : juce::StringArray::fromTokens (text, ":", {}))
        value = value * 60.0 + part.getDoubleValue();
    return value;
}

double roundedBpm (double bpm, bool fine)
{
    // Rounding by multiplying first: 124.3 stays 124.3 when fine, and otherwise 248.6 rounds to
    // 249, which gives 124.5.
    return limitBpm (fine ? std::round (bpm * 10.0) / 10.0 : std::round (bpm * 2.0) / 2.0);
}

double draggedBpm (double startBpm, int dy, bool fine)
{
    // Steps are fractional and the finished tempo is rounded, so the value changes before a full 6
    // px. Dragging up makes dy negative and raises the tempo: 12 px up from 120 gives 121.0, or
    // 120.2 when fine.
    const auto steps = dy / 6.0;
    return fine ? limitBpm (std::round ((startBpm - 0.1 * steps) * 10.0) / 10.0)
                : limitBpm (std::round ((startBpm - 0.5 * steps) * 2.0) / 2.0);
}

StartPoints startPoints (const MixEditorController& controller)
{
    // Fields stay empty unless a start point is found, and pressPlay() relies on that to fall back
    // to ordinary playing.
    StartPoints out;
    const auto* mix = controller.mix();
    if (mix == nullptr)
        return out;
    const auto tl = controller.timeline();
    if (controller.selectedEntry().isNotEmpty())
    {
        for (const auto& item : tl.items())
            if (item.entryId == controller.selectedEntry())
            {
                // With seamIn set the start moves an eighth of a bar, half a beat, ahead of the
                // cue: cue bar 16 gives 15.875. It is then held at or after the item's own
                // startBar.
                const auto cue = item.seamIn ? item.cueInBar - 0.125 : item.cueInBar;
                out.trackStart = tl.seconds (juce::jmax (cue, item.startBar));
                break;
            }
        return out; // with a track selected no transition is used
    }
    // With nothing selected, the transition out of the first entry stands in. That needs a second
    // entry to lead into.
    juce::String key = controller.selectedTransition();
    if (key.isEmpty() && mix->entries.size() >= 2)
        key = mix->entries.front().id;
    if (key.isEmpty())
        return out;
    for (const auto& region : tl.transitions())
        if (region.fromId == key)
        {
            // The limit applies to the seconds, after the conversion, so a transition in the first
            // bar still gets a lead-in of 0 or later.
            out.leadIn = juce::jmax (0.0, tl.seconds (region.startBar - 1.0));
            out.transition = std::make_pair (tl.seconds (region.startBar), tl.seconds (region.startBar + region.bars));
            break;
        }
    return out;
}
}

//==============================================================================
bool MixToolbar::FieldEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning true uses the key up, so the text editor doesn't also move its caret. Without an
    // onNudge the arrows keep their usual effect.
    if (onNudge && (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey))
    {
        onNudge (key.getKeyCode() == juce::KeyPress::upKey ? 1 : -1, key.getModifiers().isShiftDown());
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void MixToolbar::UnitSwitch::paintButton (juce::Graphics& g, bool over, bool)
{
    // Half a pixel is left free on each side for the 1 px outline, which is drawn centred on the
    // edge. The jmax calls keep the size from going negative before the first layout.
    const auto r = getLocalBounds().toFloat().withSizeKeepingCentre (juce::jmax (0.0f, (float) getWidth() - 1.0f),
                                                                     juce::jmax (0.0f, (float) getHeight() - 1.0f));
    g.setColour (over ? Theme::raisedHigh : Theme::raised);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    Theme::silk (g, showsBars ? "BARS" : "TIME", getLocalBounds().toFloat(), juce::Justification::centred,
                 over ? juce::Colours::white : Theme::label, 9.0f);
}

void MixToolbar::BrowserToggle::paintButton (juce::Graphics& g, bool over, bool)
{
    g.setColour (browserOpen ? Theme::deckB : (over ? juce::Colours::white : Theme::label));
    // The drawing is 19 x 15 px including its margins (0.8 + 17.4 + 0.8 by 0.8 + 13.4 + 0.8),
    // centred on whole pixels.
    const auto ox = (float) ((getWidth() - 19) / 2), oy = (float) ((getHeight() - 15) / 2);
    g.drawRoundedRectangle (ox + 0.8f, oy + 0.8f, 17.4f, 13.4f, 2.5f, 1.5f);
    g.fillRoundedRectangle (ox + 3.0f, oy + 11.25f, 13.0f, 0.75f, 1.0f);
}

//==============================================================================
MixToolbar::MixToolbar (MixEditorController& c) : controller (c)
{
    setComponentID ("mix_toolbar");
    playButton.setMenuChevron (true);
    playButton.setStrong (true);
    playButton.setLitColour (Theme::actionRed);
    playButton.setTextHeight (14.0f);
    playButton.setTooltip ("Play / pause the mix (Space). Shift-click plays from the selected track or transition; "
                           "the arrow has more ways to start");
    playButton.onClick = [this] {
        const auto mouse = playButton.getMouseXYRelative();
        // The arrow's zone is 36 px wide, or 30 % of a key too narrow for that: 35 px of the
        // normal 118 px key and 19 px of the compact 64 px one.
        const auto zone = playButton.getWidth() * 0.3 >= 36 ? 36 : (int) (playButton.getWidth() * 0.3);
        pressPlay (mouse.x > playButton.getWidth() - zone, juce::ModifierKeys::currentModifiers.isShiftDown());
    };

    // Shared set-up for the icon keys; it also adds them as visible children, and resized() may
    // hide them later.
    auto icon = [this] (IconButton& b, Icons::Name name, juce::Colour colour, const juce::String& tip) {
        b.setIcon (name);
        b.setIconColour (colour);
        b.setTooltip (tip);
        addAndMakeVisible (b);
    };
    icon (prevButton, Icons::SkipBack, Theme::label, "Previous transition (back to the start from the first)");
    icon (nextButton, Icons::SkipForward, Theme::label, "Next transition");
    prevButton.onClick = [this] { controller.jumpTransition (-1); };
    nextButton.onClick = [this] { controller.jumpTransition (1); };

    setupField (clockEditor);
    clockEditor.setTooltip ("Type a time (2:11) or a bar (57, or 57.2 for its second beat), then Return");
    clockEditor.onReturnKey = [this] { commitClock(); };
    // Leaving the clock field closes it without seeking, so a half-typed position is dropped;
    // Return is what commits it. The tempo field below does commit on leaving.
    clockEditor.onFocusLost = [this] { hideEditor (clockEditor); };

    // This has to come before the handlers below: setupField() installs a plain Escape handler,
    // which the tempo field then replaces with its own.
    setupField (bpmEditor);
    bpmEditor.setInputRestrictions (6, "0123456789.");
    bpmEditor.setTooltip ("Type a tempo (60-200), then Return; Up / Down nudge 0.5 (Shift 0.1)");
    bpmEditor.onReturnKey = [this] { commitTypedBpm(); };
    // Escape takes the typed tempo back before the field closes, so leaving it commits nothing.
    bpmEditor.onEscapeKey = [this] {
        bpmTyping.discard();
        hideEditor (bpmEditor);
    };
    // Leaving it, the typed tempo goes in first, then the field closes.
    bpmTyping.add (bpmEditor, [this] {
        // Return and Escape hide the field themselves. Stopping here in that case keeps this
        // callback from closing it and moving the focus a second time.
        if (! bpmEditor.isVisible())
            return;
        hideEditor (bpmEditor);
        if (auto* parent = getParentComponent())
            parent->grabKeyboardFocus();
    });
    bpmEditor.onNudge = [this] (int direction, bool fine) {
        auto* mix = controller.mix();
        if (mix == nullptr)
            return;
        // A nudge adds its step and rounds to 0.1 even when coarse, so 124.3 goes up to 124.8 and
        // keeps its odd tenth. The stepper rounds to 0.5 instead.
        storeBpm (limitBpm (std::round ((mix->masterBPM + direction * (fine ? 0.1 : 0.5)) * 10.0) / 10.0));
        // The field is refilled from the stored tempo and not from the sum, so at the upper limit
        // it goes on showing 200.0.
        bpmTyping.fill (bpmEditor, juce::String (mix->masterBPM, 1));
        bpmEditor.selectAll();
    };

    unitSwitch.setTooltip ("Show the position as time or as bars and beats");
    unitSwitch.onClick = [this] {
        // Emptying the cache makes the tick() inside update() rebuild the clock text in the new
        // unit.
        controller.setClockInBars (! clockBars());
        clockTextCache.clear();
        update();
    };
    addAndMakeVisible (unitSwitch);

    nameEditor.setFont (Theme::font (17.0f, Theme::SemiBold));
    nameEditor.setTextToShowWhenEmpty ("Mix name", Theme::labelDim);
    nameEditor.setIndents (0, 6);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setTooltip ("Click to rename the mix");
    nameEditor.onReturnKey = [this] {
        // The name is committed while the field still has the focus, and the focus is given up
        // afterwards.
        nameTyping.commit();
        nameEditor.giveAwayKeyboardFocus();
    };
    nameEditor.onEscapeKey = [this] {
        // The stored name goes back into the field before the focus leaves, so that leaving finds
        // no typed name to store.
        if (auto* mix = controller.mix())
            nameTyping.fill (nameEditor, mix->name);
        nameEditor.giveAwayKeyboardFocus();
    };
    nameTyping.add (nameEditor);
    addAndMakeVisible (nameEditor);

    icon (mixMenuButton, Icons::UpDown, Theme::labelDim, "Switch to another mix or start a new one");
    mixMenuButton.onClick = [this] { showMixMenu(); };

    bpmStepper.setTooltip ("Master BPM up / down 0.5");
    bpmStepper.onStep = [this] (int d) {
        // Steps snap to the half-BPM grid: from 124.3 one step up gives 124.8, rounded to 125.0.
        if (auto* mix = controller.mix())
            storeBpm (limitBpm (std::round ((mix->masterBPM + 0.5 * d) * 2.0) / 2.0));
    };
    addAndMakeVisible (bpmStepper);

    icon (zoomOutButton, Icons::Minus, Theme::label, "Zoom out (Ctrl+scroll or pinch on the timeline)");
    icon (zoomInButton, Icons::Plus, Theme::label, "Zoom in (Ctrl+scroll or pinch on the timeline)");
    icon (fitButton, Icons::FitWidth, Theme::label, "Fit the whole mix");
    zoomOutButton.onClick = [this] { zoomBy (zoomOutFactor); };
    zoomInButton.onClick = [this] { zoomBy (zoomInFactor); };
    fitButton.onClick = [this] { fitZoom(); };

    browserToggle.setTooltip ("Show or hide the track browser (drag its top edge to resize it)");
    browserToggle.onClick = [this] {
        controller.setBrowserShown (! controller.browserShown());
        if (controller.onMixChanged)
            controller.onMixChanged();
    };
    addAndMakeVisible (browserToggle);

    autoOrderButton.setTextHeight (14.0f);
    autoOrderButton.setCaps (false);
    autoOrderButton.setTooltip ("Reorder the tracks for harmonic, tempo-matched transitions: shows the new order first");
    autoOrderButton.onClick = [this] { showAutoOrder(); };
    addAndMakeVisible (autoOrderButton);

    undoOrderButton.setTextHeight (13.0f);
    undoOrderButton.setCaps (false);
    undoOrderButton.setTooltip ("Put the tracks back in the order they had before Auto order");
    undoOrderButton.onClick = [this] { controller.undoOrder(); };
    // Added hidden; update() shows it once the controller reports an order that can be undone.
    addChildComponent (undoOrderButton);
    addAndMakeVisible (playButton);

    // The named demo step runs 2.5 s after construction. The toolbar may have been deleted or
    // hidden by then, hence the SafePointer and the isShowing() test.
    if (const auto demo = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_TOOLBAR", {}); demo.isNotEmpty())
        juce::Timer::callAfterDelay (2500, [weak = juce::Component::SafePointer<MixToolbar> (this), demo] {
            if (weak != nullptr && weak->isShowing())
                weak->runDemoHook (demo);
        });
    update();
}

MixToolbar::~MixToolbar() = default;

// Gives the clock and tempo fields their common look and Escape handling. They are added hidden,
// and startEditing() shows them over the painted text.
void MixToolbar::setupField (FieldEditor& editor)
{
    editor.setFont (Theme::font (18.0f, Theme::Bold));
    editor.setIndents (6, 4);
    editor.setSelectAllWhenFocused (true);
    editor.setColour (juce::TextEditor::backgroundColourId, Theme::raised);
    editor.setColour (juce::TextEditor::outlineColourId, Theme::border);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, Theme::textSecondary);
    editor.onEscapeKey = [this, &editor] { hideEditor (editor); };
    addChildComponent (editor);
}

bool MixToolbar::clockBars() const
{
    return controller.clockInBars();
}

// The value is logged even when it matches no step, so the log line alone doesn't prove that
// something opened.
void MixToolbar::runDemoHook (const juce::String& value)
{
    if (value == "autoorder")
        showAutoOrder();
    else if (value == "playmenu")
        showPlayMenu();
    else if (value == "clock")
        startEditing (clockEditor, clockArea);
    else if (value == "bpm")
        startEditing (bpmEditor, bpmArea);
    else if (value == "check")
        selfCheck();
    ombrex::log ("toolbar", "opened " + value);
}

// Works on the live controller and mix, so order matters: tempo and entries are changed and put
// back, the tempo rounded to 0.5 (124.3 comes back as 124.5). The play position and the zoom stay
// where the last step left them, and the clock ends up showing time.
void MixToolbar::selfCheck()
{
    const auto say = [] (const juce::String& text) { ombrex::log ("toolbar", text); };
    const auto fixed = [] (double v, int decimals) { return juce::String (v, decimals); };
    const auto seconds = [this, fixed] { return fixed (controller.currentSeconds(), 2); };
    const auto selection = [this] {
        return controller.selectedTransition().isNotEmpty() ? controller.selectedTransition() : controller.selectedEntry();
    };

    const auto tl = controller.timeline();
    const auto starts = controller.transitionStarts();
    // A first start of -1.00 s in the log stands for a mix without transitions.
    say ("transitions at " + juce::String ((int) starts.size()) + " points, first "
         + fixed (starts.empty() ? -1.0 : starts.front().first, 2) + " s");
    controller.jumpTransition (1);
    say ("next -> " + seconds() + " s, selected " + selection());
    controller.jumpTransition (1);
    say ("next -> " + seconds() + " s");
    controller.jumpTransition (-1);
    say ("prev -> " + seconds() + " s");

    for (const auto* sample : { "1:30", "57", "57.3", "bar 9", "x" })
    {
        const auto t = MixToolbarMath::parseClock (sample, tl);
        say ("clock '" + juce::String (sample) + "' -> " + (t ? fixed (*t, 2) + " s" : juce::String ("ignored")));
    }

    // The field is filled and shown by hand to bring it into the state commitClock() meets after
    // real typing.
    clockEditor.setText ("2:00", false);
    clockEditor.setVisible (true);
    commitClock();
    say ("typed 2:00 -> " + seconds() + " s, shows " + clockText (true));

    controller.setClockInBars (true);
    // clockTextCache is logged next, and it changes unit when tick() runs.
    tick();
    say ("bars clock: " + clockTextCache);
    controller.setClockInBars (false);

    auto* mix = controller.mix();
    if (mix == nullptr)
        return;
    const auto tempoBefore = mix->masterBPM;
    bpmEditor.setText ("124.3", false);
    bpmEditor.setVisible (true);
    commitTypedBpm();
    say ("typed BPM 124.3 -> " + fixed (controller.mix()->masterBPM, 1));
    if (bpmStepper.onStep)
        bpmStepper.onStep (1);
    say ("nudge up -> " + fixed (controller.mix()->masterBPM, 1));
    setBPM (tempoBefore, false);

    fitZoom();
    say ("fit -> " + fixed (controller.pixelsPerBar(), 2) + " px/bar for " + fixed (tl.totalBars(), 1) + " bars in "
         + juce::String (controller.viewWidth()) + " px");
    zoomBy (zoomInFactor);
    say ("zoom in -> " + fixed (controller.pixelsPerBar(), 2));

    mix = controller.mix();
    // Reversing first gives the auto order a known starting point. The copy is kept so that the
    // undo can be checked against it, and a second reversal at the end restores the original
    // order.
    auto reversed = mix->entries;
    std::reverse (reversed.begin(), reversed.end());
    mix->entries = reversed;
    const auto [proposed, tempo] = controller.autoOrdered();
    controller.applyOrder (proposed, tempo);
    say (juce::String ("applied order, undo offered: ") + (controller.canUndoOrder() ? "yes" : "no"));
    controller.undoOrder();
    // The mix is fetched again after the controller has applied and undone an order, in place of
    // reusing the earlier pointer.
    mix = controller.mix();
    // Comparing the first ids is enough for the log, and the empty tests keep front() from being
    // called on an empty list.
    const bool back = ! reversed.empty() && ! mix->entries.empty() && mix->entries.front().id == reversed.front().id;
    say (juce::String ("undone, back to reversed: ") + (back ? "yes" : "no"));
    std::reverse (mix->entries.begin(), mix->entries.end());
    controller.edited();
    say ("check done");
}

//==============================================================================
void MixToolbar::update()
{
    const auto* mix = controller.mix();
    const auto entries = mix != nullptr ? mix->entries.size() : 0;
    // The name is refreshed only while nobody is editing it: a focused field or an uncommitted
    // text stays as typed, even though update() runs on every refresh.
    if (mix != nullptr && ! nameEditor.hasKeyboardFocus (true) && ! nameTyping.typed (nameEditor)
        && nameEditor.getText() != mix->name)
    {
        nameTyping.fill (nameEditor, mix->name);
        // With the caret at the start, a name longer than the field shows its beginning.
        nameEditor.setCaretPosition (0);
    }
    // One track is enough to play and to go back to the start; moving to a transition or
    // reordering takes two.
    playButton.setEnabled (entries >= 1);
    prevButton.setEnabled (entries >= 1);
    nextButton.setEnabled (entries >= 2);
    autoOrderButton.setEnabled (entries >= 2);

    unitSwitch.showBars (clockBars());
    browserToggle.showOpen (controller.browserShown());
    // The bounds sit a hair inside the 0.4 and 60 px limits, so a scale that rounding left just
    // beside a limit still counts as having reached it.
    zoomOutButton.setEnabled (controller.pixelsPerBar() > 0.400001);
    zoomInButton.setEnabled (controller.pixelsPerBar() < 59.999999);

    // The undo key takes width from its neighbours, so showing or hiding it needs a new layout.
    // Comparing first avoids one on every update.
    if (const auto canUndo = controller.canUndoOrder(); canUndo != undoOrderButton.isVisible())
    {
        undoOrderButton.setVisible (canUndo);
        resized();
    }
    tick();
    repaint();
}

void MixToolbar::tick()
{
    const auto playing = controller.isPlaying();
    // The lit state doubles as the record of what was last shown, so the timer's calls touch the
    // key only when playback starts or stops.
    if (playing != playButton.isLit())
    {
        playButton.setLit (playing);
        playButton.setIcon (playing ? Icons::Pause : Icons::Play);
        // A compact key has no caption, but setTitle() still gives it the right word.
        playButton.setTitleText (compact ? juce::String() : juce::String (playing ? "Pause" : "Play"));
        playButton.setTitle (playing ? "Pause" : "Play");
        playButton.repaint();
    }
    // Both halves share one string, joined by " / ". paint() and startEditing() split it at that
    // same separator, so a change to it has to be made in all three places.
    const auto text = clockText (true) + " / " + clockText (false);
    if (text != clockTextCache)
    {
        clockTextCache = text;
        repaint (clockArea);
    }
}

juce::String MixToolbar::clockText (bool current) const
{
    const auto tl = controller.timeline();
    if (! clockBars())
        return MixDraw::clock (current ? controller.currentSeconds() : tl.seconds (tl.totalBars()));
    // The length is a count of bars rounded up: 64.2 bars read "65 bars".
    if (! current)
        return juce::String ((int) std::ceil (tl.totalBars() - tl.firstBar())) + " bars";
    // A millionth of a bar of slack: the seconds table's round trip can land just
    // before a beat that was typed exactly, which would show the beat before it.
    const auto b = tl.bar (controller.currentSeconds()) - tl.firstBar() + 1.0e-6;
    // At or before the first bar the clock reads 1.1.
    int whole = 0, beat = 1;
    if (b > 0)
    {
        // The reverse of parseClock(): an offset of 56.5 bars gives whole 56 and floor(0.5 * 4) +
        // 1 = beat 3, shown as "57.3".
        whole = (int) std::floor (b);
        beat = juce::jlimit (1, 4, (int) std::floor ((b - whole) * 4.0) + 1);
    }
    return juce::String (whole + 1) + "." + juce::String (beat);
}

//==============================================================================
void MixToolbar::placeEditor (FieldEditor& editor, juce::Rectangle<int> area)
{
    // The field is 32 px high and centred on the area, whatever the height of the row.
    editor.setBounds (area.getX(), area.getCentreY() - 16, area.getWidth(), 32);
}

void MixToolbar::hideEditor (FieldEditor& editor)
{
    editor.setVisible (false);
    // paint() leaves out the text under an open field, so closing one needs a repaint to bring the
    // value back.
    repaint();
}

void MixToolbar::startEditing (FieldEditor& editor, juce::Rectangle<int> area)
{
    const auto* mix = controller.mix();
    if (mix == nullptr)
        return;
    placeEditor (editor, area);
    // The tempo goes in through bpmTyping, which later hands it back in storeTypedBpm(). The clock
    // takes the position half of the cached text and sends no change message.
    if (&editor == &bpmEditor)
        bpmTyping.fill (bpmEditor, juce::String (mix->masterBPM, 1));
    else
        editor.setText (clockTextCache.upToFirstOccurrenceOf (" / ", false, false), false);
    // The field must be visible before it can take the keyboard focus. Selecting everything last
    // lets the first typed key replace the old value.
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
}

void MixToolbar::commitClock()
{
    const auto tl = controller.timeline();
    // Text that can't be read leaves the position alone, though the field still closes. A time
    // past the end goes to the end of the mix.
    if (const auto t = MixToolbarMath::parseClock (clockEditor.getText(), tl))
        controller.seek (juce::jmin (*t, tl.seconds (tl.totalBars())));
    hideEditor (clockEditor);
    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
}

void MixToolbar::commitTypedBpm()
{
    // Hiding comes first, so that if this makes the field lose the focus, the leave callback finds
    // it closed and returns.
    hideEditor (bpmEditor);
    storeTypedBpm();
    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
}

void MixToolbar::storeTypedBpm()
{
    // Empty text reads as 0 and is dropped by the range test. Typed values outside 60..200 are
    // ignored and not limited: 250 leaves the tempo as it was, while a drag would stop at 200.
    const auto value = bpmTyping.take (bpmEditor).getDoubleValue();
    if (value >= minBpm && value <= maxBpm)
        setBPM (value, true);
}

// Stores the value as given; callers round and limit it beforehand.
void MixToolbar::storeBpm (double bpm)
{
    if (auto* mix = controller.mix())
    {
        mix->masterBPM = bpm;
        controller.edited();
    }
}

void MixToolbar::setBPM (double bpm, bool fine)
{
    if (controller.mix() != nullptr)
        storeBpm (MixToolbarMath::roundedBpm (bpm, fine));
}

void MixToolbar::storeName()
{
    // A name that is blank after trimming, or unchanged, is not stored and doesn't mark the mix as
    // edited.
    const auto name = nameTyping.take (nameEditor).trim();
    if (auto* mix = controller.mix(); mix != nullptr && name.isNotEmpty() && name != mix->name)
    {
        mix->name = name;
        controller.edited();
    }
}

void MixToolbar::zoomBy (double factor)
{
    // Limiting the product means a step near either end stops at the limit instead of being
    // refused.
    controller.setPixelsPerBar (juce::jlimit (MixEditorController::minPixelsPerBar, MixEditorController::maxPixelsPerBar,
                                              controller.pixelsPerBar() * factor));
    controller.changed();
}

void MixToolbar::fitZoom()
{
    // An empty timeline would mean dividing by zero, so it keeps its scale. Otherwise 24 px are
    // left free: a 1224 px view and 100 bars give 12 px per bar. A view narrower than 24 px falls
    // back to the minimum.
    const auto total = controller.timeline().totalBars();
    if (total <= 0.0)
        return;
    controller.setPixelsPerBar (juce::jlimit (MixEditorController::minPixelsPerBar, MixEditorController::maxPixelsPerBar,
                                              (controller.viewWidth() - 24) / total));
    controller.changed();
}

void MixToolbar::pressPlay (bool onChevron, bool shift)
{
    if (onChevron)
    {
        showPlayMenu();
        return;
    }
    // Shift matters only when starting; during playback the click pauses or switches as usual. A
    // selected track's start goes before a transition's lead-in, and with neither the normal start
    // below applies.
    if (shift && ! controller.isPlaying())
    {
        const auto points = MixToolbarMath::startPoints (controller);
        if (const auto start = points.trackStart ? points.trackStart : points.leadIn)
        {
            controller.play (*start);
            return;
        }
    }
    const auto* mix = controller.mix();
    if (mix == nullptr)
        return;
    // The controller's position may belong to another mix. In that case the key starts this mix
    // from 0, even while the other one is playing, and doesn't pause or resume at a foreign
    // position.
    const auto sameMix = controller.positionMix() == mix->id;
    if (controller.isPlaying())
    {
        if (sameMix)
            controller.pause();
        else
            controller.play (0.0);
    }
    else
        controller.play (sameMix ? controller.currentSeconds() : 0.0);
}

//==============================================================================
void MixToolbar::resized()
{
    // The full title is set before idealWidth() is read for the slack, so a title cleared by an
    // earlier layout doesn't affect this one.
    autoOrderButton.setTitle ("Auto order");
    autoOrderButton.setTooltip ("Auto order: put the tracks in the best order for key and tempo (shows the new order first)");
    const auto bars = clockBars();
    auto row = juce::Rectangle<int> (12, 6, juce::jmax (0, getWidth() - 24), juce::jmax (0, getHeight() - 12));
    const auto fullRow = row;
    const auto midY = 6 + row.getHeight() / 2;

    // The bar clock is 14 px wider than the time clock, and base grows by the same 14 px.
    const auto clockW = bars ? 118 : 104;
    auto base = bars ? 452 : 438;
    // The 14 px match the 6 px gap and the 8 px of extra key width used when the undo key is
    // placed below.
    if (undoOrderButton.isVisible())
        base += undoOrderButton.idealWidth() + 14;
    const auto slack = row.getWidth() - base - autoOrderButton.idealWidth();

    // As slack shrinks, things go in this order: zoom keys, unit switch, "BPM" caption, Auto
    // order's title, previous and next, the play caption, the stepper. Say the toolbar is 780 px
    // wide, shows time without undo, and Auto order needs 120 px: slack is 756 - 438 - 120 = 198,
    // so the first three are gone and the rest stay.
    const bool zoomShown = slack >= 340, unitShown = slack >= 256, prevNextShown = slack >= 114, stepperShown = slack >= -6;
    showBpmLabel = slack >= 218;
    compact = slack < 48;
    if (slack < 184)
        autoOrderButton.setTitle ({});
    prevButton.setVisible (prevNextShown);
    nextButton.setVisible (prevNextShown);
    bpmStepper.setVisible (stepperShown);
    zoomOutButton.setVisible (zoomShown);
    zoomInButton.setVisible (zoomShown);
    fitButton.setVisible (zoomShown);
    unitSwitch.setVisible (unitShown);
    // tick() sets this text only when playback starts or stops, so a change of compact has to set
    // it here.
    playButton.setTitleText (compact ? juce::String() : juce::String (playButton.isLit() ? "Pause" : "Play"));
    const auto playW = compact ? 64 : 118;

    playButton.setBounds (centred (takeLeft (row, playW), fullRow, playW, 40));
    takeLeft (row, 10);
    if (prevNextShown)
    {
        prevButton.setBounds (centred (takeLeft (row, 26), fullRow, 26, 26));
        takeLeft (row, 2);
        nextButton.setBounds (centred (takeLeft (row, 26), fullRow, 26, 26));
        takeLeft (row, 12);
    }
    clockArea = takeLeft (row, clockW);
    if (unitShown)
        unitSwitch.setBounds (centred (takeLeft (row, 38), fullRow, 38, 20));
    takeLeft (row, 8);
    separators[0] = { row.getX(), midY - 11, 1, 22 };
    takeLeft (row, 14);

    // The width is read again because the title may have been cleared since the slack was worked
    // out. From here on slices come off the right end.
    const auto autoW = autoOrderButton.idealWidth() + 6;
    autoOrderButton.setBounds (centred (takeRight (row, autoW), fullRow, autoW, 38));
    if (undoOrderButton.isVisible())
    {
        takeRight (row, 6);
        const auto undoW = undoOrderButton.idealWidth() + 8;
        undoOrderButton.setBounds (centred (takeRight (row, undoW), fullRow, undoW, 34));
    }
    takeRight (row, 12);
    browserToggle.setBounds (centred (takeRight (row, 22), fullRow, 22, 22));
    takeRight (row, 10);
    separators[2] = { row.getRight(), midY - 11, 1, 22 };
    takeRight (row, 12);
    if (zoomShown)
    {
        // Taken from the right, so the last one placed stands leftmost: zoom out, zoom in, fit.
        fitButton.setBounds (centred (takeRight (row, 24), fullRow, 24, 24));
        zoomInButton.setBounds (centred (takeRight (row, 24), fullRow, 24, 24));
        zoomOutButton.setBounds (centred (takeRight (row, 24), fullRow, 24, 24));
        takeRight (row, 12);
    }

    // The tempo's room is set aside before the name gets any: 92 px with the caption or 58
    // without, plus 20 for the stepper.
    const auto tempoBlock = stepperShown ? (showBpmLabel ? 112 : 78) : (showBpmLabel ? 92 : 58);
    const auto reserve = juce::jmin (tempoBlock, row.getWidth());
    auto nameBlock = takeLeft (row, juce::jmin (row.getWidth() - reserve, 262));
    // The 42 px cover the 18 px menu key and the gaps of 10 and 14 px around the separator. With
    // 300 px left and 112 reserved, the block is 188 and the name 146, and 146 + 18 + 10 + 14 =
    // 188 puts the tempo right at the block's end.
    const auto nameW = juce::jmax (30, nameBlock.getWidth() - 42);
    nameEditor.setBounds (centred (takeLeft (nameBlock, nameW), fullRow, nameW, 26));
    mixMenuButton.setBounds (centred (takeLeft (nameBlock, 18), fullRow, 18, 18));
    separators[1] = { nameBlock.getX() + juce::jmin (10, nameBlock.getWidth()), midY - 11, 1, 22 };

    const auto bpmW = showBpmLabel ? 92 : 58;
    bpmArea = { separators[1].getX() + 14, 6, juce::jmin (bpmW, reserve), fullRow.getHeight() };
    if (stepperShown)
    {
        // The stepper gets what the tempo leaves of the reserve, at most 20 px.
        const auto slot = juce::Rectangle<int> (
            bpmArea.getRight(), 6, juce::jmax (0, juce::jmin (20, reserve - bpmArea.getWidth())), fullRow.getHeight());
        bpmStepper.setBounds (centred (slot, fullRow, 20, 28));
    }
    // An open field has to follow its area when the layout moves it.
    if (clockEditor.isVisible())
        placeEditor (clockEditor, clockArea);
    if (bpmEditor.isVisible())
        placeEditor (bpmEditor, bpmArea);
}

void MixToolbar::paint (juce::Graphics& g)
{
    Theme::panel (g, *this, 16.0f);
    if (! clockEditor.isVisible())
    {
        const auto position = clockTextCache.upToFirstOccurrenceOf (" / ", false, false);
        const auto total = clockTextCache.fromFirstOccurrenceOf (" / ", false, false);
        const auto big = Theme::font (20.0f, Theme::Bold);
        auto area = clockArea;
        // The position takes just its own text width, so the total follows directly behind it and
        // moves as the digits change.
        const auto w = juce::jmin (area.getWidth(), big.getStringWidth (position) + 2);
        g.setColour (Theme::textPrimary);
        g.setFont (big);
        g.drawText (position, area.removeFromLeft (w), juce::Justification::centredLeft, false);
        g.setColour (Theme::textSecondary);
        g.setFont (Theme::font (14.0f, Theme::Medium));
        g.drawText (" / " + total, area, juce::Justification::centredLeft, false);
    }
    g.setColour (juce::Colour (0x1fffffff));
    for (const auto& s : separators)
        g.fillRect (s);

    if (const auto* mix = controller.mix(); mix != nullptr && ! bpmEditor.isVisible())
    {
        auto area = bpmArea;
        if (showBpmLabel)
            Theme::silk (g, "BPM", area.removeFromLeft (juce::jmin (34, area.getWidth())).toFloat(),
                         juce::Justification::centredLeft, Theme::label, 10.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (20.0f, Theme::Bold));
        g.drawText (juce::String (mix->masterBPM, 1), area, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void MixToolbar::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setMouseCursor (bpmArea.contains (p)         ? juce::MouseCursor::UpDownResizeCursor
                        : clockArea.contains (p) ? juce::MouseCursor::IBeamCursor
                                                 : juce::MouseCursor::NormalCursor);
}

void MixToolbar::mouseDown (const juce::MouseEvent& e)
{
    const auto* mix = controller.mix();
    // The press is remembered with the tempo it began at, so a drag is measured from there and
    // rounding errors don't add up from event to event.
    bpmPressed = mix != nullptr && bpmArea.contains (e.getPosition());
    draggingBpm = false;
    if (bpmPressed)
        dragStartBpm = mix->masterBPM;
}

void MixToolbar::mouseDrag (const juce::MouseEvent& e)
{
    if (! bpmPressed)
        return;
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Up to 3 px of movement is still a click. Once a drag has begun the threshold no longer
    // applies, so the pointer can return to the starting tempo.
    if (! draggingBpm && std::abs (dy) <= 3)
        return;
    draggingBpm = true;
    // Shift is read at each event and applies to the whole distance: pressing it 12 px above a
    // start of 120 changes 121.0 to 120.2.
    storeBpm (MixToolbarMath::draggedBpm (dragStartBpm, dy, e.mods.isShiftDown()));
}

void MixToolbar::mouseUp (const juce::MouseEvent& e)
{
    // A press that moved opens no field, wherever it ended.
    if (draggingBpm || e.mouseWasDraggedSinceMouseDown())
    {
        draggingBpm = bpmPressed = false;
        return;
    }
    if (clockArea.contains (e.getPosition()) && controller.mix() != nullptr)
        startEditing (clockEditor, clockArea);
    else if (bpmPressed && e.getNumberOfClicks() == 1)
    {
        // The tempo field waits 420 ms because a second click may follow. Each timer remembers its
        // own count, and a later click or a double-click raises bpmClickCount, so an outdated
        // timer does nothing.
        const auto count = ++bpmClickCount;
        juce::Timer::callAfterDelay (420, [weak = juce::Component::SafePointer<MixToolbar> (this), count] {
            if (weak != nullptr && weak->bpmClickCount == count)
                weak->startEditing (weak->bpmEditor, weak->bpmArea);
        });
    }
    bpmPressed = false;
}

void MixToolbar::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! bpmArea.contains (e.getPosition()))
        return;
    // Cancels the field opening that the first click of the pair has scheduled.
    ++bpmClickCount;
    // The first track's tempo becomes the master tempo if the library knows it, rounded to 0.5:
    // 127.8 gives 128.0.
    if (const auto* mix = controller.mix(); mix != nullptr && ! mix->entries.empty())
        if (const auto* track = controller.library().track (mix->entries.front().track); track != nullptr && track->bpm)
            setBPM (*track->bpm, false);
}
