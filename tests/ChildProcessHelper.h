#pragma once
#include "core/ChildProcess.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>

/** The test programs started as a child process of the child-process tests (their main
    runs this for `argument` and nothing else):
    - `argument child <file> stay|exit`: the child's side of ChildProcess, then forks a
      grandchild that waits for good, writes "<own id> <grandchild's id>" to the file
      (whole, by a rename) and waits for good (stay) or exits (exit);
    - `argument parent <file> <temporary parent>`: starts this program as such a child
      (staying) through ChildProcess, its folder in the temporary parent, then waits for
      good: the test kills it by its id. */
namespace test::childHelper
{
inline constexpr const char* argument = "--tamberlo-child-process-test";

inline void waitForGood()
{
    for (;;)
        ::pause();
}

inline int run (int argc, char** argv)
{
    if (argc >= 5 && std::strcmp (argv[2], "child") == 0)
    {
        if (! ChildProcess::startedByParent())
            return 3;
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            waitForGood();
        const std::string file = argv[3];
        const std::string partial = file + ".partial";
        if (FILE* out = std::fopen (partial.c_str(), "w"))
        {
            std::fprintf (out, "%ld %ld\n", (long) ::getpid(), (long) grandchild);
            std::fclose (out);
            std::rename (partial.c_str(), file.c_str());
        }
        if (std::strcmp (argv[4], "exit") == 0)
            return 0;
        waitForGood();
    }
    if (argc >= 5 && std::strcmp (argv[2], "parent") == 0)
    {
        ChildProcess::Options options;
        options.program = "/proc/self/exe";
        char self[4096] = {};
        if (const auto n = ::readlink ("/proc/self/exe", self, sizeof (self) - 1); n > 0)
            options.program = std::string (self, (size_t) n);
        options.arguments = { argument, "child", argv[3], "stay" };
        options.temporaryParent = argv[4];
        options.name = "helper";
        std::string error;
        auto child = ChildProcess::start (options, error);
        if (child == nullptr)
            return 4;
        waitForGood();
    }
    return 2;
}
}
