/*
 * Holds an exclusive flock on a file named .lock in the folder for as long as the object lives.
 * The constructor first checks that the path is a folder it can write to. A failed step leaves the
 * state at unwritable with the system's reason, except that a lock held elsewhere gives inUse.
 */
#include "library/DataFolderLock.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

DataFolderLock::DataFolderLock (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info
    {
    };
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        why = std::strerror (errno);
        return;
    }
    if (! S_ISDIR (info.st_mode))
    {
        why = std::strerror (ENOTDIR);
        return;
    }
    // A folder that only lets us read would take the lock and then fail every save.
    if (::access (path.toRawUTF8(), W_OK | X_OK) != 0)
    {
        why = std::strerror (errno);
        return;
    }
    fd = ::open (folder.getChildFile (".lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        why = std::strerror (errno);
        return;
    }
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Kept first, because close may change errno.
        const int error = errno;
        ::close (fd);
        fd = -1;
        if (error == EWOULDBLOCK)
            state = State::inUse;
        else
            why = std::strerror (error);
        return;
    }
    state = State::locked;
}

DataFolderLock::~DataFolderLock()
{
    // Negative unless the lock was taken.
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}
