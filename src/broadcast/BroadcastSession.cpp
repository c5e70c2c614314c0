/*
 * Sends one broadcast from its own thread. The audio thread copies the master output into a FIFO
 * through pushAudio(); run() takes it out in chunks, encodes and sends it through AvOutput, and
 * sends overlay frames at a pace set by the audio. A failed first connection ends the session,
 * while a later loss leads to repeated attempts for up to 5 minutes. Other threads follow progress
 * through status() and end the thread with stop().
 */
#include "broadcast/BroadcastSession.h"
#include "broadcast/OverlayRenderer.h"
#include "core/ThreadStop.h"
#include <algorithm>
#include <cmath>

namespace broadcast
{
// Durations and retry times are differences of this value, so a change of the system's date or
// time does not disturb them.
double BroadcastSession::monotonicSeconds()
{
    return (double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond();
}

// Both channel buffers are allocated here, so pushAudio() only has to copy on the audio thread.
// The overlay is not owned and must outlive the session.
BroadcastSession::BroadcastSession (OverlayRenderer* o, Clock c)
    : juce::Thread ("broadcast"), clock (std::move (c)), overlay (o), left ((size_t) fifoFrames), right ((size_t) fifoFrames)
{
}

BroadcastSession::~BroadcastSession()
{
    stopRequested.store (true);
    ombrex::stopThreadPatiently (*this, "the broadcast");
    acceptingAudio.store (false);
    output.close (false);
}

// Built afresh for every connect(), so a bitrate step taken while live reaches the encoder with
// the next connection.
AvConfig BroadcastSession::avConfig() const
{
    AvConfig c;
    c.url = url (target);
    c.audioOnly = target.destination == icecast;
    const bool mp3 = hasMp3Encoder();
    c.format = c.audioOnly ? (mp3 ? "mp3" : "adts") : "flv";
    // MP3 gets 192 kbps; AAC, whether alone or beside video, gets 160.
    c.audioKbps = c.audioOnly && mp3 ? 192 : 160;
    c.stationName = target.stationName;
    c.genre = target.genre;
    c.tls = target.tls;
    c.sampleRate = sampleRate;
    c.video = ! c.audioOnly && overlay != nullptr;
    if (c.video)
    {
        c.width = overlay->width();
        c.height = overlay->height();
        c.fps = overlay->fps();
        c.videoKbps = videoKbpsFor (quality, bitrateSteps);
    }
    return c;
}

int BroadcastSession::videoKbpsFor (int quality, int steps)
{
    static constexpr double factors[] = { 1.0, 0.75, 0.55, 0.4 };
    // For example, quality 0 at step 1 gives 2500 x 0.75 = 1875 kbps, and quality 1 at step 3
    // gives 1200 x 0.4 = 480. The clamp keeps the index inside the table.
    return (int) ((quality == 1 ? 1200 : 2500) * factors[std::clamp (steps, 0, 3)]);
}

void BroadcastSession::start()
{
    stopRequested.store (false);
    firstFailure = -1;
    backoff = 0;
    bitrateSteps = 0;
    const auto config = avConfig();
    // Published on the caller's thread before the new thread exists, so status() says connecting
    // as soon as start() returns.
    publish ([&] (Status& s) {
        s = Status();
        s.state = connecting;
        s.targetKbps = config.audioKbps + (config.video ? config.videoKbps : 0);
    });
    // Reading is the session thread's side of the FIFO, so leftovers are cleared before that
    // thread starts and before new audio is accepted.
    discardAudio();
    startTime = clock();
    acceptingAudio.store (true);
    startThread (juce::Thread::Priority::high);
}

void BroadcastSession::stop()
{
    // Every FFmpeg call of the thread watches the request (its interrupt callback), so the
    // wait is short; it is never cut, since a thread killed inside FFmpeg takes the program.
    stopRequested.store (true);
    ombrex::stopThreadPatiently (*this, "the broadcast");
    acceptingAudio.store (false);
}

// Runs on the audio thread, so it neither locks nor waits. Mono input is copied to both channels.
// When the FIFO is short of room the end of the block is lost and counted: 512 frames with 300
// free stores 300 and drops 212.
void BroadcastSession::pushAudio (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (! acceptingAudio.load (std::memory_order_acquire))
        return;
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() < 1)
        return;
    const float* l = buffer.getReadPointer (0);
    const float* r = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    const int written = std::min (n, fifo.getFreeSpace());
    int s1, n1, s2, n2;
    // Free space may wrap round the end of the ring, so it comes as two pieces; the second is
    // empty when there is no wrap.
    fifo.prepareToWrite (written, s1, n1, s2, n2);
    std::copy (l, l + n1, left.data() + s1);
    std::copy (r, r + n1, right.data() + s1);
    std::copy (l + n1, l + n1 + n2, left.data() + s2);
    std::copy (r + n1, r + n1 + n2, right.data() + s2);
    fifo.finishedWrite (n1 + n2);
    framesPushed.fetch_add (n1 + n2);
    if (n1 + n2 < n)
        framesDropped.fetch_add (n - (n1 + n2));
}

double BroadcastSession::fill() const
{
    // AbstractFifo keeps one slot unused to tell full from empty, so a full FIFO holds one frame
    // less than its size and reads as 1.0 here.
    const int size = fifo.getTotalSize() - 1;
    return (double) fifo.getNumReady() / (double) (size > 0 ? size : 1);
}

Status BroadcastSession::status() const
{
    Status s;
    {
        // Only the published copy needs the lock; the FIFO level and frame counters are read at
        // the moment of the call.
        std::lock_guard<std::mutex> lock (statusLock);
        s = published;
    }
    s.fifoFill = fill();
    s.audioFramesDropped = framesDropped.load();
    s.audioFramesPushed = framesPushed.load();
    return s;
}

void BroadcastSession::discardAudio()
{
    // The consumer's side of the FIFO: reading everything keeps the tap lock-free.
    fifo.finishedRead (fifo.getNumReady());
}

bool BroadcastSession::connect (juce::String& message, juce::String& code)
{
    return output.open (
        avConfig(), [this] { return stopRequested.load() || threadShouldExit(); }, message, code);
}

// The connection is closed before the end state is published, so whoever sees ended or failed
// finds the output already shut. Only a normal end writes the trailer, and an empty message leaves
// the earlier message and code in place.
void BroadcastSession::end (int state, int reason, const juce::String& message, const juce::String& code)
{
    acceptingAudio.store (false);
    output.close (state == ended);
    publish ([&] (Status& s) {
        s.state = state;
        s.endReason = reason;
        if (message.isNotEmpty())
        {
            s.message = message;
            s.code = code;
        }
        s.retrying = false;
    });
}

void BroadcastSession::run()
{
    std::vector<float> chunkL ((size_t) chunkFrames), chunkR ((size_t) chunkFrames);
    const auto config = avConfig();
    std::vector<uint8_t> rgba;
    if (config.video)
        rgba.resize ((size_t) config.width * (size_t) config.height * 4);

    juce::String message, code;
    if (! connect (message, code))
    {
        acceptingAudio.store (false);
        // A stop during the first connection makes connect() fail as well; it is reported as a
        // requested end, not as an error.
        if (stopRequested.load() || threadShouldExit())
            end (ended, requested, "Stopped.", "aborted");
        else
            end (failed, failure, message, code);
        return;
    }
    publish ([&] (Status& s) {
        s.state = live;
        s.videoEncoder = output.videoEncoder();
        s.audioEncoder = output.audioEncoder();
    });

    double lastAudio = clock(), lastStats = lastAudio, highFillSince = -1, nextAttempt = -1;
    juce::int64 lastBytes = 0, audioCounter = 0, videoCounter = 0;
    bool silence = false;
    float peak = 0;
    const bool hasVideo = config.video;
    const int fps = config.fps;

    auto drop = [&] {
        // After close() no header counts as written, so the next pass of the loop takes the
        // reconnect branch. No trailer is sent on a connection that has just failed.
        output.close (false);
        discardAudio();
        publish ([] (Status& s) {
            s.state = reconnecting;
            s.kbps = 0;
            s.congestion = 2;
        });
    };

    for (;;)
    {
        if (threadShouldExit())
            return end (ended, requested);
        const double now = clock();
        publish ([&] (Status& s) { s.secondsLive = now - startTime; });
        if (stopRequested.load())
            return end (ended, requested);

        if (output.headerWritten())
        {
            int n = 0;
            {
                int s1, n1, s2, n2;
                // Takes at most one chunk and joins the two pieces of the ring into straight
                // buffers for the encoder.
                fifo.prepareToRead (chunkFrames, s1, n1, s2, n2);
                std::copy (left.data() + s1, left.data() + s1 + n1, chunkL.data());
                std::copy (right.data() + s1, right.data() + s1 + n1, chunkR.data());
                std::copy (left.data() + s2, left.data() + s2 + n2, chunkL.data() + n1);
                std::copy (right.data() + s2, right.data() + s2 + n2, chunkR.data() + n1);
                fifo.finishedRead (n1 + n2);
                n = n1 + n2;
            }
            if (n > 0)
            {
                silence = false;
                lastAudio = now;
            }
            else
            {
                // Gaps shorter than a quarter second are waited out, so a late audio block does
                // not get silence put in front of it.
                if (! silence && now - lastAudio < 0.25)
                {
                    juce::Thread::sleep (3);
                    continue;
                }
                silence = true;
                // Silence is made at the pace of the clock. After 0.25 s at 48 kHz 12000 frames
                // are due; they go out in chunks, and lastAudio moves on by what was sent, so the
                // rest stays due for the next passes.
                const auto due = (int) ((now - lastAudio) * sampleRate);
                if (due < 64)
                {
                    juce::Thread::sleep (3);
                    continue;
                }
                n = std::min (due, chunkFrames);
                lastAudio += n / sampleRate;
                std::fill (chunkL.begin(), chunkL.begin() + n, 0.0f);
                std::fill (chunkR.begin(), chunkR.begin() + n, 0.0f);
            }
            for (int i = 0; i < n; ++i)
                peak = std::max ({ peak, std::abs (chunkL[(size_t) i]), std::abs (chunkR[(size_t) i]) });

            if (! output.writeAudio (chunkL.data(), chunkR.data(), n))
            {
                drop();
                continue;
            }
            // Video is paced off the audio sent, counted at 48 kHz.
            audioCounter += (juce::int64) std::llround (n * 48000.0 / sampleRate);
            // Measured after the send, so it shows the backlog that built up while writeAudio()
            // was blocking.
            const double f = fill();

            if (hasVideo)
            {
                bool failedWrite = false;
                // Whole-number arithmetic avoids drift. At 30 fps one frame falls due every 1600
                // samples: with 4800 sent, frames 0 to 3 are due.
                while (videoCounter * 48000 <= audioCounter * fps)
                {
                    // With more than 30% of the FIFO waiting, video gives way so that audio can
                    // catch up.
                    if (f <= 0.3 && overlay != nullptr && overlay->copyFrame (rgba.data(), config.width * 4))
                    {
                        if (! output.writeVideo (rgba.data(), config.width * 4))
                        {
                            failedWrite = true;
                            break;
                        }
                    }
                    else
                    {
                        publish ([] (Status& s) { ++s.videoFramesSkipped; });
                    }
                    // Skipped frames use up their slot too; without this the loop would not end
                    // during a backlog.
                    ++videoCounter;
                }
                if (failedWrite)
                {
                    drop();
                    continue;
                }
            }

            if (f > 0.3)
            {
                if (highFillSince < 0)
                    highFillSince = now;
                // Each step needs its own 5 seconds of unbroken backlog; one pass at 0.3 or below
                // starts the count again.
                if (now - highFillSince > 5.0 && bitrateSteps < 3)
                {
                    ++bitrateSteps;
                    publish ([&] (Status& s) { s.bitrateSteps = bitrateSteps; });
                    highFillSince = now;
                }
            }
            else
            {
                highFillSince = -1;
            }

            if (now - lastStats >= 2.0)
            {
                const auto bytes = output.bytesWritten();
                // Bytes to kilobits per second: 625000 bytes in 2 seconds make 2500 kbps.
                const double kbps = (double) (bytes - lastBytes) * 8.0 / 1000.0 / (now - lastStats);
                const double fNow = fill();
                publish ([&] (Status& s) {
                    const double t = s.targetKbps;
                    s.kbps = kbps;
                    s.peak = peak;
                    // With a target of 2660 kbps, a rate under 1330 gives level 2 and one under
                    // 2128 gives level 1; a filling FIFO can raise the level by itself.
                    s.congestion = (fNow > 0.6 || (t > 0 && kbps < 0.5 * t)) ? 2
                        : (fNow > 0.25 || (t > 0 && kbps < 0.8 * t))         ? 1
                                                                             : 0;
                });
                peak = 0;
                lastBytes = bytes;
                lastStats = now;
            }
        }
        else
        {
            // Audio from the time offline is thrown away, so the new connection starts with
            // current sound and the FIFO does not fill up.
            discardAudio();
            if (nextAttempt < 0)
            {
                // Set at the first failure and cleared only by a successful connect, so the 300
                // seconds span all attempts of one outage.
                if (firstFailure < 0)
                    firstFailure = now;
                if (now - firstFailure >= 300.0)
                    return end (failed, failure, "Lost the connection for 5 minutes, so the broadcast ended.",
                                "reconnect_gave_up");
                // Waits 2, 4, 8 and 16 seconds, then 30 each time, since the fifth value of 32 is
                // capped.
                const double delay = std::min (2.0 * std::pow (2.0, backoff), 30.0);
                ++backoff;
                nextAttempt = now + delay;
            }
            if (nextAttempt > now)
            {
                publish ([&] (Status& s) {
                    s.retrying = true;
                    s.retryIn = nextAttempt - now;
                });
                // Short sleeps instead of one long wait, so a stop request is noticed within about
                // 50 ms.
                juce::Thread::sleep (50);
                continue;
            }
            publish ([] (Status& s) { s.retrying = false; });
            if (connect (message, code))
            {
                backoff = 0;
                firstFailure = -1;
                lastAudio = clock();
                publish ([&] (Status& s) {
                    ++s.reconnects;
                    s.state = live;
                    s.videoEncoder = output.videoEncoder();
                });
                silence = false;
                // The byte count belongs to one connection, so the old total would make the next
                // rate negative. The audio and video counters below restart together because
                // frames are paced by comparing them.
                lastBytes = 0;
                nextAttempt = -1;
                lastStats = lastAudio;
                audioCounter = videoCounter = 0;
            }
            else
            {
                // Makes the next pass plan another attempt, with a longer wait, or give up.
                nextAttempt = -1;
            }
        }
    }
}
}
