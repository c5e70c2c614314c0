// The pads screen's pop-up menus (recording options, pattern tools, a pad's menu, the
// lane target) and its session menu with the name dialog and the sell dialog.
#include "sampler_ui/PadsScreen.h"
#include "core/UsageEvents.h"
#include "sampler/Instruments.h"
#include "store_ui/SellBeat.h"
#include "studio/AutomationRecording.h"
#include "studio/PadEdits.h"
#include "studio/PadPlaying.h"
#include "studio/PadSelection.h"
#include "studio/SamplerStudio.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioFiles.h"
#include "studio/StudioSampling.h"
#include "ui/FieldDialog.h"

namespace sm = ombrex::sampler;

namespace
{
// The position in this list is the value passed to setRecordQuantise, so the order matters and the
// loop in recordMenu must match the length.
const char* const quantiseNames[] = { "Off", "1/16", "1/8", "1/32", "1/16T" };
// Indexed by the metronome choice in the same way, 0 to 2.
const char* const metronomeNames[] = { "Off", "On", "When recording" };

// Gives a plus sign to positive amounts and a plural to everything but 1 and -1: 4 becomes "+4
// steps" and -1 becomes "-1 step".
juce::String signedAmount (int v, const juce::String& unit)
{
    return (v > 0 ? "+" : "") + juce::String (v) + " " + unit + (std::abs (v) == 1 ? "" : "s");
}

/// A menu item that opens a window: its text and the ellipsis character.
juce::String opensWindow (const juce::String& text)
{
    return juce::String (text) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

// A pad counts as having a sound if it holds a sample or is set to an instrument. The pad menu
// enables the entries that need a sound by this.
bool padSounds (const sm::Pad& p)
{
    return p.sample.isNotEmpty() || p.instrument;
}
}

//==============================================================================
// Recording options, tools, a pad, the lane target

juce::PopupMenu PadsScreen::recordMenu()
{
    // Ticks and submenu titles are read once while the menu is built. The callbacks go back to the
    // studio when an item is picked.
    auto& playing = studio.playing();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Record mode");
    const bool chromatic = playing.chromatic(), velocities = playing.velocities();
    // Builds the callback for one mode. The mode is captured by value, as the callback runs after
    // this method has returned.
    auto mode = [this] (PadPlaying::RecMode m) { return [this, m] { studio.playing().setRecMode (m); }; };
    menu.addItem ("Normal", true, ! chromatic && ! velocities, mode (PadPlaying::RecMode::normal));
    menu.addItem ("Chromatic (16 levels)", true, chromatic, mode (PadPlaying::RecMode::chromatic));
    // Chromatic wins if both flags are set, so exactly one of the three modes is ticked.
    menu.addItem ("16 velocities", true, velocities && ! chromatic, mode (PadPlaying::RecMode::velocities));

    menu.addSectionHeader ("New notes");
    const int quantise = playing.recordQuantise();
    juce::PopupMenu quantiseMenu;
    for (int q = 0; q < 5; ++q)
        quantiseMenu.addItem (quantiseNames[q], true, q == quantise, [this, q] { studio.playing().setRecordQuantise (q); });
    // The current value indexes the names directly, so it has to be 0 to 4.
    menu.addSubMenu (juce::String ("Quantise: ") + quantiseNames[quantise], quantiseMenu);
    // The switch reads the setting again when clicked and flips that, and doesn't rely on the
    // value the tick was drawn from.
    menu.addItem ("Fixed velocity (100)", true, playing.fixedVelocity(),
                  [this] { studio.playing().setFixedVelocity (! studio.playing().fixedVelocity()); });
    menu.addItem ("Fixed length (one step)", true, playing.fixedLength(),
                  [this] { studio.playing().setFixedLength (! studio.playing().fixedLength()); });

    menu.addSectionHeader ("Metronome");
    const int metronome = playing.metronomeChoice();
    juce::PopupMenu metronomeMenu;
    for (int m = 0; m < 3; ++m)
        metronomeMenu.addItem (metronomeNames[m], true, m == metronome, [this, m] { studio.playing().chooseMetronome (m); });
    menu.addSubMenu (juce::String ("Metronome: ") + metronomeNames[metronome], metronomeMenu);
    // The number of bars doubles as the index into countNames, so it must be 0, 1 or 2.
    const int countIn = playing.countInBars();
    juce::PopupMenu countInMenu;
    const char* const countNames[] = { "None", "1 bar", "2 bars" };
    for (int c = 0; c < 3; ++c)
        countInMenu.addItem (countNames[c], true, c == countIn, [this, c] { studio.playing().setCountInBars (c); });
    menu.addSubMenu ("Count-in: " + (countIn == 0 ? juce::String ("none") : juce::String (countNames[countIn])), countInMenu);
    return menu;
}

// Every tool goes through applyTool with a tool and one amount. What the amount means depends on
// the tool: a grid index, a number of steps, a strength or semitones, and 0 for tools that take
// none.
juce::PopupMenu PadsScreen::toolsMenu()
{
    using Tool = PadEdits::Tool;
    // The header tells the user what the tools will act on, either the whole bank or the selected
    // pad. Banks are shown as letters, so bank 2 reads "C", and pads are counted from 1.
    const auto& bank = studio.selection().bank();
    const bool all = studio.edits().toolsOnAllPads();
    auto apply = [this] (Tool tool, int amount) { return [this, tool, amount] { studio.edits().applyTool (tool, amount); }; };
    juce::PopupMenu menu;
    menu.addSectionHeader (all ? "All pads of bank "
                                   + juce::String::charToString ((juce::juce_wchar) ('A' + studio.selection().currentBank()))
                               : "Pad " + juce::String (studio.selection().selectedPad() + 1));
    juce::PopupMenu quantise, shift, humanise, transpose;
    const char* const grids[] = { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
    // The callback passes the position in grids and not the note value, so "1/16" sends 2.
    // Reordering the names would change what each entry does.
    for (int g = 0; g < 6; ++g)
        quantise.addItem (grids[g], apply (Tool::quantise, g));
    menu.addSubMenu ("Quantise", quantise);
    for (int s : { -16, -8, -4, -2, -1, 1, 2, 4, 8, 16 })
        shift.addItem (signedAmount (s, "step"), apply (Tool::shift, s));
    menu.addSubMenu ("Shift", shift);
    // Offered only while the doubled pattern still fits within maxSteps.
    menu.addItem ("Double", bank.length * 2 <= sm::maxSteps, false, apply (Tool::doubleLength, 0));
    // Needs a multiple of 32 so that the half is still a multiple of 16: 96 can become 48, but 48
    // can't be halved further.
    menu.addItem ("Halve", bank.length % 32 == 0, false, apply (Tool::halveLength, 0));
    menu.addItem ("Reverse", apply (Tool::reverse, 0));
    for (int a : { 3, 6, 10, 15, 20, 30 })
        humanise.addItem ("Amount " + juce::String (a), apply (Tool::humanise, a));
    menu.addSubMenu ("Humanise", humanise);
    for (int t : { -12, -7, -5, -2, -1, 1, 2, 5, 7, 12 })
        transpose.addItem (signedAmount (t, "semitone"), apply (Tool::transpose, t));
    menu.addSubMenu ("Transpose", transpose);
    menu.addSeparator();
    menu.addItem ("All pads", true, all, [this] { studio.edits().setToolsOnAllPads (! studio.edits().toolsOnAllPads()); });
    return menu;
}

// Builds the menu for the given pad, which need not be the selected one. Entries that work on an
// existing sound are disabled on an empty pad, while loading and sampling stay possible there.
juce::PopupMenu PadsScreen::padMenu (int pad)
{
    const auto& bank = studio.selection().bank();
    // The index is clamped for this read; the callbacks pass on pad as it was given.
    const auto& p = bank.pads[(size_t) juce::jlimit (0, sm::padsPerBank - 1, pad)];
    const bool sound = padSounds (p);
    juce::PopupMenu menu;
    // Enabled by the track picked when the menu opens, but the callback asks the picker again and
    // loads what is picked at the click. The bar count of the sampling entries is read at the
    // click too.
    menu.addItem ("Load the picked track here", picker.selectedTrack().isNotEmpty(), false,
                  [this, pad] { loadDropped (pad, picker.selectedTrack(), picker.pickedStem()); });
    menu.addItem ("Sample the master here", [this, pad] { studio.sampling().sampleMaster (pad, captureBars()); });
    menu.addItem ("Resample the pads here", [this, pad] { studio.sampling().resample (pad, captureBars()); });
    menu.addItem ("Resample the groove here", [this, pad] { studio.sampling().resampleGroove (pad, captureBars()); });
    menu.addSeparator();
    menu.addItem ("Match the playing deck's key", sound, false, [this, pad] { studio.processing().matchKey (pad); });
    menu.addItem ("Resample through its bus's chain", sound, false,
                  [this, pad] { studio.processing().resampleThroughChain (pad); });
    // Bit n of the mask belongs to pad n, so a mask of 5 (binary 101) means that pads 0 and 2 are
    // muted.
    const bool muted = ((bank.muted >> pad) & 1) != 0;
    menu.addItem (muted ? "Unmute its pattern row" : "Mute its pattern row", [this, pad] { studio.edits().toggleMute (pad); });
    menu.addItem ("Reset its step details", [this, pad] { studio.edits().resetStepDetails (pad); });
    // Unlike its neighbours this entry works on the whole bank, so it doesn't use pad.
    menu.addItem (opensWindow ("Load a drum kit into this bank"),
                  [this] { samplerui::InstrumentPage::showKitMenu (studio.selection(), studio.edits(), padGrid.get()); });
    menu.addItem ("Clear pad", sound, false, [this, pad] { studio.edits().clearPad (pad); });
    return menu;
}

// Offers what the current lane can point at: the bank's recorded automation lanes when lane 11 is
// chosen, otherwise the knobs of the selected pad's instrument.
juce::PopupMenu PadsScreen::laneTargetMenu()
{
    juce::PopupMenu menu;
    const auto& bank = studio.selection().bank();
    // Run after each change here. The step detail is repainted explicitly, then the screen is
    // refreshed. It is copied into the callbacks, since they outlive this method.
    auto after = [this] {
        stepDetail->repaint();
        refresh();
    };
    if (laneChoice.selected() == 11)
    {
        auto& automation = studio.automation();
        // A disabled line that explains the empty list, so that the menu isn't left with the clear
        // entries alone.
        if (bank.automation.empty())
            menu.addItem ("No lanes yet: press Rec auto, play and turn a knob", false, false, [] {});
        for (int l = 0; l < (int) bank.automation.size(); ++l)
            menu.addItem (samplerui::targetText (studio.kit(), bank.automation[(size_t) l].target), true, l == automation.lane(),
                          [this, l, after] {
                              studio.automation().setLane (l);
                              after();
                          });
        menu.addSeparator();
        // The shown lane can lie outside the list, for example when the bank has no lanes, so both
        // ends are checked before clearing is offered.
        const int shown = automation.lane();
        menu.addItem ("Clear this lane", shown >= 0 && shown < (int) bank.automation.size(), false, [this, after] {
            studio.automation().clearLane (studio.automation().lane());
            after();
        });
        menu.addItem ("Clear all lanes", ! bank.automation.empty(), false, [this, after] {
            studio.automation().clearLanes();
            after();
        });
        return menu;
    }
    const auto& p = bank.pads[(size_t) studio.selection().selectedPad()];
    // Must come before the parameter list is built, as the engine is only used for pads that are
    // set to an instrument.
    if (! p.instrument)
    {
        menu.addItem ("The selected pad has no instrument", false, false, [] {});
        return menu;
    }
    const auto& params = ombrex::inst::params (p.engine);
    // The position in the parameter list is the knob number stepDetail works with.
    for (int k = 0; k < (int) params.size(); ++k)
        menu.addItem (params[(size_t) k].name, true, k == stepDetail->knob(), [this, k, after] {
            stepDetail->setKnob (k);
            after();
        });
    return menu;
}

// The menu is shown asynchronously and the screen may be gone when it closes, hence the safe
// pointer. The callback ignores the result, so the screen is refreshed even if nothing was picked.
void PadsScreen::showRecordMenu()
{
    juce::Component::SafePointer<PadsScreen> safe (this);
    recordMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&recOptionsKey), [safe] (int) {
        if (safe != nullptr)
            safe->refresh();
    });
}

void PadsScreen::showToolsMenu()
{
    toolsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&toolsKey));
}

void PadsScreen::showPadMenu (int pad)
{
    padMenu (pad).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (padGrid.get()));
}

// Needs no closing callback, because the entries that change something refresh the screen
// themselves.
void PadsScreen::showLaneTargetMenu()
{
    laneTargetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&laneTargetButton));
}

//==============================================================================
// Sessions

juce::String PadsScreen::proposedSessionName (const juce::StringArray& sessions)
{
    // Starts one above the number of sessions and counts up until the name is free, ignoring case.
    // With "Session 1", "Beat" and "session 4" it tries 4, finds it taken and gives "Session 5".
    // The list is finite, so the loop ends.
    for (int n = sessions.size() + 1;; ++n)
    {
        const auto name = "Session " + juce::String (n);
        if (! sessions.contains (name, true))
            return name;
    }
}

// Asks for a name and hands it to onName on confirmation. The function is moved into the modal
// callback because that may run after this call has returned. Only result 1 passes the text on,
// and it goes as typed, so an empty name reaches onName too.
void PadsScreen::askName (const juce::String& title, const juce::String& initial,
                          std::function<void (const juce::String&)> onName)
{
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", initial, "Name");
    FieldDialog::addButtons (*window, "OK");
    FieldDialog::enterModal (*window, juce::ModalCallbackFunction::create ([window, onName = std::move (onName)] (int result) {
        if (result == 1 && onName)
            onName (window->getTextEditorContents ("name"));
    }),
                             true);
}

// The session list and the current name are copied when the menu is built, and the callbacks work
// with those copies. Creating, saving, renaming, deleting and opening all end in report.
juce::PopupMenu PadsScreen::sessionMenu()
{
    auto& files = studio.files();
    const auto sessions = files.sessions();
    const auto current = files.sessionName();
    juce::PopupMenu menu;
    // Shows the outcome only if it has a message, but refreshes either way, since a silent result
    // can still have changed the session.
    auto report = [this] (const ombrex::Notice& outcome) {
        if (outcome.message.isNotEmpty())
            app.show (outcome);
        refresh();
    };
    // Two callbacks in a row: the outer one runs when the entry is picked and opens the dialog,
    // the inner one when a name is confirmed. The next two entries follow the same pattern.
    menu.addItem (opensWindow ("New session"), [this, sessions, report] {
        askName ("New session", proposedSessionName (sessions),
                 [this, report] (const juce::String& name) { report (studio.files().newSession (name)); });
    });
    menu.addItem (opensWindow ("Save as"), [this, current, report] {
        askName ("Save session as", current + " copy",
                 [this, report] (const juce::String& name) { report (studio.files().saveSessionAs (name)); });
    });
    menu.addItem (opensWindow ("Rename"), [this, current, report] {
        askName ("Rename session", current,
                 [this, report] (const juce::String& name) { report (studio.files().renameSession (name)); });
    });
    // Disabled for the last remaining session, so this menu can't delete the only one.
    menu.addItem (opensWindow ("Delete " + current), sessions.size() > 1, false, [this, current, report] {
        juce::Component::SafePointer<PadsScreen> safe (this);
        auto options = juce::MessageBoxOptions()
                           .withTitle ("Delete " + current + "?")
                           .withMessage ("The session's kit and patterns are deleted. Its sounds stay in your samples folder.")
                           .withButton ("Delete")
                           .withButton ("Cancel")
                           .withAssociatedComponent (this);
        // The answer comes later, so the screen is checked first. The captured name makes sure
        // that the session named in the question is the one deleted, even if another has been
        // opened meanwhile.
        juce::AlertWindow::showAsync (options, [safe, current, report] (int result) {
            if (safe != nullptr && result == 1)
                report (safe->studio.files().deleteSession (current));
        });
    });
    menu.addSeparator();
    menu.addItem (opensWindow ("Sell this beat"), [this] {
        Analytics::event ("beat_sell_open", {});
        SellBeat::show (app, this);
    });
    menu.addSeparator();
    // The sessions follow the commands, with a tick at the one whose name equals the current name.
    for (const auto& name : sessions)
        menu.addItem (name, true, name == current, [this, name, report] { report (studio.files().openSession (name)); });
    return menu;
}

void PadsScreen::showSessionMenu()
{
    sessionMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sessionButton));
}
