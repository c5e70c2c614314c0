#pragma once
#include "audio/DeckEngine.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <cmath>
#include <functional>
#include <vector>

namespace test
{
// The helpers that reach into a deck are templates over it: only the tests that use a
// deck include its header, so a change to the deck rebuilds just those.

/// Waits (pumping the message loop, bounded) until the deck's media is fully decoded;
/// false when the decode failed or did not finish in time.
template <typename EngineDeck>
bool waitUntilDecoded (EngineDeck& deck, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 5)
    {
        auto m = deck.currentMedia();
        if (m != nullptr && (m->failed.load() || (m->ready.load() && m->decodedFrames.load() >= m->length)))
            return ! m->failed.load();
        pumpMessages (5);
    }
    return false;
}

/** A device that exists only to hand the engine its rate and channels; the test
    drives the callback itself. */
class OfflineDevice : public juce::AudioIODevice
{
public:
    OfflineDevice (double r, int outs, int ins = 0)
        : juce::AudioIODevice ("Offline", "Offline"), rate (r), outputs (outs), inputs (ins)
    {
    }
    juce::StringArray getOutputChannelNames() override { return names (outputs); }
    juce::StringArray getInputChannelNames() override { return names (inputs); }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits (outputs); }
    juce::BigInteger getActiveInputChannels() const override { return bits (inputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    double rate;
    int outputs, inputs;

private:
    static juce::StringArray names (int n)
    {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add ("ch " + juce::String (i));
        return a;
    }
    static juce::BigInteger bits (int n)
    {
        juce::BigInteger b;
        if (n > 0)
            b.setRange (0, n, true);
        return b;
    }
};

/** An engine whose device callback the test drives block by block, recording the
    device outputs. No sound hardware is involved (none exists where tests run). */
struct EngineHarness
{
    explicit EngineHarness (double rate = 48000.0, int outs = 2, int ins = 0)
        : device (rate, outs, ins), outputs ((size_t) outs), inputBlock ((size_t) std::max (ins, 1))
    {
        // Only the test drives this engine: a device that happened to open (a sound
        // server on a developer's machine) is closed first.
        engine.deviceManager().closeAudioDevice();
        // The tests listen to the device outputs, whatever OMBREX_SILENT says.
        engine.setSilent (false);
        engine.audioDeviceAboutToStart (&device);
    }

    ~EngineHarness()
    {
        engine.audioDeviceStopped();
        media.deleteRecursively();
    }

    /// A file in this harness's own folder (its name is unique across parallel test runs).
    juce::File file (const juce::String& name) const { return media.getChildFile (name); }

    /// Runs callbacks of `block` frames until `frames` frames were rendered.
    void run (int frames, int block = 512)
    {
        std::vector<std::vector<float>> out ((size_t) device.outputs, std::vector<float> ((size_t) block));
        std::vector<float*> ptrs;
        for (auto& o : out)
            ptrs.push_back (o.data());
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            for (auto& ib : inputBlock)
                ib.assign ((size_t) n, 0.0f);
            std::vector<const float*> in;
            for (size_t c = 0; c < inputBlock.size(); ++c)
            {
                if (inputSignal)
                    for (int i = 0; i < n; ++i)
                        inputBlock[c][(size_t) i] = inputSignal ((int) c, framesRun + i);
                in.push_back (inputBlock[c].data());
            }
            engine.audioDeviceIOCallbackWithContext (device.inputs > 0 ? in.data() : nullptr, device.inputs, ptrs.data(),
                                                     device.outputs, n, {});
            for (size_t c = 0; c < out.size(); ++c)
                outputs[c].insert (outputs[c].end(), out[c].begin(), out[c].begin() + n);
            framesRun += n;
        }
    }

    /// Waits (pumping the message loop, bounded) until the deck's media is fully decoded.
    template <typename EngineDeck>
    bool waitDecoded (EngineDeck& deck, int milliseconds = 60000)
    {
        return waitUntilDecoded (deck, milliseconds);
    }

    void clearOutputs()
    {
        for (auto& o : outputs)
            o.clear();
    }

    TempDataFolder data;
    juce::File media = makeFolder();
    DeckEngine engine { data.folder };
    OfflineDevice device;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<float>> inputBlock;
    std::function<float (int channel, juce::int64 frame)> inputSignal;
    juce::int64 framesRun = 0;

private:
    static juce::File makeFolder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tamberlo-audio-" + juce::Uuid().toDashedString());
        f.createDirectory();
        return f;
    }
};

/// Writes a 32-bit float WAV whose samples come from fn(channel, frame).
inline juce::File writeWav (const juce::File& file, double rate, int channels, int frames,
                            const std::function<float (int, int)>& fn)
{
    juce::WavAudioFormat wav;
    test::writeAudio (wav, file, rate, channels, frames, 32, fn);
    return file;
}

inline juce::File writeSine (const juce::File& file, double rate, double hz, double seconds, float amplitude = 0.5f)
{
    return writeWav (file, rate, 2, (int) (rate * seconds),
                     [=] (int, int i) { return amplitude * (float) std::sin (2.0 * M_PI * hz * i / rate); });
}

/// Frequency of the strongest component near `guess` (a fine Goertzel scan), in Hz.
inline double dominantFrequency (const float* x, int n, double rate, double from, double to)
{
    double best = from, bestPower = -1.0;
    for (double f = from; f <= to; f += 1.0)
    {
        const double w = 2.0 * M_PI * f / rate, c = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1));
            const double s0 = x[i] * hann + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower)
            bestPower = power, best = f;
    }
    return best;
}

inline double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}

/// Prepares deck settings so the deck is heard at unity: fader 1, crossfader centre.
template <typename EngineDeck>
void unity (EngineDeck& deck)
{
    deck.controls().fader.store (1.0f);
}
}
