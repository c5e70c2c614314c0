// The UI script's verbs and the scroll check on real native windows (the test
// process runs under tests/run_with_display.sh, which starts Xvfb).
#include <gtest/gtest.h>
#include "DisplayTestSupport.h"
#include "ui_script/UiOverlay.h"
#include "ui_script/UiScript.h"
#include "ui/NamedParts.h"
#include <optional>

namespace
{
using test::CapturedOutput;
using test::waitFor;

/** A control that counts what reaches it. */
struct Probe : juce::Component
{
    int leftDowns = 0, rightDowns = 0, shiftDowns = 0, ups = 0, drags = 0, doubleClicks = 0;
    float wheel = 0;
    juce::Point<int> lastUp;

    void mouseDown (const juce::MouseEvent& e) override
    {
        leftDowns += e.mods.isLeftButtonDown() ? 1 : 0;
        rightDowns += e.mods.isRightButtonDown() ? 1 : 0;
        shiftDowns += e.mods.isShiftDown() ? 1 : 0;
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        ++ups;
        lastUp = e.getPosition();
    }
    void mouseDrag (const juce::MouseEvent&) override { ++drags; }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubleClicks; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override { wheel += w.deltaY; }
};

/** A list that paints its rows' keys itself, 30 px a row; it keeps where the last click landed. */
struct PaintedRows : juce::Component, NamedParts
{
    juce::Point<int> lastUp { -1, -1 };
    std::vector<NamedPart> namedParts() const override
    {
        std::vector<NamedPart> parts;
        for (int i = 0; i < 10; ++i)
            parts.push_back ({ "Add: Track " + juce::String (i), { 200, 30 * i + 5, 40, 20 } });
        return parts;
    }
    void mouseUp (const juce::MouseEvent& e) override { lastUp = e.getPosition(); }
};

/** The automated window: keys that reach it are kept. */
struct ScriptWindow : juce::Component
{
    juce::String keys;
    bool keyPressed (const juce::KeyPress& k) override
    {
        keys += k.getTextCharacter() >= 32 ? juce::String::charToString (k.getTextCharacter())
                                           : "<" + juce::String (k.getKeyCode()) + ">";
        return true;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
    /// Puts it on the display as a window with a title bar.
    void show (int w, int h)
    {
        setSize (w, h);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
};
}

TEST (UiScriptOnDisplay, VerbsReachTheComponentsUnderTheirPoints)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    test::TempDataFolder temp;
    ScriptWindow window;
    window.setWantsKeyboardFocus (true);
    Probe play;
    play.setTitle ("Play");
    play.setBounds (100, 100, 120, 60);
    window.addAndMakeVisible (play);
    juce::TextButton other ("Other");
    other.setBounds (300, 100, 100, 30);
    window.addAndMakeVisible (other);
    window.show (600, 400);
    ASSERT_NE (window.getPeer(), nullptr);

    const auto shot = temp.file ("shot.png");
    CapturedOutput out;
    const juce::String script =
        "click:@play dclick:@Play rclick:@Play shiftclick:@Play drag:@Play,0,0,300,200 wheel:@Play,0,0,0.5 "
        "key:x shiftkey:space key:escape caption:Hello+world%2C+again shot:"
        + shot.getFullPathName() + " dump click:@Nothing log:the+end ";
    uiscript::runUiScript (&window, uiscript::splitUiScript (script), 0);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("[ui] done "); })) << out.text();
    const auto text = out.text();

    EXPECT_EQ (play.leftDowns, 1 + 2 + 1 + 1); // click, two of the double click, shift click, drag
    EXPECT_EQ (play.rightDowns, 1);
    EXPECT_EQ (play.shiftDowns, 1);
    EXPECT_GE (play.doubleClicks, 1);
    EXPECT_EQ (play.drags, 20) << "a drag without duration is 20 drag events";
    EXPECT_EQ (play.ups, 6);
    EXPECT_EQ (play.lastUp, juce::Point<int> (300 - 100, 200 - 100)) << "the drag ends at its second point";
    EXPECT_GT (play.wheel, 0.0f);
    EXPECT_EQ (window.keys, "x <27>");

    EXPECT_EQ (uiscript::overlayFor (&window)->caption(), "Hello world, again");
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 800);

    EXPECT_TRUE (text.contains ("[ui] window ")) << text;
    EXPECT_TRUE (text.contains ("[ui] step click:@play @")) << text;
    EXPECT_TRUE (text.contains ("[ui] hit ")) << text;
    EXPECT_TRUE (text.contains ("[ui] not found: Nothing")) << text;
    EXPECT_TRUE (text.contains ("[ui] the+end")) << "log text is used as written\n" << text;
    EXPECT_TRUE (text.contains ("'Play' 160,130 120x60")) << text;
    EXPECT_TRUE (text.contains ("TextButton")) << text;
    // One step line per step, the empty last step included.
    juce::StringArray lines;
    lines.addLines (text);
    int steps = 0;
    for (auto& l : lines)
        steps += l.startsWith ("[ui] step ") ? 1 : 0;
    EXPECT_EQ (steps, uiscript::splitUiScript (script).size());
    EXPECT_TRUE (text.contains ("[ui] step  @")) << "the empty step prints its line";
}

TEST (UiScriptOnDisplay, TypedTextReachesTheFocusedEditor)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    ScriptWindow window;
    juce::TextEditor editor;
    editor.setTitle ("Name");
    editor.setBounds (20, 20, 300, 30);
    window.addAndMakeVisible (editor);
    window.show (400, 200);

    CapturedOutput out;
    uiscript::runUiScript (&window, uiscript::splitUiScript ("click:@Name type:a%2Cb+c,d"), 0);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("[ui] done "); })) << out.text();
    EXPECT_EQ (editor.getText(), "a,b c,d");
}

TEST (UiScriptOnDisplay, ScriptStopsSilentlyWhenTheWindowGoes)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    auto window = std::make_unique<ScriptWindow>();
    window->setSize (300, 200);
    window->addToDesktop (0);
    window->setVisible (true);

    CapturedOutput out;
    uiscript::runUiScript (window.get(), uiscript::splitUiScript ("log:first wait:0.3 log:second"), 0);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("[ui] first"); }));
    window.reset();
    test::pumpMessages (1500);
    EXPECT_FALSE (out.text().contains ("[ui] second")) << out.text();
    EXPECT_FALSE (out.text().contains ("[ui] done")) << out.text();
}

TEST (UiScriptOnDisplay, WaitSaysItIsDoneOnlyWhenItsTimeIsOver)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    ScriptWindow window;
    window.show (300, 200);

    // A step sent over standard input waits for the line of the one before it.
    CapturedOutput out;
    uiscript::runUiScript (&window, uiscript::splitUiScript ("log:before wait:0.4"), 0);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("[ui] done "); })) << out.text();
    const auto at = [&] (const juce::String& step) {
        return out.text().fromFirstOccurrenceOf ("[ui] step " + step + " @", false, false).getLargeIntValue();
    };
    EXPECT_GE (at ("wait:0.4") - at ("log:before"), 400) << out.text();
}

TEST (UiScriptOnDisplay, PaintedPartsAndListItemsAreFoundByName)
{
    e2e::TestDisplay display; // makes the atoms a window manager would have made
    ASSERT_NE (display.get(), nullptr) << "no display";
    ScriptWindow window;
    juce::TextButton other ("Add tracks");
    other.setBounds (0, 200, 100, 30);
    window.addAndMakeVisible (other);
    juce::Viewport view;
    PaintedRows rows;
    rows.setSize (300, 300);
    view.setViewedComponent (&rows, false);
    view.setBounds (10, 20, 300, 100); // rows 0 to 3 in view
    window.addAndMakeVisible (view);
    juce::ComboBox format;
    format.setTitle ("Format");
    format.addItemList ({ "WAV (24-bit)", "AIFF (24-bit)", "FLAC (24-bit)" }, 1);
    format.setSelectedId (1, juce::dontSendNotification);
    format.setBounds (20, 250, 200, 30);
    window.addAndMakeVisible (format);
    window.show (400, 300);
    ASSERT_NE (window.getPeer(), nullptr);

    // A part is found by the start of its name in any case while in view, and the click
    // lands on it; one scrolled out of view is not found.
    struct Case
    {
        const char* name;
        std::optional<juce::Point<float>> at;
    };
    const Case cases[] = {
        { "Add: Track 0", juce::Point<float> (10 + 220, 20 + 15) },
        { "add: track 2", juce::Point<float> (10 + 220, 20 + 75) },
        { "Add: Track 5", std::nullopt },
        { "Add tracks", juce::Point<float> (50, 215) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (uiscript::uiTarget (window, c.name), c.at) << c.name;
    view.setViewPosition (0, 150); // rows 5 to 8 in view
    EXPECT_EQ (uiscript::uiTarget (window, "Add: Track 5"), std::optional (juce::Point<float> (10 + 220, 20 + 15)));
    EXPECT_EQ (uiscript::uiTarget (window, "Add: Track 0"), std::nullopt);

    int changes = 0;
    format.onChange = [&changes] { ++changes; };
    CapturedOutput out;
    uiscript::runUiScript (&window, uiscript::splitUiScript ("click:@Add:+Track+6 dump choose:@Format,flac choose:@Format,Opus"),
                           0);
    ASSERT_TRUE (waitFor ([&] { return out.text().contains ("[ui] done "); })) << out.text();
    const auto text = out.text();
    EXPECT_EQ (rows.lastUp, juce::Point<int> (220, 30 * 6 + 15));
    EXPECT_TRUE (text.contains ("part 'Add: Track 6' 230,65 40x20")) << text;
    EXPECT_FALSE (text.contains ("part 'Add: Track 0'")) << "the dump lists only the parts in view\n" << text;
    EXPECT_EQ (format.getText(), "FLAC (24-bit)");
    EXPECT_EQ (changes, 1) << "the pick tells the box's listener, as a pick in its menu does";
    EXPECT_TRUE (text.contains ("[ui] not found: Format item Opus")) << text;
}
