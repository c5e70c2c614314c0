// The dialogs that ask for a name, in the real program under a display with a window
// manager (openbox, from tests/run_with_display.sh --window-manager), as a user's desktop
// has one. Each dialog is opened by the UI script; once the window manager has given it
// the keyboard, letters are typed by the display's own key events (xdotool, to whichever
// window has the focus; nothing clicks into the field first), and Return confirms or
// Escape cancels. What each saved (the session files, library.json, settings.xml,
// chains.json, groove.json) is read after the program has quit.
// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>
#include "DecksEndToEnd.h"
#include "core/SettingsFile.h"
#include "library/LibraryFile.h"
#include "library/SmartCrate.h"
#include "sampler/Groove.h"
#include "sampler/SamplerFiles.h"

namespace
{
using e2e::Program;
using e2e::TestDisplay;

/// The name of the window that has the display's keyboard (or of its nearest named
/// ancestor), or empty.
juce::String focusedWindowName (const TestDisplay& display)
{
    auto* dpy = display.get();
    Window w = 0;
    int revert = 0;
    XGetInputFocus (dpy, &w, &revert);
    while (w != 0 && w != PointerRoot && w != DefaultRootWindow (dpy))
    {
        XTextProperty prop {};
        if (XGetWMName (dpy, w, &prop) && prop.value != nullptr)
        {
            const auto name = juce::String::fromUTF8 ((const char*) prop.value, (int) prop.nitems);
            XFree (prop.value);
            return name;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (dpy, w, &root, &parent, &children, &n))
            break;
        if (children != nullptr)
            XFree (children);
        w = parent;
    }
    return {};
}

/// Whether the program shows no window of that title any more.
bool closed (const TestDisplay& display, const juce::String& title, pid_t pid)
{
    XWindowAttributes attributes {};
    const auto w = display.find (title, pid);
    return w == 0 || ! XGetWindowAttributes (display.get(), w, &attributes) || attributes.map_state != IsViewable;
}

/// A menu item's text for a command that opens a window ("Rename…").
juce::String ellipsis (const juce::String& text)
{
    return text + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

struct Data
{
    test::TempDataFolder folder;
    juce::File sessions() const { return folder.file ("Sampler").getChildFile ("Sessions"); }
};

/// One dialog: how it is opened (steps, then the item of the menu they open, if any), the
/// title of its window, what is typed and the key that ends it, the steps after it, and
/// what must be saved once the program has quit.
struct Dialog
{
    const char* name;
    juce::StringArray open;
    juce::String item;
    juce::String title;
    juce::String typed;
    juce::String key;
    juce::StringArray after;
    std::function<testing::AssertionResult (const Data&)> saved;
};

/// Opens the dialog until the window manager has given its window the keyboard (only then
/// do keys go to it), for at most `ms`. A menu takes no click in its first moments: its item
/// is clicked again until the dialog shows; once the menu has gone, the dialog is waited for
/// and, if it never came, the menu opened again.
bool open (Program& app, const TestDisplay& display, const Dialog& dialog, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    const auto shows = [&] { return focusedWindowName (display) == dialog.title; };
    while (juce::Time::getMillisecondCounter() < end)
    {
        for (const auto& step : dialog.open)
            if (! app.step (step, 60000))
                return false;
        const auto item = "click:@" + juce::URL::addEscapeChars (dialog.item, true);
        while (dialog.item.isNotEmpty() && juce::Time::getMillisecondCounter() < end && app.step (item, 10000))
            if (e2e::waitUntil (shows, 1000))
                return true;
        if (e2e::waitUntil (shows, 30000))
            return true;
    }
    return false;
}

testing::AssertionResult exists (const juce::File& file)
{
    if (file.existsAsFile())
        return testing::AssertionSuccess();
    juce::StringArray beside;
    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        beside.add (f.getFileName());
    return testing::AssertionFailure() << file.getFullPathName()
                                       << " is missing; beside it: " << beside.joinIntoString (", ").toStdString();
}

testing::AssertionResult absent (const juce::File& file)
{
    if (! file.exists())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << file.getFullPathName() << " was written";
}

testing::AssertionResult same (const juce::String& what, const juce::String& expected, const juce::String& found)
{
    if (found == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << " is \"" << found << "\", not \"" << expected << "\"";
}

/// A library of one track, "Night Drive", with hot cue 1 set, and a groove holding one
/// phrase, "Bass line".
bool prepare (const Data& data)
{
    const auto music = data.folder.file ("music");
    const auto file = music.getChildFile ("Night Drive.wav");
    if (! music.createDirectory() || ! decks_e2e::writeClickTrack (file, 120.0))
        return false;
    auto track = decks_e2e::libraryTrack (file, "Night Drive", 120.0);
    track.hotCues[0] = 10.1;
    if (ombrex::LibraryFile::save (data.folder.file ("library.json"), { track }, {}).isNotEmpty())
        return false;

    const auto groove = data.folder.file ("Groove");
    const auto phrases = groove.getChildFile ("Phrases");
    if (! phrases.createDirectory() || ! decks_e2e::writeClickTrack (phrases.getChildFile ("bass.wav"), 120.0))
        return false;
    ombrex::sampler::Groove g;
    ombrex::sampler::Phrase phrase;
    phrase.id = "bass-line";
    phrase.name = "Bass line";
    phrase.file = "bass.wav";
    phrase.bpm = 120.0;
    phrase.bars = 4;
    g.phrases.push_back (phrase);
    return groove.getChildFile ("groove.json").replaceWithText (juce::JSON::toString (g.toVar()));
}
}

TEST (WindowManagerEndToEnd, NameDialogsTakeTypedLettersAndSaveWhatWasTyped)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no display";
    Data data;
    ASSERT_TRUE (prepare (data));

    // In the order the steps take them: each starts where the last left the window.
    const Dialog dialogs[] {
        { "hot cue name",
          { "rclick:@Hot+cue+1" },
          ellipsis ("Rename"),
          "Name hot cue 1",
          "Drop",
          "Return",
          { "click:@Done" },
          [] (const Data& d) {
              const auto read = ombrex::LibraryFile::read (d.folder.file ("library.json"));
              return same ("hot cue 1's name", "Drop",
                           read.tracks.empty() ? juce::String ("(no track)") : read.tracks[0].hotCueNames[0]);
          } },
        { "smart crate",
          { "click:@New+smart+crate" },
          {},
          "New smart crate",
          "Deep cuts",
          "Return",
          {},
          [] (const Data& d) {
              std::map<juce::String, juce::String> values;
              if (const auto read = ombrex::readSettingsValues (d.folder.file ("settings.xml"), values); read.failed())
                  return testing::AssertionFailure() << "settings.xml: " << read.getErrorMessage();
              const auto crates = juce::JSON::parse (values["library.smartCrates"]);
              const auto first = crates.size() > 0 ? ombrex::SmartCrate::fromVar (crates[0]).name : juce::String ("(none)");
              return same ("the crate's name", "Deep cuts", first);
          } },
        { "session rename",
          { "cmdkey:4", "click:@Sessions" },
          ellipsis ("Rename"),
          "Rename session",
          "Renamed set",
          "Return",
          {},
          [] (const Data& d) {
              // The unsaved first session is saved, then moved to its new name.
              if (auto moved = absent (d.sessions().getChildFile ("My kit.json")); ! moved)
                  return moved;
              return exists (d.sessions().getChildFile ("Renamed set.json"));
          } },
        { "session save as",
          { "click:@Sessions" },
          ellipsis ("Save as"),
          "Save session as",
          "Typed save",
          "Return",
          {},
          [] (const Data& d) { return exists (d.sessions().getChildFile ("Typed save.json")); } },
        { "session save as, cancelled",
          { "click:@Sessions" },
          ellipsis ("Save as"),
          "Save session as",
          "Never saved",
          "Escape",
          {},
          [] (const Data& d) { return absent (d.sessions().getChildFile ("Never saved.json")); } },
        { "new session",
          { "click:@Sessions" },
          ellipsis ("New session"),
          "New session",
          "Fresh start",
          "Return",
          {},
          [] (const Data& d) { return exists (d.sessions().getChildFile ("Fresh start.json")); } },
        { "bus chain",
          { "click:@Buses", "click:@Chain" },
          ellipsis ("Save this chain"),
          "Save chain",
          "Warm glue",
          "Return",
          {},
          [] (const Data& d) {
              const auto chains = ombrex::sampler::readChainsFile (d.folder.file ("Sampler").getChildFile ("chains.json"));
              return same ("the saved chain", "Warm glue", chains.empty() ? juce::String ("(none)") : chains[0].name);
          } },
        { "phrase rename",
          { "cmdkey:5", "rclick:@Bass+line" },
          ellipsis ("Rename"),
          "Rename phrase",
          "Lead hook",
          "Return",
          {},
          [] (const Data& d) {
              const auto groove =
                  ombrex::sampler::Groove::fromVar (juce::JSON::parse (d.folder.file ("Groove").getChildFile ("groove.json")));
              return same ("the phrase's name", "Lead hook",
                           groove.phrases.empty() ? juce::String ("(none)") : groove.phrases[0].name);
          } },
    };

    juce::StringPairArray environment;
    environment.set ("OMBREX_SILENT", "1");
    environment.set ("OMBREX_DEMO_INFO", "Night Drive"); // the track's info sheet, with its hot cue pads
    Program app (data.folder.folder, "library", environment);
    const auto window = display.waitFor ("Tamberlo", app.pid, 90000);
    ASSERT_NE (window, 0u) << app.output;

    for (const auto& dialog : dialogs)
    {
        SCOPED_TRACE (dialog.name);
        ASSERT_TRUE (open (app, display, dialog, 90000))
            << "the keyboard is with \"" << focusedWindowName (display) << "\"; the dialog "
            << (closed (display, dialog.title, app.pid) ? "is not on screen" : "is on screen") << "\n"
            << app.output;
        ASSERT_EQ (e2e::run ("xdotool type --delay 30 '" + dialog.typed + "'"), 0);
        // For a person to look at: the name typed over the proposed one.
        if (dialog.title == "Save session as" && dialog.key == "Return")
            e2e::screenshot ("save-session-as-typed");
        ASSERT_EQ (e2e::run ("xdotool key " + dialog.key), 0);
        ASSERT_TRUE (e2e::waitUntil ([&] { return closed (display, dialog.title, app.pid); }, 60000))
            << dialog.key << " left the dialog open\n"
            << app.output;
        for (const auto& step : dialog.after)
            ASSERT_TRUE (app.step (step, 60000)) << step << "\n" << app.output;
    }
    e2e::screenshot ("name-dialogs-done");
    EXPECT_EQ (e2e::closeUntilExit (app, display, window), 0) << app.output;

    for (const auto& dialog : dialogs)
        EXPECT_TRUE (dialog.saved (data)) << dialog.name << ": typed \"" << dialog.typed << "\" and pressed " << dialog.key
                                          << "\n"
                                          << app.output;
}
