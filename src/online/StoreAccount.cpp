// The store account's construction, its one HTTP exchange and the request machinery.
#include "online/StoreAccount.h"
#include "core/JsonVar.h"
#include "core/Log.h"
#include "core/Opener.h"
#include "core/ThreadStop.h"
#include "online/StoreHttp.h"

// Sets up and winds down the store account, and turns each HTTP exchange into a Reply holding
// either JSON or a sentence to show. Requests given to run go to the worker pool with the shared
// stop, and their replies return through the liveness token to the message thread. There a handler
// can pass a reply to expired, which ends the session on a 401. The bearer token is read and
// written under the lock, while the notice is not guarded by it. On destruction, posting is
// revoked and the stop requested before the threads are waited for.
StoreAccount::StoreAccount (juce::PropertiesFile* s, TokenKeeper k) : StoreAccount (s, std::move (k), Seams {}) {}

StoreAccount::StoreAccount (juce::PropertiesFile* s, TokenKeeper k, Seams seams)
    : settings (s), keeper (std::move (k)), openBrowser (std::move (seams.openBrowser)), clock (std::move (seams.clock)),
      pollIntervalMs (seams.pollIntervalMs), exchangeLimits (seams.limits)
{
    // The default is made here and not in the initialiser list because it needs alive, which is
    // declared, and so constructed, after openBrowser.
    if (! openBrowser)
        openBrowser = [token = alive.token(), this] (const juce::URL& page) {
            const auto address = page.toString (true);
            ombrex::openExternally (address, [token, this, address] (bool opened) {
                if (! opened)
                    token.post ([this, address] { browserDidNotOpen (address); });
            });
            // Says only that opening has begun; the outcome comes later in the callback, which may
            // run after the account has gone and so posts through the liveness token.
            return true;
        };
    for (const auto& id : ombrex::OnlineMusic::ombrexGenreIds())
        genreNames[id] = ombrex::OnlineMusic::ombrexGenreName (id);

    // Older versions kept the token in clear text in settings.xml.
    juce::String stored;
    if (settings != nullptr && settings->containsKey ("storeToken"))
    {
        stored = settings->getValue ("storeToken");
        settings->removeValue ("storeToken");
        settings->saveIfNeeded();
        // An empty value is not passed on, since writing one would remove a token the keeper
        // already holds.
        if (stored.isNotEmpty() && keeper.write)
            keeper.write (stored);
    }
    // Read after the move, so a token just taken from the settings comes back through the keeper.
    // Without a read function, the moved token serves for this run; an empty result means signed
    // out.
    if (keeper.read)
        stored = keeper.read();
    const juce::ScopedLock guard (lock);
    token = stored;
}

StoreAccount::~StoreAccount()
{
    // Exchanges waiting on a server that never answers or trickles end at once.
    alive.revoke();
    // Comes before both waits, which would otherwise last until the running exchanges reached
    // their own limits.
    stop.request();
    // The poller is null if polling was never started.
    if (poller != nullptr)
        ombrex::stopThreadPatiently (*poller, "the store's claim poller");
    // Jobs hold a bare this and use stop, so they must have ended before the members are
    // destroyed.
    ombrex::finishPoolPatiently (pool, "the store's requests");
    poller.reset();
}

juce::int64 StoreAccount::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

// Writes to the keeper only; the token held in memory is separate and has to be set under the
// lock.
void StoreAccount::storeToken (const juce::String& value)
{
    if (keeper.write)
        keeper.write (value);
}

//==============================================================================
juce::String StoreAccount::site()
{
    juce::String base;
    if (const char* value = std::getenv ("OMBREX_STORE_SITE"))
        base = juce::String (juce::CharPointer_UTF8 (value)).trim();
    // A variable holding only spaces counts as unset, because the value was trimmed first.
    if (base.isEmpty())
        base = "https://tamberlo.app";
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base;
}

juce::URL StoreAccount::api (const juce::String& path)
{
    // Left unparsed so that a query in the path stays part of the address as written. The path is
    // joined on as it is, so ids in it must already have been through escapeId.
    return juce::URL::createWithoutParsing (ombrex::OnlineMusic::ombrexAPI (ombrex::OnlineMusic::ombrexServer()) + path);
}

juce::String StoreAccount::escapeId (const juce::String& id)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::String out;
    for (const auto* p = id.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, because a byte above 0x7f could otherwise be negative and index outside hex.
        // "/" is escaped as well, so "a/b" becomes "a%2Fb" and stays one path segment.
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::CharPointer_ASCII ("_-.~()").indexOf ((juce::juce_wchar) c) >= 0)
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

// Known codes come first and override the server's own message; that message is used for other
// codes, and the status is quoted only when there is neither.
juce::String StoreAccount::describe (const juce::String& code, const juce::String& message, int status)
{
    if (code == "invalid_code")
        return "That code isn't right. Check the email and try again.";
    if (code == "code_expired")
        return "That code has expired. Send a new one.";
    if (code == "too_many_attempts" || code == "rate_limited")
        return "Too many tries. Wait a few minutes and try again.";
    if (code == "claim_expired")
        return "The browser sign-in expired. Start again.";
    if (code == "not_owned")
        return "You don't own this track yet.";
    if (code == "not_free")
        return "This track isn't free.";
    if (code == "already_owned")
        return "You already own this track.";
    if (code == "not_for_sale")
        return "This track can't be bought right now.";
    if (code == "payments_unavailable")
        return "Payments are unavailable right now. Please try again later.";
    if (code == "unauthorized")
        return "Your Tamberlo Store sign-in has expired. Sign in again.";
    if (message.isNotEmpty())
        return message;
    return "The Tamberlo Store sent an unexpected answer (HTTP " + juce::String (status) + "). Please try again later.";
}

juce::String StoreAccount::unreadableSentence()
{
    return "Tamberlo couldn't read the Tamberlo Store's answer. Please try again later.";
}

StoreAccount::Reply StoreAccount::call (const juce::String& method, const juce::URL& url, const juce::var& body,
                                        const juce::String& bearer, ombrex::storehttp::Limits limits,
                                        const ombrex::web::Stop* stop)
{
    Reply reply;
    ombrex::storehttp::Request request;
    request.method = method;
    request.limits = limits;
    request.stop = stop;
    request.maxReplyBytes = maxReplyBytes;
    request.headers = "Accept: application/json\r\nUser-Agent: Ombrex (desktop DJ app)\r\n";
    request.authorization = bearer;
    if (method != "GET")
    {
        request.headers << "Content-Type: application/json\r\nExpect:\r\n";
        // A request other than GET always carries a JSON body, with an empty object standing in
        // when the caller has none.
        const auto text = body.isVoid() ? juce::String ("{}") : juce::JSON::toString (body, true, 15);
        request.hasBody = true;
        // The text is captured by value and attached to whichever address is asked for, so a
        // request repeated at another address sends the same body.
        request.at = [text] (const juce::String& address) {
            return juce::URL::createWithoutParsing (address).withPOSTData (text);
        };
    }
    const auto answered = ombrex::storehttp::exchange (url.toString (true), request);
    // A reply that broke off or took too long is no answer, whatever its status said.
    if (answered.status == 0 || answered.reply.end == ombrex::web::BodyEnd::broken)
    {
        // The status stays 0 even if the server had sent one before the reply broke off, so
        // callers see a single kind of connection failure.
        reply.message = "Tamberlo couldn't reach the Tamberlo Store. Check your internet connection and try again.";
        return reply;
    }
    reply.status = answered.status;
    if (answered.reply.end == ombrex::web::BodyEnd::tooLarge)
    {
        // The real status is kept, but unreadable makes ok() false, so a 200 with an oversized
        // body is still a failure.
        reply.unreadable = true;
        reply.message = unreadableSentence();
        return reply;
    }
    const auto& bytes = answered.reply.bytes;
    // The narrowing to int cannot overflow, as replies are limited to 16777216 bytes.
    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()).trim();
    if (text.isNotEmpty())
    {
        juce::var parsed;
        // A failed parse leaves json void, which the success branch below takes as the sign of an
        // unreadable body.
        if (ombrex::json::parse (text, parsed).wasOk())
            reply.json = parsed;
    }
    if (reply.ok())
    {
        // An empty body is a valid success, for example with a 204, and leaves json void; callers
        // that need data must check for it.
        if (text.isNotEmpty() && reply.json.isVoid())
        {
            reply.unreadable = true;
            reply.message = unreadableSentence();
        }
        return reply;
    }
    // Looking up a property of a void value gives another void value, so an HTML error page with
    // status 502 yields an empty code and message, and describe falls back to the sentence with
    // "HTTP 502".
    reply.error = reply.json["error_code"].toString();
    reply.message = describe (reply.error, reply.json["error"]["message"].toString(), reply.status);
    return reply;
}

void StoreAccount::run (std::function<Reply (const ombrex::web::Stop&)> request, std::function<void (Reply)> handler)
{
    // This is the liveness token, not the bearer token that the member of the same name holds.
    auto token = alive.token();
    pool.addJob ([this, token, request = std::move (request), handler = std::move (handler)] {
        auto reply = request (stop);
        // Without a handler the request still runs and its reply is dropped.
        if (handler)
            token.post ([handler, reply = std::move (reply)] { handler (reply); });
    });
}

bool StoreAccount::expired (const Reply& reply)
{
    if (reply.status != 401)
        return false;
    {
        // The inner block releases the lock before signOut is called. When several requests fail
        // together, the first signs out and the later ones find no token and return false, so the
        // notice is set once.
        const juce::ScopedLock guard (lock);
        if (token.isEmpty())
            return false;
    }
    ombrex::log ("store", "token rejected (401): signing out");
    signOut();
    noticeText = describe ("unauthorized", {}, 401);
    sendChangeMessage();
    return true;
}
