// The store account's deck-play report: the one owner of the day's de-duplication
// and of its log line.
#include "online/StoreAccount.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include <cstdlib>

// Reports a deck play from start to finish without the shared request helpers. reportDeckPlay()
// checks consent and the day's record in the settings, hashes the client id, builds a JSON body
// and queues the POST on the pool. The order matters: the record is read and rewritten before
// anything is queued, and an empty hash ends the report. The reply is read and dropped, so nothing
// flows back into the account.
extern "C"
{
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace
{
/// Used when OMBREX_STORE_SERVER is not set.
const char* const defaultStoreServer = "https://store.tamberlo.app";

// A variable that is unset, empty or just blanks falls back to the default. Trailing slashes are
// removed in a loop so the path joins with exactly one: "host//" becomes "host/api/tmbo".
juce::String storeAPI()
{
    juce::String server;
    if (const char* value = std::getenv ("OMBREX_STORE_SERVER"))
        server = juce::String (juce::CharPointer_UTF8 (value)).trim();
    if (server.isEmpty())
        server = defaultStoreServer;
    while (server.endsWithChar ('/'))
        server = server.dropLastCharacters (1);
    return server + "/api/tmbo";
}

juce::String sha256Hex (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();
    uint8_t digest[32] = {};
    auto* sha = av_sha_alloc();
    if (sha == nullptr || av_sha_init (sha, 256) != 0)
    {
        av_free (sha);
        return {};
    }
    av_sha_update (sha, bytes, size);
    av_sha_final (sha, digest);
    av_free (sha);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}
}

juce::String StoreAccount::installHash() const
{
    const auto id = settings != nullptr ? settings->getValue ("analytics.clientId") : juce::String();
    return id.isEmpty() ? juce::String() : sha256Hex (id);
}

void StoreAccount::reportDeckPlay (const juce::String& storeId)
{
    if (storeId.isEmpty() || ! Analytics::sendingAllowed())
        return;

    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    bool reportedToday = false;
    if (settings != nullptr)
    {
        auto* kept = new juce::DynamicObject();
        const juce::var keptVar (kept);
        // Text that is missing or isn't valid JSON parses to a value with no object, so the day
        // then starts with an empty record.
        const auto stored = juce::JSON::parse (settings->getValue ("storeDeckPlays"));
        if (auto* object = stored.getDynamicObject())
            for (auto& entry : object->getProperties())
                if (entry.value.toString() == today)
                    kept->setProperty (entry.name, entry.value);
        reportedToday = kept->hasProperty (storeId);
        kept->setProperty (storeId, today);
        settings->setValue ("storeDeckPlays", juce::JSON::toString (keptVar, true));
    }
    if (reportedToday)
        return;

    const auto hash = installHash();
    if (hash.isEmpty())
        return;

    ombrex::log ("store", "deck play reported");
    auto* body = new juce::DynamicObject();
    body->setProperty ("kind", "deck_play");
    body->setProperty ("track_id", storeId);
    body->setProperty ("install", hash);
    // The temporary var takes over the object and frees it at the end of this statement, so body
    // must not be used afterwards.
    const auto json = juce::JSON::toString (juce::var (body), true);
    // withPOSTData() makes the JSON the request body, and inPostData below keeps JUCE from moving
    // parameters into the address.
    const auto url = juce::URL (storeAPI() + "/events").withPOSTData (json);
    juce::String headers = "Content-Type: application/json";
    if (token.isNotEmpty())
        headers << "\r\nAuthorization: Bearer " << token;

    // The job captures copies of the address and headers and not the account, so it doesn't depend
    // on the account's lifetime.
    pool.addJob ([url, headers] {
        juce::Thread::setCurrentThreadName ("Ombrex Store");
        auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                           .withExtraHeaders (headers)
                           .withConnectionTimeoutMs (15000);
        // The stream is null when the connection fails, and the report is then dropped.
        if (auto stream = url.createInputStream (options))
            stream->readEntireStreamAsString();
    });
}
