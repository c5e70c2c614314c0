/*
 * Walks the chosen folders depth first and gathers the regular files whose names the filter takes.
 * One walker serves the whole call, so its visited set and its counts span all chosen folders. A
 * file chosen directly skips the walk and is tested only for its kind and name.
 */
#include "library/FolderScan.h"
#include "core/ReadFile.h"
#include "core/TextBytes.h"
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace ombrex::FolderScan
{
namespace
{
struct Walker
{
    const std::function<bool (const juce::String&)>& take;
    Result result;
    // Device and inode name a folder whatever path or link led to it.
    std::set<std::pair<dev_t, ino_t>> visited;

    void folder (const std::string& path, int depth)
    {
        struct stat info
        {
        };
        // Marked before its contents are read, so a link back to a parent folder ends here.
        if (::stat (path.c_str(), &info) != 0 || ! visited.insert ({ info.st_dev, info.st_ino }).second)
            return;
        // A chosen folder has depth 0, so with a limit of 64 the first folder left out is at depth
        // 65.
        if (depth > maxDepth)
        {
            ++result.tooDeep;
            return;
        }
        DIR* dir = ::opendir (path.c_str());
        if (dir == nullptr)
        {
            if (result.unopenedFolders++ == 0)
                result.unopenedReason = std::strerror (errno);
            return;
        }
        // The names are gathered and the folder closed before going deeper, so a deep tree doesn't
        // hold one open folder per level.
        std::vector<std::string> names;
        while (auto* entry = ::readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (dir);
        // readdir promises no order; sorting by bytes makes the walk repeatable.
        std::sort (names.begin(), names.end());

        for (const auto& name : names)
        {
            const auto child = path + "/" + name;
            // stat follows links, so a link counts as what it points to and a dangling one is
            // passed over.
            if (::stat (child.c_str(), &info) != 0)
                continue;
            const bool validName = TextBytes::isWellFormedUTF8 ((const uint8_t*) name.data(), name.size());
            if (S_ISDIR (info.st_mode))
            {
                if (validName)
                    folder (child, depth + 1);
            }
            else if (S_ISREG (info.st_mode))
            {
                // The extension is ASCII even when the rest of the name is not.
                const auto text = validName ? juce::String::fromUTF8 (name.data(), (int) name.size())
                                            : TextBytes::fromLatin1 ((const uint8_t*) name.data(), name.size());
                if (! take (text))
                    continue;
                if (validName)
                    result.files.add (juce::File (juce::String::fromUTF8 (child.data(), (int) child.size())));
                else
                    ++result.unreadableNames;
            }
        }
    }
};
}

Result regularFiles (const juce::Array<juce::File>& chosen, const std::function<bool (const juce::String&)>& take)
{
    Walker walker { take, {}, {} };
    for (const auto& f : chosen)
    {
        if (f.isDirectory())
            walker.folder (f.getFullPathName().toStdString(), 0);
        else if (isRegularFile (f) && take (f.getFileName()))
            walker.result.files.add (f);
    }
    // A member isn't moved out by a plain return, so the move is spelled out to save a copy.
    return std::move (walker.result);
}
}
