/*
 * Wires a text editor to one onChange callback, lays it out beside a magnifier and, when boxed,
 * paints a box behind it whose outline shows the editor's focus.
 */
#include "library_ui/SearchField.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

SearchField::SearchField (const juce::String& placeholder)
{
    editor.setTextToShowWhenEmpty (placeholder, Theme::labelDim);
    editor.setTitle (placeholder); // its name for screen readers and the UI script
    editor.setFont (Theme::font (15.0f));
    editor.setIndents (2, 4);
    editor.onTextChange = [this] {
        if (onChange)
            onChange (editor.getText());
    };
    editor.onEscapeKey = [this] {
        editor.clear(); // also forgets the undo history
        // clear() sends no text change of its own, so the empty text is reported here.
        if (onChange)
            onChange ({});
    };
    editor.onFocusLost = [this] { repaint(); };
    editor.onReturnKey = [this] { repaint(); };
    addAndMakeVisible (editor);
}

SearchField::~SearchField() = default;

void SearchField::resized()
{
    const int w = getWidth(), h = getHeight();
    // setBoxed() doesn't lay the field out again, so it has to be called before the field gets its
    // size.
    if (boxed)
        editor.setBounds (34, 0, juce::jmax (0, juce::jmax (0, w - 34) - 8), h);
    else
        editor.setBounds (26, 0, juce::jmax (0, w - 26), h);

    // Centres one line of text vertically.
    const int fontHeight = (int) std::ceil (editor.getFont().getHeight());
    const int top = juce::jmax (0, (editor.getHeight() - fontHeight) / 2 - 1);
    if (editor.getLeftIndent() != 2 || editor.getTopIndent() != top)
    {
        editor.setIndents (2, top);
        editor.resized();
        editor.repaint();
    }
}

void SearchField::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (! boxed)
    {
        Icons::draw (g, Icons::Search, { 0.0f, h * 0.5f - 9.0f, 18.0f, 18.0f }, Theme::labelDim, 1.6f);
        return;
    }
    // The half-pixel inset puts the 1 px outline on whole pixels.
    const juce::Rectangle<float> box (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    g.setColour (Theme::raised);
    g.fillRoundedRectangle (box, 7.0f);
    g.setColour (editor.hasKeyboardFocus (true) ? Theme::textSecondary : Theme::border);
    g.drawRoundedRectangle (box, 7.0f, 1.0f);
    Icons::draw (g, Icons::Search, { 10.0f, h * 0.5f - 8.0f, 16.0f, 16.0f }, Theme::textSecondary, 1.6f);
}
