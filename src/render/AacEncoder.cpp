#include "render/AacEncoder.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

juce::String AacEncoder::findExecutable (const juce::String& name, const juce::String& searchPath)
{
    for (const auto& dir : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (! juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName();
    }
    return {};
}

juce::String AacEncoder::ffmpeg()
{
    const char* path = std::getenv ("PATH");
    return findExecutable ("ffmpeg", path != nullptr ? juce::String (path) : juce::String ("/usr/local/bin:/usr/bin:/bin"));
}

bool AacEncoder::isAvailable()
{
    static const bool available = ffmpeg().isNotEmpty();
    return available;
}

AacEncoder::Run AacEncoder::runProgram (const juce::StringArray& arguments, const std::function<bool()>& cancelled)
{
    Run run;
    if (arguments.isEmpty())
        return run;

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;

    std::vector<std::string> args;
    for (const auto& a : arguments)
        args.emplace_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    ::posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    const int readEnd = pipeEnds[0];
    if (spawned != 0)
    {
        ::close (readEnd);
        return run;
    }
    ::fcntl (readEnd, F_SETFL, ::fcntl (readEnd, F_GETFL) | O_NONBLOCK);

    juce::MemoryOutputStream output;
    bool open = true;
    auto drain = [&] {
        char chunk[1024];
        for (;;)
        {
            const auto got = ::read (readEnd, chunk, sizeof (chunk));
            if (got > 0)
            {
                output.write (chunk, (size_t) got);
                continue;
            }
            if (got == 0)
                open = false;
            else if (errno == EINTR)
                continue;
            return;
        }
    };

    int status = 0;
    for (;;)
    {
        if (cancelled && cancelled())
        {
            ::kill (pid, SIGKILL);
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            run.outcome = Run::Outcome::cancelled;
            break;
        }
        if (open)
        {
            pollfd p { readEnd, POLLIN, 0 };
            if (::poll (&p, 1, 20) > 0)
                drain();
        }
        else
        {
            ::usleep (20000);
        }
        const auto ended = ::waitpid (pid, &status, WNOHANG);
        if (ended == pid)
        {
            drain();
            run.outcome = Run::Outcome::exited;
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            break;
        }
    }
    ::close (readEnd);
    run.output = juce::String::fromUTF8 ((const char*) output.getData(), (int) output.getDataSize());
    return run;
}

AacEncoder::Run AacEncoder::encode (const juce::String& ffmpegPath, const juce::File& input, const juce::File& output,
                                    const std::function<bool()>& cancelled)
{
    return runProgram ({ ffmpegPath, "-nostdin", "-y", "-loglevel", "error", "-i", input.getFullPathName(), "-c:a", "aac", "-b:a",
                         "256k", "-movflags", "+faststart", output.getFullPathName() },
                       cancelled);
}
