#pragma once
#include "audio/SliceFrames.h"
#include "core/JuceBase.h"
#include <atomic>
#include <memory>
#include <vector>

/** One audio file played as an added source of the live engine, read ahead from disk by
    a reader thread into a ring of blocks that the audio thread only takes from.

    Every load and seek starts a new run. The reader thread ("preview", the
    stream's own) reads the file from the run's start, resampled to the device rate, into
    blocks marked with the run; the audio thread plays the blocks of the newest run and
    drops older ones. The audio thread never locks, allocates or wakes the reader: while
    the stream plays, the reader tops the ring up each time a quarter of it has played
    (about six times a second at 48 kHz). With nothing to read for (no file, paused with
    the ring full, the run read to its end) it sleeps until the message thread wakes it
    with a load, a seek or a start.

    Audio thread: getNextAudioBlock. Reader thread: readAhead. Message thread: everything
    else; prepareToPlay also at device start, never beside a callback. */
class PreviewStream : public juce::AudioSource
{
public:
    /// How often the reader thread looks at the ring while the stream plays: when a
    /// quarter of what it holds has played at the device rate.
    int readIntervalMs() const noexcept;
    /// Blocks of the ring; read ahead is ringBlocks × sliceFrames frames (0.7 s at 48 kHz).
    static constexpr int ringBlocks = 64;
    /// Frames of the fade when the stream starts or pauses.
    static constexpr int fadeFrames = 256;

    /// Starts the reader thread, which sleeps until a file is loaded.
    PreviewStream();
    /// Stops the reader thread patiently.
    ~PreviewStream() override;

    /// Replaces the file (null: none) and starts a run at `seconds`, paused.
    void load (std::unique_ptr<juce::AudioFormatReader> reader, double seconds);
    /// Starts a run at `seconds` (clamped to the file), playing or paused as it was.
    void seek (double seconds);
    void start();
    void pause() noexcept { playing.store (false); }

    bool hasFile() const noexcept { return loaded; }
    /// Started, and the run has not played to the file's end.
    bool isPlaying() const noexcept;
    /// Where the listener is: the last frame played, or the start of a run not heard yet.
    double positionSeconds() const noexcept;
    double lengthSeconds() const noexcept { return fileLength; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    /// Audio thread: the next n frames of the newest run, silence where the reader is behind.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    static constexpr int blockFrames = ombrex::sliceFrames;
    /// No run has been heard or finished yet.
    static constexpr uint32_t noRun = ~0u;

    /** Frames of one run at the device rate, and where they are in the file. */
    struct Block
    {
        uint32_t run = 0;
        double seconds = 0.0;  ///< file position of the first frame
        double rate = 44100.0; ///< frames per second of file time
        int frames = 0;
        bool last = false; ///< ends at the end of the file
        float samples[2][blockFrames] {};
    };

    class Reader;

    // The ring: the reader thread writes a block and then moves writeIndex on; the audio
    // thread reads it and then moves readIndex on. Both only grow.
    std::vector<Block> ring;
    std::atomic<uint32_t> writeIndex { 0 }, readIndex { 0 };

    // Written by the message thread, read by the others.
    std::atomic<uint32_t> run { 0 };
    std::atomic<double> runStart { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<double> deviceRate { 44100.0 };

    // Written by the audio thread.
    std::atomic<uint32_t> heardRun { noRun }, endedRun { noRun };
    std::atomic<double> heardSeconds { 0.0 };
    int blockOffset = 0;
    float gain = 0.0f;

    // Message thread.
    double fileLength = 0.0;
    bool loaded = false;

    // The reader thread's, and the message thread's under readerLock (never the audio thread's).
    juce::CriticalSection readerLock;
    std::unique_ptr<juce::AudioFormatReaderSource> file;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    double fileRate = 44100.0, readRate = 0.0;
    uint32_t readingRun = noRun;
    double readingStart = 0.0;
    juce::int64 framesRead = 0, framesLeft = 0;
    juce::AudioBuffer<float> scratch { 2, blockFrames };

    // Last: it reads the members above until it has stopped.
    std::unique_ptr<Reader> reader;

    void startRun (double seconds);
    /// Reader thread: fills the ring with the newest run as far as it goes; returns
    /// whether the audio thread will take more of it (the stream plays a run not read to
    /// its end), so that the reader has to look again soon.
    bool readAhead();
    /// Reader thread: positions the file at the start of run `r`.
    void beginReading (uint32_t r);
};
