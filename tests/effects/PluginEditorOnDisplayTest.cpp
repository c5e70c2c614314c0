// A deck's plug-in editor opened from its plug-in process on a real display, as the slot's
// menu opens it: an LV2 effect built by the test whose X11 editor makes a real window, hangs
// or crashes in its instantiate. An editor that answers is the process's own window beside
// the slot, never over it (nor over its remove cross), and goes with CLOSEEDITOR and with
// the removal; one that crashes or hangs takes only its process, the message thread stays
// free, the slot says so and the plug-in isn't restored at the next start.
#include "EffectsHarness.h"
#include "TestPlugins.h"
#include <gtest/gtest.h>
#include "EndToEndSupport.h"

using test::EffectsHarness;
using Act = test::TestPlugins::Act;
using Kind = PluginHost::Trouble::Kind;

namespace
{
/** The test's LV2 bundle, built once, named in OMBREX_PLUGIN_PATH. */
struct EditorBundle
{
    EditorBundle() { folder.createDirectory(); }
    ~EditorBundle() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tamberlo-editor-plugins-" + juce::Uuid().toDashedString());
    test::TestPlugins plugins { folder.getChildFile ("plugins") };
    test::ScopedEnv path { "OMBREX_PLUGIN_PATH", folder.getChildFile ("plugins").getFullPathName() };
};

bool processGone (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
    return ! stat.exists() || stat.loadFileAsString().fromFirstOccurrenceOf (") ", false, false).startsWith ("Z");
}

/** What the display shows of one process: its mapped top-level windows and the windows inside them. */
struct ProcessWindows
{
    const e2e::TestDisplay& x;

    /// The process's mapped windows that are children of the root, with their places on the screen.
    std::vector<std::pair<Window, juce::Rectangle<int>>> topLevel (pid_t pid) const
    {
        std::vector<std::pair<Window, juce::Rectangle<int>>> found;
        auto* dpy = x.get();
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (dpy, DefaultRootWindow (dpy), &root, &parent, &children, &n))
            return found;
        for (unsigned int i = 0; i < n; ++i)
        {
            XWindowAttributes a {};
            if (x.ownerOf (children[i]) == pid && XGetWindowAttributes (dpy, children[i], &a) && a.map_state == IsViewable)
                found.push_back ({ children[i], { a.x, a.y, a.width, a.height } });
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    /// Whether a mapped window of that name is inside `top`.
    bool holds (Window top, const juce::String& name) const
    {
        auto* dpy = x.get();
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (! XQueryTree (dpy, top, &root, &parent, &children, &n))
            return false;
        bool held = false;
        for (unsigned int i = 0; i < n && ! held; ++i)
        {
            char* own = nullptr;
            XWindowAttributes a {};
            if (XFetchName (dpy, children[i], &own) && own != nullptr)
            {
                held = name == own && XGetWindowAttributes (dpy, children[i], &a) && a.map_state == IsViewable;
                XFree (own);
            }
            held = held || holds (children[i], name);
        }
        if (children != nullptr)
            XFree (children);
        return held;
    }

    /// The mapped top-level window of the process with that title, or 0.
    Window titled (pid_t pid, const juce::String& title) const
    {
        const auto w = x.find (title, pid);
        for (auto& [each, place] : topLevel (pid))
            if (each == w)
                return w;
        return 0;
    }

    juce::Rectangle<int> area (Window w) const
    {
        for (auto& [each, place] : topLevel (x.ownerOf (w)))
            if (each == w)
                return place;
        return {};
    }
};

/// Renders while pumping messages until `done` holds (a bound for hangs only); the longest
/// time the message loop went without turning goes into `longestGapMs`.
bool renderUntil (EffectsHarness& h, const std::function<bool()>& done, double& longestGapMs, int milliseconds = 120000)
{
    auto last = juce::Time::getMillisecondCounterHiRes();
    return test::waitFor (
        [&] {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            longestGapMs = std::max (longestGapMs, now - last);
            last = now;
            h.run (512);
            return done();
        },
        milliseconds);
}
}

TEST (DeckPlugInEditorOnDisplay, AnEditorOpensBesideItsSlotAndOneThatCrashesOrHangsTakesOnlyItsProcess)
{
    const e2e::TestDisplay x;
    ASSERT_NE (x.get(), nullptr);
    const ProcessWindows screen { x };
    EditorBundle bundle;
    ASSERT_TRUE (bundle.plugins.lv2 ({ { "editor", "Editor Echo", Act::answer, Act::answer, Act::answer },
                                       { "editorcrash", "Editor Crash", Act::answer, Act::answer, Act::crash },
                                       { "editorhang", "Editor Hang", Act::answer, Act::answer, Act::hang },
                                       { "editoridle", "Editor Idle Hang", Act::answer, Act::answer, Act::answer, Act::hang } }))
        << bundle.plugins.problem;

    // How long the plug-in process may take to answer a request (a hung editor is noticed then).
    constexpr int requestMs = 3000;
    // The machine may be loaded: times with a target are allowed this many times over.
    constexpr int loadFactor = 4;
    enum class Side
    {
        right,
        left
    };
    struct Case
    {
        const char* symbol;
        const char* name;
        /// The deck's slot on the (1920 x 1080) screen.
        juce::Rectangle<int> slot;
        Kind kind;
        Side side = Side::right;
        const char* reason = "";
    };
    const Case cases[] = {
        { "editor", "Editor Echo", { 200, 300, 240, 36 }, Kind::none, Side::right },
        { "editor", "Editor Echo", { 1650, 300, 240, 36 }, Kind::none, Side::left },
        { "editorcrash", "Editor Crash", { 200, 300, 240, 36 }, Kind::crashed, Side::right, "crashed in its editor (Aborted)" },
        { "editorhang",
          "Editor Hang",
          { 200, 300, 240, 36 },
          Kind::stoppedAnswering,
          Side::right,
          "didn't answer within 3 s in its editor" },
        // Open, then stuck on the process's message thread between requests.
        { "editoridle",
          "Editor Idle Hang",
          { 200, 300, 240, 36 },
          Kind::stoppedAnswering,
          Side::right,
          "didn't answer within 3 s in its editor" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " beside " + c.slot.toString());
        auto settings = EffectsHarness::scanSettings();
        settings.formats.clear();
        settings.processes.requestTimeoutMs = requestMs;
        EffectsHarness h (48000.0, settings);
        h.playTone (300.0, 0.4f);
        const double dry = h.renderedLevel();
        ASSERT_TRUE (h.loadAndWait (test::TestPlugins::lv2Description (c.symbol, c.name), 0)) << h.host->lastError();
        const auto pid = h.host->remote (0)->processId();
        ASSERT_GT (pid, 0);
        EXPECT_TRUE (screen.topLevel (pid).empty()) << "no window before the editor is asked for";

        double longestGapMs = 0.0;
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        h.host->openEditor (0, c.slot);
        const auto openTookMs = juce::Time::getMillisecondCounterHiRes() - asked;
        EXPECT_LT (openTookMs, 100.0 * loadFactor) << "the host never waits for the process's answer";

        if (c.kind == Kind::none)
        {
            Window editor = 0;
            ASSERT_TRUE (renderUntil (
                h,
                [&] {
                    return (editor = screen.titled (pid, c.name)) != 0
                        && screen.holds (editor, test::TestPlugins::editorWindowName);
                },
                longestGapMs))
                << "the plug-in's own editor, inside a window of its process";
            const auto shown = screen.area (editor);
            std::cout << "[ measured ] editor shown " << (juce::Time::getMillisecondCounterHiRes() - asked)
                      << " ms after it was asked for, at " << shown.toString() << ", the slot at " << c.slot.toString()
                      << std::endl;
            // Beside the slot, on its row, never over it (its remove cross is inside it), on the screen.
            for (auto& [w, place] : screen.topLevel (pid))
                EXPECT_FALSE (place.intersects (c.slot)) << "a window of the process over the slot: " << place.toString();
            EXPECT_LE (shown.getY(), c.slot.getY());
            EXPECT_GE (shown.getBottom(), c.slot.getBottom());
            const int gap = c.side == Side::right ? shown.getX() - c.slot.getRight() : c.slot.getX() - shown.getRight();
            EXPECT_GE (gap, 0);
            EXPECT_LE (gap, 40);
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1920, 1080).contains (shown));
            EXPECT_NEAR (h.renderedLevel(), dry * 0.5, dry * 0.02) << "it plays on with its editor open";

            // Closed (CLOSEEDITOR): the window goes, the process plays on.
            h.host->closeEditor (0);
            EXPECT_TRUE (renderUntil (
                h, [&] { return screen.topLevel (pid).empty(); }, longestGapMs));
            EXPECT_FALSE (processGone (pid));
            EXPECT_NEAR (h.renderedLevel(), dry * 0.5, dry * 0.02);

            // Open again, then removed: the window goes with the process.
            h.host->openEditor (0, c.slot);
            ASSERT_TRUE (renderUntil (
                h, [&] { return screen.titled (pid, c.name) != 0; }, longestGapMs));
            h.host->remove (0);
            EXPECT_TRUE (renderUntil (
                h, [&] { return screen.topLevel (pid).empty() && processGone (pid); }, longestGapMs));
            EXPECT_EQ (h.host->trouble (0).kind, Kind::none);
            EXPECT_TRUE (h.host->failed().empty());
        }
        else
        {
            ASSERT_TRUE (renderUntil (
                h, [&] { return h.host->trouble (0).kind != Kind::none; }, longestGapMs));
            const auto noticedMs = juce::Time::getMillisecondCounterHiRes() - asked;
            std::cout << "[ measured ] " << c.name << " noticed " << noticedMs << " ms after its editor was asked for"
                      << std::endl;
            if (c.kind == Kind::stoppedAnswering)
            {
                EXPECT_GE (noticedMs, requestMs * 0.9);
            }
            EXPECT_LT (noticedMs, requestMs * loadFactor);
            const auto& t = h.host->trouble (0);
            EXPECT_EQ (t.kind, c.kind);
            EXPECT_EQ (t.sentence, juce::String (c.name) + (c.kind == Kind::crashed ? " crashed" : " stopped answering"));
            EXPECT_EQ (t.reason, "it " + juce::String (c.reason));
            EXPECT_EQ (h.host->remote (0), nullptr);
            EXPECT_TRUE (renderUntil (
                h, [&] { return processGone (pid); }, longestGapMs, 30000))
                << "its process is ended";
            EXPECT_TRUE (screen.topLevel (pid).empty());
            // The waits above rendered on, faster than the clock, past the end of the tone at
            // times: it is played again from its start.
            h.engine.deck (0).seek (0.0);
            h.engine.deck (0).play();
            EXPECT_NEAR (h.renderedLevel(), dry, dry * 0.01) << "the deck plays on, dry";

            // Marked with why; the next start leaves it off the deck and says so.
            auto xml = juce::parseXML (h.data.file ("Plugins.xml"));
            ASSERT_NE (xml, nullptr);
            auto* entry = xml->getChildByAttribute ("id", test::TestPlugins::uri (c.symbol));
            ASSERT_NE (entry, nullptr);
            EXPECT_TRUE (entry->hasTagName ("BLACKLISTED"));
            EXPECT_EQ (entry->getStringAttribute ("reason"), c.reason);
            h.host = std::make_unique<PluginHost> (h.engine, h.settings, settings);
            h.host->restore();
            ASSERT_TRUE (test::waitFor ([&] { return h.host->trouble (0).kind != Kind::none || h.host->isLoading (0); }));
            EXPECT_FALSE (h.host->isLoading (0));
            EXPECT_EQ (h.host->remote (0), nullptr);
            EXPECT_EQ (h.host->trouble (0).kind, Kind::notRestored);
            EXPECT_EQ (h.host->trouble (0).sentence, juce::String (c.name) + " wasn't restored");
        }
        // The message thread was never held waiting for the process (a wait for its answer
        // would hold it for the request's bound).
        std::cout << "[ measured ] the message loop's longest pause: " << longestGapMs << " ms" << std::endl;
        EXPECT_LT (longestGapMs, requestMs / 2.0);
    }
}
