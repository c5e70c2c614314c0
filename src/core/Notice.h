#pragma once
#include "core/JuceBase.h"

namespace ombrex
{
/** What a message box tells the user; its icon and, for failures, its title follow from it. */
enum class BoxKind
{
    guidance, ///< an action can't go ahead yet and the text says what to do first; information icon
    failure,  ///< something the user asked for went wrong; warning icon
    success   ///< what a finished action did; information icon
};

/** One message box: its kind, a title that names the situation and the text. Any thread
    may build one; only the message thread shows it. */
struct Notice
{
    BoxKind kind = BoxKind::failure;
    juce::String title, message;
    /// A web address the box shows in a selectable field with a "Copy link" button; empty for none.
    juce::String link;
    /// A tab of the settings the box offers to open (a target as the settings sheet takes
    /// it, "General:find=Audio"), on a button named settingsButton; empty for none.
    juce::String settingsTarget {}, settingsButton {};

    /// The title failures carry unless their caller names one.
    static juce::String failureTitle() { return "Something went wrong"; }

    static Notice failure (const juce::String& message) { return { BoxKind::failure, failureTitle(), message, {} }; }
    static Notice guidance (const juce::String& title, const juce::String& message)
    {
        return { BoxKind::guidance, title, message, {} };
    }
    static Notice success (const juce::String& title, const juce::String& message)
    {
        return { BoxKind::success, title, message, {} };
    }
};
}
