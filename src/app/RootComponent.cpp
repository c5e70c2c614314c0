#include "app/RootComponent.h"
#include "app/Analytics.h"
#include "app/AudioSettings.h"
#include "app/SettingsSections.h"
#include "app/SettingsWindow.h"
#include "app/StemSettings.h"
#include "ui_script/DemoScroll.h"
#include "core/Log.h"
#include "broadcast_ui/BroadcastDialog.h"
#include "broadcast/BroadcastController.h"
#include "decks/ControllerDispatch.h"
#include "decks/LiveDecks.h"
#include "decks_ui/LiveDecksScreen.h"
#include "library_ui/LibraryScreen.h"
#include "midi_ui/MidiSettings.h"
#include "mix_ui/MixEditorScreen.h"
#include "sampler_ui/GrooveScreen.h"
#include "sampler_ui/PadsScreen.h"
#include "ui/PaintLog.h"

RootComponent::RootComponent() : decks (std::make_unique<LiveDecks> (state)), topBar (state, &decks->broadcaster())
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    juce::Component::SafePointer<RootComponent> weak (this);
    panelsWatch.emplace ([this] { repaint(); });

    // The settings sections, on the parts of the live decks they work with.
    AudioSettings::registerSection (settingsSections, &decks->headphones());
    AudioSettings::registerMicSection (settingsSections, &decks->microphones());
    StemSettings::registerSection (settingsSections);
    SettingsSections::registerAll (settingsSections);
    MidiSettings::registerSections (settingsSections, &decks->controllers());

    addAndMakeVisible (topBar);
    topBar.onCollapseChanged = [this] { resized(); };

    // The live decks screen first: its performance layer takes the Find music page's sounds
    // for the pads. The screens go in order, so the library screen goes before it.
    auto liveDecks = std::make_unique<LiveDecksScreen> (state, *decks);
    screens[0] = std::make_unique<LibraryScreen> (state, &liveDecks->performance());
    screens[1] = std::make_unique<MixEditorScreen> (state, &decks->autoMix());
    screens[2] = std::move (liveDecks);
    screens[3] = std::make_unique<PadsScreen> (state);
    screens[4] = std::make_unique<GrooveScreen> (state);
    for (auto& s : screens)
        addChildComponent (*s);

    auto& controller = decks->broadcaster();
    controller.onOpenDialog = [weak, &controller] {
        if (weak != nullptr)
            weak->broadcastDialog.show (controller, weak.getComponent());
    };
    controller.onEnded = [weak] (const broadcast::Summary& summary) {
        if (weak != nullptr)
            broadcast::showSummary (summary, weak.getComponent());
    };

    state.addChangeListener (this);

    setWantsKeyboardFocus (true);
    setSize (1440, 900);
    showCurrentScreen();

    Analytics::start (state.settings());
    Analytics::event ("app_open");

    // Start-up demonstrations, asked for by OMBREX_DEMO_SETTINGS and OMBREX_DEMO_SCROLL.
    if (const auto settingsDemo = uiscript::settingsDemoRequest(); settingsDemo.isNotEmpty())
        juce::Timer::callAfterDelay (800, [weak, settingsDemo] {
            if (weak != nullptr)
                weak->settingsOpener.show (settingsDemo);
        });

    if (const auto scrollSeconds = uiscript::scrollCheckDelay(); scrollSeconds > 0)
        juce::Timer::callAfterDelay ((int) (scrollSeconds * 1000.0), [weak] {
            if (weak != nullptr)
                weak->demoScroll();
        });
}

void RootComponent::demoScroll()
{
    // With the pick, the decks' browser selects the library's first track first, so a
    // check of the side panel's lists sees a selection as a user's would.
    if (uiscript::scrollCheckPicks())
        if (! state.library().tracks().empty())
            decks->controllers().setBrowseSelection (state.library().tracks().front().id);
    uiscript::scrollCheck (*this);
}

RootComponent::~RootComponent()
{
    Analytics::event ("app_quit");
    Analytics::drain();
    panelsWatch.reset();
    settingsOpener.closeNow();
    closing = true;
    state.removeChangeListener (this);
    for (auto& s : screens)
        s.reset();
    auto& controller = decks->broadcaster();
    controller.onOpenDialog = nullptr;
    controller.onEnded = nullptr;
    broadcastDialog.close();
    topBar.forgetBroadcaster();
    decks.reset();
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void RootComponent::showCurrentScreen()
{
    for (int j = 0; j < numScreens; ++j)
        if (screens[(size_t) j] != nullptr)
            screens[(size_t) j]->setVisible (j == (int) state.screen());
    topBar.update();

    if (state.screen() != shownScreen)
    {
        shownScreen = state.screen();
        ombrex::log ("app", juce::String ("screen ") + screenName (*shownScreen));
        PaintLog::screenShown (screenName (*shownScreen));
    }
}

juce::Component* RootComponent::currentScreen() const
{
    const auto i = (size_t) state.screen();
    return i < screens.size() ? screens[i].get() : nullptr;
}

LibraryScreen* RootComponent::libraryScreen() const
{
    return static_cast<LibraryScreen*> (screens[(size_t) Screen::library].get());
}

MixEditorScreen* RootComponent::mixEditorScreen() const
{
    return static_cast<MixEditorScreen*> (screens[(size_t) Screen::mixEditor].get());
}

void RootComponent::pauseMixEditor()
{
    if (auto* editor = mixEditorScreen())
        editor->pauseIfPlaying();
}

void RootComponent::exportMix()
{
    if (auto* editor = mixEditorScreen())
        editor->exportMix();
}

void RootComponent::showTrackInfo (const juce::String& trackId)
{
    if (auto* library = libraryScreen())
        library->showInfo (trackId);
}

void RootComponent::openSettings (const juce::String& target)
{
    if (! closing)
        settingsOpener.show (target);
}

void RootComponent::focusGained (FocusChangeType)
{
    // The window hands the keyboard to the root when it is activated (at start-up
    // that is after the screens asked for it while they were not yet on screen):
    // pass it on to the screen on show when that screen takes keys itself.
    if (auto* screen = currentScreen(); screen != nullptr && screen->isShowing() && screen->getWantsKeyboardFocus())
        screen->grabKeyboardFocus();
}

void RootComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showCurrentScreen();
}

void RootComponent::resized()
{
    const int w = juce::jmax (0, getWidth() - 36);
    const int h = juce::jmax (0, getHeight() - 34);
    const int barHeight = juce::jmin (topBar.isCollapsed() ? 36 : 56, h);
    topBar.setBounds (18, 16, w, barHeight);
    const int remaining = h - barHeight;
    const int gap = juce::jmin (10, remaining);
    for (auto& s : screens)
        if (s != nullptr)
            s->setBounds (18, 16 + barHeight + gap, w, remaining - gap);
}

bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    // A key nothing below took while the focus is on the window, the root or the top
    // bar is still offered to the screen on show (keys from inside a screen or from a
    // sheet over it are not: they were theirs to take).
    auto offerToScreen = [this, &key] {
        auto* screen = currentScreen();
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const bool outsideEveryScreen = focused == nullptr || focused == this || focused == getTopLevelComponent()
            || focused == &topBar || topBar.isParentOf (focused);
        if (screen == nullptr || ! screen->isShowing() || ! outsideEveryScreen)
            return false;
        return screen->keyPressed (key);
    };
    if (! key.getModifiers().isCtrlDown())
        return offerToScreen();

    const int code = key.getKeyCode();
    if (code >= '1' && code <= '5')
    {
        state.setScreen ((Screen) (code - '1'));
        return true;
    }
    if (code == 'O' || code == 'o')
    {
        importChooser.open();
        return true;
    }
    if (key.getTextCharacter() == ',' || code == ',')
    {
        state.openSettings ({});
        return true;
    }
    return offerToScreen();
}

bool RootComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void RootComponent::filesDropped (const juce::StringArray& files, int, int)
{
    juce::Array<juce::File> list;
    for (auto& f : files)
        list.add (juce::File::getCurrentWorkingDirectory().getChildFile (f));
    state.library().importFiles (list);
}

void RootComponent::paint (juce::Graphics& g)
{
    PaintLog::paintStarted();
    const float s = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    ShadowLayer::Key key;
    key.scale = s;
    key.width = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
    key.height = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));
    Theme::collect (*this, *this, key.panels);
    shadows.draw (g, getLocalBounds(), std::move (key), shownScreen.has_value() ? (int) *shownScreen : -1);
}

void RootComponent::paintOverChildren (juce::Graphics&)
{
    PaintLog::paintFinished();
}
