#pragma once
#include "core/JuceIncludes.h"
#include "core/Version.h"
#include "ui_script/UiStepsInput.h"
#include "library/DataFolderLock.h"
#include <optional>

/** The application object: opens the one main window and ends it. Message thread. */
class OmbrexApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tamberlo"; }
    const juce::String getApplicationVersion() override { return ombrex::appVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The main window; closing it quits the program. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow();
        void closeButtonPressed() override;
        /** The window itself takes the focus when activated; pass it on so the shortcuts work. */
        void focusGained (FocusChangeType) override;
        bool keyPressed (const juce::KeyPress& key) override;
    };

    /** The global scale factor for a "ui.scale" value in percent. */
    static float scaleFromSetting (int percent);
    /** The size OMBREX_WINDOW asks for ("1280x720"), if any. */
    static std::optional<juce::Point<int>> parseWindowSize (const juce::String& text);

    struct Fit
    {
        juce::Rectangle<int> bounds;
        int minWidth = 980, minHeight = 600;
    };
    /** Fits a window into a display's usable area. */
    static Fit fitToArea (juce::Rectangle<int> window, juce::Rectangle<int> userArea);
    /** Where the main window starts: a window of `size` centred on the primary display and
        fitted into it, or of the `requested` size (OMBREX_WINDOW) centred there as it is;
        placed on a plain area when no display is known. */
    static Fit startBounds (const juce::Displays& displays, juce::Point<int> size, std::optional<juce::Point<int>> requested);

private:
    /// The quit that goes on without what couldn't be saved: the takes are kept where they can be written.
    void quitAnyway();

    std::unique_ptr<DataFolderLock> folderLock;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<uiscript::UiStepsInput> uiSteps; ///< OMBREX_DEMO_UI_INPUT's steps, over mainWindow
    bool quitQuestionShown = false;                  // one question about unsaved library changes at a time
    /// Where a quit stands with the text field being typed in: it commits first.
    enum class TypedFields
    {
        notLeft,
        leaving,
        left
    } typedFields = TypedFields::notLeft;
};
