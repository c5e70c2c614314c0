#pragma once
#include "app_state/AppState.h"
#include "app/SettingsWindow.h"
#include "app/ShadowLayer.h"
#include "app/TopBar.h"
#include "broadcast_ui/BroadcastDialog.h"
#include "library_ui/ImportChooser.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/PointerTooltips.h"
#include "ui/Theme.h"
#include <array>
#include <memory>
#include <optional>
#include <optional>

class LiveDecks;
class LibraryScreen;
class MixEditorScreen;

/** The main window's content: owns the look and feel, the application state, the
    live decks controller, the top bar, the tooltip window and the five screens, and
    hands each of them the parts they use (the decks screen, the top bar's broadcast
    controls, the settings sections and the mix editor's demo reach the live decks
    only through what it hands them). Shows exactly one screen, handles the global
    shortcuts and dropped files, and draws the panel-shadow layer. Message thread. */
class RootComponent : public juce::Component, public juce::FileDragAndDropTarget, private juce::ChangeListener, private AppHost
{
public:
    RootComponent();
    ~RootComponent() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** How often the shadow layer has been made anew (not reused). */
    int shadowRedraws() const noexcept { return shadows.made(); }
    /** Whether a shadow layer asked for by a paint is still being made. */
    bool shadowLayerPending() const noexcept { return shadows.pending(); }

    AppState& appState() noexcept { return state; }
    /// Where the settings sheet opens (Ctrl+, and the gear).
    SettingsOpener& settingsSheet() noexcept { return settingsOpener; }

private:
    /// The start-up scroll check of OMBREX_DEMO_SCROLL, with its optional pick.
    void demoScroll();

    OmbrexLookAndFeel lookAndFeel;
    // The state asks the screens below through this component, which outlives it; until
    // the screens are built and after they go, those asks do nothing.
    AppState state { {}, this };
    SettingsRegistry settingsSections;
    SettingsOpener settingsOpener { *this, state, settingsSections };
    ImportChooser importChooser { state };
    broadcast::Dialog broadcastDialog;
    std::unique_ptr<LiveDecks> decks;
    TopBar topBar;
    std::array<std::unique_ptr<juce::Component>, numScreens> screens;
    ShadowLayer shadows { [this] { repaint(); } };
    // Marked panels that change repaint the shadows; made in the constructor, gone first.
    std::optional<Theme::PanelsWatch> panelsWatch;
    PointerTooltips tooltips { *this, PointerTooltips::Times {} };
    std::optional<Screen> shownScreen;
    bool closing = false;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void pauseMixEditor() override;
    void exportMix() override;
    void showTrackInfo (const juce::String& trackId) override;
    void openSettings (const juce::String& target) override;
    LibraryScreen* libraryScreen() const;
    MixEditorScreen* mixEditorScreen() const;
    void showCurrentScreen();
    /// The screen on show, or null.
    juce::Component* currentScreen() const;
};
