/*
 * Runs plug-in examination in a separate process and gives the host its end of the conversation.
 * Both sides exchange XML messages over a socket pair, each preceded by its length. The worker
 * loop reads a request, has it answered through a plug-in format made on first use, and replies
 * before reading the next. The host starts the child, sends a request and waits within a time
 * limit; a death, a closed connection, a late answer or an unreadable one leaves the child ended
 * and becomes an outcome for the caller.
 */
#include "effects/PluginScanner.h"
#include "core/ChildProcess.h"
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
/// The descriptor the scanner's socket has in the scanner.
constexpr int scannerSocket = 3;
/// No request or answer is larger: a bundle of a few thousand plug-ins stays far below.
constexpr juce::uint32 largestMessage = 64u << 20;

// A message is a four-byte little-endian length followed by that many bytes of UTF-8 text: a text
// of 8 bytes goes out as 08 00 00 00 and the text, 12 bytes in all.
juce::MemoryBlock framed (const juce::XmlElement& xml)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    // Counted in bytes, not characters: one "é" counts as 2, and a character count would cut the
    // text short at the receiver.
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
        // MSG_NOSIGNAL turns a closed peer into an error return; without it the write could raise
        // SIGPIPE and end the program.
        const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // A stream socket may take only part of the data, so the loop goes on from the first byte
        // not yet sent.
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
        // Zero means the peer closed the stream, even when part of the wanted bytes had already
        // come.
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
    // MAKE names its format inside its PLUGIN child; the other requests carry it as an attribute.
    if (request.hasTagName ("MAKE"))
    {
        auto* plugin = request.getChildByName ("PLUGIN");
        if (plugin == nullptr || ! description.loadFromXml (*plugin))
            return failure ("MAKE without a plug-in");
        formatName = description.pluginFormatName;
    }
    // This may make the format, so it comes before the request is told apart; an unknown format is
    // refused whatever was asked.
    auto* format = formats.named (formatName);
    if (format == nullptr)
        return failure ("no plug-in format \"" + formatName + "\"");

    // Nothing is left to do here: the lookup above has already made the format.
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
        // The new element takes ownership of each child, hence the release. A file without
        // plug-ins gives an empty FOUND, not an ERROR.
        for (auto* d : found)
            xml->addChildElement (d->createXml().release());
        return xml;
    }
    if (request.hasTagName ("MAKE"))
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        // An empty error stands for success in the reply, so a missing instance must never go out
        // without a reason.
        if (instance == nullptr && error.isEmpty())
            error = "the plug-in wasn't made";
        // Destroyed before the reply is sent, so that a plug-in that crashes while being deleted
        // does so with its own request still unanswered.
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
    // Empty, relative and non-existent entries are dropped and duplicates kept once: "/a;;b;/a"
    // gives just /a, provided that folder exists.
    for (auto& piece :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("OMBREX_PLUGIN_PATH", {}), ";", {}))
        if (piece.isNotEmpty() && juce::File::isAbsolutePath (piece) && juce::File (piece).isDirectory())
            folders.addIfNotAlreadyThere (juce::File (piece));
    return folders;
}

// Makes a format at its first request and returns the same one afterwards. The manager owns it, so
// callers must not delete the pointer; an unknown name gives nullptr.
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

// Blocks without a time limit. A closed stream, an oversized length and text that isn't XML all
// give nullptr, so the caller can't tell them apart.
std::unique_ptr<juce::XmlElement> receive (int socket)
{
    juce::uint32 size = 0;
    if (! receiveAll (socket, &size, sizeof (size)))
        return {};
    size = juce::ByteOrder::swapIfBigEndian (size);
    // Checked before the allocation below, so a senseless length can't claim gigabytes.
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

// Returns 2 when descriptor 3 isn't a socket, as when started by hand, 3 for an oversized request,
// and 0 when the host has gone.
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
    if (! ChildProcess::startedByParent())
        return 0;
    // sendAll suppresses the signal for its own writes; this covers writes made in other ways.
    std::signal (SIGPIPE, SIG_IGN);
    // Examining plug-ins must not compete with the interface or the audio.
    (void) ::setpriority (PRIO_PROCESS, 0, 10);

    // Declared before the formats so that it is destroyed after them, on every return below.
    const juce::ScopedJuceInitialiser_GUI framework;
    Formats formats;
    auto sendXml = [] (const juce::XmlElement& xml) {
        const auto block = framed (xml);
        return sendAll (scannerSocket, block.getData(), block.getSize());
    };
    // Sent unasked, so the host has to take it with listen() before its first ask(), which would
    // otherwise read it as the answer.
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
        // Text that isn't XML gets an ERROR reply and the loop goes on, since the length has kept
        // the stream in step.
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
    // Close-on-exec keeps both ends out of other programs the host starts; the child gets its end
    // through the descriptor list below.
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        error = "no socket: " + juce::String (std::strerror (errno));
        return {};
    }
    ChildProcess::Options options;
    options.program = program.getFullPathName().toStdString();
    options.arguments = { argument };
    options.descriptors = { { ends[1], scannerSocket } };
    if (shared >= 0)
        options.descriptors.push_back ({ shared, scannerSocket + 1 });
    // What a plug-in prints goes where the program's errors go, never into its log.
    options.showOutput = true;
    // Its temporary folder holds what the LV2 format writes (dozens of files): it goes with it.
    options.name = std::strcmp (argument, workerArgument) == 0 ? "scanner" : "plugin";
    std::string problem;
    // The host's copy of the child's end is closed next, whether or not the start worked: left
    // open, it would keep the connection alive after the child died, and no end of stream would
    // come.
    auto child = ChildProcess::start (options, problem);
    ::close (ends[1]);
    if (child == nullptr)
    {
        ::close (ends[0]);
        error = juce::String (problem);
        return {};
    }
    return std::unique_ptr<Process> (new Process (std::move (child), ends[0]));
}

Process::Process (std::unique_ptr<ChildProcess> c, int s) : child (std::move (c)), socket (s) {}

Process::~Process()
{
    // Closed, the socket tells the scanner that the scan is over; one that doesn't go
    // then is ended (with its group) as the child goes.
    ::shutdown (socket, SHUT_RDWR);
    child->reap (2000);
    child.reset();
    ::close (socket);
}

pid_t Process::id() const
{
    return child->id();
}

void Process::end()
{
    // Set before the child is ended, so that a thread waiting in receive() reports the death as
    // ended and not as crashed.
    endedFromOutside.store (true);
    child->end();
}

bool Process::hasEnded()
{
    return child->hasExited();
}

juce::String Process::howItEnded() const
{
    return juce::String (child->exitDescription());
}

Process::Answer Process::listen (int timeoutMs)
{
    return receive (timeoutMs);
}

// The time limit starts once the request is sent. One request at a time: the first message to
// arrive is taken as its answer.
Process::Answer Process::ask (const juce::XmlElement& request, int timeoutMs)
{
    const auto block = framed (request);
    if (! sendAll (socket, block.getData(), block.getSize()))
        return gone();
    return receive (timeoutMs);
}

// Ends every conversation whose connection failed. Only end() sets the flag, so a child ended from
// within this class for a bad answer still counts as crashed.
Process::Answer Process::gone()
{
    Answer answer;
    answer.outcome = endedFromOutside.load() ? Outcome::ended : Outcome::crashed;
    // Its socket closed as it died: it is gone or about to be.
    if (! child->reap (2000))
    {
        child->end();
        child->reap (3000);
    }
    // An id that is still set means there is no exit to describe, so the closed connection is
    // given as the reason.
    answer.how = child->id() != 0 ? juce::String ("it closed its connection") : juce::String (child->exitDescription());
    return answer;
}

Process::Answer Process::receive (int timeoutMs)
{
    // One deadline for the whole answer: bytes trickling in don't extend it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    juce::MemoryBlock received;
    for (;;)
    {
        if (endedFromOutside.load())
            return gone();
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            child->end();
            child->reap (3000);
            Answer answer;
            // end() may have been called from another thread meanwhile, and that takes precedence
            // over the timeout.
            answer.outcome = endedFromOutside.load() ? Outcome::ended : Outcome::timedOut;
            return answer;
        }
        // Short slices: a process that died while something it started keeps the socket open
        // shows only as its exit.
        pollfd ready { socket, POLLIN, 0 };
        // With 250 ms left it waits 100; with 0.4 ms left, rounding up gives 1, where truncation
        // would give 0 and a busy loop.
        const int polled = ::poll (&ready, 1, (int) std::min (100.0, std::ceil (left)));
        if (polled == 0)
        {
            if (child->hasExited())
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
        // Doesn't wait even though poll reported data: a blocking read that found none would
        // outlast the deadline.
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
        // With a length of 8 it reads on until 12 bytes are there. An oversized length isn't
        // waited for: it falls through with no XML and is handled as an unreadable answer.
        if (size <= largestMessage && received.getSize() < sizeof (size) + size)
            continue;
        Answer answer;
        if (size <= largestMessage)
            answer.xml = juce::parseXML (
                juce::String::fromUTF8 (static_cast<const char*> (received.getData()) + sizeof (size), (int) size));
        if (answer.xml == nullptr)
        {
            // Not the scanner's words: whatever it is doing, it is done.
            child->end();
            return gone();
        }
        answer.outcome = Outcome::answered;
        return answer;
    }
}
}
