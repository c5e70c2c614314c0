// Reading files that may be anything: FIFOs, device nodes, folders, huge or missing files.
#include "core/ReadFile.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One folder with a sample of each kind of file a reader may meet. The members are just paths
// until the constructor creates what they name, and the destructor removes the folder again.
struct HostileFolder
{
    HostileFolder()
    {
        // Must come first, as everything below is created inside this folder.
        folder.createDirectory();
        small.replaceWithText ("hello");
        empty.create();
        ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644);
        ::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8());
        ::symlink ("/nowhere/at/all", dangling.getFullPathName().toRawUTF8());
        // A folder with a playlist's extension, so the name alone can't tell that it is no file.
        sub.createDirectory();
        // Four gigabytes that take no room on the disk.
        if (auto out = juce::FileOutputStream (huge); out.openedOk())
            out.setPosition ((juce::int64) 4 << 30), out.writeByte (1);
        // Just the size matters, not the contents: 1 << 20 is 1,048,576 bytes, exactly the limit
        // the test passes to readWholeFile().
        juce::MemoryBlock atLimit (1 << 20);
        exact.replaceWithData (atLimit.getData(), atLimit.getSize());
    }
    // deleteRecursively() does not follow symbolic links by default, so the links go and /dev/zero
    // is left alone.
    ~HostileFolder() { folder.deleteRecursively(); }

    // Declared before the other paths because their initialisers use it. The process id and
    // getNonexistentChildFile() keep runs side by side out of each other's folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tamberlo-read-" + juce::String ((int) ::getpid()), "", false);
    juce::File small = folder.getChildFile ("small.txt"), empty = folder.getChildFile ("empty.txt"),
               fifo = folder.getChildFile ("fifo.crate"), zero = folder.getChildFile ("zero.crate"),
               dangling = folder.getChildFile ("dangling.xml"), sub = folder.getChildFile ("folder.m3u"),
               huge = folder.getChildFile ("huge.xml"), exact = folder.getChildFile ("exact.bin"),
               missing = folder.getChildFile ("missing.json");
};
}

// Before, a FIFO blocked the reading thread in open() for good and a link to /dev/zero was
// read until the memory ran out; such a test hangs or dies rather than fails.
TEST (ReadFile, FifoDeviceFolderAndHugeFilesAreRefusedWithTheirReason)
{
    HostileFolder h;
    struct Case
    {
        juce::File file;
        // Empty means the read must succeed.
        juce::String problem;
        size_t bytes;
    };
    // The limit is inclusive: exact.bin, at 1,048,576 bytes, is read whole, while huge.xml, at
    // 4,294,967,297, is refused.
    const Case cases[] = {
        { h.small, {}, 5 },
        { h.empty, {}, 0 },
        { h.exact, {}, 1u << 20 },
        { h.fifo, "it is not a regular file", 0 },
        { h.zero, "it is not a regular file", 0 },
        { h.sub, "it is a folder", 0 },
        { h.dangling, "No such file or directory", 0 },
        { h.missing, "No such file or directory", 0 },
        { h.huge, "it is larger than 1 MB", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // Starts with 9 bytes so that stale content shows: a refused read must leave 0, and
        // "hello" must replace them and give 5, not 14.
        juce::MemoryBlock bytes ("left over", 9);
        EXPECT_EQ (ombrex::readWholeFile (c.file, 1 << 20, bytes), c.problem);
        EXPECT_EQ (bytes.getSize(), c.bytes);

        juce::String problem;
        auto stream = ombrex::openForReading (c.file, &problem);
        // openForReading() is given no size limit, so the huge file opens although readWholeFile()
        // refuses it.
        const bool regular = c.problem.isEmpty() || c.file == h.huge;
        EXPECT_EQ (stream != nullptr, regular);
        EXPECT_EQ (problem, regular ? juce::String() : c.problem);
        EXPECT_EQ (ombrex::isRegularFile (c.file), regular);
    }
}

TEST (ReadFile, StreamsReadSeekAndDecodeTextAsTheFrameworkDoes)
{
    HostileFolder h;
    auto stream = ombrex::openForReading (h.small);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), 5);
    char buffer[8] {};
    // Asking for 8 bytes of a 5-byte file gives a short read of 5, not an error.
    EXPECT_EQ (stream->read (buffer, 8), 5);
    EXPECT_TRUE (stream->isExhausted());
    // Seeking back must work after the end was reached. From position 1, two bytes of "hello" are
    // "el", and the position becomes 3.
    ASSERT_TRUE (stream->setPosition (1));
    EXPECT_EQ (stream->read (buffer, 2), 2);
    EXPECT_EQ (juce::String (buffer, 2), "el");
    EXPECT_EQ (stream->getPosition(), 3);

    // UTF-16 with a byte-order mark, as a collection written on another system may be.
    const auto utf16 = h.folder.getChildFile ("utf16.xml");
    // ff fe marks little-endian UTF-16; the three pairs after it are "o", "k" and U+00E9.
    const uint8_t bytes[] = { 0xff, 0xfe, 'o', 0, 'k', 0, 0xe9, 0 };
    utf16.replaceWithData (bytes, sizeof (bytes));
    // Starts non-empty, so the check below shows that a successful read clears it.
    juce::String problem = "unset";
    EXPECT_EQ (ombrex::readWholeText (utf16, 1024, &problem), utf16.loadFileAsString());
    EXPECT_TRUE (problem.isEmpty());
    EXPECT_TRUE (ombrex::readWholeText (h.fifo, 1024, &problem).isEmpty());
    EXPECT_EQ (problem, "it is not a regular file");
}

TEST (ReadFile, UnreadableFileNamesThePermission)
{
    // Root bypasses the permission bits, so the read would succeed and the test would fail for no
    // fault of the reader.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    HostileFolder h;
    ASSERT_EQ (::chmod (h.small.getFullPathName().toRawUTF8(), 0), 0);
    juce::MemoryBlock bytes;
    EXPECT_EQ (ombrex::readWholeFile (h.small, 1024, bytes), "Permission denied");
}
