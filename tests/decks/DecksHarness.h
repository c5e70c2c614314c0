#pragma once
#include "../app_state/FakeHosts.h"
#include "audio/DeckEngine.h"
#include "broadcast/BroadcastController.h"
#include "core/UsageEvents.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/HeadphoneCue.h"
#include "decks/LiveDecks.h"
#include "decks/Loader.h"
#include "decks/Loops.h"
#include "effects/PluginHost.h"
#include "decks/Microphones.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "app_state/AppState.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "audio/EngineHarness.h"
#include "TestAudioFiles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace test
{
/** An audio device that the engine's device manager opens like a real one: it keeps
    the channels it was opened with and starts and stops its callback, but never calls
    it; the test drives the engine's callback itself. */
class RoutedDevice : public juce::AudioIODevice
{
public:
    RoutedDevice (double r, int outs, int ins, const juce::String& name = "Offline", const juce::String& openError = {})
        : juce::AudioIODevice (name, "Offline"), rate (r), outputs (outs), inputs (ins), failure (openError)
    {
    }
    ~RoutedDevice() override { stop(); }

    juce::StringArray getOutputChannelNames() override { return names ("out", outputs); }
    juce::StringArray getInputChannelNames() override { return names ("in", inputs); }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double, int) override
    {
        if (failure.isNotEmpty())
            return failure;
        activeInputs = in;
        activeInputs.setRange (inputs, 256, false);
        activeOutputs = out;
        activeOutputs.setRange (outputs, 256, false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || callback != nullptr)
            return;
        cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    const double rate;
    const int outputs, inputs;
    const juce::String failure; // what open() answers, when the device can't be opened

private:
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool opened = false;

    static juce::StringArray names (const char* prefix, int n)
    {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add (juce::String (prefix) + " " + juce::String (i + 1));
        return a;
    }
};

/** The device type that makes RoutedDevices: "Offline" first, then any output devices a
    test adds (one may refuse to open); a device without inputs offers no input device. */
class RoutedDeviceType : public juce::AudioIODeviceType
{
public:
    RoutedDeviceType (double r, int outs, int ins) : juce::AudioIODeviceType ("Offline"), rate (r), outputs (outs), inputs (ins)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        if (wantInputs)
            return inputs == 0 ? juce::StringArray() : juce::StringArray ("Offline");
        juce::StringArray names ("Offline");
        for (const auto& d : others)
            names.add (d.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr ? -1 : std::max (0, getDeviceNames (asInput).indexOf (device->getName()));
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        for (const auto& d : others)
            if (d.name == outputName)
                return new RoutedDevice (rate, d.outputs, 0, d.name, d.openError);
        return new RoutedDevice (rate, outputs, inputs);
    }

    struct Other
    {
        juce::String name;
        int outputs = 2;
        juce::String openError;
    };
    std::vector<Other> others;

private:
    const double rate;
    const int outputs, inputs;
};

/** A clock the test moves by hand. */
struct TestClock
{
    uint32_t milliseconds = 1000000;
    double highResolution = 1000000.0;
    juce::Time wall { 2024, 4, 12, 21, 30, 5 };

    LiveDecks::Clock clock()
    {
        LiveDecks::Clock c;
        c.milliseconds = [this] { return milliseconds; };
        c.highResolution = [this] { return highResolution; };
        c.wallTime = [this] { return wall; };
        return c;
    }
};

/** A track written for a test: a click on every beat over a quiet bed, at a known
    tempo and first beat. */
struct ClickTrack
{
    double bpm = 120.0;
    double firstBeat = 0.25;
    double seconds = 20.0;
    double rate = 48000.0;
    float bed = 0.125f;
    float click = 0.75f;
    int clickFrames = 24;
};

/** The application state with its real engine on a device the test drives, the live
    decks controller on a clock the test moves, and records of what was reported. */
struct DecksHarness
{
    /// The device's callbacks come when the test runs them: minutes between them are no stall
    /// of a sound server (on a loaded machine a test may well pause a second).
    test::ScopedEnv noStallWatch { "OMBREX_SOUND_STALL", "3600" };

    /// How a live decks screen's performance layer scans in tests: no format, so no test
    /// reads the machine's plug-in folders (and no scanner is started).
    static inline const PluginHost::ScanSettings scanNoPlugins { juce::File (TAMBERLO_EXECUTABLE), {}, 20000, 60000, {} };

    /// libraryOptions: what the library's saving depends on (a test may watch its writes).
    explicit DecksHarness (double rate = 48000.0, int outs = 4, int ins = 2, bool makeController = true,
                           ombrex::Library::Options libraryOptions = {})
        : deviceRate (rate), outputs ((size_t) outs)
    {
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            std::lock_guard<std::mutex> g (reportLock);
            events.push_back ({ name, values });
        });
        state = std::make_unique<AppState> (
            [this] (const ombrex::Notice& notice) {
                std::lock_guard<std::mutex> g (reportLock);
                boxes.push_back (notice);
                (notice.kind == ombrex::BoxKind::success ? notices : errors).add (notice.message);
            },
            &host, std::move (libraryOptions));
        state->stems().onReport = [this] (const ombrex::Notice& notice) {
            std::lock_guard<std::mutex> g (reportLock);
            boxes.push_back (notice);
            (notice.kind == ombrex::BoxKind::success ? notices : errors).add (notice.message);
        };
        // The tests listen to the device outputs, whatever OMBREX_SILENT says.
        state->engine().setSilent (false);
        openDevice (outs, ins);
        if (makeController)
            decks = std::make_unique<LiveDecks> (*state, time.clock());
    }

    ~DecksHarness()
    {
        decks.reset();
        // The device never calls back on its own: closed, nothing that goes waits for it.
        if (state != nullptr)
            engine().deviceManager().closeAudioDevice();
        state.reset();
        Analytics::setObserver (nullptr);
        media.deleteRecursively();
    }

    DeckEngine& engine() { return state->engine(); }
    Deck& deck (int d) { return state->engine().deck (d); }
    const LiveDecks::DeckState& deckState (int d) { return decks->deck (d); }
    const live::LoopState& loopState (int d) { return decks->loops().state (d); }
    const live::TempoState& tempoState (int d) { return decks->tempo().state (d); }
    const live::TransportState& transportState (int d) { return decks->transport().state (d); }
    const live::MixerState& mixerState (int d) { return decks->mixer().state (d); }
    const live::StemState& stemState (int d) { return decks->stemPads().state (d); }

    /// Offers one more output device beside "Offline"; with an error text it refuses to open.
    void addOutputDevice (const juce::String& name, int outs, const juce::String& openError = {})
    {
        auto* type = dynamic_cast<RoutedDeviceType*> (engine().deviceManager().getCurrentDeviceTypeObject());
        ASSERT_NE (type, nullptr);
        type->others.push_back ({ name, outs, openError });
    }

    /// Puts the engine on a device of this type (reopened when the mics change it).
    void openDevice (int outs, int ins)
    {
        auto& dm = engine().deviceManager();
        dm.closeAudioDevice();
        dm.addAudioDeviceType (std::make_unique<RoutedDeviceType> (deviceRate, outs, ins));
        dm.setCurrentAudioDeviceType ("Offline", false);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Offline";
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, outs, true);
        setup.useDefaultInputChannels = false;
        setup.sampleRate = deviceRate;
        setup.bufferSize = 512;
        const auto error = dm.setAudioDeviceSetup (setup, false);
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_TRUE (engine().isRunning());
        // The engine listens to the device manager's change messages: let them pass now.
        pumpMessages (20);
    }

    /// Runs device callbacks of `block` frames until `frames` frames were rendered.
    void run (int frames, int block = 512)
    {
        auto* device = engine().deviceManager().getCurrentAudioDevice();
        const int outs = (int) outputs.size();
        // The device hands over its active inputs packed; the signal is asked for by device channel.
        std::vector<int> inputChannels;
        if (device != nullptr)
            for (int c = 0; c < 64; ++c)
                if (device->getActiveInputChannels()[c])
                    inputChannels.push_back (c);
        const int ins = (int) inputChannels.size();
        std::vector<std::vector<float>> out ((size_t) outs, std::vector<float> ((size_t) block));
        std::vector<std::vector<float>> in ((size_t) std::max (ins, 1), std::vector<float> ((size_t) block));
        std::vector<float*> outPtrs;
        for (auto& o : out)
            outPtrs.push_back (o.data());
        std::vector<const float*> inPtrs;
        for (auto& i : in)
            inPtrs.push_back (i.data());
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min (block, frames - done);
            for (int c = 0; c < ins; ++c)
                for (int i = 0; i < n; ++i)
                    in[(size_t) c][(size_t) i] = inputSignal ? inputSignal (inputChannels[(size_t) c], framesRun + i) : 0.0f;
            if (audioThreadMark != nullptr)
                *audioThreadMark = true;
            engine().audioDeviceIOCallbackWithContext (ins > 0 ? inPtrs.data() : nullptr, ins, outPtrs.data(), outs, n, {});
            if (audioThreadMark != nullptr)
                *audioThreadMark = false;
            for (size_t c = 0; c < out.size(); ++c)
                outputs[c].insert (outputs[c].end(), out[c].begin(), out[c].begin() + n);
            framesRun += n;
        }
    }

    /// Renders `milliseconds` of audio with the controller's tick after every callback,
    /// the clock moving with the audio (the timer's work, in step with the device).
    void play (double milliseconds, bool withAutoMix = false)
    {
        const int frames = (int) std::llround (milliseconds * deviceRate / 1000.0);
        for (int done = 0; done < frames; done += 512)
        {
            const int n = std::min (512, frames - done);
            run (n);
            advance (n * 1000.0 / deviceRate, withAutoMix);
        }
    }

    /// Moves the clock on and runs one tick (and the auto-mix step when asked).
    void advance (double milliseconds, bool withAutoMix = false)
    {
        fraction += milliseconds;
        const auto whole = (uint32_t) fraction;
        fraction -= whole;
        time.milliseconds += whole;
        time.highResolution += milliseconds;
        decks->tick (milliseconds / 1000.0);
        if (withAutoMix && decks->autoMix().run().has_value())
            decks->autoMix().autoMixStep();
    }

    /// Waits (pumping the message loop, bounded) until the deck's media is fully decoded.
    /// A template, so that a test that never calls it needs no deck header.
    template <typename EngineDeck = Deck>
    bool waitDecoded (int d, int milliseconds = 30000)
    {
        return waitUntilDecoded<EngineDeck> (deck (d), milliseconds);
    }

    /// Ticks (pumping the message loop, bounded) until the stems the deck decodes for a
    /// change-over have changed over or been dropped. No audio is rendered meanwhile.
    template <typename EngineDeck = Deck>
    bool waitStemChange (int d, int milliseconds = 30000)
    {
        EngineDeck& engineDeck = deck (d);
        return waitUntil (
            [&] {
                advance (0.0);
                return ! engineDeck.isChangingStems();
            },
            milliseconds);
    }

    /// Writes a click track and adds it to the library (analysed, with its grid).
    juce::String addTrack (const juce::String& title, const ClickTrack& spec = {})
    {
        const auto file = media.getChildFile (title + ".wav");
        writeClickTrack (file, spec);
        ombrex::Track t;
        t.id = juce::Uuid().toDashedString().toUpperCase();
        t.title = title;
        t.artist = "Artist " + title;
        t.path = file.getFullPathName();
        t.duration = spec.seconds;
        t.bpm = spec.bpm;
        t.firstBeat = spec.firstBeat;
        t.analysis = ombrex::AnalysisState::done;
        t.stemStatus = ombrex::StemStatus::notSplit;
        state->library().addTrack (t);
        state->library().save();
        return t.id;
    }

    static void writeClickTrack (const juce::File& file, const ClickTrack& spec)
    {
        juce::WavAudioFormat wav;
        const double beatFrames = 60.0 / spec.bpm * spec.rate;
        const double first = spec.firstBeat * spec.rate;
        ASSERT_TRUE (writeAudio (wav, file, spec.rate, 2, (int) (spec.seconds * spec.rate), 16, [&] (int, int i) {
            const double k = std::floor ((i - first) / beatFrames + 1e-9);
            const double start = first + k * beatFrames;
            const bool inClick = i >= first && i - std::llround (start) >= 0 && i - std::llround (start) < spec.clickFrames;
            return inClick ? spec.click : spec.bed;
        }));
    }

    /// Writes the track's stems (one constant level per stem, in voice order) into its stem folder.
    void writeStems (const juce::String& id, int count, double seconds, const std::vector<float>& levels)
    {
        juce::FlacAudioFormat flac;
        const auto kinds = ombrex::stemList (count);
        ombrex::StemCache::folder (id).createDirectory();
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            const float v = levels[k % levels.size()];
            ASSERT_TRUE (writeAudio (flac, ombrex::StemCache::file (id, kinds[k]), 48000.0, 2, (int) (seconds * 48000.0), 24,
                                     [v] (int, int) { return v; }));
        }
    }

    juce::StringArray errorsSoFar()
    {
        std::lock_guard<std::mutex> g (reportLock);
        return errors;
    }

    /// The events recorded with that name, in order.
    std::vector<juce::NamedValueSet> eventsNamed (const juce::String& name)
    {
        std::lock_guard<std::mutex> g (reportLock);
        std::vector<juce::NamedValueSet> found;
        for (auto& e : events)
            if (e.first == name)
                found.push_back (e.second);
        return found;
    }

    /// The root mean square of `count` samples of an output from `from` on.
    double rmsOf (int channel, size_t from, size_t count) const
    {
        double sum = 0.0;
        for (size_t i = from; i < from + count; ++i)
            sum += (double) outputs[(size_t) channel][i] * outputs[(size_t) channel][i];
        return std::sqrt (sum / (double) count);
    }

    void clearOutputs()
    {
        for (auto& o : outputs)
            o.clear();
    }

    /// Sets the deck to be heard exactly: key lock off (varispeed), fader full.
    void plain (int d)
    {
        decks->tempo().setKeyLock (d, false);
        decks->mixer().setVolume (d, 1.0);
    }

    const double deviceRate;
    TempDataFolder data;
    juce::File media = makeFolder();
    TestClock time;
    /// The window's screens as the state sees them (nothing set: asks do nothing).
    test::FakeAppHost host;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LiveDecks> decks;
    std::vector<std::vector<float>> outputs;
    /// The signal of each device input channel (by its number on the device).
    std::function<float (int channel, juce::int64 frame)> inputSignal;
    juce::int64 framesRun = 0;
    double fraction = 0.0;
    /// Set true for the duration of each device callback (the allocation test's marker).
    bool* audioThreadMark = nullptr;

    std::mutex reportLock;
    /// The texts of boxes that stopped an action (failures and guidance) and of results;
    /// every box with its kind and title in `boxes`, in order.
    juce::StringArray errors, notices;
    std::vector<ombrex::Notice> boxes;
    std::vector<std::pair<juce::String, juce::NamedValueSet>> events;

private:
    static juce::File makeFolder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tamberlo-decks-" + juce::Uuid().toDashedString());
        f.createDirectory();
        return f;
    }
};
}
