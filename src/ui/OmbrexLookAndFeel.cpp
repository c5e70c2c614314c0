#include "ui/OmbrexLookAndFeel.h"
#include "ui/Theme.h"

OmbrexLookAndFeel::OmbrexLookAndFeel()
{
    using namespace juce;
    const auto white = Colours::white;
    const auto clear = Colours::transparentBlack;

    setColour (ResizableWindow::backgroundColourId, Theme::chassis);
    setColour (PopupMenu::backgroundColourId, Theme::faceRaised);
    setColour (PopupMenu::textColourId, white);
    setColour (PopupMenu::highlightedBackgroundColourId, Theme::raisedHigh.brighter (0.15f));
    setColour (PopupMenu::highlightedTextColourId, white);
    setColour (TextEditor::textColourId, white);
    setColour (TextEditor::highlightColourId, Theme::accentBlue.withAlpha ((uint8) 0x80));
    setColour (TextEditor::backgroundColourId, clear);
    setColour (TextEditor::outlineColourId, clear);
    setColour (TextEditor::focusedOutlineColourId, clear);
    setColour (CaretComponent::caretColourId, white);
    setColour (ComboBox::textColourId, white);
    setColour (ComboBox::backgroundColourId, Theme::faceRaised);
    setColour (ComboBox::arrowColourId, Theme::label);
    setColour (Label::textColourId, white);
    setColour (ListBox::backgroundColourId, clear);
    setColour (ScrollBar::thumbColourId, white.withAlpha ((uint8) 0x40));
    setColour (ToggleButton::textColourId, Theme::label);
    setColour (ToggleButton::tickColourId, white);
    setColour (ToggleButton::tickDisabledColourId, Theme::labelDim);
    setColour (TextButton::buttonColourId, Theme::faceRaised);
    setColour (TextButton::textColourOffId, white);
    setColour (Slider::thumbColourId, white);
    setColour (Slider::trackColourId, Theme::accentBlue);
    setColour (Slider::backgroundColourId, white.withAlpha ((uint8) 0x26));
    setColour (AlertWindow::backgroundColourId, Theme::face);
    setColour (AlertWindow::textColourId, white);
    setColour (AlertWindow::outlineColourId, Theme::border);
    setColour (DocumentWindow::textColourId, white);
    setColour (TooltipWindow::backgroundColourId, Theme::faceRaised);
    setColour (TooltipWindow::textColourId, white);
    setColour (TableHeaderComponent::textColourId, Theme::label);
    setColour (TableHeaderComponent::backgroundColourId, Theme::face);
    setColour (TableHeaderComponent::outlineColourId, Theme::faceLine);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, Theme::accentBlue);
    setColour (TreeView::backgroundColourId, Theme::face);
    setColour (ProgressBar::backgroundColourId, white.withAlpha ((uint8) 0x1a));
    setColour (ProgressBar::foregroundColourId, Theme::deckB);
}
