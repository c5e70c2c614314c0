/*
 * Opens paths without waiting on special nodes, accepts only regular files and reads them whole up
 * to a limit. The type is checked on the opened descriptor and not on the path, so replacing the
 * path afterwards can't change what is read. openForReading hands that stream to its caller, while
 * readWholeFile drains it into memory for readWholeText to decode. Failures travel as short texts,
 * and an empty text from readWholeFile means success.
 */
#include "core/ReadFile.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrex
{
namespace
{
juce::String systemError (int code)
{
    return juce::String (std::strerror (code));
}

/** A regular file read through its descriptor. The length is the one the file had when
    it was opened, so a file that grows meanwhile can't move a reader's limit. */
class RegularFileStream final : public juce::InputStream
{
public:
    // Takes ownership of the descriptor, which the destructor closes.
    RegularFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0)
            return false;
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    // Loops until maxBytes are in, so a shorter count means the end of the file or an error, and
    // `failed` tells which. It doesn't stop at `length`: bytes appended since the open are
    // returned too, which readWholeFile needs to notice growth.
    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int total = 0;
        while (total < maxBytes)
        {
            const auto n = ::read (fd, out + total, (size_t) (maxBytes - total));
            // A signal that interrupts the call before it read anything is no failure; the read is
            // repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                failed = errno;
                break;
            }
            if (n == 0)
                break;
            total += (int) n;
        }
        position += total;
        return total;
    }

    int failed = 0; ///< the errno of a read that failed, else 0

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};

std::unique_ptr<RegularFileStream> openStream (const juce::File& file, juce::String* problem)
{
    const auto fail = [problem] (const juce::String& why) {
        if (problem != nullptr)
            *problem = why;
        return nullptr;
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail (systemError (errno));
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return fail (S_ISDIR (info.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    // Reads of a regular file never return early for want of data; clear the flag anyway.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<RegularFileStream> (fd, (juce::int64) info.st_size);
}

juce::String megabytes (juce::int64 bytes)
{
    // Rounds up: 1572864 bytes (1.5 MB) give "2 MB" and a single byte gives "1 MB".
    return juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB";
}
}

bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::unique_ptr<juce::InputStream> openForReading (const juce::File& file, juce::String* problem)
{
    return openStream (file, problem);
}

juce::String readWholeFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    juce::String problem;
    auto stream = openStream (file, &problem);
    if (stream == nullptr)
        return problem;
    const auto tooLarge = "it is larger than " + megabytes (maxBytes);
    if (stream->getTotalLength() > maxBytes)
        return tooLarge;

    // One byte past the limit tells a file that grew since it was opened from one that fits.
    const auto room = (size_t) stream->getTotalLength() + 1;
    // Filled apart from `bytes`, so a failure halfway leaves the caller's block empty.
    juce::MemoryBlock read (room);
    size_t filled = 0;
    for (;;)
    {
        if (filled == read.getSize())
        {
            if ((juce::int64) filled > maxBytes)
                return tooLarge;
            // Doubles the room, but never past maxBytes + 1. With a limit of 10, a file opened at
            // 3 bytes that keeps growing gets room for 4, 8, then 11 bytes; once 11 are filled,
            // the check above refuses it.
            read.setSize (std::min<size_t> (filled * 2, (size_t) maxBytes + 1));
        }
        // The stream's read takes an int, so one request is capped at 1 GiB.
        const int n = stream->read (static_cast<char*> (read.getData()) + filled,
                                    (int) std::min<size_t> (read.getSize() - filled, 1 << 30));
        // Tested before the count, because a read that failed partway still returns the bytes it
        // got first.
        if (stream->failed != 0)
            return systemError (stream->failed);
        if (n <= 0)
            break;
        filled += (size_t) n;
    }
    if ((juce::int64) filled > maxBytes)
        return tooLarge;
    read.setSize (filled);
    bytes = std::move (read);
    return {};
}

juce::String readWholeText (const juce::File& file, juce::int64 maxBytes, juce::String* problem)
{
    juce::MemoryBlock bytes;
    const auto why = readWholeFile (file, maxBytes, bytes);
    if (problem != nullptr)
        *problem = why;
    if (why.isNotEmpty())
        return {};
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}
}
