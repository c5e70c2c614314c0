// The store account's genres, search, previews, owned tracks and deck-play reports, and
// its free tracks and browser checkouts, against a loopback store.
#include "FakeStore.h"
#include "core/UsageEvents.h"
#include <gtest/gtest.h>

namespace
{
using test::FakeStore;
using test::StoreHarness;
using test::waitFor;

// The id is pasted into the JSON without escaping, so pass only ids that need none. No "owned"
// field is written, so an owned mark on a track made from this text was added by the account.
juce::String trackJson (const juce::String& id, int cents = 199)
{
    return "{\"id\": \"" + id + "\", \"title\": \"T " + id
        + "\", \"artist\": {\"name\": \"A\"}, \"price_cents\": " + juce::String (cents) + "}";
}

// The app-side form of a store track, with the same "ombrex:" prefix on its id that the catalogue
// parser gives. Ownership is left out, so a test that later sees it knows the account set it.
ombrex::OnlineTrack storeTrack (const juce::String& id, int cents)
{
    ombrex::OnlineTrack t;
    t.storeId = id;
    t.id = "ombrex:" + id;
    t.title = "T " + id;
    t.priceCents = cents;
    return t;
}

/** Usage events seen while it lives. */
struct EventLog
{
    std::vector<std::pair<juce::String, juce::NamedValueSet>> seen;
    std::mutex lock;
    EventLog()
    {
        Analytics::setObserver ([this] (const juce::String& n, const juce::NamedValueSet& v) {
            const std::lock_guard<std::mutex> guard (lock);
            seen.emplace_back (n, v);
        });
    }
    // Replaces the observer with an empty one; otherwise later events would call into a destroyed
    // log.
    ~EventLog() { Analytics::setObserver ({}); }
    // Gives one entry per event of that name, in the order they came. Comparing the result with a
    // one-element array therefore checks both the band and that the event fired exactly once.
    juce::StringArray bands (const juce::String& name)
    {
        const std::lock_guard<std::mutex> guard (lock);
        juce::StringArray out;
        for (auto& [n, v] : seen)
            if (n == name)
                out.add (v["price_band"].toString());
        return out;
    }
};
}

TEST (StoreCatalogue, GenresArriveOnceAndExtendTheBuiltInList)
{
    StoreHarness h;
    const auto builtIn = ombrex::OnlineMusic::ombrexGenreIds();
    EXPECT_EQ (h.account->genreIds(), builtIn);

    // An empty list doesn't count as the run's one load: the requested flag drops back to false,
    // the built-in names stay, and the next call asks again.
    h.store.answer ("GET", "/genres", "{\"genres\": []}");
    h.account->loadGenres();
    ASSERT_TRUE (waitFor ([&] { return ! h.account->genresRequested(); }));
    EXPECT_EQ (h.account->genres().at ("deep-house"), "Deep House");

    // Covers three kinds of entry: a known id with a new name, a new id without a name, which gets
    // one made from the id ("zouk" becomes "Zouk"), and an empty id, which is dropped.
    h.store.answer ("GET", "/genres",
                    "{\"genres\": [{\"id\": \"house\", \"name\": \"House Music\"}, {\"id\": \"zouk\"}, {\"id\": \"\"}]}");
    h.account->loadGenres();
    ASSERT_TRUE (waitFor ([&] { return h.account->genres().size() == 2; }));
    EXPECT_EQ (h.account->genres().at ("house"), "House Music");
    EXPECT_EQ (h.account->genres().at ("zouk"), "Zouk");
    // Built-in ids keep their order and only unknown ones go on the end, so "house" isn't listed
    // twice although the store sent it too.
    auto expected = builtIn;
    expected.add ("zouk");
    EXPECT_EQ (h.account->genreIds(), expected);

    h.account->loadGenres(); // once per run
    // A request that should not happen can't be waited for, so the loop runs for a while before
    // counting. The two expected requests are the empty answer and the filled one.
    test::pumpMessages (100);
    EXPECT_EQ (h.store.requests ("/genres").size(), 2u);
    EXPECT_FALSE (h.store.requests ("/genres")[0].headers.containsKey ("Authorization"));
}

TEST (StoreCatalogue, SearchSendsTheFiltersAndMarksOwnedTracks)
{
    StoreHarness h;
    // Only the library says that "b" is owned; the search answer below carries no such field. The
    // library has to be loaded before the search, or there would be nothing to match its results
    // against.
    h.store.answer ("GET", "/me/library", "{\"items\": [{\"track\": " + trackJson ("b") + "}]}");
    h.store.answer ("GET", "/tracks", "{\"items\": [" + trackJson ("a") + ", " + trackJson ("b") + ", {\"title\": \"no id\"}]}");
    h.signIn ("tok-s");
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));

    ombrex::OnlineMusic::OmbrexFilters filters;
    filters.genre = "house";
    filters.bpmMin = 118;
    filters.bpmMax = 126;
    filters.key = "8a";
    filters.price = "paid";
    filters.sort = "popular";
    std::vector<ombrex::OnlineTrack> found;
    bool done = false;
    // The query is trimmed and page 0 goes out as page 1. Of the three items in the answer, the
    // one without an id is dropped, which leaves two.
    h.account->search (" deep ", filters, 0, [&] (std::vector<ombrex::OnlineTrack> t, juce::String e) {
        found = std::move (t);
        EXPECT_TRUE (e.isEmpty());
        done = true;
    });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    ASSERT_EQ (found.size(), 2u);
    EXPECT_FALSE (found[0].owned.value_or (false));
    EXPECT_TRUE (found[1].owned.value_or (false));

    // Names and values are compared as joined text, which pins the order as well as the content.
    // The key typed as "8a" is sent as "8A".
    const auto r = h.store.requests ("/tracks")[0];
    EXPECT_EQ (r.parameterNames.joinIntoString (","), "q,genre,bpm_min,bpm_max,key,price,sort,page,page_size");
    EXPECT_EQ (r.parameterValues.joinIntoString (","), "deep,house,118,126,8A,paid,popular,1,24");
    EXPECT_EQ (r.headers["Authorization"], "Bearer tok-s");

    h.store.answer ("GET", "/tracks", "{\"nothing\": 1}");
    done = false;
    juce::String error;
    // The list still holds two tracks from the first search, so finding it empty shows that the
    // failure handed over an empty list along with the error.
    h.account->search ("", {}, 2, [&] (std::vector<ombrex::OnlineTrack> t, juce::String e) {
        found = std::move (t);
        error = e;
        done = true;
    });
    ASSERT_TRUE (waitFor ([&] { return done; }));
    EXPECT_TRUE (found.empty());
    EXPECT_EQ (error, "The catalogue returned an unexpected response (no items).");
}

TEST (StoreCatalogue, PreviewAsksForTheEscapedIdWithTheInstallHash)
{
    StoreHarness h;
    h.store.answer ("GET", "/tracks/a%20b/preview", "{\"url\": \"https://cdn.test/a.mp3\"}");
    h.store.answer ("GET", "/tracks/none/preview", "{}");

    // Success is reported as an empty error, so the variable starts as "unset" to tell a callback
    // that succeeded from one that hasn't run yet. The other tests use the same trick.
    juce::String address, error = "unset";
    h.account->previewURL ("a b", [&] (juce::String a, juce::String e) { address = a, error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_EQ (address, "https://cdn.test/a.mp3");
    auto asked = h.store.server.requests().back();
    EXPECT_TRUE (asked.target.startsWith ("/api/tmbo/tracks/a%20b/preview"));
    EXPECT_TRUE (asked.parameterNames.isEmpty()); // no install id, no hash

    // With this setting present the account has an install hash to send; the request above was
    // made without it and carried no parameters.
    h.settings.setValue ("analytics.clientId", "1712345678.42");
    error = "unset";
    h.account->previewURL ("none", [&] (juce::String a, juce::String e) { address = a, error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_EQ (error, "The store didn't send a preview.");
    asked = h.store.server.requests().back();
    EXPECT_EQ (asked.parameter ("install"), h.account->installHash());
    // The hash is 64 lower-case hex digits, that is 32 bytes. The client id itself has 13
    // characters and a dot, so sending it raw would fail these checks.
    EXPECT_EQ (h.account->installHash().length(), 64);
    EXPECT_TRUE (h.account->installHash().containsOnly ("0123456789abcdef"));
}

TEST (StoreCatalogue, OwnedTracksLoadOnlyWhenSignedInAndKeepTheirOrder)
{
    StoreHarness h;
    juce::String error = "unset";
    // When signed out the callback runs before refreshLibrary returns, so the error can be checked
    // without waiting, and no request reaches the store.
    h.account->refreshLibrary ([&] (juce::String e) { error = e; });
    EXPECT_EQ (error, "Sign in to see your purchases.");
    EXPECT_TRUE (h.store.server.requests().empty());

    h.store.answer ("GET", "/me/library",
                    "{\"items\": [{\"track\": " + trackJson ("new") + "}, {\"track\": {}}, {\"track\": " + trackJson ("old")
                        + "}]}");
    // The test doesn't call refreshLibrary here: the load follows from signing in. The item with
    // an empty track object is skipped, so three items give two owned tracks, still in the store's
    // order.
    h.signIn();
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));
    ASSERT_EQ (h.account->owned().size(), 2u);
    EXPECT_EQ (h.account->owned()[0].storeId, "new");
    EXPECT_TRUE (h.account->owned()[1].owned.value_or (false));

    // A broken answer leaves what was loaded.
    h.store.answer ("GET", "/me/library", "{\"error_code\": \"x\", \"error\": {\"message\": \"down\"}}");
    error = "unset";
    h.account->refreshLibrary ([&] (juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_EQ (error, "The catalogue returned an unexpected response (down).");
    EXPECT_EQ (h.account->owned().size(), 2u);
}

TEST (StoreCatalogue, DeckPlaysAreReportedOnceADayWhileStatisticsAreOn)
{
    StoreHarness h;
    h.store.answer ("POST", "/events", "{}");
    h.settings.setValue ("analytics.clientId", "1712345678.42");
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");

    // This switch is shared by the whole process, so the last line of the test clears it again.
    // While it says no, a play isn't even written to the settings and so doesn't use up the day.
    Analytics::setSendingAllowed ([] { return false; });
    h.account->reportDeckPlay ("st-1");
    EXPECT_FALSE (h.settings.containsKey ("storeDeckPlays"));

    Analytics::setSendingAllowed ([] { return true; });
    // "st-1" was last reported on an old day and "st-9" today. The first "st-1" call is sent and
    // stores today's date, the second finds that date and stops, and "st-9" stops at once, so
    // three calls make one request.
    h.settings.setValue ("storeDeckPlays", "{\"st-1\": \"2001-01-01\", \"st-9\": \"" + today + "\"}");
    h.account->reportDeckPlay ("st-1");
    h.account->reportDeckPlay ("st-1");
    h.account->reportDeckPlay ("st-9"); // already reported today
    ASSERT_TRUE (waitFor ([&] { return ! h.store.requests ("/events").empty(); }));
    // Gives a wrong second report time to arrive after the first one has been seen; without it the
    // count could be taken too early.
    test::pumpMessages (200);
    const auto sent = h.store.requests ("/events");
    ASSERT_EQ (sent.size(), 1u);
    // The body is compared as exact text, so a change in field order or spacing fails here too.
    EXPECT_EQ (sent[0].bodyText(),
               "{\"kind\": \"deck_play\", \"track_id\": \"st-1\", \"install\": \"" + h.account->installHash() + "\"}");
    EXPECT_FALSE (sent[0].headers.containsKey ("Authorization"));
    const auto plays = juce::JSON::parse (h.settings.getValue ("storeDeckPlays"));
    EXPECT_EQ (plays["st-1"].toString(), today);
    EXPECT_EQ (plays["st-9"].toString(), today);
    EXPECT_EQ (plays.getDynamicObject()->getProperties().size(), 2);

    // Without an install id the day is still noted, but nothing is sent.
    h.settings.removeValue ("analytics.clientId");
    h.account->reportDeckPlay ("st-2");
    test::pumpMessages (200);
    EXPECT_EQ (h.store.requests ("/events").size(), 1u);
    Analytics::setSendingAllowed ({});
}

TEST (StorePurchases, FreeTracksNeedASignInAndBecomeOwned)
{
    StoreHarness h;
    juce::String error = "unset";
    h.account->getFree (storeTrack ("f 1", 0), [&] (juce::String e) { error = e; });
    EXPECT_EQ (error, "Sign in to get tracks.");

    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.store.answer ("POST", "/tracks/f%201/add", "{}");
    h.store.answer ("POST", "/tracks/paid/add", "{\"error_code\": \"not_free\"}", 403);
    h.signIn ("tok-f");
    // The library is loaded, and empty, before the track is added. Its answer stays empty for the
    // whole test, so the owned entry found below can only come from the add itself.
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));

    error = "unset";
    h.account->getFree (storeTrack ("f 1", 0), [&] (juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_TRUE (error.isEmpty());
    ASSERT_EQ (h.account->owned().size(), 1u);
    EXPECT_TRUE (h.account->owned()[0].owned.value_or (false));
    const auto add = h.store.server.requests().back();
    EXPECT_EQ (add.target, "/api/tmbo/tracks/f%201/add");
    EXPECT_EQ (add.bodyText(), "{}");
    EXPECT_EQ (add.headers["Authorization"], "Bearer tok-f");

    error = "unset";
    h.account->getFree (storeTrack ("paid", 199), [&] (juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_EQ (error, "This track isn't free.");
}

TEST (StorePurchases, CheckoutOpensTheBrowserAndThePollerHandsOverThePaidTrack)
{
    StoreHarness h;
    EventLog events;
    juce::String error = "unset";
    h.account->checkout (storeTrack ("p1", 500), [&] (juce::String e) { error = e; });
    EXPECT_EQ (error, "Sign in to buy tracks.");

    // The counters are atomic and the claim has a mutex because the store's answer functions and
    // the test body share them, and the two may run on different threads.
    std::atomic<int> statusPolls { 0 };
    std::atomic<bool> paid { false };
    juce::String sentClaim;
    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn ("tok-c");
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));

    std::vector<ombrex::OnlineTrack> purchased;
    h.account->onPurchased = [&] (const ombrex::OnlineTrack& t) { purchased.push_back (t); };
    std::mutex claimLock;
    // Keeps the claim the account sent in its checkout request, so that the polling answer can
    // insist on the same one.
    h.store.answer ("POST", "/tracks/p1/checkout", [&] (const FakeStore::Request& r) {
        const std::lock_guard<std::mutex> guard (claimLock);
        sentClaim = juce::JSON::parse (r.bodyText())["claim"].toString();
        return test::LoopbackServer::json ("{\"url\": \"https://pay.test/c/1\"}");
    });
    // The claim's state: "pending" until the test says paid.
    h.store.answer ("GET", "/purchases/claim/*", [&] (const FakeStore::Request& r) {
        const std::lock_guard<std::mutex> guard (claimLock);
        // A poll with another claim or without the session's token gets a 404 and isn't counted,
        // so statusPolls counts only well-formed polls.
        if (r.path != "/api/tmbo/purchases/claim/" + sentClaim || r.headers["Authorization"] != "Bearer tok-c")
            return test::LoopbackServer::json ("{}", 404);
        ++statusPolls;
        return test::LoopbackServer::json (paid ? "{\"state\": \"paid\"}" : "{\"state\": \"pending\"}");
    });

    error = "unset";
    h.account->checkout (storeTrack ("p1", 500), [&] (juce::String e) { error = e; });
    ASSERT_TRUE (waitFor ([&] { return error != "unset"; }));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (sentClaim.length(), 32);
    ASSERT_EQ (h.opened.size(), 1u);
    EXPECT_EQ (h.opened[0], "https://pay.test/c/1");
    EXPECT_TRUE (h.account->waitingForPayment ("p1"));
    EXPECT_EQ (events.bands ("store_checkout_start"), juce::StringArray ("2to5"));

    // Waits for two pending answers, which shows that the poller goes on after the first one and
    // that "pending" doesn't hand over a track.
    ASSERT_TRUE (waitFor ([&] { return statusPolls >= 2; }));
    EXPECT_TRUE (purchased.empty());
    paid = true;
    ASSERT_TRUE (waitFor ([&] { return ! purchased.empty(); }));
    // Leaves time for a repeated handover to show up, as the count of one below would otherwise be
    // read right after the first.
    test::pumpMessages (100);
    ASSERT_EQ (purchased.size(), 1u);
    EXPECT_EQ (purchased[0].storeId, "p1");
    EXPECT_TRUE (purchased[0].owned.value_or (false));
    EXPECT_FALSE (h.account->waitingForPayment ("p1"));
    EXPECT_EQ (h.account->owned().front().storeId, "p1");
    EXPECT_EQ (events.bands ("store_purchase"), juce::StringArray ("2to5"));
}

TEST (StorePurchases, CheckoutAnswersThatAreNotAPaymentPage)
{
    StoreHarness h;
    h.store.answer ("GET", "/me/library", "{\"items\": []}");
    h.signIn();
    ASSERT_TRUE (waitFor ([&] { return h.account->libraryLoaded(); }));

    // Runs one checkout to its end and returns the error, with "" for success. The callback writes
    // to a local variable, so the wait has to come before the return.
    const auto checkout = [&] (const juce::String& id) {
        juce::String error = "unset";
        h.account->checkout (storeTrack (id, 100), [&] (juce::String e) { error = e; });
        EXPECT_TRUE (waitFor ([&] { return error != "unset"; }));
        return error;
    };

    // The store's refusal of a track that is already owned counts as success: the error is empty,
    // the track is added to the owned ones and no browser opens.
    h.store.answer ("POST", "/tracks/own/checkout", "{\"error_code\": \"already_owned\"}", 409);
    EXPECT_EQ (checkout ("own"), "");
    EXPECT_TRUE (h.account->owns ("own"));
    EXPECT_TRUE (h.opened.empty());

    // An empty address, other schemes and plain http to an outside host are all refused, and a
    // refused address leaves no pending purchase behind. The https addresses in these tests are
    // accepted.
    for (auto url : { "", "ftp://pay.test/x", "http://pay.example.com/c", "javascript:alert(1)" })
    {
        h.store.answer ("POST", "/tracks/bad/checkout", juce::String ("{\"url\": \"") + url + "\"}");
        EXPECT_EQ (checkout ("bad"), "The store didn't send a checkout page.") << url;
    }
    EXPECT_FALSE (h.account->waitingForPayment ("bad"));

    h.store.answer ("POST", "/tracks/na/checkout", "{\"error_code\": \"payments_unavailable\"}", 503);
    EXPECT_EQ (checkout ("na"), "Payments are unavailable right now. Please try again later.");

    // A browser that didn't open leaves the checkout pending and watched (its link can still
    // be paid through), marked so the page offers the link; it can be opened again.
    std::vector<StoreAccount::Purchase> unopened;
    h.account->onCheckoutUnopened = [&] (const StoreAccount::Purchase& p) { unopened.push_back (p); };
    h.store.answer ("POST", "/tracks/nb/checkout", "{\"url\": \"https://pay.test/nb\"}");
    h.browserWorks = false;
    // A browser that fails isn't an error of the checkout, so the callback still gets "". The
    // failure is passed on through onCheckoutUnopened instead.
    EXPECT_EQ (checkout ("nb"), "");
    ASSERT_EQ (unopened.size(), 1u);
    EXPECT_EQ (unopened[0].url, "https://pay.test/nb");
    EXPECT_TRUE (unopened[0].browserFailed);
    EXPECT_TRUE (h.account->waitingForPayment ("nb"));
    EXPECT_TRUE (h.account->pendingPurchase ("nb")->browserFailed);
    // The browser still fails here, so reopening the same address reports a second time. Once it
    // works, the next call clears the flag and the count stays at two.
    h.account->reopenCheckout ("nb");
    EXPECT_EQ (h.opened.back(), "https://pay.test/nb");
    EXPECT_EQ (unopened.size(), 2u);
    h.browserWorks = true;
    h.account->reopenCheckout ("nb");
    EXPECT_FALSE (h.account->pendingPurchase ("nb")->browserFailed) << "opened this time";
    EXPECT_EQ (unopened.size(), 2u);

    // Buying again keeps one pending entry, the newer.
    h.browserWorks = true;
    h.store.answer ("POST", "/tracks/nb/checkout", "{\"url\": \"https://pay.test/nb2\"}");
    EXPECT_EQ (checkout ("nb"), "");
    const auto pending = h.account->pendingPurchases();
    // The earlier "own", "bad" and "na" checkouts left nothing pending, so the single entry is
    // "nb", now with its second address.
    ASSERT_EQ (pending.size(), 1u);
    EXPECT_EQ (pending[0].url, "https://pay.test/nb2");
}

TEST (StorePurchases, PriceBands)
{
    // The cases sit on both sides of each limit: 99 and 100, 199 and 200, 500 and 501. Note that
    // exactly 500 cents still belongs to "2to5".
    const std::pair<int, const char*> cases[] = { { 0, "under1" }, { 99, "under1" }, { 100, "1to2" }, { 199, "1to2" },
                                                  { 200, "2to5" }, { 500, "2to5" },  { 501, "over5" } };
    for (auto [cents, band] : cases)
        EXPECT_EQ (StoreAccount::priceBand (cents), band) << cents;
}
