#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

/** Asks whether the JACK sound server answers, in a process of its own: a helper program
    (tamberlo_sound_server_probe, beside the running program) loads the JACK client library
    at run time, as the framework does, and opens and closes a client without starting a
    server. A server that has stopped answering holds such calls inside the library for as
    long as it is stopped, so the process that asks never makes them itself until the
    helper has made them: it waits for the helper at most a few seconds (its wait, which
    OMBREX_SOUND_SERVER_WAIT sets) and ends a helper that has not answered by then, by its
    process id. The helper is started and ended by ChildProcess; it also ends when the
    thread that started it does.

    The helper's program includes this header for its exit codes and uses nothing else of
    it. ask() from any thread; it sleeps in poll while the helper works. */
class ChildProcess;

class SoundServerProbe
{
public:
    enum class Answer
    {
        answers,  ///< a client opened and closed
        noServer, ///< no server runs (or no JACK library is installed): nothing to talk to
        silent,   ///< the helper didn't end within the wait: the server doesn't answer
        failed,   ///< the helper ended another way (it crashed inside the library)
        unchecked ///< the helper couldn't be started (it is missing): nothing is known
    };

    /// The helper's exit codes.
    static constexpr int answersCode = 0, noServerCode = 2, noLibraryCode = 3;
    /// The helper's file name, beside the program that asks.
    static constexpr const char* helperName = "tamberlo_sound_server_probe";
    /// How long a probe waits unless OMBREX_SOUND_SERVER_WAIT says otherwise.
    static constexpr int standardWaitMs = 3000;

    /// The helper beside the running program, with the wait OMBREX_SOUND_SERVER_WAIT gives.
    SoundServerProbe();
    /// Another helper program and wait (tests).
    SoundServerProbe (std::string helper, int waitMs);

    /** A probe under way: its helper runs while the asking thread does other work, and
        answer() waits for what is left of the wait. Its end ends a helper not waited for,
        by its process id. One thread at a time. */
    class Running
    {
    public:
        Running() = default;
        ~Running();
        Running (Running&& other) noexcept;
        Running& operator= (Running&& other) noexcept;
        Running (const Running&) = delete;
        Running& operator= (const Running&) = delete;

        /// Waits for the helper until the wait, counted from its start, runs out; the same
        /// answer again after the first.
        Answer answer() { return answerUnless (-1); }
        /// The same, cut short once the descriptor `stop` can be read (an owner that ends):
        /// the helper is then ended, and the answer is unchecked.
        Answer answerUnless (int stop);
        /// When the helper was started.
        std::chrono::steady_clock::time_point began() const noexcept { return startedAt; }

    private:
        friend class SoundServerProbe;
        std::unique_ptr<ChildProcess> child;
        int readEnd = -1;
        std::chrono::steady_clock::time_point startedAt {}, deadline {};
        std::optional<Answer> known;

        void end();
    };

    /// Starts the helper (unchecked at once when it can't be started).
    Running start() const;
    /// Starts the helper and waits for its answer (at most the wait).
    Answer ask() const { return start().answer(); }

    /// Starts a probe ahead of the one the engine needs, so that it runs while the rest of
    /// the start goes on (a probe takes a JACK server a tenth of a second or more). Any
    /// thread; one at a time is kept, and one nobody takes is ended at the exit.
    static void startAhead (const SoundServerProbe& probe = {});
    /// The answer of the probe started ahead, when it began within the last `freshMs`
    /// (waiting for it), else a new probe's. Any thread.
    static Answer askUsingAhead (int freshMs);

    int waitMilliseconds() const noexcept { return waitMs; }
    const std::string& helper() const noexcept { return helperFile; }

    /// A wait setting's milliseconds: a positive number of seconds ("0.5", "30"); anything
    /// else (nothing, text, zero) gives the standard wait.
    static int waitFromSetting (const char* seconds) { return millisecondsFromSetting (seconds, standardWaitMs); }
    /// The same for any setting in seconds, with its own standard.
    static int millisecondsFromSetting (const char* seconds, int standardMs);
    /// What an answer is called in the log.
    static const char* describe (Answer answer);

private:
    std::string helperFile;
    int waitMs;
};
