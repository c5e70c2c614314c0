/*
 * Replaces files by writing a new one beside the target and renaming it over the old, so the
 * target's name leads to either the old content or the new. replaceFile does this in one call;
 * with PartialFile the caller writes `partial` and then calls commit, without which the destructor
 * deletes it. InUseMark and isMarkedInUse meet only through an advisory flock on the file itself.
 */
#include "core/FileReplace.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrex
{
namespace
{
juce::String systemError()
{
    return juce::String (std::strerror (errno));
}

bool syncPath (const juce::File& f, int flags)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}
}

juce::String replaceFile (const juce::File& target, const void* data, size_t size, bool ownerOnly)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto& tempFile = temp.getFile();
    if (ownerOnly)
    {
        // Created private before any byte is written; the stream below keeps its mode.
        const int fd = ::open (tempFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return systemError();
        ::close (fd);
    }
    {
        // The inner scope closes the stream before the file is synced and renamed.
        juce::FileOutputStream out (tempFile);
        if (! out.openedOk())
            return out.getStatus().getErrorMessage();
        const bool written = out.write (data, size);
        out.flush();
        if (! written || out.getStatus().failed())
            return out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("the disk is full");
    }

    // Synced before the rename, or a crash could leave the target's name on content that never
    // reached the disk.
    if (! syncPath (tempFile, O_RDONLY))
        return "the new file could not be written to disk";

    if (std::rename (tempFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return systemError();

    // Makes the rename itself durable. The result is ignored because the target has already been
    // replaced.
    syncPath (target.getParentDirectory(), O_RDONLY | O_DIRECTORY);
    return {};
}

// The same folder keeps the rename within one file system, and the random part keeps two writers
// of one target apart.
PartialFile::PartialFile (const juce::File& t)
    : target (t), partial (t.getSiblingFile ("." + t.getFileNameWithoutExtension() + "."
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                             + ".partial" + t.getFileExtension()))
{
}

PartialFile::~PartialFile()
{
    if (! committed)
        partial.deleteFile();
}

bool PartialFile::commit()
{
    // A rename only: the framework's move would copy and delete when the rename fails.
    committed = std::rename (partial.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! committed)
    {
        // Read before deleteFile, whose own system calls may change errno.
        failure = systemError();
        partial.deleteFile();
    }
    return committed;
}

// The lock is shared, so several marks can hold one file at once. If the file can't be opened, no
// mark is set.
InUseMark::InUseMark (const juce::File& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    if (fd >= 0)
        ::flock (fd, LOCK_SH);
}

InUseMark::~InUseMark()
{
    if (fd >= 0)
        ::close (fd);
}

bool isMarkedInUse (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A lock belongs to its open descriptor, so a mark held by this same process is seen too. If
    // the exclusive lock is granted, the close releases it.
    const bool marked = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd);
    return marked;
}

juce::File setAsideDamaged (const juce::File& file, const juce::String& what)
{
    // Two files set aside within one second still get different names, as a number is added when
    // the name is taken.
    const auto aside = file.getParentDirectory().getNonexistentChildFile (
        what + " damaged " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S"), file.getFileExtension(), false);
    // A rename only: the framework's move would copy and delete when the rename fails.
    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return {};
    return aside;
}
}
