// The store account against a loopback store: requests, replies, the token's keeping,
// sign-in by code and by browser claim, and the sign-out.
#include "FakeStore.h"
#include "core/Opener.h"
#include "core/UsageEvents.h"
#include "online/StoreAccount.h"
#include "online/StoreHttp.h"
#include <gtest/gtest.h>
#include <atomic>
#include <set>

namespace
{
using test::FakeStore;
using test::StoreHarness;
using test::waitFor;

// Sends one request on the calling thread and returns once the exchange has ended. No stop is
// passed, so the patient limits alone bound it. The URL is built without parsing, so a query such
// as "?a=1" stays in the address text exactly as the test wrote it.
StoreAccount::Reply callStore (const juce::String& method, const juce::String& url, const juce::var& body = {},
                               const juce::String& token = {})
{
    return StoreAccount::call (method, juce::URL::createWithoutParsing (url), body, token, test::patientLimits);
}
}

TEST (StoreRequests, EveryKindOfAnswerBecomesTheRightReply)
{
    FakeStore store;
    // One row gives what the server sends (status, body) and what the caller must get back. `json`
    // tells whether a parsed value is expected, which is separate from success: an empty 200
    // succeeds without one, and a 403 with an error body fails with one.
    struct Case
    {
        int status;
        juce::String body;
        int replyStatus;
        juce::String error, message;
        bool json;
    };
    // The rows fix the order in which a message is chosen. A known error_code wins over the
    // server's own text: the 429 row sends "slow down" and still expects "Too many tries". An
    // unknown code such as "teapot" falls back to the server's message, and a body without
    // readable JSON falls back to the sentence with the HTTP status.
    const Case cases[] = {
        { 200, "", 200, "", "", false },
        { 204, "  ", 204, "", "", false },
        { 200, "{\"a\": 1}", 200, "", "", true },
        // A page that isn't the JSON asked for is no success, and no made-up 502 either.
        { 200, "<html>not json</html>", 200, "", "Tamberlo couldn't read the Tamberlo Store's answer. Please try again later.",
          false },
        { 429, "{\"error_code\": \"rate_limited\", \"error\": {\"message\": \"slow down\"}}", 429, "rate_limited",
          "Too many tries. Wait a few minutes and try again.", true },
        { 400, "{\"error_code\": \"invalid_code\"}", 400, "invalid_code", "That code isn't right. Check the email and try again.",
          true },
        { 400, "{\"error_code\": \"code_expired\"}", 400, "code_expired", "That code has expired. Send a new one.", true },
        { 410, "{\"error_code\": \"claim_expired\"}", 410, "claim_expired", "The browser sign-in expired. Start again.", true },
        { 403, "{\"error_code\": \"not_owned\"}", 403, "not_owned", "You don't own this track yet.", true },
        { 403, "{\"error_code\": \"not_free\"}", 403, "not_free", "This track isn't free.", true },
        { 409, "{\"error_code\": \"already_owned\"}", 409, "already_owned", "You already own this track.", true },
        { 409, "{\"error_code\": \"not_for_sale\"}", 409, "not_for_sale", "This track can't be bought right now.", true },
        { 503, "{\"error_code\": \"payments_unavailable\"}", 503, "payments_unavailable",
          "Payments are unavailable right now. Please try again later.", true },
        { 401, "{\"error_code\": \"unauthorized\"}", 401, "unauthorized",
          "Your Tamberlo Store sign-in has expired. Sign in again.", true },
        { 418, "{\"error_code\": \"teapot\", \"error\": {\"message\": \"The store is brewing.\"}}", 418, "teapot",
          "The store is brewing.", true },
        { 500, "", 500, "", "The Tamberlo Store sent an unexpected answer (HTTP 500). Please try again later.", false },
        { 500, "{broken", 500, "", "The Tamberlo Store sent an unexpected answer (HTTP 500). Please try again later.", false },
    };
    for (const auto& c : cases)
    {
        // Registering the same method and path again replaces the earlier answer in the store's
        // map, so the cases can share "/x" and run one after another against one server.
        store.answer ("GET", "/x", c.body, c.status);
        const auto reply = callStore ("GET", store.api ("/x"));
        SCOPED_TRACE (c.body.toStdString());
        EXPECT_EQ (reply.status, c.replyStatus);
        EXPECT_EQ (reply.error, c.error);
        EXPECT_EQ (reply.message, c.message);
        EXPECT_EQ (! reply.json.isVoid(), c.json);
        // Success is tied to the message, not to the status: the HTML row keeps its status 200 and
        // yet must not be ok, because it carries a sentence for the user.
        EXPECT_EQ (reply.ok(), c.message.isEmpty());
    }

    // Nothing listening: status 0 and the no-connection sentence.
    juce::String closed;
    {
        // The server lives only inside this block. Its address is copied out as text and used
        // after the server has gone, which gives a well-formed loopback address with no one behind
        // it.
        test::LoopbackServer gone;
        closed = gone.url ("/api/tmbo/x");
    }
    const auto none = callStore ("GET", closed);
    EXPECT_EQ (none.status, 0);
    EXPECT_TRUE (none.error.isEmpty());
    EXPECT_EQ (none.message, "Tamberlo couldn't reach the Tamberlo Store. Check your internet connection and try again.");
}

// The store client read an endless body until the memory ran out, aborted on a huge
// Content-Length, and took a body trickled over minutes as a success.
TEST (StoreRequests, EndlessHugeCutAndTrickledRepliesEndInTheirErrorSentences)
{
    FakeStore store;
    // Spaces after a JSON value are legal, so padding makes a body of a chosen size that still
    // parses. The text {"a": 1} is 8 bytes long, so jsonPadded (1000) is 1008 bytes.
    const auto jsonPadded = [] (int bytes) {
        auto r = test::LoopbackServer::json ("{\"a\": 1}");
        const juce::String spaces = juce::String::repeatedString (" ", bytes);
        r.body.append (spaces.toRawUTF8(), (size_t) bytes);
        return r;
    };
    const auto unreachable = "Tamberlo couldn't reach the Tamberlo Store. Check your internet connection and try again.";
    const auto unreadable = "Tamberlo couldn't read the Tamberlo Store's answer. Please try again later.";
    struct Case
    {
        const char* name;
        test::LoopbackServer::Reply reply;
        int totalMs, status;
        juce::String message;
    };
    auto endless = jsonPadded (65536);
    endless.endless = true;
    auto huge = test::LoopbackServer::json ("{}");
    // The cast comes before the shift so that the sum is done in 64 bits: 100 << 30 is
    // 107,374,182,400, far beyond a 32-bit int.
    huge.announcedLength = (juce::int64) 100 << 30;
    huge.holdAfter = 2; // the connection stays open, as a server sending that much would keep it
    auto cut = jsonPadded (1000);
    // The body is 1008 bytes, so the connection ends 3992 bytes short of what was announced. The
    // part that arrives is complete JSON by itself, which is why the length has to decide that the
    // reply failed.
    cut.announcedLength = 5000;
    // A megabyte at 1280 bytes a second: fast enough for the connection's own stall check,
    // far too slow for the exchange's time limit.
    auto trickled = jsonPadded (1 << 20);
    // 64 bytes every 50 ms would need more than 13 minutes for the megabyte. The case allows 1000
    // ms in total, so about 1280 bytes have come when the limit ends it.
    trickled.pieceBytes = 64;
    trickled.pauseMs = 50;
    // With the 8 bytes of JSON in front, the padding brings the body to exactly maxReplyBytes, a
    // size that must still be accepted. A change to the text in jsonPadded changes this sum.
    auto whole = jsonPadded (StoreAccount::maxReplyBytes - 8);
    // The limits that must not be reached only bound a hang: 16 MB through the loopback
    // server took over a minute under AddressSanitizer on a loaded machine.
    constexpr int noLimit = 600000;
    // The status tells two kinds of failure apart. A body that is too large keeps the server's 200
    // and counts as unreadable; an exchange that breaks off or runs out of time has status 0 and
    // counts as unreachable.
    const Case cases[] = {
        { "endless", endless, noLimit, 200, unreadable },    { "100 GB announced", huge, noLimit, 200, unreadable },
        { "cut short", cut, noLimit, 0, unreachable },       { "trickled", trickled, 1000, 0, unreachable },
        { "just under the limit", whole, noLimit, 200, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The answer keeps its own copy of the reply. It stays registered in `store`, which is
        // declared before `cases` and so is destroyed after it; a reference into the table could
        // outlive what it refers to.
        store.answer ("GET", "/big", [r = c.reply] (const test::LoopbackServer::Request&) { return r; });
        const auto reply = StoreAccount::call ("GET", juce::URL::createWithoutParsing (store.api ("/big")), {}, {},
                                               { test::patientLimits.stallMs, c.totalMs });
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.message, c.message);
        EXPECT_EQ (reply.ok(), c.message.isEmpty());
        // A value is handed out exactly when the reply is ok, so a caller never sees JSON from a
        // body that was cut or given up.
        EXPECT_EQ (reply.json.isVoid(), ! reply.ok());
    }
}

TEST (StoreRequests, HeadersBodiesAndMethodsAreExactlyTheOnesAsked)
{
    FakeStore store;
    store.answer ("GET", "/g", "{}");
    store.answer ("POST", "/p", "{}");
    store.answer ("DELETE", "/d", "");

    ASSERT_TRUE (callStore ("GET", store.api ("/g?a=1")).ok());
    ASSERT_TRUE (callStore ("POST", store.api ("/p")).ok());
    ASSERT_TRUE (callStore ("POST", store.api ("/p"), juce::JSON::parse ("{\"x\": 1.5, \"n\": \"a\"}"), "tok").ok());
    ASSERT_TRUE (callStore ("DELETE", store.api ("/d"), {}, "tok").ok());

    const auto get = store.requests ("/g");
    // ASSERT rather than EXPECT, because the lines below index the vector: with a wrong count the
    // test has to end here instead of reading past the end.
    ASSERT_EQ (get.size(), 1u);
    EXPECT_EQ (get[0].parameter ("a"), "1");
    EXPECT_EQ (get[0].headers["Accept"], "application/json");
    EXPECT_EQ (get[0].headers["User-Agent"], "Ombrex (desktop DJ app)");
    EXPECT_FALSE (get[0].headers.containsKey ("Authorization"));
    EXPECT_FALSE (get[0].headers.containsKey ("Content-Type"));
    EXPECT_EQ (get[0].body.getSize(), 0u);

    const auto post = store.requests ("/p");
    ASSERT_EQ (post.size(), 2u);
    // A POST called without a body still sends an empty object, with its content type. The GET
    // above sends neither a body nor a Content-Type header.
    EXPECT_EQ (post[0].bodyText(), "{}");
    EXPECT_EQ (post[0].headers["Content-Type"], "application/json");
    EXPECT_FALSE (post[0].headers.containsKey ("Authorization"));
    // The comparison is on the raw text, so key order, spacing and the form of 1.5 are fixed too.
    // A different JSON writer would fail here even if the values were equal.
    EXPECT_EQ (post[1].bodyText(), "{\"x\": 1.5, \"n\": \"a\"}");
    EXPECT_EQ (post[1].headers["Authorization"], "Bearer tok");

    const auto del = store.requests ("/d", "DELETE");
    ASSERT_EQ (del.size(), 1u);
    EXPECT_EQ (del[0].headers["Authorization"], "Bearer tok");
}

TEST (StoreRequests, RedirectsKeepTheTokenWithItsHostAndOnlyWebAddressesOpen)
{
    FakeStore store;
    test::LoopbackServer other; // another port: another origin
    other.route ("/landing", test::LoopbackServer::json ("{\"where\": \"other\"}"));
    store.answer ("GET", "/same", [&] (const auto&) { return test::LoopbackServer::redirect (302, store.api ("/here")); });
    store.answer ("GET", "/here", "{\"where\": \"here\"}");
    store.answer ("GET", "/away", [&] (const auto&) { return test::LoopbackServer::redirect (307, other.url ("/landing")); });
    store.answer ("GET", "/loop", [&] (const auto&) { return test::LoopbackServer::redirect (302, store.api ("/loop")); });

    EXPECT_EQ (callStore ("GET", store.api ("/same"), {}, "tok").json["where"].toString(), "here");
    // "/same" and "/here" have the same scheme, host and port, so the token goes along with the
    // redirect. The redirect to `other` below differs in its port alone, and that is enough to
    // drop it.
    EXPECT_EQ (store.requests ("/here")[0].headers["Authorization"], "Bearer tok");

    EXPECT_EQ (callStore ("GET", store.api ("/away"), {}, "tok").json["where"].toString(), "other");
    ASSERT_EQ (other.requests().size(), 1u);
    EXPECT_FALSE (other.requests()[0].headers.containsKey ("Authorization"));

    // At most four redirects are followed: the fifth answer is the reply.
    EXPECT_EQ (callStore ("GET", store.api ("/loop")).status, 302);
    // The first request and the four redirects followed make five requests; the 302 that answers
    // the fifth is handed back as it is.
    EXPECT_EQ (store.requests ("/loop").size(), 5u);

    using ombrex::storehttp::allowedAddress;
    EXPECT_TRUE (allowedAddress ("https://store.example.com/api"));
    EXPECT_TRUE (allowedAddress ("http://127.0.0.1:8080/x"));
    EXPECT_TRUE (allowedAddress ("http://localhost/x"));
    EXPECT_FALSE (allowedAddress ("http://store.example.com/api"));
    // The loopback address is only the beginning of this host name. Comparing prefixes would let
    // it through, so the whole host has to match.
    EXPECT_FALSE (allowedAddress ("http://127.0.0.1.evil.com/x"));
    EXPECT_FALSE (allowedAddress ("file:///etc/passwd"));
    EXPECT_FALSE (allowedAddress ("ftp://127.0.0.1/x"));
    // A refused address looks to the caller like a store that can't be reached. Names under
    // .invalid are reserved and don't resolve, so this line contacts no real host even if the
    // address check changes.
    EXPECT_EQ (callStore ("GET", "http://store.example.invalid/api").status, 0);
}

TEST (StoreRequests, IdsInPathsAreEscaped)
{
    EXPECT_EQ (StoreAccount::escapeId ("ab c"), "ab%20c");
    // An id has to stay one path segment. The slashes, the question mark and the hash are escaped,
    // so "../" can't climb to another path and nothing in the id starts a query or a fragment. The
    // dots may stay as they are.
    EXPECT_EQ (StoreAccount::escapeId ("a/../b?c#d"), "a%2F..%2Fb%3Fc%23d");
    EXPECT_EQ (StoreAccount::escapeId ("Az09_-.~()"), "Az09_-.~()");
    // Escaping works on UTF-8 bytes, not on characters: é is the two bytes C3 A9 and becomes two
    // escapes.
    EXPECT_EQ (StoreAccount::escapeId (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), "%C3%A9");
}

TEST (StoreAccountToken, KeptOutOfTheSettingsAndMovedFromThemOnce)
{
    StoreHarness h;
    EXPECT_FALSE (h.account->signedIn());

    // An older version's clear-text token is moved into the keeper.
    h.settings.setValue ("storeToken", "old-token");
    h.make();
    EXPECT_TRUE (h.account->signedIn());
    EXPECT_EQ (h.kept, "old-token");
    EXPECT_FALSE (h.settings.containsKey ("storeToken"));
    // The settings object holds its values in memory and the file is written separately, so the
    // file is read as well: a missing key says nothing yet about what is on disk.
    EXPECT_FALSE (h.data.file ("settings.xml").loadFileAsString().contains ("old-token"));

    h.signIn ("new-token");
    EXPECT_EQ (h.kept, "new-token");
    EXPECT_FALSE (h.settings.containsKey ("storeToken"));
    EXPECT_EQ (h.settings.getValue ("storeEmail"), "dj@example.com");

    // After a restart the kept token signs in before any request.
    h.make();
    EXPECT_TRUE (h.account->signedIn());
    EXPECT_TRUE (h.store.server.requests().size() <= 1u); // at most the library refresh of the sign-in

    h.account->signOut();
    EXPECT_FALSE (h.account->signedIn());
    EXPECT_TRUE (h.kept.isEmpty());
    EXPECT_FALSE (h.settings.containsKey ("storeEmail"));
}

TEST (StoreSignIn, CodeByEmailChecksInputAndSignsIn)
{
    StoreHarness h;
    std::vector<juce::String> events;
    // Records an event as its name and its "method" value, for example "store_sign_in:email". The
    // lambda refers to the local `events`, so the observer is taken off again at the end of the
    // test.
    Analytics::setObserver (
        [&] (const juce::String& name, const juce::NamedValueSet& v) { events.push_back (name + ":" + v["method"].toString()); });
    h.store.answer ("POST", "/auth/code", "{}");
    h.store.answer ("POST", "/auth/verify", [] (const FakeStore::Request& r) {
        const auto body = juce::JSON::parse (r.bodyText());
        if (body["code"].toString() != "123456")
            return test::LoopbackServer::json ("{\"error_code\": \"invalid_code\"}", 400);
        return test::LoopbackServer::json ("{\"token\": \"t-1\", \"user\": {\"email\": \"dj@example.com\"}}");
    });
    h.store.answer ("GET", "/me/library", "{\"items\": []}");

    // -1 means the callback hasn't run, 0 that it reported failure and 1 success. It is set back
    // to -1 before a call, so that an earlier result can't satisfy the next wait.
    int result = -1;
    const auto record = [&result] (bool ok) { result = ok ? 1 : 0; };

    // Bad input is answered inside the call itself: the result is checked with no message pumping
    // in between, and the store sees no request.
    for (auto bad : { "dj", "dj@example", "@" })
    {
        result = -1;
        h.account->requestCode (bad, record);
        EXPECT_EQ (result, 0);
        EXPECT_EQ (h.account->notice(), "Enter your email address.");
    }
    EXPECT_TRUE (h.store.requests ("/auth/code").empty());

    result = -1;
    h.account->requestCode ("  dj@example.com ", record);
    EXPECT_TRUE (h.account->busy());
    ASSERT_TRUE (waitFor ([&] { return result >= 0; }));
    EXPECT_EQ (result, 1);
    EXPECT_FALSE (h.account->busy());
    EXPECT_EQ (h.account->notice(), "We sent a 6-digit code to dj@example.com");
    const auto codeRequest = h.store.requests ("/auth/code");
    ASSERT_EQ (codeRequest.size(), 1u);
    EXPECT_EQ (juce::JSON::parse (codeRequest[0].bodyText())["email"].toString(), "dj@example.com");
    EXPECT_FALSE (codeRequest[0].headers.containsKey ("Authorization"));

    // Five digits, six characters with a letter among them, and seven digits: both the length and
    // the digits are checked before anything is sent.
    for (auto bad : { "12345", "12a456", "1234567" })
    {
        result = -1;
        h.account->verifyCode ("dj@example.com", bad, record);
        EXPECT_EQ (result, 0);
        EXPECT_EQ (h.account->notice(), "Enter the 6-digit code from the email.");
    }
    EXPECT_TRUE (h.store.requests ("/auth/verify").empty());

    result = -1;
    // The space is dropped before the check, so this is a well-formed code that goes to the store,
    // and the refusal comes from there. The dash in "123-456" further down is dropped in the same
    // way.
    h.account->verifyCode ("dj@example.com", "654 321", record);
    ASSERT_TRUE (waitFor ([&] { return result >= 0; }));
    EXPECT_EQ (result, 0);
    EXPECT_EQ (h.account->notice(), "That code isn't right. Check the email and try again.");
    EXPECT_FALSE (h.account->signedIn());

    result = -1;
    h.account->verifyCode (" dj@example.com", "123-456", record);
    ASSERT_TRUE (waitFor ([&] { return result >= 0; }));
    EXPECT_EQ (result, 1);
    EXPECT_TRUE (h.account->signedIn());
    EXPECT_EQ (h.kept, "t-1");
    const auto verify = h.store.requests ("/auth/verify");
    // The two requests are the wrong code and the right one; the three malformed codes above added
    // none.
    ASSERT_EQ (verify.size(), 2u);
    EXPECT_EQ (verify[1].bodyText(), "{\"email\": \"dj@example.com\", \"code\": \"123456\"}");
    EXPECT_FALSE (verify[1].headers.containsKey ("Authorization"));
    EXPECT_NE (std::find (events.begin(), events.end(), "store_sign_in:email"), events.end());

    // The sign-in loads the owned tracks with the new token.
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));
    EXPECT_EQ (h.store.requests ("/me/library")[0].headers["Authorization"], "Bearer t-1");
    Analytics::setObserver ({});
}

TEST (StoreSignIn, ClaimsAreRandomLowerCaseHex)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const auto claim = StoreAccount::newClaim();
        // 32 hex digits are 128 bits. Among 2000 random claims a repeat has a chance of about 6 in
        // 10^33, so a duplicate below means that the claims aren't random.
        ASSERT_EQ (claim.length(), 32);
        ASSERT_TRUE (claim.containsOnly ("0123456789abcdef"));
        seen.insert (claim);
    }
    EXPECT_EQ (seen.size(), 2000u);
}

TEST (StoreSignIn, BrowserClaimIsPolledUntilApprovedAndOnlyTheLatestCounts)
{
    StoreHarness h;
    std::atomic<int> polls { 0 };
    juce::String approved;
    std::mutex approvedLock;
    h.store.answer ("POST", "/auth/app-claim", [&] (const FakeStore::Request& r) {
        ++polls;
        const auto claim = juce::JSON::parse (r.bodyText())["claim"].toString();
        const std::lock_guard<std::mutex> guard (approvedLock);
        if (claim == approved)
            return test::LoopbackServer::json ("{\"token\": \"browser-token\", \"user\": {\"email\": \"b@example.com\"}}");
        // Odd polls get a 500 and even ones a 202. Waiting for the third poll below therefore
        // proves that polling goes on after a server error as well as after "not yet".
        return test::LoopbackServer::json ("{}", polls % 2 == 0 ? 202 : 500); // not yet
    });
    h.store.answer ("GET", "/me/library", "{\"items\": []}");

    const auto first = h.account->startBrowserSignIn();
    ASSERT_EQ (h.opened.size(), 1u);
    EXPECT_EQ (h.opened[0], "https://site.test/store/connect?claim=" + first);
    EXPECT_TRUE (h.account->notice().isEmpty());
    ASSERT_TRUE (waitFor ([&] { return polls >= 3; }));
    EXPECT_FALSE (h.account->signedIn());

    const auto second = h.account->startBrowserSignIn();
    {
        const std::lock_guard<std::mutex> guard (approvedLock);
        approved = first; // approving the replaced claim changes nothing
    }
    const int before = polls;
    // A poll may already be past the comparison when `approved` changes, so several more are
    // awaited. The pumping after it gives a wrongly accepted token time to reach the account
    // before the check.
    ASSERT_TRUE (waitFor ([&] { return polls >= before + 3; }));
    test::pumpMessages (50);
    EXPECT_FALSE (h.account->signedIn());
    for (auto& r : h.store.requests ("/auth/app-claim"))
        EXPECT_FALSE (r.headers.containsKey ("Authorization"));

    {
        const std::lock_guard<std::mutex> guard (approvedLock);
        approved = second;
    }
    ASSERT_TRUE (waitFor ([&] { return h.account->signedIn(); }));
    EXPECT_EQ (h.kept, "browser-token");
    EXPECT_EQ (h.settings.getValue ("storeEmail"), "b@example.com");
    EXPECT_TRUE (h.account->browserClaim().isEmpty());
    // Nothing pending any more: the poller ends by itself.
    EXPECT_TRUE (waitFor ([&] { return ! h.account->pollerRunning(); }));
}

TEST (StoreSignIn, RefusedExpiredAndUnopenedBrowserClaims)
{
    StoreHarness h;
    h.store.answer ("POST", "/auth/app-claim", "{\"error_code\": \"claim_expired\"}", 410);
    h.account->startBrowserSignIn();
    ASSERT_TRUE (waitFor ([&] { return h.account->notice().isNotEmpty(); }));
    EXPECT_EQ (h.account->notice(), "The browser sign-in expired. Start again.");
    // The first poller has to be gone before the answer and the clock are changed, so that the
    // polls counted below belong to the second claim.
    ASSERT_TRUE (waitFor ([&] { return ! h.account->pollerRunning(); }));

    // A claim older than 30 minutes is dropped silently at the next poll.
    h.store.answer ("POST", "/auth/app-claim", "{}", 202);
    std::atomic<juce::int64> now { 1'000'000'000'000 };
    // The account reads its clock through the harness on each call, so setting it here takes
    // effect without making a new account.
    h.clock = [&now] { return now.load(); };
    h.account->clearNotice();
    h.browserWorks = false;
    const auto claim = h.account->startBrowserSignIn();
    EXPECT_EQ (h.account->notice(),
               "Tamberlo couldn't open your web browser. Go to https://site.test/store/connect?claim=" + claim + " to sign in.");
    const auto asked = (int) h.store.requests ("/auth/app-claim").size();
    // The claim is polled even though the browser didn't open, since the user can still go to the
    // address by hand. Seeing one poll first shows that the claim was alive before the clock
    // moves.
    ASSERT_TRUE (waitFor ([&] { return (int) h.store.requests ("/auth/app-claim").size() > asked; }));
    // 30 minutes are 1,800,000 ms; the 5 seconds more put the claim clearly past its limit.
    now += 30 * 60 * 1000 + 5000;
    ASSERT_TRUE (waitFor ([&] { return ! h.account->pollerRunning(); }));
    EXPECT_TRUE (h.account->browserClaim().isEmpty());
}

TEST (StoreSignIn, ARejectedTokenSignsOutOnlyWhenOneWasHeld)
{
    StoreHarness h;
    h.store.answer ("GET", "/tracks", "{\"error_code\": \"unauthorized\"}", 401);
    h.store.answer ("GET", "/me/library", "{\"items\": []}");

    // A search that succeeds may report an empty error, so a marker text is what shows that the
    // callback hasn't run yet.
    juce::String error = "unset";
    h.account->search ("x", {}, 1, [&] (std::vector<ombrex::OnlineTrack>, juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_EQ (error, "Your Tamberlo Store sign-in has expired. Sign in again.");
    EXPECT_TRUE (h.account->notice().isEmpty()); // signed out already: an ordinary failure

    h.signIn();
    // The library has to be loaded before the rejected search. Otherwise libraryLoaded() being
    // false afterwards could mean that it never loaded, not that the sign-out cleared it.
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));
    error = "unset";
    h.account->search ("x", {}, 1, [&] (std::vector<ombrex::OnlineTrack>, juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_FALSE (h.account->signedIn());
    EXPECT_TRUE (h.kept.isEmpty());
    EXPECT_FALSE (h.account->libraryLoaded());
    EXPECT_EQ (h.account->notice(), "Your Tamberlo Store sign-in has expired. Sign in again.");
    EXPECT_EQ (error, h.account->notice());
}

TEST (StoreAccountLifetime, RepliesForADestroyedAccountAreDropped)
{
    StoreHarness h;
    auto held = test::LoopbackServer::json ("{\"genres\": [{\"id\": \"house\", \"name\": \"House\"}]}");
    held.holdAfter = 0;
    h.store.answer ("GET", "/genres", [held] (const auto&) { return held; });
    bool changed = false;
    struct Listener : juce::ChangeListener
    {
        bool& flag;
        explicit Listener (bool& f) : flag (f) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { flag = true; }
    } listener (changed);
    h.account->addChangeListener (&listener);
    h.account->loadGenres();
    // Goes on only when the server is holding the reply, so the request is certainly under way
    // when the account is destroyed.
    ASSERT_TRUE (h.store.server.waitForHeld (1, 30000));
    h.account->removeChangeListener (&listener);
    // The release comes from a second thread because this one is then inside reset(). The short
    // sleep lets the destruction begin before the reply is let go.
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        h.store.server.release();
    });
    h.account.reset(); // waits for the running request, then drops its reply
    releaser.join();
    test::pumpMessages (100);
    EXPECT_FALSE (changed);
}

TEST (StoreRequests, DeeplyNestedReplyCrashedTheReaderAndIsNowAnUnexpectedAnswer)
{
    FakeStore store;
    // Valid JSON, 100,000 objects deep and about 700 kB long. A reader that calls itself for each
    // level would use up its stack on it, so the depth has to be refused before such a reader gets
    // there.
    const auto deep = juce::String::repeatedString ("{\"a\": ", 100000) + "1" + juce::String::repeatedString ("}", 100000);
    for (const int status : { 200, 400 })
    {
        store.answer ("GET", "/x", deep, status);
        const auto reply = callStore ("GET", store.api ("/x"));
        EXPECT_EQ (reply.status, status);
        EXPECT_FALSE (reply.ok());
        EXPECT_TRUE (reply.json.isVoid());
        // Since nothing could be parsed, no error_code is available either. The status alone picks
        // the sentence: unreadable for 200, unexpected for 400.
        EXPECT_EQ (reply.message,
                   status == 200 ? juce::String ("Tamberlo couldn't read the Tamberlo Store's answer. Please try again later.")
                                 : "The Tamberlo Store sent an unexpected answer (HTTP " + juce::String (status)
                           + "). Please try again later.");
    }
}
