// A private JACK server with the dummy backend, started by a test that needs to stop it
// (SIGSTOP makes every client call wait, as a server that stopped answering does) and
// resume it. The server has its own name, so parallel tests never meet; a program joins it
// with the environment of `environment()`.
#pragma once
#include "core/JuceBase.h"
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace test
{
class JackServer
{
public:
    /// Starts the server and waits (up to `waitMs`) until it takes clients.
    explicit JackServer (int waitMs = 60000)
        : serverName ("tamberlo-test-" + juce::String ((int) ::getpid()) + "-"
                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
    {
        start (waitMs);
    }

    /// With `started` false, only names a server, started later by startAgain().
    JackServer (bool started, int waitMs = 60000) : JackServer (started ? waitMs : -1) {}

    ~JackServer() { end(); }

    /// Ends the server at once (SIGKILL, as a crash would): its clients are told it went.
    void crash()
    {
        if (serverPid <= 0)
            return;
        ::kill (serverPid, SIGKILL);
        ::waitpid (serverPid, nullptr, 0);
        serverPid = -1;
        ready = false;
    }

    /// Starts a new server under the same name (after crash(), or a first one) and waits
    /// (up to `waitMs`) until it takes clients.
    bool startAgain (int waitMs = 60000)
    {
        end();
        start (waitMs);
        return ready;
    }

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    bool isReady() const { return ready; }
    const juce::String& name() const { return serverName; }
    pid_t pid() const { return serverPid; }

    /// The server stops answering (its process stopped) until resume().
    void stop() const { ::kill (serverPid, SIGSTOP); }
    void resume() const { ::kill (serverPid, SIGCONT); }

    /// What a program that should use this server needs in its environment.
    juce::StringPairArray environment() const
    {
        juce::StringPairArray env;
        env.set ("JACK_DEFAULT_SERVER", serverName);
        env.set ("JACK_NO_START_SERVER", "1");
        env.set ("JACK_NO_AUDIO_RESERVATION", "1");
        return env;
    }

private:
    juce::String serverName;
    pid_t serverPid = -1;
    bool ready = false;

    void start (int waitMs)
    {
        ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        if (waitMs < 0)
            return;
        serverPid = spawn ({ "jackd", "-n", serverName, "-r", "-d", "dummy", "-r", "48000", "-p", "512" });
        if (serverPid <= 0)
            return;
        const auto seconds = juce::String (juce::jmax (1, waitMs / 1000));
        const pid_t waiter = spawn ({ "jack_wait", "-s", serverName, "-w", "-t", seconds });
        int status = 0;
        ready = waiter > 0 && ::waitpid (waiter, &status, 0) == waiter && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    void end()
    {
        if (serverPid <= 0)
            return;
        ::kill (serverPid, SIGCONT);
        ::kill (serverPid, SIGTERM);
        for (int i = 0; i < 300; ++i)
        {
            if (::waitpid (serverPid, nullptr, WNOHANG) == serverPid)
            {
                serverPid = -1;
                return;
            }
            ::usleep (100000);
        }
        ::kill (serverPid, SIGKILL);
        ::waitpid (serverPid, nullptr, 0);
        serverPid = -1;
    }

    /// Starts a program found on PATH with its output going nowhere. The child only
    /// calls what is safe after a fork in a process with threads.
    static pid_t spawn (const juce::StringArray& arguments)
    {
        std::vector<std::string> texts;
        for (auto& a : arguments)
            texts.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& t : texts)
            argv.push_back (t.data());
        argv.push_back (nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            const int null = ::open ("/dev/null", O_RDWR);
            ::dup2 (null, 0);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            ::execvp (argv[0], argv.data());
            ::_exit (127);
        }
        return pid;
    }
};
}
