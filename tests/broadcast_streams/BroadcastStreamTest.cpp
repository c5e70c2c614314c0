// The session against real servers on loopback: Icecast for audio, nginx-rtmp for
// video; what arrived is checked with ffprobe and ffmpeg's volume meter.
#include "../broadcast/StreamServers.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/OverlayRenderer.h"
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

using namespace broadcast;
using test::waitFor;

namespace
{
// Runs a BroadcastSession against servers started on loopback, then judges it by its own status
// and by what those servers received. The usual path is to set a target, start, poll status()
// until a state is reached, feed a sine, wait for the FIFO to empty, stop and probe the recording.
// Target and trust settings are in place before start(), because they decide how the connection is
// made. Other tests break the path on purpose, with a refused port, a silent listener, a server
// that goes away, a full FIFO or an untrusted certificate. Tests that need an external server
// program skip themselves when it isn't installed.
Target icecastAt (const test::IcecastServer& server)
{
    Target t;
    t.destination = icecast;
    t.host = "127.0.0.1";
    t.port = server.port;
    t.mount = "/live";
    t.password = server.password; // holds a space, ":" and "@": sent percent-encoded
    return t;
}

/// Pushes `seconds` of a sine at `amplitude` in blocks of 512 at real-time pace, or all at
/// once: made beforehand and pushed in one go, so the FIFO is full before the send loop
/// can drain any of it, however slowly the test runs (a sanitizer, a loaded machine).
void feed (BroadcastSession& session, double rate, double seconds, float amplitude, bool paced)
{
    if (! paced)
    {
        // The whole signal becomes one buffer and one pushAudio call: 3.9 s at 48000 Hz is 187200
        // samples per channel.
        juce::AudioBuffer<float> all (2, (int) (rate * seconds));
        for (int i = 0; i < all.getNumSamples(); ++i)
        {
            const auto v = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / rate);
            all.setSample (0, i, v);
            all.setSample (1, i, v);
        }
        session.pushAudio (all);
        return;
    }
    juce::AudioBuffer<float> block (2, 512);
    // The loop pushes whole blocks, so the length is rounded up: 3 s at 44100 Hz is 132300
    // samples, which takes 259 blocks or 132608 samples.
    const auto total = (juce::int64) (rate * seconds);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (juce::int64 done = 0; done < total; done += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The phase runs on from the samples already pushed. Restarting it at 0 for each block
            // would put a jump at every boundary and disturb the level measured later.
            const auto v =
                amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (done + i) / rate);
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        session.pushAudio (block);
        if (paced)
        {
            // The deadline is counted from the start rather than from the previous block, so
            // errors in single sleeps don't add up. At 44100 Hz the first block is due after 11.6
            // ms and the second after 23.2 ms; a late block skips its sleep and the loop catches
            // up.
            const double due = start + (double) (done + 512) / rate * 1000.0;
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (due > now)
                juce::Thread::sleep ((int) (due - now));
        }
    }
}

/** Trusts a certificate file besides the system's authorities while it lives (none: only those). */
struct TrustedAuthorities
{
    // The variable belongs to the whole process and the destructor clears it instead of restoring
    // an earlier value, so instances must not overlap. Create one before start() and keep it while
    // the session connects.
    explicit TrustedAuthorities (const juce::File& file)
    {
        // An empty File removes the variable, so a value inherited from the shell can't vouch for
        // a certificate that a test expects to be refused.
        if (file != juce::File())
            ::setenv ("OMBREX_BROADCAST_CA_FILE", file.getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("OMBREX_BROADCAST_CA_FILE");
    }
    ~TrustedAuthorities() { ::unsetenv ("OMBREX_BROADCAST_CA_FILE"); }
};

// Compares with exactly one state. A session that fails while live is awaited doesn't end the wait
// early, which is why callers print the status message when this returns false.
bool reaches (const BroadcastSession& session, int state, int ms = 60000)
{
    return waitFor ([&] { return session.status().state == state; }, ms);
}
}

TEST (BroadcastStream, AudioReachesIcecastAtTheMasterLevel)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());

    // Without an overlay the session is given no picture source, as in all the Icecast tests.
    BroadcastSession session (nullptr);
    session.setTarget (icecastAt (server));
    session.setSampleRate (44100.0); // the session resamples to 48 kHz
    session.start();
    ASSERT_TRUE (reaches (session, broadcast::live)) << session.status().message;
    EXPECT_FALSE (session.status().audioEncoder.isEmpty());

    feed (session, 44100.0, 3.0, 0.5f, true);
    // Stopping only once the FIFO is empty keeps the duration check below independent of what
    // happens to audio still queued at the stop.
    ASSERT_TRUE (waitFor ([&] { return session.status().fifoFill == 0.0; }));
    session.stop();
    const auto st = session.status();
    EXPECT_EQ (st.state, ended);
    EXPECT_EQ (st.endReason, requested);
    EXPECT_EQ (st.audioFramesDropped, 0);
    // The server has read everything once the dump stops growing.
    juce::int64 size = -1;
    // The lambda keeps the previous size between calls and is satisfied by two equal readings
    // about 200 ms apart. The initial -1 matches no real size, and 0 is refused because the dump
    // may not have been written yet.
    waitFor ([&] {
        const auto now = server.dumpFile().getSize();
        const bool still = now == size && now > 0;
        size = now;
        juce::Thread::sleep (200);
        return still;
    });
    server.stop();

    const auto probe = test::Probe::of (server.dumpFile());
    const auto audio = probe.stream ("audio");
    EXPECT_TRUE (audio["codec_name"].toString() == "mp3" || audio["codec_name"].toString() == "aac")
        << juce::JSON::toString (probe.json);
    EXPECT_EQ (audio["sample_rate"].toString(), "48000");
    EXPECT_GT (probe.duration(), 2.8);
    // The upper bound is loose because the session also sends silence around the 3 s of tone.
    EXPECT_LT (probe.duration(), 10.0);
    // A 0.5 sine peaks at -6 dBFS; the encoder keeps it within a dB or two.
    EXPECT_GT (probe.maxVolumeDb, -8.5);
    // The window is narrow enough to catch a wrong gain: half the level would peak near -12 dB and
    // double the level near 0 dB.
    EXPECT_LT (probe.maxVolumeDb, -4.0);
}

// Covers two ways a first connection can end without going live: the server refuses it, or the
// user stops while it is still pending.
TEST (BroadcastStream, ARefusedServerFailsAtOnceAndAStopWhileConnectingIsAborted)
{
    BroadcastSession refused (nullptr);
    Target nobody;
    nobody.destination = icecast;
    nobody.host = "127.0.0.1";
    nobody.port = test::freePort();
    nobody.mount = "/live";
    nobody.password = "pw";
    refused.setTarget (nobody);
    refused.start();
    ASSERT_TRUE (waitFor ([&] { return refused.status().state == failed; }));
    const auto st = refused.status();
    EXPECT_EQ (st.code, "connect");
    EXPECT_EQ (st.endReason, failure);
    // A first connection that fails ends the session at once. Retrying is for a connection that
    // was live and got lost, as the reconnect test shows.
    EXPECT_EQ (st.reconnects, 0);
    EXPECT_TRUE (st.message.startsWith ("Couldn't connect to the server (")) << st.message;
    EXPECT_FALSE (refused.accepting());

    // A listener that never answers holds the attempt until the stop interrupts it.
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves sin_port at 0, so bind picks a free port, which getsockname then
    // writes back into this struct.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (s, (sockaddr*) &a, sizeof (a));
    ::listen (s, 4);
    socklen_t len = sizeof (a);
    ::getsockname (s, (sockaddr*) &a, &len);
    BroadcastSession held (nullptr);
    auto silent = nobody;
    // The system completes the TCP handshake for a listening socket even though accept is never
    // called. The client therefore gets connected and then waits for an answer that doesn't come.
    silent.port = ntohs (a.sin_port);
    held.setTarget (silent);
    held.start();
    // Gives the attempt time to reach that wait, so the stop below interrupts a pending connection
    // and not one that has yet to begin.
    juce::Thread::sleep (300);
    EXPECT_EQ (held.status().state, connecting);
    const auto before = juce::Time::getMillisecondCounterHiRes();
    held.stop();
    // FFmpeg's Icecast handshake waits for the server's "100 Continue" without asking
    // the interrupt; its 10 s read time-out bounds the wait, inside the stop's limit.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 14000.0);
    // Read straight after stop() without polling, so stop() must return only when the session has
    // finished. A requested stop counts as ended, not failed, even though no connection was made.
    EXPECT_EQ (held.status().state, ended);
    EXPECT_EQ (held.status().code, "aborted");
    EXPECT_EQ (held.status().message, "Stopped.");
    ::close (s);
}

TEST (BroadcastStream, ReconnectsWhenTheServerComesBack)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());
    BroadcastSession session (nullptr);
    session.setTarget (icecastAt (server));
    session.start();
    ASSERT_TRUE (reaches (session, broadcast::live));

    server.stop();
    // The silence keeps flowing, so the lost server shows at the next write.
    ASSERT_TRUE (reaches (session, reconnecting)) << session.status().state;
    // Waited for separately, because the reconnecting state can show before the countdown to the
    // next attempt has begun.
    ASSERT_TRUE (waitFor ([&] { return session.status().retrying; }));
    // One snapshot, so the delay and the congestion value belong to the same moment.
    const auto waiting = session.status();
    EXPECT_GT (waiting.retryIn, 0.0);
    EXPECT_LE (waiting.retryIn, 2.0); // the first delay is 2 s
    EXPECT_EQ (waiting.congestion, 2);

    // The session keeps the target it was given at first, so this only works if the server comes
    // back on the same port.
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (reaches (session, broadcast::live));
    EXPECT_EQ (session.status().reconnects, 1);
    session.stop();
    EXPECT_EQ (session.status().state, ended);
}

TEST (BroadcastStream, SustainedCongestionLowersTheNextConnectionsBitrate)
{
    if (! test::StreamServer::available (test::IcecastServer::binary))
        GTEST_SKIP() << "icecast2 is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());
    // Every reading of the clock moves it 100 ms on: the 5 s of a full FIFO pass in
    // about fifty passes of the send loop instead of five real seconds, while those
    // passes send only a quarter of what the FIFO holds.
    std::atomic<double> fake { 0.0 };
    // fetch_add returns the value before the addition, so successive readings are 0.0, 0.1, 0.2
    // and so on. The counter is atomic because the clock may be read from several threads, and it
    // is declared before the session so that it outlives the reference held by the lambda.
    BroadcastSession session (nullptr, [&fake] { return fake.fetch_add (0.1); });
    session.setTarget (icecastAt (server));
    session.start();
    ASSERT_TRUE (reaches (session, broadcast::live));
    // Pushed in one go, since pacing would let the send loop drain the audio as it arrives. At 97
    // % the FIFO counts as full while the signal still fits.
    feed (session, 48000.0, 3.9, 0.1f, false); // 97 % of the FIFO
    // The second condition ends the wait when the FIFO has drained without a step, so a failure
    // shows quickly and with its state instead of after the time-out.
    ASSERT_TRUE (waitFor ([&] { return session.status().bitrateSteps >= 1 || session.status().fifoFill == 0.0; }));
    const auto status = session.status();
    EXPECT_GE (status.bitrateSteps, 1) << "state " << status.state << ", reconnects " << status.reconnects;
    session.stop();
}

TEST (BroadcastStream, VideoReachesRtmpAsH264At30FpsWithAac)
{
    if (! test::StreamServer::available (test::RtmpServer::binary) || ! test::StreamServer::available (test::RtmpServer::module))
        GTEST_SKIP() << "nginx with the RTMP module is not installed";
    test::RtmpServer server;
    ASSERT_TRUE (server.start());

    OverlayRenderer overlay (854, 480, 30);
    overlay.setDjName ("DJ Test");
    NowPlaying np;
    np.title = "Title";
    np.artist = "Artist";
    overlay.setNowPlaying (np);
    overlay.startRendering();

    // Declared after the overlay, so it is destroyed first and its pointer never outlives the
    // renderer.
    BroadcastSession session (&overlay);
    Target rtmp;
    rtmp.destination = custom;
    rtmp.server = "rtmp://127.0.0.1:" + juce::String (server.port) + "/live/";
    rtmp.streamKey = "stream-key";
    session.setTarget (rtmp);
    session.setQuality (1);
    session.start();
    ASSERT_TRUE (reaches (session, broadcast::live)) << session.status().message;
    // The target is the sum of the audio and video rates, 1360 kbit/s at this quality.
    EXPECT_EQ (session.status().targetKbps, 160 + 1200);
    EXPECT_FALSE (session.status().videoEncoder.isEmpty());

    feed (session, 48000.0, 3.0, 0.5f, true);
    ASSERT_TRUE (waitFor ([&] { return session.status().fifoFill == 0.0; }));
    session.stop();
    // The renderer runs until the session has stopped, so frames are available for as long as the
    // session may ask for them.
    overlay.stopRendering();
    EXPECT_EQ (session.status().state, ended);
    // At 30 frames a second this allows less than one second of skipped picture.
    EXPECT_LT (session.status().videoFramesSkipped, 30);
    // The server has written everything once the recording stops growing.
    juce::int64 size = -1;
    // Same settling check as for the Icecast dump, but it adds up all the recordings because their
    // file names aren't known here.
    waitFor ([&] {
        juce::int64 now = 0;
        for (const auto& f : server.recordings().findChildFiles (juce::File::findFiles, false, "*.flv"))
            now += f.getSize();
        const bool still = now == size && now > 0;
        size = now;
        juce::Thread::sleep (200);
        return still;
    });
    server.stop();

    const auto files = server.recordings().findChildFiles (juce::File::findFiles, false, "*.flv");
    // An assertion rather than an expectation, because files[0] is read next.
    ASSERT_EQ (files.size(), 1);
    const auto probe = test::Probe::of (files[0]);
    const auto video = probe.stream ("video"), audio = probe.stream ("audio");
    EXPECT_EQ (video["codec_name"].toString(), "h264") << juce::JSON::toString (probe.json);
    EXPECT_EQ (video["r_frame_rate"].toString(), "30/1");
    EXPECT_EQ ((int) video["width"], 854);
    EXPECT_EQ ((int) video["height"], 480);
    EXPECT_EQ (audio["codec_name"].toString(), "aac");
    EXPECT_EQ (audio["sample_rate"].toString(), "48000");
    EXPECT_GT (probe.duration(), 2.5);
    EXPECT_LT (probe.duration(), 10.0);
    EXPECT_GT (probe.maxVolumeDb, -8.5);
}

TEST (BroadcastStream, RtmpsChecksTheServersCertificate)
{
    if (! test::StreamServer::available (test::RtmpServer::binary) || ! test::StreamServer::available (test::RtmpServer::module)
        || ! test::StreamServer::available (test::TlsTerminator::binary))
        GTEST_SKIP() << "nginx with the RTMP module or stunnel is not installed";
    test::RtmpServer server;
    ASSERT_TRUE (server.start());
    // A TLS terminator in front of the RTMP server, as a streaming service has.
    test::TlsTerminator tls (server.port);
    ASSERT_TRUE (tls.start());
    ASSERT_TRUE (tls.certificate().existsAsFile());
    test::TlsTerminator otherHost (server.port, "other.example");
    ASSERT_TRUE (otherHost.start());

    // One connection attempt: which terminator to reach, which certificate file to trust (an empty
    // File for none) and whether the session should go live. The terminator is held by reference
    // and must outlive the table.
    struct Case
    {
        const char* what;
        const test::TlsTerminator& terminator;
        juce::File trusted;
        bool goesLive;
    };
    const Case cases[] = {
        { "a certificate nobody vouches for", tls, {}, false },
        { "a trusted certificate of another host", otherHost, otherHost.certificate(), false },
        { "the trusted certificate of this host", tls, tls.certificate(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OverlayRenderer overlay (854, 480, 30);
        overlay.startRendering();
        BroadcastSession session (&overlay);
        Target rtmps;
        rtmps.destination = custom;
        rtmps.server = "rtmps://127.0.0.1:" + juce::String (c.terminator.port) + "/live/";
        rtmps.streamKey = "tls-key";
        session.setTarget (rtmps);
        session.setQuality (1);
        // Set before start() and cleared at the end of each pass, so one case's trust doesn't
        // reach the next.
        const TrustedAuthorities trust (c.trusted);
        session.start();
        if (! c.goesLive)
        {
            ASSERT_TRUE (reaches (session, failed)) << session.status().message;
            EXPECT_EQ (session.status().code, "connect");
            session.stop();
            overlay.stopRendering();
            continue;
        }
        ASSERT_TRUE (reaches (session, broadcast::live)) << session.status().message;

        // The server passes the stream on over plain RTMP while it arrives.
        std::thread sender ([&] { feed (session, 48000.0, 8.0, 0.5f, true); });
        // Reading ffprobe's output blocks until it exits, so the audio is fed from another thread
        // meanwhile. The 8 s of tone leave ffprobe time to join the running stream.
        juce::ChildProcess probe;
        // The time-out is in microseconds, so 30 s without data end the probe. It reads from the
        // server's plain port and not through the terminator.
        ASSERT_TRUE (probe.start ({ "ffprobe", "-v", "error", "-rw_timeout", "30000000", "-show_entries",
                                    "stream=codec_type,codec_name,sample_rate,r_frame_rate", "-of", "json",
                                    "rtmp://127.0.0.1:" + juce::String (server.port) + "/live/tls-key" }));
        const auto json = juce::JSON::parse (probe.readAllProcessOutput());
        // The sender uses the session by reference, so it has to finish before the session is
        // stopped and destroyed.
        sender.join();
        session.stop();
        overlay.stopRendering();

        // Keyed by type, so the checks don't depend on the order in which ffprobe lists the
        // streams. A missing stream yields an empty value and fails the comparison.
        std::map<juce::String, juce::var> streams;
        // getArray returns null when the output didn't parse or has no stream list, which leaves
        // the map empty.
        if (auto* list = json["streams"].getArray())
            for (auto& s : *list)
                streams[s["codec_type"].toString()] = s;
        EXPECT_EQ (streams["video"]["codec_name"].toString(), "h264") << juce::JSON::toString (json);
        EXPECT_EQ (streams["video"]["r_frame_rate"].toString(), "30/1");
        EXPECT_EQ (streams["audio"]["codec_name"].toString(), "aac");
        EXPECT_EQ (streams["audio"]["sample_rate"].toString(), "48000");
    }
    // Only the trusted connection reached the server.
    EXPECT_EQ (server.recordings().findChildFiles (juce::File::findFiles, false, "*.flv").size(), 1);
}

TEST (BroadcastStream, IcecastOverHttpsChecksTheServersCertificate)
{
    if (! test::StreamServer::available (test::IcecastServer::binary)
        || ! test::StreamServer::available (test::TlsTerminator::binary))
        GTEST_SKIP() << "icecast2 or stunnel is not installed";
    test::IcecastServer server;
    ASSERT_TRUE (server.start());
    test::TlsTerminator tls (server.port);
    ASSERT_TRUE (tls.start());

    // Both passes share one server and one dump, and the refused attempt comes first.
    for (const bool trusted : { false, true })
    {
        SCOPED_TRACE (trusted ? "trusted" : "nobody vouches for the certificate");
        BroadcastSession session (nullptr);
        auto overTls = icecastAt (server);
        // Only the port and the TLS flag differ from the plain target; the terminator passes the
        // decrypted stream on to the same Icecast server, mount and password.
        overTls.port = tls.port;
        overTls.tls = true;
        session.setTarget (overTls);
        const TrustedAuthorities trust (trusted ? tls.certificate() : juce::File());
        session.start();
        if (! trusted)
        {
            ASSERT_TRUE (reaches (session, failed)) << session.status().message;
            EXPECT_EQ (session.status().code, "connect");
            session.stop();
            continue;
        }
        ASSERT_TRUE (reaches (session, broadcast::live)) << session.status().message;
        feed (session, 48000.0, 2.0, 0.5f, true);
        // Stops without waiting for the FIFO to empty, so the last part of the 2 s may be missing;
        // the final check asks for just over 1 s.
        session.stop();
        EXPECT_EQ (session.status().state, ended);
    }
    server.stop();
    // Only the trusted connection sent audio.
    EXPECT_GT (test::Probe::of (server.dumpFile()).duration(), 1.0);
}
