#pragma once
#include "online/OnlineMusic.h"
#include "core/WebDeadline.h"
#include <memory>

/** The catalogue client's HTTP layer over the framework's web streams (libcurl).
    Blocking; called on worker threads only. */
namespace ombrex::OnlineMusic::detail
{
/** An accepted reply (status 200 to 299) whose body is ready to read, its stream watched
    by the exchange's stop (if any) until the reply goes. */
class Reply
{
public:
    Reply (std::unique_ptr<juce::WebInputStream>, juce::String host, const web::Stop* stop);

    /// Reads up to size bytes; 0 once the body has ended.
    int read (void* buffer, int size);
    bool exhausted();

    /// Throws "Cancelled" once the exchange's stop was asked for, the connection sentence
    /// when the body broke off: a time-out, a dropped connection or fewer bytes than the
    /// reply announced.
    void checkComplete (juce::int64 received);
    /// Whether the body ended before its end: the stream failed, or fewer bytes than announced came.
    bool brokeOff (juce::int64 received);
    /// The host the reply came from.
    const juce::String& hostName() const noexcept { return host; }

    /// The body's length as the reply announced it (Content-Length), or -1.
    juce::int64 announcedLength();
    /// Ends the body from another thread: a read in progress returns.
    void cancel();
    /// Throws "Cancelled" once the exchange's stop was asked for.
    void checkNotStopped() const;

    /// Reads the body into memory. A body longer than maxBytes throws "reply too large"
    /// when failWhenLonger is set, else the block keeps its first maxBytes bytes.
    juce::MemoryBlock readAll (size_t maxBytes, bool failWhenLonger, double deadlineMs);

private:
    std::unique_ptr<juce::WebInputStream> stream;
    juce::String host;
    const web::Stop* stop;
    std::unique_ptr<web::Stop::Watch> watch; // after the stream: it ends first
};

/// Throws "Couldn't connect to " + the address's host + ". Check your internet connection.".
[[noreturn]] void cannotConnect (const juce::String& host);

/// Throws the host + " didn't answer within " + the time-out in whole seconds + " seconds. Try
/// again later, or check your internet connection.".
[[noreturn]] void noAnswer (const juce::String& host, int timeoutMs);

/// Throws "Cancelled" when the stop was asked for (a null stop never is).
void throwIfStopped (const web::Stop* stop);

/// Sends one request and waits for its status. Only http and https addresses are opened, and
/// redirects (at most 8) only to such addresses. A server that sends nothing within the time-out
/// throws the no-answer sentence; no connection, a status of 0 and too many redirects throw the
/// connection sentence; other statuses outside 200 to 299 throw "HTTP " + status. The stop (may
/// be null) cuts the exchange, which then throws "Cancelled".
Reply open (const juce::URL&, bool post, int timeoutMs, const juce::String& extraHeaders, const web::Stop* stop);

/// A whole reply as text (20000 ms time-out, at most 4 MiB).
juce::String get (const juce::URL&, bool post, const juce::String& extraHeaders, const web::Stop* stop);

/// A URL for an address taken from a reply, kept byte for byte.
juce::URL addressOf (const juce::String& text);

/// The target of a redirect's Location against the address that answered it.
juce::String resolveLocation (const juce::String& base, const juce::String& location);
}
