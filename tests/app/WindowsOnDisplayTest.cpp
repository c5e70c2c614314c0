// Real windows on a display: the interface size and the program's windows (the live
// decks screen's panels among them), and a plug-in's editor window.
#include "../decks/DecksHarness.h"
#include "app/SettingsSections.h"
#include "decks_ui/LiveDecksScreen.h"
#include "effects/PluginHost.h"
#include "ui_script/DisplayAtoms.h"
#include "ui_script/UiControls.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/** A processor with nothing in it but one parameter, for an editor window. */
struct QuietProcessor : juce::AudioProcessor
{
    QuietProcessor() { addParameter (new juce::AudioParameterFloat ("amount", "Amount", 0.0f, 1.0f, 0.5f)); }
    const juce::String getName() const override { return "Quiet"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor (*this); }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** The program's main window as the application makes it: resizable, on the desktop. */
struct MainWindow : juce::DocumentWindow
{
    MainWindow() : juce::DocumentWindow ("Tamberlo", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        setBounds (100, 60, 1440, 900);
        setVisible (true);
    }
    void closeButtonPressed() override {}
};

/** The live decks screen's deck panel A in physical pixels, and the window it is in. */
struct DecksOnScreen
{
    juce::Rectangle<int> window;
    float panelWidth, panelHeight, labelHeight; ///< the Play key's text for the label
};

DecksOnScreen measure (juce::Component& window, LiveDecksScreen& screen)
{
    // The decks row is the only transformed component between the window and the panel.
    const float toScreen = screen.decksRow().getTransform().mat00 * juce::Desktop::getInstance().getGlobalScaleFactor();
    auto& panel = screen.deckPanel (0);
    return { window.getBounds(), (float) panel.getWidth() * toScreen, (float) panel.getHeight() * toScreen,
             uitest::named<TransportButton> (panel, "Play / pause").getTextHeight() * toScreen };
}

/** The whole test display as build/e2e-screenshots/<name>.png. */
/// A picture of the display once the window has painted what it owes: the screen paints
/// only on change, and under load its first paint can take longer than a few turns.
void screenshot (const juce::String& name, juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();
    const auto file = juce::File (TAMBERLO_BINARY_DIR).getChildFile ("e2e-screenshots").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    EXPECT_EQ (std::system (("import -window root '" + file.getFullPathName() + "'").toRawUTF8()), 0) << name;
}

/** Puts the interface size back to 100 % whatever a test did. */
struct ScaleGuard
{
    ~ScaleGuard() { SettingsSections::applyInterfaceScale (100); }
};
}

TEST (InterfaceSizeOnDisplay, ComingBackToASizeGivesTheWindowTheSizeItHadThere)
{
    ASSERT_TRUE (test::prepareTestDisplay()) << "no display";
    ScaleGuard guard;
    MainWindow main;
    test::pumpMessages (50);
    ASSERT_EQ (main.getBounds().getWidth(), 1440);

    // 150 % on a 1920 x 1080 display: the window grows with its contents until it fills the screen.
    SettingsSections::applyInterfaceScale (150);
    test::pumpMessages (50);
    EXPECT_LE (main.getWidth(), 1280);
    EXPECT_LE (main.getHeight(), 720);
    EXPECT_GE (main.getWidth(), 980) << "not below the smallest window";

    // Back at 100 % the window has its 1440 x 900 again, not the shrunken size.
    SettingsSections::applyInterfaceScale (100);
    test::pumpMessages (50);
    EXPECT_EQ (main.getWidth(), 1440);
    EXPECT_EQ (main.getHeight(), 900);

    // A size the user gives the window at 150 % comes back with 150 %.
    SettingsSections::applyInterfaceScale (150);
    test::pumpMessages (50);
    main.setSize (1100, 650);
    SettingsSections::applyInterfaceScale (125);
    SettingsSections::applyInterfaceScale (150);
    test::pumpMessages (50);
    EXPECT_EQ (main.getWidth(), 1100);
    EXPECT_EQ (main.getHeight(), 650);
}

TEST (InterfaceSizeOnDisplay, TheDeckPanelsGrowWithTheSizeAndComeBackAsTheyWere)
{
    ASSERT_TRUE (test::prepareTestDisplay()) << "no display";
    ScaleGuard guard;
    test::DecksHarness h { 48000.0, 4, 2, false };
    LiveDecks controller (*h.state);
    LiveDecksScreen screen (*h.state, controller, test::DecksHarness::scanNoPlugins);
    MainWindow main;
    main.setContentNonOwned (&screen, false);
    main.setBounds (100, 60, 1440, 900);
    test::pumpMessages (50);
    const auto before = measure (main, screen);
    screenshot ("interface-size-100", main);

    // 150 %: the window fills the 1920 x 1080 display, and the deck panels and their
    // text come out larger on it than at 100 %.
    SettingsSections::applyInterfaceScale (150);
    test::pumpMessages (50);
    const auto larger = measure (main, screen);
    screenshot ("interface-size-150", main);
    EXPECT_EQ (larger.window.getWidth(), 1280);
    EXPECT_EQ (larger.window.getHeight(), 720);
    EXPECT_GT (larger.panelHeight, before.panelHeight);
    EXPECT_GT (larger.panelWidth, before.panelWidth * 0.9f) << "the panel narrows less than it grows";
    EXPECT_GT (larger.labelHeight, before.labelHeight);

    // Back at 100 %: the window and the panels as they were.
    SettingsSections::applyInterfaceScale (100);
    test::pumpMessages (50);
    const auto after = measure (main, screen);
    EXPECT_EQ (after.window.getWidth(), before.window.getWidth());
    EXPECT_EQ (after.window.getHeight(), before.window.getHeight());
    EXPECT_FLOAT_EQ (after.panelWidth, before.panelWidth);
    EXPECT_FLOAT_EQ (after.panelHeight, before.panelHeight);
    EXPECT_FLOAT_EQ (after.labelHeight, before.labelHeight);
    main.clearContentComponent();
}

TEST (PluginWindowOnDisplay, EscapeClosesItAndTheInterfaceSizeLeavesItsSizeAlone)
{
    ASSERT_TRUE (test::prepareTestDisplay()) << "no display";
    ScaleGuard guard;
    MainWindow main;
    QuietProcessor processor;
    auto* editor = processor.createEditorIfNeeded();
    editor->setSize (420, 300);
    PluginHost::Window window (juce::String::fromUTF8 ("Deck A \xc2\xb7 Quiet"), editor);
    window.setResizable (true, false); // a plug-in whose editor can be resized
    int closes = 0;
    window.onClose = [&closes] { ++closes; };
    test::pumpMessages (50);
    const auto size = window.getBounds().getWidth();

    // It belongs to the main window, so a window manager keeps it with that window
    // instead of in front of every other program.
    ASSERT_NE (window.getPeer(), nullptr);
    ASSERT_NE (main.getPeer(), nullptr);
    EXPECT_EQ (test::transientOwnerOf (window.getPeer()->getNativeHandle()),
               (unsigned long) (juce::pointer_sized_uint) main.getPeer()->getNativeHandle());

    // The interface size keeps its contents' size and gives it none of the program's size limits.
    SettingsSections::applyInterfaceScale (150);
    test::pumpMessages (50);
    EXPECT_EQ (window.getWidth(), size);
    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_LT (window.getConstrainer()->getMinimumWidth(), 980);

    // Escape, pressed wherever the focus is inside it, closes it as its close button does.
    ASSERT_NE (window.getPeer(), nullptr);
    editor->grabKeyboardFocus();
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    test::pumpMessages (50);
    EXPECT_EQ (closes, 1);
}
