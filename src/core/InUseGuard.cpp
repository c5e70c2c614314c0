/*
 * Counts, per full path, how often each user names a file, and lets a deletion through only when
 * nothing holds that file. Callers register uses with `keep` or `keepFolder` first; `remove` then
 * asks `keptBy`, which looks at counted uses, then kept folders, then the marks of other
 * processes, and the first hit gives the reason for the log. Counts sink to zero but their entries
 * stay, so a user that comes back is counted in its old place.
 */
#include "core/InUseGuard.h"
#include "core/FileReplace.h"
#include "core/Log.h"
#include <sys/stat.h>

namespace ombrex
{
InUseGuard::InUseGuard (const char* t, const juce::File& from, const juce::String& when)
    : tag (t), namesFrom (from), moment (when)
{
}

void InUseGuard::keep (const juce::File& file, const juce::String& user)
{
    auto& users = uses[file.getFullPathName()];
    for (auto& [who, count] : users)
        if (who == user)
        {
            ++count;
            return;
        }
    users.emplace_back (user, 1);
}

void InUseGuard::letGo (const juce::File& file, const juce::String& user)
{
    const auto found = uses.find (file.getFullPathName());
    if (found == uses.end())
        return;
    for (auto& [who, count] : found->second)
        if (who == user && count > 0)
        {
            // A count stops at zero, so letting go more often than `keep` was called changes
            // nothing.
            --count;
            return;
        }
}

void InUseGuard::forget (const juce::String& user)
{
    for (auto& [file, users] : uses)
        for (auto& [who, count] : users)
            if (who == user)
                count = 0;
}

void InUseGuard::keepFolder (const juce::File& folder, const juce::String& user)
{
    folders.emplace_back (folder, user);
}

juce::String InUseGuard::keptBy (const juce::File& file) const
{
    if (const auto found = uses.find (file.getFullPathName()); found != uses.end())
        for (const auto& [who, count] : found->second)
            if (count > 0)
                return who;
    for (const auto& [folder, user] : folders)
        if (file.isAChildOf (folder))
            return user;
    if (isMarkedInUse (file))
        return "another running Tamberlo uses it";
    return {};
}

bool InUseGuard::remove (const juce::File& file, const juce::String& why)
{
    // Only a file itself: never a folder, nor what a symbolic link points to.
    struct stat info;
    // `lstat` does not follow a symbolic link, so `unlink` below takes the link and not its
    // target. A missing file ends here too, without a log line.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode))
        return false;
    const auto name = nameOf (file);
    if (const auto user = keptBy (file); user.isNotEmpty())
    {
        log (tag, "kept " + name + " " + moment + " (" + why + "): " + user);
        return false;
    }
    if (::unlink (file.getFullPathName().toRawUTF8()) != 0)
    {
        log (tag, "couldn't delete " + name + " " + moment + " (" + why + ")");
        return false;
    }
    log (tag, "deleted " + name + " " + moment + ": " + why);
    deletedNames.add (name);
    return true;
}

bool InUseGuard::removeOwn (const juce::File& file, const juce::String& why, const juce::String& user, int ownUses)
{
    // All own uses go before the check, so only another holder can stop the deletion. `ownUses`
    // must not exceed what `user` holds: letGo stops at zero, but the loop below adds the full
    // number back.
    for (int i = 0; i < ownUses; ++i)
        letGo (file, user);
    const bool removed = remove (file, why);
    if (! removed)
        for (int i = 0; i < ownUses; ++i)
            keep (file, user);
    return removed;
}

juce::String InUseGuard::nameOf (const juce::File& file) const
{
    return file.isAChildOf (namesFrom) ? file.getRelativePathFrom (namesFrom) : file.getFullPathName();
}
}
