#pragma once
#include "core/JuceIncludes.h"
#include "ui/SettingsForm.h"
#include "ui/TypedText.h"
#include <functional>
#include <memory>

class AppState;

/** Drawing shared by the Find music page, its panels and its result list. Message thread. */
namespace findmusic
{
/// The busy arc (252 degrees) turned by angle; nothing in an area 2 pixels wide or less.
void spinner (juce::Graphics& g, juce::Rectangle<float> area, float angle, juce::Colour colour);
/// Word-wrapped text from the area's top-left at its width; returns the laid-out height.
float drawWrapped (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                   juce::Rectangle<float> area, juce::Justification justification);
/// The secondary button style: a faint fill and white text.
void styleButton (juce::TextButton& button);
/// Opens a web address through the program's opener.
void openInBrowser (const juce::String& address);
}

/** Shown for the Free Music Archive, which apps can't search: it opens in the browser,
    and this panel switches the watched downloads folder on and off, changes it and lists
    what it imported. Message thread. */
class FMAPanel : public juce::Component, private juce::ChangeListener
{
public:
    explicit FMAPanel (AppState& state);
    ~FMAPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /// Why watching couldn't start (the folder is missing, or couldn't be made); empty while it could.
    const juce::String& watchNote() const noexcept { return note; }

    /// The chooser's answer: an existing folder becomes the watched one.
    void folderChosen (const juce::File& folder);
    /// What the switch does: starts watching, or says why it can't; stops watching.
    void switchWatching (bool on);
    /// What "Make the folder" does: makes the watched folder, then watches it.
    void makeFolder();

private:
    AppState& appState;
    SettingsSwitch watchSwitch;
    juce::TextButton changeButton { juce::String::fromUTF8 ("Change\xe2\x80\xa6") };
    /// Shown with the note while the folder to watch doesn't exist.
    juce::TextButton makeFolderButton { "Make the folder" };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> blurbArea, folderArea, pathArea, noteArea, importedArea, tipArea;
    juce::String note;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

/** Shown for BBC Sound Effects until the RemArc licence is accepted. Message thread. */
class BBCLicencePanel : public juce::Component
{
public:
    BBCLicencePanel();
    ~BBCLicencePanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onAccept;

private:
    SettingsLink licenceLink;
    juce::TextButton agreeButton { "I agree to the RemArc licence" };
    juce::Rectangle<int> content;
};

/** A field where the Jamendo client id is typed (the Find music page's panel, the settings
    sheet): filled with the stored id, it stores what is typed, trimmed, when it is left,
    when its owner goes and at the quit. The one writer of the setting. Declared after the
    field. Message thread. */
class JamendoClientIdField
{
public:
    /// `afterLeaving` is called once the field is left, what was typed stored.
    JamendoClientIdField (juce::PropertiesFile& settings, juce::TextEditor& field, std::function<void()> afterLeaving = {});

    /// Stores what is typed now; nothing when the field holds what is stored.
    void commit() { typing.commit(); }

private:
    juce::PropertiesFile& settings;
    juce::TextEditor& field;
    TypedText::Fields typing;

    JUCE_DECLARE_NON_COPYABLE (JamendoClientIdField)
};

/** Shown for Jamendo while no client id is stored; takes one. Message thread. */
class JamendoKeyPanel : public juce::Component
{
public:
    explicit JamendoKeyPanel (AppState& state);

    void paint (juce::Graphics&) override;
    void resized() override;
    /// Stores what is typed in the field, trimmed, as the client id and calls onSaved.
    void storeClientId();

    /// Called once the field is left or Return is pressed in it, what was typed stored.
    std::function<void()> onSaved;

private:
    SettingsLink portalLink;
    SettingsTextField clientField { "Client ID" };
    JamendoClientIdField clientId;
};
