/*
 * Performs one blocking HTTP exchange and follows redirects itself instead of leaving them to
 * JUCE. Each hop runs the same loop: the address is checked, a new stream is opened under the stop
 * and deadline watches, and the reply either names the next address or is read and returned. The
 * deadline lives outside the loop, so a redirect doesn't restart it.
 */
#include "online/StoreHttp.h"
#include "online/CatalogueHttp.h"
#include <optional>

namespace ombrex::storehttp
{
namespace
{
// JUCE reports port 0 when none is written, so an address with an explicit :443 differs from the
// same one without it and gets no token after a redirect.
juce::String originOf (const juce::String& address)
{
    const auto url = juce::URL::createWithoutParsing (address);
    return url.getScheme().toLowerCase() + "://" + url.getDomain().toLowerCase() + ":" + juce::String (url.getPort());
}
}

bool allowedAddress (const juce::String& address)
{
    const auto text = address.trim();
    if (text.startsWithIgnoreCase ("https://"))
        return juce::URL::createWithoutParsing (text).getDomain().isNotEmpty();
    if (! text.startsWithIgnoreCase ("http://"))
        return false;
    const auto domain = juce::URL::createWithoutParsing (text).getDomain().toLowerCase();
    return domain == "127.0.0.1" || domain == "localhost" || domain == "[::1]" || domain == "::1";
}

Exchanged exchange (const juce::String& address, const Request& request)
{
    const auto firstOrigin = originOf (address);
    auto current = address;
    auto method = request.method;
    bool withBody = request.hasBody;
    std::optional<web::Deadline> deadline;
    if (request.timeSending)
        deadline.emplace (web::millisecondsFromNow (request.limits.totalMs));
    for (int redirects = 0;; ++redirects)
    {
        if (! allowedAddress (current) || (request.stop != nullptr && request.stop->requested()))
            return {};
        const auto url = withBody ? request.at (current) : juce::URL::createWithoutParsing (current);
        auto stream = std::make_unique<juce::WebInputStream> (url, withBody);
        const web::Stop::Watch stopWatch (request.stop, *stream); // both watches end before their stream
        std::optional<web::Deadline::Watch> watch;
        if (deadline)
            watch.emplace (*deadline, *stream);
        auto headers = request.headers;
        if (request.authorization.isNotEmpty() && originOf (current) == firstOrigin)
            headers << "Authorization: Bearer " << request.authorization << "\r\n";
        stream->withExtraHeaders (headers);
        stream->withConnectionTimeout (request.limits.stallMs);
        stream->withNumRedirectsToFollow (0); // followed here, so every hop is checked
        // The stream picks POST or GET by itself from the body flag, so just the other methods,
        // such as PUT, have to be named.
        if (method != (withBody ? "POST" : "GET"))
            stream->withCustomRequestCommand (method);
        if (! stream->connect (request.listener) || stream->isError())
            return {};

        const int status = stream->getStatusCode();
        // Once maxRedirects hops have been followed, a further 3xx is returned as the result: with
        // 4, the fifth request is the last.
        if (status >= 300 && status <= 399 && redirects < request.maxRedirects)
        {
            const auto location = stream->getResponseHeaders()["Location"].trim();
            if (location.isNotEmpty())
            {
                current = OnlineMusic::detail::resolveLocation (current, location);
                if (status != 307 && status != 308)
                {
                    method = "GET";
                    withBody = false;
                }
                continue;
            }
        }
        // With timeSending false no deadline exists until here: sending is bounded by the stall
        // limit, the listener and the stop, and the total time covers reading the reply.
        if (! deadline)
        {
            deadline.emplace (web::millisecondsFromNow (request.limits.totalMs));
            watch.emplace (*deadline, *stream);
        }
        return { status, web::readBody (*stream, request.maxReplyBytes, *deadline) };
    }
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    // The var takes its reference at once, so the object has an owner before the properties are
    // set.
    const juce::var result (o);
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return result;
}
}
