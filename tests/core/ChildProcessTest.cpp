// The owner of the child processes: every way a child ends takes its whole group (a
// grandchild it forked) and its temporary folder with it, a child dies with the program
// that started it, and the next start removes what a killed run left and keeps what a
// live run uses.
#include "ChildProcessHelper.h"
#include "TestSupport.h"
#include "core/ChildProcess.h"
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

namespace
{
/// Whether a process of that id runs (not only waiting to be collected).
bool alive (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String ((int) pid) + "/stat").loadFileAsString();
    return stat.isNotEmpty() && ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}

bool gone (pid_t pid)
{
    return test::waitUntil ([pid] { return ! alive (pid); }, 60000);
}

std::string testProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
}

/// The ids a helper child wrote: its own and its grandchild's.
std::pair<pid_t, pid_t> idsIn (const juce::File& file)
{
    std::pair<pid_t, pid_t> ids {};
    test::waitUntil ([&] { return file.existsAsFile(); }, 120000);
    const auto words = juce::StringArray::fromTokens (file.loadFileAsString(), " \n", {});
    if (words.size() >= 2)
        ids = { (pid_t) words[0].getIntValue(), (pid_t) words[1].getIntValue() };
    return ids;
}

/// The temporary folder a process was given (its TMPDIR).
juce::String temporaryFolderOf (pid_t pid)
{
    juce::MemoryBlock data;
    juce::File ("/proc/" + juce::String ((int) pid) + "/environ").loadFileAsData (data);
    const std::string variables (static_cast<const char*> (data.getData()), data.getSize());
    for (size_t at = 0; at < variables.size();)
    {
        auto end = variables.find ('\0', at);
        if (end == std::string::npos)
            end = variables.size();
        if (variables.compare (at, 7, "TMPDIR=") == 0)
            return juce::String (variables.substr (at + 7, end - at - 7));
        at = end + 1;
    }
    return {};
}

ChildProcess::Options helperChild (const juce::File& pids, const char* then, const juce::File& parent)
{
    ChildProcess::Options options;
    options.program = testProgram();
    options.arguments = { test::childHelper::argument, "child", pids.getFullPathName().toStdString(), then };
    options.temporaryParent = parent.getFullPathName().toStdString();
    options.name = "helper";
    return options;
}

/// A process id that no process has now: that of a shell that ran and was collected.
pid_t endedId()
{
    juce::ChildProcess shell;
    if (! shell.start (juce::StringArray { "sh", "-c", "echo $$" }))
        return 0;
    const auto pid = (pid_t) shell.readAllProcessOutput().trim().getIntValue();
    shell.waitForProcessToFinish (60000);
    test::waitUntil ([pid] { return ! alive (pid); });
    return pid;
}
}

TEST (ChildProcess, EveryEndTakesTheGroupAndTheFolder)
{
    test::TempDataFolder data;
    const auto parent = data.file ("children");
    enum class End
    {
        destructor,
        endCall,
        ownExit
    };
    struct Case
    {
        const char* what;
        End how;
        const char* then;
    };
    const Case cases[] {
        { "the owner goes", End::destructor, "stay" },
        { "end() by its id", End::endCall, "stay" },
        { "the child exits by itself, its grandchild left running", End::ownExit, "exit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto pids = data.file (juce::String ("pids-") + c.then + juce::String ((int) c.how));
        std::string error;
        auto child = ChildProcess::start (helperChild (pids, c.then, parent), error);
        ASSERT_NE (child, nullptr) << error;
        const auto [own, grandchild] = idsIn (pids);
        ASSERT_GT (own, 0);
        ASSERT_GT (grandchild, 0);
        EXPECT_EQ (own, child->id());
        const juce::File folder (child->temporaryFolder());
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_TRUE (folder.isAChildOf (parent));
        EXPECT_EQ (temporaryFolderOf (grandchild), folder.getFullPathName()) << "its own folder, as its TMPDIR";
        EXPECT_EQ (::getpgid (own), own) << "a process group of its own";
        EXPECT_EQ (::getpgid (grandchild), own);

        switch (c.how)
        {
            case End::destructor:
                child.reset();
                break;
            case End::endCall:
                child->end();
                ASSERT_TRUE (child->reap (60000));
                EXPECT_EQ (child->exitDescription(), ::strsignal (SIGKILL));
                EXPECT_EQ (child->id(), 0);
                break;
            case End::ownExit:
                ASSERT_TRUE (child->reap (60000));
                EXPECT_EQ (child->exitDescription(), "exit code 0");
                break;
        }
        EXPECT_TRUE (gone (own));
        EXPECT_TRUE (gone (grandchild)) << "the group ends with the child";
        child.reset();
        EXPECT_FALSE (folder.exists());
    }
}

TEST (ChildProcess, AChildGetsOnlyWhatItIsGiven)
{
    test::TempDataFolder data;
    int handed[2];
    ASSERT_EQ (::pipe2 (handed, O_CLOEXEC), 0);
    // A descriptor this program forgot to mark close-on-exec stays here all the same.
    const int forgotten = ::open (data.file ("held").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (forgotten, 0);
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = { "-c", "exec sleep 600" };
    // Given as 9 while this program holds it elsewhere.
    options.descriptors = { { handed[1], 9 } };
    options.temporaryParent = data.file ("children").getFullPathName().toStdString();
    // Signals this program blocks are the child's own again.
    sigset_t blocked, previous;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &blocked, &previous);
    std::string error;
    auto child = ChildProcess::start (options, error);
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ::close (handed[1]);
    ::close (forgotten);
    ASSERT_NE (child, nullptr) << error;
    const auto pid = child->id();
    const auto proc = juce::File ("/proc/" + juce::String ((int) pid));
    // Asleep in sleep's own call (while the program starts, the loader holds its libraries open).
    ASSERT_TRUE (test::waitUntil ([&] { return proc.getChildFile ("wchan").loadFileAsString().contains ("nanosleep"); }));

    juce::StringArray descriptors;
    for (const auto& fd : proc.getChildFile ("fd").findChildFiles (juce::File::findFilesAndDirectories, false))
        descriptors.add (fd.getFileName());
    descriptors.sort (true);
    EXPECT_EQ (descriptors.joinIntoString (" "), "0 1 2 9") << "only the standard three and the one given";
    EXPECT_TRUE (proc.getChildFile ("fd/9").getLinkedTarget().getFileName().startsWith ("pipe:"));
    for (const char* fd : { "fd/0", "fd/1", "fd/2" })
        EXPECT_EQ (proc.getChildFile (fd).getLinkedTarget().getFullPathName(), "/dev/null") << fd << ": nowhere unless asked";
    EXPECT_EQ (::getpgid (pid), pid) << "a process group of its own";
    EXPECT_TRUE (proc.getChildFile ("status").loadFileAsString().contains ("SigBlk:\t0000000000000000")) << "no signal blocked";
    EXPECT_EQ (temporaryFolderOf (pid), juce::String (child->temporaryFolder()));
    juce::MemoryBlock environment;
    proc.getChildFile ("environ").loadFileAsData (environment);
    const std::string variables (static_cast<const char*> (environment.getData()), environment.getSize());
    EXPECT_NE (variables.find ("OMBREX_PARENT_PID=" + std::to_string ((long) ::getpid()) + '\0'), std::string::npos);

    child->end();
    ASSERT_TRUE (child->reap (60000));
    char byte;
    EXPECT_EQ (::read (handed[0], &byte, 1), 0) << "the child held the only write end";
    ::close (handed[0]);

    options.program = data.file ("missing").getFullPathName().toStdString();
    EXPECT_EQ (ChildProcess::start (options, error), nullptr);
    EXPECT_TRUE (error.find ("missing") != std::string::npos) << error;
}

TEST (ChildProcess, AChildDiesWithItsParentAndTheNextStartRemovesWhatWasLeft)
{
    test::TempDataFolder data;
    const auto parentFolder = data.file ("children");
    const auto pids = data.file ("pids");
    // The parent (this test program as a program with a child) is started as a child of
    // this one only to be killed by its id, as the system kills a program.
    ChildProcess::Options options;
    options.program = testProgram();
    options.arguments = { test::childHelper::argument, "parent", pids.getFullPathName().toStdString(),
                          parentFolder.getFullPathName().toStdString() };
    options.temporaryParent = data.file ("outer").getFullPathName().toStdString();
    std::string error;
    auto parent = ChildProcess::start (options, error);
    ASSERT_NE (parent, nullptr) << error;
    const auto [child, grandchild] = idsIn (pids);
    ASSERT_GT (child, 0);
    const auto folder = temporaryFolderOf (child);
    ASSERT_TRUE (juce::File (folder).isAChildOf (parentFolder)) << folder;

    // While the parent lives, a start (another instance's) keeps its child's folder.
    EXPECT_TRUE (ChildProcess::removeLeftovers (parentFolder.getFullPathName().toStdString(),
                                                data.file ("system").getFullPathName().toStdString())
                     .empty());
    EXPECT_TRUE (juce::File (folder).isDirectory());

    ::kill (parent->id(), SIGKILL);
    ASSERT_TRUE (parent->reap (60000));
    EXPECT_TRUE (gone (child)) << "the parent-death signal";
    // Its grandchild has no such signal: left running, and its folder with it.
    EXPECT_TRUE (alive (grandchild));
    EXPECT_TRUE (juce::File (folder).isDirectory());

    const auto removed = ChildProcess::removeLeftovers (parentFolder.getFullPathName().toStdString(),
                                                        data.file ("system").getFullPathName().toStdString());
    EXPECT_EQ (removed, std::vector<std::string> { folder.toStdString() });
    EXPECT_FALSE (juce::File (folder).exists());
    EXPECT_TRUE (gone (grandchild)) << "what still used the folder of a run that ended";
}

TEST (ChildProcess, TheStartRemovesOnlyFoldersOfRunsThatEnded)
{
    test::TempDataFolder data;
    const auto parent = data.file ("children");
    const auto system = data.file ("system");
    const auto self = juce::String ((int) ::getpid());
    const auto started = juce::File ("/proc/self/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
    const auto myStart = juce::StringArray::fromTokens (started.trim(), " ", {})[19];
    const auto dead = juce::String ((int) endedId());
    ASSERT_NE (dead, "0");

    // An older scanner folder that a live process still uses (as its TMPDIR).
    const auto usedScanner = system.getChildFile ("tamberlo-scanner-used");
    ASSERT_TRUE (usedScanner.createDirectory());
    // posix_spawn returns once the program runs, with the variables given.
    pid_t user = 0;
    {
        std::string tmpdir = "TMPDIR=" + usedScanner.getFullPathName().toStdString();
        char sleep[] = "sleep", seconds[] = "600";
        char* arguments[] = { sleep, seconds, nullptr };
        char* variables[] = { tmpdir.data(), nullptr };
        ASSERT_EQ (::posix_spawnp (&user, "sleep", nullptr, nullptr, arguments, variables), 0);
    }

    struct Case
    {
        juce::File folder;
        bool removed;
    };
    const Case cases[] {
        { parent.getChildFile (self + "-" + myStart + "-scanner-abc"), false }, // this run's
        { parent.getChildFile (dead + "-" + myStart + "-scanner-abc"), true },  // a run that ended
        { parent.getChildFile (self + "-1-probe-abc"), true },                  // its id now another process's
        { parent.getChildFile ("notes"), false },                               // not a child's folder
        { parent.getChildFile ("12x-5-probe-abc"), false },                     // nor this
        { system.getChildFile ("tamberlo-lv2-" + dead + "-"), true },           // LV2 resources of a process that ended
        { system.getChildFile ("tamberlo-lv2-" + dead + "-2"), true },          // a second one of it
        { system.getChildFile ("tamberlo-lv2-" + self + "-"), false },          // this process's
        { system.getChildFile ("temp_1a2b3c4d"), false },                       // anybody's
        { system.getChildFile ("tamberlo-scanner-old"), true },                 // an earlier scanner's, unused
        { usedScanner, false },                                                 // one still used
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.folder.createDirectory());
        ASSERT_TRUE (c.folder.getChildFile ("lv2core.lv2").createDirectory());
        ASSERT_TRUE (c.folder.getChildFile ("lv2core.lv2/manifest.ttl").replaceWithText ("x"));
    }
    // A file of a child's name is not a folder to remove.
    const auto file = parent.getChildFile (dead + "-" + myStart + "-probe-file");
    ASSERT_TRUE (file.replaceWithText ("x"));

    const auto removed =
        ChildProcess::removeLeftovers (parent.getFullPathName().toStdString(), system.getFullPathName().toStdString());
    for (const auto& c : cases)
    {
        EXPECT_EQ (! c.folder.exists(), c.removed) << c.folder.getFullPathName();
        const bool listed = std::find (removed.begin(), removed.end(), c.folder.getFullPathName().toStdString()) != removed.end();
        EXPECT_EQ (listed, c.removed) << c.folder.getFullPathName();
    }
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (alive (user)) << "a live process's folder user is left alone";
    ::kill (user, SIGKILL);
    ::waitpid (user, nullptr, 0);
}
