#pragma once
#include "core/ChildProcess.h"
#include "core/JuceIncludes.h"
#include <atomic>
#include <memory>
#include <sys/types.h>

/** The plug-in scanner: this program started as a process of its own that examines plug-ins
    for the host, one request at a time, so that a plug-in that crashes or hangs while it is
    examined or made takes only that process with it.

    The host starts the program (through ChildProcess, with its process group, temporary
    folder and end) with `workerArgument` as its only argument and a connected socket as
    descriptor 3. Requests and answers are XML elements, each sent as
    its length (4 bytes, little-endian) and its UTF-8 text:
    - HELLO (the scanner's first words, unasked);
    - PREPARE format="VST3|LV2": makes the format (LV2 reads every bundle of its folders);
      READY or ERROR text="…";
    - LIST format=…: the plug-ins of the format's folders and OMBREX_PLUGIN_PATH's;
      FILES with a FILE id="…" each;
    - SCAN format=… id=…: the plug-ins one file (or LV2 URI) holds; FOUND with their
      PLUGIN descriptions;
    - MAKE with one PLUGIN description: makes that plug-in once and deletes it;
      MADE error="…" (empty when it was made). */
namespace PluginScanner
{
/// The scanner's command-line argument; main() runs the scanner for it and nothing else.
inline constexpr const char* workerArgument = "--tamberlo-plugin-scanner";

/// main(), for the scanner: answers its host's requests until the host closes the socket.
/// The process's exit code (2 when not started by a host: descriptor 3 is no socket).
int runWorker();

/// The folders a format's plug-ins are looked for in: its own and the existing folders of
/// OMBREX_PLUGIN_PATH (absolute, ";"-separated).
juce::FileSearchPath searchPath (juce::AudioPluginFormat& format);
/// OMBREX_PLUGIN_PATH's existing folders, for a format made before they were known.
juce::FileSearchPath extraFolders();

/// A helper process's side of its socket: sends one element (framed as above); false when
/// the host is gone.
bool send (int socket, const juce::XmlElement& xml);
/// A helper process's side: waits for the host's next element; nullptr when the host closed
/// the socket or sent what isn't one.
std::unique_ptr<juce::XmlElement> receive (int socket);

/** The formats a helper process makes plug-ins with (VST3, LV2 with OMBREX_PLUGIN_PATH's
    bundles), each made on its first use. Message thread of that process. */
class Formats
{
public:
    /// The format of that name, or nullptr.
    juce::AudioPluginFormat* named (const juce::String& name);

private:
    juce::AudioPluginFormatManager formats;
};

/** One scanner process as its host sees it: the scan thread asks, and any thread may end
    it by its process id. The destructor ends it too, and reaps it (within a few seconds
    whatever it does: a process that can't even be reaped is left to the system). */
class Process
{
public:
    enum class Outcome
    {
        answered,
        crashed,  ///< the process died (or closed its end) before it answered
        timedOut, ///< no answer within the time: the process was ended
        ended     ///< ended from outside (end()) while it was asked
    };

    struct Answer
    {
        Outcome outcome = Outcome::ended;
        std::unique_ptr<juce::XmlElement> xml;
        /// How the process ended when it crashed: "Aborted", "exit code 3"...
        juce::String how;
    };

    /// Starts `program` as a scanner (or, with another argument, as another of its helper
    /// processes, the plug-in process); `shared`, when given, becomes its descriptor 4.
    /// nullptr, with the reason, when it can't be started.
    static std::unique_ptr<Process> start (const juce::File& program, juce::String& error, const char* argument = workerArgument,
                                           int shared = -1);
    ~Process();

    Process (const Process&) = delete;
    Process& operator= (const Process&) = delete;

    /// The scan thread: waits for the scanner's unasked first words (HELLO) for at most timeoutMs.
    Answer listen (int timeoutMs);
    /// The scan thread: sends a request and waits for its answer for at most timeoutMs.
    Answer ask (const juce::XmlElement& request, int timeoutMs);
    /// Any thread: ends the process (and its group) at once by its id (SIGKILL); a pending
    /// ask returns `ended`.
    void end();
    /// Its process id (0 once reaped).
    pid_t id() const;
    /// Any thread: whether it has ended (reaped then), and how ("Segmentation fault", "exit code 3").
    bool hasEnded();
    juce::String howItEnded() const;

private:
    Process (std::unique_ptr<ChildProcess> child, int socket);
    Answer receive (int timeoutMs);
    /// The answer for a process that died or closed its end: how it ended, once reaped.
    Answer gone();

    std::unique_ptr<ChildProcess> child;
    int socket = -1;
    std::atomic<bool> endedFromOutside { false };
};
}
