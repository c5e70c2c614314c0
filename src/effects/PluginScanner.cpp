#include "effects/PluginScanner.h"
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

extern char** environ;

namespace
{
/// The descriptor the scanner's socket has in the scanner.
constexpr int scannerSocket = 3;
/// No request or answer is larger: a bundle of a few thousand plug-ins stays far below.
constexpr juce::uint32 largestMessage = 64u << 20;

juce::MemoryBlock framed (const juce::XmlElement& xml)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto size = (juce::uint32) text.getNumBytesAsUTF8();
    juce::MemoryBlock block;
    const juce::uint32 little = juce::ByteOrder::swapIfBigEndian (size);
    block.append (&little, sizeof (little));
    block.append (text.toRawUTF8(), size);
    return block;
}

/// Sends it whole; false when the other end is gone.
bool sendAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= (size_t) sent;
    }
    return true;
}

/// Blocks until `size` bytes came; false at the end of the stream.
bool receiveAll (int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);
    while (size > 0)
    {
        const auto got = ::recv (fd, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= (size_t) got;
    }
    return true;
}

// ---- the scanner's side --------------------------------------------------------------

std::unique_ptr<juce::XmlElement> failure (const juce::String& text)
{
    auto xml = std::make_unique<juce::XmlElement> ("ERROR");
    xml->setAttribute ("text", text);
    return xml;
}

/// The scanner's answer to one request. Message thread (the scanner's main thread).
std::unique_ptr<juce::XmlElement> answer (PluginScanner::Formats& formats, const juce::XmlElement& request)
{
    juce::PluginDescription description;
    auto formatName = request.getStringAttribute ("format");
    if (request.hasTagName ("MAKE"))
    {
        auto* plugin = request.getChildByName ("PLUGIN");
        if (plugin == nullptr || ! description.loadFromXml (*plugin))
            return failure ("MAKE without a plug-in");
        formatName = description.pluginFormatName;
    }
    auto* format = formats.named (formatName);
    if (format == nullptr)
        return failure ("no plug-in format \"" + formatName + "\"");

    if (request.hasTagName ("PREPARE"))
        return std::make_unique<juce::XmlElement> ("READY");
    if (request.hasTagName ("LIST"))
    {
        auto files = std::make_unique<juce::XmlElement> ("FILES");
        for (auto& id : format->searchPathsForPlugins (PluginScanner::searchPath (*format), true, true))
            files->createNewChildElement ("FILE")->setAttribute ("id", id);
        return files;
    }
    if (request.hasTagName ("SCAN"))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, request.getStringAttribute ("id"));
        auto xml = std::make_unique<juce::XmlElement> ("FOUND");
        for (auto* d : found)
            xml->addChildElement (d->createXml().release());
        return xml;
    }
    if (request.hasTagName ("MAKE"))
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        if (instance == nullptr && error.isEmpty())
            error = "the plug-in wasn't made";
        instance.reset();
        auto xml = std::make_unique<juce::XmlElement> ("MADE");
        xml->setAttribute ("error", error);
        return xml;
    }
    return failure ("unknown request " + request.getTagName());
}
}

namespace PluginScanner
{
juce::FileSearchPath extraFolders()
{
    juce::FileSearchPath folders;
    for (auto& piece :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("OMBREX_PLUGIN_PATH", {}), ";", {}))
        if (piece.isNotEmpty() && juce::File::isAbsolutePath (piece) && juce::File (piece).isDirectory())
            folders.addIfNotAlreadyThere (juce::File (piece));
    return folders;
}

juce::AudioPluginFormat* Formats::named (const juce::String& name)
{
    for (auto* f : formats.getFormats())
        if (f->getName() == name)
            return f;
    if (name == "VST3")
        formats.addFormat (new juce::VST3PluginFormat());
    else if (name == "LV2")
    {
        // Made, it reads the bundles of its own folders; those of OMBREX_PLUGIN_PATH are added.
        auto* lv2 = new juce::LV2PluginFormat();
        formats.addFormat (lv2);
        if (const auto extra = extraFolders(); extra.getNumPaths() > 0)
            lv2->searchPathsForPlugins (extra, true, true);
    }
    else
        return nullptr;
    return formats.getFormats().getLast();
}

bool send (int socket, const juce::XmlElement& xml)
{
    const auto block = framed (xml);
    return sendAll (socket, block.getData(), block.getSize());
}

std::unique_ptr<juce::XmlElement> receive (int socket)
{
    juce::uint32 size = 0;
    if (! receiveAll (socket, &size, sizeof (size)))
        return {};
    size = juce::ByteOrder::swapIfBigEndian (size);
    if (size > largestMessage)
        return {};
    juce::MemoryBlock text (size, true);
    if (! receiveAll (socket, text.getData(), size))
        return {};
    return juce::parseXML (text.toString());
}

juce::FileSearchPath searchPath (juce::AudioPluginFormat& format)
{
    auto path = format.getDefaultLocationsToSearch();
    const auto extra = extraFolders();
    for (int i = 0; i < extra.getNumPaths(); ++i)
        path.addIfNotAlreadyThere (extra[i]);
    return path;
}

int runWorker()
{
    struct stat socketState
    {
    };
    if (::fstat (scannerSocket, &socketState) != 0 || ! S_ISSOCK (socketState.st_mode))
    {
        std::fputs ("Tamberlo: --tamberlo-plugin-scanner is for Tamberlo's own use.\n", stderr);
        return 2;
    }
    // Ended with the host, whatever it is doing when the host goes.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 0;
    std::signal (SIGPIPE, SIG_IGN);
    // Examining plug-ins must not compete with the interface or the audio.
    (void) ::setpriority (PRIO_PROCESS, 0, 10);

    const juce::ScopedJuceInitialiser_GUI framework;
    Formats formats;
    auto sendXml = [] (const juce::XmlElement& xml) {
        const auto block = framed (xml);
        return sendAll (scannerSocket, block.getData(), block.getSize());
    };
    if (! sendXml (juce::XmlElement ("HELLO")))
        return 0;
    for (;;)
    {
        juce::uint32 size = 0;
        if (! receiveAll (scannerSocket, &size, sizeof (size)))
            return 0; // the host closed the socket: the scan is over
        size = juce::ByteOrder::swapIfBigEndian (size);
        if (size > largestMessage)
            return 3;
        juce::MemoryBlock text (size, true);
        if (! receiveAll (scannerSocket, text.getData(), size))
            return 0;
        auto request = juce::parseXML (text.toString());
        auto reply = request != nullptr ? answer (formats, *request) : failure ("a request that isn't XML");
        if (! sendXml (*reply))
            return 0;
    }
}

// ---- the host's side -------------------------------------------------------------------

std::unique_ptr<Process> Process::start (const juce::File& program, juce::String& error, const char* argument, int shared)
{
    if (! program.existsAsFile())
    {
        error = program.getFullPathName() + " doesn't exist";
        return {};
    }
    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        error = "no socket: " + juce::String (std::strerror (errno));
        return {};
    }
    int theirs = ends[1];
    if (theirs == scannerSocket || theirs == scannerSocket + 1)
    {
        // dup2 onto itself would keep its close-on-exec flag.
        theirs = ::fcntl (ends[1], F_DUPFD_CLOEXEC, scannerSocket + 2);
        ::close (ends[1]);
    }

    // Moved above the descriptors it is handed as: dup2 onto itself would keep close-on-exec.
    int sharedCopy = -1;
    if (shared >= 0 && shared <= scannerSocket + 1)
        shared = sharedCopy = ::fcntl (shared, F_DUPFD_CLOEXEC, scannerSocket + 2);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
    // What a plug-in prints goes where the program's errors go, never into its log.
    posix_spawn_file_actions_adddup2 (&files, 2, 1);
    posix_spawn_file_actions_adddup2 (&files, theirs, scannerSocket);
    if (shared >= 0)
        posix_spawn_file_actions_adddup2 (&files, shared, scannerSocket + 1);
    posix_spawn_file_actions_addclosefrom_np (&files, shared >= 0 ? scannerSocket + 2 : scannerSocket + 1);

    // Its own process group (a Ctrl+C in the terminal is the program's to handle), every
    // signal at its default and none blocked, whatever the program set for its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // A temporary folder of its own (TMPDIR), deleted once it is gone: what it writes there (the
    // LV2 format writes dozens of files) goes with it, even when it is ended.
    auto scratchName =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile (std::strcmp (argument, workerArgument) == 0 ? "tamberlo-scanner-XXXXXX" : "tamberlo-plugin-XXXXXX")
            .getFullPathName()
            .toStdString();
    const bool scratchMade = ::mkdtemp (scratchName.data()) != nullptr;
    std::vector<std::string> variables;
    for (auto** v = environ; *v != nullptr; ++v)
        if (! scratchMade || std::strncmp (*v, "TMPDIR=", 7) != 0)
            variables.emplace_back (*v);
    if (scratchMade)
        variables.push_back ("TMPDIR=" + scratchName);
    std::vector<char*> environment;
    for (auto& v : variables)
        environment.push_back (v.data());
    environment.push_back (nullptr);

    const auto path = program.getFullPathName();
    char* arguments[] = { const_cast<char*> (path.toRawUTF8()), const_cast<char*> (argument), nullptr };
    pid_t pid = 0;
    const int failed = ::posix_spawn (&pid, path.toRawUTF8(), &files, &attributes, arguments, environment.data());
    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);
    ::close (theirs);
    if (sharedCopy >= 0)
        ::close (sharedCopy);
    const juce::File scratch (scratchMade ? juce::String (scratchName) : juce::String());
    if (failed != 0)
    {
        ::close (ends[0]);
        if (scratchMade)
            scratch.deleteRecursively();
        error = "couldn't start " + path + ": " + juce::String (std::strerror (failed));
        return {};
    }
    return std::unique_ptr<Process> (new Process (pid, ends[0], scratch));
}

Process::Process (pid_t p, int s, const juce::File& folder) : pid (p), socket (s), scratch (folder) {}

Process::~Process()
{
    // Closed, the socket tells the scanner that the scan is over; one that doesn't go
    // then is ended.
    ::shutdown (socket, SHUT_RDWR);
    if (! reap (2000))
    {
        end();
        reap (3000);
    }
    // Whatever a plug-in started (its process group, which the id names as long as one of
    // them lives: the system reuses no id a process group still holds) goes with it.
    ::kill (-pid, SIGKILL);
    ::close (socket);
    if (scratch != juce::File())
        scratch.deleteRecursively();
}

pid_t Process::id() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return reaped ? 0 : pid;
}

void Process::end()
{
    endedFromOutside.store (true);
    kill();
}

void Process::kill()
{
    const std::lock_guard<std::mutex> hold (lock);
    // Until it is reaped the id is its own (a zombie keeps it): it can't name another process.
    // Its id is its process group's too, which holds whatever a plug-in started.
    if (! reaped && ::kill (-pid, SIGKILL) != 0)
        ::kill (pid, SIGKILL);
}

bool Process::hasEnded()
{
    return hasExited();
}

bool Process::hasExited()
{
    const std::lock_guard<std::mutex> hold (lock);
    int state = 0;
    if (! reaped)
    {
        const auto done = ::waitpid (pid, &state, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
        {
            status = done == pid ? state : 0;
            reaped = true;
        }
    }
    return reaped;
}

bool Process::reap (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! hasExited())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

juce::String Process::exitDescription() const
{
    const std::lock_guard<std::mutex> hold (lock);
    if (! reaped)
        return "it closed its connection";
    if (WIFSIGNALED (status))
        return juce::String (::strsignal (WTERMSIG (status)));
    if (WIFEXITED (status))
        return "exit code " + juce::String (WEXITSTATUS (status));
    return "it ended";
}

Process::Answer Process::listen (int timeoutMs)
{
    return receive (timeoutMs);
}

Process::Answer Process::ask (const juce::XmlElement& request, int timeoutMs)
{
    const auto block = framed (request);
    if (! sendAll (socket, block.getData(), block.getSize()))
        return gone();
    return receive (timeoutMs);
}

Process::Answer Process::gone()
{
    Answer answer;
    answer.outcome = endedFromOutside.load() ? Outcome::ended : Outcome::crashed;
    // Its socket closed as it died: it is gone or about to be.
    if (! reap (2000))
    {
        kill();
        reap (3000);
    }
    answer.how = exitDescription();
    return answer;
}

Process::Answer Process::receive (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    juce::MemoryBlock received;
    for (;;)
    {
        if (endedFromOutside.load())
            return gone();
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            kill();
            reap (3000);
            Answer answer;
            answer.outcome = endedFromOutside.load() ? Outcome::ended : Outcome::timedOut;
            return answer;
        }
        // Short slices: a process that died while something it started keeps the socket open
        // shows only as its exit.
        pollfd ready { socket, POLLIN, 0 };
        const int polled = ::poll (&ready, 1, (int) std::min (100.0, std::ceil (left)));
        if (polled == 0)
        {
            if (hasExited())
                return gone();
            continue;
        }
        if (polled < 0)
        {
            if (errno == EINTR)
                continue;
            return gone();
        }
        char bytes[65536];
        const auto got = ::recv (socket, bytes, sizeof (bytes), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return gone();
        received.append (bytes, (size_t) got);
        if (received.getSize() < sizeof (juce::uint32))
            continue;
        juce::uint32 size = 0;
        std::memcpy (&size, received.getData(), sizeof (size));
        size = juce::ByteOrder::swapIfBigEndian (size);
        if (size <= largestMessage && received.getSize() < sizeof (size) + size)
            continue;
        Answer answer;
        if (size <= largestMessage)
            answer.xml = juce::parseXML (
                juce::String::fromUTF8 (static_cast<const char*> (received.getData()) + sizeof (size), (int) size));
        if (answer.xml == nullptr)
        {
            // Not the scanner's words: whatever it is doing, it is done.
            kill();
            return gone();
        }
        answer.outcome = Outcome::answered;
        return answer;
    }
}
}
