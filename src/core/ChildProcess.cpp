#include "core/ChildProcess.h"
#include "core/JuceBase.h"
#include "core/Log.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
void log (const std::string& text)
{
    ombrex::log ("children", juce::String (text));
}

/// A whole file of /proc (whose size reads as 0): empty when it can't be read.
std::string procFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::string systemTemporaryFolder()
{
    const char* tmp = std::getenv ("TMPDIR");
    return tmp != nullptr && *tmp == '/' ? std::string (tmp) : std::string ("/tmp");
}

/// A process's start time (clock ticks after boot, /proc/<id>/stat's 22nd field); 0 when it
/// doesn't exist.
unsigned long long startTime (pid_t pid)
{
    const auto text = juce::String (procFile ("/proc/" + std::to_string ((long) pid) + "/stat"));
    // The name (2nd field) may hold spaces and brackets: count from the last ")".
    const auto fields = juce::StringArray::fromTokens (text.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    // Fields from the 3rd (the state) on: the 22nd is at 19.
    return fields.size() > 19 ? (unsigned long long) fields[19].getLargeIntValue() : 0;
}

bool processExists (pid_t pid)
{
    return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
}

/// The leading number of `text` from `at`, and where it ends (npos: none).
unsigned long long numberAt (const std::string& text, size_t& at)
{
    const auto end = text.find_first_not_of ("0123456789", at);
    if (end == at || end == std::string::npos || text[end] != '-' || end - at > 19)
    {
        at = std::string::npos;
        return 0;
    }
    const auto number = std::stoull (text.substr (at, end - at));
    at = end + 1;
    return number;
}

std::vector<std::string> entriesOf (const std::string& folder)
{
    std::vector<std::string> names;
    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (auto* entry = ::readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (dir);
    }
    return names;
}

/// A real folder (not a link to one).
bool isFolder (const std::string& path)
{
    struct stat state
    {
    };
    return ::lstat (path.c_str(), &state) == 0 && S_ISDIR (state.st_mode);
}

/** The processes of this user by the TMPDIR they were started with (/proc/<id>/environ),
    read once: a child's own children keep the folder they were given. */
class FolderUsers
{
public:
    const std::vector<pid_t>& of (const std::string& folder)
    {
        if (! read)
            readAll();
        static const std::vector<pid_t> none;
        const auto found = users.find (folder);
        return found != users.end() ? found->second : none;
    }

private:
    void readAll()
    {
        read = true;
        for (const auto& name : entriesOf ("/proc"))
        {
            if (name.find_first_not_of ("0123456789") != std::string::npos)
                continue;
            const auto pid = (pid_t) std::atol (name.c_str());
            if (pid == ::getpid())
                continue;
            const auto variables = procFile ("/proc/" + name + "/environ");
            for (size_t at = 0; at < variables.size();)
            {
                auto end = variables.find ('\0', at);
                if (end == std::string::npos)
                    end = variables.size();
                if (variables.compare (at, 7, "TMPDIR=") == 0)
                    users[variables.substr (at + 7, end - at - 7)].push_back (pid);
                at = end + 1;
            }
        }
    }

    bool read = false;
    std::map<std::string, std::vector<pid_t>> users;
};

/** Children that could not be reaped within their bound (held inside the kernel): reaped
    whenever a child starts or goes, so none stays a zombie for the run. */
struct Stranded
{
    std::mutex lock;
    std::vector<pid_t> ids;

    void add (pid_t pid)
    {
        const std::lock_guard<std::mutex> hold (lock);
        ids.push_back (pid);
    }

    void reapEnded()
    {
        const std::lock_guard<std::mutex> hold (lock);
        ids.erase (std::remove_if (ids.begin(), ids.end(),
                                   [] (pid_t pid) {
                                       const auto done = ::waitpid (pid, nullptr, WNOHANG);
                                       return done == pid || (done < 0 && errno == ECHILD);
                                   }),
                   ids.end());
    }
};

Stranded& stranded()
{
    static Stranded store;
    return store;
}

/// The parent folder, made (private to this user) when missing; false when it is not a folder of this user's.
bool makeParent (const std::string& parent)
{
    if (::mkdir (parent.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat state
    {
    };
    return ::lstat (parent.c_str(), &state) == 0 && S_ISDIR (state.st_mode) && state.st_uid == ::geteuid();
}
}

std::string ChildProcess::parentFolder()
{
    return systemTemporaryFolder() + "/tamberlo-" + std::to_string ((unsigned long) ::geteuid());
}

std::unique_ptr<ChildProcess> ChildProcess::start (const Options& options, std::string& error)
{
    stranded().reapEnded();
    if (::access (options.program.c_str(), X_OK) != 0)
    {
        error = options.program + " can't be run: " + std::strerror (errno);
        return {};
    }

    // Each descriptor handed over is first copied above every number the child gets, so that
    // moving one to its number never overwrites another still to be moved (and a copy, unlike
    // a descriptor moved onto its own number, loses its close-on-exec flag in the move).
    int highest = 2;
    for (const auto& [mine, theirs] : options.descriptors)
        highest = std::max (highest, theirs);
    std::vector<int> copies;
    auto closeCopies = [&copies] {
        for (int c : copies)
            ::close (c);
    };
    for (const auto& [mine, theirs] : options.descriptors)
    {
        const int copy = ::fcntl (mine, F_DUPFD_CLOEXEC, highest + 1);
        if (copy < 0)
        {
            error = "no descriptor: " + std::string (std::strerror (errno));
            closeCopies();
            return {};
        }
        copies.push_back (copy);
    }

    std::string folder;
    const auto parent = options.temporaryParent.empty() ? parentFolder() : options.temporaryParent;
    if (makeParent (parent))
    {
        auto name = parent + "/" + std::to_string ((long) ::getpid()) + "-" + std::to_string (startTime (::getpid())) + "-"
            + options.name + "-XXXXXX";
        if (::mkdtemp (name.data()) != nullptr)
            folder = name;
    }
    if (folder.empty())
        log ("no temporary folder of its own for " + options.name + " in " + parent + ": " + std::strerror (errno));

    std::vector<std::string> variables;
    for (auto** v = environ; *v != nullptr; ++v)
        if (std::strncmp (*v, "OMBREX_PARENT_PID=", 18) != 0 && (folder.empty() || std::strncmp (*v, "TMPDIR=", 7) != 0))
            variables.emplace_back (*v);
    variables.push_back (std::string (parentVariable) + "=" + std::to_string ((long) ::getpid()));
    if (! folder.empty())
        variables.push_back ("TMPDIR=" + folder);
    std::vector<char*> environment;
    for (auto& v : variables)
        environment.push_back (v.data());
    environment.push_back (nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
    if (options.showOutput)
        posix_spawn_file_actions_adddup2 (&files, 2, 1);
    else
    {
        posix_spawn_file_actions_addopen (&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&files, 1, 2);
    }
    for (size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2 (&files, copies[i], options.descriptors[i].second);
    // Nothing else of this process's, even what it forgot to mark close-on-exec (closing a
    // number that is not open is no error here).
    for (int fd = 3; fd <= highest; ++fd)
        if (std::none_of (options.descriptors.begin(), options.descriptors.end(),
                          [fd] (const auto& d) { return d.second == fd; }))
            posix_spawn_file_actions_addclose (&files, fd);
    posix_spawn_file_actions_addclosefrom_np (&files, highest + 1);

    // Its own process group; every signal at its default and none blocked, whatever this
    // program set for its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> words { options.program };
    words.insert (words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> arguments;
    for (auto& w : words)
        arguments.push_back (w.data());
    arguments.push_back (nullptr);

    pid_t pid = 0;
    const int failed = ::posix_spawn (&pid, options.program.c_str(), &files, &attributes, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);
    closeCopies();
    if (failed != 0)
    {
        if (! folder.empty())
            juce::File (folder).deleteRecursively();
        error = "couldn't start " + options.program + ": " + std::strerror (failed);
        return {};
    }
    return std::unique_ptr<ChildProcess> (new ChildProcess (pid, folder));
}

ChildProcess::ChildProcess (pid_t p, std::string f) : pid (p), folder (std::move (f))
{
#ifdef SYS_pidfd_open
    handle = (int) ::syscall (SYS_pidfd_open, pid, 0);
#endif
}

ChildProcess::~ChildProcess()
{
    end();
    if (! reap (3000))
    {
        log ("process " + std::to_string ((long) pid) + " couldn't be reaped within 3 s: it is reaped later");
        stranded().add (pid);
    }
    if (handle >= 0)
        ::close (handle);
    if (! folder.empty())
        juce::File (folder).deleteRecursively();
    stranded().reapEnded();
}

void ChildProcess::end()
{
    const std::lock_guard<std::mutex> hold (lock);
    // Until it is reaped its id is its own (a zombie keeps it) and its group's.
    if (! reaped && ::kill (-pid, SIGKILL) != 0)
        ::kill (pid, SIGKILL);
}

bool ChildProcess::reapIfEnded()
{
    if (reaped)
        return true;
    siginfo_t info {};
    // Looked at without reaping: the id stays the group's while what is left of the group is ended.
    if (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    {
        if (errno == ECHILD)
            reaped = true; // reaped elsewhere (SIGCHLD ignored): nothing is known of how it ended
        return reaped;
    }
    if (info.si_pid != pid)
        return false;
    ::kill (-pid, SIGKILL);
    int state = 0;
    while (::waitpid (pid, &state, 0) < 0 && errno == EINTR)
    {
    }
    waitStatus = state;
    reaped = true;
    return true;
}

bool ChildProcess::hasExited()
{
    const std::lock_guard<std::mutex> hold (lock);
    return reapIfEnded();
}

bool ChildProcess::reap (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! hasExited())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return false;
        if (handle >= 0)
        {
            pollfd ended { handle, POLLIN, 0 };
            (void) ::poll (&ended, 1, (int) std::min (100.0, std::ceil (left)));
        }
        else
            juce::Thread::sleep ((int) std::min (5.0, std::ceil (left)));
    }
    return true;
}

pid_t ChildProcess::id() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return reaped ? 0 : pid;
}

int ChildProcess::status() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return waitStatus;
}

std::string ChildProcess::exitDescription() const
{
    const std::lock_guard<std::mutex> hold (lock);
    if (! reaped)
        return "it runs";
    if (WIFSIGNALED (waitStatus))
        return ::strsignal (WTERMSIG (waitStatus));
    if (WIFEXITED (waitStatus))
        return "exit code " + std::to_string (WEXITSTATUS (waitStatus));
    return "it ended";
}

std::vector<std::string> ChildProcess::removeLeftovers (const std::string& parent, const std::string& system)
{
    std::vector<std::string> removed;
    FolderUsers users;
    auto remove = [&] (const std::string& path, const std::string& why) {
        // A child's own children keep running when the program is killed: they go first.
        for (auto user : users.of (path))
            ::kill (user, SIGKILL);
        juce::File (path).deleteRecursively();
        removed.push_back (path);
        log ("removed " + path + ": " + why);
    };

    for (const auto& name : entriesOf (parent))
    {
        const auto path = parent + "/" + name;
        size_t at = 0;
        const auto owner = (pid_t) numberAt (name, at);
        const auto started = at != std::string::npos ? numberAt (name, at) : 0;
        if (at == std::string::npos || ! isFolder (path))
            continue;
        if (started != 0 && startTime (owner) == started)
            continue; // its run still lives
        remove (path, "the temporary folder of a run that ended (process " + std::to_string ((long) owner) + ")");
    }

    const auto temporary = system.empty() ? systemTemporaryFolder() : system;
    for (const auto& name : entriesOf (temporary))
    {
        const auto path = temporary + "/" + name;
        if (name.rfind ("tamberlo-lv2-", 0) == 0)
        {
            size_t at = 13;
            const auto owner = (pid_t) numberAt (name, at);
            if (at != std::string::npos && owner != ::getpid() && ! processExists (owner) && isFolder (path))
                remove (path, "the LV2 resource folder of a process that ended (" + std::to_string ((long) owner) + ")");
        }
        // Earlier versions named a scanner's folder only by a random suffix: one that no
        // process uses is left by a scanner that ended.
        else if (name.rfind ("tamberlo-scanner-", 0) == 0 && isFolder (path) && users.of (path).empty())
            remove (path, "an earlier version's scanner folder that no process uses");
    }
    return removed;
}
