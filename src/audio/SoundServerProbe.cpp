#include "audio/SoundServerProbe.h"
#include "core/ChildProcess.h"
#include "core/LibraryCall.h"
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string helperBesideProgram()
{
    char path[PATH_MAX];
    const auto n = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
    if (n <= 0)
        return SoundServerProbe::helperName;
    const std::string program (path, (size_t) n);
    const auto slash = program.rfind ('/');
    return (slash == std::string::npos ? std::string() : program.substr (0, slash + 1)) + SoundServerProbe::helperName;
}

enum class Waited
{
    ended,
    timedOut,
    stopped
};

/// Waits until the pipe's write end is closed everywhere (the helper ended), at most until
/// `end`, and only while `stop` (when not -1) can't be read.
Waited waitForEnd (int readEnd, std::chrono::steady_clock::time_point end, int stop)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return Waited::timedOut;
        pollfd ready[] { { readEnd, POLLIN, 0 }, { stop, POLLIN, 0 } };
        const int n = ::poll (ready, stop >= 0 ? 2 : 1, (int) std::min<long long> (left, INT_MAX));
        if (n < 0 && errno != EINTR)
            return Waited::timedOut;
        if (n <= 0)
            continue;
        if (stop >= 0 && ready[1].revents != 0)
            return Waited::stopped;
        if (ready[0].revents != 0)
        {
            char byte;
            const auto got = ::read (readEnd, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                return Waited::ended;
        }
    }
}

SoundServerProbe::Answer answerFor (int status)
{
    using Answer = SoundServerProbe::Answer;
    if (! WIFEXITED (status))
        return Answer::failed;
    switch (WEXITSTATUS (status))
    {
        case SoundServerProbe::answersCode:
            return Answer::answers;
        case SoundServerProbe::noServerCode:
        case SoundServerProbe::noLibraryCode:
            return Answer::noServer;
        default:
            return Answer::failed;
    }
}
}

SoundServerProbe::SoundServerProbe()
    : SoundServerProbe (helperBesideProgram(), waitFromSetting (std::getenv ("OMBREX_SOUND_SERVER_WAIT")))
{
}

SoundServerProbe::SoundServerProbe (std::string helper, int wait) : helperFile (std::move (helper)), waitMs (wait) {}

int SoundServerProbe::millisecondsFromSetting (const char* setting, int standardMs)
{
    if (setting == nullptr || *setting == 0)
        return standardMs;
    char* end = nullptr;
    const double seconds = std::strtod (setting, &end);
    if (end == setting || *end != 0 || ! std::isfinite (seconds) || seconds <= 0.0 || seconds > 86400.0)
        return standardMs;
    return std::max (1, (int) std::lround (seconds * 1000.0));
}

const char* SoundServerProbe::describe (Answer answer)
{
    switch (answer)
    {
        case Answer::answers:
            return "answers";
        case Answer::noServer:
            return "no server runs";
        case Answer::silent:
            return "doesn't answer";
        case Answer::failed:
            return "the check failed";
        case Answer::unchecked:
            return "couldn't be checked";
    }
    return "";
}

SoundServerProbe::Running SoundServerProbe::start() const
{
    Running running;
    running.startedAt = std::chrono::steady_clock::now();
    running.deadline = running.startedAt + std::chrono::milliseconds (waitMs);
    running.known = Answer::unchecked;
    if (::access (helperFile.c_str(), X_OK) != 0)
        return running;
    // The helper holds the pipe's write end and nothing else of this process (not even
    // standard output, where the JACK library writes its complaints): the read end sees
    // the end of the pipe when it ends, however it ends.
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return running;
    ChildProcess::Options options;
    options.program = helperFile;
    options.arguments = { std::to_string ((long) ::getpid()) };
    options.descriptors = { { ends[1], 3 } };
    options.name = "probe";
    std::string error;
    auto child = ChildProcess::start (options, error);
    ::close (ends[1]);
    if (child == nullptr)
    {
        ::close (ends[0]);
        return running;
    }
    running.child = std::move (child);
    running.readEnd = ends[0];
    running.known.reset();
    return running;
}

SoundServerProbe::Running::~Running()
{
    end();
}

SoundServerProbe::Running::Running (Running&& other) noexcept
{
    *this = std::move (other);
}

SoundServerProbe::Running& SoundServerProbe::Running::operator= (Running&& other) noexcept
{
    if (this != &other)
    {
        end();
        child = std::move (other.child);
        readEnd = std::exchange (other.readEnd, -1);
        startedAt = other.startedAt;
        deadline = other.deadline;
        known = std::exchange (other.known, std::nullopt);
    }
    return *this;
}

void SoundServerProbe::Running::end()
{
    if (child == nullptr)
        return;
    // Nobody waits for its answer any more: ended by its id, reaped as it goes.
    child.reset();
    ::close (readEnd);
    readEnd = -1;
}

SoundServerProbe::Answer SoundServerProbe::Running::answerUnless (int stop)
{
    if (known.has_value())
        return *known;
    if (child == nullptr)
        return *(known = Answer::unchecked);
    Waited wait = Waited::timedOut;
    {
        // The helper waits inside the JACK library: a stopped server holds it, and this with it.
        const ombrex::LibraryCall held ("the wait for the JACK server's answer");
        wait = waitForEnd (readEnd, deadline, stop);
    }
    if (wait == Waited::stopped)
    {
        end();
        return *(known = Answer::unchecked);
    }
    const bool ended = wait == Waited::ended;
    ::close (readEnd);
    readEnd = -1;
    if (! ended)
        child->end();
    // Ended, or killed just now (a process waiting on a socket goes at once): collect it.
    const bool reaped = child->reap (3000);
    const int status = child->status();
    child.reset();
    if (! ended)
        return *(known = Answer::silent);
    return *(known = reaped ? answerFor (status) : Answer::failed);
}

namespace
{
struct Ahead
{
    std::mutex lock;
    std::optional<SoundServerProbe::Running> probe;
};

// Function-local and destroyed at the exit: a probe nobody took is waited for (within its
// wait) or ended then.
Ahead& ahead()
{
    static Ahead store;
    return store;
}
}

void SoundServerProbe::startAhead (const SoundServerProbe& probe)
{
    auto running = probe.start();
    const std::lock_guard<std::mutex> hold (ahead().lock);
    ahead().probe = std::move (running);
}

SoundServerProbe::Answer SoundServerProbe::askUsingAhead (int freshMs)
{
    std::optional<Running> taken;
    {
        const std::lock_guard<std::mutex> hold (ahead().lock);
        taken.swap (ahead().probe);
    }
    if (taken.has_value() && std::chrono::steady_clock::now() - taken->began() < std::chrono::milliseconds (freshMs))
        return taken->answer();
    return SoundServerProbe().ask();
}
