// Stopping web exchanges: whatever the server does (answer nothing, trickle, send a body
// without end), a stopped exchange ends at once for every kind of request the program
// makes off its message thread (a catalogue search, a download, a cover fetch, a store
// request), a download leaves no file behind, and a store account that goes while its
// requests wait goes at once.
#include "CatalogueTestSupport.h"
#include "FakeStore.h"
#include "core/WebDeadline.h"
#include "online/StoreAccount.h"
#include <gtest/gtest.h>
#include <thread>

using test::LoopbackServer;
namespace OM = ombrex::OnlineMusic;

namespace
{
/// The longest a stopped exchange may take to end. A stop ends it within a poll step of
/// the web stream (about a second); without one, none of these exchanges would end this
/// soon: the stall checks wait 15 s and more, the trickle is fast enough for them, and
/// the endless body reaches no size limit for tens of seconds.
constexpr double stopBoundMs = 10000;

enum class Misbehaviour
{
    silent,
    trickle,
    endless
};

const char* nameOf (Misbehaviour m)
{
    return m == Misbehaviour::silent ? "answers nothing" : m == Misbehaviour::trickle ? "trickles" : "sends without end";
}

LoopbackServer::Reply misbehaving (Misbehaviour m)
{
    auto reply = LoopbackServer::bytes (1 << 20, "application/json");
    switch (m)
    {
        case Misbehaviour::silent:
            reply.silent = true;
            break;
        case Misbehaviour::trickle: // 500 bytes a second, a megabyte announced
            reply.pieceBytes = 100;
            reply.pauseMs = 200;
            break;
        case Misbehaviour::endless: // about 200 kB a second, no length, never ending
            reply.endless = true;
            reply.pieceBytes = 1024;
            reply.pauseMs = 5;
            break;
    }
    return reply;
}

/// Runs a request on a thread and stops it once the server has it under way.
struct StoppedRun
{
    ombrex::web::Stop stop;
    juce::String outcome;
    double msAfterStop = -1;

    /// `request` gives its outcome as a text; `started` says when the server has the request.
    void run (const std::function<juce::String (const ombrex::web::Stop&)>& request, const std::function<bool()>& started)
    {
        std::atomic<bool> ended { false };
        std::thread worker ([&] {
            outcome = request (stop);
            ended = true;
        });
        const bool underWay = test::waitUntil ([&] { return started() || ended; }, 30000);
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        stop.request();
        worker.join();
        msAfterStop = juce::Time::getMillisecondCounterHiRes() - asked;
        if (! underWay)
            outcome = "(never reached the server) " + outcome;
    }
};
}

TEST (ExchangeStop, EveryRequestEndsAtOnceWhateverTheServerDoes)
{
    test::CatalogueServer net;
    auto& server = net.server;
    test::TempDataFolder temp;
    const auto folder = temp.folder.getChildFile ("Downloads");
    const auto target = folder.getChildFile ("song.wav");

    struct Request
    {
        const char* name;
        const char* path; ///< where it goes on the server
        juce::String expected;
        std::function<juce::String (const ombrex::web::Stop&)> call;
    };
    const auto unreachable = "Tamberlo couldn't reach the Tamberlo Store. Check your internet connection and try again.";
    const std::vector<Request> requests {
        { "search", "/bbc/api/sfx/search", "Cancelled",
          [] (const ombrex::web::Stop& stop) {
              return test::failureOf ([&] { OM::search (ombrex::OnlineTrack::Source::bbcSoundEffects, "rain", 1, {}, &stop); });
          } },
        { "download", "/media/song.wav", "Cancelled",
          [&] (const ombrex::web::Stop& stop) {
              return test::failureOf ([&] { OM::download (server.url ("/media/song.wav"), target, 0, &stop, 120000); });
          } },
        { "cover", "/media/cover.png", "empty",
          [&] (const ombrex::web::Stop& stop) {
              return OM::fetchData (server.url ("/media/cover.png"), 120000, &stop).isEmpty() ? "empty" : "data";
          } },
        { "store", "/store/api/tmbo/tracks", unreachable,
          [&] (const ombrex::web::Stop& stop) {
              const auto reply =
                  StoreAccount::call ("GET", juce::URL::createWithoutParsing (server.url ("/store/api/tmbo/tracks")), {}, {},
                                      { 120000, 120000 }, &stop);
              return juce::String (reply.status) + " " + reply.message;
          } },
    };

    int held = 0;
    for (const auto m : { Misbehaviour::silent, Misbehaviour::trickle, Misbehaviour::endless })
        for (const auto& request : requests)
        {
            SCOPED_TRACE (juce::String (request.name) + ", the server " + nameOf (m));
            server.route (request.path, misbehaving (m));
            const int before = server.requestsFor (request.path);
            const int heldBefore = held;
            if (m == Misbehaviour::silent)
                ++held;
            StoppedRun run;
            run.run (request.call, [&] {
                return m == Misbehaviour::silent ? server.waitForHeld (heldBefore + 1, 0)
                                                 : server.requestsFor (request.path) > before;
            });
            const auto expected = request.expected == unreachable ? "0 " + request.expected : request.expected;
            EXPECT_EQ (run.outcome, expected);
            EXPECT_LT (run.msAfterStop, stopBoundMs);
            EXPECT_FALSE (target.exists());
            EXPECT_FALSE (target.getSiblingFile ("song.wav.part").exists());
        }

    // Asked before a request starts, the stop lets nothing reach the server.
    const int before = (int) server.requests().size();
    for (const auto& request : requests)
    {
        ombrex::web::Stop stop;
        stop.request();
        const auto outcome = request.call (stop);
        EXPECT_EQ (outcome, request.expected == unreachable ? "0 " + request.expected : request.expected) << request.name;
    }
    EXPECT_EQ ((int) server.requests().size(), before);
    server.release();
}

TEST (ExchangeStop, AStoreAccountGoesAtOnceWhileItsRequestsWait)
{
    test::StoreHarness h;
    for (const auto m : { Misbehaviour::silent, Misbehaviour::trickle, Misbehaviour::endless })
    {
        SCOPED_TRACE (nameOf (m));
        h.make();
        h.store.answer ("GET", "/tracks", [m] (const LoopbackServer::Request&) { return misbehaving (m); });
        h.store.answer ("GET", "/genres", [m] (const LoopbackServer::Request&) { return misbehaving (m); });
        const int before = (int) h.store.requests ("/tracks").size() + (int) h.store.requests ("/genres").size();
        bool answered = false;
        h.account->loadGenres();
        h.account->search ("night", {}, 1, [&] (std::vector<ombrex::OnlineTrack>, juce::String) { answered = true; });
        ASSERT_TRUE (test::waitFor (
            [&] { return (int) h.store.requests ("/tracks").size() + (int) h.store.requests ("/genres").size() >= before + 2; }));
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        h.account.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, stopBoundMs);
        test::pumpMessages (50);
        EXPECT_FALSE (answered) << "no answer reaches an account that is gone";
    }
    h.store.server.release();
}

// The program's quit asks every stop in the process; this test program holds no other
// stop that outlives a test.
TEST (ExchangeStop, RequestAllStopsEveryListedStopButTheOnesLeftToTheirOwners)
{
    ombrex::web::Stop first, second;
    ombrex::web::Stop left (ombrex::web::Stop::AtQuit::leave);
    ombrex::web::Stop::requestAll();
    EXPECT_TRUE (first.requested());
    EXPECT_TRUE (second.requested());
    EXPECT_FALSE (left.requested());
    left.request();
    EXPECT_TRUE (left.requested());
}

// One download of an owner's stops alone while the owner's other exchanges go on; the
// owner's stop still cuts them all, and a child made after it was asked is asked at once.
TEST (ExchangeStop, AChainedStopCutsItsOwnExchangeAndItsParentCutsEveryChild)
{
    test::CatalogueServer net;
    auto trickle = misbehaving (Misbehaviour::trickle);
    net.server.route ("/a", trickle);
    net.server.route ("/b", trickle);
    test::TempDataFolder temp;

    ombrex::web::Stop page (ombrex::web::Stop::AtQuit::leave);
    auto first = std::make_unique<ombrex::web::Stop> (page);
    ombrex::web::Stop second (page);
    juce::String firstOutcome = "(running)", secondOutcome = "(running)";
    std::atomic<bool> firstEnded { false }, secondEnded { false };
    const auto fetch = [&] (const juce::String& path, const ombrex::web::Stop* stop, juce::String& outcome,
                            std::atomic<bool>& ended) {
        return std::thread ([&, path, stop] {
            outcome = test::failureOf (
                [&] { OM::download (net.server.url (path), temp.folder.getChildFile (path.substring (1)), 0, stop); });
            ended = true;
        });
    };
    auto a = fetch ("/a", first.get(), firstOutcome, firstEnded);
    auto b = fetch ("/b", &second, secondOutcome, secondEnded);
    ASSERT_TRUE (test::waitUntil ([&] { return net.server.requestsFor ("/a") > 0 && net.server.requestsFor ("/b") > 0; }, 30000));

    first->request();
    a.join();
    EXPECT_EQ (firstOutcome, "Cancelled");
    EXPECT_FALSE (page.requested()) << "a child asks nothing of its parent";
    EXPECT_FALSE (second.requested());
    EXPECT_FALSE (secondEnded) << secondOutcome;

    // A child that goes first leaves its parent whole; the parent then cuts the rest.
    first.reset();
    page.request();
    b.join();
    EXPECT_EQ (secondOutcome, "Cancelled");
    EXPECT_TRUE (ombrex::web::Stop (page).requested()) << "made under an asked parent";

    // A child may outlive its parent: the parent's going unlinks it.
    auto parent = std::make_unique<ombrex::web::Stop>();
    ombrex::web::Stop orphan (*parent);
    parent.reset();
    EXPECT_FALSE (orphan.requested());
    ombrex::web::Stop::requestAll();
    EXPECT_FALSE (orphan.requested()) << "not listed for the quit on its own";
    orphan.request();
    EXPECT_TRUE (orphan.requested());
}
