// CPU of a broadcast: 720p30 video with the overlay rendering and libx264 (or the
// first H.264 encoder that opens), and audio only (MP3 or AAC), each sent in real
// time for a few seconds into a file through the same output the stream uses.
// Reports the share of one core the process used (user + system time / wall time).
#include "BenchTiming.h"
#include "broadcast/AvOutput.h"
#include "broadcast/BroadcastTarget.h"
#include "broadcast/OverlayRenderer.h"
#include <cmath>
#include <sys/resource.h>

namespace
{
double cpuSeconds()
{
    rusage u {};
    ::getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + (double) u.ru_utime.tv_usec / 1e6 + (double) u.ru_stime.tv_sec
        + (double) u.ru_stime.tv_usec / 1e6;
}

/// Sends `seconds` of audio in 1024-frame chunks at real-time pace, and the
/// overlay's frames at 30 fps when it is given. Returns the share of a core.
double run (broadcast::AvConfig config, broadcast::OverlayRenderer* overlay, double seconds, juce::String& encoders)
{
    broadcast::AvOutput output;
    juce::String message, code;
    if (! output.open (config, {}, message, code))
    {
        std::printf ("could not open: %s (%s)\n", message.toRawUTF8(), code.toRawUTF8());
        return -1;
    }
    encoders = output.videoEncoder() + (output.videoEncoder().isNotEmpty() ? " + " : "") + output.audioEncoder();
    if (overlay != nullptr)
        overlay->startRendering();
    std::vector<float> left (1024), right (1024);
    std::vector<uint8_t> rgba ((size_t) config.width * (size_t) config.height * 4);
    const double rate = config.sampleRate;
    const auto total = (juce::int64) (seconds * rate);
    juce::int64 sent = 0, frames = 0;
    const double cpu0 = cpuSeconds();
    const auto start = bench::Clock::now();
    while (sent < total)
    {
        for (int i = 0; i < 1024; ++i)
            left[(size_t) i] = right[(size_t) i] =
                0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) (sent + i) / rate);
        if (! output.writeAudio (left.data(), right.data(), 1024))
            return -1;
        sent += 1024;
        while (overlay != nullptr && frames * rate <= (double) sent * config.fps)
        {
            if (overlay->copyFrame (rgba.data(), config.width * 4) && ! output.writeVideo (rgba.data(), config.width * 4))
                return -1;
            ++frames;
        }
        const double due = (double) sent / rate * 1000.0, now = bench::millisecondsSince (start);
        if (due > now)
            juce::Thread::sleep ((int) (due - now));
    }
    const double wall = bench::millisecondsSince (start) / 1000.0, cpu = cpuSeconds() - cpu0;
    if (overlay != nullptr)
        overlay->stopRendering();
    output.close (true);
    return cpu / wall;
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tamberlo-broadcast-bench", "", false);
    folder.createDirectory();
    const double seconds = 8.0;

    broadcast::AvConfig video;
    video.url = "file:" + folder.getChildFile ("video.flv").getFullPathName();
    video.format = "flv";
    video.sampleRate = 48000;
    broadcast::OverlayRenderer overlay (1280, 720, 30);
    overlay.setScene (broadcast::cameraWave);
    overlay.setDjName ("Bench");
    broadcast::NowPlaying np;
    np.title = "A title long enough to fill the lower third";
    np.artist = "An artist";
    overlay.setNowPlaying (np);
    overlay.setLevels (std::vector<float> (240, 0.6f));
    juce::String videoEncoders;
    const double videoShare = run (video, &overlay, seconds, videoEncoders);

    broadcast::AvConfig audio;
    audio.url = "file:" + folder.getChildFile ("audio.bin").getFullPathName();
    audio.audioOnly = true;
    audio.video = false;
    audio.format = broadcast::hasMp3Encoder() ? "mp3" : "adts";
    audio.audioKbps = broadcast::hasMp3Encoder() ? 192 : 160;
    audio.sampleRate = 44100;
    juce::String audioEncoders;
    const double audioShare = run (audio, nullptr, seconds, audioEncoders);

    std::printf ("broadcast 720p30 video with overlay (%s): %.0f %% of a core over %.0f s\n", videoEncoders.toRawUTF8(),
                 videoShare * 100, seconds);
    std::printf ("broadcast audio only (%s, 44.1 kHz in): %.1f %% of a core over %.0f s\n", audioEncoders.toRawUTF8(),
                 audioShare * 100, seconds);
    folder.deleteRecursively();
    return videoShare < 0 || audioShare < 0 ? 1 : 0;
}
