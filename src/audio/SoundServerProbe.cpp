#include "audio/SoundServerProbe.h"
#include "core/LibraryCall.h"
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <utility>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    constexpr int helperFd = 3;
    // Put where it keeps its close-on-exec flag when moved to the helper's descriptor.
    if (ends[1] == helperFd)
    {
        const int moved = ::fcntl (ends[1], F_DUPFD_CLOEXEC, helperFd + 1);
        ::close (ends[1]);
        ends[1] = moved;
        if (moved < 0)
        {
            ::close (ends[0]);
            return running;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    ::posix_spawn_file_actions_adddup2 (&actions, ends[1], helperFd);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, helperFd + 1);
    // Signals this process blocks or handles are the helper's own again.
    sigset_t none, standard;
    sigemptyset (&none);
    sigemptyset (&standard);
    for (int s : { SIGINT, SIGTERM, SIGALRM, SIGPIPE, SIGCHLD })
        sigaddset (&standard, s);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setsigdefault (&attributes, &standard);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto parent = std::to_string ((long) ::getpid());
    char* arguments[] { const_cast<char*> (helperFile.c_str()), const_cast<char*> (parent.c_str()), nullptr };
    pid_t pid = -1;
    const int spawned = ::posix_spawn (&pid, helperFile.c_str(), &actions, &attributes, arguments, environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    ::close (ends[1]);
    if (spawned != 0)
    {
        ::close (ends[0]);
        return running;
    }
    running.pid = pid;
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
        pid = std::exchange (other.pid, -1);
        readEnd = std::exchange (other.readEnd, -1);
        startedAt = other.startedAt;
        deadline = other.deadline;
        known = std::exchange (other.known, std::nullopt);
    }
    return *this;
}

void SoundServerProbe::Running::end()
{
    if (pid <= 0)
        return;
    // Nobody waits for its answer any more.
    ::kill (pid, SIGKILL);
    ::close (readEnd);
    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    pid = -1;
    readEnd = -1;
}

SoundServerProbe::Answer SoundServerProbe::Running::answerUnless (int stop)
{
    if (known.has_value())
        return *known;
    if (pid <= 0)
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
        ::kill (pid, SIGKILL);
    // Ended, or killed just now (a process waiting on a socket goes at once): collect it.
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid (pid, &status, 0)) < 0 && errno == EINTR)
    {
    }
    pid = -1;
    if (! ended)
        return *(known = Answer::silent);
    return *(known = waited < 0 ? Answer::failed : answerFor (status));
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
