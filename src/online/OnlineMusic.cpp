/*
 * Fetches a web resource into memory. fetchData admits only http and https addresses and hands
 * them to open, which sends the request and throws when there is no reply or a bad status.
 * fetchData catches that error, so its caller sees such a failure only as an empty block.
 */
#include "online/OnlineMusic.h"

namespace ombrex::OnlineMusic
{
const juce::String userAgent = "Ombrex/0.1 (Linux DJ app)";

namespace
{
constexpr size_t maxFetchBytes = 8388608;

/** Opens a request; throws OnlineMusicError when there is no reply or the status is not 2xx. */
std::unique_ptr<juce::InputStream> open (const juce::URL& url, bool post, int timeoutMs, const juce::String& extraHeaders)
{
    int status = 0;
    const auto headers = "User-Agent: " + userAgent + "\r\n" + extraHeaders;
    auto stream = url.createInputStream (
        juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData
                                            : juce::URL::ParameterHandling::inAddress)
            .withExtraHeaders (headers)
            .withConnectionTimeoutMs (timeoutMs)
            .withNumRedirectsToFollow (8)
            .withStatusCode (&status));
    if (stream == nullptr)
        throw OnlineMusicError ("Couldn't connect to " + url.getDomain() + ". Check your internet connection.");
    // A status still at its initial 0 passes, as no code was reported; 204 passes too, while 304
    // and 404 throw.
    if (status != 0 && (status < 200 || status > 299))
        throw OnlineMusicError ("The catalogue returned an unexpected response (HTTP " + juce::String (status) + ").");
    return stream;
}
}

juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs)
{
    juce::MemoryBlock data;
    // The framework would also open local files and other schemes; covers come from the web only.
    const auto scheme = url.trim().upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (url.isEmpty() || (scheme != "http" && scheme != "https"))
        return data;
    try
    {
        auto stream = open (juce::URL (url.trim()), false, timeoutMs, {});
        // Reading ends at maxFetchBytes (8 x 1024 x 1024), so a longer body comes back cut there,
        // without an error.
        stream->readIntoMemoryBlock (data, (ssize_t) maxFetchBytes);
    }
    catch (const OnlineMusicError&)
    {
        data.reset();
    }
    return data;
}
}
