#pragma once
#include "core/JuceIncludes.h"

/** The program's look and feel: restyles the framework's stock components (scroll
    bars, combo boxes and menus, text buttons, tick boxes, alerts, table headers,
    tooltips) in the palette and routes the framework's default fonts to the
    embedded faces. The root component owns the one instance and makes it the
    process-wide default. Message thread. */
class OmbrexLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OmbrexLookAndFeel();
    ~OmbrexLookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /// The stock tick box, except that a box with room for more lines of its text wraps
    /// the text onto them instead of squeezing it onto one.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    /// The height a tick box of this width needs to show its text whole: one line, or as
    /// many as the text wraps onto.
    static int tickBoxHeight (const juce::String& text, int width);
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    // The framework's menus and message boxes place themselves on the display a look-up
    // answers, without looking whether there was one: each asks its look and feel for one
    // of these first (a menu for its parent, every alert window for its message font before
    // it lays itself out), and gets a display to be placed on (WindowPlacement::keepADisplay).
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    juce::Font getAlertWindowMessageFont() override;

    /// The alert's plate, icon and text for an alert of that size and type; the
    /// colours are the alert's background, outline and text colours.
    static void paintAlert (juce::Graphics&, float width, float height, juce::MessageBoxIconType type, juce::Colour background,
                            juce::Colour outline, juce::Colour text, juce::TextLayout& layout, float buttonHeight);

    // Text editors are transparent: the views that host them paint the field. A dialog's
    // input field (an editable editor in an alert window) gets a box of its own.
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /// A caret that blinks only while its field has the keyboard (FocusCaret).
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    /// Sized for the text as drawTooltip lays it out; placed by placeTooltip, with the row
    /// the control under the pointer sits in when that row keeps its tooltips above it.
    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> pointer,
                                           juce::Rectangle<int> area) override;
    /// Where a tooltip goes, all in the coordinates of `area`: beside the pointer as usual,
    /// but for a control in `row` (when not empty) above that row, so that the tip never
    /// covers what lies under the row (the page a row of tabs picks). Below the row only
    /// when there is no room above it.
    static juce::Rectangle<int> placeTooltip (const juce::String& text, juce::Point<int> pointer, juce::Rectangle<int> area,
                                              juce::Rectangle<int> row = {});
    /// Marks a row of controls (a row of tabs) whose tooltips go above it.
    static void keepTooltipAbove (juce::Component& row);
    /// The marked row that a component is in (itself or a parent), or null.
    static juce::Component* rowKeepingTooltipAbove (juce::Component* component);
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
};
