// The catalogue client's requests and small fetches; worker threads only.
#include "online/CatalogueHttp.h"
#include "online/CatalogueJson.h"
#include "core/WebDeadline.h"

namespace ombrex::OnlineMusic
{
const juce::String userAgent = "Ombrex/0.1 (Linux DJ app)";
}

namespace ombrex::OnlineMusic::detail
{
namespace
{
constexpr int maxRedirects = 8;
constexpr int getTimeoutMs = 20000;
constexpr size_t maxReplyBytes = 4 * 1024 * 1024; // search replies are a few hundred KiB at most
constexpr size_t maxFetchBytes = 8388608;

// A whole exchange gets three time-outs at most.
double deadlineAfter (int timeoutMs)
{
    return web::millisecondsFromNow (3 * timeoutMs);
}

bool hasScheme (const juce::String& location)
{
    const int colon = location.indexOfChar (':');
    if (colon <= 0)
        return false;
    const auto scheme = location.substring (0, colon);
    return juce::CharacterFunctions::isLetter (scheme[0])
        && scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
}
}

Reply::Reply (std::unique_ptr<juce::WebInputStream> s, juce::String h, const web::Stop* st)
    : stream (std::move (s)), host (std::move (h)), stop (st), watch (std::make_unique<web::Stop::Watch> (stop, *stream))
{
}

int Reply::read (void* buffer, int size)
{
    return stream->read (buffer, size);
}

bool Reply::exhausted()
{
    return stream->isExhausted();
}

void Reply::checkNotStopped() const
{
    throwIfStopped (stop);
}

void Reply::checkComplete (juce::int64 received)
{
    checkNotStopped();
    if (brokeOff (received))
        cannotConnect (host);
}

bool Reply::brokeOff (juce::int64 received)
{
    const auto announced = stream->getTotalLength();
    return stream->isError() || (announced >= 0 && received < announced);
}

juce::int64 Reply::announcedLength()
{
    return stream->getTotalLength();
}

void Reply::cancel()
{
    // The framework's cancel is made for other threads (the deadlines use it too); the
    // stream sees it within a tenth of a second (cmake/juce_patches/05-web-stream-short-waits.patch).
    stream->cancel();
}

juce::MemoryBlock Reply::readAll (size_t maxBytes, bool failWhenLonger, double deadlineMs)
{
    // The framework stops a stalled transfer after the time-out, but a server that trickles
    // a few bytes a second never stalls; the deadline ends it.
    web::Deadline deadline (deadlineMs);
    const web::Deadline::Watch watch (deadline, *stream);
    auto body = web::readBody (*stream, maxBytes, deadline, ! failWhenLonger);
    checkNotStopped();
    if (body.end == web::BodyEnd::broken)
        cannotConnect (host);
    if (body.end == web::BodyEnd::tooLarge && failWhenLonger)
        bad ("reply too large");
    return std::move (body.bytes);
}

void cannotConnect (const juce::String& host)
{
    throw OnlineMusicError ("Couldn't connect to " + host + ". Check your internet connection.");
}

void noAnswer (const juce::String& host, int timeoutMs)
{
    const int seconds = (timeoutMs + 999) / 1000;
    throw OnlineMusicError (host + " didn't answer within " + juce::String (seconds) + (seconds == 1 ? " second" : " seconds")
                            + ". Try again later, or check your internet connection.");
}

void throwIfStopped (const web::Stop* stop)
{
    if (stop != nullptr && stop->requested())
        throw OnlineMusicError ("Cancelled");
}

juce::URL addressOf (const juce::String& text)
{
    return juce::URL::createWithoutParsing (text.trim());
}

juce::String resolveLocation (const juce::String& base, const juce::String& location)
{
    if (hasScheme (location))
        return location;
    const int schemeEnd = base.indexOf ("://");
    if (schemeEnd < 0)
        return {};
    if (location.startsWith ("//"))
        return base.substring (0, schemeEnd + 1) + location;

    const auto withoutQuery = base.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    int pathStart = withoutQuery.indexOfChar (schemeEnd + 3, '/');
    if (pathStart < 0)
        pathStart = withoutQuery.length();
    const auto origin = withoutQuery.substring (0, pathStart);
    if (location.startsWithChar ('/'))
        return origin + location;
    if (location.startsWithChar ('?'))
        return withoutQuery + location;
    const auto path = withoutQuery.substring (pathStart);
    const auto folder = path.isEmpty() ? juce::String ("/") : path.upToLastOccurrenceOf ("/", true, false);
    return origin + folder + location;
}

Reply open (const juce::URL& url, bool post, int timeoutMs, const juce::String& extraHeaders, const web::Stop* stop)
{
    const auto host = url.getDomain();
    const auto headers = "User-Agent: " + userAgent + "\r\n" + extraHeaders;
    auto current = url;
    for (int redirects = 0;; ++redirects)
    {
        // The framework would open local files itself and hand other schemes to libcurl.
        const auto address = current.toString (! post);
        if (webAddress (address).isEmpty())
            bad ("not a web address");

        throwIfStopped (stop);
        auto stream = std::make_unique<juce::WebInputStream> (current, post);
        stream->withExtraHeaders (headers);
        const int timeout = timeoutMs > 0 ? timeoutMs : getTimeoutMs;
        stream->withConnectionTimeout (timeout);
        stream->withNumRedirectsToFollow (0); // followed here, so every hop is checked
        bool connected = false;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        {
            const web::Stop::Watch watch (stop, *stream);
            connected = stream->connect (nullptr) && ! stream->isError();
        }
        throwIfStopped (stop);
        if (! connected)
        {
            // The framework keeps curl's error to itself, but curl gives up for want of an
            // answer only once the time-out (whole seconds, rounded up) has passed since it
            // began, after this clock did; a refused or unknown address, a reset or a closed
            // connection fails before that.
            if (juce::Time::getMillisecondCounterHiRes() - started >= timeout)
                noAnswer (host, timeout);
            cannotConnect (host);
        }

        const int status = stream->getStatusCode();
        if (status >= 300 && status <= 399)
        {
            const auto location = stream->getResponseHeaders()["Location"].trim();
            if (location.isNotEmpty())
            {
                if (redirects >= maxRedirects)
                    cannotConnect (host);
                const auto next = resolveLocation (address, location);
                if (webAddress (next).isEmpty())
                    bad ("not a web address");
                // As browsers do: 303, and 301 or 302 after a POST, continue with a GET.
                const bool keepBody = post && (status == 307 || status == 308);
                auto nextURL = addressOf (next);
                if (keepBody)
                    nextURL = nextURL.withPOSTData (current.getPostDataAsMemoryBlock());
                post = keepBody;
                current = nextURL;
                continue;
            }
        }
        if (status == 0)
            cannotConnect (host);
        if (status < 200 || status > 299)
            bad ("HTTP " + juce::String (status));
        // The reply watches its stream from here on; a stop asked for in between cancels it there.
        return Reply (std::move (stream), host, stop);
    }
}

juce::String get (const juce::URL& url, bool post, const juce::String& extraHeaders, const web::Stop* stop)
{
    auto reply = open (url, post, getTimeoutMs, extraHeaders, stop);
    const auto body = reply.readAll (maxReplyBytes, true, deadlineAfter (getTimeoutMs));
    return replyText (body.getData(), body.getSize());
}
}

namespace ombrex::OnlineMusic
{
juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs, const web::Stop* stop)
{
    if (url.trim().isEmpty())
        return {};
    try
    {
        auto reply = detail::open (detail::addressOf (url), false, timeoutMs, {}, stop);
        return reply.readAll (detail::maxFetchBytes, false,
                              detail::deadlineAfter (timeoutMs > 0 ? timeoutMs : detail::getTimeoutMs));
    }
    catch (const OnlineMusicError&)
    {
        return {};
    }
}
}
