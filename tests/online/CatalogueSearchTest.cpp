/*
 * Runs catalogue searches against a loopback HTTP server that gives canned replies and logs what
 * it receives. A test registers replies by path, calls search or userCountry, then compares the
 * tracks, the thrown message or the logged requests with exact expected values. GoogleTest builds
 * a new fixture for each test, so routes and the log start afresh there, but within one test the
 * log keeps growing and the checks have to allow for that.
 */
#include "online/OnlineMusic.h"
#include "CatalogueTestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;
using Source = OnlineTrack::Source;
using test::LoopbackServer;
namespace OM = ombrex::OnlineMusic;

namespace
{
// One valid track. It is also served with failing statuses, so those cases prove that the status
// decides even when the body could be read.
const char* const deezerReply = R"({"data":[{"type":"track","id":9,"title":"Nine"}]})";
const char* const connectFailure = "Couldn't connect to 127.0.0.1. Check your internet connection.";

// The server reference binds to a member of net, so net must stay declared first. The German
// locale is what makes the Apple search below expect country=de.
struct CatalogueSearch : ::testing::Test
{
    test::CatalogueServer net;
    LoopbackServer& server = net.server;
    test::ScopedEnv country { "LC_ALL", "de_DE.UTF-8" };

    // Gives "(no error)" when the search succeeds, so comparing the result with an expected
    // sentence also fails if nothing was thrown.
    juce::String deezerFailure()
    {
        return test::failureOf ([] { OM::search (Source::deezer, "x", 1, {}); });
    }

    static juce::String unexpected (const juce::String& detail)
    {
        return "The catalogue returned an unexpected response (" + detail + ").";
    }
};

// Joins names and values in the order received and without escaping, so a comparison pins
// parameter order and repeated names such as fl[]. An ampersand inside a value shows up raw, as in
// the Apple case.
juce::String parameters (const LoopbackServer::Request& r)
{
    juce::StringArray pairs;
    for (int i = 0; i < r.parameterNames.size(); ++i)
        pairs.add (r.parameterNames[i] + "=" + r.parameterValues[i]);
    return pairs.joinIntoString ("&");
}
}

TEST_F (CatalogueSearch, EverySourceSendsItsRequestAndReadsItsReply)
{
    server.route ("/ia/advancedsearch.php",
                  LoopbackServer::json (R"({"response":{"docs":[{"identifier":"a"},{"identifier":"b"}]}})"));
    server.route ("/jamendo/v3.0/tracks/", LoopbackServer::json (R"({"headers":{"status":"success"},"results":[{"id":"1"}]})"));
    server.route ("/itunes/search", LoopbackServer::json (R"({"results":[{"kind":"song","trackId":5}]})"));
    server.route ("/bbc/api/sfx/search", LoopbackServer::json (R"({"results":[{"id":"A1"},{"id":"B2"},{"id":"C3"}]})"));
    server.route ("/deezer/search", LoopbackServer::json (deezerReply));
    server.route ("/store/api/tmbo/tracks", LoopbackServer::json (R"({"items":[{"id":"s1"},{"id":"s2"}]})"));

    struct Case
    {
        Source source;
        const char* query;
        int page;
        const char* path;
        const char* expectedParameters;
        size_t results;
    };
    // Pages count from 1 and lower values act as page 1: page 0 sends page=1 and page -4 sends
    // index=0. Offsets are (page - 1) * page size, so page 3 gives 80 for Jamendo (40 a page) and
    // 100 for Apple and Deezer (50 a page). The store query is trimmed and q is left out when
    // empty, while Jamendo's keeps its spaces.
    const Case cases[] = {
        { Source::internetArchive, "night drive", 0, "/ia/advancedsearch.php",
          "q=(night drive) AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND "
          "licenseurl:(*creativecommons.org* OR "
          "*publicdomain*)&fl[]=identifier&fl[]=title&fl[]=creator&fl[]=licenseurl&fl[]=year&"
          "fl[]=subject&fl[]=downloads&sort[]=downloads desc&rows=40&page=1&output=json",
          2 },
        { Source::internetArchive, "", 2, "/ia/advancedsearch.php",
          "q=() AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND "
          "licenseurl:(*creativecommons.org* OR "
          "*publicdomain*)&fl[]=identifier&fl[]=title&fl[]=creator&fl[]=licenseurl&fl[]=year&"
          "fl[]=subject&fl[]=downloads&sort[]=downloads desc&rows=40&page=2&output=json",
          2 },
        { Source::jamendo, " lo-fi ", 3, "/jamendo/v3.0/tracks/",
          "client_id=cid-123&format=json&limit=40&offset=80&search= lo-fi &include=licenses musicinfo&audioformat=mp32&"
          "audiodlformat=mp32&order=relevance",
          1 },
        { Source::appleMusic, "caf\xc3\xa9 & bar", 3, "/itunes/search",
          "term=caf\xc3\xa9 & bar&media=music&entity=song&country=de&limit=50&offset=100", 1 },
        { Source::deezer, "daft punk", 3, "/deezer/search", "q=daft punk&index=100&limit=50", 1 },
        { Source::deezer, "a", -4, "/deezer/search", "q=a&index=0&limit=50", 1 },
        { Source::store, "  deep  ", 0, "/store/api/tmbo/tracks", "q=deep&sort=new&page=1&page_size=24", 2 },
        { Source::store, "", 2, "/store/api/tmbo/tracks", "sort=new&page=2&page_size=24", 2 },
    };
    for (const auto& c : cases)
    {
        const auto before = server.requests().size();
        // The client ID is padded on purpose: the Jamendo case expects client_id=cid-123 without
        // the spaces, and no other case expects it at all.
        const auto tracks = OM::search (c.source, juce::String::fromUTF8 (c.query), c.page, " cid-123 ").tracks;
        EXPECT_EQ (tracks.size(), c.results) << c.path;
        const auto log = server.requests();
        // Exactly one new request per search. This must be an ASSERT, because log.back() below
        // needs an entry that belongs to this case.
        ASSERT_EQ (log.size(), before + 1) << c.path;
        const auto& r = log.back();
        EXPECT_EQ (r.method, "GET") << c.path;
        EXPECT_EQ (r.path, c.path);
        EXPECT_EQ (parameters (r), juce::String::fromUTF8 (c.expectedParameters)) << c.path;
        EXPECT_EQ (r.headers["User-Agent"], "Ombrex/0.1 (Linux DJ app)") << c.path;
        EXPECT_EQ (r.headers["Authorization"], "") << c.path;
    }

    // BBC: a POST of one line of JSON with the JSON headers.
    const auto sounds = OM::search (Source::bbcSoundEffects, "rain \"heavy\"", 3, {}).tracks;
    EXPECT_EQ (sounds.size(), 3u);
    const auto post = server.requests().back();
    EXPECT_EQ (post.method, "POST");
    EXPECT_EQ (post.path, "/bbc/api/sfx/search");
    EXPECT_EQ (post.headers["Content-Type"], "application/json");
    EXPECT_EQ (post.headers["Accept"], "application/json");
    EXPECT_EQ (post.headers["User-Agent"], "Ombrex/0.1 (Linux DJ app)");
    EXPECT_FALSE (post.bodyText().containsChar ('\n'));
    const auto body = juce::JSON::parse (post.bodyText());
    // Page 3 at 40 results a page starts at (3 - 1) * 40 = 80.
    EXPECT_EQ ((int) body["criteria"]["from"], 80);
    EXPECT_EQ ((int) body["criteria"]["size"], 40);
    // The quotes must survive being escaped into JSON and parsed back.
    EXPECT_EQ (body["criteria"]["query"].toString(), "rain \"heavy\"");
    // JUCE keeps properties in insertion order, so this pins "from" as the first key in the text
    // sent.
    EXPECT_EQ (body["criteria"].getDynamicObject()->getProperties().getName (0).toString(), "from");

    // An unknown source sends nothing.
    const auto sent = server.requests().size();
    // An empty result is expected here, not an exception.
    EXPECT_TRUE (OM::search ((Source) 6, "x", 1, {}).tracks.empty());
    EXPECT_EQ (server.requests().size(), sent);
}

TEST_F (CatalogueSearch, JamendoWithoutAClientIdSendsNothing)
{
    // An ID made only of whitespace counts as missing, and the search must fail before it contacts
    // the server.
    for (const auto* id : { "", "   ", "\t\n" })
        EXPECT_EQ (test::failureOf ([&] { OM::search (Source::jamendo, "x", 1, id); }),
                   "Add your Jamendo client ID in Settings to search Jamendo.");
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (CatalogueSearch, CountryComesFromTheLocaleName)
{
    // The country is the two-letter part after the underscore, ending at a dot or an at sign:
    // sr_RS@latin gives RS. Names without such a part, including the three-letter ABC, fall back
    // to US.
    const std::pair<const char*, const char*> cases[] = {
        { "en_GB.UTF-8", "GB" }, { "sr_RS@latin", "RS" }, { "de_DE", "DE" }, { "C.UTF-8", "US" },
        { "POSIX", "US" },       { "xx_ABC", "US" },      { "", "US" }
    };
    // Blanked so that the locale of the machine running the test cannot supply a country, which
    // matters most for the row with an empty LC_ALL.
    test::ScopedEnv address ("LC_ADDRESS", "");
    test::ScopedEnv lang ("LANG", "");
    for (const auto& [locale, country] : cases)
    {
        test::ScopedEnv all ("LC_ALL", locale);
        EXPECT_EQ (OM::userCountry(), country) << locale;
    }
}

TEST_F (CatalogueSearch, FailedRequestsGiveTheirSentences)
{
    struct Case
    {
        const char* what;
        LoopbackServer::Reply reply;
        juce::String expected;
    };
    LoopbackServer::Reply html;
    html.type = "text/html";
    html.body.append ("<html><body><h1>Sorry</h1></body></html>", 41);
    // The JSON itself is complete, but far fewer than the announced 4096 bytes arrive. The search
    // must therefore reject it on length and not return the track.
    LoopbackServer::Reply cutOff = LoopbackServer::json (deezerReply);
    cutOff.announcedLength = 4096;
    LoopbackServer::Reply silent;
    silent.closeWithoutAnswer = true;
    // Valid JSON with 5 * 1024 * 1024 bytes of padding, so size is the only reason to refuse it.
    LoopbackServer::Reply huge =
        LoopbackServer::json ("{\"data\":[], \"pad\": \"" + juce::String::repeatedString ("x", 5 << 20) + "\"}");

    // Replies that arrive but can't be used name their detail, while broken exchanges share the
    // connection sentence. A 204 fails as "not JSON" because its body is empty. The looping
    // redirect lands on the same route again, since the route matches whatever the query is, and
    // ends only when the redirect limit is reached.
    const Case cases[] = {
        { "not found", LoopbackServer::json ("{}", 404), unexpected ("HTTP 404") },
        { "server error with a JSON body", LoopbackServer::json (deezerReply, 500), unexpected ("HTTP 500") },
        { "a 3xx without a place to go", LoopbackServer::json (deezerReply, 300), unexpected ("HTTP 300") },
        { "no content", LoopbackServer::json ("", 204), unexpected ("not JSON") },
        { "an HTML page with status 200", html, unexpected ("not JSON") },
        { "status 0", LoopbackServer::json (deezerReply, 0), connectFailure },
        { "no answer at all", silent, connectFailure },
        { "a body cut off before its announced length", cutOff, connectFailure },
        { "a reply of 5 MiB", huge, unexpected ("reply too large") },
        { "a redirect to a local file", LoopbackServer::redirect (302, "file:///etc/passwd"), unexpected ("not a web address") },
        { "a redirect to another scheme", LoopbackServer::redirect (301, "ftp://127.0.0.1/x"), unexpected ("not a web address") },
        { "a redirect loop", LoopbackServer::redirect (302, "/deezer/search?again=1"), connectFailure },
    };
    for (const auto& c : cases)
    {
        // Registering the same path again replaces the reply of the previous case.
        server.route ("/deezer/search", c.reply);
        EXPECT_EQ (deezerFailure(), c.expected) << c.what;
    }

    // Nothing listening.
    juce::String closedPort;
    {
        // Borrows a port from a short-lived server; once the block ends, nothing listens there,
        // yet the address remains in closedPort.
        LoopbackServer gone;
        closedPort = gone.base();
    }
    // Overrides the fixture's hosts until the test ends, and is destroyed before the fixture, so
    // the hosts are put back in nested order.
    const test::ScopedHosts nowhere (closedPort);
    EXPECT_EQ (deezerFailure(), connectFailure);
}

TEST_F (CatalogueSearch, RedirectsAreFollowedEightTimesAtMost)
{
    // The digits after the last colon of the base address, needed for the redirect below that
    // names a host but no scheme.
    const auto port = juce::String (server.base().fromLastOccurrenceOf (":", false, false));
    // Eight redirects lead to /hop/8, each early one using a different form of target: absolute
    // path, full address, relative path, address without scheme, and query alone. From /hop/2,
    // "3?x=1" resolves to /hop/3?x=1; from /hop/4, "?page=5" keeps the path.
    server.route ("/deezer/search", LoopbackServer::redirect (302, "/hop/1"));
    server.route ("/hop/1", LoopbackServer::redirect (301, server.url ("/hop/2")));
    server.route ("/hop/2", LoopbackServer::redirect (307, "3?x=1"));
    server.route ("/hop/3", LoopbackServer::redirect (308, "//127.0.0.1:" + port + "/hop/4"));
    server.route ("/hop/4", LoopbackServer::redirect (303, "?page=5"));
    // A route registered with its query wins over the plain /hop/4 route, which would otherwise
    // redirect to itself.
    server.route ("/hop/4?page=5", LoopbackServer::redirect (302, "/hop/6"));
    server.route ("/hop/6", LoopbackServer::redirect (302, "/hop/7"));
    server.route ("/hop/7", LoopbackServer::redirect (302, "/hop/8"));
    server.route ("/hop/8", LoopbackServer::json (deezerReply));
    EXPECT_EQ (OM::search (Source::deezer, "x", 1, {}).tracks.size(), 1u);
    juce::StringArray targets;
    for (const auto& r : server.requests())
        targets.add (r.target);
    // Nine requests in all: the search and one for each of the eight redirects.
    EXPECT_EQ (targets.joinIntoString (" "),
               "/deezer/search?q=x&index=0&limit=50 /hop/1 /hop/2 /hop/3?x=1 /hop/4 /hop/4?page=5 /hop/6 /hop/7 /hop/8");

    // A ninth redirect is one too many.
    server.route ("/hop/8", LoopbackServer::redirect (302, "/hop/9"));
    server.route ("/hop/9", LoopbackServer::json (deezerReply));
    // The chain is followed as far as /hop/8, whose redirect is the ninth, so /hop/9 must never be
    // requested.
    EXPECT_EQ (deezerFailure(), connectFailure);
    EXPECT_EQ (server.requestsFor ("/hop/9"), 0);
}

TEST_F (CatalogueSearch, RedirectedPostsKeepTheirBodyOnlyFor307And308)
{
    // The 307 must repeat the POST with its body, and the 303 that follows must turn it into a GET
    // with an empty body. log[0] is the original search.
    server.route ("/bbc/api/sfx/search", LoopbackServer::redirect (307, "/bbc/moved"));
    server.route ("/bbc/moved", LoopbackServer::redirect (303, "/bbc/results"));
    server.route ("/bbc/results", LoopbackServer::json (R"({"results":[{"id":"A1"}]})"));
    EXPECT_EQ (OM::search (Source::bbcSoundEffects, "door", 1, {}).tracks.size(), 1u);
    const auto log = server.requests();
    // Stops the test here if a hop is missing, because the checks below index the log.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[1].method, "POST");
    EXPECT_TRUE (log[1].bodyText().contains ("\"door\""));
    EXPECT_EQ (log[2].method, "GET");
    EXPECT_EQ (log[2].body.getSize(), 0u);
}

TEST_F (CatalogueSearch, FailuresNeverCarryTheRequestAddress)
{
    server.route ("/jamendo/v3.0/tracks/", LoopbackServer::json ("{}", 500));
    // Covers two kinds of failure: the fixture's server answers with the 500, and port 1 is
    // expected to have nothing listening.
    for (auto base : { server.base(), juce::String ("http://127.0.0.1:1") })
    {
        const test::ScopedHosts where (base);
        const auto message = test::failureOf ([] { OM::search (Source::jamendo, "x", 1, "secret-client-id"); });
        // Without this check, a search that wrongly succeeded would pass the two checks below, as
        // "(no error)" contains neither text.
        EXPECT_NE (message, "(no error)");
        EXPECT_FALSE (message.contains ("secret-client-id")) << message;
        EXPECT_FALSE (message.contains ("/v3.0")) << message;
    }
}
