#pragma once
#include "ui/Theme.h"
#include <functional>
#include <memory>
#include <vector>

/** A settings section: rows of a labelled control, a labelled value, a full-width
    control or a wrapped note, laid out and painted by the form itself. Sections
    subclass it, make their controls visible children and add rows. The form paints
    no background (the settings sheet draws the card). Message thread. */
class SettingsForm : public juce::Component
{
public:
    struct Row
    {
        juce::String label;
        juce::Component* control = nullptr;  ///< not owned
        int width = 0;                       ///< 0 or less: the default width
        int height = 44;                     ///< ignored for note rows
        std::function<juce::String()> value; ///< asked on every paint
        juce::Colour colour { juce::Colours::white };
        juce::String note; ///< not empty: a note row
        bool fullWidth = false;
    };

    SettingsForm();
    ~SettingsForm() override;

    /// A label at the left and the control at the right.
    void addRow (const juce::String& label, juce::Component& control, int width = 60, int height = 44);
    /// A label and a live value text at the right.
    void addValue (const juce::String& label, std::function<juce::String()> value, juce::Colour colour);
    /// A control across the row (width 0: the whole inner width).
    void addControl (juce::Component& control, int height, int width = 0);
    /// A wrapped note in the dim label colour.
    void addNote (const juce::String& text);
    /// Appends a row as it is.
    void addRowRecord (Row row) { rows.push_back (std::move (row)); }

    /// The row's height at a form width (notes wrap).
    static int rowHeight (const Row& row, int width);
    /// The sum of the rows' heights at a width.
    int heightFor (int width) const;
    const std::vector<Row>& allRows() const noexcept { return rows; }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    /// Keeps a component made at run time; the form destroys it with itself, before its rows.
    void adopt (std::unique_ptr<juce::Component> component) { owned.push_back (std::move (component)); }

private:
    std::vector<Row> rows;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

/** An on/off switch: the toggle state is its value. */
class SettingsSwitch : public juce::ToggleButton
{
public:
    SettingsSwitch();
    ~SettingsSwitch() override;

protected:
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

/** A one-line text field with a placeholder. */
class SettingsTextField : public juce::TextEditor
{
public:
    explicit SettingsTextField (const juce::String& placeholder);
    ~SettingsTextField() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
};

/** A text link; a click opens its address through the program's opener. */
class SettingsLink : public juce::HyperlinkButton
{
public:
    SettingsLink (const juce::String& text, const juce::URL& url);
    ~SettingsLink() override;

    void clicked() override;
};
