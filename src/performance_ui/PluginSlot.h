#pragma once
#include "core/JuceIncludes.h"

class OmbrexLumo;

namespace LumoUI
{
/** A deck panel's insert-effect button: shows the deck's effect ("PLUG-IN", its name,
    "LOADING…", or what went wrong: "DELAY CRASHED", "DELAY STOPPED ANSWERING", "DELAY
    WASN'T RESTORED", or where that doesn't fit "CRASHED", "NOT ANSWERING" or "HUNG", "NOT
    RESTORED" or "SKIPPED",
    with a Reload or Load again button), lights while it is active, offers a
    remove cross and opens the effect menu (reload, cancel a load, editor, bypass, remove,
    built-in effects, plug-ins by maker, the plug-ins that failed with why, rescan). Every
    operation belongs to the plug-in host. Message thread. */
class PluginSlot : public juce::Component, public juce::SettableTooltipClient, private juce::ChangeListener
{
public:
    PluginSlot (OmbrexLumo& owner, int deck);
    ~PluginSlot() override;

    /// Sets the tooltip from the deck's insert.
    void refresh();
    /// The remove cross's area; empty without a named insert or below 60 px.
    juce::Rectangle<int> removeArea() const;
    /// Builds the effect menu (shown by showMenu; tests read it).
    juce::PopupMenu buildMenu();
    void showMenu();
    /// The text on the face: in trouble, the whole sentence where it fits, else its state.
    juce::String faceText() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        refresh();
        repaint();
    }
    /// The deck's effect, or the one in trouble.
    juce::String effectName() const;
    bool inTrouble() const;
    /// The face's width for its text, beside the button and the cross.
    float textRoom() const;
    void load (const juce::PluginDescription& description);

    OmbrexLumo& owner;
    const int deck;
    bool removeHover = false;
    /// Reload or Load again: its words where the slot is wide, else a turning arrow (its
    /// tooltip says which).
    struct ReloadButton : juce::TextButton
    {
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        /// The width its words take.
        int wordsWidth();
    };
    /// Shown while the deck's plug-in crashed, stopped answering or wasn't restored.
    ReloadButton reloadButton;
};
}
