// Real windows on a display: the interface size and the program's windows, and a
// plug-in's editor window.
#include "app/SettingsSections.h"
#include "effects/PluginHost.h"
#include "automation/DisplayAtoms.h"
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
