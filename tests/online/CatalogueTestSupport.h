#pragma once
#include "online/OnlineMusic.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include <functional>

namespace test
{
/// The message of the OnlineMusicError a call throws; "(no error)" when it returns.
inline juce::String failureOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ombrex::OnlineMusicError& e)
    {
        return e.message();
    }
    return "(no error)";
}

/** Points every public catalogue below one base address while it lives:
    base + "/ia", "/jamendo", "/itunes", "/deezer", "/bbc", "/site" (BBC pages) and "/media" (BBC media). */
class ScopedHosts
{
public:
    explicit ScopedHosts (const juce::String& base) : previous (ombrex::OnlineMusic::hosts())
    {
        ombrex::OnlineMusic::Hosts hosts;
        hosts.archive = base + "/ia";
        hosts.jamendo = base + "/jamendo";
        hosts.itunes = base + "/itunes";
        hosts.deezer = base + "/deezer";
        hosts.bbcSearch = base + "/bbc";
        hosts.bbcSite = base + "/site";
        hosts.bbcMedia = base + "/media";
        ombrex::OnlineMusic::setHosts (hosts);
    }
    ~ScopedHosts() { ombrex::OnlineMusic::setHosts (previous); }

private:
    ombrex::OnlineMusic::Hosts previous;
};

/** A loopback server that every catalogue and the store point at, with proxies bypassed. */
struct CatalogueServer
{
    ScopedEnv noProxy { "no_proxy", "127.0.0.1,localhost" };
    ScopedEnv noProxyUpper { "NO_PROXY", "127.0.0.1,localhost" };
    LoopbackServer server;
    ScopedHosts hosts { server.base() };
    ScopedEnv store { "OMBREX_STORE_SERVER", server.url ("/store/") };
};
}
