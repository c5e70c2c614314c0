#pragma once
#include "core/JuceBase.h"
#include <map>
#include <vector>

namespace ombrex
{
/** The one guard every deleter of the start goes through (the stale temporary files, the
    groove's trash, the take records and what they leave): a file that something names
    stays whatever asks to delete it, and so does one another running copy of the program
    marks as in use (InUseMark). Each file deleted, spared or failed is logged by name with
    its reason. Uses are counted per user, so that a record deleting a file of its own lets
    go of its own mentions first and another record's mention still keeps it. One thread
    at a time (the message thread at the start, the studio's saver after a save). */
class InUseGuard
{
public:
    /// tag: the log's ("groove"); names are logged from `namesFrom` (a file inside it by its
    /// path from there); moment: when the deleting happens, as the log says it.
    InUseGuard (const char* tag, const juce::File& namesFrom, const juce::String& moment = "at the start");

    /// `file` is used by `user` ("the groove uses it") once more.
    void keep (const juce::File& file, const juce::String& user);
    /// Takes back one use of `file` by `user`.
    void letGo (const juce::File& file, const juce::String& user);
    /// Takes back every use by `user` (what it uses changed: its uses are kept again).
    void forget (const juce::String& user);
    /// Everything inside `folder` stays, for `user` (a file that says what it uses can't be read).
    void keepFolder (const juce::File& folder, const juce::String& user);
    /// What keeps the file, or an empty text.
    juce::String keptBy (const juce::File& file) const;

    /// Deletes the file (a file, never a folder or what a link points to) for `why`, unless
    /// something keeps it; logs what it did. True when it was deleted.
    bool remove (const juce::File& file, const juce::String& why);
    /// The same, first letting go of `ownUses` uses of the file by `user` (the deleter's own
    /// mentions of it), which are taken back again when the file stays.
    bool removeOwn (const juce::File& file, const juce::String& why, const juce::String& user, int ownUses);

    /// The files deleted so far, by the names the log gives them.
    const juce::StringArray& deleted() const noexcept { return deletedNames; }

private:
    const char* const tag;
    const juce::File namesFrom;
    const juce::String moment;
    /// Per file, its users and how often each uses it (in the order they came).
    std::map<juce::String, std::vector<std::pair<juce::String, int>>> uses;
    std::vector<std::pair<juce::File, juce::String>> folders;
    juce::StringArray deletedNames;

    juce::String nameOf (const juce::File& file) const;
};
}
