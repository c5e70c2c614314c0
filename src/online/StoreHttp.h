#pragma once
#include "core/JuceBase.h"
#include "core/WebDeadline.h"
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>

/** The store's HTTP exchanges (the account's requests and the beat upload) over the
    framework's web streams. Blocking; any thread but the message thread. */
namespace ombrex::storehttp
{
/// True for https addresses, and for http addresses on the loopback host (test servers).
bool allowedAddress (const juce::String& address);

/// How long one exchange may take. The defaults are what users get; tests lengthen them so
/// that a loaded machine doesn't look like a server that stopped answering.
struct Limits
{
    int stallMs = 15000; ///< a connection that moves (almost) nothing for this long has failed
    int totalMs = 60000; ///< the whole exchange, redirects and reply included
};

/// One request, with what it needs on every hop of its redirects.
struct Request
{
    juce::String method { "GET" };
    /// The URL to open for an address, carrying the body when the request has one.
    std::function<juce::URL (const juce::String& address)> at;
    bool hasBody = false;
    juce::String headers;       ///< header lines, each ending in "\r\n"
    juce::String authorization; ///< sent only to the host first asked, never across a redirect
    int maxRedirects = 4;
    juce::WebInputStream::Listener* listener = nullptr; ///< sees the body go out; can stop it
    Limits limits;
    bool timeSending = true; ///< false: the time starts once the request has gone out (an upload, which its listener can stop)
    size_t maxReplyBytes = 16 << 20;
    const ombrex::web::Stop* stop = nullptr; ///< its owner's stop: once asked for, the exchange is cut (status 0)
};

struct Exchanged
{
    int status = 0;          ///< 0 when nothing answered
    ombrex::web::Body reply; ///< the body, with how its reading ended
};

/// Sends the request to the address and reads the reply, following redirects itself, so every
/// hop is checked against allowedAddress and the authorization stays with its host. 307 and
/// 308 keep the method and body; other redirects continue as a GET. A reply longer than
/// maxReplyBytes ends as too large; one that breaks off, outlasts its total time or is
/// stopped, as broken.
Exchanged exchange (const juce::String& address, const Request& request);

/// A JSON object with these properties, in this order (the request bodies).
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties);
}
