#include "audio/DeckEngine.h"
#include "core/FileReplace.h"
#include "core/XmlText.h"
#include "analysis/AudioLoader.h"
#include "audio/Deck.h"
#include "audio/EngineRenderer.h"
#include "audio/JackDeviceType.h"
#include "audio/SliceFrames.h"
#include "core/Log.h"
#include "core/ThreadNames.h"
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

/** The quit's close of the audio device, on a thread of its own ("device close"):
    a JACK server that has stopped answering holds the close inside its client library for
    as long as it is stopped. The message thread waits for it a bounded time. */
class DeckEngine::DeviceClose
{
public:
    explicit DeviceClose (juce::AudioDeviceManager& manager)
        : thread ([this, &manager] {
              ombrex::nameThisThread ("device close");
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
    jackChosen = saved != nullptr && saved->getStringAttribute ("deviceType") == "JACK";
    devices.offerJack (jackServerRunning() || jackChosen);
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

    watch = std::make_unique<SoundWatch> (
        [this] { return (int64_t) handoff.passes(); }, [] (int stop) { return SoundServerProbe().start().answerUnless (stop); },
        [this, token = liveness.token()] (const SoundWatch::Report& report) {
            // Said from the watch's thread, so that it is said even while the message thread
            // is held.
            const auto seconds = juce::String (report.silentMs / 1000.0, 1);
            if (report.event == SoundWatch::Event::stalled)
                ombrex::log ("audio",
                             callbacksStarted.load() > callbackCount()
                                 ? "no sound: the audio thread hasn't returned from its callback for " + seconds
                                     + " s; the decks wait for it"
                                 : "no sound: the audio device hasn't called back for " + seconds + " s; the decks wait for it");
            else if (report.event == SoundWatch::Event::flowing)
                ombrex::log ("audio", "the sound is back after " + seconds + " s without a callback");
            token.post ([this, report] { watchReported (report); });
        });
    updateWatch();
}

DeckEngine::~DeckEngine()
{
    liveness.revoke();
    // Its probe under way is cut short.
    watch.reset();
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
    // No "device lost" reopening either, nor the watch's.
    devices.removeChangeListener (this);
    const bool serverStalled = soundStalled();
    watch.reset();
    if (devices.getCurrentAudioDevice() == nullptr)
        return;
    // The close below is bounded as a whole: the JACK device needn't ask the server first.
    if (auto* jack = devices.jackType())
        jack->closeWithoutAsking();
    // The stop waits for the framework's callback lock, which an audio thread stuck inside
    // its callback holds: it goes on the close's thread too, and the sources let go of
    // their resources here once it has returned.
    quitting.store (true);
    quitClose = std::make_unique<DeviceClose> (devices);
    if (quitClose->waitFor (quitCloseWaitMs))
    {
        quitClose.reset();
        for (auto* s : sources)
            s->releaseResources();
        return;
    }
    closeLeftBehind = true;
    running.store (false);
    const bool insideCallback = callbacksStarted.load() > (juce::int64) handoff.passes();
    const auto within = "the audio device didn't close within " + juce::String (quitCloseWaitMs / 1000.0, 1) + " s: ";
    if (insideCallback)
        ombrex::log ("audio",
                     within
                         + "the audio thread (\"jack client\") is still inside its callback, which hasn't returned"
                           " (a deck's effect that doesn't?); the program ends without it and without the"
                           " \"device close\" thread that waits for it");
    else
        ombrex::log ("audio",
                     within + "the sound server " + (serverStalled ? "doesn't answer" : "didn't answer in time")
                         + "; the program ends without the \"device close\" and \"jack client\" threads,"
                           " held inside the JACK library until it does");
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
    updateWatch();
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
    if (watch != nullptr && ! closedForQuit)
        watch->askNow();
}

void DeckEngine::updateWatch()
{
    if (watch == nullptr)
        return;
    using Answer = SoundServerProbe::Answer;
    auto* device = devices.getCurrentAudioDevice();
    auto* jack = devices.jackType();
    const bool onJack = device != nullptr && jack != nullptr && device->getTypeName() == jack->getTypeName();
    watch->expectCallbacks (device != nullptr && ! closedForQuit);
    watch->askServerWhenStalled (onJack);
    const auto answer = jack != nullptr ? jack->lastAnswer() : Answer::unchecked;
    const bool unanswered = answer == Answer::noServer || answer == Answer::silent || answer == Answer::failed;
    watch->waitForServer (jack != nullptr && ! closedForQuit && ! onJack && unanswered && (device == nullptr || jackChosen));
}

void DeckEngine::watchReported (const SoundWatch::Report& report)
{
    if (closedForQuit)
        return;
    if (report.event == SoundWatch::Event::serverAnswer)
        soundServerAnswered (report.answer, report.callbacks);
}

void DeckEngine::soundServerAnswered (SoundServerProbe::Answer answer, juce::int64 callbacksThen)
{
    auto* jack = devices.jackType();
    if (jack == nullptr || closedForQuit)
        return;
    jack->takeAnswer (answer);
    if (answer == SoundServerProbe::Answer::answers)
    {
        auto* device = devices.getCurrentAudioDevice();
        const bool onJack = device != nullptr && device->getTypeName() == jack->getTypeName();
        // An audio thread stuck inside its callback (an effect that doesn't return) holds the
        // framework's callback lock, which closing the device would wait for: the server
        // is not what stopped the sound then, and the device stays as it is.
        const bool insideCallback = callbacksStarted.load() > callbackCount();
        if (onJack && soundStalled() && callbackCount() == callbacksThen && ! insideCallback)
            reopenStalledDevice();
        else if (! onJack && (device == nullptr || jackChosen))
        {
            jack->scanForDevices();
            log ("the JACK server answers again; opening its default device");
            if (devices.getCurrentAudioDeviceType() != jack->getTypeName())
                devices.setCurrentAudioDeviceType (jack->getTypeName(), true);
            else
                openDefaultDevice();
        }
    }
    updateWatch();
}

void DeckEngine::reopenStalledDevice()
{
    // A server that went away and started again under the same name is a new server: the
    // device's client, which the library let go when its server went, can't be used again.
    // Opened anew with the same setup, its ports come back connected as they were.
    const auto name = devices.getCurrentAudioDevice()->getName();
    ombrex::log ("audio", "the JACK server answers but \"" + name + "\" doesn't call back: opening it again");
    devices.jackType()->scanForDevices();
    devices.closeAudioDevice();
    devices.restartLastAudioDevice();
    if (devices.getCurrentAudioDevice() != nullptr)
        ombrex::log ("audio", "\"" + name + "\" is open again");
    else
        ombrex::log ("audio", "\"" + name + "\" couldn't be opened again; trying again");
    updateWatch();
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
    // The quit's stop runs on the close's thread: the message thread releases them.
    if (quitting.load())
        return;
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
