#include "app/OmbrexApplication.h"
#include "app/QuitSignals.h"
#include "app/RootComponent.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "ui_script/FrameRecorder.h"
#include "core/LibraryCall.h"
#include "core/ChildProcess.h"
#include "core/Log.h"
#include "core/Opener.h"
#include "core/QuitSignalCheck.h"
#include "core/ThreadNames.h"
#include "core/WebDeadline.h"
#include "effects/PluginHost.h"
#include "library/Library.h"
#include "studio/GrooveTakes.h"
#include "studio/SamplerStudio.h"
#include "ui/DisplayLoss.h"
#include "ui/Theme.h"
#include "ui/TypedText.h"
#include "ui/WindowEvents.h"
#include "ui/WindowPlacement.h"
#include "BinaryData.h"
#include <cstdlib>

float OmbrexApplication::scaleFromSetting (int percent)
{
    if (percent <= 0)
        return 1.0f;
    return (float) juce::jlimit (50, 300, percent) / 100.0f;
}

std::optional<juce::Point<int>> OmbrexApplication::parseWindowSize (const juce::String& text)
{
    const int x = text.indexOfChar ('x');
    if (x < 0)
        return std::nullopt;
    auto leadingInt = [] (juce::String s) {
        s = s.trimStart();
        int v = 0;
        for (auto c : s)
        {
            if (c < '0' || c > '9')
                break;
            v = v * 10 + (int) (c - '0');
        }
        return v;
    };
    return juce::Point<int> (leadingInt (text.substring (0, x)), leadingInt (text.substring (x + 1)));
}

OmbrexApplication::Fit OmbrexApplication::fitToArea (juce::Rectangle<int> window, juce::Rectangle<int> area)
{
    Fit fit;
    fit.minWidth = juce::jmin (980, area.getWidth());
    fit.minHeight = juce::jmin (600, area.getHeight());
    fit.bounds = window;
    if (area.contains (window))
        return fit;
    const int w = juce::jmin (window.getWidth(), area.getWidth());
    const int h = juce::jmin (window.getHeight(), area.getHeight());
    int left = area.getX() + area.getWidth() / 2 - w / 2;
    int top = area.getY() + area.getHeight() / 2 - h / 2;
    left = juce::jlimit (area.getX(), area.getX() + juce::jmax (0, area.getWidth() - w), left);
    top = juce::jlimit (area.getY(), area.getY() + juce::jmax (0, area.getHeight() - h), top);
    fit.bounds = { left, top, w, h };
    return fit;
}

OmbrexApplication::Fit OmbrexApplication::startBounds (const juce::Displays& displays, juce::Point<int> size,
                                                       std::optional<juce::Point<int>> requested)
{
    // Centred on the primary display, fitted into it; a size asked for is taken as it is.
    const auto area = WindowPlacement::areaFor (displays, {});
    auto fit = fitToArea (juce::Rectangle<int> (size.x, size.y).withCentre (area.getCentre()), area);
    if (requested.has_value())
        fit.bounds = juce::Rectangle<int> (requested->x, requested->y).withCentre (area.getCentre());
    return fit;
}

OmbrexApplication::MainWindow::MainWindow() : DocumentWindow ("Tamberlo", Theme::background, DocumentWindow::allButtons, false)
{
    // Off the desktop until it is shown: every style change of a window already on
    // the desktop replaces its native window, and a replaced one can linger on the
    // display (under its title) while the first screen is being built.
    setUsingNativeTitleBar (true);
}

void OmbrexApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

bool OmbrexApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // A key that reaches the window itself (its focus not yet handed to the content, as
    // right after the window is activated while the program is busy) still works as a
    // shortcut; keys the content handled never get here.
    if (auto* content = getContentComponent())
        return content->keyPressed (key);
    return false;
}

void OmbrexApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent())
        if (content->isShowing())
            content->grabKeyboardFocus();
}

void OmbrexApplication::initialise (const juce::String&)
{
    QuitSignals::listen();
    // What killed or crashed runs left: their children's temporary folders (and whatever
    // still uses them) and their LV2 resource folders.
    ChildProcess::removeLeftovers();
    // The JACK server is asked whether it answers while the window is made: the engine
    // waits for that answer before the JACK library talks to the server.
    if (DeckEngine::jackServerRunning())
        SoundServerProbe::startAhead();
    // Two instances on one data folder would overwrite each other's library and settings.
    const auto folder = ombrex::Library::dataFolder();
    folderLock = std::make_unique<DataFolderLock> (folder);
    if (folderLock->getState() == DataFolderLock::State::inUse)
    {
        ombrex::log ("app", "another instance is using " + folder.getFullPathName());
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, "Tamberlo is already running",
            "Another Tamberlo window is using the data folder " + folder.getFullPathName()
                + ". Close it first, or set OMBREX_DATA to another folder to run both.",
            "Quit", nullptr, juce::ModalCallbackFunction::create ([] (int) { juce::JUCEApplication::quit(); }));
        return;
    }
    if (! folderLock->isLocked())
    {
        ombrex::log ("app", "the data folder " + folder.getFullPathName() + " can't be written (" + folderLock->reason() + ")");
        setApplicationReturnValue (1);
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, "Tamberlo can't use its data folder",
            "Tamberlo keeps its library and settings in " + folder.getFullPathName() + ", but that folder can't be written ("
                + folderLock->reason() + "). Make it writable, or set OMBREX_DATA to a folder Tamberlo can write.",
            "Quit", nullptr, juce::ModalCallbackFunction::create ([] (int) { juce::JUCEApplication::quit(); }));
        return;
    }

    // The framework's desktop may start a program to learn the theme (where no settings
    // daemon answers). Forking copies the page tables of the whole process, and every page
    // written afterwards takes a fault: done before the library is in memory, that is a
    // few pages instead of every page of 20,000 tracks.
    {
        // A display server that stops answering holds its connection's handshake.
        const ombrex::LibraryCall held ("the display's connection (XOpenDisplay)");
        juce::Desktop::getInstance();
    }
    ombrex::QuitSignalCheck::afterStarting ("the display's connection");
    // The framework finds no display only when it could not reach the display server (its
    // address wrong, or the server refusing more programs): there is nowhere to show the
    // window, and a program without one would only run unseen.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        // The framework reaches for ":0" when DISPLAY is not set.
        const auto address = juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0");
        ombrex::log ("app", "Tamberlo can't show its window: the display \"" + address + "\" can't be reached.");
        setApplicationReturnValue (1);
        quit();
        return;
    }
    // The display going away later ends the program the ordinary way, with what can be
    // saved saved: menus, boxes and callouts waiting for an answer no one can give are
    // dismissed first, and the quit asks nothing.
    DisplayLoss::watch ([this] {
        ombrex::log ("app", "the display \"" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0") + "\" went away");
        setApplicationReturnValue (1);
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        systemRequestedQuit();
    });

    // The library file is read while the engine, the services and the window start.
    ombrex::Library::readAhead();
    auto window = std::make_unique<MainWindow>();
    auto* root = new RootComponent();

    const float scale = scaleFromSetting (root->appState().settings()->getIntValue ("ui.scale", 100));
    if (std::abs (juce::Desktop::getInstance().getGlobalScaleFactor() - scale) > 0.001f)
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);

    window->setContentOwned (root, true);
    window->setResizable (true, true);
    const auto placed = startBounds (juce::Desktop::getInstance().getDisplays(), { window->getWidth(), window->getHeight() },
                                     parseWindowSize (juce::SystemStats::getEnvironmentVariable ("OMBREX_WINDOW", {})));
    window->setResizeLimits (placed.minWidth, placed.minHeight, 4000, 3000);
    window->setBounds (placed.bounds);

    window->addToDesktop();
    window->setVisible (true);
    if (! WindowEvents::sendKeyRepeatsAsPresses())
        ombrex::log ("app", "the display sends a held key's repeats as releases and presses");
    // The root asked for focus while it was built, before it was on screen; ask again now.
    root->grabKeyboardFocus();

    // The framework paints a new window at the display's next frame tick (up to a frame
    // later, with the message thread idle meanwhile): paint the first screen now instead.
    // The frame timer then only waits to let the paint's image go
    // (cmake/juce_patches/02-frame-timer-image-wait.patch).
    // The icon comes after: decoding and copying it pixel by pixel takes a few ms that
    // the first paint need not wait for.
    if (auto* peer = window->getPeer())
        peer->performAnyPendingRepaintsNow();
    auto icon = juce::ImageCache::getFromMemory (BinaryData::Ombrex256_png, BinaryData::Ombrex256_pngSize);
    window->setIcon (icon);
    if (auto* peer = window->getPeer())
        peer->setIcon (icon);

    mainWindow = std::move (window);
    uiSteps = uiscript::UiStepsInput::startIfAsked (*mainWindow);
}

void OmbrexApplication::shutdown()
{
    QuitSignals::stopListening();
    // A scan's scanner is ended now: its low-priority thread winds down beside the rest of
    // the quit (on a loaded machine, over a second) instead of after it.
    PluginHost::stopScans();
    // Web exchanges still waiting on a server (a search, a download, the store) are cut now,
    // all at once: each owner then finds its threads done as it goes, instead of each
    // waiting its turn for its own to end.
    ombrex::web::Stop::requestAll();
    // A recording still running completes its frames.txt while the framework is alive.
    uiscript::frameRecorder().reset();
    uiSteps.reset();
    if (mainWindow != nullptr)
    {
        // The sound stops and the window goes as the quit starts. Taken off the desktop,
        // the window is not made again and painted whole when its look and feel goes.
        if (auto* root = dynamic_cast<RootComponent*> (mainWindow->getContentComponent()))
            root->appState().engine().closeDeviceForQuit();
        mainWindow->removeFromDesktop();
    }
    mainWindow.reset();
    // Links and folders opened on the desktop go on without the program; a plug-in scan's
    // scanner is ended by its process id.
    // The decks' plug-in processes were ended with their host (the window).
    ombrex::finishOpeners();
    PluginHost::finishScans();
    folderLock.reset();
}

void OmbrexApplication::systemRequestedQuit()
{
    // Whatever the road (a signal, the window's close), a field being typed in commits first,
    // as it does when it loses the keyboard; the quit goes on once it has.
    if (typedFields == TypedFields::leaving)
        return;
    if (typedFields == TypedFields::notLeft)
    {
        typedFields = TypedFields::leaving;
        TypedText::leaveThen ([this] {
            typedFields = TypedFields::left;
            systemRequestedQuit();
        });
        return;
    }

    // Changes the library could not write (a full disk) and takes the groove could not keep
    // are tried once more; when they still can't be written, the user decides: try again
    // (after freeing space), quit anyway (the takes then go where they can be written), or stay.
    auto* root = mainWindow != nullptr ? dynamic_cast<RootComponent*> (mainWindow->getContentComponent()) : nullptr;
    const auto library = root != nullptr ? root->appState().library().unsavedAtQuit() : juce::String();
    const auto takes = root != nullptr ? root->appState().sampler().takes().unsavedAtQuit() : juce::String();
    if (library.isEmpty() && takes.isEmpty())
    {
        ombrex::log ("app", "quitting");
        quit();
        return;
    }
    if (DisplayLoss::happened())
    {
        // No window to ask in: the answer is Quit Anyway's (library changes stay unsaved, the
        // takes go where they can be written).
        ombrex::log ("app",
                     "quitting without a display: "
                         + (library.isEmpty() ? juce::String() : "library changes that couldn't be saved are lost; ")
                         + (takes.isEmpty() ? juce::String()
                                : root->appState().sampler().takes().unsavedAllCopied()
                                ? "takes that couldn't be saved were written into a kept-takes folder"
                                : "takes that couldn't be saved nor written into a kept-takes folder are lost"));
        quitAnyway();
        return;
    }
    if (quitQuestionShown)
        return;
    quitQuestionShown = true;
    const bool oneTake = root->appState().sampler().takes().unsavedTakes() == 1;
    const juce::String title = takes.isEmpty() ? "Your library isn't saved"
        : library.isEmpty()                    ? (oneTake ? "Your take isn't saved" : "Your takes aren't saved")
                            : (oneTake ? "Your library and a take aren't saved" : "Your library and takes aren't saved");
    const auto message = library + (library.isEmpty() || takes.isEmpty() ? "" : "\n\n") + takes;
    ombrex::log ("app", "asking before the quit \"" + title + "\": " + message);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("Try Again")
                                      .withButton ("Quit Anyway")
                                      .withButton ("Cancel"),
                                  [this] (int button) {
                                      quitQuestionShown = false;
                                      // Staying: a later quit lets the fields commit again.
                                      if (button == 0)
                                          typedFields = TypedFields::notLeft;
                                      if (button == 1)
                                          systemRequestedQuit();
                                      else if (button == 2)
                                          quitAnyway();
                                  });
}

void OmbrexApplication::quitAnyway()
{
    if (auto* root = mainWindow != nullptr ? dynamic_cast<RootComponent*> (mainWindow->getContentComponent()) : nullptr)
        root->appState().sampler().takes().keepUnsavedElsewhere();
    quit();
}
