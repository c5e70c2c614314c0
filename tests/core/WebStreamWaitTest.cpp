// A web stream cancelled from another thread ends at once, whatever it waits for. Its
// longest wait is a connect that the server never answers, which lasts as long as the
// connection's time-out: a cancel closes the stream's socket but cannot wake that wait,
// so the stream has to look again at least a few times a second.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
/** A listener on 127.0.0.1 that never accepts, with its queue taken by one connection of
    its own: the system drops the next connection's first packet and sends it again for
    minutes, so a connect to it stays under way until its time-out. */
class UnansweringServer
{
public:
    UnansweringServer()
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0 || ::bind (listener, (sockaddr*) &address, size) != 0 || ::listen (listener, 0) != 0
            || ::getsockname (listener, (sockaddr*) &address, &size) != 0)
            return;
        port = ntohs (address.sin_port);
        filler = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0 || (::connect (filler, (sockaddr*) &address, size) != 0 && errno != EINPROGRESS))
            return;
        pollfd connected { filler, POLLOUT, 0 };
        int error = 0;
        socklen_t errorSize = sizeof (error);
        queueTaken = ::poll (&connected, 1, 30000) == 1 && ::getsockopt (filler, SOL_SOCKET, SO_ERROR, &error, &errorSize) == 0
            && error == 0;
    }

    ~UnansweringServer()
    {
        for (int s : { filler, listener })
            if (s >= 0)
                ::close (s);
    }

    UnansweringServer (const UnansweringServer&) = delete;
    UnansweringServer& operator= (const UnansweringServer&) = delete;

    juce::URL url() const { return juce::URL ("http://127.0.0.1:" + juce::String (port) + "/"); }

    /// Whether a connection to the server is still waiting for its answer (SYN_SENT).
    bool hasConnectUnderWay() const
    {
        const auto hexPort = juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4);
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/net/tcp").loadFileAsString()))
        {
            auto fields = juce::StringArray::fromTokens (line, " ", "");
            fields.removeEmptyStrings();
            if (fields.size() > 3 && fields[2] == "0100007F:" + hexPort && fields[3] == "02")
                return true;
        }
        return false;
    }

    bool queueTaken = false;

private:
    int listener = -1, filler = -1;
    int port = 0;
};

/// Whether the thread of this process waits in a select() now: the system call it is in
/// (/proc's syscall file; where the system gives none, any sleep counts).
bool waitsInSelect (int thread)
{
    const auto task = juce::File ("/proc/self/task").getChildFile (juce::String (thread));
    const auto call = task.getChildFile ("syscall").loadFileAsString().trim();
    if (call.isEmpty() || ! juce::CharacterFunctions::isDigit (call[0]))
        return task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("S");
    const auto number = call.getIntValue();
#ifdef SYS_select
    if (number == SYS_select)
        return true;
#endif
    return number == SYS_pselect6;
}

/// How many times the thread has gone to sleep so far: each new wait in a select() is one.
long long sleepsOf (int thread)
{
    const auto status = juce::File ("/proc/self/task").getChildFile (juce::String (thread)).getChildFile ("status");
    for (const auto& line : juce::StringArray::fromLines (status.loadFileAsString()))
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return -1;
}
}

TEST (WebStreamWait, ACancelEndsAConnectAtOnce)
{
    // The connection's time-out is far longer than the test waits for the stream to end.
    constexpr int connectionTimeoutMs = 120000;
    constexpr int endBoundMs = 30000;

    UnansweringServer server;
    ASSERT_TRUE (server.queueTaken) << "the server's queue could not be taken";
    juce::WebInputStream stream (server.url(), false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    std::atomic<int> streamThread { 0 };
    std::atomic<bool> ended { false }, connected { false };
    std::thread worker ([&] {
        streamThread = (int) ::syscall (SYS_gettid);
        connected = stream.connect (nullptr);
        ended = true;
    });

    // Cancelled while it waits for the connect's answer in its select(), once it has gone
    // back to that wait twice: its first wait lasts only as long as curl's own first timer
    // (200 ms); the next ones, without the short waits, as long as the connection's time-out.
    long long firstSleeps = -1;
    bool lookedAgain = false;
    test::waitUntil (
        [&] {
            if (streamThread != 0 && server.hasConnectUnderWay() && waitsInSelect (streamThread))
            {
                const auto sleeps = sleepsOf (streamThread);
                if (firstSleeps < 0)
                    firstSleeps = sleeps;
                lookedAgain = sleeps >= firstSleeps + 2;
            }
            return lookedAgain || ended;
        },
        endBoundMs);
    stream.cancel();
    const bool endedSoon = test::waitUntil ([&] { return ended.load(); }, endBoundMs);
    worker.join();

    EXPECT_GE (firstSleeps, 0) << "the stream never waited for its connect";
    EXPECT_TRUE (lookedAgain) << "the stream waiting for its connect did not look again";
    EXPECT_TRUE (endedSoon) << "the cancelled stream waited on for its connection's time-out";
    EXPECT_FALSE (connected);
}
