#pragma once
#include "core/JuceBase.h"
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <optional>
#include <poll.h>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace test
{
/** A small HTTP/1.1 server on 127.0.0.1 for tests: it answers routes with fixed replies,
    records every request and can misbehave on purpose (answer nothing, hold a reply half-sent,
    announce more bytes than it sends, trickle a body, send one without end, close without
    answering). Each connection is served on its own thread, so replies can overlap. */
class LoopbackServer
{
public:
    struct Reply
    {
        Reply() = default;
        Reply (int s, juce::String t, juce::MemoryBlock b) : status (s), type (std::move (t)), body (std::move (b)) {}

        int status = 200;
        juce::String type { "application/json" };
        juce::MemoryBlock body;
        juce::String headers;             ///< extra header lines, each ending in "\r\n"
        juce::int64 announcedLength = -1; ///< Content-Length sent; -1 = the body's size, more = a cut-off body
        juce::int64 holdAfter = -1;       ///< body bytes sent before waiting for release() (or the server's end)
        int pieceBytes = 0;               ///< send the body in pieces of this size ...
        int pauseMs = 0;                  ///< ... with this pause after each
        bool closeWithoutAnswer = false;
        bool silent = false;  ///< reads the request, then sends nothing until release() (or the server's end); counts as held
        bool endless = false; ///< no Content-Length; the body over and over until the client goes
    };

    struct Request
    {
        juce::String method, target, path;
        juce::StringPairArray headers;                     ///< names compared without case
        juce::StringArray parameterNames, parameterValues; ///< the query, decoded, in order
        juce::MemoryBlock body;

        juce::String parameter (const juce::String& name) const { return parameterValues[parameterNames.indexOf (name)]; }
        juce::String bodyText() const { return body.toString(); }
    };

    static Reply json (const juce::String& text, int status = 200)
    {
        Reply r;
        r.status = status;
        r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return r;
    }

    static Reply bytes (juce::int64 size, const juce::String& type = "application/octet-stream")
    {
        Reply r;
        r.type = type;
        r.body.setSize ((size_t) size);
        auto* data = static_cast<uint8_t*> (r.body.getData());
        for (juce::int64 i = 0; i < size; ++i)
            data[i] = (uint8_t) ((i * 7 + (i >> 16)) & 0xff);
        return r;
    }

    static Reply redirect (int status, const juce::String& location)
    {
        Reply r;
        r.status = status;
        r.type = "text/html";
        r.headers = "Location: " + location + "\r\n";
        return r;
    }

    LoopbackServer()
    {
        listening = listener.createListener (0, "127.0.0.1");
        acceptor = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackServer() { stop(); }

    /// Stops accepting and waits for every connection's thread: after this no handler runs.
    /// An owner whose handlers use its other members calls it first in its destructor.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return;
            stopping = true;
        }
        changed.notify_all();
        acceptor.join();
        listener.close();
        for (auto& t : connections)
            t.join();
    }

    juce::String base() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    juce::String url (const juce::String& path) const { return base() + path; }

    /// Answers requests whose path (or whole target with its query) is this text.
    void route (const juce::String& path, Reply reply)
    {
        const std::lock_guard<std::mutex> guard (lock);
        routes[path] = std::move (reply);
    }

    /// Answers every request the function gives a reply for, before the routes; called on
    /// the connection's thread, without the server's lock.
    void handle (std::function<std::optional<Reply> (const Request&)> function)
    {
        const std::lock_guard<std::mutex> guard (lock);
        handler = std::move (function);
    }

    /// Lets replies held by holdAfter go on.
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
        }
        changed.notify_all();
    }

    /// Makes replies with holdAfter wait again (for the next release()).
    void rearm()
    {
        const std::lock_guard<std::mutex> guard (lock);
        released = false;
    }

    std::vector<Request> requests()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return log;
    }

    int requestsFor (const juce::String& path)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) std::count_if (log.begin(), log.end(),
                                    [&] (const Request& r) { return r.path == path || r.target == path; });
    }

    /// Waits until this many replies have reached their hold since the server started (at most timeoutMs).
    bool waitForHeld (int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return held >= count; });
    }

    bool listening = false;

private:
    void acceptLoop()
    {
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (stopping)
                    return;
            }
            if (listener.waitUntilReady (true, 50) <= 0)
                continue;
            std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            const std::lock_guard<std::mutex> guard (lock);
            connections.emplace_back ([this, client] { serve (*client); });
        }
    }

    bool readRequest (juce::StreamingSocket& client, Request& request)
    {
        juce::MemoryBlock data;
        char buffer[4096];
        int headerEnd = -1;
        juce::int64 bodyLength = 0;
        for (;;)
        {
            if (headerEnd < 0)
            {
                const auto text = data.toString();
                if ((headerEnd = text.indexOf ("\r\n\r\n")) >= 0)
                {
                    const auto lines = juce::StringArray::fromLines (text.substring (0, headerEnd));
                    const auto first = juce::StringArray::fromTokens (lines[0], " ", "");
                    request.method = first[0];
                    request.target = first[1];
                    request.path = request.target.upToFirstOccurrenceOf ("?", false, false);
                    for (int i = 1; i < lines.size(); ++i)
                        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());
                    for (const auto& pair :
                         juce::StringArray::fromTokens (request.target.fromFirstOccurrenceOf ("?", false, false), "&", ""))
                        if (pair.isNotEmpty())
                        {
                            request.parameterNames.add (
                                juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)));
                            request.parameterValues.add (
                                juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
                        }
                    bodyLength = request.headers["Content-Length"].getLargeIntValue();
                }
            }
            if (headerEnd >= 0 && (juce::int64) data.getSize() >= headerEnd + 4 + bodyLength)
            {
                request.body.append (static_cast<const char*> (data.getData()) + headerEnd + 4, (size_t) bodyLength);
                return true;
            }
            if ((juce::int64) data.getSize() > std::max<juce::int64> (1 << 20, headerEnd + 4 + bodyLength)
                || ! waitForData (client))
                return false;
            const int n = client.read (buffer, sizeof (buffer), false);
            if (n <= 0)
                return false;
            data.append (buffer, (size_t) n);
        }
    }

    // Waits for more of a request: a client on a loaded machine may pause for long, so only
    // a minute of silence or the server's end gives up.
    bool waitForData (juce::StreamingSocket& client)
    {
        for (int waited = 0; waited < 60000; waited += 100)
        {
            if (const int ready = client.waitUntilReady (true, 100); ready != 0)
                return ready > 0;
            const std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return false;
        }
        return false;
    }

    // Writes without raising SIGPIPE when the client has gone. The framework leaves the socket
    // non-blocking after a read, so a full send buffer is waited out here.
    bool send (juce::StreamingSocket& client, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto sent = ::send (client.getRawSocketHandle(), bytes, size, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            {
                pollfd ready { client.getRawSocketHandle(), POLLOUT, 0 };
                ::poll (&ready, 1, 100);
                const std::lock_guard<std::mutex> guard (lock);
                if (stopping)
                    return false;
                continue;
            }
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    // Sleeps in small steps; false once the server is stopping.
    bool pause (int ms)
    {
        std::unique_lock<std::mutex> guard (lock);
        return ! changed.wait_for (guard, std::chrono::milliseconds (ms), [this] { return stopping; });
    }

    void serve (juce::StreamingSocket& client)
    {
        Request request;
        if (! readRequest (client, request))
            return;
        Reply reply;
        reply.status = 404;
        reply.type = "text/plain";
        std::function<std::optional<Reply> (const Request&)> answer;
        {
            const std::lock_guard<std::mutex> guard (lock);
            log.push_back (request);
            answer = handler;
        }
        std::optional<Reply> handled;
        if (answer)
            handled = answer (request);
        if (handled)
            reply = *handled;
        else
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (auto exact = routes.find (request.target); exact != routes.end())
                reply = exact->second;
            else if (auto found = routes.find (request.path); found != routes.end())
                reply = found->second;
        }
        if (reply.closeWithoutAnswer)
            return;
        if (reply.silent)
        {
            std::unique_lock<std::mutex> guard (lock);
            ++held;
            changed.notify_all();
            changed.wait (guard, [this] { return released || stopping; });
            return;
        }

        const auto length = reply.announcedLength >= 0 ? reply.announcedLength : (juce::int64) reply.body.getSize();
        const auto head = "HTTP/1.1 " + juce::String (reply.status) + " Status\r\nContent-Type: " + reply.type
            + (reply.endless ? juce::String() : "\r\nContent-Length: " + juce::String (length)) + "\r\nConnection: close\r\n"
            + reply.headers + "\r\n";
        if (! send (client, head.toRawUTF8(), head.getNumBytesAsUTF8()))
            return;

        const auto* body = static_cast<const char*> (reply.body.getData());
        const auto size = (juce::int64) reply.body.getSize();
        juce::int64 sent = 0;
        const auto sendUpTo = [&] (juce::int64 end) {
            while (sent < end)
            {
                const auto piece = reply.pieceBytes > 0 ? std::min<juce::int64> (reply.pieceBytes, end - sent) : end - sent;
                if (! send (client, body + sent, (size_t) piece))
                    return false;
                sent += piece;
                if (reply.pauseMs > 0 && ! pause (reply.pauseMs))
                    return false;
            }
            return true;
        };
        if (reply.endless)
        {
            while (size > 0 && sendUpTo (size))
                sent = 0;
            return;
        }
        if (reply.holdAfter >= 0)
        {
            if (! sendUpTo (std::min (reply.holdAfter, size)))
                return;
            {
                std::unique_lock<std::mutex> guard (lock);
                ++held;
                changed.notify_all();
                changed.wait (guard, [this] { return released || stopping; });
                if (stopping)
                    return;
            }
        }
        if (sendUpTo (size) && length == size)
            client.waitUntilReady (true, 2000); // the client reads everything and closes first
    }

    juce::StreamingSocket listener;
    std::thread acceptor;
    std::vector<std::thread> connections;
    std::mutex lock;
    std::condition_variable changed;
    std::map<juce::String, Reply> routes;
    std::function<std::optional<Reply> (const Request&)> handler;
    std::vector<Request> log;
    bool stopping = false, released = false;
    int held = 0;
};
}
