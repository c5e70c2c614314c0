// The controller on the real live decks: settings and secrets, the go-live flow with
// its notices, a broadcast of two playing decks to a local Icecast with titles and a
// tracklist, and the dialog and LIVE pill headless.
#include "../broadcast/StreamServers.h"
#include "audio/Deck.h"
#include "../decks/DecksHarness.h"
#include "broadcast_ui/BroadcastDialog.h"
#include "broadcast_ui/LivePill.h"
#include "library/SecretStore.h"
#include "ui/Theme.h"
#include "ui_script/UiControls.h"
#include "../ui/TestImages.h"

using namespace broadcast;
using test::DecksHarness;

namespace
{
struct Box
{
    juce::MessageBoxIconType icon;
    juce::String title, text;
    juce::StringArray buttons;
    std::function<void (int)> done;
};

/// Records every box the controller shows; answers with `answer` when set.
struct Boxes
{
    std::vector<Box> shown;
    // Stands for the pressed button: with the buttons "Go live" and "Cancel", 1 is "Go live" and 0
    // is "Cancel". The -1 it starts with leaves a box open, as if nobody had pressed anything yet.
    int answer = -1;

    // Takes the place of the real message boxes. The callback holds a pointer to this object, so
    // the object has to stay where it is while the controller can still ask.
    void attach (Controller& c)
    {
        c.setAsk ([this] (juce::MessageBoxIconType i, const juce::String& t, const juce::String& x, const juce::StringArray& b,
                          std::function<void (int)> done) {
            // Recorded before it is answered, since `done` runs inside this call and may lead
            // straight to another box; the other way round, the later box would come first in
            // `shown`.
            shown.push_back ({ i, t, x, b, done });
            if (answer >= 0 && done)
                done (answer);
        });
    }
};

/// A text field of the panel by the name a UI script targets it with.
juce::TextEditor& field (BroadcastPanel& panel, const juce::String& name)
{
    return uitest::named<juce::TextEditor> (panel, name);
}

/// Bounded by the clock: some conditions ask the server, which takes a while each time.
bool pumpUntil (const std::function<bool()>& cond, int ms = 60000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        if (cond())
            return true;
        test::pumpMessages (20);
    }
    // A last look after the deadline, so that a condition met during the final pump still counts.
    return cond();
}

// The title Icecast itself reports, read from its status page and so independent of what the
// controller believes it sent. With no source connected or no readable answer the lookups end in
// an empty string, which lets a caller simply ask again.
juce::String icecastTitle (int port)
{
    juce::URL status ("http://127.0.0.1:" + juce::String (port) + "/status-json.xsl");
    const auto json = juce::JSON::parse (status.readEntireTextStream());
    // Icecast gives `source` as a single object while one mount is active and as an array once
    // there are several; of an array the first entry is taken.
    const auto source = json["icestats"]["source"];
    return source.isArray() ? source[0]["title"].toString() : source["title"].toString();
}
}

TEST (BroadcastController, SettingsPersistAndKeysStayOutOfSettings)
{
    DecksHarness h;
    {
        auto& c = h.decks->broadcaster();
        auto s = c.getSettings();
        EXPECT_EQ (s.target.destination, twitch);
        EXPECT_EQ (s.target.mount, "/stream");
        EXPECT_EQ (s.target.port, 8000);
        EXPECT_EQ (s.scene, card);
        s.target.streamKey = " twitch-key ";
        s.djName = "Nova";
        s.scene = deck;
        s.quality = 1;
        c.setSettings (s);

        s = c.getSettings();
        s.target.destination = youtube; // switching shows YouTube's own (empty) key
        c.setSettings (s);
        EXPECT_TRUE (c.getSettings().target.streamKey.isEmpty());
        s = c.getSettings();
        // The key is typed in a separate step after the switch, because a call that changes the
        // destination loads that destination's stored key over the one passed in.
        s.target.streamKey = "yt-key";
        c.setSettings (s);
        s = c.getSettings();
        s.target.destination = twitch;
        c.setSettings (s);
        EXPECT_EQ (c.getSettings().target.streamKey, "twitch-key");
    }
    auto* settings = h.state->settings();
    // Choices are stored as words, not as numbers: quality index 1 from above is written as
    // "480p".
    EXPECT_EQ (settings->getValue ("broadcast.dest"), "twitch");
    EXPECT_EQ (settings->getValue ("broadcast.scene"), "deck");
    EXPECT_EQ (settings->getValue ("broadcast.quality"), "480p");
    EXPECT_EQ (settings->getValue ("broadcast.djName"), "Nova");
    // Forces the pending values onto disk. Otherwise the search below could run over an older
    // file, where the keys would be missing for the wrong reason.
    settings->saveIfNeeded();
    const auto xml = settings->getFile().loadFileAsString();
    EXPECT_FALSE (xml.contains ("twitch-key"));
    EXPECT_FALSE (xml.contains ("yt-key"));
    EXPECT_FALSE (xml.contains ("secret."));
    // The key is absent from the file yet not lost: the secret store returns it under the
    // destination's own name.
    EXPECT_EQ (SecretStore (settings).get ("broadcast.key.youtube"), "yt-key");
}

TEST (BroadcastController, GoLiveRefusesBadTargetsAndShowsEachNoticeOnce)
{
    DecksHarness h;
    auto& c = h.decks->broadcaster();
    Boxes boxes;
    boxes.attach (c);
    int dialogs = 0;
    c.onOpenDialog = [&] { ++dialogs; };

    // The default target is Twitch without a key, so this stops at the validation. `answer` is
    // still -1, which shows that the dialog opens without waiting for the box to be answered.
    c.goLive();
    ASSERT_EQ (boxes.shown.size(), 1u);
    EXPECT_EQ (boxes.shown[0].title, "Can't go live yet");
    EXPECT_EQ (boxes.shown[0].text, "Paste your stream key.");
    EXPECT_EQ (boxes.shown[0].icon, juce::MessageBoxIconType::InfoIcon) << "what to do first, not a failure";
    EXPECT_EQ (dialogs, 1);
    c.toggle(); // toggle opens the dialog without a box
    EXPECT_EQ (dialogs, 2);
    EXPECT_EQ (boxes.shown.size(), 1u);

    auto s = c.getSettings();
    s.target.destination = kick; // a new destination brings its own stored server and key ...
    c.setSettings (s);
    s = c.getSettings();
    s.target.server = "rtmp://127.0.0.1:" + juce::String (test::freePort()) + "/app"; // ... then they are typed
    s.target.streamKey = "k";
    c.setSettings (s);
    boxes.answer = 0; // Cancel
    c.goLive();
    ASSERT_EQ (boxes.shown.size(), 2u);
    EXPECT_EQ (boxes.shown[1].title, "Before you go live");
    EXPECT_TRUE (boxes.shown[1].text.startsWith ("Kick can mute a stream"));
    EXPECT_EQ (boxes.shown[1].buttons, juce::StringArray ({ "Go live", "Cancel" }));
    EXPECT_EQ (c.session(), nullptr);

    boxes.answer = 1; // Go live: to a port nobody listens on, so it fails
    c.goLive();
    ASSERT_NE (c.session(), nullptr);
    EXPECT_TRUE (h.state->settings()->getBoolValue ("broadcast.noticeSeen.copyright", false));
    // The attempt to connect goes on after goLive has returned, and its failure comes in later,
    // hence the wait.
    ASSERT_TRUE (pumpUntil ([&] { return ! boxes.shown.empty() && boxes.shown.back().title == "Couldn't go live"; }));
    EXPECT_TRUE (boxes.shown.back().text.startsWith ("Couldn't connect to the server"));
    EXPECT_FALSE (c.active());

    // The notice is not shown a second time.
    const auto before = boxes.shown.size();
    // A repeated notice would be recorded inside this call, as the first one was, and pumpUntil
    // checks before it pumps. The notice would then be the last box when the wait ends, and the
    // title check would fail.
    c.goLive();
    ASSERT_TRUE (pumpUntil ([&] { return boxes.shown.size() > before; }));
    EXPECT_EQ (boxes.shown.back().title, "Couldn't go live");
}

// Both decks play throughout the broadcast, and only the crossfader decides which title goes out.
// The result is checked from three sides: the titles the server reports, the summary after the
// end, and the audio the server wrote to its dump file.
TEST (BroadcastController, TwoDecksGoLiveToIcecastWithTitlesAndATracklist)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());

    DecksHarness h;
    const auto a = h.addTrack ("Intro"), b = h.addTrack ("Main");
    h.state->library().edit (a, [&] (ombrex::Track& t) { t.license = "All rights reserved"; });
    h.state->library().edit (b, [&] (ombrex::Track& t) { t.license = "CC BY 4.0"; });
    for (auto [id, d] : { std::pair { a, 0 }, std::pair { b, 1 } })
    {
        h.decks->loader().load (id, d, false);
        ASSERT_TRUE (h.waitDecoded (d));
    }
    auto& c = h.decks->broadcaster();
    Boxes boxes;
    boxes.answer = 1;
    boxes.attach (c);
    std::optional<Summary> summary;
    c.onEnded = [&] (const Summary& s) { summary = s; };
    EXPECT_EQ (c.licenceCheck(), juce::StringArray ("Artist Intro - Intro (All rights reserved)"));

    auto s = c.getSettings();
    s.target.destination = icecast;
    s.target.host = "127.0.0.1";
    s.target.port = server.port;
    s.target.mount = "live";
    s.target.password = server.password;
    c.setSettings (s);

    // -1.0 gives the output to deck 0, and 1.0 later gives it to deck 1. It is set before the
    // start, so the first title is "Intro" although deck 1 plays too.
    h.decks->mixer().setCrossfader (-1.0);
    h.decks->transport().togglePlay (0);
    h.decks->transport().togglePlay (1);
    h.play (200.0);
    c.goLive(); // Icecast: no notice
    EXPECT_TRUE (boxes.shown.empty());
    ASSERT_TRUE (pumpUntil ([&] { return c.session()->status().state == broadcast::live; })) << c.session()->status().message;
    ASSERT_TRUE (pumpUntil ([&] { return icecastTitle (server.port) == "Artist Intro - Intro"; }));

    h.play (1500.0);
    h.decks->mixer().setCrossfader (1.0);
    h.play (1500.0);
    c.poll();
    ASSERT_TRUE (pumpUntil ([&] { return icecastTitle (server.port) == "Artist Main - Main"; }));
    EXPECT_EQ (c.session()->status().audioFramesDropped, 0);

    // With `answer` at 1 the box is accepted at once, and the broadcast ends and fills `summary`
    // before this returns, so no pumping is needed.
    c.confirmStop();
    ASSERT_TRUE (summary.has_value());
    EXPECT_EQ (boxes.shown.back().title, "End the broadcast?");
    EXPECT_EQ (summary->endReason, requested);
    // Trimmed first, as fromLines would turn a closing line break into an extra empty line and
    // spoil the count of two.
    const auto lines = juce::StringArray::fromLines (summary->tracklist.trim());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("00:00 Artist Intro")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("Main")) << lines[1];
    EXPECT_TRUE (summary->tracklistFile.existsAsFile());
    EXPECT_EQ (summary->tracklistFolder, h.data.folder.getChildFile ("Ombrex Recordings"));
    EXPECT_TRUE (summaryText (*summary).contains (summary->tracklistFolder.getFullPathName()));
    // Stopped before the probe, so that the dump file is no longer being written to when it is
    // read.
    server.stop();

    const auto probe = test::Probe::of (server.dumpFile());
    EXPECT_EQ (probe.stream ("audio")["sample_rate"].toString(), "48000");
    EXPECT_GT (probe.maxVolumeDb, -30.0); // the decks' clicks, not silence
}

// The first title went out as the broadcast started, while the source was still connecting:
// Icecast answered that the mount did not exist, and the title was never sent again (nor
// after a reconnect, whose new source starts without one).
TEST (BroadcastController, IcecastGetsTheTitleOnceLiveAndAgainAfterAReconnect)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());
    // Each source handshake waits 2 s before the server hears of it.
    test::SourceProxy proxy (server.port, 2000);
    ASSERT_NE (proxy.port(), 0);

    DecksHarness h;
    const auto a = h.addTrack ("Intro");
    h.decks->loader().load (a, 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    auto& c = h.decks->broadcaster();
    Boxes boxes;
    boxes.answer = 1;
    boxes.attach (c);
    auto s = c.getSettings();
    s.target.destination = icecast;
    s.target.host = "127.0.0.1";
    // The broadcast goes through the proxy, while icecastTitle asks the server's own port, so the
    // titles are read without the delay.
    s.target.port = proxy.port();
    s.target.mount = "live";
    s.target.password = server.password;
    c.setSettings (s);
    h.decks->mixer().setCrossfader (-1.0);
    h.decks->transport().togglePlay (0);
    h.play (200.0);

    c.goLive();
    ASSERT_TRUE (pumpUntil ([&] { return proxy.sources() == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return c.session()->status().state == broadcast::live; })) << c.session()->status().message;
    ASSERT_TRUE (pumpUntil ([&] { return icecastTitle (server.port) == "Artist Intro - Intro"; }));

    // The connection drops; the session connects again (held as slowly). A reconnect counts
    // once the new source holds the mount, so the title read then is the new source's.
    proxy.dropSources();
    // `sources()` keeps counting across the drop: 2 means the first source and its replacement,
    // not two at once.
    ASSERT_TRUE (pumpUntil ([&] { return proxy.sources() == 2; }));
    ASSERT_TRUE (pumpUntil ([&] {
        return c.session()->status().reconnects == 1 && icecastTitle (server.port) == "Artist Intro - Intro";
    })) << c.session()->status().reconnects;
    c.confirmStop();
    EXPECT_FALSE (c.active());
}

TEST (BroadcastDialog, ShowsTheFieldsOfTheDestinationAndTwoColumnsWhenWide)
{
    DecksHarness h;
    auto& c = h.decks->broadcaster();
    BroadcastPanel panel (c);
    panel.setSize (600, 900);
    EXPECT_TRUE (field (panel, "Stream key").isVisible());
    EXPECT_FALSE (field (panel, "Server URL").isVisible());
    EXPECT_FALSE (field (panel, "Host").isVisible());
    EXPECT_FALSE (uitest::named<juce::ComboBox> (panel, "Camera").isVisible()); // the card scene needs no camera

    // ComboBox ids start at 1, as 0 means that nothing is selected, hence the destination's value
    // plus one. The synchronous notification has the fields switched before the next line looks at
    // them.
    uitest::named<juce::ComboBox> (panel, "Destination").setSelectedId (custom + 1, juce::sendNotificationSync);
    EXPECT_TRUE (field (panel, "Server URL").isVisible());
    EXPECT_EQ (field (panel, "Server URL").getTextToShowWhenEmpty(), "rtmp://host/app");

    uitest::named<juce::ComboBox> (panel, "Destination").setSelectedId (icecast + 1, juce::sendNotificationSync);
    for (auto* f : { &field (panel, "Host"), &field (panel, "Port"), &field (panel, "Mount"), &field (panel, "User"),
                     &field (panel, "Source password"), &field (panel, "Station name"), &field (panel, "Genre") })
        EXPECT_TRUE (f->isVisible());
    EXPECT_TRUE (uitest::named<juce::ToggleButton> (panel, "HTTPS").isVisible());
    EXPECT_FALSE (uitest::named<Segmented> (panel, "Scene").isVisible());
    EXPECT_FALSE (field (panel, "Stream key").isVisible());

    field (panel, "Port").setText ("", true); // an empty port saves 0, which validation refuses
    // The text editor delivers its change through the message queue, so the setting has the new
    // value only after a pump.
    test::pumpMessages (50);
    EXPECT_EQ (c.getSettings().target.port, 0);
    // Port 0 is wrong here too, but the host is looked at first. Once a host is set, the same port
    // gives the other message below.
    EXPECT_EQ (problem (c.getSettings().target), "Enter the Icecast server's host name.");
    field (panel, "Host").setText ("radio.example.org", true);
    test::pumpMessages (50);
    EXPECT_EQ (problem (c.getSettings().target), "Enter a port between 1 and 65535.");

    uitest::named<juce::ComboBox> (panel, "Destination").setSelectedId (twitch + 1, juce::sendNotificationSync);
    uitest::named<Segmented> (panel, "Scene").setSelected (4);
    uitest::named<Segmented> (panel, "Scene").onChange (4);
    EXPECT_EQ (c.getSettings().scene, deck);
    EXPECT_EQ (h.state->settings()->getValue ("broadcast.scene"), "deck");

    // The layout returns the height the panel needs at that width, which setSize then uses. Half
    // of 800 is 400, so a Go live button that starts beyond 400 stands in the second column.
    const int narrow = panel.layout (600, false), wide = panel.layout (800, false);
    EXPECT_LT (wide, narrow); // the second column starts at the top
    panel.setSize (800, wide);
    EXPECT_GT (uitest::named<ChromeButton> (panel, "Go live").getX(), 400);
}

// "5 tracks have no stream-safe licence" listed 2: the panel kept the height of the list it
// first read, and cut everything past seven to "and N more".
TEST (BroadcastDialog, TheLicenceCheckListsEveryTrackItCounts)
{
    test::ensureAScreen();
    for (const int n : { 5, 40 })
    {
        SCOPED_TRACE (n);
        DecksHarness h;
        auto& c = h.decks->broadcaster();
        juce::StringArray ids;
        for (int i = 0; i < n; ++i)
        {
            ombrex::Track t;
            t.id = juce::Uuid().toDashedString().toUpperCase();
            t.title = "Track " + juce::String (i + 1);
            t.artist = "Label act";
            t.license = "All rights reserved";
            h.state->library().addTrack (t);
            ids.add (t.id);
        }
        h.state->setCurrentMix (h.state->library().newMix ("Friday", ids).id);

        BroadcastPanel panel (c);
        ASSERT_EQ (panel.licenceLines().size(), n);
        const int height = panel.layout (600, false);
        panel.setSize (600, height);
        const auto image = test::paintComponent (panel);
        // The list closes the panel: its heading, then one 16-pixel line per track.
        const int top = height - 8 - (n * 16 + 28) + 18;
        for (int i = 0; i < n; ++i)
        {
            bool ink = false;
            // Looks only at rows 3 to 12 of the 16, so that ink reaching over from a neighbouring
            // line does not pass for this one. A single pixel with an alpha above 100 is enough;
            // fainter ones do not count.
            for (int y = top + 16 * i + 3; y < top + 16 * i + 13 && ! ink; ++y)
                for (int x = 0; x < 300 && ! ink; ++x)
                    ink = image.getPixelAt (x, y).getAlpha() > 100;
            EXPECT_TRUE (ink) << "line " << i + 1;
        }
        if (n == 5)
        {
            EXPECT_TRUE (test::writeShot (image.getClippedImage ({ 0, height - 150, 600, 150 }), "boxes",
                                          "broadcast-licence-check-5", Theme::face));
        }

        // A list that grows while the panel is open lays it out again, taller by the new lines.
        int relaid = 0;
        panel.onLayoutChanged = [&] { ++relaid; };
        ombrex::Track more;
        more.id = "MORE";
        // No licence is set for this track, and that counts as not stream-safe: the list grows to
        // n + 1.
        more.title = "Late addition";
        h.state->library().addTrack (more);
        h.state->library().addToMix (h.state->currentMix(), { "MORE" });
        panel.refreshLicences();
        EXPECT_EQ (panel.licenceLines().size(), n + 1);
        EXPECT_EQ (relaid, 1);
        EXPECT_EQ (panel.layout (600, false), height + 16);
    }
}

TEST (BroadcastPill, ShowsOnlyWhileABroadcastRuns)
{
    LivePill pill (nullptr);
    pill.tick();
    EXPECT_FALSE (pill.isVisible()); // no controller yet
    EXPECT_FALSE (pill.isTicking());

    DecksHarness h;
    auto& c = h.decks->broadcaster();
    pill.setController (&c);
    Boxes boxes;
    boxes.attach (c);
    pill.tick();
    EXPECT_FALSE (pill.isVisible());
    EXPECT_FALSE (pill.isTicking()) << "nothing to follow before a broadcast";

    // A listener that never answers keeps the broadcast connecting.
    const int sock = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    // The port in `addr` stays 0, which lets the system choose a free one. getsockname reads it
    // back in network byte order, hence the ntohs below.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (sock, (sockaddr*) &addr, sizeof (addr));
    ::listen (sock, 4);
    socklen_t len = sizeof (addr);
    ::getsockname (sock, (sockaddr*) &addr, &len);

    auto s = c.getSettings();
    s.target.destination = custom;
    c.setSettings (s);
    s = c.getSettings();
    s.target.server = "rtmp://127.0.0.1:" + juce::String (ntohs (addr.sin_port)) + "/app";
    c.setSettings (s);
    // `answer` is still -1, so this start has to get by without a question; a box would stay open
    // and no session would begin.
    c.goLive();
    EXPECT_TRUE (pill.isTicking()) << "the broadcast's start wakes it";
    pill.tick();
    EXPECT_TRUE (pill.isVisible());
    EXPECT_EQ (pill.shownStatus().state, connecting);
    boxes.answer = 1;
    c.confirmStop();
    EXPECT_FALSE (c.active());
    pill.tick();
    EXPECT_FALSE (pill.isVisible());
    EXPECT_FALSE (pill.isTicking()) << "the broadcast has ended";
    ::close (sock);

    int opened = 0;
    c.onOpenDialog = [&] { ++opened; };
    // A finished single click without a drag, made by hand. The pill is hidden by now, but a
    // direct call of mouseUp does not need it on screen.
    pill.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &pill, &pill, {}, {}, {}, 1, false));
    EXPECT_EQ (opened, 1);
}
