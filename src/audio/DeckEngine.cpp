#include "audio/DeckEngine.h"
#include "core/FileReplace.h"
#include "core/XmlText.h"
#include "analysis/AudioLoader.h"
#include "audio/Deck.h"
#include "audio/EngineRenderer.h"
#include "audio/JackDeviceType.h"
#include "audio/SliceFrames.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace
{
void log (const char* text)
{
    ombrex::log ("engine", text);
}

/// A demo recording longer than this (ten minutes) is not loaded.
constexpr int longestDemoSeconds = 600;
}

/** The quit's close of the audio device, on a thread of its own ("Ombrex device close"):
    a JACK server that has stopped answering holds the close inside its client library for
    as long as it is stopped. The message thread waits for it a bounded time. */
class DeckEngine::DeviceClose
{
public:
    explicit DeviceClose (juce::AudioDeviceManager& manager)
        : thread ([this, &manager] {
              juce::Thread::setCurrentThreadName ("Ombrex device close");
              manager.closeAudioDevice();
              {
                  const std::lock_guard<std::mutex> hold (lock);
                  finished = true;
              }
              done.notify_all();
          })
    {
    }

    /// Whether the close has returned. Any thread.
    bool hasFinished()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return finished;
    }

    /// Waits at most `ms` for the close; true, with the thread joined, when it ended.
    bool waitFor (int ms)
    {
        {
            std::unique_lock<std::mutex> hold (lock);
            if (! done.wait_for (hold, std::chrono::milliseconds (ms), [this] { return finished; }))
                return false;
        }
        thread.join();
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread thread; // last: it starts once the rest is made
};

// ---- construction and destruction ----------------------------------------------------

DeckEngine::DeckEngine (const juce::File& dataFolder)
    : deviceStateFile (dataFolder.getChildFile ("audio-device.xml")), decks { std::make_unique<Deck> (0, decodePool, handoff),
                                                                              std::make_unique<Deck> (1, decodePool, handoff) },
      renderer (std::make_unique<EngineRenderer> (std::array<DeckPlayer*, 2> { &decks[0]->player(), &decks[1]->player() },
                                                  controls, slots, demoMic))
{
    controls.silent.store (juce::SystemStats::getEnvironmentVariable ("OMBREX_SILENT", {}) == "1");

    const auto demo = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_MIC", {});
    if (demo.isNotEmpty() && juce::File::isAbsolutePath (demo))
    {
        juce::AudioFormatManager basic;
        basic.registerBasicFormats();
        if (auto reader = ombrex::AudioLoader::openReader (juce::File (demo), basic))
            if (reader->lengthInSamples > 0
                && reader->lengthInSamples < (juce::int64) reader->sampleRate * longestDemoSeconds + 1)
            {
                demoMic.setSize (2, (int) reader->lengthInSamples);
                demoMic.clear();
                reader->read (&demoMic, 0, (int) reader->lengthInSamples, 0, true, true);
                if (reader->numChannels == 1)
                    demoMic.copyFrom (1, 0, demoMic, 0, 0, demoMic.getNumSamples());
            }
    }

    std::unique_ptr<juce::XmlElement> saved;
    if (deviceStateFile.existsAsFile())
        if (const auto read = ombrex::xml::readFile (deviceStateFile, "DEVICESETUP", saved); read.failed())
        {
            // Kept for the user rather than overwritten by the next device change.
            const auto aside = ombrex::setAsideDamaged (deviceStateFile, "audio-device");
            deviceStartProblem = "Your audio device settings couldn't be read"
                + (aside.exists() ? " (they were kept as \"" + aside.getFullPathName() + "\")" : juce::String())
                + ". Tamberlo uses the default audio device.";
            ombrex::log ("audio", "damaged audio-device.xml (" + read.getErrorMessage() + "): using the default device");
        }
    devices.offerJack (jackServerRunning() || (saved != nullptr && saved->getStringAttribute ("deviceType") == "JACK"));
    if (saved != nullptr)
    {
        // The stored input device is never reopened at start: the microphones open it.
        saved->removeAttribute ("audioInputDeviceName");
        saved->removeAttribute ("audioDeviceInChans");
        if (saved->getStringAttribute ("audioOutputDeviceName").isEmpty())
            saved.reset();
    }
    // Without any audio device (a machine without sound hardware) no device opens;
    // the decks accept commands and everything that waits for the audio thread returns.
    devices.initialise (0, 8, saved.get(), true, {}, nullptr);
    devices.addAudioCallback (this);
    devices.addChangeListener (this);
    setCrossfader (0.0f);
}

DeckEngine::~DeckEngine()
{
    liveness.revoke();
    // A check of the sound server ends within the probe's wait.
    if (serverCheck != nullptr)
        ombrex::finishPoolPatiently (*serverCheck, "the sound server check");
    setRecorder (nullptr);
    ombrex::stopThreadPatiently (recorderWriterThread, "the set recording's writer");
    // A close left behind at the quit had stopped the device first: no callback runs, and
    // the manager it works in is not touched again.
    if (! closeLeftBehind)
    {
        devices.removeChangeListener (this);
        devices.removeAudioCallback (this);
    }
    running.store (false);
    // A decode in progress stops at its next block once cancelled, so this wait is short.
    for (auto& deck : decks)
        deck->cancelDecoding();
    ombrex::finishPoolPatiently (decodePool, "the decks' decoding");
    // No callback runs any more: everything retired can go, and each slot frees at once.
    handoff.collect();
    for (int i = numMasterTaps - 1; i >= 0; --i)
        replace (slots.masterTaps[i], {});
    replace (slots.inserts[1], {});
    replace (slots.inserts[0], {});
    if (closeLeftBehind)
    {
        // The close still runs inside the sound server's library, in the manager: both
        // stay, untouched, until the process ends.
        [[maybe_unused]] auto* close = quitClose.release();
        [[maybe_unused]] auto* manager = devicesOwner.release();
        return;
    }
    devices.closeAudioDevice();
}

Deck& DeckEngine::deck (int index) noexcept
{
    jassert (index == 0 || index == 1);
    return *decks[(size_t) index];
}

const Deck& DeckEngine::deck (int index) const noexcept
{
    jassert (index == 0 || index == 1);
    return *decks[(size_t) index];
}

DeckEngine::Mic& DeckEngine::mic (int index) noexcept
{
    jassert (index == 0 || index == 1);
    return controls.mics[(size_t) index];
}

const DeckEngine::Mic& DeckEngine::mic (int index) const noexcept
{
    jassert (index == 0 || index == 1);
    return controls.mics[(size_t) index];
}

juce::int64 DeckEngine::sliceTime() const noexcept
{
    return renderer->sliceTime();
}

// ---- hand-offs ---------------------------------------------------------------

void DeckEngine::waitForCallback()
{
    // Nothing to wait for when no callback has begun since the device started (none can
    // hold what the caller replaced), or when the thread that ran the latest callback
    // waits here (a test driving the device by hand): no callback completes meanwhile,
    // the grace period would only run out.
    if (! running.load() || callbacksStarted.load() == callbacksAtStart.load()
        || callbackThread.load() == std::this_thread::get_id())
        return;
    const auto target = handoff.passes() + 2;
    handoff.waitUntil ([this, target] { return handoff.passes() >= target || ! running.load(); });
}

template <typename T>
void DeckEngine::replace (EngineSlots::Live<T>& slot, std::unique_ptr<T> object)
{
    if (! handoff.publish (slot, std::move (object)))
        log ("a callback is still running after the grace period; freeing later");
}

void DeckEngine::addSource (juce::AudioSource* source)
{
    handoff.collect();
    if (source == nullptr || std::find (sources.begin(), sources.end(), source) != sources.end())
        return;
    if (running.load())
        source->prepareToPlay (ombrex::sliceFrames, currentDeviceRate.load());
    for (auto& slot : slots.sources)
    {
        if (slot.source.load() == nullptr)
        {
            slot.headphones.exchange (false);
            slot.source.exchange (source);
            sources.push_back (source);
            return;
        }
    }
}

void DeckEngine::removeSource (juce::AudioSource* source)
{
    auto it = std::find (sources.begin(), sources.end(), source);
    if (source == nullptr || it == sources.end())
        return;
    for (auto& slot : slots.sources)
    {
        juce::AudioSource* expected = source;
        slot.source.compare_exchange_strong (expected, nullptr);
    }
    sources.erase (it);
    // The caller destroys the source when this returns, so a callback stalled inside
    // its render must have finished first: wait on until it has.
    const auto stamp = handoff.stamp();
    if (! handoff.waitPast (stamp))
    {
        log ("a callback is still running after the grace period; waiting for it");
        while (! handoff.waitPast (stamp))
        {
        }
    }
    source->releaseResources();
}

void DeckEngine::setSourceInHeadphones (juce::AudioSource* source, bool on)
{
    for (auto& slot : slots.sources)
        if (source != nullptr && slot.source.load() == source)
            slot.headphones.exchange (on);
}

void DeckEngine::setMasterTap (int slot, AudioTap tap)
{
    jassert (slot >= 0 && slot < numMasterTaps);
    replace (slots.masterTaps[slot], tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setMicTap (int slot, AudioTap tap)
{
    jassert (slot == 0 || slot == 1);
    replace (slots.micTaps[slot], tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setInputTap (AudioTap tap)
{
    replace (slots.inputTap, tap ? std::make_unique<AudioTap> (std::move (tap)) : nullptr);
}

void DeckEngine::setInsert (int deck, std::unique_ptr<InsertSlot> slot)
{
    jassert (deck == 0 || deck == 1);
    if (slot != nullptr && slot->processor != nullptr)
    {
        slot->processor->prepareToPlay (currentDeviceRate.load(), ombrex::sliceFrames);
        if (slot->buffer.getNumChannels() < 2 || slot->buffer.getNumSamples() < ombrex::sliceFrames)
            slot->buffer.setSize (std::max (2, slot->buffer.getNumChannels()), ombrex::sliceFrames);
        slot->midi.ensureSize (392);
    }
    replace (slots.inserts[deck], std::move (slot));
}

void DeckEngine::setRecorder (std::unique_ptr<QueuedAudioWriter> writer)
{
    replace (slots.recorder, std::move (writer));
}

// ---- device ----------------------------------------------------------------------

double DeckEngine::sampleRate() const
{
    if (auto* device = devices.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    return 44100.0;
}

bool DeckEngine::cueRunning() const
{
    const int cue = controls.cue.channel.load();
    if (cue <= 1)
        return false;
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return false;
    auto active = device->getActiveOutputChannels();
    return active[cue] && active[cue + 1];
}

void DeckEngine::closeInputs()
{
    // Reopening the device only to leave its inputs out is no use once the program quits:
    // a start never reopens the stored inputs.
    if (closedForQuit)
        return;
    auto setup = devices.getAudioDeviceSetup();
    if (setup.inputChannels.isZero() && setup.inputDeviceName.isEmpty())
        return;
    for (auto& m : controls.mics)
        m.setOn (false);
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    devices.setAudioDeviceSetup (setup, true);
}

void DeckEngine::closeDeviceForQuit()
{
    if (closedForQuit)
        return;
    closedForQuit = true;
    // No "device lost" reopening either.
    devices.removeChangeListener (this);
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    // The callbacks stop here, so that the sources let go of their resources on this thread,
    // as they always do; stopping asks nothing of a sound server. Closing the device does.
    device->stop();
    // The close below is bounded as a whole: the JACK device needn't ask the server first.
    if (auto* jack = devices.jackType())
        jack->closeWithoutAsking();
    // Half the probe's wait: a server's client closes in a tenth of a second, and the
    // quit keeps within two seconds.
    const int wait = SoundServerProbe().waitMilliseconds() / 2;
    quitClose = std::make_unique<DeviceClose> (devices);
    if (quitClose->waitFor (wait))
    {
        quitClose.reset();
        return;
    }
    closeLeftBehind = true;
    running.store (false);
    ombrex::log ("audio",
                 "the audio device didn't close within " + juce::String (wait / 1000.0, 1)
                     + " s (the sound server doesn't answer): the program ends without waiting for it");
}

bool DeckEngine::quitCloseUnderWay() const
{
    return quitClose != nullptr && ! quitClose->hasFinished();
}

SoundServerProbe::Answer DeckEngine::soundServerAnswer() const noexcept
{
    const auto* jack = devices.jackType();
    return jack != nullptr ? jack->lastAnswer() : SoundServerProbe::Answer::unchecked;
}

void DeckEngine::DeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    for (int i = types.size(); --i >= 0;)
    {
        if (types[i]->getTypeName() != "JACK")
            continue;
        if (! jackOffered)
        {
            types.remove (i);
            continue;
        }
        auto checked =
            std::make_unique<JackDeviceType> (std::unique_ptr<juce::AudioIODeviceType> (types.removeAndReturn (i)),
                                              [] { return SoundServerProbe::askUsingAhead (JackDeviceType::standardKeptMs); });
        jack = checked.get();
        types.insert (i, checked.release());
    }
}

bool DeckEngine::jackServerRunning()
{
    // The server's socket: /dev/shm/jack_<server>_<user id>_0, "default" unless
    // JACK_DEFAULT_SERVER names another.
    auto server = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    if (server.isEmpty())
        server = "default";
    const auto name = "jack_" + server + "_" + juce::String ((int) getuid()) + "_0";
    return juce::File ("/dev/shm").getChildFile (name).exists();
}

void DeckEngine::saveDeviceState()
{
    if (devices.getCurrentAudioDevice() == nullptr)
        return;
    if (auto xml = devices.createStateXml())
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        xml->writeTo (deviceStateFile, format);
    }
}

void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    deviceChanged();
}

void DeckEngine::deviceChanged()
{
    if (devices.getCurrentAudioDevice() != nullptr)
    {
        deviceChangePending = false;
        saveDeviceState();
        return;
    }
    if (deviceChangePending)
        return;
    deviceChangePending = true;
    liveness.post ([this] {
        if (devices.getCurrentAudioDevice() != nullptr)
            return;
        auto* type = devices.getCurrentDeviceTypeObject();
        if (type == nullptr)
            return;
        type->scanForDevices();
        log ("the audio device was lost; opening the default device");
        openDefaultDevice();
    });
}

void DeckEngine::openDefaultDevice()
{
    auto* type = devices.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = type->getDeviceNames (false)[type->getDefaultDeviceIndex (false)];
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.outputChannels.setRange (0, 8, true);
    setup.useDefaultOutputChannels = true;
    devices.setAudioDeviceSetup (setup, false);
}

void DeckEngine::askSoundServerAgain()
{
    auto* jack = devices.jackType();
    using Answer = SoundServerProbe::Answer;
    if (jack == nullptr || jack->lastAnswer() == Answer::answers || jack->lastAnswer() == Answer::unchecked || serverCheckRunning
        || closedForQuit)
        return;
    serverCheckRunning = true;
    if (serverCheck == nullptr)
        serverCheck = std::make_unique<ombrex::WorkerPool> (1);
    serverCheck->addJob ([this, token = liveness.token()] {
        juce::Thread::setCurrentThreadName ("Ombrex sound server check");
        const auto answer = SoundServerProbe().ask();
        token.post ([this, answer] { soundServerAnswered (answer); });
    });
}

void DeckEngine::soundServerAnswered (SoundServerProbe::Answer answer)
{
    serverCheckRunning = false;
    auto* jack = devices.jackType();
    if (jack == nullptr || closedForQuit)
        return;
    jack->takeAnswer (answer);
    if (answer == SoundServerProbe::Answer::answers)
    {
        jack->scanForDevices();
        if (devices.getCurrentAudioDevice() == nullptr)
        {
            log ("the JACK server answers again; opening its default device");
            if (devices.getCurrentAudioDeviceType() != jack->getTypeName())
                devices.setCurrentAudioDeviceType (jack->getTypeName(), true);
            else
                openDefaultDevice();
        }
    }
}

void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    currentDeviceRate.store (rate);
    renderer->prepare (rate, device->getActiveInputChannels(), device->getActiveOutputChannels());
    for (auto* s : sources)
        s->prepareToPlay (ombrex::sliceFrames, rate);
    for (auto& insert : slots.inserts)
        if (auto* slot = insert.get(); slot != nullptr && slot->processor != nullptr)
            slot->processor->prepareToPlay (rate, ombrex::sliceFrames);
    callbacksAtStart.store (callbacksStarted.load());
    running.store (true);
}

void DeckEngine::audioDeviceStopped()
{
    running.store (false);
    handoff.wake();
    for (auto* s : sources)
        s->releaseResources();
}

// ---- the callback --------------------------------------------------------------------

static_assert (std::atomic<std::thread::id>::is_always_lock_free, "the callback stores its thread without a lock");

void DeckEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numFrames, const juce::AudioIODeviceCallbackContext&)
{
    callbackThread.store (std::this_thread::get_id());
    callbacksStarted.fetch_add (1);
    const RealtimeHandoff::Pass pass (handoff);
    const juce::ScopedNoDenormals noDenormals;
    const auto clock0 = clock.load();
    renderer->beginCallback (clock0);
    for (int offset = 0; offset < numFrames; offset += ombrex::sliceFrames)
        renderer->render (outputs, numOutputs, inputs, numInputs, offset, std::min (ombrex::sliceFrames, numFrames - offset),
                          clock.load() + offset);
    clock.fetch_add (numFrames);
}

void DeckEngine::setCrossfader (float position)
{
    float a = 1.0f, b = 0.0f;
    if (position < -1.0f)
        a = 1.0f, b = 0.0f;
    else if (position > 1.0f)
        a = (float) (std::sqrt (2.0) * std::cos (M_PI / 2.0)), b = 1.0f;
    else
    {
        const double theta = (position + 1.0) / 2.0 * M_PI / 2.0;
        a = (float) std::min (1.0, std::sqrt (2.0) * std::cos (theta));
        b = (float) std::min (1.0, std::sqrt (2.0) * std::sin (theta));
    }
    decks[0]->controls().crossfaderGain.exchange (a);
    decks[1]->controls().crossfaderGain.exchange (b);
}

// ---- tempo and phase sync --------------------------------------------------------------

std::optional<ombrex::TempoMatcher::Result> DeckEngine::sync (int followerIndex, int leaderIndex, double rangePercent)
{
    auto& follower = *decks[(size_t) (followerIndex & 1)];
    auto& leader = *decks[(size_t) (leaderIndex & 1)];
    if (! follower.grid().has_value() || ! leader.grid().has_value())
        return std::nullopt;

    const double followerTempo = 60.0 / follower.grid()->secondsPerBeatAt (follower.position());
    const double leaderTempo = leader.rate() * 60.0 / leader.grid()->secondsPerBeatAt (leader.position());
    const auto m = ombrex::TempoMatcher::match (followerTempo, leaderTempo, rangePercent, true);
    follower.setRate (std::clamp (m.ratio, DeckControls::minRate, DeckControls::maxRate));

    const auto lc = leader.renderClock();
    const auto fc = follower.renderClock();
    if (lc.has_value() && fc.has_value())
    {
        const double fs = sampleRate();
        const auto t = std::max (lc->sampleTime, fc->sampleTime);
        const double leaderBeat = leader.grid()->beatAt (lc->position + (double) (t - lc->sampleTime) / fs * lc->rate);
        const double leaderPhase = leaderBeat - std::floor (leaderBeat);
        const double followerTime = fc->position + (double) (t - fc->sampleTime) / fs * fc->rate;
        const double followerBeat = follower.grid()->beatAt (followerTime);
        const double followerPhase = followerBeat - std::floor (followerBeat);
        double d = leaderPhase - followerPhase;
        if (d > 0.5)
            d -= 1.0;
        else if (d < -0.5)
            d += 1.0;
        const double shift = d * follower.grid()->secondsPerBeatAt (followerTime);
        const bool wasPlaying = follower.isPlaying();
        const double where = std::max (0.0, shift + follower.position());
        follower.post ({ Deck::CommandType::nudge, shift, 0.0, 0, nullptr });
        follower.recordOptimistic (where, wasPlaying);
    }
    return m;
}
