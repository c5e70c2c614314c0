// Usage statistics and the update check against a loopback HTTP server: the payload's
// fields, the user's opt-in, an unconfigured build sending nothing, feed versions and
// the https-only download address.
#include "app/Analytics.h"
#include "app/UpdateChecker.h"
#include "core/Version.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace
{
/// Points statistics at a loopback server and restores the build's service afterwards.
struct StatisticsFixture
{
    // Declared first because settings is built from data.file(); members go in reverse order, so
    // the settings object is destroyed before the folder that holds its file.
    test::TempDataFolder data;
    test::LoopbackServer server;
    // Taken while the members are initialised, before the constructor body replaces the
    // configuration, so it holds the values the destructor puts back.
    Analytics::Config saved = Analytics::config();
    juce::PropertiesFile settings { data.file ("settings.xml"), juce::PropertiesFile::Options() };

    StatisticsFixture()
    {
        server.route ("/mp/collect", test::LoopbackServer::json ("", 204));
        server.route ("/debug/mp/collect", test::LoopbackServer::json ("{\"validationMessages\":[]}"));
        Analytics::setConfig ({ "G-TEST000000", "secretsecretsecret0000", server.base() + "/" });
    }
    ~StatisticsFixture()
    {
        // Drained first, while the loopback server is still up and the test configuration still
        // applies. The settings member outlives this body, so the pointer given to start() is
        // dropped before it can dangle.
        Analytics::drain();
        Analytics::start (nullptr); // forget the settings file before it goes
        Analytics::setConfig (saved);
    }

    /// Waits (generously) until the server has seen n statistics requests.
    bool waitForRequests (int n)
    {
        // 1500 rounds of 20 ms give about 30 seconds before it gives up. It returns true for n or
        // more requests, so a test that needs an exact number has to compare the count itself.
        for (int i = 0; i < 1500; ++i)
        {
            if ((int) server.requests().size() >= n)
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }
};
}

TEST (Statistics, PayloadHoldsTheFieldsInOrderWithFixedValuesWinning)
{
    // The event brings its own "os" of "windows" while the call below passes "linux", so the two
    // disagree on purpose and the checks show which one is kept.
    juce::NamedValueSet values;
    values.set ("percent", 125);
    values.set ("os", "windows");
    const auto text = Analytics::payload ("17.42", 1700000000, "interface_size", values, ombrex::appVersion, "linux");
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto json = juce::JSON::parse (text);
    EXPECT_EQ (json["client_id"].toString(), "17.42");
    EXPECT_EQ (json["user_properties"]["app_version"]["value"].toString(), ombrex::appVersion);
    EXPECT_EQ (json["user_properties"]["os"]["value"].toString(), "linux");
    EXPECT_EQ (json["user_properties"]["channel"]["value"].toString(), Channel::id());
    ASSERT_EQ (json["events"].size(), 1);
    auto event = json["events"][0];
    EXPECT_EQ (event["name"].toString(), "interface_size");
    auto* params = event["params"].getDynamicObject();
    ASSERT_NE (params, nullptr);
    const auto& p = params->getProperties();
    // The properties keep their insertion order. The event's own values come first, then the fixed
    // ones; "os" stays second because the fixed value replaces it there instead of being appended.
    const juce::StringArray order { "percent", "os", "session_id", "engagement_time_msec", "app_version", "channel" };
    ASSERT_EQ (p.size(), order.size());
    for (int i = 0; i < p.size(); ++i)
        EXPECT_EQ (p.getName (i).toString(), order[i]);
    EXPECT_EQ (p["os"].toString(), "linux"); // overwritten in its place
    // The type is checked apart from the text, because toString() would give "1700000000" for a
    // number as well.
    EXPECT_TRUE (p["session_id"].isString());
    EXPECT_EQ (p["session_id"].toString(), "1700000000");
    EXPECT_EQ ((int) p["engagement_time_msec"], 100);
}

// One settings file goes through the whole life of the choice: never asked, switched on, started
// again, switched off. The request counts build on each other, so the steps can't be reordered: 0
// before the opt-in, 1 after "screen_view", 2 after "analytics_off".
TEST (Statistics, SentOnlyWhenTheUserEnabledThemAndTheEnvironmentAllows)
{
    StatisticsFixture f;
    test::ScopedEnv allow ("OMBREX_ANALYTICS", "1"); // OMBREX_DATA is set by the fixture

    // Absent "analytics.enabled" means off: nothing is sent.
    Analytics::start (&f.settings);
    EXPECT_FALSE (Analytics::enabled());
    EXPECT_FALSE (f.settings.containsKey ("analytics.clientId")); // no id for an install that never opted in
    Analytics::event ("app_open");
    Analytics::drain();
    EXPECT_EQ (f.server.requests().size(), 0u);

    // Switching on sends nothing by itself, makes the install's id once and saves at once;
    // events then go out with it, also after the next start.
    Analytics::setEnabled (true);
    EXPECT_TRUE (f.settings.getBoolValue ("analytics.enabled"));
    const auto id = f.settings.getValue ("analytics.clientId");
    // The id has the form "17.42". It is split at its first dot, so a second dot would land in the
    // right half and fail the digits check there.
    EXPECT_TRUE (id.matchesWildcard ("*.*", false));
    EXPECT_TRUE (id.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"));
    EXPECT_TRUE (id.fromFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"));
    // Reads the file from disk instead of asking the settings object, which would know the id even
    // if nothing had been saved.
    EXPECT_TRUE (f.data.file ("settings.xml").loadFileAsString().contains (id));
    Analytics::start (&f.settings);
    EXPECT_EQ (f.settings.getValue ("analytics.clientId"), id);
    Analytics::event ("screen_view", { { "screen", "pads" } });
    // The request arrives some time after event() returns, so the test waits for it; the assertion
    // also keeps the index 0 below within range.
    ASSERT_TRUE (f.waitForRequests (1));
    auto r = f.server.requests()[0];
    EXPECT_EQ (r.method, "POST");
    EXPECT_EQ (r.path, "/mp/collect");
    EXPECT_EQ (r.parameter ("measurement_id"), "G-TEST000000");
    EXPECT_EQ (r.parameter ("api_secret"), "secretsecretsecret0000");
    EXPECT_TRUE (r.headers["Content-Type"].startsWith ("application/json"));
    const auto body = juce::JSON::parse (r.bodyText());
    EXPECT_EQ (body["client_id"].toString(), id);
    EXPECT_EQ (body["events"][0]["params"]["screen"].toString(), "pads");

    // Switching off sends "analytics_off" first, then nothing more.
    Analytics::setEnabled (false);
    ASSERT_TRUE (f.waitForRequests (2));
    EXPECT_EQ (juce::JSON::parse (f.server.requests()[1].bodyText())["events"][0]["name"].toString(), "analytics_off");
    Analytics::event ("app_quit");
    Analytics::drain();
    EXPECT_EQ (f.server.requests().size(), 2u);
    // The default here is true, so the check passes only if a false was really stored; a missing
    // key would read as true.
    EXPECT_FALSE (f.settings.getBoolValue ("analytics.enabled", true));
}

TEST (Statistics, NothingIsSentWithoutPermissionOrConfiguration)
{
    StatisticsFixture f;
    // The user's consent is given in advance, so it can't be the reason that nothing is sent in
    // the first block.
    f.settings.setValue ("analytics.enabled", true);
    {
        // OMBREX_DATA set and neither OMBREX_ANALYTICS nor the debug switch: not allowed.
        Analytics::start (&f.settings);
        EXPECT_FALSE (Analytics::allowed());
        Analytics::event ("app_open");
        Analytics::setEnabled (false); // nothing is sent for "analytics_off" either
        Analytics::setEnabled (true);
        Analytics::drain();
    }
    {
        // Allowed, but a build without the service's id and secret.
        test::ScopedEnv allow ("OMBREX_ANALYTICS", "1");
        // The id and secret are empty but the address still leads to the loopback server, so a
        // request sent by mistake would show up in the count below.
        Analytics::setConfig ({ "", "", f.server.base() + "/" });
        Analytics::start (&f.settings);
        EXPECT_FALSE (Analytics::configured());
        Analytics::event ("app_open");
        Analytics::setEnabled (false);
        Analytics::drain();
    }
    // Gives a request that is still on its way time to reach the server; without the pause a late
    // one could be missed by the count of zero.
    juce::Thread::sleep (200);
    EXPECT_EQ (f.server.requests().size(), 0u);
}

TEST (Statistics, EventsFromManyThreadsWhileTheSwitchFlips)
{
    StatisticsFixture f;
    test::ScopedEnv allow ("OMBREX_ANALYTICS", "1");
    f.settings.setValue ("analytics.enabled", true);
    Analytics::start (&f.settings);
    std::vector<std::thread> threads;
    std::atomic<bool> stop { false };
    // Four threads send up to 200 events each, 800 in all, while this thread flips the switch.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&stop, t] {
            for (int i = 0; i < 200 && ! stop; ++i)
                Analytics::event ("stress", { { "thread", t } });
        });
    // Even rounds switch on and odd ones off, so the last round, 49, leaves statistics off.
    for (int i = 0; i < 50; ++i)
        Analytics::setEnabled (i % 2 == 0);
    for (auto& t : threads)
        t.join();
    Analytics::drain();
    // How many events get through depends on timing, so no count is expected; what did arrive must
    // be whole JSON.
    for (auto& r : f.server.requests())
        EXPECT_TRUE (juce::JSON::parse (r.bodyText()).isObject());
}

TEST (UpdateCheck, VersionComparisonTable)
{
    struct Case
    {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        { "v0.2.13", "0.2.12", true },  { "0.2.12", "0.2.12", false }, { "0.2.12.0", "0.2.12", false },
        { "v0.2.12", "0.2.12", false }, { "0.10.0", "0.2.12", true },  { "0.2.11.9", "0.2.12", false },
        { " V1.0 ", "0.9.9", true },    { "1.0", "1.0.0", false },     { "12rc1", "11", true },
        { "beta", "0.2.12", false },    { "", "0.2.12", false },       { "1..2", "1.0.1", true },
        { "0.2.12.1", "0.2.12", true }, { "-1.0", "0.0.1", false },    { "..", "0.2.12", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (UpdateChecker::isNewer (c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST (UpdateCheck, FeedOverLoopbackGivesANewerHttpsVersionOnly)
{
    test::LoopbackServer server;
    struct Case
    {
        const char* body;
        bool found;
        const char* url;
    };
    const Case cases[] = {
        { R"({"version":" v0.2.13 ","url":"https://example.org/get","notes":"Faster splits"})", true, "https://example.org/get" },
        { R"({"version":"0.2.13","url":"http://example.org/get"})", false, "" },
        { R"({"version":"0.2.13","url":"HTTPS://example.org/get"})", false, "" },
        { R"({"version":"0.2.13"})", true, "" }, // the vendor's download page
        { R"({"version":"0.2.12","url":"https://example.org/get"})", false, "" },
        { R"({"url":"https://example.org/get"})", false, "" },
        { R"(<html>not found</html>)", false, "" },
        { R"([1,2,3])", false, "" },
    };
    // Gives each case its own path; the first one, /feed0.json, is asked again after the loop for
    // its version and notes.
    int n = 0;
    for (auto& c : cases)
    {
        const auto path = "/feed" + juce::String (n++) + ".json";
        server.route (path, test::LoopbackServer::json (c.body));
        const auto result = UpdateChecker::checkNow (server.base() + path, "0.2.12");
        EXPECT_EQ (result.has_value(), c.found) << c.body;
        if (result.has_value())
        {
            EXPECT_EQ (result->url, juce::String (c.url).isEmpty() ? UpdateChecker::downloadPage() : juce::String (c.url));
        }
    }
    const auto result = UpdateChecker::checkNow (server.base() + "/feed0.json", "0.2.12");
    ASSERT_TRUE (result.has_value());
    // The spaces around the version in the feed are trimmed, but its "v" is kept.
    EXPECT_EQ (result->version, "v0.2.13");
    EXPECT_EQ (result->notes, "Faster splits");
    // Every request carries the minute as "t".
    const auto minute = juce::Time::currentTimeMillis() / 60000;
    // A difference of one is allowed because the minute may turn over between a request and the
    // reading of the clock above.
    for (auto& r : server.requests())
        EXPECT_LE (std::abs (r.parameter ("t").getLargeIntValue() - minute), 1);
    // No server at all: nothing.
    EXPECT_FALSE (UpdateChecker::checkNow ("http://127.0.0.1:1/latest.json", "0.2.12").has_value());
}

// The update check read an endless feed until the memory ran out, aborted on a huge
// Content-Length, and took a feed trickled over minutes as a newer version.
TEST (UpdateCheck, EndlessHugeCutAndTrickledFeedsGiveNothing)
{
    test::LoopbackServer server;
    // Builds a valid, newer version followed by spaces, which JSON allows after the value. The
    // content alone would be accepted, so a refusal comes from how the reply is delivered.
    const auto feed = [] (int padding) {
        auto r = test::LoopbackServer::json (R"({"version":"9.0","url":"https://example.org/9"})");
        const auto spaces = juce::String::repeatedString (" ", padding);
        r.body.append (spaces.toRawUTF8(), (size_t) padding);
        return r;
    };
    struct Case
    {
        const char* name;
        test::LoopbackServer::Reply reply;
        int totalMs;
        bool found;
    };
    auto endless = feed (4096);
    endless.endless = true;
    auto huge = feed (0);
    // The cast comes before the shift because 100 << 30 is 107,374,182,400, too large for a 32-bit
    // int.
    huge.announcedLength = (juce::int64) 100 << 30;
    huge.holdAfter = (juce::int64) huge.body.getSize(); // the connection stays open, as a server sending that much would keep it
    // The body is 47 bytes of JSON and 100 spaces, so the reply ends at 147 of the 4000 bytes it
    // announces. The JSON in it is complete, yet the result must still be dropped.
    auto cut = feed (100);
    cut.announcedLength = 4000;
    // 1280 bytes a second: fast enough for the connection's own stall check.
    auto trickled = feed (200000);
    trickled.pieceBytes = 64;
    trickled.pauseMs = 50;
    // The last case is the counterpart to the refusals: 47 bytes of JSON and maxFeedBytes - 100
    // spaces stay 53 bytes under the limit, so a large but whole feed is still accepted.
    const Case cases[] = {
        { "endless", endless, 60000, false },
        { "100 GB announced", huge, 60000, false },
        { "cut short", cut, 60000, false },
        { "trickled", trickled, 1000, false },
        { "whole", feed ((int) UpdateChecker::maxFeedBytes - 100), 60000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.route ("/feed.json", c.reply);
        EXPECT_EQ (UpdateChecker::checkNow (server.url ("/feed.json"), "0.2.12", c.totalMs).has_value(), c.found);
    }
    // Only web addresses are fetched.
    EXPECT_FALSE (UpdateChecker::checkNow ("file:///dev/zero", "0.2.12").has_value());
}

TEST (UpdateCheck, AsyncResultArrivesOnTheMessageThread)
{
    test::LoopbackServer server;
    server.route ("/latest.json", test::LoopbackServer::json (R"({"version":"9.0","url":"https://example.org/9"})"));
    // Must be set before feedAddress() is called for the check below.
    test::ScopedEnv feed ("OMBREX_UPDATE_URL", server.base() + "/latest.json");
    // The callback writes to these by reference, so they are declared before the check and outlive
    // it.
    std::optional<UpdateChecker::Latest> got;
    bool called = false, onMessageThread = false;
    UpdateChecker::Check check (UpdateChecker::feedAddress(), [&] (std::optional<UpdateChecker::Latest> latest) {
        called = true;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        got = latest;
    });
    // The result is delivered through the message loop, so this thread has to pump it; merely
    // sleeping would never let the callback run. The wait ends after about 30 seconds.
    for (int i = 0; i < 1500 && ! called; ++i)
        test::pumpMessages (20);
    ASSERT_TRUE (called);
    EXPECT_TRUE (onMessageThread);
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->version, "9.0");
}

TEST (UpdateCheck, ACheckThatGoesWhileItsServerIsSilentEndsAndCallsNothing)
{
    test::LoopbackServer server;
    test::LoopbackServer::Reply silent;
    silent.silent = true;
    server.route ("/latest.json", silent);
    bool called = false;
    {
        UpdateChecker::Check check (server.url ("/latest.json"), [&] (std::optional<UpdateChecker::Latest>) { called = true; });
        // Waits until the server holds the request, so the end of this scope destroys the check in
        // the middle of its fetch and not before it has begun.
        ASSERT_TRUE (server.waitForHeld (1, 30000));
    }
    // Its thread was cut and waited for; what it found is dropped.
    test::pumpMessages (50);
    EXPECT_FALSE (called);
}

TEST (Channel, EnvironmentThenChannelFilesThenDirect)
{
    test::TempDataFolder data;
    const auto bin = data.folder.getChildFile ("app/bin");
    bin.createDirectory();
    // This file is never created: compute() needs just its path, to look beside it and in the
    // Resources folder next to bin.
    const auto exe = bin.getChildFile ("Tamberlo");
    const auto beside = bin.getChildFile ("channel.txt");
    const auto resources = data.folder.getChildFile ("app/Resources/channel.txt");
    resources.getParentDirectory().createDirectory();

    // A value from the environment is trimmed but keeps its capitals, whereas the same word read
    // from the file below comes back in lower case.
    EXPECT_EQ (Channel::compute (" Steam ", exe), "Steam"); // used unchanged
    EXPECT_EQ (Channel::compute ("", exe), "direct");
    beside.replaceWithText ("Steam\n");
    EXPECT_EQ (Channel::compute ("", exe), "steam");
    // A dot, a hyphen, a digit and a space each make the name unusable. Such a file is passed
    // over, not cleaned up, so the one in Resources is tried next and "direct" is the last resort.
    for (auto bad : { "flat.hub", "snap-store", "store2", "two words" })
    {
        beside.replaceWithText (bad);
        EXPECT_EQ (Channel::compute ("", exe), "direct") << bad;
        resources.replaceWithText ("flathub");
        EXPECT_EQ (Channel::compute ("", exe), "flathub") << bad;
        // Removed so that the next round's first check finds the bad file alone and falls through
        // to "direct".
        resources.deleteFile();
    }
}

TEST (UpdateCheck, DeeplyNestedFeedCrashedTheStartAndIsNowIgnoredWithOneMessage)
{
    test::LoopbackServer server;
    server.route ("/latest.json", test::LoopbackServer::json (test::deeplyNestedJson()));
    // Capturing starts after the route is set and ends before the first assertion, so the log
    // holds the output of this one check and failures still print normally.
    testing::internal::CaptureStdout();
    const auto result = UpdateChecker::checkNow (server.base() + "/latest.json", "0.2.12");
    const auto log = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_FALSE (result.has_value());
    const auto lines = test::linesWith (log, "update feed");
    ASSERT_EQ (lines.size(), 1) << log;
    EXPECT_TRUE (lines[0].contains ("nests deeper")) << lines[0];
}
