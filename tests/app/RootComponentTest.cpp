/*
 * Builds the root component inside the test process, drives it with key presses and resizes, and
 * checks which screen shows, where things lie and what gets painted. The free helpers search the
 * root's direct children, where a component ID marks a screen. The shadow tests rest on an order:
 * one paint asks for a layer, a wait lets it be made, and a second paint shows it. The
 * ApplicationRules tests need no root component: they check sizes, scales and window places from
 * plain values, and one of them swaps the desktop's display list and puts it back.
 */
#include "app/RootComponent.h"
#include "app/OmbrexApplication.h"
#include "app/SettingsWindow.h"
#include "sampler_ui/MixerPage.h"
#include "sampler_ui/ChoiceKeys.h"
#include "sampler_ui/PadsScreen.h"
#include "sampler_ui/PadsScreenControls.h"
#include "sampler_ui/SynthPage.h"
#include "ui/OmbrexLookAndFeel.h"
#include "ui/WindowPlacement.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
// A child without an ID is passed over, so whatever else the root holds doesn't count as a screen.
std::vector<juce::Component*> visibleScreens (RootComponent& root)
{
    std::vector<juce::Component*> out;
    for (auto* c : root.getChildren())
        if (c->getComponentID().isNotEmpty() && c->isVisible())
            out.push_back (c);
    return out;
}

// Finds hidden screens too, since it never asks about visibility; the result is null when no child
// has the ID.
juce::Component* screenWithId (RootComponent& root, const juce::String& id)
{
    for (auto* c : root.getChildren())
        if (c->getComponentID() == id)
            return c;
    return nullptr;
}

// Throws instead of returning null, so callers can use the reference at once; GoogleTest reports
// the exception as a failure of that test.
TopBar& topBarOf (RootComponent& root)
{
    for (auto* c : root.getChildren())
        if (auto* bar = dynamic_cast<TopBar*> (c))
            return *bar;
    throw std::runtime_error ("no top bar");
}

juce::KeyPress ctrl (int code)
{
    return juce::KeyPress (code, juce::ModifierKeys::ctrlModifier, 0);
}
}

class RootComponentTest : public ::testing::Test
{
protected:
    // Made before the test body runs and destroyed after it, so a RootComponent local to the body
    // is gone before the folder is.
    test::TempDataFolder data;
};

TEST_F (RootComponentTest, ShowsExactlyOneScreenAndSwitchesWithShortcuts)
{
    RootComponent root;
    auto shown = visibleScreens (root);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0]->getComponentID(), "library");

    const char* ids[] = { "library", "mix_editor", "live_decks", "pads", "groove" };
    // Counts down because the root starts on "library", index 0: the first key press is then a
    // real change, and the loop ends on "library" again, which the last check of this test needs.
    for (int i = 4; i >= 0; --i)
    {
        // The digit is one more than the index: i = 4 gives '5', which must show "groove".
        EXPECT_TRUE (root.keyPressed (ctrl ('1' + i)));
        test::pumpMessages (20);
        shown = visibleScreens (root);
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0]->getComponentID(), ids[i]);
        EXPECT_TRUE (topBarOf (root).tab (i).getToggleState());
        for (int j = 0; j < numScreens; ++j)
        {
            if (j != i)
            {
                EXPECT_FALSE (topBarOf (root).tab (j).getToggleState());
            }
        }
    }

    // Keys that must be left unused: a digit without Ctrl, and Ctrl with a digit just outside 1 to
    // 5 on either side. The screen stays the one the loop ended on.
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('3')));
    EXPECT_FALSE (root.keyPressed (ctrl ('6')));
    EXPECT_FALSE (root.keyPressed (ctrl ('0')));
    EXPECT_EQ (root.appState().screen(), Screen::library);
}

TEST_F (RootComponentTest, StartsOnTheScreenTheEnvironmentNames)
{
    // Set before the root is constructed, so that the start screen can come from it.
    test::ScopedEnv env ("OMBREX_SCREEN", "groove");
    RootComponent root;
    auto shown = visibleScreens (root);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0]->getComponentID(), "groove");
}

TEST_F (RootComponentTest, CtrlCommaIsUsedAndOpensSettings)
{
    RootComponent root;
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (',', juce::ModifierKeys::ctrlModifier, ',')));
    EXPECT_TRUE (root.settingsSheet().isOpen());
    // Closed again so that the next check can only pass if the second way in opens the sheet by
    // itself.
    root.settingsSheet().closeNow();

    // The state's operation reaches the same sheet (the decks' microphone keys ask so).
    root.appState().openSettings ({});
    EXPECT_TRUE (root.settingsSheet().isOpen());
    root.settingsSheet().closeNow();
}

TEST_F (RootComponentTest, Layout)
{
    RootComponent root;
    auto& bar = topBarOf (root);
    auto* library = screenWithId (root, "library");
    auto* pads = screenWithId (root, "pads");

    // The bar ends at 16 + 56 = 72, and the screens begin 10 below it, at 82.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (18, 16, 1404, 56));
    EXPECT_EQ (library->getBounds(), juce::Rectangle<int> (18, 82, 1404, 800));
    EXPECT_EQ (pads->getBounds(), library->getBounds()); // hidden screens are laid out too

    bar.toggleCollapsed();
    // The screen gains at the top just what the bar gives up: 20 higher and 20 taller, so its
    // bottom edge stays at 882 (82 + 800 and 62 + 820).
    EXPECT_EQ (library->getBounds(), juce::Rectangle<int> (18, 62, 1404, 820));
    EXPECT_TRUE (root.appState().settings()->getBoolValue ("ui.topBarCollapsed"));
    bar.toggleCollapsed();

    // Smaller than the margins: 18 on both sides would leave 30 - 36 = -6, and the sizes must come
    // out as 0.
    root.setSize (30, 30);
    EXPECT_EQ (bar.getWidth(), 0);
    EXPECT_EQ (bar.getHeight(), 0);
    EXPECT_EQ (library->getWidth(), 0);
    EXPECT_EQ (library->getHeight(), 0);
}

TEST_F (RootComponentTest, TabRowTooltipsStayOffThePagesTheyPick)
{
    // The pad panel's and the pattern panel's tab rows carry long tooltips. Shown where the
    // root's tooltip window puts them, they cover neither the Synth page's presets under
    // the one row nor the lab page under the other, at any window size.
    RootComponent root;
    auto* pads = dynamic_cast<PadsScreen*> (screenWithId (root, "pads"));
    ASSERT_NE (pads, nullptr);
    EXPECT_TRUE (root.keyPressed (ctrl ('4')));
    using Area = PadsScreen::Area;
    auto& soundTab = padsui::row (*pads, Area::pad, "Shape");
    auto& labTab = padsui::row (*pads, Area::pattern, "Modulators");
    // The handler is called directly, so the page changes without waiting for the message loop, as
    // triggerClick() would.
    padstest::keyOf (soundTab, 4).onClick();
    padstest::keyOf (labTab, 5).onClick();
    auto& synthPage = padsui::view<samplerui::SynthPage> (*pads, Area::pad);
    auto& mixerPage = padsui::view<samplerui::MixerPage> (*pads, Area::pattern);
    // Two states of the top bar times three window sizes: each row is checked in six layouts. The
    // bar is collapsed once, at the start of the second round.
    for (bool collapsed : { false, true })
    {
        if (collapsed)
            topBarOf (root).toggleCollapsed();
        for (auto [w, h] : { std::pair { 1440, 900 }, std::pair { 1280, 800 }, std::pair { 980, 600 } })
        {
            root.setSize (w, h);
            // Everything is compared in the root's coordinates, because the tooltip is placed
            // within the root's bounds.
            const auto inRoot = [&] (juce::Component& c) { return root.getLocalArea (&c, c.getLocalBounds()); };
            ASSERT_TRUE (synthPage.isVisible());
            // The union is the smallest rectangle around both keys, so a tooltip over anything
            // between them counts as covering the presets too.
            const auto presets = inRoot (uitest::holding<samplerui::Choice> (synthPage, "Bass"))
                                     .getUnion (inRoot (uitest::holding<samplerui::Choice> (synthPage, "Pad")));
            const std::pair<samplerui::Choice*, juce::Rectangle<int>> rows[] = {
                { &soundTab, inRoot (synthPage).getUnion (presets) },
                { &labTab, inRoot (mixerPage) },
            };
            for (auto [row, page] : rows)
                for (auto* key : uitest::all<samplerui::Toggle> (*row))
                {
                    SCOPED_TRACE (key->getButtonText() + " at " + juce::String (w) + "x" + juce::String (h)
                                  + (collapsed ? ", top bar collapsed" : ""));
                    // The placement below is given this row as the area to keep clear; the check
                    // makes sure the look and feel finds the same row for the key by itself.
                    ASSERT_EQ (OmbrexLookAndFeel::rowKeepingTooltipAbove (key), row);
                    // The middle of the key stands for the mouse position.
                    const auto tip = OmbrexLookAndFeel::placeTooltip (key->getTooltip(), inRoot (*key).getCentre(),
                                                                      root.getLocalBounds(), inRoot (*row));
                    EXPECT_FALSE (tip.intersects (page)) << tip.toString() << " over " << page.toString();
                    EXPECT_FALSE (tip.intersects (inRoot (*row))) << "nor over the tabs";
                }
        }
    }
    topBarOf (root).toggleCollapsed();
}

// The shadow layer is made on a thread of its own: a paint asks for the layer of the
// panels it sees and shows it from the next paint after it is made.
TEST_F (RootComponentTest, ShadowLayerIsRedrawnOnlyWhenPanelsOrSizeChange)
{
    RootComponent root;
    juce::Image target (juce::Image::RGB, 1440, 900, true);
    // Calls the root's own paint only, not its children's, so the image holds the background and
    // shadows and nothing of the screens.
    auto paintOnce = [&] {
        juce::Graphics g (target);
        root.paint (g);
    };
    // The first paint asks for the layer and the second shows it. The ASSERT leaves only this
    // lambda, so after a timeout the test still goes on.
    auto paintMade = [&] {
        paintOnce();
        ASSERT_TRUE (test::waitUntil ([&] { return ! root.shadowLayerPending(); }));
        paintOnce();
    };

    // The extra paint finds nothing changed, so the count stays at the one layer made first.
    paintMade();
    paintOnce();
    EXPECT_EQ (root.shadowRedraws(), 1);

    auto* library = screenWithId (root, "library");
    juce::Component panel;
    panel.setBounds (100, 100, 300, 200);
    library->addAndMakeVisible (panel);
    Theme::markPanel (panel, 12.0f);
    paintMade();
    EXPECT_EQ (root.shadowRedraws(), 2);
    // The panel's dark shadow darkens the background just below it.
    const auto below = target.getPixelAt (18 + 250, 82 + 305);
    // The library screen starts at (18, 82) and the panel ends at y = 300 inside it: 305 is 5
    // pixels below the panel, 600 is 300 below.
    const auto far = target.getPixelAt (18 + 250, 82 + 600);
    EXPECT_LT (below.getBrightness(), far.getBrightness() + 0.0001f);

    // Same panels and same size: the paint must neither ask for a layer nor leave one pending.
    paintOnce();
    EXPECT_FALSE (root.shadowLayerPending());
    EXPECT_EQ (root.shadowRedraws(), 2);

    // A move of 20 pixels with the size unchanged is enough to need a new layer.
    panel.setBounds (120, 100, 300, 200);
    paintMade();
    EXPECT_EQ (root.shadowRedraws(), 3);

    root.setSize (1200, 800);
    paintMade();
    EXPECT_EQ (root.shadowRedraws(), 4);
    library->removeChildComponent (&panel);
}

// Until the new layer is made, a paint shows the last layer of the same screen (a panel
// that moves keeps a shadow) and never another screen's shadows; the layer it then shows
// is the one drawn directly for the same panels.
TEST_F (RootComponentTest, ShadowLayerStandsInOnlyForItsOwnScreen)
{
    RootComponent root;
    juce::Image target (juce::Image::RGB, 1440, 900, true);
    auto paintOnce = [&] {
        juce::Graphics g (target);
        root.paint (g);
    };
    auto* library = screenWithId (root, "library");
    juce::Component panel;
    panel.setBounds (100, 100, 300, 200);
    library->addAndMakeVisible (panel);
    Theme::markPanel (panel, 12.0f);
    paintOnce();
    ASSERT_TRUE (test::waitUntil ([&] { return ! root.shadowLayerPending(); }));
    paintOnce();
    // x = 250 is the middle of the panel, which spans 100 to 400; y = 305 is just under its lower
    // edge at 300.
    const juce::Point<int> underPanel (18 + 250, 82 + 305), open (18 + 250, 82 + 600);
    const auto shadowed = target.getPixelAt (underPanel.x, underPanel.y);
    // A condition for the rest: 5 pixels under the panel must be clearly darker than 60 pixels
    // under it, or comparing shadows later would show nothing.
    ASSERT_LT (shadowed.getBrightness() + 0.01f, target.getPixelAt (underPanel.x, 82 + 360).getBrightness());

    // Same screen, the panel moved: its old shadow stands in.
    panel.setBounds (100, 90, 300, 200);
    // The panel's edge is now at 290, so a fresh layer would have the sample 15 pixels below it
    // instead of 5; an unchanged pixel shows that the old layer was used.
    paintOnce();
    EXPECT_TRUE (root.shadowLayerPending());
    EXPECT_EQ (target.getPixelAt (underPanel.x, underPanel.y), shadowed);
    // Lets the moved panel's layer finish first, so that the pending state seen after the screen
    // change belongs to the new screen.
    ASSERT_TRUE (test::waitUntil ([&] { return ! root.shadowLayerPending(); }));

    // Another screen: the plain background until its own layer is made.
    EXPECT_TRUE (root.keyPressed (ctrl ('2')));
    ASSERT_TRUE (test::waitUntil ([&] { return screenWithId (root, "mix_editor")->isVisible(); }));
    paintOnce();
    EXPECT_TRUE (root.shadowLayerPending());
    const auto plain = target.getPixelAt (open.x, underPanel.y);
    EXPECT_EQ (target.getPixelAt (underPanel.x, underPanel.y), plain) << "no shadow of the library's panel";
    ASSERT_TRUE (test::waitUntil ([&] { return ! root.shadowLayerPending(); }));
    paintOnce();

    // What the window shows is the layer drawn directly for its panels.
    ShadowLayer::Key key;
    // The key is built from the root as it stands now, with the new screen showing, so it must be
    // collected after the switch.
    key.width = root.getWidth();
    key.height = root.getHeight();
    Theme::collect (root, root, key.panels);
    const auto direct = ShadowLayer::render (key);
    // Every seventh pixel each way, 206 by 129 points, covers the whole image at a small part of
    // the cost.
    for (int y = 0; y < 900; y += 7)
        for (int x = 0; x < 1440; x += 7)
            ASSERT_EQ (target.getPixelAt (x, y), direct.getPixelAt (x, y)) << x << "," << y;
    library->removeChildComponent (&panel);
}

TEST (ApplicationRules, InterfaceScale)
{
    struct Case
    {
        int percent;
        float factor;
    };
    // Positive settings are held between 50 and 300 percent, so 40 gives 0.5 and 400 gives 3.0.
    // Zero and negative values count as no setting and give 1.0, not the lower limit.
    for (auto c : { Case { 100, 1.0f }, Case { 125, 1.25f }, Case { 40, 0.5f }, Case { 400, 3.0f }, Case { -5, 1.0f },
                    Case { 0, 1.0f }, Case { 50, 0.5f }, Case { 300, 3.0f } })
        EXPECT_FLOAT_EQ (OmbrexApplication::scaleFromSetting (c.percent), c.factor) << c.percent;
}

TEST (ApplicationRules, WindowSizeFromEnvironment)
{
    using P = juce::Point<int>;
    // A small "x" is what makes a size. Leading spaces and trailing text are ignored, and a
    // missing number reads as 0, so a result that is present can still be 0 by 0.
    EXPECT_EQ (OmbrexApplication::parseWindowSize ("1280x720"), std::optional<P> (P (1280, 720)));
    EXPECT_EQ (OmbrexApplication::parseWindowSize (" 1600x1000px"), std::optional<P> (P (1600, 1000)));
    EXPECT_EQ (OmbrexApplication::parseWindowSize ("x"), std::optional<P> (P (0, 0)));
    EXPECT_FALSE (OmbrexApplication::parseWindowSize ("1280X720").has_value());
    EXPECT_FALSE (OmbrexApplication::parseWindowSize ("1280").has_value());
    EXPECT_FALSE (OmbrexApplication::parseWindowSize ("").has_value());
}

TEST (ApplicationRules, WindowsArePlacedWithNoDisplayOneOrTwo)
{
    // The desktop's display list as it may be: empty while outputs change or when the display
    // server is out of reach, one display, or a second to the right of the primary.
    using R = juce::Rectangle<int>;
    // WindowPlacement::centre takes no display list, so the desktop's own has to be changed for it
    // to see the made-up displays.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    const auto kept = displays.displays;
    const auto display = [] (R area, bool primary) {
        juce::Displays::Display d;
        d.totalArea = d.userArea = area;
        d.isMain = primary;
        d.scale = 1.0;
        d.dpi = 96.0;
        return d;
    };
    const R primary (0, 0, 1920, 1080), second (1920, 0, 1280, 1024);
    struct Case
    {
        const char* what;
        juce::Array<juce::Displays::Display> list;
        R area;      ///< where windows go by default
        R overThere; ///< a window's place that a window opened over it follows
    };
    // With no display marked primary, the first in the list is the default, which is why the last
    // case lists the second display first. Its owner window lies on the other display, so
    // following the owner and using the default give different places.
    const Case cases[] {
        { "no display", {}, WindowPlacement::noDisplayArea, R (100, 100, 400, 300) },
        { "one display", { display (primary, true) }, primary, R (100, 100, 400, 300) },
        { "two displays", { display (primary, true), display (second, false) }, primary, R (2200, 200, 600, 500) },
        { "two, none primary", { display (second, false), display (primary, false) }, second, R (300, 200, 600, 500) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        displays.displays = c.list;

        // The main window: centred on the primary display, fitted to it; a size asked for kept.
        const auto start = OmbrexApplication::startBounds (displays, { 1440, 900 }, std::nullopt);
        EXPECT_TRUE (c.area.contains (start.bounds)) << start.bounds.toString();
        // The wanted size is cut to the area, then centred: on the 1280x1024 display 1440x900
        // becomes 1280x900 around (2560, 512).
        EXPECT_EQ (start.bounds.getCentre(),
                   R (juce::jmin (1440, c.area.getWidth()), juce::jmin (900, c.area.getHeight()))
                       .withCentre (c.area.getCentre())
                       .constrainedWithin (c.area)
                       .getCentre());
        EXPECT_EQ (OmbrexApplication::startBounds (displays, { 1440, 900 }, juce::Point<int> (1280, 720)).bounds,
                   R (1280, 720).withCentre (c.area.getCentre()));

        // A window opened over another sits on that one's display, centred on it.
        juce::Component owner, window;
        owner.setBounds (c.overThere);
        // For the owner at (2200, 200) the centre is (2500, 450), so 720x700 spans 2140 to 2860
        // and 100 to 800, all on the second display.
        WindowPlacement::centre (window, 720, 700, &owner);
        const auto area = WindowPlacement::areaFor (displays, c.overThere);
        EXPECT_TRUE (area.contains (window.getBounds())) << window.getBounds().toString();
        EXPECT_EQ (window.getWidth(), juce::jmin (720, area.getWidth()));
        // Exact centring can't be asked for: around an owner centred at (300, 250) the window
        // would start at (-60, -100), off the display, and has to be pushed in. It must still
        // cover the owner's centre, if the owner lies wholly in the area.
        EXPECT_TRUE (window.getBounds().contains (c.overThere.getCentre()) || ! area.contains (c.overThere))
            << window.getBounds().toString();

        // Over nothing, it goes in the middle of the primary display (or the plain area).
        juce::Component alone;
        WindowPlacement::centre (alone, 600, 400, nullptr);
        EXPECT_EQ (alone.getBounds(), R (600, 400).withCentre (c.area.getCentre()));
    }
    // The list is shared by the whole process, so later tests need the real one back. The loop
    // uses only EXPECT, so a failed check still gets here.
    displays.displays = kept;
}

TEST (ApplicationRules, FitsTheWindowToTheUsableArea)
{
    using R = juce::Rectangle<int>;
    // Only the window shrinks here; the smallest size stays at 980x600, since the area is larger
    // than that.
    auto small = OmbrexApplication::fitToArea (R (0, 0, 1440, 900), R (0, 0, 1366, 728));
    EXPECT_EQ (small.bounds, R (0, 0, 1366, 728));
    EXPECT_EQ (small.minWidth, 980);
    EXPECT_EQ (small.minHeight, 600);

    // An area below 980x600 lowers the minimum to its own size; otherwise the window could not be
    // made to fit.
    auto tiny = OmbrexApplication::fitToArea (R (0, 0, 1440, 900), R (0, 0, 900, 560));
    EXPECT_EQ (tiny.minWidth, 900);
    EXPECT_EQ (tiny.minHeight, 560);
    EXPECT_EQ (tiny.bounds, R (0, 0, 900, 560));

    // With room to spare the size is kept, and (240, 90) is the centred place: (1920 - 1440) / 2
    // and (1080 - 900) / 2.
    auto large = OmbrexApplication::fitToArea (R (240, 90, 1440, 900), R (0, 0, 1920, 1080));
    EXPECT_EQ (large.bounds, R (240, 90, 1440, 900));

    // An area that doesn't start at the origin: the width is cut to 1280, the height fits, and the
    // spare 100 is split, so y = 30 + 50 = 80.
    auto offset = OmbrexApplication::fitToArea (R (0, 0, 1440, 900), R (100, 30, 1280, 1000));
    EXPECT_EQ (offset.bounds, R (100, 80, 1280, 900));
}
