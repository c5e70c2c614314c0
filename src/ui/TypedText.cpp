#include "ui/TypedText.h"
#include <algorithm>

namespace TypedText
{
namespace
{
/// Every `Fields` there is, for the quit. Message thread.
std::vector<Fields*>& everyFields()
{
    static std::vector<Fields*> all;
    return all;
}

bool stillThere (const Fields* fields)
{
    const auto& all = everyFields();
    return std::find (all.begin(), all.end(), fields) != all.end();
}
}

Fields* Fields::Part::get() const
{
    const auto there = alive.lock();
    return there != nullptr && *there ? fields : nullptr;
}

Fields::Fields (std::function<void()> commit) : writeTyped (std::move (commit))
{
    everyFields().push_back (this);
}

Fields::~Fields()
{
    auto& all = everyFields();
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
    // The owner is going: what is typed goes in now, or never.
    commit();
    *alive = false;
    // The fields outlive this a moment: their leaving no longer reaches it.
    for (auto& f : fields)
        if (f.editor != nullptr)
            f.editor->onFocusLost = nullptr;
}

void Fields::add (juce::TextEditor& field, std::function<void()> afterLeaving)
{
    fields.push_back ({ &field, field.getText() });
    field.onFocusLost = [this, afterLeaving = std::move (afterLeaving)] {
        // Copies: the commit may let the owner, the field and this callback go.
        const auto stillHere = alive;
        const auto then = afterLeaving;
        commit();
        if (*stillHere && then)
            then();
    };
}

void Fields::add (juce::Label& label)
{
    labels.emplace_back (&label);
}

void Fields::add (Fields& part)
{
    parts.push_back ({ &part, part.alive });
}

Fields::Field* Fields::find (const juce::TextEditor& editor)
{
    for (auto& f : fields)
        if (f.editor.getComponent() == &editor)
            return &f;
    jassertfalse; // a field that was never added
    return nullptr;
}

const Fields::Field* Fields::find (const juce::TextEditor& editor) const
{
    return const_cast<Fields*> (this)->find (editor);
}

void Fields::fill (juce::TextEditor& field, const juce::String& text)
{
    if (auto* f = find (field))
    {
        if (field.getText() != text)
            field.setText (text, juce::dontSendNotification);
        f->held = text;
    }
}

bool Fields::typed (const juce::TextEditor& field) const
{
    const auto* f = find (field);
    return f != nullptr && field.getText() != f->held;
}

bool Fields::typed (const juce::Label& label)
{
    const auto* editor = label.getCurrentTextEditor();
    return editor != nullptr && editor->getText() != label.getText();
}

bool Fields::fieldsTyped() const
{
    return std::any_of (fields.begin(), fields.end(),
                        [] (const Field& f) { return f.editor != nullptr && f.editor->getText() != f.held; });
}

bool Fields::typed() const
{
    return fieldsTyped() || std::any_of (labels.begin(), labels.end(), [] (const auto& l) { return l != nullptr && typed (*l); })
        || std::any_of (parts.begin(), parts.end(), [] (const Part& p) { return p.get() != nullptr && p.get()->typed(); });
}

juce::String Fields::take (juce::TextEditor& field)
{
    auto text = field.getText();
    if (auto* f = find (field))
        f->held = text;
    return text;
}

void Fields::commit()
{
    const auto stillHere = alive;

    // A label commits into its owner when its editor hides, and a part into this owner:
    // either may let this go, so each is looked up again after the one before.
    for (size_t i = 0; i < labels.size(); ++i)
        if (auto* label = labels[i].getComponent(); label != nullptr && typed (*label))
        {
            label->hideEditor (false);
            if (! *stillHere)
                return;
        }
    for (size_t i = 0; i < parts.size(); ++i)
        if (auto* part = parts[i].get())
        {
            part->commit();
            if (! *stillHere)
                return;
        }

    if (! fieldsTyped())
        return;
    if (writeTyped)
    {
        // A copy: the commit may let the owner, and this, go.
        const auto write = writeTyped;
        write();
        if (! *stillHere)
            return;
    }
    for (auto& f : fields)
        if (f.editor != nullptr)
            f.held = f.editor->getText();
}

void Fields::discard()
{
    for (auto& f : fields)
        if (f.editor != nullptr && f.editor->getText() != f.held)
            f.editor->setText (f.held, juce::dontSendNotification);
    for (auto& l : labels)
        if (l != nullptr && l->isBeingEdited())
            l->hideEditor (true);
    for (auto& p : parts)
        if (auto* part = p.get())
            part->discard();
}

void commitAll()
{
    // A commit may let other owners go (a sheet that closes): each is looked up again.
    const auto all = everyFields();
    for (auto* fields : all)
        if (stillThere (fields))
            fields->commit();
}

void leaveThen (std::function<void()> then)
{
    const auto finish = [then = std::move (then)] {
        commitAll();
        if (then)
            then();
    };
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
    {
        finish();
        return;
    }
    // The field hears of the loss (and commits) through a message posted now; messages are
    // delivered in the order they were posted, so the rest comes after it.
    juce::Component::unfocusAllComponents();
    juce::MessageManager::callAsync (finish);
}
}
