/*
 * Builds the pages of the MIDI settings tab and writes exported mappings to disk. registerSections
 * hands the registry a factory per page, each holding the dispatch pointer. The pages look up the
 * controller through that pointer whenever they read or edit, and show placeholders and ignore
 * edits when there is none. Click handlers only call the controller; rows and buttons are brought
 * up to date in the change callback, which ListeningForm subscribes to in its constructor and
 * leaves in its destructor. The dispatch therefore has to outlive the pages.
 */
#include "midi_ui/MidiSettings.h"
#include "core/FileNames.h"
#include "core/FileReplace.h"
#include "decks/ControllerDispatch.h"
#include "ui/Buttons.h"
#include "ui/SettingsForm.h"
#include "app_state/SettingsRegistry.h"
#include "ui/Theme.h"
#include <algorithm>
#include <cstring>

using ombrex::midi::Action;

namespace
{
/// The controller layer behind the live decks' dispatch, or null without one.
MidiController* controllerOf (live::ControllerDispatch* dispatch)
{
    // The one place where a missing dispatch turns into a null controller, so the callers below
    // test a single pointer.
    return dispatch != nullptr ? &dispatch->midi() : nullptr;
}

juce::String dash()
{
    // The character is spelled as UTF-8 bytes and read with fromUTF8, because juce::String's plain
    // const char* constructor expects ASCII.
    return juce::String::fromUTF8 ("\xe2\x80\x94");
}
juce::String ellipsis (const char* text)
{
    return juce::String (text) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

/** A flat text button of the settings pages. */
class SmallButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~SmallButton() override = default;

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto r = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (juce::Colours::white.withAlpha (down ? 0.22f : over ? 0.16f : 0.11f));
        g.fillRoundedRectangle (r, 5.0f);
        g.setFont (Theme::font (12.5f));
        // The cast picks the 0 to 255 overload of withAlpha: 0xE6 is 230, about 90 percent opaque.
        g.setColour (isEnabled() ? juce::Colours::white.withAlpha ((juce::uint8) 0xE6) : Theme::labelDim);
        g.drawText (getButtonText(), r, juce::Justification::centred, true);
    }
};

/** The round cross that removes a row's binding. */
class ClearButton : public PressButton
{
public:
    ClearButton() { setTooltip ("Remove this mapping"); }
    ~ClearButton() override = default;

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto bounds = pressedInset (getLocalBounds().toFloat(), down);
        const auto circle = juce::Rectangle<float> (16.0f, 16.0f).withCentre (bounds.getCentre());
        g.setColour (over ? Theme::label : Theme::labelDim);
        g.fillEllipse (circle);
        // Drawing the cross in the surface colour makes it look cut out of the disc. Its strokes
        // run from 5 to 11 within the 16 pixel circle, so they are centred on 8.
        g.setColour (Theme::surface);
        const auto x = circle.getX(), y = circle.getY();
        g.drawLine (x + 5, y + 5, x + 11, y + 11, 1.6f);
        g.drawLine (x + 11, y + 5, x + 5, y + 11, 1.6f);
    }
};

/** One mappable action: its binding's status, Learn/Cancel, Reverse and Remove. */
class MappingRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    // learn is shown from the start, while remove and reverse are added hidden. The closing
    // refresh then reads the controller and decides what shows, so a new row is right before the
    // first change message arrives.
    MappingRow (live::ControllerDispatch* d, Action a) : action (a), dispatch (d)
    {
        learn.setButtonText ("Learn");
        reverse.setButtonText ("Reverse");
        reverse.setColour (juce::ToggleButton::textColourId, Theme::label);
        reverse.setTooltip (a.type == Action::jog || a.type == Action::browse
                                ? "Turn the other way"
                                : "Flip the direction, e.g. a pitch fader with + at the top");
        addAndMakeVisible (learn);
        addChildComponent (remove);
        addChildComponent (reverse);
        learn.onClick = [this] { learnClicked(); };
        reverse.onClick = [this] { reverseClicked(); };
        remove.onClick = [this] { removeClicked(); };
        refresh();
    }
    ~MappingRow() override = default;

    // Rebuilds the row's whole state from the controller, so it can be called after any change.
    // Runs from the constructor and from ActionSection's change callback.
    void refresh()
    {
        auto* c = controller();
        const ombrex::midi::Binding* binding = nullptr;
        if (c != nullptr)
            for (const auto& b : c->currentMapping().bindings)
                if (b.action == action)
                {
                    // An action may have several bindings, such as a jog on CC 33, 34 and 35; the
                    // row shows the first one only.
                    binding = &b;
                    break;
                }
        const bool isLearning = c != nullptr && c->isLearning() && c->learningTarget() == action;
        const juce::String text = isLearning ? "Cancel" : "Learn";
        if (learn.getButtonText() != text)
        {
            learn.setButtonText (text);
            learn.repaint();
        }
        remove.setVisible (binding != nullptr);
        // Only continuous controls have a direction to flip, so a button's row doesn't offer
        // Reverse.
        reverse.setVisible (binding != nullptr && Action::isContinuous (action.type));
        // Set without notification: a click message would run reverseClicked and write the value
        // straight back to the controller.
        if (binding != nullptr)
            reverse.setToggleState (binding->invert, juce::dontSendNotification);

        // Learning is tested first, so a row that already has a binding shows the prompt until
        // learning ends.
        if (isLearning)
        {
            status = Action::isContinuous (action.type) ? ellipsis ("Move a control") : ellipsis ("Press a button");
            statusColour = Theme::ledGreen;
        }
        else if (binding != nullptr)
        {
            const auto& k = binding->control;
            const juce::String control = k.kind == ombrex::midi::Control::note ? "Note " + juce::String (k.number)
                : k.kind == ombrex::midi::Control::cc                          ? "CC " + juce::String (k.number)
                                                                               : juce::String ("Pitch bend");
            // Channels are stored from 0 and shown from 1: pad channel 7 reads as ch 8.
            status = control + juce::String::fromUTF8 (" \xc2\xb7 ch ") + juce::String (k.channel + 1);
            statusColour = Theme::label;
        }
        else
        {
            status = dash();
            statusColour = Theme::labelDim;
        }
        // Kept where tests and accessibility tools can read it.
        getProperties().set ("status", status);
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.setFont (Theme::mono (12.5f));
        g.setColour (statusColour);
        g.drawText (status, statusArea, juce::Justification::centredRight, true);
    }

    // Slots are cut from the right, whether or not their button is visible, so the columns line up
    // between rows. A row 330 wide loses 22 + 6 + 64 + 8 + 86 = 186 pixels and then an 8 pixel
    // gap, which leaves 136 for the status text. The min calls keep a narrow row from giving away
    // more width than it has left.
    void resized() override
    {
        auto r = getLocalBounds();
        auto place = [] (juce::Rectangle<int> slot, juce::Component& c, int w, int h) {
            c.setBounds (juce::Rectangle<int> (w, h).withCentre (slot.getCentre()));
        };
        place (r.removeFromRight (std::min (r.getWidth(), 22)), remove, 20, 20);
        r.removeFromRight (std::min (r.getWidth(), 6));
        place (r.removeFromRight (std::min (r.getWidth(), 64)), learn, 64, 24);
        r.removeFromRight (std::min (r.getWidth(), 8));
        place (r.removeFromRight (std::min (r.getWidth(), 86)), reverse, 86, 24);
        statusArea = r.withTrimmedRight (std::min (r.getWidth(), 8));
    }

    MidiController* controller() const { return controllerOf (dispatch); }

    const Action action;
    SmallButton learn;
    ClearButton remove;
    juce::ToggleButton reverse;
    juce::String status;
    juce::Colour statusColour;
    juce::Rectangle<int> statusArea;

private:
    live::ControllerDispatch* dispatch;

    void learnClicked()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        // The same button starts and cancels. Its text isn't changed here but in refresh, once the
        // controller reports the change.
        c->toggleLearning (action);
    }

    void reverseClicked()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        // A ToggleButton flips its state before onClick runs, so this already is the wanted new
        // value.
        c->setReversed (action, reverse.getToggleState());
    }

    void removeClicked()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        c->removeBindings (action);
    }
};

/** A section that listens to the controller while it exists. */
class ListeningForm : public SettingsForm, protected juce::ChangeListener
{
public:
    explicit ListeningForm (live::ControllerDispatch* d) : dispatch (d)
    {
        if (auto* c = controller())
            c->addChangeListener (this);
    }
    // Unsubscribes while the dispatch must still be alive. The derived page is already gone at
    // this point, so nothing of it may be used here.
    ~ListeningForm() override
    {
        if (auto* c = controller())
            c->removeChangeListener (this);
    }

    MidiController* controller() const { return controllerOf (dispatch); }

protected:
    // Const, so the destructor unsubscribes from the same dispatch the constructor subscribed to.
    live::ControllerDispatch* const dispatch;
};

class ControllersSection : public ListeningForm
{
public:
    explicit ControllersSection (live::ControllerDispatch* d) : ListeningForm (d)
    {
        // Values are passed as functions, not text, so a repaint can read the controller afresh;
        // the change callback below does nothing but repaint.
        addValue (
            "Connected",
            [this] {
                auto* c = controller();
                if (c == nullptr)
                    return juce::String ("MIDI isn't available");
                const auto names = c->inputNames();
                return names.isEmpty() ? juce::String ("None") : names.joinIntoString (", ");
            },
            Theme::labelDim);
        addValue (
            "Mapping",
            [this] {
                auto* c = controller();
                if (c == nullptr)
                    return dash();
                const auto preset = c->presetName();
                // A preset's name comes first. Without one, the bindings tell an empty mapping
                // from one the user made.
                if (preset.isNotEmpty())
                    return preset + " (built in)";
                return c->currentMapping().bindings.empty() ? juce::String ("None yet") : juce::String ("Your own");
            },
            Theme::labelDim);
        addValue (
            "Last message",
            [this] {
                auto* c = controller();
                return c != nullptr && c->lastMessageText().isNotEmpty() ? c->lastMessageText() : dash();
            },
            Theme::labelDim);
        lights.setToggleState (controller() == nullptr || controller()->lightsOn(), juce::dontSendNotification);
        lights.onClick = [this] { lightsClicked(); };
        addAndMakeVisible (lights);
        addRow ("Light up mapped buttons", lights, 60, 44);
        addNote (
            "Pioneer DDJ-400, DDJ-FLX4 and Hercules DJControl Inpulse 200 work as soon as you plug them in (when you haven't "
            "mapped a controller yourself; Mapping > Built-in mapping switches to one any time). No MIDI controller? Plug one "
            "in over USB; it shows up here straight away. To map a control, click Learn, then press, turn or move it on your "
            "controller. Controllers that light their buttons when they receive the same note or CC show play, cue, sync, hot "
            "cues, loops and stems.");
        setSize (520, heightFor (520));
    }

    SettingsSwitch lights;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    void lightsClicked()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        c->setLights (lights.getToggleState());
    }
};

class ActionSection : public ListeningForm
{
public:
    ActionSection (live::ControllerDispatch* d, const std::vector<Action>& actions) : ListeningForm (d)
    {
        for (const auto& a : actions)
        {
            auto row = std::make_unique<MappingRow> (d, a);
            addAndMakeVisible (*row);
            addRow (a.title(), *row, 330, 40);
            // The raw pointer is taken before the move below, which hands the row to the form and
            // leaves row empty. The rows vector owns nothing.
            rows.push_back (row.get());
            adopt (std::move (row));
        }
        setSize (520, heightFor (520));
    }
    ~ActionSection() override { rows.clear(); }

    std::vector<MappingRow*> rows;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // The message doesn't say what changed, and one edit can touch two rows: when learning
        // moves to another action, the old row must go back to Learn.
        for (auto* r : rows)
            r->refresh();
    }
};

// The order here is the order of the rows on the page, 53 in all. Each action gets deck 0, and p
// tells numbered ones apart, such as samplerPad 0 to 15.
std::vector<Action> mixerActions()
{
    std::vector<Action> list;
    auto add = [&] (Action::Type t, int p = 0) { list.push_back ({ t, 0, p }); };
    for (auto t :
         { Action::crossfader, Action::cueMix, Action::headphoneVolume, Action::browse, Action::browseUp, Action::browseDown,
           Action::shift, Action::quantize, Action::record, Action::faderFX, Action::tempoBlend, Action::broadcast })
        add (t);
    for (int m = 0; m < 2; ++m)
    {
        add (Action::micOn, m);
        add (Action::micLevel, m);
    }
    for (auto t : { Action::talkover, Action::looperRecord, Action::looperSource, Action::looperUndo })
        add (t);
    for (int p = 0; p < 6; ++p)
        add (Action::soundPad, p);
    add (Action::padsPlay);
    add (Action::groovePlay);
    for (int p = 0; p < 16; ++p)
        add (Action::samplerPad, p);
    add (Action::padsFill);
    for (int p = 0; p < 8; ++p)
        add (Action::padsScene, p);
    return list;
}

class MappingSection : public ListeningForm
{
public:
    explicit MappingSection (live::ControllerDispatch* d)
        : ListeningForm (d), builtIn (ellipsis ("Built-in mapping")), importButton (ellipsis ("Import mapping")),
          exportButton (ellipsis ("Export mapping")), clearAll ("Clear all"), help ("midi-controllers")
    {
        auto barOwned = std::make_unique<juce::Component>();
        // Kept as a raw pointer because ownership moves to the form in adopt, while resized and
        // this constructor still need the bar.
        bar = barOwned.get();
        // The casts give the list one element type; otherwise it couldn't be deduced from
        // HelpButton and SmallButton pointers.
        for (juce::Component* c : { (juce::Component*) &help, (juce::Component*) &importButton, (juce::Component*) &exportButton,
                                    (juce::Component*) &clearAll })
            bar->addAndMakeVisible (c);
        addAndMakeVisible (builtIn);
        addAndMakeVisible (*bar);
        Row first;
        first.control = &builtIn;
        first.width = 170;
        first.height = 40;
        first.fullWidth = true;
        addRowRecord (first);
        addControl (*bar, 40, 0);
        adopt (std::move (barOwned));
        addNote ("Built-in mapping replaces the current mapping with one made for a controller. Mappings are JSON files, so a "
                 "mapping exported on one computer imports on another.");

        builtIn.onClick = [this] { showPresets(); };
        importButton.onClick = [this] { importMapping(); };
        exportButton.onClick = [this] { exportMapping(); };
        clearAll.onClick = [this] { clear(); };
        refresh();
        // Calls resized, which reads bar and the buttons, so it has to stay behind their setup.
        setSize (520, heightFor (520));
    }

    ~MappingSection() override { chooser.reset(); }

    void resized() override
    {
        // The base class places bar, so its size is valid only after this call.
        SettingsForm::resized();
        const int w = bar->getWidth(), h = std::max (0, bar->getHeight() - 12);
        // Help, import and export run from the left, each limited to the width that remains, and
        // clearAll is held to the right edge. In a bar 500 by 40 that gives h = 28, with help at 0
        // to 28, import at 36 to 176, export at 184 to 324 and clearAll at 410 to 500.
        help.setBounds (0, 6, std::min (w, 28), h);
        importButton.setBounds (help.getRight() + 8, 6, std::min (140, std::max (0, w - help.getRight() - 8)), h);
        exportButton.setBounds (importButton.getRight() + 8, 6, std::min (140, std::max (0, w - importButton.getRight() - 8)), h);
        const int cw = std::min (90, w);
        clearAll.setBounds (w - cw, 6, cw, h);
    }

    void refresh()
    {
        auto* c = controller();
        const bool any = c != nullptr && ! c->currentMapping().bindings.empty();
        exportButton.setEnabled (any);
        clearAll.setEnabled (any);
    }

    /// Asks where to export, then writes the file (the chooser's result).
    void exportMapping()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        // launchAsync returns at once, so the chooser has to live in a member until the dialog is
        // done.
        chooser = std::make_unique<juce::FileChooser> (
            "Export the controller mapping", folder.getChildFile (MidiSettings::exportFileName (c->inputNames())), "*.json");
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe = juce::Component::SafePointer<MappingSection> (this)] (const juce::FileChooser& fc) {
                                  const auto file = fc.getResult();
                                  // The page may have been closed while the dialog was open, which
                                  // makes safe null. The controller is looked up again, so the
                                  // mapping written is the one in force now, not when Export was
                                  // clicked.
                                  auto* now = safe != nullptr ? safe->controller() : nullptr;
                                  // A cancelled dialog gives a File with an empty path.
                                  if (file.getFullPathName().isEmpty() || now == nullptr)
                                      return;
                                  if (! MidiSettings::writeMappingFile (file, now->currentMapping().toJSON()))
                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                              "Couldn't save the mapping",
                                                                              file.getFullPathName());
                              });
    }

    void importMapping()
    {
        chooser = std::make_unique<juce::FileChooser> ("Import a controller mapping", juce::File(), "*.json");
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<MappingSection> (this)] (const juce::FileChooser& fc) {
                                  const auto file = fc.getResult();
                                  auto* c = safe != nullptr ? safe->controller() : nullptr;
                                  if (c == nullptr || ! file.existsAsFile())
                                      return;
                                  // The result is the error text; empty means the import worked.
                                  const auto error = c->importMapping (file);
                                  if (error.isNotEmpty())
                                      juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                              "Couldn't read that mapping", error);
                              });
    }

    void clear()
    {
        auto* c = controller();
        if (c == nullptr)
            return;
        c->clearMapping();
    }

    SmallButton builtIn, importButton, exportButton, clearAll;
    HelpButton help;
    juce::Component* bar = nullptr;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

    void showPresets()
    {
        juce::PopupMenu menu;
        auto* c = controller();
        const auto current = c != nullptr ? c->presetName() : juce::String();
        const auto& list = ombrex::midi::presets();
        // Item ids start at 1, because a menu closed without a choice reports 0. The preset in use
        // gets the tick.
        for (size_t i = 0; i < list.size(); ++i)
            menu.addItem ((int) i + 1, list[i].name, true, c != nullptr && list[i].name == current);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&builtIn),
                            [safe = juce::Component::SafePointer<MappingSection> (this)] (int chosen) {
                                auto* now = safe != nullptr ? safe->controller() : nullptr;
                                const auto& presets = ombrex::midi::presets();
                                // Undoes the offset: choice 1 loads presets[0]. The lower bound
                                // drops 0, which would otherwise wrap around to a huge index.
                                if (now != nullptr && chosen >= 1 && chosen <= (int) presets.size())
                                    now->loadPreset (presets[(size_t) chosen - 1]);
                            });
    }
};

template <typename Make>
SettingsRegistry::Section section (const char* title, int order, Make make)
{
    // make is copied into the factory, which can run after this call has returned. The return type
    // is spelled out to turn the pointer to a page into one to juce::Component.
    return { "MIDI", title, order, [make] (AppState&) -> std::unique_ptr<juce::Component> { return make(); } };
}
}

namespace MidiSettings
{
void registerSections (SettingsRegistry& registry, live::ControllerDispatch* d)
{
    // d is captured by value, so the factories stay valid after this function ends. The order
    // numbers leave gaps of ten for pages in between.
    registry.add (section ("Controllers", 0, [d] { return std::make_unique<ControllersSection> (d); }));
    registry.add (section ("Deck A", 10, [d] { return std::make_unique<ActionSection> (d, Action::deckActions (0)); }));
    registry.add (section ("Deck B", 20, [d] { return std::make_unique<ActionSection> (d, Action::deckActions (1)); }));
    registry.add (section ("Mixer and library", 30, [d] { return std::make_unique<ActionSection> (d, mixerActions()); }));
    registry.add (section ("Mapping", 40, [d] { return std::make_unique<MappingSection> (d); }));
}

juce::String exportFileName (const juce::StringArray& inputNames)
{
    const juce::String device = inputNames.isEmpty() ? juce::String ("Ombrex") : inputNames[0];
    // Device names come from the hardware: never let one propose another folder.
    return ombrex::fileNameFor (device + " mapping.json");
}

bool writeMappingFile (const juce::File& file, const juce::String& json)
{
    // Existing CR LF pairs are reduced first; replacing LF straight away would turn them into CR
    // CR LF.
    const auto text = json.replace ("\r\n", "\n").replace ("\n", "\r\n");
    const auto* utf8 = text.toRawUTF8();
    // strlen counts bytes, not characters, and leaves out the closing zero. replaceFile returns
    // error text, so empty means success.
    return ombrex::replaceFile (file, utf8, std::strlen (utf8)).isEmpty();
}
}
