#pragma once
// Standard and POSIX headers only: the sound server probe's program includes this header
// for the child's side (startedByParent) and links nothing of the program's.
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

/** The one owner of the program's child processes (the plug-in scanner, the sound server
    probe, the decks' plug-in processes): every one is started here and ended here.

    A child is started with posix_spawn in a process group of its own (a Ctrl+C in the
    terminal is the program's to handle, and whatever the child starts is ended with it),
    with every signal at its default and none blocked, standard input from /dev/null, only
    the descriptors it is given, and a temporary folder of its own (TMPDIR) below one known
    parent folder, named after this process (its id and start time) so that a later start
    can tell whether the run that made it still lives. Its program calls startedByParent()
    at the top of its main: the child then dies with the thread that started it
    (PR_SET_PDEATHSIG), so a child that must outlive the thread that starts it is started
    from one that lives as long (the message thread, a pool's thread).

    Every end ends the whole group by SIGKILL, while the child's id is still held (before
    it is reaped, so the id can't name another process): end() from any thread, the
    child's own exit (seen by hasExited or reap), and the destructor, which also reaps it
    within a bound (a process that can't even be reaped, stuck inside the kernel, is reaped
    later by the next start or end of a child) and deletes its folder.

    removeLeftovers() runs once at the program's start: the folders of runs that no longer
    live are deleted, after the processes still using them (a child's own children, which
    outlive it when the program is killed) are ended. */
class ChildProcess
{
public:
    /** What to start and what it gets. */
    struct Options
    {
        /// The program's path.
        std::string program;
        /// Its arguments after its own name.
        std::vector<std::string> arguments;
        /// Descriptors handed over: this process's descriptor, and the number it has in the
        /// child (3 and up). Every other descriptor stays here.
        std::vector<std::pair<int, int>> descriptors;
        /// Where the child's standard output and errors go: this program's standard error
        /// (what a plug-in prints is seen, never mixed into the log on standard output), or
        /// /dev/null.
        bool showOutput = false;
        /// A word in its temporary folder's name ("scanner", "probe").
        std::string name = "child";
        /// The folder its temporary folder is made in; empty: parentFolder().
        std::string temporaryParent;
    };

    /// Starts it; nullptr, with the reason, when it can't be started. Any thread (see the
    /// class comment for the thread it dies with).
    static std::unique_ptr<ChildProcess> start (const Options& options, std::string& error);
    /// Ends the group by its id, reaps the child (a few seconds at most) and deletes its folder.
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /// Any thread: ends the child and its group at once (SIGKILL), unless it was reaped already.
    void end();
    /// Any thread: reaps it if it has ended (ending what is left of its group first); true once reaped.
    bool hasExited();
    /// Any thread: waits for it to end, for at most timeoutMs; true when it was reaped.
    bool reap (int timeoutMs);
    /// Its id (0 once reaped).
    pid_t id() const;
    /// Its wait status once reaped (see waitpid).
    int status() const;
    /// How it ended: "Aborted", "Killed", "exit code 3"; "it runs" before it is reaped.
    std::string exitDescription() const;
    /// Its temporary folder (empty when none could be made).
    const std::string& temporaryFolder() const noexcept { return folder; }

    /** The child's side, first thing in its main: it dies (SIGKILL) when the thread that
        started it ends. False when its parent is gone already (the child then returns at
        once): the signal would never come. */
    static bool startedByParent()
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        const char* parent = std::getenv (parentVariable);
        return parent != nullptr && ::getppid() == (pid_t) std::atol (parent);
    }

    /// The parent folder of the children's temporary folders: "tamberlo-<user id>" in TMPDIR (or /tmp).
    static std::string parentFolder();

    /** The start: deletes the temporary folders in `parent` whose run no longer lives,
        ending first the processes that still use them, and the framework's LV2 resource
        folders (tamberlo-lv2-<process id>-, see the patch of the LV2 host) in `system`
        (TMPDIR or /tmp) whose process no longer lives. Returns the paths deleted. Any thread. */
    static std::vector<std::string> removeLeftovers (const std::string& parent = parentFolder(), const std::string& system = {});

    /// The environment variable that tells the child its parent's id (set by start).
    static constexpr const char* parentVariable = "OMBREX_PARENT_PID";

private:
    ChildProcess (pid_t pid, std::string folder);
    /// Under the lock: whether it has ended, ending its group and reaping it if so.
    bool reapIfEnded();

    mutable std::mutex lock;
    pid_t pid = 0;
    int waitStatus = 0;
    bool reaped = false;
    /// A pidfd of the child to wait on (-1 without one: the wait then polls).
    int handle = -1;
    std::string folder;
};
