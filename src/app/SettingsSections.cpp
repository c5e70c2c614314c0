/*
 * Builds the "General" sections of the settings sheet and carries out two choices that reach
 * beyond their form: the watched downloads folder and the interface scale. registerAll hands the
 * registry one factory per section, and a section comes into being when its factory is called with
 * the application state. Controls take their first state from the settings, the downloads watcher
 * or Analytics, and a change by the user is passed on at once, with no confirming step. Two
 * sections also listen for change messages, so a change made elsewhere shows while they are open.
 * A new interface size is stored first and then applied from the message queue, which rescales the
 * desktop and gives each window fitting bounds.
 */
#include "app/SettingsSections.h"
#include "app/Analytics.h"
#include "app/OmbrexApplication.h"
#include "app/UpdateChecker.h"
#include "broadcast/FFmpegLibraries.h"
#include "core/Log.h"
#include "core/Opener.h"
#include "core/Version.h"
#include "effects/PluginHost.h"
#include "library/DownloadsWatcher.h"
#include "library_ui/FindMusicPanels.h"
#include "ui/OmbrexSite.h"
#include "app_state/SettingsRegistry.h"
#include <algorithm>
#include <map>
#include <vector>
#include "ui/ValueControls.h"

namespace
{
/// The label a section paints itself beside a switch whose form label is empty.
void paintSwitchLabel (juce::Graphics& g, juce::Component& section, const juce::String& text)
{
    // The text starts 14 px in and ends 74 px short of the right edge, clear of the switch: a
    // section 400 px wide gives it 312 px, from 14 to 326. It is drawn at the section's top, so it
    // lines up with a switch in the first row. The lower bound of 0 covers a section that has no
    // width yet.
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, Theme::Regular));
    g.drawText (text, 14, 0, juce::jmax (0, section.getWidth() - 88), 44, juce::Justification::centredLeft, true);
}

// Keeps the switch and the downloads watcher in step both ways: a click starts or stops the
// watcher, and the watcher's change message sets the switch and redraws the folder's name.
class WatchedFolderSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit WatchedFolderSection (AppState& s) : state (s)
    {
        auto* watcher = state.downloads();
        addAndMakeVisible (toggle);
        toggle.setToggleState (watcher->isWatching(), juce::dontSendNotification);
        // The button has already flipped when onClick runs, so its toggle state is the new choice.
        // That choice is stored as well as carried out, since the watcher's running state isn't
        // the setting.
        toggle.onClick = [this] {
            auto* w = state.downloads();
            state.settings()->setValue ("watchFolderEnabled", toggle.getToggleState());
            if (toggle.getToggleState())
                w->start();
            else
                w->stop();
        };
        addAndMakeVisible (change);
        change.onClick = [this] { chooseFolder(); };
        // The form label stays empty because paint() draws the text itself, with the current
        // folder's name in it.
        addRow ("", toggle, 44, 44);
        // Given as a function, not as text, so the path can be read again after the folder
        // changes.
        addValue (
            "Folder", [this] { return state.downloads()->folder().getFullPathName(); }, Theme::labelDim);
        addControl (change, 40, 110);
        // Text with characters beyond ASCII goes through fromUTF8: juce::String takes a plain char
        // literal to be ASCII.
        addNote (juce::String::fromUTF8 (
            "Use with Find music \xe2\x86\x92 FMA (or any site you download from). Only files that arrive after you turn "
            "this on are imported."));
        watcher->addChangeListener (this);
    }

    ~WatchedFolderSection() override
    {
        // The watcher belongs to the application state and must still exist here. Without the
        // removal its next change message would reach a destroyed section.
        state.downloads()->removeChangeListener (this);
        chooser.reset();
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, *this,
                          juce::String::fromUTF8 ("Import audio files downloaded to \xe2\x80\x9c")
                              + state.downloads()->folder().getFileName() + juce::String::fromUTF8 ("\xe2\x80\x9d"));
    }

    SettingsSwitch toggle;
    juce::TextButton change { juce::String::fromUTF8 ("Change folder\xe2\x80\xa6") };
    AppState& state;

private:
    // A member because launchAsync returns at once, while the chooser has to live until the user
    // has answered.
    std::unique_ptr<juce::FileChooser> chooser;

    void chooseFolder()
    {
        // Picking again replaces the previous chooser, and the dialog opens at the folder watched
        // now.
        chooser = std::make_unique<juce::FileChooser> ("Watch this folder for downloads", state.downloads()->folder(), "");
        juce::Component::SafePointer<WatchedFolderSection> weak (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [weak] (const juce::FileChooser& fc) {
                                  // The answer comes later from the message loop, when the sheet
                                  // may have closed and taken the section with it, hence the weak
                                  // pointer. A cancelled dialog gives no results and leaves the
                                  // folder as it is.
                                  if (weak != nullptr && fc.getResults().size() > 0)
                                      SettingsSections::watchFolder (weak->state, fc.getResults().getFirst());
                              });
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // No notification here: it would run onClick, which would start or stop the watcher again
        // in answer to its own message.
        toggle.setToggleState (state.downloads()->isWatching(), juce::dontSendNotification);
        repaint();
    }
};

class FindMusicSection : public SettingsForm, private juce::ChangeListener
{
public:
    explicit FindMusicSection (AppState& s) : state (s)
    {
        auto* settings = state.settings();
        // Each keystroke is stored as the framework reports it.
        clientId.onTextChange = [this] { clientIdTyping.commit(); };
        askAgain.setTooltip ("Show the RemArc licence again before the next BBC search");
        // Nothing else is updated here: the settings' change message leads to refresh(), which
        // disables the button and redraws the section.
        askAgain.onClick = [this] { state.settings()->setValue ("bbcLicenceAccepted", false); };
        showDownloads.onClick = [] {
            const auto folder = ombrex::Library::downloadsRoot();
            if (! folder.isDirectory())
                folder.createDirectory();
            // Checked a second time because creating the folder can fail; then nothing is opened.
            if (folder.isDirectory())
                ombrex::openExternally (folder.getFullPathName());
        };
        // The list's type is spelled out because the controls have different classes, from which a
        // plain braced list couldn't deduce a common pointer type.
        for (auto* c : std::initializer_list<juce::Component*> { &clientId, &portal, &askAgain, &showDownloads })
            addAndMakeVisible (c);

        addRow ("Jamendo client ID", clientId, 260, 44);
        addControl (portal, 28, 300);
        addValue (
            "BBC Sound Effects licence (RemArc)",
            [this] { return state.settings()->getBoolValue ("bbcLicenceAccepted", false) ? "Accepted" : "Not accepted yet"; },
            Theme::labelDim);
        addControl (askAgain, 40, 170);
        addValue (
            "Downloads", [] { return ombrex::Library::downloadsRoot().getFullPathName(); }, Theme::labelDim);
        addControl (showDownloads, 40, 150);
        addNote ("Imports from the Internet Archive, Jamendo and BBC Sound Effects go into a folder per catalogue and keep "
                 "their licence and source page (see Get Info).");
        // Sets the button's first state by hand, as the listener added next hears of later changes
        // only.
        refresh();
        settings->addChangeListener (this);
    }

    ~FindMusicSection() override { state.settings()->removeChangeListener (this); }

    // Declared before clientIdTyping, which refers to it: members go in reverse order, so the
    // field still exists when clientIdTyping stores the last typed text.
    SettingsTextField clientId { "Client ID" };
    SettingsLink portal { "Get a free client ID at the Jamendo developer portal", juce::URL ("https://devportal.jamendo.com/") };
    juce::TextButton askAgain { "Ask again before BBC search" };
    juce::TextButton showDownloads { "Show downloads folder" };

private:
    // Has to stay above clientIdTyping, whose initialiser already reads the settings through it.
    AppState& state;
    /// One typed just before the sheet closes or the program quits, not reported yet, is
    /// stored as the section goes.
    JamendoClientIdField clientIdTyping { *state.settings(), clientId };

    void refresh()
    {
        // Asking again makes sense only after the licence was accepted, so the button is enabled
        // just then. This runs on a change of any setting, not just this one.
        askAgain.setEnabled (state.settings()->getBoolValue ("bbcLicenceAccepted", false));
        repaint();
    }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
};

class InterfaceSection : public SettingsForm
{
public:
    explicit InterfaceSection (AppState& s) : state (s)
    {
        const int stored = state.settings()->getIntValue ("ui.scale", 100);
        // A stored percentage that isn't one of the choices selects nothing here, and it stays
        // stored until the user picks a size.
        for (int i = 0; i < 3; ++i)
            if (SettingsSections::scaleChoices[i] == stored)
                size.setSelected (i);
        // Set after the stored choice was selected, so that filling in the control can't save or
        // apply a scale.
        size.onChange = [this] (int index) {
            const int percent = SettingsSections::scaleChoices[juce::jlimit (0, 2, index)];
            state.settings()->setValue ("ui.scale", percent);
            // Written to disk now instead of waiting for a later save.
            state.settings()->saveIfNeeded();
            // The statistics get a tidied value, unlike the setting: 0 or less is reported as 100,
            // and anything else is held within 50 to 300, so 125 stays 125.
            Analytics::event ("interface_size", { { "percent", percent <= 0 ? 100 : juce::jlimit (50, 300, percent) } });
            ombrex::log ("settings", "ui.scale " + juce::String (percent));
            // Posted, not called, because applying the scale resizes the windows, including the
            // one whose control is still in this callback. The lambda holds just the number, so it
            // can run after the section has gone.
            juce::MessageManager::callAsync ([percent] { SettingsSections::applyInterfaceScale (percent); });
        };
        addAndMakeVisible (size);
        addRow ("Interface size", size, 240, 44);
        addNote ("Makes text and controls larger, e.g. on a small screen such as a Steam Deck's. The Live decks always fit "
                 "the window (on narrow screens the Mix and Library panel folds away behind a tab), so 100% gives them the most "
                 "room.");
    }

    // The labels must stand in the order of SettingsSections::scaleChoices, since a segment's
    // index looks up its percentage there.
    Segmented size { { "100%", "125%", "150%" } };

private:
    AppState& state;
};

class LibrarySection : public SettingsForm
{
public:
    explicit LibrarySection (AppState& s) : state (s)
    {
        toggle.setToggleState (state.settings()->getBoolValue ("library.autoCues", true), juce::dontSendNotification);
        // Both are told: the setting keeps the choice, and setAutoCues passes it to the library
        // already running.
        toggle.onClick = [this] {
            state.settings()->setValue ("library.autoCues", toggle.getToggleState());
            state.library().setAutoCues (toggle.getToggleState());
        };
        addAndMakeVisible (toggle);
        addRow ("", toggle, 44, 44);
        addNote ("New tracks get hot cues 1-4 on the intro, the drop, a breakdown and the outro, found from the music. "
                 "Tracks that already have cues keep theirs; Get Info > Auto cues adds them to one track.");
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, *this, "Set hot cues automatically");
    }

    SettingsSwitch toggle;

private:
    AppState& state;
};

class PrivacySection : public SettingsForm
{
public:
    PrivacySection()
    {
        const bool configured = Analytics::configured();
        // Shown as on only when statistics are enabled, allowed and configured, all three. A build
        // without the configuration shows the switch off and disabled, and its note says why.
        toggle.setToggleState (Analytics::enabled() && Analytics::allowed() && configured, juce::dontSendNotification);
        toggle.setEnabled (configured);
        toggle.onClick = [this] { Analytics::setEnabled (toggle.getToggleState()); };
        addAndMakeVisible (toggle);
        addAndMakeVisible (policy);
        addRow ("", toggle, 44, 44);
        addNote (configured ? "Anonymous statistics tell us which features are used (splits, exports, decks, effects, Find music "
                              "sources), the app version and your system, with a random install id; never your name, e-mail "
                              "address, music, file names or track titles. They are sent to Google Analytics. The privacy "
                              "policy is on our web site."
                            : "This build doesn't send usage statistics.");
        addControl (policy, 28, 220);
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, *this, "Share anonymous usage statistics");
    }

    SettingsSwitch toggle;
    SettingsLink policy { "Privacy policy", juce::URL (ombrexSite + "/privacy") };
};

class AboutSection : public SettingsForm
{
public:
    AboutSection()
    {
        for (auto* c : std::initializer_list<juce::Component*> { &site, &help, &demucs, &ffmpeg })
            addAndMakeVisible (c);
        // The version and channel are put together by versionText, which leaves the store out when
        // the channel has none.
        addValue (
            "Version", [] { return SettingsSections::versionText (ombrex::appVersion, Channel::id()); }, Theme::labelDim);
        addControl (site, 28, 300);
        addControl (help, 28, 300);
        addNote ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, under the MIT licence.");
        addControl (demucs, 28, 200);
        addNote ("Find music searches the Internet Archive and Jamendo (each track keeps its own licence: check it before "
                 "publishing a mix), BBC Sound Effects (RemArc licence), Apple Music for previews and iTunes Store purchases, "
                 "and Deezer for previews.");
        addNote (SettingsSections::creditsNote());
        addNote (SettingsSections::ffmpegNote (broadcast::ffmpegVersion(), broadcast::ffmpegLicence()));
        addControl (ffmpeg, 28, 260);
    }

    SettingsLink site { juce::URL (ombrexSite).getDomain(), juce::URL (ombrexSite) };
    SettingsLink help { "Help: getting started", juce::URL (ombrexSite + "/getting-started") };
    SettingsLink demucs { "Demucs on GitHub", juce::URL ("https://github.com/facebookresearch/demucs") };
    SettingsLink ffmpeg { "FFmpeg licence (" + SettingsSections::ffmpegLicenceName (broadcast::ffmpegLicence()) + ")",
                          juce::URL ("https://ffmpeg.org/legal.html") };
};

// Makes a registry entry whose factory builds Section when called. Sections whose constructor
// takes the application state get it, and the others (Privacy, About) are made without. The choice
// has to be "if constexpr": with a plain "if" both calls would have to compile for every section.
template <typename Section>
SettingsRegistry::Section entry (const char* title, int order)
{
    return { "General", title, order, [] (AppState& s) -> std::unique_ptr<juce::Component> {
                if constexpr (std::is_constructible_v<Section, AppState&>)
                    return std::make_unique<Section> (s);
                else
                    return std::make_unique<Section>();
            } };
}
}

namespace SettingsSections
{
// The last number of each entry is its order. The gaps leave room to place a section between two
// others, as Library at 52 stands between Interface at 50 and Privacy at 55.
void registerAll (SettingsRegistry& registry)
{
    registry.add (entry<WatchedFolderSection> ("Watched folder", 30));
    registry.add (entry<FindMusicSection> ("Find music", 40));
    registry.add (entry<InterfaceSection> ("Interface", 50));
    registry.add (entry<LibrarySection> ("Library", 52));
    registry.add (entry<PrivacySection> ("Privacy", 55));
    registry.add (entry<AboutSection> ("About", 60));
}

void watchFolder (AppState& state, const juce::File& chosen)
{
    // Anything but an existing folder is ignored, leaving both the watcher and the setting
    // unchanged.
    if (! chosen.isDirectory())
        return;
    auto* w = state.downloads();
    w->setFolder (chosen);
    state.settings()->setValue ("watchFolderPath", chosen.getFullPathName());
    // Choosing a folder doesn't switch watching on: start() is called again just for a watcher
    // that was already running.
    if (w->isWatching())
        w->start();
    // Sent explicitly so that an open section redraws the folder's name even while watching is
    // off.
    w->sendChangeMessage();
}

juce::String ffmpegLicenceName (const juce::String& licence)
{
    // Shortens the licence text FFmpeg reports: "LGPL version 2.1 or later" becomes "LGPL" and
    // "GPL version 3 or later" becomes "GPL". The two tests can't be confused, as each looks at
    // the start of the text. Other wording is returned whole.
    if (licence.startsWith ("LGPL"))
        return "LGPL";
    if (licence.startsWith ("GPL"))
        return "GPL";
    return licence;
}

juce::String creditsNote()
{
    // The libraries the program links, with the licences their Debian packages give them;
    // the GPL ones (JUCE, Rubber Band, FFTW, FFmpeg's build) make the whole a GPL program.
    return "Tamberlo is free software under the GNU General Public License, version 3 or later (GPL-3.0-or-later), "
           "with no warranty. It is built with JUCE 7 (GPL-3.0), Rubber Band for time-stretching and key lock "
           "(GPL-2.0-or-later), FFTW (GPL-2.0-or-later), FFmpeg (see below), ONNX Runtime (MIT), SDL 2 for game "
           "controllers (zlib), simdjson (Apache-2.0), libsecret and the ALSA library (LGPL-2.1-or-later), libFLAC "
           "(GPL-2.0-or-later or LGPL-2.1-or-later), libcurl (curl licence), libvorbis and libogg (BSD-3-Clause), zlib, "
           "libpng, libjpeg-turbo, FreeType, Fontconfig and the X11 libraries (each under its own permissive licence).";
}

juce::String ffmpegNote (const juce::String& version, const juce::String& licence)
{
    // The libraries say under which licence they were built (a build with GPL parts such
    // as the x264 encoder is GPL as a whole), so the note cannot claim another one.
    return "Live broadcasting uses the FFmpeg " + version
        + " libraries installed on this system, which report their licence as \"" + licence
        + "\". They are linked dynamically as separate files, so another build of FFmpeg can take their place; "
          "their source comes from the same provider as the libraries.";
}

juce::String versionText (const juce::String& appVersion, const juce::String& channel)
{
    // For version "1.2.0" this gives "1.2.0 (Linux)", followed by a middle dot and "from" with the
    // store's name when the channel has one.
    auto text = appVersion + " (Linux)";
    const auto store = Channel::storeName (channel);
    if (store.isNotEmpty())
        text << juce::String::fromUTF8 (" \xc2\xb7 from ") << store;
    return text;
}

namespace
{
/// Gives the window the bounds, or the part of them its display can show, in one step: a
/// window that is first set too large and then fitted would show the larger size between.
void fitToDisplay (juce::ResizableWindow& window, juce::Rectangle<int> bounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // The display is picked by where the window is now, not by the bounds asked for, so fitting
    // doesn't send it to another display. The primary display stands in when none matches.
    const auto* display = displays.getDisplayForRect (window.getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
    {
        // With no display known there is nothing to fit into, so the bounds are used as given and
        // the resize limits stay as they were.
        window.setBounds (bounds);
        return;
    }
    const auto fit = OmbrexApplication::fitToArea (bounds, display->userArea);
    // The minimum comes from the fit for this display, so the limits have to be renewed along with
    // the bounds.
    window.setResizeLimits (fit.minWidth, fit.minHeight, 4000, 3000);
    if (fit.bounds != window.getBounds())
        window.setBounds (fit.bounds);
}
}

void applyInterfaceScale (int percent)
{
    const float scale = OmbrexApplication::scaleFromSetting (percent);
    auto& desktop = juce::Desktop::getInstance();
    // The program's own windows, and the plug-ins' editor windows: those keep their
    // contents' size, without the program's size limits or a move.
    std::vector<juce::ResizableWindow*> windows, editors;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
        {
            // Tested before isResizable(), so a resizable plug-in editor isn't taken for one of
            // the program's own windows. Other windows that can't be resized land in neither list
            // and are left alone.
            if (dynamic_cast<PluginHost::Window*> (window) != nullptr)
                editors.push_back (window);
            else if (window->isResizable())
                windows.push_back (window);
        }
    // The logical bounds each window had at each size it was shown at: coming back to a
    // size gives back the window size the user had there. Windows that went are forgotten.
    static std::map<std::pair<const juce::Component*, int>, juce::Rectangle<int>> sizes;
    // Runs before any lookup. The stored pointers are only compared, never followed, as their
    // windows may be gone; erase returns the next entry, which keeps the loop valid.
    for (auto it = sizes.begin(); it != sizes.end();)
        it = std::find (windows.begin(), windows.end(), it->first.first) == windows.end() ? sizes.erase (it) : std::next (it);

    const auto previousScale = desktop.getGlobalScaleFactor();
    // Factors are floats, so nearly equal ones count as the same; then just the fitting at the end
    // is done.
    if (std::abs (previousScale - scale) > 0.001f)
    {
        // The framework keeps a window's size on the screen when the factor changes and
        // shrinks its logical size instead; give each window back its logical size (or the
        // one it had at the new size before), so the window grows (or shrinks) with its contents.
        const int from = juce::roundToInt (previousScale * 100.0f), to = juce::roundToInt (scale * 100.0f);
        std::vector<juce::Rectangle<int>> logical, editorBounds;
        // All bounds have to be read before the factor is set, because the framework changes the
        // logical sizes at that moment. The map's key uses the rounded percentage, 125 for a
        // factor of 1.25, so finding an entry doesn't hang on float equality.
        for (auto* window : windows)
        {
            logical.push_back (window->getBounds());
            sizes[{ window, from }] = window->getBounds();
        }
        for (auto* editor : editors)
            editorBounds.push_back (editor->getBounds());
        desktop.setGlobalScaleFactor (scale);
        // fitToDisplay needs the usable areas in the new logical units. The cast is there because
        // getDisplays() returns a const reference and refresh() isn't const.
        const_cast<juce::Displays&> (desktop.getDisplays()).refresh();
        for (size_t i = 0; i < windows.size(); ++i)
        {
            // For example, a 1440 x 900 window goes from 100% to 150% for the first time: with no
            // entry for 150 it asks for 1440 x 900 again, but a 1920 x 1080 display now offers at
            // most 1280 x 720 logical pixels, so it is fitted into that. Back at 100%, the entry
            // for 100 restores 1440 x 900.
            const auto earlier = sizes.find ({ windows[i], to });
            fitToDisplay (*windows[i], earlier != sizes.end() ? earlier->second : logical[i]);
        }
        for (size_t i = 0; i < editors.size(); ++i)
            editors[i]->setSize (editorBounds[i].getWidth(), editorBounds[i].getHeight());
    }
    // Also runs when the factor stayed the same, so each of the program's resizable windows gets
    // the limits of its display and is brought within it.
    for (auto* window : windows)
        fitToDisplay (*window, window->getBounds());
}
}
