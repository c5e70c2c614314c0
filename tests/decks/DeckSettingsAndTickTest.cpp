// The controller's "decks." settings, its status texts, the first timer step and the
// store play reports it counts.
#include "DecksHarness.h"
#include "audio/Deck.h"
#include "decks/StorePlays.h"
#include "online/StoreAccount.h"
#include <thread>

using test::DecksHarness;

// Builds the deck controller on a test harness and checks four things: which stored settings it
// accepts and writes back, how long a status text stays, when the tick runs and stops, and when a
// store track's play time is reported. Settings go into the store before the controller is built,
// because their effect is checked straight after construction. Time comes from the harness clock,
// moved by advance or tickFor, so limits such as 3000 ms can be tested to the millisecond. The
// store tests add a small loopback server on its own thread, which keeps the requests it gets for
// the test to inspect.
TEST (DeckSettings, KeysAreReadNormalisedAndWrittenBack)
{
    // What is stored beforehand and what must come out of it. The same expected values serve
    // twice: after loading, and again after saving.
    struct Case
    {
        std::vector<std::pair<const char*, juce::var>> stored;
        double rangeA;
        int faderFX;
        double cueMix, cueVolume;
        int cueChannel;
    };
    // Out-of-range numbers are pulled to the nearest end (fader effect 7 becomes 3, cue mix 3.0
    // becomes 1.0, cue volume -2.0 becomes 0.0). A pitch range of 10 falls back to 8, and cue
    // channels 1 and 999 become -1, while channel 2 is kept.
    const Case cases[] = {
        { {}, 8.0, 0, 0.0, 0.8, -1 },
        { { { "decks.pitchRangeA", 10.0 }, { "decks.faderFX", 7 } }, 8.0, 3, 0.0, 0.8, -1 },
        { { { "decks.pitchRangeA", 50.0 }, { "decks.faderFX", -1 }, { "decks.cueMix", 3.0 }, { "decks.cueVolume", -2.0 } },
          50.0,
          0,
          1.0,
          0.0,
          -1 },
        { { { "decks.pitchRangeA", 16.0 }, { "decks.cueChannel", 2 }, { "decks.cueMix", 0.25 } }, 16.0, 0, 0.25, 0.8, 2 },
        { { { "decks.cueChannel", 999 } }, 8.0, 0, 0.0, 0.8, -1 },
        { { { "decks.cueChannel", 1 } }, 8.0, 0, 0.0, 0.8, -1 },
    };
    for (const auto& c : cases)
    {
        DecksHarness h (48000.0, 4, 0, false);
        for (auto& [key, value] : c.stored)
            h.state->settings()->setValue (key, value);
        // Declared after the harness, so it is destroyed first; it works on the harness's state
        // and clock.
        LiveDecks decks (*h.state, h.time.clock());
        EXPECT_DOUBLE_EQ (decks.tempo().state (0).pitchRange, c.rangeA);
        // No case stores a range for deck B, so deck A's value must not spill over to it.
        EXPECT_DOUBLE_EQ (decks.tempo().state (1).pitchRange, 8.0);
        EXPECT_TRUE (decks.tempo().state (0).keyLock && decks.tempo().state (1).keyLock);
        EXPECT_TRUE (decks.model().quantize());
        EXPECT_EQ (decks.mixer().faderFX(), c.faderFX);
        EXPECT_DOUBLE_EQ (decks.headphones().cueMix(), c.cueMix);
        // Read from the engine's own atomics, which shows that the values got through to the audio
        // side and not just into the controller.
        EXPECT_FLOAT_EQ (h.engine().cue().mix.load(), (float) c.cueMix);
        EXPECT_FLOAT_EQ (h.engine().cue().volume.load(), (float) c.cueVolume);
        EXPECT_EQ (h.engine().cue().channel.load(), c.cueChannel);
        EXPECT_TRUE (decks.headphones().previewInHeadphones());

        decks.savePrefs();
        auto* s = h.state->settings();
        // The fallbacks here and below (0.0, -5, false) differ from every expected value, so a key
        // that was not written fails the check. The normalised value is what gets saved: a stored
        // 10.0 comes back as 8.0.
        EXPECT_DOUBLE_EQ (s->getDoubleValue ("decks.pitchRangeA", 0.0), c.rangeA);
        EXPECT_EQ (s->getIntValue ("decks.faderFX", -5), c.faderFX);
        EXPECT_EQ (s->getIntValue ("decks.cueChannel", -5), c.cueChannel);
        EXPECT_DOUBLE_EQ (s->getDoubleValue ("decks.cueVolume", -5.0), c.cueVolume);
        EXPECT_TRUE (s->getBoolValue ("decks.keyLockB", false));
    }
}

TEST (DeckSettings, DeckKeysAreSeparateTexts)
{
    const auto a = live::DecksModel::deckKey ("pitchRange", 0);
    const auto b = live::DecksModel::deckKey ("pitchRange", 1);
    EXPECT_EQ (a, "decks.pitchRangeA");
    EXPECT_EQ (b, "decks.pitchRangeB");
    // An index beyond the two decks still gives deck B's key.
    EXPECT_EQ (live::DecksModel::deckKey ("keyLock", 7), "decks.keyLockB");
    // Microphones count from 0 in the code but from 1 in the stored key.
    EXPECT_EQ (live::Microphones::micKey (0, "level"), "mic1.level");
    EXPECT_EQ (live::Microphones::micKey (1, "gateThreshold"), "mic2.gateThreshold");
}

TEST (DeckTick, StatusTextsLastThreeSecondsAndTheControllerHooksIntoTheStateWhileItLives)
{
    DecksHarness h;
    h.decks->transport().togglePlay (0); // nothing loaded: nothing happens
    h.decks->transport().playOnNextBeat (0, true);
    EXPECT_TRUE (h.deckState (0).status.isEmpty());

    h.decks->headphones().toggleCue (1);
    EXPECT_FALSE (h.deckState (1).status.isEmpty());
    // The limit is inclusive: at exactly 3000 ms the text is still there, and one millisecond
    // later it is gone.
    h.advance (3000.0);
    EXPECT_FALSE (h.deckState (1).status.isEmpty());
    h.advance (1.0);
    EXPECT_TRUE (h.deckState (1).status.isEmpty());

    // The application state loads onto the decks while the controller exists.
    const auto id = h.addTrack ("a");
    EXPECT_TRUE (h.state->loadOnDeck (id, 1));
    EXPECT_EQ (h.deckState (1).trackId, id);
    // Destroying the controller has to unhook it from the state, so that a later load is refused
    // instead of reaching a controller that no longer exists.
    h.decks.reset();
    EXPECT_FALSE (h.state->loadOnDeck (id, 0));
}

TEST (DeckTick, ThePlatterTurnsWithTheRateWhilePlaying)
{
    DecksHarness h;
    h.decks->loader().load (h.addTrack ("a"), 0, false);
    h.decks->transport().togglePlay (0);
    h.decks->tempo().setPitch (0, 50.0);
    h.advance (100.0);
    // 200 per second at normal speed, for 0.1 s at +50 % pitch: 200 * 0.1 * 1.5 = 30.
    EXPECT_NEAR (h.transportState (0).platterAngle, 200.0 * 0.1 * 1.5, 1e-9);
    // A stall of the message thread moves it at most a tenth of a second.
    h.decks->tick (5.0);
    // Five seconds are passed in but only 0.1 s is counted, so the angle goes from 30 to 60 and
    // not to 1530.
    EXPECT_NEAR (h.transportState (0).platterAngle, 200.0 * 0.2 * 1.5, 1e-9);
}

TEST (DeckTick, RunsWhileSomethingMovesUntilTheMeterHasFallenSilent)
{
    DecksHarness h;
    // At rest the tick stops on its own.
    ASSERT_TRUE (test::waitUntil ([&] { return ! h.decks->isTicking(); }, 30000));
    EXPECT_FALSE (h.decks->moving());

    // A load wakes it.
    h.decks->loader().load (h.addTrack ("a"), 0, false);
    EXPECT_TRUE (h.decks->isTicking());
    // The meter can only rise once there is decoded audio to play.
    ASSERT_TRUE (h.waitDecoded (0));

    // A playing deck moves; its meter rises with the audio.
    h.decks->transport().togglePlay (0);
    EXPECT_TRUE (h.decks->moving());
    h.play (500.0);
    ASSERT_GT (h.deckState (0).level, 0.0f);

    // Paused, the meter still falls: the tick goes on until it reads silence, which it
    // reaches within seconds of audio.
    h.decks->transport().togglePlay (0);
    h.play (20.0);
    ASSERT_FALSE (h.deckState (0).playing);
    int blocks = 0;
    // The bound of 1000 blocks ends the loop even if the meter never reaches zero; the stricter
    // limit is checked afterwards.
    for (; blocks < 1000 && h.deckState (0).level > 0.0f; ++blocks)
    {
        EXPECT_TRUE (h.decks->moving());
        // One block of 512 frames at 48 kHz is about 10.7 ms, so the 200 blocks allowed below are
        // a little over two seconds.
        h.play (512 * 1000.0 / 48000.0);
    }
    EXPECT_EQ (h.deckState (0).level, 0.0f);
    EXPECT_LT (blocks, 200) << "the meter reads silence within a few seconds";
    EXPECT_FALSE (h.decks->moving());
    // moving() turns false at once, but the timer stops a little later, hence the wait.
    EXPECT_TRUE (test::waitUntil ([&] { return ! h.decks->isTicking(); }, 30000));

    // A status text keeps it going until it has gone.
    h.decks->headphones().toggleCue (1);
    EXPECT_TRUE (h.decks->isTicking());
    EXPECT_TRUE (h.decks->moving());
    h.advance (3001.0);
    EXPECT_FALSE (h.decks->moving());
}

namespace
{
/** A one-shot HTTP server on the loopback interface that keeps each request it gets. */
struct RequestCatcher
{
    // Port 0 lets the system choose a free port, which address() then reports. The listener is
    // bound before the thread starts, and clients are served one after another.
    RequestCatcher()
    {
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] {
            while (! stop.load())
            {
                // The short wait lets the loop look at the stop flag about every 50 ms, so the
                // destructor is not held up when no client comes.
                if (listener.waitUntilReady (true, 50) != 1)
                    continue;
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
                if (client == nullptr)
                    continue;
                juce::MemoryBlock received;
                char buffer[4096];
                // Limits the wait for a client that connects and sends nothing to about ten
                // seconds.
                for (int tries = 0; tries < 200; ++tries)
                {
                    if (client->waitUntilReady (true, 50) != 1)
                        continue;
                    // With false the read returns whatever has arrived instead of waiting for a
                    // full buffer.
                    const int n = client->read (buffer, (int) sizeof (buffer), false);
                    if (n <= 0)
                        break;
                    received.append (buffer, (size_t) n);
                    const auto text = received.toString();
                    const int headerEnd = text.indexOf ("\r\n\r\n");
                    // Without this header the text is empty and the length 0, so such a request is
                    // complete at its blank line.
                    const int length = text.fromFirstOccurrenceOf ("Content-Length:", false, true).getIntValue();
                    // Headers and body may arrive in separate pieces. With the blank line at 120
                    // and a length of 50, reading goes on until 174 bytes are there.
                    if (headerEnd >= 0 && (int) received.getSize() >= headerEnd + 4 + length)
                        break;
                }
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
                // One less than the array size, to leave out the terminating zero.
                client->write (reply, (int) sizeof (reply) - 1);
                std::lock_guard<std::mutex> g (lock);
                requests.add (received.toString());
            }
        });
    }
    ~RequestCatcher()
    {
        // The flag must be set before the join, or the loop would never end. The join must finish
        // before the members go, since the thread uses them.
        stop.store (true);
        thread.join();
    }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    juce::StringArray received()
    {
        // Returns a copy made under the lock, so the caller can read it while the thread adds
        // more.
        std::lock_guard<std::mutex> g (lock);
        return requests;
    }

    juce::StreamingSocket listener;
    std::atomic<bool> stop { false };
    std::mutex lock;
    juce::StringArray requests;
    std::thread thread;
};

/// Runs ticks of 100 ms (the clock moving with them) for `seconds`.
void tickFor (DecksHarness& h, double seconds)
{
    // The small margin stops rounding in the repeated 0.1 from adding a tick: 1.2 seconds are 12
    // ticks, not 13.
    for (double t = 0.0; t < seconds - 1e-9; t += 0.1)
        h.advance (100.0);
}
}

TEST (DeckStorePlays, AStoreTrackPlayedThirtySecondsIsReportedOnceADay)
{
    // Lives outside both blocks below, so the request count carries over from the first harness to
    // the second.
    RequestCatcher server;
    test::ScopedEnv store ("OMBREX_STORE_SERVER", server.address() + "/");
    Analytics::setSendingAllowed ([] { return true; });
    {
        DecksHarness h;
        h.state->settings()->setValue ("analytics.clientId", "1712345678.42");
        // An entry from an earlier day, which must be gone once today's play is noted.
        h.state->settings()->setValue ("storeDeckPlays", "{\"old\": \"2001-01-01\"}");
        // Signed in on an earlier run: the account reads its token from the keeper.
        StoreAccount::TokenKeeper keeper;
        keeper.read = [] { return juce::String ("secret-token"); };
        h.state->replaceStore (std::make_unique<StoreAccount> (h.state->settings(), keeper));
        const auto id = h.addTrack ("store");
        // The store id marks the track as a store track and is the key its play is noted under.
        h.state->library().edit (id, [&] (ombrex::Track& t) { t.storeId = "st-77"; });
        h.decks->loader().load (id, 0, false);

        // Paused time does not count.
        tickFor (h, 5.0);
        h.decks->transport().togglePlay (0);
        tickFor (h, 29.0);
        // 5 s paused and 29 s playing make 34 s, so this would already be true if paused time
        // counted. The next 1.2 s bring the playing time to 30.2 s.
        EXPECT_FALSE (h.decks->storePlays().reported (0));
        tickFor (h, 1.2);
        EXPECT_TRUE (h.decks->storePlays().reported (0));

        // The request arrives on the server's thread some time after the tick, so messages are
        // pumped until it shows up, for a limited number of rounds.
        for (int i = 0; i < 600 && server.received().isEmpty(); ++i)
            test::pumpMessages (50);
        const auto requests = server.received();
        ASSERT_EQ (requests.size(), 1);
        EXPECT_TRUE (requests[0].startsWith ("POST /api/tmbo/events "));
        EXPECT_TRUE (requests[0].contains ("Authorization: Bearer secret-token"));
        const auto body = juce::JSON::parse (requests[0].fromFirstOccurrenceOf ("\r\n\r\n", false, false));
        EXPECT_EQ (body["kind"].toString(), "deck_play");
        EXPECT_EQ (body["track_id"].toString(), "st-77");
        EXPECT_EQ (body["install"].toString(), h.state->store()->installHash());
        EXPECT_EQ (h.state->store()->installHash().length(), 64);
        const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
        const auto plays = juce::JSON::parse (h.state->settings()->getValue ("storeDeckPlays"));
        EXPECT_EQ (plays["st-77"].toString(), today);
        EXPECT_FALSE (plays.getDynamicObject()->hasProperty ("old"));

        // Loaded and played again the same day: counted and noted, nothing sent.
        h.decks->loader().load (id, 1, false);
        h.decks->transport().togglePlay (1);
        tickFor (h, 31.0);
        // The other deck keeps its own count and reaches its thirty seconds, but today's note for
        // the track holds back a second request.
        EXPECT_TRUE (h.decks->storePlays().reported (1));
        test::pumpMessages (500);
        EXPECT_EQ (server.received().size(), 1);
    }
    // With usage statistics off nothing is noted or sent.
    Analytics::setSendingAllowed (nullptr);
    {
        DecksHarness h;
        h.state->settings()->setValue ("analytics.clientId", "1712345678.42");
        const auto id = h.addTrack ("store");
        h.state->library().edit (id, [&] (ombrex::Track& t) { t.storeId = "st-78"; });
        h.decks->loader().load (id, 0, false);
        h.decks->transport().togglePlay (0);
        tickFor (h, 31.0);
        // True although nothing is sent: it says that the thirty seconds were reached, not that a
        // request went out.
        EXPECT_TRUE (h.decks->storePlays().reported (0));
        EXPECT_TRUE (h.state->settings()->getValue ("storeDeckPlays").isEmpty());
        test::pumpMessages (500);
        EXPECT_EQ (server.received().size(), 1);
    }
}

TEST (DeckStorePlays, TimeWhileNothingPlayedIsNotCountedWhenTheTickComesBack)
{
    DecksHarness h;
    const auto id = h.addTrack ("store");
    h.state->library().edit (id, [&] (ombrex::Track& t) { t.storeId = "st-79"; });
    h.decks->loader().load (id, 0, false);
    tickFor (h, 1.0);
    // Nothing moves: the tick pauses for ten seconds, then the deck starts.
    h.time.milliseconds += 10000;
    h.time.highResolution += 10000.0;
    h.decks->transport().togglePlay (0);
    tickFor (h, 29.6);
    // With the ten idle seconds counted this would be 39.6 s and already reported; only 29.6 s
    // were played.
    EXPECT_FALSE (h.decks->storePlays().reported (0));
    tickFor (h, 0.6);
    EXPECT_TRUE (h.decks->storePlays().reported (0));
}
