// Downloads into files through ".part" files; blocking, worker threads only.
#include "online/CatalogueHttp.h"
#include "online/CatalogueJson.h"
#include "core/ThreadNames.h"
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrex::OnlineMusic
{
juce::String stalledText (const juce::String& host, juce::int64 received)
{
    return (host.isNotEmpty() ? host : juce::String ("The server")) + " stopped sending after " + byteCountText (received)
        + ", so the download was stopped.";
}

namespace
{
constexpr int blockBytes = 65536;

/** Ends a download that stalls: one that receives fewer than stallBytes in stallMs (nothing
    at all, or a trickle of a few bytes a second, as the web stream's own limit counts it).
    A thread of its own looks at what arrived a few times a second and cancels the reply's
    stream once it stalls, which ends a read waiting for bytes. Made and used on the
    download's thread. */
class StallWatch
{
public:
    StallWatch (detail::Reply& r, Clock c)
        : reply (r), clock (std::move (c)), started (clock()), thread ([this] {
              ombrex::nameThisThread ("stall watch");
              run();
          })
    {
    }

    ~StallWatch()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = true;
        }
        woken.notify_all();
        thread.join();
    }

    void received (juce::int64 bytes)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const double now = clock();
        // Arrivals a tenth of a second apart share an entry: a fast download keeps few.
        if (! arrivals.empty() && now - arrivals.back().first < 100.0)
            arrivals.back().second += bytes;
        else
            arrivals.emplace_back (now, bytes);
    }

    /// Whether it cancelled the stream, or the download has stalled by now.
    bool stalled()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return fired || stalledNow();
    }

    /// Whether bytes came slower than the stall's pace over the time it has watched (at
    /// most stallMs): what a body that broke off by itself was doing then.
    bool slow()
    {
        const std::lock_guard<std::mutex> guard (lock);
        const double now = clock();
        const double watched = std::min (now - started, stallMs);
        return watched > 0.0 && (double) bytesSince (now - stallMs) * stallMs < (double) stallBytes * watched;
    }

private:
    detail::Reply& reply;
    Clock clock;
    std::mutex lock;
    std::condition_variable woken;
    const double started;
    std::deque<std::pair<double, juce::int64>> arrivals; ///< (time, bytes), oldest first
    bool finished = false, fired = false;
    std::thread thread; // last: it starts once everything above is ready

    /// Bytes that arrived after `from`; older arrivals are let go (under the lock).
    juce::int64 bytesSince (double from)
    {
        while (! arrivals.empty() && arrivals.front().first <= from)
            arrivals.pop_front();
        juce::int64 bytes = 0;
        for (const auto& a : arrivals)
            bytes += a.second;
        return bytes;
    }

    bool stalledNow()
    {
        const double now = clock();
        return now - started >= stallMs && bytesSince (now - stallMs) < stallBytes;
    }

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (! woken.wait_for (guard, std::chrono::milliseconds (100), [this] { return finished; }))
            if (stalledNow())
            {
                fired = true;
                reply.cancel();
                return;
            }
    }
};

Clock steadyOr (const Clock& clock)
{
    return clock ? clock : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); });
}

juce::String megabytes (juce::int64 bytes)
{
    return juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB";
}

/** A ".part" file this download owns. It is created exclusively and locked while it is
    written, so two downloads never write one file; a ".part" left by a download that ended
    without cleaning up carries no lock and may be taken over. The final rename and the
    removal after a failure happen while the lock is held. */
class PartFile
{
public:
    enum class Claim
    {
        reserved, ///< this download owns the file now
        busy,     ///< another download writes it
        failed    ///< it cannot be created
    };

    explicit PartFile (juce::File f) : file (std::move (f)) {}
    PartFile (const PartFile&) = delete;
    PartFile& operator= (const PartFile&) = delete;

    ~PartFile()
    {
        if (fd >= 0)
            discard();
    }

    Claim reserve (bool takeOverLeftover)
    {
        const auto* path = file.getFullPathName().toRawUTF8();
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const int created = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (created >= 0)
            {
                if (::flock (created, LOCK_EX | LOCK_NB) == 0)
                    return fd = created, Claim::reserved;
                // Taken over by another download in the instant between creating and locking.
                ::close (created);
                return Claim::busy;
            }
            if (errno != EEXIST)
                return Claim::failed;
            if (! takeOverLeftover)
                return Claim::busy;

            const int existing = ::open (path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (existing < 0)
            {
                if (errno == ENOENT)
                    continue; // finished or removed meanwhile: try to create it again
                return Claim::failed;
            }
            if (::flock (existing, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (existing);
                return Claim::busy;
            }
            // Locked: still the file under that name (not renamed into place meanwhile)?
            struct stat opened
            {
            }, named {};
            if (::fstat (existing, &opened) == 0 && ::stat (path, &named) == 0 && opened.st_dev == named.st_dev
                && opened.st_ino == named.st_ino && S_ISREG (opened.st_mode) && ::ftruncate (existing, 0) == 0)
                return fd = existing, Claim::reserved;
            ::close (existing);
        }
        return Claim::busy;
    }

    bool write (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            bytes += written;
            size -= (size_t) written;
        }
        return true;
    }

    bool flushToDisk() { return ::fsync (fd) == 0; }

    /// Moves the file onto the target (replacing it atomically) and lets go of it.
    bool moveTo (const juce::File& target)
    {
        const bool moved = ::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        ::close (fd);
        fd = -1;
        return moved;
    }

    /// Removes the file and lets go of it.
    void discard()
    {
        ::unlink (file.getFullPathName().toRawUTF8());
        ::close (fd);
        fd = -1;
    }

private:
    juce::File file;
    int fd = -1;
};

// A child by plain name: the framework's own child look-up reads a leading "~" as a home folder.
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + "/" + name);
}

/// Makes a folder and the ones above it. Downloads that begin together may make the same new
/// folders at once, and the framework gives up on a folder when a level above it appeared
/// meanwhile: each try gets at least one level further.
void makeFolder (const juce::File& folder)
{
    for (int attempt = 0; attempt < 32 && ! folder.isDirectory(); ++attempt)
        folder.createDirectory();
}

juce::File partFileFor (const juce::File& target)
{
    return childOf (target.getParentDirectory(), target.getFileName() + ".part");
}

juce::String fileExtension (const juce::String& format)
{
    const auto cleaned =
        format.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").substring (0, 10);
    return cleaned.isNotEmpty() ? cleaned : juce::String ("mp3");
}

/// Streams the reply into the reserved part file and moves it onto the target. A body that
/// reaches byteLimit ends there and is kept; one longer than tooLarge (when above 0) fails,
/// and one announced longer, or longer than the free space, fails before any byte is written;
/// so does one whose exchange was stopped ("Cancelled"), however much had arrived.
void receive (detail::Reply& reply, PartFile& part, const juce::File& target, juce::int64 byteLimit, const Clock& clock,
              juce::int64 tooLarge = 0, const Progress& progress = {})
{
    const auto announced = reply.announcedLength();
    if (tooLarge > 0 && announced > tooLarge)
        throw OnlineMusicError ("The file is larger than " + juce::String (tooLarge >> 20) + " MB.");
    const auto needed = byteLimit > 0 && announced > byteLimit ? byteLimit : announced;
    const auto room = target.getParentDirectory().getBytesFreeOnVolume();
    if (needed > 0 && room > 0 && needed > room)
        throw OnlineMusicError ("The file needs " + megabytes (needed) + " but the disk has only " + megabytes (room) + " free.");

    StallWatch watch (reply, steadyOr (clock));
    juce::HeapBlock<char> block (blockBytes);
    juce::int64 total = 0;
    bool stoppedAtLimit = false;
    // A read waits until its block is full: a byte at a time while bytes come slowly, so
    // that each is seen arriving (and shown), larger blocks while they come quickly.
    int want = 1;
    for (;;)
    {
        if (reply.exhausted())
            break;
        reply.checkNotStopped();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const int n = reply.read (block.get(), want);
        if (n < 0)
            break;
        if (n == 0)
        {
            if (reply.exhausted())
                break;
            continue;
        }
        watch.received (n);
        want = juce::Time::getMillisecondCounterHiRes() - started < 250 ? std::min (want * 2, blockBytes) : 1;
        if (! part.write (block.get(), (size_t) n))
            throw OnlineMusicError ("Couldn't save the download (disk full?).");
        total += n;
        if (progress)
            progress (total, announced);
        if (tooLarge > 0 && total > tooLarge)
            throw OnlineMusicError ("The file is larger than " + juce::String (tooLarge >> 20) + " MB.");
        if (byteLimit > 0 && total >= byteLimit)
        {
            stoppedAtLimit = true;
            break;
        }
    }
    // A body that broke off is a failure, never a shorter file. One that stalled (or that
    // the web stream gave up on for coming too slowly) says how far it came.
    if (! stoppedAtLimit)
    {
        reply.checkNotStopped();
        if (reply.brokeOff (total) && (watch.stalled() || watch.slow()))
            throw OnlineMusicError (stalledText (reply.hostName(), total));
        reply.checkComplete (total);
    }
    if (total == 0)
        throw OnlineMusicError ("The download was empty.");
    if (! part.flushToDisk())
        throw OnlineMusicError ("Couldn't save the download (disk full?).");
    // A stop cuts the stream, and a body read up to a cut can look whole (one without a
    // length, or stopped at the byte limit): once stopped, nothing is moved into place.
    reply.checkNotStopped();
    if (! part.moveTo (target))
        throw OnlineMusicError ("Couldn't save " + target.getFileName());
}
}

void download (const juce::String& url, const juce::File& target, juce::int64 byteLimit, const web::Stop* stop, int timeoutMs,
               const Clock& clock)
{
    auto reply = detail::open (detail::addressOf (url), false, timeoutMs, {}, stop);

    const auto folder = target.getParentDirectory();
    makeFolder (folder);
    PartFile part (partFileFor (target));
    if (part.reserve (true) != PartFile::Claim::reserved)
        throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());
    receive (reply, part, target, byteLimit, clock);
}

juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder, const web::Stop* stop, juce::int64 maxBytes,
                          const Clock& clock, const Progress& progress)
{
    if (track.downloadURL.isEmpty())
        throw OnlineMusicError ("The artist doesn't allow downloads of this track.");

    auto reply = detail::open (detail::addressOf (track.downloadURL), false, 30000, {}, stop);

    makeFolder (folder);
    const auto base = downloadBaseName (track);
    const auto extension = "." + fileExtension (track.format);
    for (int n = 1; n < 10000; ++n)
    {
        const auto candidate = childOf (folder, n == 1 ? base + extension : base + " " + juce::String (n) + extension);
        if (candidate.exists())
            continue;
        PartFile part (partFileFor (candidate));
        const auto claim = part.reserve (false);
        if (claim == PartFile::Claim::failed)
            break;
        if (claim == PartFile::Claim::busy)
            continue;
        // Another download may have moved its file into place just before the reservation.
        if (candidate.exists())
            continue;
        receive (reply, part, candidate, 0, clock, maxBytes, progress);
        return candidate;
    }
    throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());
}
}
