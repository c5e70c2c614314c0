/*
 * Keeps a private folder of preview files within a size cap, deleting only files whose names are
 * in its record. prepare() creates or checks the folder, record() adds a name before the file is
 * written, and trim() later deletes the oldest recorded files. record() and trim() each hold a
 * Record through their whole read, change and rewrite, so its file lock keeps two callers from
 * losing each other's names. Failure is reported as a sentence by prepare() and as false by
 * record(), while trim() just returns.
 */
#include "library_ui/PreviewCache.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PreviewCache
{
namespace
{
constexpr const char* recordName = "cached.txt";

/** The record, opened and locked for as long as this lives. */
class Record
{
public:
    // flock waits until another holder closes the file, and the lock belongs to this one open, so
    // threads of one process exclude each other too. A thread that opened a second Record on the
    // same folder while its first still lives would wait for ever. O_CLOEXEC keeps a started
    // program from inheriting the descriptor, and the lock with it.
    explicit Record (const juce::File& folder)
        : fd (::open (folder.getChildFile (recordName).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      0600))
    {
        if (fd >= 0 && ::flock (fd, LOCK_EX) != 0)
        {
            ::close (fd);
            fd = -1;
        }
    }
    ~Record()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Record (const Record&) = delete;
    Record& operator= (const Record&) = delete;

    bool isOpen() const noexcept { return fd >= 0; }

    juce::StringArray names()
    {
        std::string text;
        char block[4096];
        ::lseek (fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read (fd, block, sizeof (block))) > 0;)
            text.append (block, (size_t) n);
        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (text.data(), (int) text.size()));
        lines.removeEmptyStrings();
        return lines;
    }

    bool replace (const juce::StringArray& names)
    {
        const auto text = names.joinIntoString ("\n") + (names.isEmpty() ? "" : "\n");
        const auto* bytes = text.toRawUTF8();
        const auto size = std::strlen (bytes);
        // After names() the offset is at the old end, and truncating doesn't move it; without the
        // seek the text would land behind a run of zero bytes.
        if (::ftruncate (fd, 0) != 0 || ::lseek (fd, 0, SEEK_SET) != 0)
            return false;
        return ::write (fd, bytes, size) == (ssize_t) size;
    }

private:
    int fd = -1;
};

/// A plain name of a file directly in the folder, as the cache writes them.
bool isOwnName (const juce::String& name)
{
    // getChildFile takes a leading "/" or "~" as an absolute path, and ".." begins with a dot, so
    // names of these forms are refused.
    return name.isNotEmpty() && name != recordName && ! name.startsWithChar ('.') && ! name.containsAnyOf ("/\\~");
}
}

juce::File folder()
{
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // A relative value is to be ignored, as the base directory rules say.
    const auto base = cacheHome.startsWithChar ('/')
        ? juce::File (cacheHome)
        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile ("Ombrex previews");
}

juce::String prepare (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto* raw = path.toRawUTF8();
    struct stat info
    {
    };
    // lstat reports on a link itself rather than its target, which the symbolic link test below
    // depends on.
    if (::lstat (raw, &info) != 0)
    {
        if (errno != ENOENT)
            return "The preview cache \"" + path + "\" can't be used (" + juce::String (std::strerror (errno)) + ").";
        // The cache home is made private too when it is missing, as the base directory rules say.
        const auto parent = folder.getParentDirectory();
        if (! parent.isDirectory())
        {
            ::mkdir (parent.getFullPathName().toRawUTF8(), 0700);
            if (! parent.isDirectory() && ! parent.createDirectory())
                return "Couldn't make the cache folder \"" + parent.getFullPathName() + "\".";
        }
        // EEXIST is accepted because another thread or process may have made the folder in
        // between; the lstat that follows feeds the same checks either way.
        if (::mkdir (raw, 0700) != 0 && errno != EEXIST)
            return "Couldn't make the preview cache \"" + path + "\" (" + juce::String (std::strerror (errno)) + ").";
        if (::lstat (raw, &info) != 0)
            return "Couldn't make the preview cache \"" + path + "\".";
    }
    if (S_ISLNK (info.st_mode))
        return "The preview cache \"" + path + "\" is a symbolic link, so Tamberlo doesn't use it.";
    if (! S_ISDIR (info.st_mode))
        return "The preview cache \"" + path + "\" is not a folder, so Tamberlo doesn't use it.";
    if (info.st_uid != ::geteuid())
        return "The preview cache \"" + path + "\" belongs to another user, so Tamberlo doesn't use it.";
    // Mode 0755 & 0077 leaves 0055, so the folder is tightened; 0700 leaves 0 and needs no chmod.
    if ((info.st_mode & 0077) != 0 && ::chmod (raw, 0700) != 0)
        return "The preview cache \"" + path + "\" couldn't be made private (" + juce::String (std::strerror (errno)) + ").";
    return {};
}

bool record (const juce::File& folder, const juce::String& fileName)
{
    jassert (isOwnName (fileName));
    Record list (folder);
    if (! list.isOpen() || ! isOwnName (fileName))
        return false;
    auto names = list.names();
    if (names.contains (fileName))
        return true;
    names.add (fileName);
    return list.replace (names);
}

void trim (const juce::File& folder, juce::int64 capBytes, const juce::File& keep)
{
    Record list (folder);
    if (! list.isOpen())
        return;
    struct Entry
    {
        juce::String name;
        juce::int64 size;
        juce::int64 written;
    };
    std::vector<Entry> entries;
    juce::int64 total = 0;
    juce::StringArray kept;
    for (const auto& name : list.names())
    {
        struct stat info
        {
        };
        // Only regular files are the cache's: a link put in a recorded file's place is never followed.
        if (! isOwnName (name) || kept.contains (name)
            || ::lstat (folder.getChildFile (name).getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            continue;
        entries.push_back ({ name, (juce::int64) info.st_size, (juce::int64) info.st_mtime });
        total += (juce::int64) info.st_size;
        kept.add (name);
    }
    // Times are whole seconds, so equal ones keep the record's order. With a cap of 100 and files
    // of 60, 50 and 40, oldest first, deleting the 60 brings 150 down to 90 and the loop ends.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.written < b.written; });
    for (const auto& e : entries)
    {
        if (total <= capBytes)
            break;
        const auto file = folder.getChildFile (e.name);
        // The kept file still counts in the total, so the folder may stay above the cap.
        if (file == keep)
            continue;
        // A file that can't be deleted stays in the total and in the record, so a later trim tries
        // it again.
        if (::unlink (file.getFullPathName().toRawUTF8()) == 0)
        {
            total -= e.size;
            kept.removeString (e.name);
        }
    }
    // Written after the deletions: if the program stops in between, the record lists files that
    // are gone, and the next trim drops them.
    list.replace (kept);
}
}
