#pragma once
#include "core/JuceIncludes.h"
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace broadcast
{
/** The encoder and muxer set-up of one broadcast connection. */
struct AvConfig
{
    juce::String url;
    juce::String format; ///< FFmpeg muxer: "flv", "mp3" or "adts"
    bool audioOnly = false;
    juce::String stationName, genre;
    bool tls = false;
    double sampleRate = 48000.0; ///< rate of the incoming master audio
    int audioKbps = 160;
    bool video = true;
    int width = 1280, height = 720, fps = 30;
    int videoKbps = 2500;
};

/** The FFmpeg side of one broadcast connection: muxer, H.264 and AAC/MP3 encoders,
    resampler to 48 kHz, colour converter, and deadlines on every blocking call.
    Session thread only (the interrupt callback runs inside FFmpeg calls on it). */
class AvOutput
{
public:
    AvOutput();
    ~AvOutput();

    /** Opens the connection and writes the header. On failure fills message and code
        ("muxer", "no_h264", "audio_encoder", "aborted", "connect_timeout", "connect",
        "header"), frees what was built and returns false. `stop` answers true once
        the attempt should be abandoned. */
    bool open (const AvConfig& config, std::function<bool()> stop, juce::String& message, juce::String& code);

    /// Encodes and sends n frames of planar stereo at the config's sample rate.
    bool writeAudio (const float* left, const float* right, int n);
    /// Encodes and sends one frame of width x height BGRA pixels (juce ARGB layout).
    bool writeVideo (const uint8_t* bgra, int strideBytes);
    /// Writes the trailer (when asked and the header went out) and frees everything.
    void close (bool writeTrailer);

    bool headerWritten() const noexcept;
    /// Bytes the connection has written so far (0 without one).
    juce::int64 bytesWritten() const;
    juce::String videoEncoder() const;
    juce::String audioEncoder() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

/** The video encoders tried in order; the first that opens is used. */
juce::StringArray h264Candidates();

/// Whether this FFmpeg build has the MP3 encoder (Icecast then sends MP3).
bool hasMp3Encoder();

/** Registers the texts FFmpeg's log lines must never show (stream URL, key, password);
    texts of 2 characters or fewer are ignored. Any thread. */
void setLogSecrets (const juce::StringArray& secrets);
/// A log line with every registered secret (plain or percent-encoded) replaced by "***".
juce::String maskSecrets (const juce::String& line);
/// Installs, once per process, FFmpeg's log callback that masks secrets and logs warnings.
void installFFmpegLog();
}
