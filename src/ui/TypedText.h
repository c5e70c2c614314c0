#pragma once
#include "core/JuceIncludes.h"
#include <functional>
#include <memory>
#include <vector>

/** Text being typed into a field that commits on leaving (a tag of the info sheet, a mix's
    name, a number box, a label being renamed). The framework tells a text field about its
    keystrokes and about losing the keyboard on a later turn of the message loop, so
    whatever ends right after a keystroke (the quit, a sheet or dialog that closes) would go
    before the field commits. Message thread. */
namespace TypedText
{
/** The fields of one owner and the owner's commit of what is typed into them. A field
    counts as typed in while its text is not what it was last filled with or taken as
    committed, also before the framework has reported the keystroke. What is typed is
    committed when a field is left, when this goes with its owner, and when the program
    quits (`leaveThen`). Declared after the fields and whatever the commit uses, it goes
    before them and commits while they are all still there.

    A label's text is committed by the label itself, into its onTextChange, as Return or
    leaving it does; a label added here is committed so when its owner goes or the program
    quits. Message thread. */
class Fields
{
public:
    /// `commit` writes what is typed, reading each typed field through take(); it is
    /// called only while a field is typed in, and a field it leaves typed counts as
    /// committed after it (there was nothing to write).
    explicit Fields (std::function<void()> commit = {});
    ~Fields();

    /// A text field whose typed text goes in through the commit as it is left: its
    /// onFocusLost is this helper's from now on, and calls `afterLeaving` once the commit
    /// is done (a number box closing its editor).
    void add (juce::TextEditor& field, std::function<void()> afterLeaving = {});
    /// A label that is renamed by double-clicking it.
    void add (juce::Label& label);
    /// A part's own fields (a number box's, whose commit tells this owner), committed with
    /// these: the part then commits when this owner goes, while the owner is whole.
    void add (Fields& part);

    /// Shows `text` in the field without telling anyone, as what the field holds.
    void fill (juce::TextEditor& field, const juce::String& text);
    /// Whether the field's text is not what it holds.
    bool typed (const juce::TextEditor& field) const;
    /// Whether any field, label or part is typed in.
    bool typed() const;
    /// The field's text, which it holds from now on.
    juce::String take (juce::TextEditor& field);

    /// Commits what is typed at once, as leaving the field would.
    void commit();
    /// Takes back what was typed: every field shows what it holds again, nothing is committed.
    void discard();

private:
    struct Field
    {
        juce::Component::SafePointer<juce::TextEditor> editor;
        juce::String held;
    };
    struct Part
    {
        Fields* fields;
        std::weak_ptr<bool> alive;
        Fields* get() const;
    };
    std::function<void()> writeTyped;
    std::vector<Field> fields;
    std::vector<juce::Component::SafePointer<juce::Label>> labels;
    std::vector<Part> parts;
    /// Shared with a commit under way, which may let this go.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    Field* find (const juce::TextEditor& editor);
    const Field* find (const juce::TextEditor& editor) const;
    bool fieldsTyped() const;
    static bool typed (const juce::Label& label);

    JUCE_DECLARE_NON_COPYABLE (Fields)
};

/// Commits what is typed in every field bound to a `Fields` at once.
void commitAll();

/// Takes the keyboard from whatever has it, so that a field being typed in commits as it
/// does on leaving, then commits every field still typed in (`commitAll`) and calls `then`,
/// once the message loop has delivered the loss (and every keystroke typed before it). At
/// once when nothing has the keyboard.
void leaveThen (std::function<void()> then);
}
