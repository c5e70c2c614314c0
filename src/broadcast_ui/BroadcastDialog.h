#pragma once
#include "broadcast/BroadcastController.h"
#include "ui/Buttons.h"
#include "ui/TypedText.h"
#include "ui/ValueControls.h"
#include <array>
#include <vector>

namespace broadcast
{
/** The broadcast dialog's content: destination and credentials, what the stream
    shows, a preview of the overlay, Go live / End broadcast with the session's
    status, and the licence check. It edits the controller's settings and starts and
    stops broadcasts through the controller. Message thread. */
class BroadcastPanel : public juce::Component, private juce::Timer
{
public:
    explicit BroadcastPanel (Controller& controller);
    ~BroadcastPanel() override;

    /// Called when the panel's height may have changed.
    std::function<void()> onLayoutChanged;

    /// The panel's height at a width; with apply also places the controls.
    int layout (int width, bool apply);

    void paint (juce::Graphics&) override;
    void resized() override { layout (getWidth(), true); }

    /// One timer step (tests drive it directly).
    void tick() { timerCallback(); }

    /// The licence check's lines: every track on the decks and in the mix without a stream-safe licence.
    const juce::StringArray& licenceLines() const noexcept { return licences; }
    /// Reads the licence check again; a changed list lays the panel out anew.
    void refreshLicences();

    static int sceneForIndex (int index);
    static int indexForScene (int scene);

    void fromSettings();
    void toSettings();
    void updateVisibility();
    void refreshCameras();

private:
    Controller& controller;
    juce::ComboBox destinationMenu, cameraMenu;
    juce::TextEditor serverField, keyField, hostField, portField, mountField, userField, passwordField, stationField, genreField,
        djField;
    juce::ToggleButton showToggle { "Show" }, httpsToggle { "HTTPS" };
    Segmented sceneControl { { "Camera", "Camera + wave", "Camera + deck", "Deck + camera", "Deck", "Card" } };
    Segmented qualityControl { { "720p", "480p" } };
    ChromeButton findButton { "Find cameras", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton goButton { "Go live", Icons::Broadcast, Theme::ledRed };
    ChromeButton copyButton { "Copy tracklist", std::nullopt, juce::Colour (0xffebebeb) };
    HelpButton helpButton { "broadcast" };
    std::vector<CameraSource::Device> cameras;
    juce::Image previewImage;
    /// The licence check's lines: every track on the decks and in the mix without a stream-safe licence.
    juce::StringArray licences;

    void timerCallback() override;
    void setupEditor (juce::TextEditor& field, const juce::String& placeholder, bool secret);
    /// The ten text fields.
    std::array<juce::TextEditor*, 10> textFields();

    juce::Rectangle<int> previewArea, statusArea, licenceArea, helpArea;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> headings;
    int ticks = 0;
    int seenRevision = -1;
    bool wasShowing = false;
    bool loading = false;
    /// The text fields: each reported keystroke is stored, and one typed just before the
    /// dialog closes or the program quits, not reported yet, is stored as the panel goes.
    TypedText::Fields typing { [this] {
        if (! loading)
            toSettings();
    } };
};

/** The broadcast dialog's window: at most one, over a parent, on the controller it was
    opened with. The root component owns the one the program uses and closes the window
    before the controller goes. Message thread. */
class Dialog
{
public:
    Dialog() = default;
    ~Dialog() { close(); }

    /// Opens the dialog over parent, or brings the open one to the front.
    void show (Controller& controller, juce::Component* parent);
    /// Closes the open window, if any, at once.
    void close();
    bool isOpen() const noexcept { return window != nullptr; }

private:
    juce::Component::SafePointer<juce::DialogWindow> window;

    JUCE_DECLARE_NON_COPYABLE (Dialog)
};

/// The end-of-broadcast window.
void showSummary (const Summary& summary, juce::Component* parent);
}
