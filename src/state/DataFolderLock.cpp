/*
 * Holds an exclusive flock on a ".lock" file in the folder for as long as the object lives.
 */
#include "state/DataFolderLock.h"
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DataFolderLock::DataFolderLock (const juce::File& folder)
{
    const auto path = folder.getChildFile (".lock").getFullPathName();
    fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB makes a second holder fail at once instead of waiting for the first.
    if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        // isLocked() reads the descriptor, so it must go back to -1 when the lock was refused.
        fd = -1;
    }
}

DataFolderLock::~DataFolderLock()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}
